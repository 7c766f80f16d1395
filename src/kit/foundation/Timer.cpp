#include "kit/foundation/Timer.h"

#include "kit/foundation/RunLoop.h"

namespace kit {

std::shared_ptr<Timer> Timer::make(TimeInterval interval, bool repeats, Callback callback) {
    return std::make_shared<Timer>(interval, repeats, std::move(callback));
}

std::shared_ptr<Timer> Timer::scheduledTimer(TimeInterval interval, bool repeats,
                                             Callback callback) {
    auto timer = make(interval, repeats, std::move(callback));
    RunLoop::current()->addTimer(timer);
    return timer;
}

Timer::Timer(TimeInterval interval, bool repeats, Callback callback)
    : interval_(interval),
      repeats_(repeats),
      callback_(std::make_shared<Callback>(std::move(callback))),
      fireDate_(monotonicNow() + (interval > 0 ? interval : 0)) {}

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
        loop->removeTimer(this);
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
