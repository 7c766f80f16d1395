/*
 * Multiplexes queued blocks, timers and file descriptors onto the one thread that owns the loop.
 * The run methods are built on turn(), which takes a snapshot under mutex_, sleeps in ppoll() for
 * as long as the snapshot allows, then delivers descriptor events, runs queued blocks and fires
 * due timers, in that order. Other threads add work under mutex_ and then signal an eventfd, so
 * that a sleeping loop looks again. Callbacks run with mutex_ released, which lets them add work
 * or stop the loop. When a thread ends, its thread-local holder shuts the loop down: queued work
 * is dropped and later work refused.
 */
#include "kit/foundation/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "kit/foundation/BlockWaiter.h"
#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UniqueFd.h"
#include "kit/foundation/WorkerThreads.h"

namespace kit {
namespace {

// Limits of the run methods are measured in real time, not by the installed clock, so runUntil()
// and runFor() still end when a manual clock stands still.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Every live run loop, so that a moved clock can wake them all.
struct Registry {
    std::mutex mutex;
    // Raw pointers, since each loop adds itself on construction and erases itself on destruction.
    // Both happen under the mutex, which wakeAll() holds throughout, so it cannot reach a loop
    // that is gone.
    std::vector<RunLoop*> loops;
};

Registry& registry() {
    static NoDestructor<Registry> instance;
    return *instance;
}

// The due record is kept as it was when the timer was collected, and the shared pointer keeps the
// timer alive while callbacks run without the lock.
struct DueTimer {
    Timer::Due due;
    std::shared_ptr<Timer> timer;
};

// The descriptor and interest are copies, so polling needs no lock, and the weak pointer does not
// prolong the life of a source that is dropped meanwhile.
struct PolledSource {
    std::weak_ptr<FdSource> source;
    int fd;
    FdEvents interest;
};

}  // namespace

// The eventfd that other threads write to wake the loop out of poll().
struct RunLoop::Wakeup {
    UniqueFd fd;

    // Non-blocking, so that clear() returns at once when the counter is zero; close-on-exec keeps
    // the descriptor out of programs the process starts.
    Wakeup() : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        if (!fd) {
            throw std::system_error(errno, std::generic_category(), "kit::RunLoop eventfd");
        }
    }

    void signal() const {
        const std::uint64_t one = 1;
        // EAGAIN only when the counter is saturated, which still leaves the loop woken.
        [[maybe_unused]] auto written = ::write(fd.get(), &one, sizeof one);
    }
    // One read resets the counter to zero, so five signals sent before a turn cost a single
    // wake-up.
    void clear() const {
        std::uint64_t value = 0;
        [[maybe_unused]] auto read = ::read(fd.get(), &value, sizeof value);
    }
};

// The destructor runs when the thread ends. It shuts the loop down explicitly because others may
// still hold shared pointers to it and would otherwise go on queueing work that nobody runs.
struct RunLoop::ThreadHolder {
    std::shared_ptr<RunLoop> loop;
    ~ThreadHolder() {
        if (loop) {
            loop->shutDown();
        }
    }
};

RunLoop::ThreadHolder& RunLoop::threadHolder() {
    static thread_local ThreadHolder holder;
    return holder;
}

std::shared_ptr<RunLoop> RunLoop::main() {
    static NoDestructor<std::shared_ptr<RunLoop>> loop(std::make_shared<RunLoop>(MainTag{}));
    return *loop;
}

// A thread's loop is made on the first call. The main thread returns before the holder is touched,
// so this path never puts the main loop where a thread's end would shut it down.
std::shared_ptr<RunLoop> RunLoop::current() {
    if (isMainThread()) {
        return main();
    }
    auto& holder = threadHolder();
    if (!holder.loop) {
        auto loop = std::make_shared<RunLoop>();
        loop->bindToCurrentThread();
        holder.loop = std::move(loop);
    }
    return holder.loop;
}

// Lets a loop be made and given work on one thread, then handed to the thread that will run it.
void RunLoop::adoptOnCurrentThread(const std::shared_ptr<RunLoop>& loop) {
    loop->bindToCurrentThread();
    threadHolder().loop = loop;
}

