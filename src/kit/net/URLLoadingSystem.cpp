#include "kit/net/URLLoadingSystem.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "kit/foundation/Error.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/WorkerThreads.h"
#include "kit/net/URLProtocol.h"

namespace kit {
namespace {

// What the loader thread is doing: the protocols it started and has not yet stopped, and whether
// the worker shutdown has ended it. Never destroyed: the loader thread reads it until it is joined.
struct LoaderState {
    std::mutex mutex;
    std::vector<std::shared_ptr<URLProtocol>> loading;
    bool stopped = false;
};

LoaderState& loaderState() {
    static NoDestructor<LoaderState> state;
    return *state;
}

Error loadingSystemError(const URLProtocol& protocol, const std::string& description) {
    Value info =
        Value::dictionary({{kLocalizedDescriptionKey, description},
                           {kErrorFailingURLStringKey, protocol.request().url().absoluteString()}});
    return Error(kURLErrorDomain, -1, info);
}

// On the loader thread, at the worker shutdown: ends what still loads (its client hears that the
// load failed, which lets go of the protocol, then the protocol stops), then the thread's run.
void stopOnLoaderThread(RunLoop& loop) {
    std::vector<std::shared_ptr<URLProtocol>> loading;
    {
        auto& state = loaderState();
        std::lock_guard lock(state.mutex);
        state.stopped = true;
        loading.swap(state.loading);
    }
    for (auto& protocol : loading) {
        if (auto client = protocol->client()) {
            client->didFailWithError(
                *protocol, loadingSystemError(*protocol, "The URL loading system has stopped."));
        }
        protocol->stopLoading();
    }
    loading.clear();
    loop.stop();
}

bool refuse(const std::shared_ptr<URLProtocol>& protocol, const char* why) {
    KIT_LOG("Refused to start a URL protocol %s: %s", why,
            protocol->request().url().absoluteString().c_str());
    if (auto client = protocol->client()) {
        client->didFailWithError(
            *protocol,
            loadingSystemError(*protocol, std::string("A URL protocol cannot run ") + why + "."));
    }
    return false;
}

}  // namespace

std::shared_ptr<Thread> URLLoadingSystem::loaderThread() {
    static NoDestructor<std::shared_ptr<Thread>> thread([] {
        auto t = std::make_shared<Thread>([] {
            auto loop = RunLoop::current();
            while (true) {
                loop->run();
                std::lock_guard lock(loaderState().mutex);
                if (loaderState().stopped) break;
            }
        });
        t->setName("URL loader");
        t->start();
        addWorkerShutdown("URL loader", [t] {
            auto loop = t->runLoop();
            // Queued behind every block already sent, so loads retired before this stop first.
            if (!loop->perform([loop] { stopOnLoaderThread(*loop); })) {
                std::lock_guard lock(loaderState().mutex);
                loaderState().stopped = true;
            }
            t->join();
        });
        return t;
    }());
    return *thread;
}

std::shared_ptr<RunLoop> URLLoadingSystem::loaderRunLoop() {
    return loaderThread()->runLoop();
}

bool URLLoadingSystem::startProtocol(const std::shared_ptr<URLProtocol>& protocol) {
    if (!protocol) return false;
    if (isMainThread()) {
        return refuse(protocol, "on the main thread");
    }
    bool stopped = false;
    {
        auto& state = loaderState();
        std::lock_guard lock(state.mutex);
        stopped = state.stopped;
        if (!stopped) state.loading.push_back(protocol);
    }
    if (stopped) {
        return refuse(protocol, "after the loading system stopped");
    }
    protocol->startLoading();
    return true;
}

void URLLoadingSystem::stopProtocol(const std::shared_ptr<URLProtocol>& protocol) {
    if (!protocol) return;
    {
        auto& state = loaderState();
        std::lock_guard lock(state.mutex);
        auto it = std::find(state.loading.begin(), state.loading.end(), protocol);
        if (it == state.loading.end()) return;
        state.loading.erase(it);
    }
    protocol->stopLoading();
}

}  // namespace kit
