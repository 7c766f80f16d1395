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

#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/Thread.h"

namespace kit {
namespace {

// The shortest interval of a repeating timer; a zero interval would spin the loop.
constexpr TimeInterval kMinimumRepeatInterval = 0.0001;

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Every live run loop, so that a moved clock can wake them all.
struct Registry {
    std::mutex mutex;
    std::vector<RunLoop*> loops;
};

Registry& registry() {
    static NoDestructor<Registry> instance;
    return *instance;
}

struct DueTimer {
    TimeInterval fireDate;
    std::uint64_t sequence;
    std::shared_ptr<Timer> timer;
};

struct PolledSource {
    std::weak_ptr<FdSource> source;
    int fd;
    FdEvents interest;
};

}  // namespace

// The eventfd that other threads write to wake the loop out of poll().
struct RunLoop::Wakeup {
    int fd;

    Wakeup() : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        if (fd < 0) {
            throw std::system_error(errno, std::generic_category(), "kit::RunLoop eventfd");
        }
    }
    ~Wakeup() { ::close(fd); }
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    void signal() const {
        const std::uint64_t one = 1;
        // EAGAIN only when the counter is saturated, which still leaves the loop woken.
        [[maybe_unused]] auto written = ::write(fd, &one, sizeof one);
    }
    void clear() const {
        std::uint64_t value = 0;
        [[maybe_unused]] auto read = ::read(fd, &value, sizeof value);
    }
};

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
    bool added = false;
    {
        std::lock_guard lock(mutex_);
        if (ended_) {
            return;
        }
        std::lock_guard timerLock(timer->mutex_);
        if (!timer->valid_) {
            return;
        }
        if (timer->scheduled_) {
            auto owner = timer->loop_.lock();
            if (owner.get() != this) {
                throw std::logic_error("kit::Timer added to a second run loop");
            }
            return;
        }
        timer->scheduled_ = true;
        timer->loop_ = weak_from_this();
        timer->sequence_ = nextSequence_++;
        timers_.push_back(timer);
        added = true;
    }
    if (added) {
        wake();
    }
}

void RunLoop::removeTimer(const Timer* timer) {
    std::shared_ptr<Timer> removed;  // released after the lock
    std::lock_guard lock(mutex_);
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [timer](const auto& entry) { return entry.get() == timer; });
    if (it != timers_.end()) {
        removed = std::move(*it);
        timers_.erase(it);
    }
}

void RunLoop::performAfter(const void* target, TimeInterval delay, std::function<void()> fn) {
    auto timer = Timer::make(delay, false, [fn = std::move(fn)](Timer&) { fn(); });
    timer->target_ = target;
    addTimer(timer);
}

void RunLoop::cancelPreviousPerformRequests(const void* target) {
    if (target == nullptr) {
        return;
    }
    std::vector<std::shared_ptr<Timer>> cancelled;
    {
        std::lock_guard lock(mutex_);
        for (const auto& timer : timers_) {
            if (timer->target_ == target) {
                cancelled.push_back(timer);
            }
        }
    }
    for (auto& timer : cancelled) {
        timer->invalidate();
    }
}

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

namespace {

// What a waiting performer waits on.
struct WaitState {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool ran = false;
};

// Travels with the block; when the block is destroyed, run or dropped, the waiter is released.
struct WaitRelease {
    std::shared_ptr<WaitState> state;
    bool ran = false;
    explicit WaitRelease(std::shared_ptr<WaitState> s) : state(std::move(s)) {}
    WaitRelease(const WaitRelease&) = delete;
    WaitRelease& operator=(const WaitRelease&) = delete;
    ~WaitRelease() {
        std::lock_guard lock(state->mutex);
        state->finished = true;
        state->ran = ran;
        state->done.notify_all();
    }
};

}  // namespace

bool RunLoop::performAndWait(std::function<void()> fn) {
    if (isCurrent()) {
        fn();
        return true;
    }
    auto state = std::make_shared<WaitState>();
    {
        auto release = std::make_shared<WaitRelease>(state);
        perform([release, fn = std::move(fn)] {
            fn();
            release->ran = true;
        });
    }
    std::unique_lock lock(state->mutex);
    state->done.wait(lock, [&] { return state->finished; });
    return state->ran;
}

std::shared_ptr<FdSource> RunLoop::addSource(int fd, FdEvents interest,
                                             FdSource::Callback callback) {
    auto source = std::make_shared<FdSource>(fd, interest, std::move(callback));
    source->loop_ = weak_from_this();
    {
        std::lock_guard lock(mutex_);
        if (ended_) {
            source->valid_ = false;
            return source;
        }
        sources_.push_back(source);
    }
    wake();
    return source;
}

void RunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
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
        std::lock_guard timerLock(timer->mutex_);
        if (timer->valid_ && (!earliest || timer->fireDate_ < *earliest)) {
            earliest = timer->fireDate_;
        }
    }
    return earliest;
}

bool RunLoop::hasPendingWork() const {
    {
        std::lock_guard lock(mutex_);
        if (!performs_.empty()) {
            return true;
        }
    }
    auto next = nextFireDate();
    return next && *next <= monotonicNow();
}

void RunLoop::run() {
    requireOwnThread("run");
    while (!consumeStop()) {
        turn(std::nullopt);
    }
}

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

bool RunLoop::runOnce(TimeInterval maxWaitSeconds) {
    requireOwnThread("runOnce");
    return turn(std::max(0.0, maxWaitSeconds));
}

