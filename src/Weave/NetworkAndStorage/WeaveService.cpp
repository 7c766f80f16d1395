/*
 * Holds the installed app service weakly and forwards operations to it on the main thread.
 */
#include "Weave/NetworkAndStorage/WeaveService.h"

#include "kit/foundation/Thread.h"

namespace tavrin {

std::weak_ptr<WeaveService> gWeaveService;

void WeaveService::performOnMainThread(std::function<void(WeaveService&)> operation,
                                       bool waitUntilDone) {
    auto service = gWeaveService.lock();
    if (!service) return;
    // The strong capture keeps the service alive until the queued operation has run.
    kit::performOnMainThread([service, operation = std::move(operation)] { operation(*service); },
                             waitUntilDone);
}

}  // namespace tavrin
