/*
 * Drives real run loops through their public calls with sockets, a pipe and threads, and checks
 * which callbacks run, on which thread and in what order. Several source tests make a descriptor
 * ready first and then take single turns with `runOnce(0)`, so they need no sleeping; tests that
 * depend on another thread run until a condition holds or the limit passes. The tests on
 * `RunLoop::main()` share one loop, so a block or stop request left queued by one would reach the
 * next. Callbacks capture locals by reference, so those locals must outlive the turns that can
 * still call them.
 */
#include "kit/foundation/RunLoop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UniqueFd.h"

namespace kit {
namespace {

// Safety limit for runs that wait for another thread; they return as soon as it is done.
constexpr TimeInterval kLimit = 10;

// A connected pair of local stream sockets, closed at the end.
class SocketPair {
  public:
    SocketPair() {
        int fds[2];
        // Non-blocking ends make a read with nothing queued return at once instead of hanging the
        // test. Failure is thrown because gtest's ASSERT macros return from the function and
        // cannot be used in a constructor.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
            throw std::runtime_error("socketpair failed");
        }
        ends_[0].reset(fds[0]);
        ends_[1].reset(fds[1]);
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    int ours() const { return ends_[0].get(); }
    int peer() const { return ends_[1].get(); }
    // Index 0 is the end `ours()` returns, 1 the end `peer()` returns; closing 1 makes ours see a
    // hang-up.
    void closeEnd(int which) { ends_[which].reset(); }
    void send(int fd, const std::string& text) {
        // A failed ASSERT leaves only this helper; the calling test goes on and fails later at its
        // own checks.
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    static std::string receive(int fd) {
        char buffer[256];
        // One read takes at most 256 bytes. End of stream (0) and errors (-1) both come back as an
        // empty string.
        auto got = ::read(fd, buffer, sizeof buffer);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }

  private:
    UniqueFd ends_[2];
};

TEST(RunLoopSourceTest, ReadableWhenThePeerWritesAndErrorWhenItHangsUp) {
    SocketPair pair;
    auto loop = RunLoop::main();
    std::string received;
    bool sawError = false;
    // The loop stores sources weakly, so this variable is what keeps the watch alive. The two
    // events are tested separately because one call can carry both; a readable report after the
    // hang-up appends nothing.
    auto source = loop->addSource(pair.ours(), FdEvents::Readable, [&](FdSource&, FdEvents e) {
        if (hasAny(e, FdEvents::Readable)) {
            received += SocketPair::receive(pair.ours());
        }
        if (hasAny(e, FdEvents::Error)) {
            sawError = true;
        }
    });
    EXPECT_FALSE(loop->runOnce(0)) << "nothing to read yet";
    pair.send(pair.peer(), "hello");
    EXPECT_TRUE(loop->runUntil([&] { return received == "hello"; }, kLimit));
    pair.closeEnd(1);
    EXPECT_TRUE(loop->runUntil([&] { return sawError; }, kLimit));
}

TEST(RunLoopSourceTest, InterestDecidesWhatIsReported) {
    SocketPair pair;
    auto loop = RunLoop::main();
    std::vector<FdEvents> seen;
    auto source = loop->addSource(pair.ours(), FdEvents::None,
                                  [&](FdSource&, FdEvents e) { seen.push_back(e); });
    // The byte is left unread for the whole test, so the socket stays readable and each later
    // result depends on the interest alone.
    pair.send(pair.peer(), "x");
    EXPECT_FALSE(loop->runOnce(0)) << "no interest, no callback";
    EXPECT_TRUE(seen.empty());

    // A socket with room to send is writable at once; readable only when asked for.
    source->setInterest(FdEvents::Writable);
    loop->runOnce(0);
    // Fatal on a wrong size, since the next line indexes the vector.
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0], FdEvents::Writable);

    source->setInterest(FdEvents::Readable | FdEvents::Writable);
    loop->runOnce(0);
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[1], FdEvents::Readable | FdEvents::Writable);
}

TEST(RunLoopSourceTest, InvalidatedOrDroppedSourcesGetNothingMore) {
    SocketPair first;
    SocketPair second;
    auto loop = RunLoop::main();
    int firstCalls = 0;
    int secondCalls = 0;
    // Declared ahead of the first watch so that its callback can drop it; it is filled in before
    // any turn runs.
    std::shared_ptr<FdSource> secondSource;
    // Both become readable in the same turn; the first callback ends the second watch.
    auto firstSource =
        loop->addSource(first.ours(), FdEvents::Readable, [&](FdSource& self, FdEvents) {
            ++firstCalls;
            self.invalidate();
            secondSource.reset();
        });
    secondSource = loop->addSource(second.ours(), FdEvents::Readable,
                                   [&](FdSource&, FdEvents) { ++secondCalls; });
    first.send(first.peer(), "a");
    second.send(second.peer(), "b");
    // The first source has to be served first: the other way round, secondCalls would be 1.
    // Neither byte is read, so the second turn would report again any watch that was still in
    // force.
    loop->runOnce(0);
    loop->runOnce(0);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_FALSE(firstSource->isValid());
}

TEST(RunLoopSourceTest, AClosedDescriptorIsReportedOnceAndTheWatchEnds) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    UniqueFd readEnd(fds[0]);
    { UniqueFd writer(fds[1]); }  // the writer is gone at once
    auto loop = RunLoop::main();
    int calls = 0;
    auto source = loop->addSource(readEnd.get(), FdEvents::Readable, [&](FdSource&, FdEvents e) {
        ++calls;
        EXPECT_TRUE(hasAny(e, FdEvents::Error));
    });
    // Closed while still watched, so poll() is handed a number that is no longer open. Nothing may
    // open a descriptor before the next turn, as the same number could be given out again.
    readEnd.reset();
    loop->runOnce(0);
    loop->runOnce(0);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(source->isValid());
}

