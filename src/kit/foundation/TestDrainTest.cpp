/*
 * Checks that drain() follows work from queue to queue until all is quiet, leaves future timers
 * alone, and returns false when work keeps arriving past its limit.
 */
#include "kit/foundation/TestDrain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "kit/foundation/OperationQueue.h"
#include "kit/foundation/Queue.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Timer.h"

namespace kit {
namespace {

// Each block queues the next one only when it runs, so a single look at each queue would miss
// later steps. drain() has to look again until nothing new appears.
TEST(TestDrainTest, SettlesChainsAcrossTheMainLoopAndEveryQueue) {
    auto serial = makeSerialQueue("kit.test.drain");
    OperationQueue operations;
    std::vector<std::string> steps;  // appended to on the main thread only
    // main -> background -> serial -> operation queue -> main -> main
    mainQueue()->async([&] {
        steps.push_back("main");
        globalQueue(QueuePriority::Background)->async([&] {
            serial->async([&] {
                operations.addOperation([&] {
                    mainQueue()->async([&] {
                        steps.push_back("back on main");
                        mainQueue()->async([&] { steps.push_back("last"); });
                    });
                });
            });
        });
    });
    EXPECT_TRUE(test::drain());
    EXPECT_EQ(steps, (std::vector<std::string>{"main", "back on main", "last"}));
}

TEST(TestDrainTest, LeavesFutureTimersPendingAndReportsWorkThatNeverSettles) {
    bool fired = false;
    // Due in an hour, so it is not work that drain() should wait for.
    auto timer = Timer::scheduledTimer(3600, false, [&](Timer&) { fired = true; });
    EXPECT_TRUE(test::drain());
    EXPECT_FALSE(fired);
    EXPECT_TRUE(timer->isValid());
    timer->invalidate();

    // A block that queues itself again forever: drain gives up at its limit and says so.
    auto keepGoing = std::make_shared<std::atomic<bool>>(true);
    std::function<void()> again;
    // Captures the function by reference to queue itself again, so it must outlive the last queued
    // block.
    again = [&, keepGoing] {
        if (*keepGoing) {
            mainQueue()->async(again);
        }
    };
    mainQueue()->async(again);
    // A short limit keeps the test quick, as this call uses all of it.
    EXPECT_FALSE(test::drain(0.05));
    *keepGoing = false;
    // With the flag cleared, the block still queued runs once without queuing another, so nothing
    // refers to the locals when the test ends.
    EXPECT_TRUE(test::drain());
}

}  // namespace
}  // namespace kit
