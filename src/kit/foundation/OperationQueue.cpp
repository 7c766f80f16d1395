/*
 * Adding an operation records it in a shared State under a mutex, and State::schedule() moves it
 * from the waiting list to a worker thread once a slot is free. A finishing operation calls
 * State::finished() through its handler, which frees the slot and schedules again, so one
 * completion starts the next. Operations are started and cancelled with the State's mutex
 * released, because finishing one comes back into finished(), which takes that mutex.
 */
#include "kit/foundation/OperationQueue.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/PendingWork.h"
#include "kit/foundation/WorkerThreadGroup.h"

namespace kit {
namespace {

// What "as many as the system sees fit" means here.
int systemConcurrency() {
    // The standard lets this return 0 when the number of cores is unknown; the floor of 2 covers
    // that as well as a single core.
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::max(2U, cores));
}

// The threads of every operation queue's running operations. At the worker shutdown the running
// operations are joined; operations added or starting after it finish as cancelled, unrun.
WorkerThreadGroup& operationThreads() {
    static NoDestructor<WorkerThreadGroup> group("kit.operations");
    return *group;
}

}  // namespace

struct OperationQueue::State {
    mutable std::mutex mutex;
    std::condition_variable allFinished;
    std::deque<std::shared_ptr<Operation>> waiting;
    // Holds waiting and running operations alike, so the counts, the snapshots and the blocking
    // wait are all answered from here.
    std::vector<std::shared_ptr<Operation>> unfinished;  // in the order added
    // Compared by address and not dereferenced. The entry in `unfinished` keeps the object alive
    // while its address stands here.
    std::vector<const Operation*> running;               // those holding a slot
    int maxConcurrent = DefaultMaxConcurrentOperationCount;
    std::string name;

    // Call with the mutex held. Zero is a real limit: nothing starts until it is raised, though
    // cancelled operations are still dropped.
    int limit() const { return maxConcurrent < 0 ? systemConcurrency() : maxConcurrent; }

    // Starts what the limit allows; cancelled waiting operations finish without taking a slot.
    void schedule() {
        // Both lists are filled under the lock and worked through after it, since start() may lead
        // to finished() and from there back into this method.
        std::vector<std::shared_ptr<Operation>> dropped;
        std::vector<std::shared_ptr<Operation>> starting;
        {
            std::lock_guard lock(mutex);
            for (auto it = waiting.begin(); it != waiting.end();) {
                if ((*it)->isCancelled()) {
                    dropped.push_back(std::move(*it));
                    it = waiting.erase(it);
                } else {
                    ++it;
                }
            }
            // The slot is taken under the lock, before the thread exists, so two callers cannot
            // both hand out the last one. With a limit of 3 and one running, two leave the front
            // of the queue; if the limit was lowered below the number running, none do until
            // enough have finished.
            while (static_cast<int>(running.size()) < limit() && !waiting.empty()) {
                running.push_back(waiting.front().get());
                starting.push_back(std::move(waiting.front()));
                waiting.pop_front();
            }
        }
        for (auto& operation : dropped) {
            operation->start();  // sees the cancel and only finishes
        }
        for (auto& operation : starting) {
            if (!operationThreads().start([operation] { operation->start(); })) {
                // The workers have stopped: it finishes without running.
                operation->cancel();
                operation->start();
            }
        }
    }

    void finished(const Operation* operation) {
        {
            std::lock_guard lock(mutex);
            // An operation dropped while waiting has no entry here, and the erase then does
            // nothing.
            std::erase(running, operation);
            std::erase_if(unfinished,
                          [operation](const auto& entry) { return entry.get() == operation; });
            if (unfinished.empty()) {
                allFinished.notify_all();
            }
        }
        schedule();
        // Comes last so that once the count reaches zero, this operation is already gone from
        // `unfinished`.
        PendingWork::end();
    }
};

OperationQueue::OperationQueue() : state_(std::make_shared<State>()) {}

OperationQueue::~OperationQueue() = default;

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
    if (!operation) {
        throw std::invalid_argument("kit::OperationQueue::addOperation: no operation");
    }
    {
        // The mark is tested and set under the operation's own lock, so when two threads add the
        // same operation one succeeds and the other gets the exception.
        std::lock_guard lock(operation->mutex_);
        if (operation->enqueued_) {
            throw std::invalid_argument(
                "kit::OperationQueue::addOperation: the operation was already added to a queue");
        }
        operation->enqueued_ = true;
        // The handler holds the bookkeeping, so operations still out outlive the queue object.
        operation->finishedHandler_ = [state = state_, raw = operation.get()] {
            state->finished(raw);
        };
    }
    // Counted before scheduling, as the operation may finish before this call returns and its
    // end() must find its begin().
    PendingWork::begin();
    {
        std::lock_guard lock(state_->mutex);
        state_->unfinished.push_back(operation);
        state_->waiting.push_back(operation);
    }
    state_->schedule();
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void()> block) {
    auto operation = std::make_shared<Operation>(std::move(block));
    addOperation(operation);
    return operation;
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    {
        std::lock_guard lock(state_->mutex);
        // Every negative count is stored as -1, so setting -5 reads back as -1.
        state_->maxConcurrent = count < 0 ? DefaultMaxConcurrentOperationCount : count;
    }
    state_->schedule();
}

void OperationQueue::cancelAllOperations() {
    // This loops over a snapshot, so cancel() runs without the queue's lock, and an operation
    // added meanwhile is not cancelled.
    for (auto& operation : operations()) {
        operation->cancel();
    }
    state_->schedule();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(state_->mutex);
    // The list is looked at again on each wake, so operations added during the wait prolong it. An
    // operation that calls this on its own queue would wait for itself.
    state_->allFinished.wait(lock, [this] { return state_->unfinished.empty(); });
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(state_->mutex);
    return state_->unfinished;
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->unfinished.size();
}

std::string OperationQueue::name() const {
    std::lock_guard lock(state_->mutex);
    return state_->name;
}

void OperationQueue::setName(std::string name) {
    std::lock_guard lock(state_->mutex);
    state_->name = std::move(name);
}

}  // namespace kit
