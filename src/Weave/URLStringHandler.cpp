/*
 * Keeps one provider function for the process and asks it again on every lookup, so no container
 * is cached here.
 */
#include "Weave/URLStringHandler.h"

namespace tavrin {

namespace {

// A function-local static is built on first use, whatever the start-up order.
std::function<std::shared_ptr<URLStringHandler>()>& provider() {
    static std::function<std::shared_ptr<URLStringHandler>()> installed;
    return installed;
}

}  // namespace

std::shared_ptr<URLStringHandler> URLStringHandler::current() {
    return provider() ? provider()() : nullptr;
}

void URLStringHandler::setCurrentProvider(
    std::function<std::shared_ptr<URLStringHandler>()> installed) {
    provider() = std::move(installed);
}

}  // namespace tavrin