RunLoop::RunLoop() : isMain_(false), wakeup_(std::make_unique<Wakeup>()) {
    auto& all = registry();
    std::lock_guard lock(all.mutex);
    all.loops.push_back(this);
}

RunLoop::RunLoop(MainTag) : isMain_(true), wakeup_(std::make_unique<Wakeup>()) {
    // No owner id is stored for the main loop; isCurrent() asks isMainThread() instead.
    bound_ = true;
    auto& all = registry();
    std::lock_guard lock(all.mutex);
    all.loops.push_back(this);
}

RunLoop::~RunLoop() {
    auto& all = registry();
    std::lock_guard lock(all.mutex);
    std::erase(all.loops, this);
}

void RunLoop::wakeAll() {
    auto& all = registry();
    std::lock_guard lock(all.mutex);
    for (auto* loop : all.loops) {
        loop->wake();
    }
}

void RunLoop::wake() {
    wakeup_->signal();
}

void RunLoop::bindToCurrentThread() {
    std::lock_guard lock(mutex_);
    if (!isMain_) {
        owner_ = std::this_thread::get_id();
        bound_ = true;
    }
}

bool RunLoop::isCurrent() const {
    if (isMain_) {
        return isMainThread();
    }
    std::lock_guard lock(mutex_);
    return bound_ && owner_ == std::this_thread::get_id();
}

void RunLoop::requireOwnThread(const char* call) {
    if (!isMain_) {
        std::lock_guard lock(mutex_);
        if (!bound_) {
            // A loop made directly belongs to the first thread that runs it.
            owner_ = std::this_thread::get_id();
            bound_ = true;
        }
    }
    if (!isCurrent()) {
        throw std::logic_error(std::string("kit::RunLoop::") + call +
                               " called on a thread that does not own the run loop");
    }
}

void RunLoop::shutDown() {
    std::deque<std::function<void()>> performs;
    std::vector<std::shared_ptr<Timer>> timers;
    {
        // Setting the flag and emptying the queues under one lock leaves no gap in which a block
        // could be added and then forgotten. Invalidation and destruction wait until the lock is
        // released, since what a block captured may call back into the loop as it is destroyed.
        std::lock_guard lock(mutex_);
        ended_ = true;
        performs.swap(performs_);
        timers.swap(timers_);
        sources_.clear();
    }
    for (auto& timer : timers) {
        timer->invalidate();
    }
    // Dropping the blocks releases anyone waiting for them.
    performs.clear();
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer) {
    if (!timer) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // The timer is offered the next sequence number, which is used up only if it accepts. A
        // refused timer, or one added after the loop ended, is ignored.
        if (ended_ || !timer->attachTo(shared_from_this(), nextSequence_)) {
            return;
        }
        ++nextSequence_;
        timers_.push_back(timer);
    }
    // A sleeping loop computed its timeout without this timer and has to compute it again.
    wake();
}

void RunLoop::performAfter(const void* target, TimeInterval delay, std::function<void()> fn) {
    addTimer(Timer::delayedCall(target, delay, std::move(fn)));
}

void RunLoop::cancelPreviousPerformRequests(const void* target) {
    // Delayed blocks without a target, such as those the queues add, all carry null; matching it
    // would cancel every one of them.
    if (target == nullptr) {
        return;
    }
    std::vector<std::shared_ptr<Timer>> cancelled;
    {
        std::lock_guard lock(mutex_);
        for (const auto& timer : timers_) {
            if (timer->target() == target) {
                cancelled.push_back(timer);
            }
        }
    }
    for (auto& timer : cancelled) {
        timer->invalidate();
    }
}

// Returns false, and discards the block, once the loop has ended.
bool RunLoop::perform(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (ended_) {
            return false;
        }
        performs_.push_back(std::move(fn));
    }
    wake();
    return true;
}

