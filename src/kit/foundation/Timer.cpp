#include "kit/foundation/Timer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kit/foundation/RunLoop.h"

namespace kit {
namespace {

// The shortest interval of a repeating timer; a zero interval would spin the loop.
constexpr TimeInterval kMinimumRepeatInterval = 0.0001;

}  // namespace

std::shared_ptr<Timer> Timer::make(TimeInterval interval, bool repeats, Callback callback) {
    return std::make_shared<Timer>(interval, repeats, std::move(callback));
}

std::shared_ptr<Timer> Timer::scheduledTimer(TimeInterval interval, bool repeats,
                                             Callback callback) {
    auto timer = make(interval, repeats, std::move(callback));
    RunLoop::current()->addTimer(timer);
    return timer;
}

std::shared_ptr<Timer> Timer::delayedCall(const void* target, TimeInterval delay,
                                          std::function<void()> fn) {
    return std::make_shared<Timer>(
        delay, false, [fn = std::move(fn)](Timer&) { fn(); }, target);
}

Timer::Timer(TimeInterval interval, bool repeats, Callback callback, const void* target)
    : interval_(interval),
      repeats_(repeats),
      target_(target),
      callback_(std::make_shared<Callback>(std::move(callback))),
      fireDate_(monotonicNow() + (interval > 0 ? interval : 0)) {}

bool Timer::attachTo(const std::shared_ptr<RunLoop>& loop, std::uint64_t sequence) {
    std::lock_guard lock(mutex_);
    if (!valid_) {
        return false;
    }
    if (scheduled_) {
        if (loop_.lock() != loop) {
            throw std::logic_error("kit::Timer added to a second run loop");
        }
        return false;
    }
    scheduled_ = true;
    loop_ = loop;
    sequence_ = sequence;
    return true;
}

std::optional<TimeInterval> Timer::pendingFireDate() const {
    std::lock_guard lock(mutex_);
    if (!valid_) {
        return std::nullopt;
    }
    return fireDate_;
}

std::optional<Timer::Due> Timer::dueBy(TimeInterval limit) const {
    std::lock_guard lock(mutex_);
    if (!valid_ || fireDate_ > limit) {
        return std::nullopt;
    }
    return Due{fireDate_, sequence_};
}

bool Timer::fire(const Due& due) {
    std::shared_ptr<Callback> callback;
    {
        std::lock_guard lock(mutex_);
        // An earlier callback of the same turn may have invalidated or moved it.
        if (!valid_ || fireDate_ != due.fireDate) {
            return false;
        }
        callback = callback_;
    }
    if (callback && *callback) {
        try {
            (*callback)(*this);
        } catch (...) {
            // A one-shot timer has fired even when its callback threw: it must not fire again.
            if (!repeats_) invalidate();
            throw;
        }
    }
    return true;
}

void Timer::afterFiring(const Due& due, TimeInterval now, TimeInterval slack,
                        std::uint64_t sequence) {
    {
        std::lock_guard lock(mutex_);
        if (!valid_) {
            return;
        }
        if (repeats_) {
            if (fireDate_ == due.fireDate) {
                // Keep to the schedule; a late timer skips the firings it missed.
                const TimeInterval interval = std::max(interval_, kMinimumRepeatInterval);
                TimeInterval next = due.fireDate + interval;
                if (next <= now + slack) {
                    next += interval * std::floor((now - next) / interval + 1);
                }
                fireDate_ = next;
                sequence_ = sequence;
            }
            return;
        }
    }
    invalidate();
}

void Timer::invalidate() {
    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<Callback> callback;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) {
            return;
        }
        valid_ = false;
        callback = std::move(callback_);
        loop = loop_.lock();
    }
    if (loop) {
        // The loop lets go of invalid timers on its next turn.
        loop->wake();
    }
    // `callback` (and what it captured) goes here, outside the lock, unless a firing holds it.
}

bool Timer::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

TimeInterval Timer::fireDate() const {
    std::lock_guard lock(mutex_);
    return fireDate_;
}

void Timer::setFireDate(TimeInterval date) {
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard lock(mutex_);
        fireDate_ = date;
        loop = loop_.lock();
    }
    if (loop) {
        loop->wake();
    }
}

}  // namespace kit
