/*
 * Keeps a request's body in one form at most: setting data drops the stream, and setting a stream
 * drops the data.
 */
#include "kit/net/URLRequest.h"

namespace kit {

URLRequest::URLRequest(URL url, URLRequestCachePolicy cachePolicy, TimeInterval timeoutInterval)
    : url_(std::move(url)), cachePolicy_(cachePolicy), timeout_(timeoutInterval) {}

bool URLRequest::setHTTPMethod(std::string_view method) {
    if (!HTTPHeaderFields::isValidName(method)) return false;
    method_ = std::string(method);
    return true;
}

void URLRequest::setHTTPBody(std::optional<Data> body) {
    body_ = std::move(body);
    // An empty optional clears only the data and leaves a stream set earlier.
    if (body_) bodyStream_.reset();
}

void URLRequest::setHTTPBodyStream(std::shared_ptr<std::istream> stream) {
    bodyStream_ = std::move(stream);
    if (bodyStream_) body_.reset();
}

}  // namespace kit