bool RunLoop::turn(std::optional<double> maxWait) {
    auto clock = Clock::current();
    std::vector<PolledSource> polled;
    bool busy = false;
    std::optional<TimeInterval> earliest;
    {
        std::lock_guard lock(mutex_);
        busy = !performs_.empty() || stopRequests_ > 0;
        std::erase_if(sources_, [&](const std::weak_ptr<FdSource>& weak) {
            auto source = weak.lock();
            if (!source) {
                return true;
            }
            std::lock_guard sourceLock(source->mutex_);
            if (!source->valid_) {
                return true;
            }
            if (source->interest_ != FdEvents::None) {
                polled.push_back({weak, source->fd_, source->interest_});
            }
            return false;
        });
        for (const auto& timer : timers_) {
            std::lock_guard timerLock(timer->mutex_);
            if (timer->valid_ && (!earliest || timer->fireDate_ < *earliest)) {
                earliest = timer->fireDate_;
            }
        }
    }

    // How long to sleep in poll(): not at all when work is waiting; until the next timer on a
    // clock that moves by itself (a manual clock wakes every loop when it is advanced).
    std::optional<double> wait = maxWait;
    if (busy) {
        wait = 0.0;
    } else if (earliest) {
        const double untilTimer = *earliest - clock->now();
        if (untilTimer <= 0) {
            wait = 0.0;
        } else if (!clock->isManual()) {
            wait = wait ? std::min(*wait, untilTimer) : untilTimer;
        }
    }

    std::vector<pollfd> fds;
    fds.reserve(polled.size() + 1);
    fds.push_back({wakeup_->fd, POLLIN, 0});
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
    timespec timeout{};
    timespec* timeoutPointer = nullptr;
    if (wait) {
        const double seconds = std::max(0.0, *wait);
        timeout.tv_sec = static_cast<time_t>(seconds);
        timeout.tv_nsec = static_cast<long>(std::ceil((seconds - std::floor(seconds)) * 1e9));
        if (timeout.tv_nsec >= 1000000000L) {
            timeout.tv_sec += 1;
            timeout.tv_nsec -= 1000000000L;
        }
        timeoutPointer = &timeout;
    }
    int ready = ::ppoll(fds.data(), fds.size(), timeoutPointer, nullptr);
    if (ready < 0 && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "kit::RunLoop poll");
    }

    bool handled = false;
    if (ready > 0) {
        if (fds[0].revents != 0) {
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
    }

    // Blocks queued before this point; those they queue wait for the next turn.
    std::deque<std::function<void()>> performs;
    {
        std::lock_guard lock(mutex_);
        performs.swap(performs_);
    }
    while (!performs.empty()) {
        auto fn = std::move(performs.front());
        performs.pop_front();
        handled = true;
        try {
            fn();
        } catch (...) {
            // The blocks behind a throwing one are not lost: they go back to the head of the queue.
            std::lock_guard lock(mutex_);
            while (!performs.empty()) {
                performs_.push_front(std::move(performs.back()));
                performs.pop_back();
            }
            throw;
        }
    }

    // Timers due now, earliest first; timers added or moved by these callbacks wait for a later
    // turn.
    const TimeInterval now = clock->now();
    std::vector<DueTimer> due;
    {
        std::lock_guard lock(mutex_);
        for (const auto& timer : timers_) {
            std::lock_guard timerLock(timer->mutex_);
            if (timer->valid_ && timer->fireDate_ <= now) {
                due.push_back({timer->fireDate_, timer->sequence_, timer});
            }
        }
    }
    std::sort(due.begin(), due.end(), [](const DueTimer& a, const DueTimer& b) {
        return a.fireDate != b.fireDate ? a.fireDate < b.fireDate : a.sequence < b.sequence;
    });
    for (auto& entry : due) {
        auto& timer = *entry.timer;
        std::shared_ptr<Timer::Callback> callback;
        {
            std::lock_guard timerLock(timer.mutex_);
            // An earlier callback of this turn may have invalidated or moved it.
            if (!timer.valid_ || timer.fireDate_ != entry.fireDate) {
                continue;
            }
            callback = timer.callback_;
        }
        handled = true;
        if (callback && *callback) {
            try {
                (*callback)(timer);
            } catch (...) {
                // A one-shot timer has fired even when its callback threw: it must not fire again.
                bool oneShot;
                {
                    std::lock_guard timerLock(timer.mutex_);
                    oneShot = !timer.repeats_;
                }
                if (oneShot) timer.invalidate();
                throw;
            }
        }
        bool finished = false;
        {
            std::lock_guard lock(mutex_);
            std::lock_guard timerLock(timer.mutex_);
            if (!timer.valid_) {
                continue;
            }
            if (!timer.repeats_) {
                finished = true;
            } else if (timer.fireDate_ == entry.fireDate) {
                // Keep to the schedule; a late timer skips the firings it missed.
                const TimeInterval interval = std::max(timer.interval_, kMinimumRepeatInterval);
                const TimeInterval current = clock->now();
                TimeInterval next = entry.fireDate + interval;
                if (next <= current) {
                    next += interval * std::floor((current - next) / interval + 1);
                }
                timer.fireDate_ = next;
                timer.sequence_ = nextSequence_++;
            }
        }
        if (finished) {
            timer.invalidate();
        }
    }
    return handled;
}

}  // namespace kit
