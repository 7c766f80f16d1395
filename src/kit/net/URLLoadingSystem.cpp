#include "kit/net/URLLoadingSystem.h"

#include <mutex>

#include "kit/foundation/Error.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Thread.h"
#include "kit/net/URLProtocol.h"

namespace kit {

std::shared_ptr<Thread> URLLoadingSystem::loaderThread() {
    static NoDestructor<std::shared_ptr<Thread>> thread([] {
        auto t = std::make_shared<Thread>([] {
            auto loop = RunLoop::current();
            while (true) loop->run();
        });
        t->setName("URL loader");
        t->start();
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
        KIT_LOG("Refused to start a URL protocol on the main thread: %s",
                protocol->request().url().absoluteString().c_str());
        Value info = Value::dictionary(
            {{kLocalizedDescriptionKey, "A URL protocol cannot run on the main thread."},
             {kErrorFailingURLStringKey, protocol->request().url().absoluteString()}});
        if (protocol->client()) {
            protocol->client()->didFailWithError(*protocol, Error(kURLErrorDomain, -1, info));
        }
        return false;
    }
    protocol->startLoading();
    return true;
}

}  // namespace kit
