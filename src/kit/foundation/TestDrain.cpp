#include "kit/foundation/TestDrain.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "kit/foundation/PendingWork.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Thread.h"

namespace kit::test {
namespace {

// How long drain() sleeps between looks at the other threads when nothing wakes it sooner; work
// that finishes wakes the main loop at once.
constexpr TimeInterval kDrainSlice = 0.02;
// Turns drain() takes in a row before it looks at the other threads again.
constexpr int kTurnsBetweenLooks = 1000;

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool drain(TimeInterval limitSeconds) {
    if (!isMainThread()) {
        throw std::logic_error("kit::test::drain called off the main thread");
    }
    auto loop = RunLoop::main();
    const double deadline = steadySeconds() + std::max(0.0, limitSeconds);
    while (true) {
        for (int turns = 0; turns < kTurnsBetweenLooks && loop->runOnce(0); ++turns) {
        }
        if (!loop->hasPendingWork() && PendingWork::idle()) {
            return true;
        }
        const double remaining = deadline - steadySeconds();
        if (remaining <= 0) {
            return false;
        }
        loop->runOnce(std::min(remaining, kDrainSlice));
    }
}

ManualClockScope::ManualClockScope(std::optional<TimeInterval> wallStart)
    : clock_(wallStart ? std::make_shared<ManualClock>(*wallStart)
                       : std::make_shared<ManualClock>()),
      previous_(Clock::current()) {
    Clock::install(clock_);
}

ManualClockScope::ManualClockScope(TimeInterval monotonicStart,
                                   std::optional<TimeInterval> wallStart)
    : clock_(std::make_shared<ManualClock>(monotonicStart,
                                           wallStart ? *wallStart : Clock::real()->wallNow())),
      previous_(Clock::current()) {
    Clock::install(clock_);
}

ManualClockScope::~ManualClockScope() {
    Clock::install(previous_);
}

}  // namespace kit::test
