#include "kit/foundation/Queue.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "kit/foundation/BlockWaiter.h"
#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/PendingWork.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/WorkerThreadGroup.h"
#include "kit/foundation/WorkerThreads.h"

namespace kit {
namespace {

// More workers than this and blocked blocks are a bug of their own; below it, a block that waits
// for another block still finds a worker to run that one.
constexpr int kMaxGlobalWorkers = 64;

// The thread whose run loop holds delayed blocks of the non-main queues until they are due, so
// that they follow the installed clock like everything else.
std::shared_ptr<RunLoop> delayLoop() {
    static NoDestructor<std::shared_ptr<Thread>> thread([] {
        auto made = std::make_shared<Thread>([] { RunLoop::current()->run(); });
        made->setName("kit.delays");
        PendingWork::watchLoop(made->runLoop());
        made->start();
        // Its loop refuses delayed blocks once the thread has ended.
        addWorkerShutdown("kit.delays", [made] {
            made->runLoop()->stop();
            made->join();
        });
        return made;
    }());
    return (*thread)->runLoop();
}

// Worker threads shared by the global queues; higher priorities are taken first. At the worker
// shutdown the workers finish the block they run, blocks still queued are dropped, and new ones
// are refused.
class WorkerPool {
  public:
    WorkerPool() : threads_("kit.global", [this] { wakeAllToStop(); }) {}

    void add(QueuePriority priority, std::function<void()> fn) {
        bool spawn = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;  // `fn` goes with this call, outside the lock
            }
            PendingWork::begin();
            work_[static_cast<std::size_t>(priority)].push_back(std::move(fn));
            // Every queued block needs a worker of its own: one may wait for another.
            if (queued() > idle_ && workers_ < kMaxGlobalWorkers) {
                ++workers_;
                spawn = true;
            }
        }
        if (spawn && !threads_.start([this] { work(); })) {
            std::lock_guard lock(mutex_);
            --workers_;
        }
        available_.notify_one();
    }

  private:
    void work() {
        std::unique_lock lock(mutex_);
        while (true) {
            ++idle_;
            available_.wait(lock, [this] { return stopping_ || hasWork(); });
            --idle_;
            if (stopping_) {
                --workers_;
                return;
            }
            auto fn = take();
            lock.unlock();
            fn();
            fn = nullptr;  // what the block captured goes before the count drops
            PendingWork::end();
            lock.lock();
        }
    }

    // The worker shutdown: wakes every waiting worker to end and drops what is still queued.
    void wakeAllToStop() {
        std::array<std::deque<std::function<void()>>, 3> dropped;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            dropped.swap(work_);
        }
        available_.notify_all();
        for (auto& queue : dropped) {
            for (auto& fn : queue) {
                fn = nullptr;
                PendingWork::end();
            }
        }
    }

    bool hasWork() const { return queued() > 0; }

    std::size_t queued() const {
        std::size_t count = 0;
        for (const auto& queue : work_) {
            count += queue.size();
        }
        return count;
    }

    std::function<void()> take() {
        for (auto it = work_.rbegin(); it != work_.rend(); ++it) {
            if (!it->empty()) {
                auto fn = std::move(it->front());
                it->pop_front();
                return fn;
            }
        }
        return {};
    }

    std::mutex mutex_;
    std::condition_variable available_;
    // Indexed by QueuePriority: Background, Default, High.
    std::array<std::deque<std::function<void()>>, 3> work_;
    int workers_ = 0;
    std::size_t idle_ = 0;  // workers waiting for work
    bool stopping_ = false;
    // Last: its threads use the members above until they are joined.
    WorkerThreadGroup threads_;
};

WorkerPool& pool() {
    static NoDestructor<WorkerPool> instance;
    return *instance;
}

class MainQueue final : public Queue {
  public:
    void async(std::function<void()> fn) override { RunLoop::main()->perform(std::move(fn)); }
    void sync(const std::function<void()>& fn) override {
        if (isMainThread()) {
            fn();
        } else {
            RunLoop::main()->performAndWait(fn);
        }
    }
    void after(TimeInterval seconds, std::function<void()> fn) override {
        RunLoop::main()->performAfter(nullptr, seconds, std::move(fn));
    }
    std::string label() const override { return "kit.main"; }
};

class GlobalQueue final : public Queue, public std::enable_shared_from_this<GlobalQueue> {
  public:
    explicit GlobalQueue(QueuePriority priority) : priority_(priority) {}

