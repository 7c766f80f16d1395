#include "kit/foundation/Timer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TestDrain.h"

namespace kit {
namespace {

// Every test here runs the main loop under a manual clock; `start` is the clock's time at the
// beginning, `elapsed()` how far it has been advanced since.
class TimerTest : public ::testing::Test {
  protected:
    test::ManualClockScope clock;
    const TimeInterval start = monotonicNow();
    std::vector<std::string> fired;

    TimeInterval elapsed() const { return monotonicNow() - start; }
};

TEST_F(TimerTest, TimersAndDelayedCallsFireInDueOrderAtTheirTimes) {
    std::vector<std::pair<std::string, TimeInterval>> seen;
    auto record = [&](std::string name) { seen.emplace_back(std::move(name), elapsed()); };
    auto loop = RunLoop::main();
    auto late = Timer::scheduledTimer(3, false, [&](Timer&) { record("timer 3"); });
    auto early = Timer::scheduledTimer(1, false, [&](Timer&) { record("timer 1"); });
    loop->performAfter(nullptr, 1.5, [&] { record("call 1.5"); });
    auto alsoEarly = Timer::scheduledTimer(1, false, [&](Timer&) { record("second timer 1"); });
    loop->performAfter(nullptr, 2, [&] {
        record("call 2");
        // Scheduled from inside the span: due within it, so it fires within it too.
        loop->performAfter(nullptr, 0.5, [&] { record("call 2.5"); });
        loop->performAfter(nullptr, 5, [&] { record("call 7"); });
    });

    clock.advance(4);

    const std::vector<std::pair<std::string, TimeInterval>> expected{
        {"timer 1", 1}, {"second timer 1", 1}, {"call 1.5", 1.5},
        {"call 2", 2},  {"call 2.5", 2.5},     {"timer 3", 3}};
    EXPECT_EQ(seen, expected);
    EXPECT_DOUBLE_EQ(elapsed(), 4);
    clock.advance(3);
    ASSERT_EQ(seen.size(), expected.size() + 1);
    EXPECT_EQ(seen.back(), std::make_pair(std::string("call 7"), 7.0));
}

// A clock that starts a few seconds below a power of two seconds (as the uptime of a machine
// does, some time after boot): sums of times round there, so exact comparisons of due times would
// let a timer miss its instant. Each timer still fires at its own time, in order.
TEST(TimerMagnitudeTest, TimersFireAtTheirTimesWhenTheClockStartsJustBelowAPowerOfTwo) {
    for (const int exponent : {11, 21, 31, 41}) {
        const TimeInterval start = std::ldexp(1.0, exponent) - 2.718281828;
        SCOPED_TRACE(testing::Message() << "2^" << exponent << " starts at " << start);
        test::ManualClockScope clock(start, std::nullopt);
        ASSERT_EQ(monotonicNow(), start);
        std::vector<std::pair<std::string, TimeInterval>> seen;  // name, time of firing
        auto record = [&](std::string name) { seen.emplace_back(std::move(name), monotonicNow()); };
        auto loop = RunLoop::main();
        auto late = Timer::scheduledTimer(3, false, [&](Timer&) { record("timer 3"); });
        auto early = Timer::scheduledTimer(1, false, [&](Timer&) { record("timer 1"); });
        loop->performAfter(nullptr, 1.5, [&] { record("call 1.5"); });
        loop->performAfter(nullptr, 2.25, [&] {
            record("call 2.25");
            loop->performAfter(nullptr, 0.5, [&] { record("call 2.75"); });
        });
        int repeats = 0;
        auto repeating = Timer::scheduledTimer(0.5, true, [&](Timer&) { ++repeats; });

        clock.advance(4);

        const std::vector<std::pair<std::string, TimeInterval>> expected{{"timer 1", 1},
                                                                         {"call 1.5", 1.5},
                                                                         {"call 2.25", 2.25},
                                                                         {"call 2.75", 2.75},
                                                                         {"timer 3", 3}};
        ASSERT_EQ(seen.size(), expected.size());
        const TimeInterval slack = Clock::current()->slackAt(start + 4);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(seen[i].first, expected[i].first);
            EXPECT_NEAR(seen[i].second - start, expected[i].second, slack) << seen[i].first;
        }
        EXPECT_EQ(repeats, 8);
        EXPECT_NEAR(monotonicNow() - start, 4, slack);
        repeating->invalidate();
    }
}

TEST(TimerMagnitudeTest, ManualClocksStartAtAFixedTime) {
    test::ManualClockScope clock;
    EXPECT_EQ(monotonicNow(), ManualClock::kDefaultStart);
}

TEST_F(TimerTest, NothingRunsInsideTheCallThatScheduledIt) {
    auto loop = RunLoop::main();
    auto timer = Timer::scheduledTimer(0, false, [&](Timer&) { fired.push_back("timer"); });
    loop->performAfter(nullptr, 0, [&] { fired.push_back("delayed"); });
    loop->perform([&] { fired.push_back("perform"); });
    clock.advance(0);  // zero delay is still a later turn, never the scheduling call
    EXPECT_EQ(fired, (std::vector<std::string>{"perform", "timer", "delayed"}));

    // A block queued by a block runs on a following turn, not in the same one.
    fired.clear();
    loop->perform([&] {
        fired.push_back("outer");
        loop->perform([&] { fired.push_back("inner"); });
    });
    EXPECT_TRUE(loop->runOnce(0));
    EXPECT_EQ(fired, (std::vector<std::string>{"outer"}));
    EXPECT_TRUE(loop->runOnce(0));
    EXPECT_EQ(fired, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(TimerTest, OneShotAndRepeatingTimers) {
    struct Case {
        bool repeats;
        TimeInterval advance;
        int firings;
        bool validAfter;
        TimeInterval nextFire;  // relative to start
    };
    const Case cases[] = {
        {false, 0.99, 0, true, 1}, {false, 1, 1, false, 1}, {false, 3.5, 1, false, 1},
        {true, 0.99, 0, true, 1},  {true, 1, 1, true, 2},   {true, 3.5, 3, true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "repeats " << c.repeats << " advance " << c.advance);
        const TimeInterval begin = monotonicNow();
        int firings = 0;
        auto timer = Timer::scheduledTimer(1, c.repeats, [&](Timer&) { ++firings; });
        clock.advance(c.advance);
        EXPECT_EQ(firings, c.firings);
        EXPECT_EQ(timer->isValid(), c.validAfter);
        EXPECT_DOUBLE_EQ(timer->fireDate() - begin, c.nextFire);
        timer->invalidate();
        clock.advance(5);
        EXPECT_EQ(firings, c.firings) << "fired after invalidate";
    }
}

TEST_F(TimerTest, InvalidateInsideItsOwnCallbackAndFromAnEarlierOne) {
    int repeating = 0;
    auto selfStopping = Timer::scheduledTimer(1, true, [&](Timer& timer) {
        if (++repeating == 2) {
            timer.invalidate();
            EXPECT_FALSE(timer.isValid());
        }
    });
    // Two timers due at the same instant: the first stops the second before its turn.
    std::shared_ptr<Timer> victim;
    auto killer = Timer::scheduledTimer(3, false, [&](Timer&) { victim->invalidate(); });
    victim = Timer::scheduledTimer(3, false, [&](Timer&) { fired.push_back("victim"); });

    clock.advance(10);
    EXPECT_EQ(repeating, 2);
    EXPECT_FALSE(selfStopping->isValid());
    EXPECT_TRUE(fired.empty());
    EXPECT_FALSE(victim->isValid());
}

TEST_F(TimerTest, InvalidateReleasesWhatTheCallbackHolds) {
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    auto timer = Timer::scheduledTimer(1, true, [held](Timer&) {});
    held.reset();
    EXPECT_FALSE(watch.expired());
    timer->invalidate();
    EXPECT_TRUE(watch.expired());
}

TEST_F(TimerTest, CancelPreviousPerformRequestsCancelsOnlyThatTarget) {
    auto loop = RunLoop::main();
    int container = 0;
    int other = 0;
    loop->performAfter(&container, 1, [&] { fired.push_back("container 1"); });
    loop->performAfter(&other, 1, [&] { fired.push_back("other 1"); });
    loop->performAfter(&container, 2, [&] { fired.push_back("container 2"); });
    loop->performAfter(nullptr, 2, [&] { fired.push_back("untargeted 2"); });
    // Cancelling from a call due at the same instant as one of the cancelled.
    loop->performAfter(&other, 0.5, [&] { loop->cancelPreviousPerformRequests(&container); });

    clock.advance(3);
    EXPECT_EQ(fired, (std::vector<std::string>{"other 1", "untargeted 2"}));

    // Only what was pending is cancelled: later requests for the target still run.
    loop->performAfter(&container, 1, [&] { fired.push_back("container again"); });
    clock.advance(1);
    EXPECT_EQ(fired.back(), "container again");
}

TEST_F(TimerTest, ALateRepeatingTimerFiresOnceAndKeepsToItsSchedule) {
    // A loop nobody runs while the clock moves: its timer falls 10 s behind.
    auto loop = std::make_shared<RunLoop>();
    int firings = 0;
    auto timer = Timer::make(1, true, [&](Timer&) { ++firings; });
    loop->addTimer(timer);
    clock.advance(10.5);
    loop->runOnce(0);
    loop->runOnce(0);
    EXPECT_EQ(firings, 1);
    EXPECT_DOUBLE_EQ(timer->fireDate() - start, 11);
    timer->invalidate();
}

TEST_F(TimerTest, SetFireDateMovesTheNextFiring) {
    auto timer = Timer::scheduledTimer(10, false, [&](Timer&) { fired.push_back("moved"); });
    timer->setFireDate(start + 2);
    clock.advance(1.5);
    EXPECT_TRUE(fired.empty());
    clock.advance(0.5);
    EXPECT_EQ(fired, std::vector<std::string>{"moved"});
}

TEST_F(TimerTest, ManualClockMovesTheWallClockToo) {
    test::ManualClockScope fixed(1000.0);
    EXPECT_DOUBLE_EQ(wallNow(), 1000.0);
    fixed.advance(86400 * 3);
    EXPECT_DOUBLE_EQ(wallNow(), 1000.0 + 86400 * 3);
    fixed.clock().setWallNow(5);
    EXPECT_DOUBLE_EQ(wallNow(), 5);
}

TEST_F(TimerTest, AOneShotCallThatThrowsDoesNotFireAgain) {
    int calls = 0;
    RunLoop::main()->performAfter(nullptr, 1, [&] {
        ++calls;
        throw std::runtime_error("quit");
    });
    EXPECT_THROW(clock.advance(1), std::runtime_error);
    clock.advance(5);
    test::drain();
    EXPECT_EQ(calls, 1);
}

TEST(ClockTest, RealClockReadsTheSystemClocks) {
    auto real = Clock::real();
    EXPECT_FALSE(real->isManual());
    // Any day this runs is decades past the reference date of 2001.
    EXPECT_GT(real->wallNow(), 20 * 365 * 86400.0);
    const TimeInterval a = real->now();
    const TimeInterval b = real->now();
    EXPECT_LE(a, b);
    {
        test::ManualClockScope scope;
        EXPECT_TRUE(Clock::current()->isManual());
    }
    EXPECT_EQ(Clock::current(), real);
}

}  // namespace
}  // namespace kit
