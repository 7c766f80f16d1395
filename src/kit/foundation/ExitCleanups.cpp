#include "kit/foundation/ExitCleanups.h"

#include <map>
#include <mutex>

#include "kit/foundation/NoDestructor.h"

namespace kit {
namespace {

struct Registry {
    std::mutex mutex;
    std::uint64_t next = 1;
    std::map<std::uint64_t, std::function<void()>> cleanups;
};

// Never destroyed: owners withdraw their clean-ups from their destructors, also at exit.
Registry& registry() {
    static NoDestructor<Registry> instance;
    return *instance;
}

}  // namespace

std::uint64_t addExitCleanup(std::function<void()> cleanup) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::uint64_t token = r.next++;
    r.cleanups.emplace(token, std::move(cleanup));
    return token;
}

void removeExitCleanup(std::uint64_t token) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.cleanups.erase(token);
}

void runExitCleanups() {
    auto& r = registry();
    for (;;) {
        std::function<void()> cleanup;
        {
            std::lock_guard lock(r.mutex);
            if (r.cleanups.empty()) return;
            auto newest = std::prev(r.cleanups.end());
            cleanup = std::move(newest->second);
            r.cleanups.erase(newest);
        }
        if (cleanup) cleanup();
    }
}

}  // namespace kit
