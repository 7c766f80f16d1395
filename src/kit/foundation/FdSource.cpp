#include "kit/foundation/FdSource.h"

#include "kit/foundation/RunLoop.h"

namespace kit {

FdSource::FdSource(int fd, FdEvents interest, Callback callback)
    : fd_(fd), interest_(interest), callback_(std::make_shared<Callback>(std::move(callback))) {}

FdEvents FdSource::interest() const {
    std::lock_guard lock(mutex_);
    return interest_;
}

void FdSource::setInterest(FdEvents interest) {
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard lock(mutex_);
        interest_ = interest;
        loop = loop_.lock();
    }
    if (loop) {
        loop->wake();
    }
}

void FdSource::invalidate() {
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
        loop->wake();
    }
}

void FdSource::attachTo(const std::weak_ptr<RunLoop>& loop) {
    std::lock_guard lock(mutex_);
    loop_ = loop;
}

std::optional<FdEvents> FdSource::pollInterest() const {
    std::lock_guard lock(mutex_);
    if (!valid_) {
        return std::nullopt;
    }
    return interest_;
}

bool FdSource::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

void FdSource::deliver(FdEvents events) {
    std::shared_ptr<Callback> callback;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) {
            return;
        }
        // Only what was asked for, and errors: the interest may have changed since the poll.
        events = events & (interest_ | FdEvents::Error);
        if (events == FdEvents::None) {
            return;
        }
        callback = callback_;
    }
    if (callback && *callback) {
        (*callback)(*this, events);
    }
}

}  // namespace kit
