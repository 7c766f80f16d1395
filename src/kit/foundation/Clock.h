#pragma once

// The source of time for every run loop.
//
// Two readings: a monotonic time in seconds (timers, delayed calls, any "fire in n seconds") and a
// wall clock in seconds since 2001-01-01 00:00:00 UTC (what dates are made of). The real clock
// reads the system's steady and real-time clocks. The manual clock stands still until a test
// advances it; `ManualClock::advance` then fires, on the main run loop and in due order, every
// timer and delayed call that falls due within the advanced span, so a test never sleeps for a
// timer. The installed clock is process-wide and may be read from any thread.

#include <memory>

namespace kit {

// Seconds, as the platform counts time intervals.
using TimeInterval = double;

class Clock {
  public:
    virtual ~Clock() = default;

    // Monotonic seconds; only differences are meaningful.
    virtual TimeInterval now() const = 0;
    // Seconds since 2001-01-01 00:00:00 UTC.
    virtual TimeInterval wallNow() const = 0;
    // True for a clock that moves only when told to.
    virtual bool isManual() const { return false; }
    // The smallest step of the monotonic time this clock tells apart, in seconds.
    virtual TimeInterval resolution() const { return 1e-9; }
    // How far apart two monotonic readings near `reading` may be and still be the same instant:
    // the resolution, or the spacing of doubles at that magnitude where it is coarser. Due times
    // are compared with it, so that a timer due at t fires once the time reaches t whatever the
    // clock's magnitude.
    TimeInterval slackAt(TimeInterval reading) const;

    // The installed clock (the real one unless a test installed another).
    static std::shared_ptr<Clock> current();
    // Installs `clock` for the whole process; an empty pointer restores the real clock.
    static void install(std::shared_ptr<Clock> clock);
    // The real clock.
    static std::shared_ptr<Clock> real();
};

// A clock for tests: time stands still until advanced.
class ManualClock : public Clock {
  public:
    // Where the monotonic time of a manual clock starts unless told otherwise: a fixed value, so
    // that a test's arithmetic on times is the same on every machine, whatever its uptime.
    static constexpr TimeInterval kDefaultStart = 1000.0;

    // The monotonic time starts at kDefaultStart, the wall clock at the real time or at
    // `wallStart` when given.
    ManualClock();
    explicit ManualClock(TimeInterval wallStart);
    // The monotonic time starts at `monotonicStart`, the wall clock at `wallStart`.
    ManualClock(TimeInterval monotonicStart, TimeInterval wallStart);

    TimeInterval now() const override;
    TimeInterval wallNow() const override;
    bool isManual() const override { return true; }

    // Moves both readings forward by `seconds`. Called on the main thread (with this clock
    // installed), it first runs the main run loop through every timer, delayed call and block that
    // falls due within the span, in due order, including those they schedule within it; other run
    // loops are woken and fire their own due timers on their threads.
    void advance(TimeInterval seconds);
    // Sets the wall clock without moving the monotonic time (a changed system time).
    void setWallNow(TimeInterval wall);

  private:
    // Moves the monotonic time to `target` exactly (never back) and the wall clock by as much.
    void moveTo(TimeInterval target);

    struct State;
    std::shared_ptr<State> state_;
};

// Monotonic seconds of the installed clock.
TimeInterval monotonicNow();
// Seconds since 2001-01-01 00:00:00 UTC of the installed clock.
TimeInterval wallNow();

}  // namespace kit
