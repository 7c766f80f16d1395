#pragma once

// One unit of work for an OperationQueue.
//
// Made from a block, or subclassed with `main()` overridden. An operation can be cancelled at any
// time: one cancelled before it starts finishes without running; a running one sees
// `isCancelled()` and should stop early. An asynchronous operation (`isAsynchronous()` true) only
// starts its work in `main()` (for example a connection on the main run loop) and stays executing
// until it calls `finish()`, so its queue's concurrency limit counts it for the whole time. The
// state readers may be called from any thread.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace kit {

class OperationQueue;

class Operation : public std::enable_shared_from_this<Operation> {
  public:
    // An operation whose main() calls `block` (an empty block does nothing).
    explicit Operation(std::function<void()> block = {});
    virtual ~Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // The work; the default calls the block given at construction.
    virtual void main();
    // True for an operation that finishes by calling finish() rather than by returning from main.
    virtual bool isAsynchronous() const { return false; }

    // Asks the operation to stop; it does not start if it has not yet.
    void cancel();
    // True once cancel() was called.
    bool isCancelled() const;
    // True while it runs.
    bool isExecuting() const;
    // True when it has run (or was cancelled and dropped) and will not run again.
    bool isFinished() const;
    // Blocks until it is finished.
    void waitUntilFinished() const;

  protected:
    // Marks an asynchronous operation finished.
    void finish();

  private:
    friend class OperationQueue;
    // Runs main() (unless cancelled) and, unless asynchronous, finishes. Called once by its queue.
    void start();

    std::function<void()> block_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool cancelled_ = false;
    bool executing_ = false;
    bool finished_ = false;
    bool started_ = false;
    bool enqueued_ = false;
    std::function<void()> finishedHandler_;
};

}  // namespace kit
