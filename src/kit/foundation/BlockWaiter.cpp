/*
 * Wakes the waiting thread from the token's destructor, so a block that is dropped releases it
 * just as one that ran.
 */
#include "kit/foundation/BlockWaiter.h"

#include <utility>

namespace kit {

BlockWaiter::Token::~Token() {
    std::lock_guard lock(waiter_->mutex_);
    waiter_->finished_ = true;
    waiter_->ran_ = ran_;
    waiter_->done_.notify_all();
}

std::pair<std::shared_ptr<BlockWaiter>, std::shared_ptr<BlockWaiter::Token>> BlockWaiter::make() {
    auto waiter = std::make_shared<BlockWaiter>();
    auto token = std::make_shared<Token>(waiter);
    return {std::move(waiter), std::move(token)};
}

bool BlockWaiter::wait() {
    std::unique_lock lock(mutex_);
    // The predicate also covers a token destroyed before the wait begins.
    done_.wait(lock, [this] { return finished_; });
    return ran_;
}

}  // namespace kit
