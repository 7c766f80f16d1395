#pragma once

// The way tor's log leaves the process: through a pipe, folded, onto standard error.
//
// tor, run in this process without a "Log" line in its torrc, writes its notices to the process's
// standard output, where they would mix with what the process itself says there (the console's
// answers) and where a message that tor repeats a hundred times a second would bury everything
// else. `start` points standard output at a pipe whose reader thread folds runs of repeated
// lines (`TorLogFolder`) and passes the lines on to standard error. Whatever else writes to
// standard output afterwards (the web engine's processes, which inherit it) passes the same way.
//
// The reader also keeps tor's latest warning and error lines: when tor ends, `problems` after a
// `flush` says why. There is one relay per process, started once, before tor runs; the worker
// shutdown of the process (or, without one, the relay's destruction) gives standard output back
// and ends the reader, which touches nothing but the relay itself. Any thread.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/UniqueFd.h"
#include "tor/TorLogFolder.h"

namespace tavrin {

class TorLogRelay {
  public:
    // The relay of this process.
    static TorLogRelay& shared();

    // Points standard output at the relay, which passes the folded lines on to standard error.
    // Once per process: later calls answer true and do nothing. False, with the reason in
    // `error`, when the pipe or its reader cannot be made; standard output is then left as it
    // was.
    bool start(std::string* error = nullptr);
    // True once started.
    bool isStarted() const;
    // Returns once every line written to standard output before the call has been passed on
    // (at once when the relay is not running).
    void flush();
    // tor's latest warning and error lines, oldest first, without time stamps.
    std::vector<std::string> problems() const;

    TorLogRelay() = default;
    ~TorLogRelay();
    TorLogRelay(const TorLogRelay&) = delete;
    TorLogRelay& operator=(const TorLogRelay&) = delete;

  private:
    void run();
    // One whole line from the pipe: a marker of ours, or a line to fold and pass on.
    void handleLine(const std::string& line);
    void output(const std::vector<std::string>& lines) const;
    void stop();

    mutable std::mutex mutex_;
    std::condition_variable flushed_;
    bool started_ = false;
    bool running_ = false;
    std::uint64_t flushesAsked_ = 0;
    std::uint64_t flushesDone_ = 0;
    kit::UniqueFd read_;
    kit::UniqueFd write_;
    // Where standard output pointed before the relay took it.
    kit::UniqueFd previousOutput_;
    std::thread reader_;
    TorLogFolder folder_;
};

}  // namespace tavrin
