#pragma once

// A gate for tests: threads that come to it (a test server's handler holding its answer, a
// worker's operation) wait there until the test lets them through. Make it before whatever runs
// those threads (a server joins its threads when it goes) and open it before that goes: in
// TearDown, or with an OpenOnExit made after the server. Tests only; any thread.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "kit/foundation/RunLoop.h"

namespace kit::test {

class Gate {
  public:
    using Duration = std::chrono::steady_clock::duration;

    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    // Opens, and waits until every thread held here has left: a failing test never leaves one
    // waiting on a gate that is gone.
    ~Gate() {
        std::unique_lock lock(mutex_);
        open_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return inside_ == 0; });
    }

    // The held side. Counts an arrival, wakes the main run loop (a test may be turning it until
    // arrived() changes) and waits until this arrival is let through or the gate is open. True
    // when a pass of allow() let it through, false once the gate is open.
    bool wait() { return waitUntil(std::nullopt); }
    // As wait(), for at most `limit` of real time: a safety bound for a failing test, never a
    // timing. False also when the limit ran out.
    bool waitFor(Duration limit) { return waitUntil(std::chrono::steady_clock::now() + limit); }

    // Lets every thread through, now and later, until close().
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Lets the next `passes` arrivals through (those held now first).
    void allow(int passes = 1) {
        std::lock_guard lock(mutex_);
        allowed_ += passes;
        changed_.notify_all();
    }
    // Holds the arrivals from now on again, counted afresh; the ones held now go.
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
        allowed_ = tickets_;
        since_ = tickets_;
        changed_.notify_all();
    }

    // Arrivals since the gate was made or last closed.
    int arrived() const {
        std::lock_guard lock(mutex_);
        return tickets_ - since_;
    }
    // Waits until `count` arrivals have come, for at most `limit` (a safety bound); false when
    // the limit ran out.
    bool waitForArrivals(int count, Duration limit = std::chrono::minutes(1)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return tickets_ - since_ >= count; });
    }

    // Opens the gate when it goes. Declared after a server whose handler waits at a gate made
    // before the server, it lets the server's threads go before the server joins them.
    class OpenOnExit {
      public:
        explicit OpenOnExit(Gate& gate) : gate_(gate) {}
        ~OpenOnExit() { gate_.open(); }
        OpenOnExit(const OpenOnExit&) = delete;
        OpenOnExit& operator=(const OpenOnExit&) = delete;

      private:
        Gate& gate_;
    };

  private:
    bool waitUntil(std::optional<std::chrono::steady_clock::time_point> deadline) {
        std::unique_lock lock(mutex_);
        const int ticket = tickets_++;
        ++inside_;
        changed_.notify_all();
        lock.unlock();
        RunLoop::main()->wake();
        lock.lock();
        const auto through = [&] { return open_ || ticket < allowed_; };
        if (deadline) {
            changed_.wait_until(lock, *deadline, through);
        } else {
            changed_.wait(lock, through);
        }
        const bool allowed = !open_ && ticket < allowed_;
        --inside_;
        changed_.notify_all();
        return allowed;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool open_ = false;
    int tickets_ = 0;  // arrivals ever, each one's number
    int allowed_ = 0;  // arrivals with a lower number go through
    int since_ = 0;    // arrivals before the last close()
    int inside_ = 0;   // threads waiting here now
};

}  // namespace kit::test
