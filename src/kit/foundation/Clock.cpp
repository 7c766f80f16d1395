#include "kit/foundation/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Thread.h"

namespace kit {
namespace {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
constexpr TimeInterval kReferenceDateOffset = 978307200.0;

// Turns the main loop may take at one instant before advance() gives up on a block that keeps
// queueing itself; it then moves on rather than hanging the test.
constexpr int kMaxTurnsPerInstant = 100000;

class RealClock final : public Clock {
  public:
    TimeInterval now() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    TimeInterval wallNow() const override {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count() -
               kReferenceDateOffset;
    }
};

struct Installed {
    std::mutex mutex;
    std::shared_ptr<Clock> real = std::make_shared<RealClock>();
    std::shared_ptr<Clock> current = real;
};

Installed& installed() {
    static NoDestructor<Installed> instance;
    return *instance;
}

// Runs the main loop without waiting until nothing more is ready at this instant.
void settle(RunLoop& loop) {
    for (int turns = 0; turns < kMaxTurnsPerInstant && loop.runOnce(0); ++turns) {
    }
}

}  // namespace

TimeInterval Clock::slackAt(TimeInterval reading) const {
    const TimeInterval spacing =
        std::nextafter(std::fabs(reading), std::numeric_limits<TimeInterval>::infinity()) -
        std::fabs(reading);
    // A few steps of the doubles: sums of intervals round by up to one step each.
    return std::max(resolution(), 4 * spacing);
}

std::shared_ptr<Clock> Clock::current() {
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    return state.current;
}

void Clock::install(std::shared_ptr<Clock> clock) {
    {
        auto& state = installed();
        std::lock_guard lock(state.mutex);
        state.current = clock ? std::move(clock) : state.real;
    }
    // Sleeping loops computed their waits on the old clock.
    RunLoop::wakeAll();
}

std::shared_ptr<Clock> Clock::real() {
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    return state.real;
}

TimeInterval monotonicNow() {
    return Clock::current()->now();
}

TimeInterval wallNow() {
    return Clock::current()->wallNow();
}

struct ManualClock::State {
    mutable std::mutex mutex;
    TimeInterval now = 0;
    TimeInterval wall = 0;
};

ManualClock::ManualClock() : ManualClock(kDefaultStart, Clock::real()->wallNow()) {}

ManualClock::ManualClock(TimeInterval wallStart) : ManualClock(kDefaultStart, wallStart) {}

ManualClock::ManualClock(TimeInterval monotonicStart, TimeInterval wallStart)
    : state_(std::make_shared<State>()) {
    state_->now = monotonicStart;
    state_->wall = wallStart;
}

TimeInterval ManualClock::now() const {
    std::lock_guard lock(state_->mutex);
    return state_->now;
}

TimeInterval ManualClock::wallNow() const {
    std::lock_guard lock(state_->mutex);
    return state_->wall;
}

void ManualClock::setWallNow(TimeInterval wall) {
    std::lock_guard lock(state_->mutex);
    state_->wall = wall;
}

void ManualClock::moveTo(TimeInterval target) {
    {
        std::lock_guard lock(state_->mutex);
        if (target <= state_->now) {
            return;
        }
        state_->wall += target - state_->now;
        state_->now = target;
    }
    RunLoop::wakeAll();
}

void ManualClock::advance(TimeInterval seconds) {
    if (seconds < 0) {
        seconds = 0;
    }
    const TimeInterval target = now() + seconds;
    if (!isMainThread() || Clock::current().get() != this) {
        // Nobody to run here: move time and let each loop fire on its own thread.
        moveTo(target);
        return;
    }
    auto loop = RunLoop::main();
    settle(*loop);
    while (true) {
        auto next = loop->nextFireDate();
        if (!next || *next > target) {
            break;
        }
        const TimeInterval current = now();
        if (*next <= current + slackAt(current)) {
            // Still due after settling: a timer that keeps itself busy; move on.
            break;
        }
        // Exactly to the fire date, so the timer is due at its own time, not a rounding off it.
        moveTo(*next);
        settle(*loop);
    }
    moveTo(target);
    settle(*loop);
}

}  // namespace kit
