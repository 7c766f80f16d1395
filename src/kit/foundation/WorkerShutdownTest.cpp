// The worker shutdown of the queues. These tests end the process's workers, so they live in a test
// binary of their own (each test runs in a process of its own under ctest).

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "kit/foundation/OperationQueue.h"
#include "kit/foundation/Queue.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/WorkerThreadGroup.h"
#include "kit/foundation/WorkerThreads.h"

namespace kit {
namespace {

// What a block does while the shutdown waits for it: it sees the shutdown begin, then still works
// on, and marks itself done only at its very end. The join is what makes `done` true by the time
// stopWorkerThreads() returns.
struct BusyBlock {
    std::promise<void> running;
    std::atomic<bool> done{false};

    void operator()() {
        running.set_value();
        while (!workerThreadsStopping()) std::this_thread::yield();
        for (int i = 0; i < 1000; ++i) std::this_thread::yield();
        done = true;
    }
};

// Waits, on `queue`'s own worker, until the queue refuses work (its workers are being stopped),
// then still works on; true once past its last statement.
struct BusySerialBlock {
    std::promise<void> running;
    std::atomic<bool> done{false};

    void operator()(Queue& queue) {
        running.set_value();
        while (true) {
            auto probe = std::make_shared<int>(0);
            queue.async([probe] {});
            if (probe.use_count() == 1) break;  // refused: dropped inside the call
            std::this_thread::yield();
        }
        for (int i = 0; i < 1000; ++i) std::this_thread::yield();
        done = true;
    }
};

// One test: the shutdown happens once per process.
TEST(WorkerShutdownTest, StopJoinsEveryWorkerThreadAndRefusesLaterWork) {
    auto global = std::make_shared<BusyBlock>();
    auto serial = std::make_shared<BusySerialBlock>();
    auto operation = std::make_shared<BusyBlock>();
    auto serialQueue = makeSerialQueue("kit.test.shutdown");
    auto operations = std::make_shared<OperationQueue>();

    std::promise<void> groupWaiting;
    std::atomic<bool> groupReleased{false};
    std::atomic<bool> groupEnded{false};
    WorkerThreadGroup group("kit.test.group", [&groupReleased] { groupReleased = true; });
    ASSERT_TRUE(group.start([&] {
        groupWaiting.set_value();
        while (!groupReleased) std::this_thread::yield();
        for (int i = 0; i < 1000; ++i) std::this_thread::yield();
        groupEnded = true;
    }));

    globalQueue()->async([global] { (*global)(); });
    serialQueue->async([serial, queue = serialQueue.get()] { (*serial)(*queue); });
    // Queued behind the running block: dropped by the shutdown, never run.
    auto behind = std::make_shared<int>(0);
    std::atomic<bool> behindRan{false};
    serialQueue->async([behind, &behindRan] { behindRan = true; });
    operations->addOperation([operation] { (*operation)(); });
    // A delayed block makes the delay thread; due far beyond the test, it never runs.
    after(3600, globalQueue(), [] {});
    global->running.get_future().wait();
    serial->running.get_future().wait();
    operation->running.get_future().wait();
    groupWaiting.get_future().wait();
    EXPECT_FALSE(group.stopping());

    stopWorkerThreads();

    EXPECT_TRUE(global->done);
    EXPECT_TRUE(serial->done);
    EXPECT_TRUE(operation->done);
    EXPECT_TRUE(group.stopping());
    EXPECT_TRUE(groupEnded) << "stop returned before the group's thread ended";
    EXPECT_FALSE(behindRan);
    EXPECT_EQ(behind.use_count(), 1) << "the dropped block still holds what it captured";

    // Refused work is dropped at once (what it captured goes with the call) and never runs.
    auto token = std::make_shared<int>(0);
    std::atomic<int> ran{0};
    globalQueue()->async([token, &ran] { ++ran; });
    serialQueue->async([token, &ran] { ++ran; });
    after(0, globalQueue(), [token, &ran] { ++ran; });
    after(0, serialQueue, [token, &ran] { ++ran; });
    EXPECT_FALSE(group.start([token] {}));
    EXPECT_EQ(token.use_count(), 1);
    serialQueue->sync([&ran] { ++ran; });  // returns without running: nothing will run it
    auto refused = operations->addOperation([&ran] { ++ran; });
    EXPECT_TRUE(refused->isFinished());
    EXPECT_TRUE(refused->isCancelled());
    // A thread that would wait for the main thread now is released at once: the main thread
    // may be joining it.
    bool waited = true;
    std::thread([&] { waited = RunLoop::main()->performAndWait([&ran] { ++ran; }); }).join();
    EXPECT_FALSE(waited);
    EXPECT_EQ(ran, 0);
    operations->waitUntilAllOperationsAreFinished();
}

}  // namespace
}  // namespace kit
