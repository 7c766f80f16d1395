#pragma once

// Helpers for tests that use the run loops and queues.
//
// `drain()` settles everything that is due now: it runs the main run loop and waits for the
// global queues, serial queues and operation queues until nothing is queued, running or due, so a
// test can check results without sleeping. Timers and delayed calls in the future stay pending;
// move time with the manual clock to reach them. `ManualClockScope` installs a manual clock for the
// life of a test and restores the real one. Both belong to the main thread.

#include <memory>
#include <optional>

#include "kit/foundation/Clock.h"

namespace kit::test {

// Runs the main loop and waits for every queue until nothing is pending, at most `limitSeconds` of
// real time; returns whether everything settled.
bool drain(TimeInterval limitSeconds = 10);

// Installs a manual clock while it lives.
class ManualClockScope {
  public:
    // The monotonic time starts at ManualClock::kDefaultStart; the wall clock at the real time,
    // or at `wallStart` when given.
    explicit ManualClockScope(std::optional<TimeInterval> wallStart = std::nullopt);
    // The monotonic time starts at `monotonicStart`, the wall clock as above.
    ManualClockScope(TimeInterval monotonicStart, std::optional<TimeInterval> wallStart);
    ~ManualClockScope();
    ManualClockScope(const ManualClockScope&) = delete;
    ManualClockScope& operator=(const ManualClockScope&) = delete;

    // The installed manual clock.
    ManualClock& clock() { return *clock_; }
    // Moves the clock forward and fires what falls due (see ManualClock::advance).
    void advance(TimeInterval seconds) { clock_->advance(seconds); }

  private:
    std::shared_ptr<ManualClock> clock_;
    std::shared_ptr<Clock> previous_;
};

}  // namespace kit::test
