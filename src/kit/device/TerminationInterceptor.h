#pragma once

// Stops `kit::terminateProcess` from ending a test's process.
//
// The app ends its process in a few places (quit prompts, a failed start). While an interceptor
// lives, terminateProcess records the status and throws `ProcessTerminated` instead, so a test
// can check that the app would have quit, and with which status, and carry on. Main thread.

#include <stdexcept>
#include <string>
#include <vector>

namespace kit {

// Ends the process with `status` at once, saving pending user defaults, running the kit's exit
// clean-ups and flushing the standard streams first; nothing else runs (no destructors: tor's
// thread may still be running).
[[noreturn]] void terminateProcess(int status);

namespace test {

// What terminateProcess throws while a TerminationInterceptor lives.
struct ProcessTerminated : std::runtime_error {
    explicit ProcessTerminated(int s)
        : std::runtime_error("terminateProcess(" + std::to_string(s) + ")"), status(s) {}
    int status;
};

// While it lives, terminateProcess records the status and throws ProcessTerminated instead of
// ending the process.
class TerminationInterceptor {
  public:
    TerminationInterceptor();
    ~TerminationInterceptor();
    TerminationInterceptor(const TerminationInterceptor&) = delete;
    TerminationInterceptor& operator=(const TerminationInterceptor&) = delete;

    // The statuses passed to terminateProcess, in order.
    const std::vector<int>& statuses() const { return statuses_; }

  private:
    friend void kit::terminateProcess(int);
    std::vector<int> statuses_;
    TerminationInterceptor* previous_;
};

}  // namespace test
}  // namespace kit
