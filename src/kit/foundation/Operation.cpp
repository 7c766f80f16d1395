/*
 * Moves an operation from started to finished, each step at most once. The flags change under the
 * mutex, while the work and the finished handler run outside it, so they may query or cancel the
 * operation.
 */
#include "kit/foundation/Operation.h"

namespace kit {

Operation::Operation(std::function<void()> block) : block_(std::move(block)) {}

void Operation::main() {
    if (block_) {
        block_();
    }
}

void Operation::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
}

bool Operation::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool Operation::isExecuting() const {
    std::lock_guard lock(mutex_);
    return executing_;
}

bool Operation::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void Operation::waitUntilFinished() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return finished_; });
}

void Operation::start() {
    bool skip = false;
    {
        std::lock_guard lock(mutex_);
        if (started_) {
            return;
        }
        started_ = true;
        // Cancellation is read once here; a later cancel() only sets the flag, which main() has to
        // check itself.
        skip = cancelled_;
        executing_ = !skip;
    }
    if (!skip) {
        main();
        if (isAsynchronous()) {
            return;
        }
    }
    finish();
}

void Operation::finish() {
    // The queue lets go of the operation in the handler; keep it alive until this returns.
    auto self = weak_from_this().lock();
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        if (finished_) {
            return;
        }
        executing_ = false;
        finished_ = true;
        // Moving the handler out lets it run after the unlock and drops whatever it captured when
        // this call ends.
        handler = std::move(finishedHandler_);
        changed_.notify_all();
    }
    if (handler) {
        handler();
    }
}

}  // namespace kit
