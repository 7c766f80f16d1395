#pragma once

// Dispatch queues: places to send blocks of work.
//
// `mainQueue()` runs blocks on the main run loop, on later turns, in order. The global queues
// (`globalQueue(priority)`) run blocks concurrently on a shared pool of worker threads, higher
// priorities first. A serial queue (`makeSerialQueue`) runs its blocks one at a time, in order,
// on a worker thread of its own. `after` delays a block by the installed clock, so on the main
// queue the manual clock of a test drives it. Every call may come from any thread. Work queued
// on the global and serial queues is counted (PendingWork), so `kit::test::drain()` can wait for
// all of it. At the worker shutdown (`kit::stopWorkerThreads()`) the workers finish the block they
// run and are joined; blocks still queued are dropped, and later ones are refused (a refused
// `sync` returns without running its block), so no queue's thread outlives `main`.

#include <functional>
#include <memory>
#include <string>

#include "kit/foundation/Clock.h"

namespace kit {

enum class QueuePriority { Background, Default, High };

class Queue {
  public:
    virtual ~Queue() = default;

    // Queues `fn` and returns at once; it never runs inside this call.
    virtual void async(std::function<void()> fn) = 0;
    // Runs `fn` on the queue and returns when it has finished (a global queue runs it on the
    // calling thread). Called from the queue itself (the main queue from the main thread, a serial
    // queue from one of its blocks) it runs `fn` inline rather than waiting for itself forever.
    virtual void sync(const std::function<void()>& fn) = 0;
    // Queues `fn` after `seconds` of the installed clock.
    virtual void after(TimeInterval seconds, std::function<void()> fn) = 0;
    // The queue's name, for diagnostics.
    virtual std::string label() const = 0;
};

// The queue of the main run loop.
std::shared_ptr<Queue> mainQueue();
// The shared concurrent queue of `priority`.
std::shared_ptr<Queue> globalQueue(QueuePriority priority = QueuePriority::Default);
// A new serial queue.
std::shared_ptr<Queue> makeSerialQueue(std::string label);

// Short forms: queue `fn` on `queue` now or after `seconds`.
void async(const std::shared_ptr<Queue>& queue, std::function<void()> fn);
void after(TimeInterval seconds, const std::shared_ptr<Queue>& queue, std::function<void()> fn);
}  // namespace kit