TEST(RunLoopSourceTest, ASourceDeliversOnTheThreadOfItsLoop) {
    SocketPair pair;
    std::atomic<bool> done{false};
    std::thread::id deliveredOn;
    auto thread = std::make_shared<Thread>([&] {
        auto source = RunLoop::current()->addSource(pair.ours(), FdEvents::Readable,
                                                    [&](FdSource&, FdEvents) {
                                                        deliveredOn = std::this_thread::get_id();
                                                        done = true;
                                                    });
        RunLoop::current()->runUntil([&] { return done.load(); }, kLimit);
    });
    thread->start();
    // The write may come before or after the worker adds its source; the byte waits in the socket
    // buffer, so both orders deliver.
    pair.send(pair.peer(), "x");
    thread->join();
    // Needed beside the next check: a default-made thread id also differs from this thread's, so
    // that check alone would pass if the callback had not run.
    EXPECT_TRUE(done);
    EXPECT_NE(deliveredOn, std::this_thread::get_id());
}

TEST(RunLoopPerformTest, BlocksFromSeveralThreadsKeepEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    auto loop = RunLoop::main();
    // Blocks and predicate both run on the main thread, so these vectors need no lock although
    // four threads post the work.
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                loop->perform([&, t, i] {
                    EXPECT_TRUE(isMainThread());
                    seen[t].push_back(i);
                });
            }
        });
    }
    // True once all 800 blocks (4 threads of 200) have run, when none is left queued with
    // references to this test's locals.
    auto all = [&] {
        for (const auto& one : seen) {
            if (one.size() != kEach) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(loop->runUntil(all, kLimit));
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& one : seen) {
        // Blocks of different threads may interleave freely; each thread's own numbers must come
        // out as 0, 1, 2 and so on.
        for (int i = 0; i < kEach; ++i) {
            ASSERT_EQ(one[i], i);
        }
    }
}

TEST(RunLoopPerformTest, StopEndsTheInnermostRun) {
    auto loop = RunLoop::main();
    std::vector<std::string> steps;
    loop->perform([&] {
        steps.push_back("outer block");
        // Queued while the outer block is still running, so it waits for a later turn, which the
        // nested run below provides.
        loop->perform([&] {
            steps.push_back("inner block");
            loop->stop();
        });
        loop->run();  // nested: ended by the inner block's stop
        steps.push_back("nested run returned");
        // The nested run has used up the inner block's stop, so the outer run needs one of its own
        // to return.
        loop->stop();
    });
    loop->run();
    EXPECT_EQ(steps,
              (std::vector<std::string>{"outer block", "inner block", "nested run returned"}));

    // stop() from another thread ends a run waiting in poll().
    std::thread stopper([&] { loop->stop(); });
    // The stop may arrive before this run begins; it is then kept for the next run, so the call
    // returns in either order.
    loop->run();
    stopper.join();
}

TEST(RunLoopPerformTest, BlocksBehindAThrowingOneAreKept) {
    auto loop = RunLoop::main();
    std::vector<std::string> ran;
    loop->perform([] { throw std::runtime_error("broken block"); });
    loop->perform([&] { ran.push_back("next"); });
    // The exception leaves through `runOnce` and ends that turn, so the second block must still be
    // queued and not yet run.
    EXPECT_THROW(loop->runOnce(0), std::runtime_error);
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(loop->runOnce(0));
    EXPECT_EQ(ran, std::vector<std::string>{"next"});
}

TEST(RunLoopPerformTest, RunUntilGivesUpAtItsLimit) {
    auto loop = RunLoop::main();
    EXPECT_FALSE(loop->runUntil([] { return false; }, 0.05));
    // The predicate is checked before the first turn, so even a limit of 0 gives true.
    EXPECT_TRUE(loop->runUntil([] { return true; }, 0));
}

TEST(RunLoopPerformTest, RunningAnotherThreadsLoopIsRefused) {
    std::shared_ptr<RunLoop> other;
    std::thread owner([&] { other = RunLoop::current(); });
    owner.join();
    // The shared pointer keeps the loop alive after its thread has ended, so the refusal rests on
    // which thread owns it.
    EXPECT_THROW(other->runOnce(0), std::logic_error);
    EXPECT_TRUE(RunLoop::current() == RunLoop::main());
}

TEST(RunLoopPerformTest, AnEndedThreadsLoopRefusesAndReleasesWaiters) {
    std::promise<std::shared_ptr<RunLoop>> made;
    std::promise<void> release;
    // Starts as true so that the false expected below can only come from `performAndWait`.
    bool waiterResult = true;
    bool ranLate = false;
    std::thread owner([&] {
        made.set_value(RunLoop::current());
        // Holds the owner thread alive until the waiter has been started, without running the
        // loop, so a queued block can only be dropped.
        release.get_future().wait();
        // ends without ever running its loop
    });
    auto loop = made.get_future().get();
    std::thread waiter([&] { waiterResult = loop->performAndWait([&] { ranLate = true; }); });
    release.set_value();
    owner.join();
    waiter.join();  // returns whether the block was queued before or after the end
    EXPECT_FALSE(waiterResult);
    EXPECT_FALSE(ranLate);
    EXPECT_FALSE(loop->perform([] {}));
}

}  // namespace
}  // namespace kit