bool RunLoop::performAndWait(std::function<void()> fn) {
    if (isCurrent()) {
        fn();
        return true;
    }
    if (isMain_ && workerThreadsStopping()) {
        // The main thread may be joining the caller's thread: waiting for it would never end.
        return false;
    }
    auto [waiter, token] = BlockWaiter::make();
    // The block owns the token. If perform() refuses it or shutDown() drops it, the token goes
    // unmarked and the waiter is released, so the caller does not hang on an ended loop.
    perform([token = std::move(token), fn = std::move(fn)] {
        fn();
        token->markRan();
    });
    return waiter->wait();
}

// The result is never null: on an ended loop the caller gets a source that is already invalidated
// and not watched.
std::shared_ptr<FdSource> RunLoop::addSource(int fd, FdEvents interest,
                                             FdSource::Callback callback) {
    auto source = std::make_shared<FdSource>(fd, interest, std::move(callback));
    bool ended = false;
    {
        std::lock_guard lock(mutex_);
        ended = ended_;
        if (!ended) {
            source->attachTo(weak_from_this());
            sources_.push_back(source);
        }
    }
    if (ended) {
        source->invalidate();
        return source;
    }
    wake();
    return source;
}

void RunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        // Requests are counted, not flagged. A stop sent before run() begins still takes effect,
        // and two stops end two run calls, for instance a nested one and the one around it.
        ++stopRequests_;
    }
    wake();
}

bool RunLoop::consumeStop() {
    std::lock_guard lock(mutex_);
    if (stopRequests_ > 0) {
        --stopRequests_;
        return true;
    }
    return false;
}

std::optional<TimeInterval> RunLoop::nextFireDate() const {
    std::lock_guard lock(mutex_);
    std::optional<TimeInterval> earliest;
    for (const auto& timer : timers_) {
        auto date = timer->pendingFireDate();
        if (date && (!earliest || *date < *earliest)) {
            earliest = date;
        }
    }
    return earliest;
}

// Counts queued blocks and timers that are due within the clock's slack; descriptors are not
// looked at. The lock is released first because nextFireDate() takes it again.
bool RunLoop::hasPendingWork() const {
    {
        std::lock_guard lock(mutex_);
        if (!performs_.empty()) {
            return true;
        }
    }
    auto next = nextFireDate();
    if (!next) {
        return false;
    }
    auto clock = Clock::current();
    const TimeInterval now = clock->now();
    return *next <= now + clock->slackAt(now);
}

void RunLoop::run() {
    requireOwnThread("run");
    // Checked before each turn, so a stop that is already waiting returns without handling
    // anything.
    while (!consumeStop()) {
        turn(std::nullopt);
    }
}

// The predicate is asked again after a stop or at the deadline, so work done by the last turn
// still counts. With a limit of 0 it is asked twice and no turn is made.
bool RunLoop::runUntil(const std::function<bool()>& predicate, TimeInterval limitSeconds) {
    requireOwnThread("runUntil");
    const double deadline = steadySeconds() + std::max(0.0, limitSeconds);
    while (true) {
        if (predicate()) {
            return true;
        }
        if (consumeStop()) {
            return predicate();
        }
        const double remaining = deadline - steadySeconds();
        if (remaining <= 0) {
            return predicate();
        }
        turn(remaining);
    }
}

void RunLoop::runFor(TimeInterval seconds) {
    requireOwnThread("runFor");
    const double deadline = steadySeconds() + std::max(0.0, seconds);
    while (!consumeStop()) {
        const double remaining = deadline - steadySeconds();
        if (remaining <= 0) {
            return;
        }
        turn(remaining);
    }
}

// Makes exactly one turn even with a wait of 0, unlike runFor(0), which makes none. It does not
// consume a stop request; a waiting one only keeps the turn from sleeping.
bool RunLoop::runOnce(TimeInterval maxWaitSeconds) {
    requireOwnThread("runOnce");
    return turn(std::max(0.0, maxWaitSeconds));
}

struct RunLoop::Snapshot {
    std::vector<PolledSource> polled;
    bool busy = false;  // blocks or stops are queued
    std::optional<TimeInterval> earliest;
};

