/*
 * Runs a function on its own thread with its own run loop, and decides which thread counts as the
 * main one. start() launches entry(), which publishes the current thread, adopts the run loop,
 * runs main() and then shuts the loop down. The perform functions at the end hand blocks to the
 * run loop of the chosen thread.
 */
#include "kit/foundation/Thread.h"

#include <pthread.h>
#include <unistd.h>

#include "kit/foundation/RunLoop.h"

namespace kit {
namespace {

std::atomic<bool> mainThreadChosen{false};
std::atomic<std::thread::id> chosenMainThread{};

// Weak, so that this record does not keep a Thread alive.
thread_local std::weak_ptr<Thread> currentThread;

}  // namespace

bool isMainThread() {
    if (mainThreadChosen.load(std::memory_order_acquire)) {
        return chosenMainThread.load(std::memory_order_acquire) == std::this_thread::get_id();
    }
    // Until someone says otherwise, the process's initial thread.
    static thread_local const bool initialThread = ::gettid() == ::getpid();
    // On Linux the initial thread's id equals the process id. The answer is computed once per
    // thread.
    return initialThread;
}

void setMainThread() {
    chosenMainThread.store(std::this_thread::get_id(), std::memory_order_release);
    // Stored after the id, so a thread that sees the flag also sees the id.
    mainThreadChosen.store(true, std::memory_order_release);
}

Thread::Thread(std::function<void()> body)
    : body_(std::move(body)), runLoop_(std::make_shared<RunLoop>()) {}

Thread::~Thread() {
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            // The last owner let go from inside the thread itself; it is ending now.
            thread_.detach();
        } else {
            // Destroying a std::thread that is still joinable would terminate the process.
            thread_.join();
        }
    }
}

void Thread::main() {
    if (body_) {
        body_();
    }
}

void Thread::start() {
    // Throws std::bad_weak_ptr when the Thread is not owned by a shared_ptr.
    auto self = shared_from_this();
    // Only the first call starts a thread; later ones return at once.
    if (started_.exchange(true)) {
        return;
    }
    std::lock_guard lock(joinMutex_);
    // The captured pointer keeps the Thread alive until entry() returns.
    thread_ = std::thread([self] { self->entry(); });
}

void Thread::entry() {
    currentThread = weak_from_this();
    {
        // The kernel keeps 15 characters of a thread's name.
        const std::string shown = name().substr(0, 15);
        if (!shown.empty()) {
            ::pthread_setname_np(::pthread_self(), shown.c_str());
        }
    }
    // Adopted before main() runs, so the body already finds this run loop as its own.
    RunLoop::adoptOnCurrentThread(runLoop_);
    executing_ = true;
    main();
    executing_ = false;
    // Blocks still waiting can never run now; release their performers.
    runLoop_->shutDown();
    finished_ = true;
}

void Thread::cancel() {
    // Only sets a flag; the body has to check it and return.
    cancelled_ = true;
}

bool Thread::isCancelled() const {
    return cancelled_;
}

bool Thread::isExecuting() const {
    return executing_;
}

bool Thread::isFinished() const {
    return finished_;
}

void Thread::join() {
    std::lock_guard lock(joinMutex_);
    // A thread cannot wait for itself, so that call does nothing. A second caller waits for the
    // lock, then finds nothing left to join.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

std::string Thread::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void Thread::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

std::shared_ptr<Thread> Thread::current() {
    // Null on threads that were not started through this class.
    return currentThread.lock();
}

bool performOnMainThread(std::function<void()> fn, bool wait) {
    auto loop = RunLoop::main();
    return wait ? loop->performAndWait(std::move(fn)) : loop->perform(std::move(fn));
}

bool performOnThread(const std::shared_ptr<Thread>& thread, std::function<void()> fn, bool wait) {
    if (!thread) {
        return false;
    }
    // Sharing ownership of the loop keeps it alive during the call.
    auto loop = thread->runLoop();
    return wait ? loop->performAndWait(std::move(fn)) : loop->perform(std::move(fn));
}

}  // namespace kit
