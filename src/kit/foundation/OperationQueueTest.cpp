/*
 * These tests cover the limit, the order at width one, cancellation, asynchronous operations and
 * refused adds. Most of the timing is made certain by HeldOperations, which parks operations at a
 * gate so that the queue can be examined in a known state before they are let go. The asynchronous
 * case leaves a block on the main run loop instead, and runs that loop when it is ready for the
 * operation to finish.
 */
#include "kit/foundation/OperationQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kit/foundation/GateTestSupport.h"
#include "kit/foundation/Queue.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Thread.h"

namespace kit {
namespace {

// Operations that hold on at a gate until the test opens it, counting how many run at once.
class HeldOperations {
  public:
    // The body of one operation.
    void pass() {
        {
            std::lock_guard lock(mutex_);
            ++running_;
            ++started_;
            most_ = std::max(most_, running_);
        }
        // Waits with the mutex released; holding it here would let just one operation in, and the
        // peak could not rise above 1.
        gate_.wait();
        std::lock_guard lock(mutex_);
        --running_;
    }
    // Until `count` operations are held (none leaves before open()).
    void waitForRunning(int count) { ASSERT_TRUE(gate_.waitForArrivals(count)); }
    void open() { gate_.open(); }
    int most() {
        std::lock_guard lock(mutex_);
        return most_;
    }
    int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

  private:
    std::mutex mutex_;
    int running_ = 0;
    int started_ = 0;
    // The highest value `running_` has reached; it does not fall when operations leave.
    int most_ = 0;
    test::Gate gate_;
};

TEST(OperationQueueTest, NeverRunsMoreThanTheLimitAtOnce) {
    for (int limit : {1, 2, 3}) {
        SCOPED_TRACE(limit);
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(limit);
        EXPECT_EQ(queue.maxConcurrentOperationCount(), limit);
        HeldOperations gate;
        constexpr int kOperations = 8;
        for (int i = 0; i < kOperations; ++i) {
            queue.addOperation([&] { gate.pass(); });
        }
        gate.waitForRunning(limit);
        // Held and waiting operations both count as unfinished: with a limit of 2, two are at the
        // gate, six wait, and the count is 8.
        EXPECT_EQ(queue.operationCount(), static_cast<std::size_t>(kOperations));
        gate.open();
        // The blocks refer to `gate`, which is destroyed at the end of each round, so they must
        // all be done by then.
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(gate.started(), kOperations);
        // An exact match also shows that no slot was left unused.
        EXPECT_EQ(gate.most(), limit);
        EXPECT_EQ(queue.operationCount(), 0U);
    }
}

TEST(OperationQueueTest, WidthOneRunsInTheOrderAdded) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    // Needs no lock of its own: at width one no two blocks append at once, and the test reads it
    // after the wait.
    std::vector<int> order;
    for (int i = 0; i < 50; ++i) {
        queue.addOperation([&order, i] { order.push_back(i); });
    }
    queue.waitUntilAllOperationsAreFinished();
    ASSERT_EQ(order.size(), 50U);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(OperationQueueTest, CancelledOperationsDoNotStartAndRunningOnesSeeTheFlag) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    HeldOperations gate;
    std::atomic<bool> runningSawCancel{false};
    std::shared_ptr<Operation> first;
    // The block reads `first` by reference, which works because it does so past the gate, and the
    // gate opens long after this assignment.
    first = queue.addOperation([&] {
        gate.pass();
        runningSawCancel = first->isCancelled();
    });
    std::atomic<int> waitingRuns{0};
    auto second = queue.addOperation([&] { ++waitingRuns; });
    auto third = queue.addOperation([&] { ++waitingRuns; });
    // From here the first operation holds the single slot, so the other two are certain to be
    // waiting.
    gate.waitForRunning(1);
    EXPECT_TRUE(first->isExecuting());
    EXPECT_FALSE(second->isExecuting());

    queue.cancelAllOperations();
    // cancelAllOperations() finishes waiting operations on the calling thread before it returns,
    // so this holds even though the slot is still taken.
    EXPECT_TRUE(second->isFinished()) << "a cancelled waiting operation is dropped at once";
    gate.open();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(runningSawCancel);
    EXPECT_EQ(waitingRuns, 0);
    for (const auto& operation : {first, second, third}) {
        EXPECT_TRUE(operation->isCancelled());
        EXPECT_TRUE(operation->isFinished());
        EXPECT_FALSE(operation->isExecuting());
    }
}

// An operation that starts work on the main run loop and finishes from there, as a download's
// connection does.
class MainLoopOperation : public Operation {
  public:
    bool isAsynchronous() const override { return true; }
    void main() override {
        // `self` keeps the operation alive until the block has run. shared_from_this() requires
        // that a shared_ptr already owns the object.
        mainQueue()->async([self = shared_from_this(), this] {
            ranOnMain = isMainThread();
            finish();
        });
    }
    std::atomic<bool> ranOnMain{false};
};

TEST(OperationQueueTest, AnAsynchronousOperationHoldsItsSlotUntilItFinishes) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    auto connection = std::make_shared<MainLoopOperation>();
    queue.addOperation(connection);
    std::atomic<bool> nextRan{false};
    std::atomic<bool> firstWasFinished{false};
    queue.addOperation([&] {
        firstWasFinished = connection->isFinished();
        nextRan = true;
    });
    // Once its block waits on the main loop, main() has returned; it still executes.
    while (!RunLoop::main()->hasPendingWork()) {
        // The main loop is not being run here, so the block stays queued and the states checked
        // next cannot change underneath the test.
        std::this_thread::yield();
    }
    EXPECT_TRUE(connection->isExecuting());
    EXPECT_FALSE(connection->isFinished());
    // The second operation was counted as pending when it was added, so the drain covers it too,
    // and not just the main loop's block.
    EXPECT_TRUE(test::drain());
    EXPECT_TRUE(connection->ranOnMain);
    EXPECT_TRUE(connection->isFinished());
    EXPECT_TRUE(nextRan);
    EXPECT_TRUE(firstWasFinished) << "the next operation started while the slot was held";
    EXPECT_EQ(queue.operationCount(), 0U);
}

TEST(OperationQueueTest, AnOperationJoinsOneQueueOnce) {
    OperationQueue queue;
    auto operation = std::make_shared<Operation>();
    queue.addOperation(operation);
    // Adding marks the operation for good, so this throws whether or not the first run is already
    // over.
    EXPECT_THROW(queue.addOperation(operation), std::invalid_argument);
    // The explicit type picks the overload; a bare nullptr would also convert to std::function and
    // be ambiguous.
    EXPECT_THROW(queue.addOperation(std::shared_ptr<Operation>()), std::invalid_argument);
    operation->waitUntilFinished();
    EXPECT_TRUE(operation->isFinished());
}

}  // namespace
}  // namespace kit