bool RunLoop::turn(std::optional<double> maxWait) {
    // One clock serves the whole turn, so the sleep and the firing are judged by the same time
    // source even if another is installed meanwhile.
    auto clock = Clock::current();
    const Snapshot snapshot = takeSnapshot();
    bool handled = waitAndDeliverSourceEvents(snapshot, pollTimeout(snapshot, maxWait, *clock));
    // The call stands left of the || on purpose: the other way round, an earlier success would
    // skip it and leave the blocks waiting. The same goes for the timers below.
    handled = runPerformedBlocks() || handled;
    handled = fireDueTimers(*clock) || handled;
    return handled;
}

RunLoop::Snapshot RunLoop::takeSnapshot() {
    Snapshot snapshot;
    // Declared before the lock because locals are destroyed in reverse order. The last reference
    // to a timer then goes with the mutex free, and what its block captured may use the loop.
    std::vector<std::shared_ptr<Timer>> ended;  // released after the lock
    std::lock_guard lock(mutex_);
    snapshot.busy = !performs_.empty() || stopRequests_ > 0;
    // No interest at all removes the entry, as does a source that is gone. FdEvents::None keeps
    // the entry but leaves it out of this turn's poll.
    std::erase_if(sources_, [&](const std::weak_ptr<FdSource>& weak) {
        auto source = weak.lock();
        auto interest = source ? source->pollInterest() : std::nullopt;
        if (!interest) {
            return true;
        }
        if (*interest != FdEvents::None) {
            snapshot.polled.push_back({weak, source->fd(), *interest});
        }
        return false;
    });
    for (auto it = timers_.begin(); it != timers_.end();) {
        auto date = (*it)->pendingFireDate();
        if (!date) {
            ended.push_back(std::move(*it));
            it = timers_.erase(it);
            continue;
        }
        if (!snapshot.earliest || *date < *snapshot.earliest) {
            snapshot.earliest = date;
        }
        ++it;
    }
    return snapshot;
}

// An empty result means sleeping until something wakes the loop. With a running clock and a timer
// 2 seconds away, a maxWait of 5 gives 2, a maxWait of 1 gives 1, and no maxWait gives 2.
std::optional<double> RunLoop::pollTimeout(const Snapshot& snapshot, std::optional<double> maxWait,
                                           const Clock& clock) {
    if (snapshot.busy) {
        return 0.0;
    }
    if (!snapshot.earliest) {
        return maxWait;
    }
    const TimeInterval now = clock.now();
    const double untilTimer = *snapshot.earliest - now;
    if (untilTimer <= clock.slackAt(now)) {
        return 0.0;
    }
    // Real sleep does not bring a manual clock's timer closer, so its distance says nothing about
    // how long to wait; moving the clock has to wake the loop.
    if (clock.isManual()) {
        return maxWait;
    }
    return maxWait ? std::min(*maxWait, untilTimer) : untilTimer;
}

