/*
 * An atomic counter and a list of weakly held run loops together answer whether background work is
 * left. Each begin() needs one end(), and must come before the work can finish.
 */
#include "kit/foundation/PendingWork.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/RunLoop.h"

namespace kit {
namespace {

std::atomic<long> pending{0};

struct Watched {
    std::mutex mutex;
    std::vector<std::weak_ptr<RunLoop>> loops;
};

Watched& watched() {
    static NoDestructor<Watched> instance;
    return *instance;
}

}  // namespace

void PendingWork::begin() {
    pending.fetch_add(1, std::memory_order_acq_rel);
}

void PendingWork::end() {
    // fetch_sub() returns the value before the subtraction, so 1 means that the count is now zero.
    if (pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // A drain may be sleeping in the main loop waiting for exactly this.
        RunLoop::main()->wake();
    }
}

long PendingWork::count() {
    return pending.load(std::memory_order_acquire);
}

void PendingWork::watchLoop(const std::shared_ptr<RunLoop>& loop) {
    auto& state = watched();
    std::lock_guard lock(state.mutex);
    state.loops.push_back(loop);
}

bool PendingWork::idle() {
    if (count() != 0) {
        return false;
    }
    auto& state = watched();
    std::lock_guard lock(state.mutex);
    for (const auto& weak : state.loops) {
        // A loop that has been destroyed fails to lock and counts as idle.
        if (auto loop = weak.lock(); loop && loop->hasPendingWork()) {
            return false;
        }
    }
    // Counted again because a loop may have passed work to a queue while the loops were being
    // examined.
    return count() == 0;
}

}  // namespace kit
