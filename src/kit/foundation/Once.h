#pragma once

// A once-token: the block given to the first call runs exactly once, however many threads call
// at the same time; every caller returns only after it has run. Used for lazily made singletons.

#include <functional>
#include <mutex>

namespace kit {

class Once {
  public:
    Once() = default;
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;

    // Runs `fn` if no call has run its block yet; otherwise waits for that one and returns.
    void call(const std::function<void()>& fn) { std::call_once(flag_, fn); }

  private:
    std::once_flag flag_;
};

}  // namespace kit
