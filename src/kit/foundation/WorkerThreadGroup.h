#pragma once

// A set of short- or long-lived worker threads that are always joined, never detached.
//
// The queues start a thread per burst of work (serial queues), per worker (the global pool) or per
// operation (operation queues). A group starts them, joins those that have ended as new ones start,
// and at the process's worker shutdown (`kit::stopWorkerThreads()`) refuses new threads, tells its
// owner to wind down (`onStop`) and joins every thread still running, so none of them meets a
// destroyed static at exit. Thread-safe; a group is made once and never destroyed (keep it in a
// `kit::NoDestructor`).

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kit {

class WorkerThreadGroup {
  public:
    // Registers the group's stop with the worker shutdown under `name`; `onStop` (may be empty)
    // is called first when the group stops, to wake threads that wait for work so they can end.
    explicit WorkerThreadGroup(std::string name, std::function<void()> onStop = {});
    WorkerThreadGroup(const WorkerThreadGroup&) = delete;
    WorkerThreadGroup& operator=(const WorkerThreadGroup&) = delete;

    // Runs `body` on a new thread; false (and `body` is dropped, never run) once the group stops.
    bool start(std::function<void()> body);
    // True once the group stops: its threads end their work and refuse more.
    bool stopping() const;
    // Refuses new threads, calls `onStop`, and returns when every thread of the group has ended.
    // Called by the worker shutdown; a second call only waits for nothing.
    void stop();

  private:
    struct Worker {
        std::thread thread;
        bool ended = false;  // guarded by the group's mutex
    };

    // Joins the threads that have ended (they are past their last statement of work).
    void reapEnded();

    const std::string name_;
    const std::function<void()> onStop_;
    mutable std::mutex mutex_;
    bool stopping_ = false;
    std::list<std::shared_ptr<Worker>> workers_;
};

}  // namespace kit
