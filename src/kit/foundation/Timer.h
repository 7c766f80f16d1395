#pragma once

// A timer: a callback that fires once or repeatedly on one run loop.
//
// A timer is made with its interval and first fire date (now plus the interval) and is then
// added to a run loop, which keeps it until it is invalidated (a one-shot timer invalidates
// itself after firing). Time is the installed `kit::Clock`'s monotonic time. A repeating timer
// that was held up fires once and then keeps to its schedule; it never fires a burst to catch up.
// A timer fires on the thread of its run loop; `invalidate` and the readers may be called from
// any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "kit/foundation/Clock.h"

namespace kit {

class RunLoop;

class Timer : public std::enable_shared_from_this<Timer> {
  public:
    using Callback = std::function<void(Timer& timer)>;

    // A timer not yet on any run loop, first due `interval` seconds from now.
    static std::shared_ptr<Timer> make(TimeInterval interval, bool repeats, Callback callback);
    // A timer added to the calling thread's run loop.
    static std::shared_ptr<Timer> scheduledTimer(TimeInterval interval, bool repeats,
                                                 Callback callback);

    // Same as make(); timers are shared objects, so use make() or std::make_shared.
    Timer(TimeInterval interval, bool repeats, Callback callback);
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Stops the timer for good and removes it from its run loop.
    void invalidate();
    // True until invalidated (or, for a one-shot timer, until it has fired).
    bool isValid() const;
    // The monotonic time at which it fires next.
    TimeInterval fireDate() const;
    // Moves the next firing to the monotonic time `date`.
    void setFireDate(TimeInterval date);
    // The interval between firings (for a one-shot timer, the delay it was made with).
    TimeInterval timeInterval() const { return interval_; }
    // True for a repeating timer.
    bool repeats() const { return repeats_; }

  private:
    friend class RunLoop;

    const TimeInterval interval_;
    const bool repeats_;
    // The identity a delayed call was scheduled for (see RunLoop::performAfter), else null.
    const void* target_ = nullptr;

    mutable std::mutex mutex_;
    // Shared so that a firing in progress keeps its callback while invalidate() lets go of it
    // (which also releases whatever the callback captured).
    std::shared_ptr<Callback> callback_;
    bool valid_ = true;
    TimeInterval fireDate_;
    std::uint64_t sequence_ = 0;  // order of equal fire dates: first scheduled, first fired
    bool scheduled_ = false;      // in its loop's timer list
    std::weak_ptr<RunLoop> loop_;
};

}  // namespace kit
