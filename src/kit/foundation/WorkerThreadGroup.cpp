#include "kit/foundation/WorkerThreadGroup.h"

#include <utility>
#include <vector>

#include "kit/foundation/WorkerThreads.h"

namespace kit {

WorkerThreadGroup::WorkerThreadGroup(std::string name, std::function<void()> onStop)
    : name_(std::move(name)), onStop_(std::move(onStop)) {
    addWorkerShutdown(name_, [this] { stop(); });
}

bool WorkerThreadGroup::start(std::function<void()> body) {
    reapEnded();
    auto worker = std::make_shared<Worker>();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return false;
        }
        // Started under the lock, so stop() never misses a thread that is being made.
        worker->thread = std::thread([this, worker, body = std::move(body)]() mutable {
            body();
            body = nullptr;  // what the work captured goes while the thread still counts
            std::lock_guard lock(mutex_);
            worker->ended = true;
        });
        workers_.push_back(std::move(worker));
    }
    return true;
}

bool WorkerThreadGroup::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void WorkerThreadGroup::reapEnded() {
    std::vector<std::shared_ptr<Worker>> ended;
    {
        std::lock_guard lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            if ((*it)->ended) {
                ended.push_back(std::move(*it));
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& worker : ended) {
        worker->thread.join();
    }
}

void WorkerThreadGroup::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (onStop_) {
        onStop_();
    }
    std::list<std::shared_ptr<Worker>> running;
    {
        std::lock_guard lock(mutex_);
        running.swap(workers_);
    }
    for (auto& worker : running) {
        if (worker->thread.get_id() == std::this_thread::get_id()) {
            // Stopped from one of its own threads: that one ends when its caller returns.
            worker->thread.detach();
        } else {
            worker->thread.join();
        }
    }
}

}  // namespace kit