    void async(std::function<void()> fn) override { pool().add(priority_, std::move(fn)); }
    // A concurrent queue has nothing to wait for: the block may run on the caller's thread.
    void sync(const std::function<void()>& fn) override { fn(); }
    void after(TimeInterval seconds, std::function<void()> fn) override {
        auto self = shared_from_this();
        delayLoop()->performAfter(nullptr, seconds,
                                  [self, fn = std::move(fn)]() mutable { self->async(fn); });
    }
    std::string label() const override {
        switch (priority_) {
            case QueuePriority::Background:
                return "kit.global.background";
            case QueuePriority::High:
                return "kit.global.high";
            case QueuePriority::Default:
                break;
        }
        return "kit.global.default";
    }

  private:
    const QueuePriority priority_;
};

// The threads of every serial queue's bursts of work. At the worker shutdown a burst ends after
// the block it runs; the blocks behind it are dropped and new ones are refused.
WorkerThreadGroup& serialThreads() {
    static NoDestructor<WorkerThreadGroup> group("kit.serial");
    return *group;
}

class SerialQueue final : public Queue, public std::enable_shared_from_this<SerialQueue> {
  public:
    explicit SerialQueue(std::string label) : state_(std::make_shared<State>()) {
        state_->label = std::move(label);
    }

    void async(std::function<void()> fn) override {
        auto& threads = serialThreads();
        if (threads.stopping()) {
            return;  // refused: `fn` goes with this call
        }
        PendingWork::begin();
        bool spawn = false;
        {
            std::lock_guard lock(state_->mutex);
            state_->blocks.push_back(std::move(fn));
            if (!state_->running) {
                state_->running = true;
                spawn = true;
            }
        }
        // One worker per burst of work: it runs the blocks in order and ends when none is left.
        if (spawn && !threads.start([state = state_] { work(*state); })) {
            dropAll(*state_);
        }
    }

    void sync(const std::function<void()>& fn) override {
        if (runningQueue == state_.get()) {
            fn();
            return;
        }
        // Waits until the block ran, or was dropped because the queues stopped.
        auto [waiter, token] = BlockWaiter::make();
        async([&fn, token = std::move(token)] { fn(); });
        waiter->wait();
    }

    void after(TimeInterval seconds, std::function<void()> fn) override {
        auto self = shared_from_this();
        delayLoop()->performAfter(nullptr, seconds,
                                  [self, fn = std::move(fn)]() mutable { self->async(fn); });
    }

    std::string label() const override { return state_->label; }

  private:
    struct State {
        std::mutex mutex;
        std::deque<std::function<void()>> blocks;
        bool running = false;
        std::string label;
    };

    // Drops every queued block of `state` and ends its burst.
    static void dropAll(State& state) {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(state.mutex);
            dropped.swap(state.blocks);
            state.running = false;
        }
        for (auto& fn : dropped) {
            fn = nullptr;
            PendingWork::end();
        }
    }

    static void work(State& state) {
        runningQueue = &state;
        while (true) {
            std::function<void()> fn;
            {
                std::lock_guard lock(state.mutex);
                if (state.blocks.empty()) {
                    state.running = false;
                    runningQueue = nullptr;
                    return;
                }
                if (serialThreads().stopping()) {
                    break;
                }
                fn = std::move(state.blocks.front());
                state.blocks.pop_front();
            }
            fn();
            fn = nullptr;
            PendingWork::end();
        }
        runningQueue = nullptr;
        dropAll(state);
    }

    // The serial queue whose block the calling thread is running, if any.
    static thread_local const State* runningQueue;

    std::shared_ptr<State> state_;
};

thread_local const SerialQueue::State* SerialQueue::runningQueue = nullptr;

}  // namespace

std::shared_ptr<Queue> mainQueue() {
    static NoDestructor<std::shared_ptr<Queue>> queue(std::make_shared<MainQueue>());
    return *queue;
}

std::shared_ptr<Queue> globalQueue(QueuePriority priority) {
    static NoDestructor<std::array<std::shared_ptr<Queue>, 3>> queues(
        std::array<std::shared_ptr<Queue>, 3>{
            std::make_shared<GlobalQueue>(QueuePriority::Background),
            std::make_shared<GlobalQueue>(QueuePriority::Default),
            std::make_shared<GlobalQueue>(QueuePriority::High)});
    return (*queues)[static_cast<std::size_t>(priority)];
}

std::shared_ptr<Queue> makeSerialQueue(std::string label) {
    return std::make_shared<SerialQueue>(std::move(label));
}

void async(const std::shared_ptr<Queue>& queue, std::function<void()> fn) {
    queue->async(std::move(fn));
}

void after(TimeInterval seconds, const std::shared_ptr<Queue>& queue, std::function<void()> fn) {
    queue->after(seconds, std::move(fn));
}

}  // namespace kit
