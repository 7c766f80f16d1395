/*
 * Keeps one process-wide stack of stop functions under a mutex, and drains it from the newest
 * entry once a flag marks the shutdown as begun.
 */
#include "kit/foundation/WorkerThreads.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/foundation/NoDestructor.h"

namespace kit {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::function<void()>>> stops;
    std::atomic<bool> stopping{false};
};

// Never destroyed: workers may still register or ask while the process exits.
Registry& registry() {
    static NoDestructor<Registry> instance;
    return *instance;
}

}  // namespace

void addWorkerShutdown(std::string name, std::function<void()> stop) {
    auto& r = registry();
    {
        std::lock_guard lock(r.mutex);
        if (!r.stopping.load()) {
            r.stops.emplace_back(std::move(name), std::move(stop));
            return;
        }
    }
    if (stop) stop();
}

void stopWorkerThreads() {
    auto& r = registry();
    // Set before draining: a registration that takes the lock later either sees the flag or leaves
    // an entry the loop still finds.
    r.stopping.store(true);
    for (;;) {
        std::function<void()> stop;
        {
            std::lock_guard lock(r.mutex);
            if (r.stops.empty()) return;
            // Moved out so it runs unlocked; a stop may then register another without deadlocking.
            stop = std::move(r.stops.back().second);
            r.stops.pop_back();
        }
        if (stop) stop();
    }
}

bool workerThreadsStopping() { return registry().stopping.load(); }

}  // namespace kit
