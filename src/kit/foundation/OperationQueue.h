#pragma once

// A queue that runs Operations on worker threads, at most `maxConcurrentOperationCount` at once,
// in the order added. Operations run on threads of the queue's own (each with its run loop
// available through RunLoop::current()). Every call may come from any thread. The worker shutdown
// (`kit::stopWorkerThreads()`) joins the running operations' threads; an operation that would
// start after it finishes as cancelled, without running.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/foundation/Operation.h"

namespace kit {

class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
  public:
    // The limit meaning "as many as the system sees fit".
    static constexpr int DefaultMaxConcurrentOperationCount = -1;

    // Queues are shared objects: make them with std::make_shared.
    OperationQueue();
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // Adds an operation; it starts when a slot is free. An operation belongs to one queue once.
    void addOperation(const std::shared_ptr<Operation>& operation);
    // Adds an operation made from `block` and returns it.
    std::shared_ptr<Operation> addOperation(std::function<void()> block);
    // The most operations running at once (DefaultMaxConcurrentOperationCount: a system choice).
    int maxConcurrentOperationCount() const;
    // Changes the limit; operations already running keep running.
    void setMaxConcurrentOperationCount(int count);
    // Cancels every operation in the queue (waiting ones are dropped as finished).
    void cancelAllOperations();
    // Blocks until every operation added so far has finished.
    void waitUntilAllOperationsAreFinished();
    // The operations not yet finished.
    std::vector<std::shared_ptr<Operation>> operations() const;
    // How many operations are not yet finished.
    std::size_t operationCount() const;
    // The queue's name, for diagnostics.
    std::string name() const;
    void setName(std::string name);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace kit