bool RunLoop::waitAndDeliverSourceEvents(const Snapshot& snapshot, std::optional<double> timeout) {
    const auto& polled = snapshot.polled;
    std::vector<pollfd> fds;
    fds.reserve(polled.size() + 1);
    // The wake-up descriptor takes slot 0, so the source at index i is found at fds[i + 1].
    fds.push_back({wakeup_->fd.get(), POLLIN, 0});
    for (const auto& entry : polled) {
        short events = 0;
        if (hasAny(entry.interest, FdEvents::Readable)) {
            events |= POLLIN;
        }
        if (hasAny(entry.interest, FdEvents::Writable)) {
            events |= POLLOUT;
        }
        fds.push_back({entry.fd, events, 0});
    }
    timespec wait{};
    timespec* waitPointer = nullptr;
    if (timeout) {
        const double seconds = std::max(0.0, *timeout);
        wait.tv_sec = static_cast<time_t>(seconds);
        // Rounded up so that the sleep does not end just before a timer is due. The rounding can
        // reach a full second: 1.9999999999 gives 1 s and 1000000000 ns, which ppoll() would
        // reject, so it is carried over to 2 s and 0 ns.
        wait.tv_nsec = static_cast<long>(std::ceil((seconds - std::floor(seconds)) * 1e9));
        if (wait.tv_nsec >= 1000000000L) {
            wait.tv_sec += 1;
            wait.tv_nsec -= 1000000000L;
        }
        waitPointer = &wait;
    }
    const int ready = ::ppoll(fds.data(), fds.size(), waitPointer, nullptr);
    // A signal that interrupts the sleep counts as no events, and the turn goes on to its blocks
    // and timers.
    if (ready < 0 && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "kit::RunLoop poll");
    }
    if (ready <= 0) {
        return false;
    }

    bool handled = false;
    if (fds[0].revents != 0) {
        // Left uncleared, the counter would make every later poll return at once. A wake-up alone
        // does not count as handled work.
        wakeup_->clear();
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
        const short revents = fds[i + 1].revents;
        if (revents == 0) {
            continue;
        }
        FdEvents events = FdEvents::None;
        if (revents & POLLIN) {
            events = events | FdEvents::Readable;
        }
        if (revents & POLLOUT) {
            events = events | FdEvents::Writable;
        }
        // poll() reports these conditions even when they were not asked for, so a source can
        // receive Error whatever its interest.
        if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
            events = events | FdEvents::Error;
        }
        // Weak: a source its owner dropped during this turn gets nothing more.
        if (auto source = polled[i].source.lock()) {
            source->deliver(events);
            handled = true;
            if (revents & POLLNVAL) {
                // The descriptor is not open: watching it would report this on every turn.
                source->invalidate();
            }
        }
    }
    return handled;
}

bool RunLoop::runPerformedBlocks() {
    std::deque<std::function<void()>> performs;
    {
        std::lock_guard lock(mutex_);
        // Blocks queued while these run land in the emptied member queue and wait for the next
        // turn, so a block that keeps queueing itself cannot starve timers and descriptors.
        performs.swap(performs_);
    }
    bool handled = false;
    while (!performs.empty()) {
        auto fn = std::move(performs.front());
        performs.pop_front();
        handled = true;
        try {
            fn();
        } catch (...) {
            // The blocks behind a throwing one are not lost: they go back to the head of the queue.
            std::lock_guard lock(mutex_);
            // Moved from back to front to keep their order: if A throws with B and C behind it and
            // D was queued meanwhile, C and then B go in front, giving B, C, D. The throwing block
            // itself is not retried.
            while (!performs.empty()) {
                performs_.push_front(std::move(performs.back()));
                performs.pop_back();
            }
            throw;
        }
    }
    return handled;
}

bool RunLoop::fireDueTimers(const Clock& clock) {
    const TimeInterval now = clock.now();
    const TimeInterval slack = clock.slackAt(now);
    // Collected under the lock and fired without it, since a timer's block may add or cancel
    // timers. Timers added while firing wait for a later turn.
    std::vector<DueTimer> due;
    {
        std::lock_guard lock(mutex_);
        for (const auto& timer : timers_) {
            if (auto when = timer->dueBy(now + slack)) {
                due.push_back({*when, timer});
            }
        }
    }
    // Timers with equal fire dates go by sequence number, so of two due at 5.0 with numbers 3 and
    // 8, number 3 fires first.
    std::sort(due.begin(), due.end(), [](const DueTimer& a, const DueTimer& b) {
        return a.due.fireDate != b.due.fireDate ? a.due.fireDate < b.due.fireDate
                                                : a.due.sequence < b.due.sequence;
    });
    bool handled = false;
    for (auto& entry : due) {
        // A block that ran earlier in this loop may have changed this timer since it was
        // collected, so fire() can still decline, and the timer is then passed over.
        if (!entry.timer->fire(entry.due)) {
            continue;
        }
        handled = true;
        std::uint64_t sequence;
        {
            std::lock_guard lock(mutex_);
            // Drawn after the block ran, so timers the block added have lower numbers and go ahead
            // of this one when fire dates tie.
            sequence = nextSequence_++;
        }
        // Read again because the block may have taken time or moved a manual clock.
        const TimeInterval current = clock.now();
        entry.timer->afterFiring(entry.due, current, clock.slackAt(current), sequence);
    }
    return handled;
}

}  // namespace kit
