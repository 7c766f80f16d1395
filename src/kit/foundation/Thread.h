#pragma once

// A thread object: a thread of the app's own with a name, a cancel flag and its run loop.
//
// Made from a block or subclassed with `main()` overridden, then started once. Cancelling only
// sets a flag the thread's code reads with `isCancelled()`; it never stops a thread by force. The
// thread's run loop exists from construction, so other threads can perform blocks onto it at once;
// they run when the thread runs its loop. A Thread must be owned by a std::shared_ptr before
// start(): the running thread keeps itself alive until main() returns. Readers may be called
// from any thread.
//
// The main thread is the one that called setMainThread(), or else the process's initial thread.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kit {

class RunLoop;

class Thread : public std::enable_shared_from_this<Thread> {
  public:
    // A thread whose main() calls `body` (an empty body does nothing).
    explicit Thread(std::function<void()> body = {});
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The thread's work; the default calls the body given at construction.
    virtual void main();

    // Starts the thread; a second call does nothing.
    void start();
    // Asks the thread to stop (sets the flag read by isCancelled()).
    void cancel();
    // True once cancel() was called.
    bool isCancelled() const;
    // True while main() runs.
    bool isExecuting() const;
    // True once main() has returned.
    bool isFinished() const;
    // Blocks until the thread has finished (returns at once if never started or called on itself).
    void join();
    // The thread's name, for diagnostics.
    std::string name() const;
    void setName(std::string name);
    // The thread's run loop.
    std::shared_ptr<RunLoop> runLoop() const { return runLoop_; }

    // The Thread object of the calling thread; empty for threads not made by kit::Thread.
    static std::shared_ptr<Thread> current();

  private:
    void entry();

    std::function<void()> body_;
    std::shared_ptr<RunLoop> runLoop_;
    mutable std::mutex mutex_;
    std::string name_;
    std::mutex joinMutex_;
    std::thread thread_;
    std::atomic<bool> started_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
};

// True on the main thread.
bool isMainThread();
// Makes the calling thread the main thread (and the main run loop its loop).
void setMainThread();

// Runs `fn` on the main thread's run loop on a later turn; with `wait`, blocks until it has run
// (inline when already on the main thread). False if it could not be delivered.
bool performOnMainThread(std::function<void()> fn, bool wait);
// Runs `fn` on `thread`'s run loop; with `wait`, blocks until it has run (inline when already on
// that thread). False when the thread has finished, so `fn` can never run.
bool performOnThread(const std::shared_ptr<Thread>& thread, std::function<void()> fn, bool wait);

}  // namespace kit
