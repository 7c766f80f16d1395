/*
 * Exercises threads, blocks performed across them, main-thread delivery and a run-once guard,
 * using real threads and no manual clock. Most thread tests start a thread that turns its own run
 * loop until cancelled, then send blocks to it. A waiting perform doubles as a barrier: once it
 * returns, the blocks queued before it have run, so counters and vectors can be checked without
 * sleeping. Locals are captured by reference, so each test waits for its blocks or joins its
 * threads before those locals go out of scope.
 */
#include "kit/foundation/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "kit/foundation/Once.h"
#include "kit/foundation/RunLoop.h"

namespace kit {
namespace {

// In seconds; bounds a wait so that a lost wake-up or block ends the wait instead of hanging the
// test.
constexpr TimeInterval kLimit = 10;

// A thread that serves its run loop until cancelled, as a loader or worker thread does.
class ServingThread : public Thread {
  public:
    void main() override {
        sawItself = Thread::current().get() == this;
        auto loop = RunLoop::current();
        sawOwnLoop = loop == runLoop();
        // The flag is read only between turns, so a cancel during a quiet turn goes unseen until
        // something wakes the loop or the limit passes.
        while (!isCancelled()) {
            loop->runOnce(kLimit);
        }
    }
    std::atomic<bool> sawItself{false};
    std::atomic<bool> sawOwnLoop{false};

    // Cancels and wakes it so it sees the flag, then waits for it to end.
    void finishUp() {
        // The flag must be set before the wake: woken first, the loop could read it as still false
        // and settle into another wait of up to kLimit.
        cancel();
        runLoop()->wake();
        join();
    }
};

TEST(ThreadTest, LifecycleNameAndItsOwnRunLoop) {
    auto thread = std::make_shared<ServingThread>();
    thread->setName("kit.test.serving");
    EXPECT_FALSE(thread->isExecuting());
    EXPECT_FALSE(thread->isFinished());
    thread->start();
    // start() may return before main() has begun. This block can only run in a loop turn inside
    // main(), which then keeps looping until cancelled, so isExecuting() below has a settled
    // answer.
    ASSERT_TRUE(performOnThread(
        thread, [] {}, true));
    EXPECT_TRUE(thread->isExecuting());
    EXPECT_EQ(thread->name(), "kit.test.serving");
    EXPECT_FALSE(thread->isCancelled());
    thread->finishUp();
    EXPECT_TRUE(thread->isCancelled());
    EXPECT_FALSE(thread->isExecuting());
    EXPECT_TRUE(thread->isFinished());
    EXPECT_TRUE(thread->sawItself);
    EXPECT_TRUE(thread->sawOwnLoop);
    EXPECT_FALSE(Thread::current()) << "the test's thread is not a kit::Thread";
}

TEST(ThreadTest, BlockBodyAndCancelFlagReadByTheThread) {
    std::promise<void> cancelled;
    std::atomic<int> rounds{0};
    // The body finds its Thread through current() because `thread` cannot be named inside its own
    // `auto` initializer.
    auto thread = std::make_shared<Thread>([&] {
        while (!Thread::current()->isCancelled()) {
            ++rounds;
            std::this_thread::yield();
        }
        cancelled.set_value();
    });
    thread->start();
    thread->start();  // a second start does nothing
    // The cancel may land before the body's first check, leaving `rounds` at 0; the promise is
    // still fulfilled, as it is set after the loop.
    thread->cancel();
    cancelled.get_future().wait();
    thread->join();
    EXPECT_TRUE(thread->isFinished());
}

TEST(ThreadTest, PerformOnThreadFromSeveralThreadsWithAndWithoutWaiting) {
    auto target = std::make_shared<ServingThread>();
    target->start();
    constexpr int kSenders = 4;
    constexpr int kEach = 50;
    std::atomic<int> ranOnTarget{0};
    std::atomic<int> ranElsewhere{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) {
                // Alternates by parity: sender 0 waits on even rounds, sender 1 on odd ones, so
                // each sender makes 25 waiting and 25 queued calls, interleaved with the others.
                const bool wait = (i + s) % 2 == 0;
                bool ran = false;
                ASSERT_TRUE(performOnThread(
                    target,
                    [&, wait] {
                        (Thread::current() == target ? ranOnTarget : ranElsewhere)++;
                        // `ran` lives for one round only, and a queued block may run after that
                        // round is over, so only a waited block may touch it. `wait` is captured
                        // by value for the same reason.
                        if (wait) {
                            ran = true;
                        }
                    },
                    wait));
                if (wait) {
                    ASSERT_TRUE(ran) << "a waiting perform returned before its block ran";
                }
            }
        });
    }
    // Joining first puts all 200 blocks in the queue ahead of the final one below.
    for (auto& sender : senders) {
        sender.join();
    }
    // Blocks are run in order, so once this one has run every earlier one has too.
    ASSERT_TRUE(performOnThread(
        target, [] {}, true));
    EXPECT_EQ(ranOnTarget, kSenders * kEach);
    EXPECT_EQ(ranElsewhere, 0);
    target->finishUp();
}

