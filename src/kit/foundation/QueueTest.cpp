/*
 * Checks what the queues promise about order, threads and delays by running real blocks and then
 * waiting for them. The blocks capture the tests' locals by reference, so a test must wait,
 * through sync or test::drain(), before those locals go out of scope. Counters that workers and
 * the test thread may touch at the same time are atomic; plain variables are used where the
 * waiting itself orders the accesses.
 */
#include "kit/foundation/Queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Thread.h"

namespace kit {
namespace {

TEST(QueueTest, SerialQueueRunsOneBlockAtATimeInOrder) {
    auto queue = makeSerialQueue("kit.test.serial");
    EXPECT_EQ(queue->label(), "kit.test.serial");
    constexpr int kBlocks = 500;
    std::vector<int> order;  // touched only by the queue's blocks
    std::atomic<int> inside{0};
    std::atomic<int> overlapped{0};
    for (int i = 0; i < kBlocks; ++i) {
        queue->async([&, i] {
            // The count includes this block, so 2 or more means that another block has started and
            // not yet reached its decrement.
            if (++inside > 1) {
                ++overlapped;
            }
            order.push_back(i);
            // A yield invites another worker in, if one wrongly exists.
            std::this_thread::yield();
            --inside;
        });
    }
    queue->sync([] {});  // queued behind all of them
    EXPECT_EQ(overlapped, 0);
    // Asserted rather than expected, because the loop below would index past the end of a shorter
    // vector.
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kBlocks));
    for (int i = 0; i < kBlocks; ++i) {
        ASSERT_EQ(order[i], i);
    }
}

TEST(QueueTest, SyncRunsBeforeReturningAndInlineOnItsOwnQueue) {
    auto queue = makeSerialQueue("kit.test.sync");
    std::vector<std::string> steps;
    queue->sync([&] {
        steps.push_back("outer");
        // Waiting for itself would never end; it runs inline instead.
        queue->sync([&] { steps.push_back("inner"); });
        steps.push_back("outer again");
    });
    EXPECT_EQ(steps, (std::vector<std::string>{"outer", "inner", "outer again"}));

    // From the main thread onto the main queue: inline as well.
    bool ran = false;
    // This holds because the test body itself runs on the main thread; from another thread, sync
    // would wait for the main loop.
    mainQueue()->sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(QueueTest, MainQueueRunsOnTheMainThreadOnALaterTurn) {
    bool ran = false;
    mainQueue()->async([&] { ran = isMainThread(); });
    // The main loop has not turned since the block was queued, so a true value here would mean
    // that async ran it inline.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(test::drain());
    EXPECT_TRUE(ran);

    // A background block that syncs onto the main queue, as a loading thread does.
    std::atomic<bool> onMain{false};
    std::atomic<bool> backgroundDone{false};
    // The worker stays blocked in sync until the main loop turns, so drain() has to run that loop
    // while it waits for the worker.
    globalQueue()->async([&] {
        mainQueue()->sync([&] { onMain = isMainThread(); });
        backgroundDone = true;
    });
    EXPECT_TRUE(test::drain());
    EXPECT_TRUE(backgroundDone);
    EXPECT_TRUE(onMain);
}

TEST(QueueTest, GlobalQueuesRunBlocksOffTheMainThreadConcurrently) {
    struct Case {
        QueuePriority priority;
        const char* label;
    };
    const Case cases[] = {{QueuePriority::Background, "kit.global.background"},
                          {QueuePriority::Default, "kit.global.default"},
                          {QueuePriority::High, "kit.global.high"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto queue = globalQueue(c.priority);
        EXPECT_EQ(queue->label(), c.label);
        EXPECT_EQ(queue, globalQueue(c.priority));
        // Two blocks that each wait for the other can only finish if they run side by side.
        std::promise<void> first;
        std::promise<void> second;
        std::atomic<int> onMain{0};
        // Each block sets its own promise before it waits for the other's, so either may start
        // first. On a single worker the first one would wait forever.
        queue->async([&] {
            onMain += isMainThread();
            first.set_value();
            second.get_future().wait();
        });
        queue->async([&] {
            onMain += isMainThread();
            second.set_value();
            first.get_future().wait();
        });
        // The promises and the counter end with this iteration, so both blocks must have finished
        // by here.
        EXPECT_TRUE(test::drain());
        EXPECT_EQ(onMain, 0);
    }
}

TEST(QueueTest, AfterFollowsTheManualClockOnEveryQueue) {
    test::ManualClockScope clock;
    auto serial = makeSerialQueue("kit.test.after");
    std::atomic<int> mainRuns{0};
    std::atomic<int> globalRuns{0};
    std::atomic<int> serialRuns{0};
    mainQueue()->after(2, [&] { ++mainRuns; });
    after(2, globalQueue(QueuePriority::Background), [&] { ++globalRuns; });
    serial->after(2, [&] { ++serialRuns; });

    clock.advance(1.999);
    // Draining gives a block released too early the chance to run and be counted.
    EXPECT_TRUE(test::drain());
    EXPECT_EQ(mainRuns + globalRuns + serialRuns, 0);

    // Run loops compare fire dates with now plus slackAt(now), so a tiny rounding error in 1.999 +
    // 0.001 need not hold the timers back.
    clock.advance(0.001);
    EXPECT_EQ(mainRuns, 1) << "the main queue's delayed block runs within advance()";
    // The other two blocks still have to pass from the delay thread to a worker, so their counts
    // are read after draining.
    EXPECT_TRUE(test::drain());
    EXPECT_EQ(globalRuns, 1);
    EXPECT_EQ(serialRuns, 1);
}

}  // namespace
}  // namespace kit
