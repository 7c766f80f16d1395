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
#include <optional>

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
    // A one-shot timer that calls `fn` after `delay`, named by `target` (may be null) so that
    // RunLoop::cancelPreviousPerformRequests can find it.
    static std::shared_ptr<Timer> delayedCall(const void* target, TimeInterval delay,
                                              std::function<void()> fn);

    // Same as make(); timers are shared objects, so use make() or std::make_shared. `target`
    // names a delayed call (see delayedCall).
    Timer(TimeInterval interval, bool repeats, Callback callback, const void* target = nullptr);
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

    // What a run loop asks of the timers it holds (the loop calls these; others need not).

    // When a timer fell due, and its place among timers due at the same time.
    struct Due {
        TimeInterval fireDate;
        std::uint64_t sequence;
    };
    // Joins `loop` with `sequence` as its place in line; false when already on it or invalid.
    // Throws std::logic_error when the timer is on another loop.
    bool attachTo(const std::shared_ptr<RunLoop>& loop, std::uint64_t sequence);
    // The next fire date while valid.
    std::optional<TimeInterval> pendingFireDate() const;
    // Its fire date and place when valid and due by `limit` (the loop's now, with its slack).
    std::optional<Due> dueBy(TimeInterval limit) const;
    // The identity of a delayed call (null for a plain timer).
    const void* target() const { return target_; }
    // Fires once for `due`, unless invalidated or moved since; true when it fired. A one-shot
    // timer whose callback throws is invalidated before the exception goes on.
    bool fire(const Due& due);
    // After a firing for `due`: a one-shot timer ends; a repeating one that was not moved keeps
    // to its schedule from `due`, skipping the firings missed by `now` (within `slack`), and
    // takes `sequence` as its new place in line.
    void afterFiring(const Due& due, TimeInterval now, TimeInterval slack, std::uint64_t sequence);

  private:
    const TimeInterval interval_;
    const bool repeats_;
    // The identity a delayed call was scheduled for (see RunLoop::performAfter), else null.
    const void* const target_ = nullptr;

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