TEST(ThreadTest, PerformOnItsOwnThreadIsInlineOnlyWhenWaiting) {
    auto thread = std::make_shared<ServingThread>();
    thread->start();
    std::vector<std::string> order;
    ASSERT_TRUE(performOnThread(
        thread,
        [&] {
            // Already on the target thread, so waiting for a later turn would block the very loop
            // that has to run it; hence the inline call.
            performOnThread(
                thread, [&] { order.push_back("waited"); }, true);
            performOnThread(
                thread, [&] { order.push_back("queued"); }, false);
            order.push_back("after both calls");
        },
        true));
    // The queued block is ahead of this one, so `order` has its third entry before it is read
    // here.
    ASSERT_TRUE(performOnThread(
        thread, [] {}, true));
    EXPECT_EQ(order, (std::vector<std::string>{"waited", "after both calls", "queued"}));
    thread->finishUp();
}

TEST(ThreadTest, PerformOnAFinishedThreadFailsWithoutHanging) {
    auto thread = std::make_shared<Thread>();
    thread->start();
    // After the join no loop turn is left to run a block, so the waiting call below must report
    // failure rather than block.
    thread->join();
    bool ran = false;
    EXPECT_FALSE(performOnThread(
        thread, [&] { ran = true; }, true));
    EXPECT_FALSE(performOnThread(
        thread, [&] { ran = true; }, false));
    EXPECT_FALSE(ran);
}

TEST(ThreadTest, PerformOnMainThreadFromSeveralThreads) {
    auto main = RunLoop::main();
    constexpr int kSenders = 4;
    std::atomic<int> waitedRuns{0};
    std::atomic<int> queuedRuns{0};
    std::atomic<int> offMain{0};
    std::atomic<int> sendersDone{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&] {
            bool ran = false;
            // Blocks the sender until the main loop turns, so the test has to run that loop before
            // joining the senders; the other way round would deadlock.
            performOnMainThread(
                [&] {
                    offMain += isMainThread() ? 0 : 1;
                    ran = true;
                    ++waitedRuns;
                },
                true);
            EXPECT_TRUE(ran);
            performOnMainThread(
                [&] {
                    offMain += isMainThread() ? 0 : 1;
                    ++queuedRuns;
                },
                false);
            ++sendersDone;
        });
    }
    // Only what runs on this loop ends the wait: a sender's own counter can move after the
    // loop's last turn, and nothing would wake the loop to see it.
    EXPECT_TRUE(main->runUntil([&] { return queuedRuns == kSenders; }, kLimit));
    // Four queued runs imply four waited ones, since a sender queues only after its wait returns.
    // `sendersDone` is raised after queueing, so it is certain only after these joins.
    for (auto& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(sendersDone, kSenders);
    EXPECT_EQ(waitedRuns, kSenders);
    EXPECT_EQ(offMain, 0);

    // On the main thread itself: inline when waiting, a later turn otherwise.
    bool inlineRan = false;
    performOnMainThread([&] { inlineRan = true; }, true);
    EXPECT_TRUE(inlineRan);
    bool laterRan = false;
    performOnMainThread([&] { laterRan = true; }, false);
    EXPECT_FALSE(laterRan);
    main->runOnce(0);
    EXPECT_TRUE(laterRan);
}

TEST(ThreadTest, MainThreadIdentity) {
    EXPECT_TRUE(isMainThread());
    // Starts true so that the check fails if the other thread never writes its answer.
    bool elsewhere = true;
    std::thread other([&] { elsewhere = isMainThread(); });
    other.join();
    EXPECT_FALSE(elsewhere);
}

TEST(OnceTest, RunsItsBlockOnceAcrossThreads) {
    Once once;
    std::atomic<int> runs{0};
    std::atomic<int> returnedAfterRun{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            once.call([&] { ++runs; });
            // A caller that got back before the block ran would add 0, making the total 7 instead
            // of 8.
            returnedAfterRun += runs.load();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(returnedAfterRun, 8) << "a caller returned before the block had run";
}

}  // namespace
}  // namespace kit
