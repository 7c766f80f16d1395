#pragma once

// The event loop of one thread.
//
// Every thread has at most one run loop, made when first asked for (`RunLoop::current()`); the
// main thread's is `RunLoop::main()`, which carries the user interface and everything the app
// schedules there. A run loop delivers, on its own thread only: timers, delayed calls (with
// cancel-all for a target), file-descriptor sources and blocks performed onto it from any thread.
// A callback never runs inside the call that scheduled it, always on a later turn, so scheduling
// is safe from within callbacks and while holding locks.
//
// Running is explicit: `run()` until `stop()`, `runUntil(predicate, limit)`, `runFor(seconds)` or
// one turn with `runOnce`. Runs may nest (a callback may run the loop again); `stop()` ends the
// innermost. The limits of these calls are real elapsed time, so a test's safety limit holds
// whatever clock is installed; timers follow the installed `kit::Clock` (see ManualClock).
//
// Scheduling calls (`addTimer`, `performAfter`, `cancelPreviousPerformRequests`, `perform`,
// `addSource`, `stop`) may come from any thread; the run calls only from the loop's own thread.
// When the loop's thread ends, pending blocks are dropped (a waiting performer is released) and
// further performs are refused.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "kit/foundation/Clock.h"
#include "kit/foundation/FdSource.h"
#include "kit/foundation/Timer.h"

namespace kit {

class RunLoop : public std::enable_shared_from_this<RunLoop> {
    struct MainTag {};

  public:
    // The calling thread's run loop (the main run loop on the main thread).
    static std::shared_ptr<RunLoop> current();
    // The main thread's run loop.
    static std::shared_ptr<RunLoop> main();

    // A loop owned by the first thread that runs it.
    RunLoop();
    // The main run loop (only RunLoop::main() can name the tag).
    explicit RunLoop(MainTag);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Adds a timer; it fires on this loop until invalidated. A timer belongs to one loop.
    void addTimer(const std::shared_ptr<Timer>& timer);
    // Calls `fn` after `delay` seconds of the clock; `target` (may be null) names it for
    // cancelPreviousPerformRequests.
    void performAfter(const void* target, TimeInterval delay, std::function<void()> fn);
    // Cancels every delayed call still pending for `target` on this loop.
    void cancelPreviousPerformRequests(const void* target);
    // Runs `fn` on this loop's thread on a later turn, in the order performed. False when the
    // loop's thread has ended (fn is dropped).
    bool perform(std::function<void()> fn);
    // Like perform, then blocks until `fn` has run; runs it inline when called on this loop's
    // thread. False when the loop's thread ended before running it, and at once for the main
    // loop once the worker shutdown has begun (the main thread may be joining the caller).
    bool performAndWait(std::function<void()> fn);
    // Watches `fd` with `interest`; keep the returned source for as long as the watch should last.
    std::shared_ptr<FdSource> addSource(int fd, FdEvents interest, FdSource::Callback callback);

    // Runs until stop().
    void run();
    // Runs until `predicate` holds (checked before and after every turn) or `limitSeconds` of real
    // time pass, or stop(); returns the predicate's last value.
    bool runUntil(const std::function<bool()>& predicate, TimeInterval limitSeconds);
    // Runs for `seconds` of real time or until stop().
    void runFor(TimeInterval seconds);
    // One turn: waits at most `maxWaitSeconds` of real time for something to do, handles what is
    // ready, returns whether anything was handled.
    bool runOnce(TimeInterval maxWaitSeconds = 0);
    // Ends the innermost run of this loop (or the next one, when it is not running).
    void stop();

    // True when called on this loop's thread.
    bool isCurrent() const;
    // The earliest fire date of its valid timers and delayed calls, if any.
    std::optional<TimeInterval> nextFireDate() const;
    // True when blocks are queued or a timer is due now.
    bool hasPendingWork() const;
    // Wakes the loop so it re-reads its timers and sources.
    void wake();
    // Wakes every run loop of the process (the clock has moved or changed).
    static void wakeAll();

  private:
    friend class Thread;

    struct Wakeup;
    // Holds a non-main thread's loop and shuts it down when the thread ends.
    struct ThreadHolder;
    static ThreadHolder& threadHolder();
    // What one turn found to do before it waits.
    struct Snapshot;

    // Makes `loop` (made before its thread started) the calling thread's run loop.
    static void adoptOnCurrentThread(const std::shared_ptr<RunLoop>& loop);
    // Binds the loop to the calling thread (done once, by the thread that owns it).
    void bindToCurrentThread();
    // Called when the owning thread ends: drops pending work, refuses more.
    void shutDown();
    void requireOwnThread(const char* call);

    // One turn waiting at most `maxWait` real seconds (forever when empty): the steps below, in
    // order; true when anything was handled.
    bool turn(std::optional<double> maxWait);
    // Lets go of ended sources and timers, and notes what is waiting: the sources to poll,
    // whether blocks or stops are queued, the earliest fire date.
    Snapshot takeSnapshot();
    // How long poll() may sleep: not at all when work waits; until the next timer on a clock that
    // moves by itself (a manual clock wakes every loop when it is advanced); else `maxWait`.
    static std::optional<double> pollTimeout(const Snapshot& snapshot,
                                             std::optional<double> maxWait, const Clock& clock);
    // Sleeps in poll() on the wakeup and the sources, then tells each source what happened.
    bool waitAndDeliverSourceEvents(const Snapshot& snapshot, std::optional<double> timeout);
    // Runs the blocks queued before this point; those they queue wait for the next turn.
    bool runPerformedBlocks();
    // Fires the timers due now, earliest first; those added or moved by these callbacks wait for
    // a later turn.
    bool fireDueTimers(const Clock& clock);
    bool consumeStop();

    mutable std::mutex mutex_;
    const bool isMain_;
    std::thread::id owner_;
    bool bound_ = false;
    bool ended_ = false;
    int stopRequests_ = 0;
    std::uint64_t nextSequence_ = 1;
    std::deque<std::function<void()>> performs_;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::vector<std::weak_ptr<FdSource>> sources_;
    std::unique_ptr<Wakeup> wakeup_;
};

}  // namespace kit
