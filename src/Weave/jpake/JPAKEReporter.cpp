#include "Weave/jpake/JPAKEReporter.h"

#include "Weave/jpake/JPAKERequest.h"

namespace tavrin {

JPAKEReporter::JPAKEReporter(kit::URL server) : server_(std::move(server)) {}

// The reports' callbacks name this reporter: none may outlive it.
JPAKEReporter::~JPAKEReporter() { queue_.cancelAllOperations(); }

void JPAKEReporter::reportMessage(const std::optional<std::string>& message,
                                  const std::optional<std::string>& session,
                                  const std::optional<std::string>& channel) {
    auto request = jpakeRequest(server_, "/report", "POST");
    if (!request) return;
    if (session) request->addRequestHeader("X-KeyExchange-Id", *session);
    if (channel) request->addRequestHeader("X-KeyExchange-Cid", *channel);
    if (message) request->addRequestHeader("X-KeyExchange-Log", *message);
    request->setCompletionBlock([this](kit::HTTPRequest& r) { requestFinished(r); });
    request->setFailedBlock([this](kit::HTTPRequest& r) { requestFailed(r); });
    queue_.addOperation(request);
}

void JPAKEReporter::requestFinished(kit::HTTPRequest&) {}

void JPAKEReporter::requestFailed(kit::HTTPRequest&) {}

}  // namespace tavrin
