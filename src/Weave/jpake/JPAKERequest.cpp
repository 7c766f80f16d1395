#include "Weave/jpake/JPAKERequest.h"

namespace tavrin {

namespace {

constexpr int kResendsOnTimeout = 3;

}  // namespace

std::shared_ptr<kit::HTTPRequest> jpakeRequest(const kit::URL& server, std::string_view path,
                                               std::string method) {
    auto url = kit::URL::URLWithString(path, server);
    if (!url) return nullptr;
    auto request = kit::HTTPRequest::requestWithURL(*url);
    request->setRequestMethod(std::move(method));
    request->setNumberOfTimesToRetryOnTimeout(kResendsOnTimeout);
    return request;
}

}  // namespace tavrin
