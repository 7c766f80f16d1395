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
    // Starts at the real clock's readings, or at `wallStart` for the wall clock when given.
    ManualClock();
    explicit ManualClock(TimeInterval wallStart);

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
    void step(TimeInterval seconds);

    struct State;
    std::shared_ptr<State> state_;
};

// Monotonic seconds of the installed clock.
TimeInterval monotonicNow();
// Seconds since 2001-01-01 00:00:00 UTC of the installed clock.
TimeInterval wallNow();

}  // namespace kit
