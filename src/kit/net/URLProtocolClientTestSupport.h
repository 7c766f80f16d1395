#pragma once

// A URL protocol client that ignores every call, for tests that drive a protocol by hand and
// record only the calls they look at. Tests only.

#include <memory>

#include "kit/net/URLProtocolClient.h"

namespace kit::test {

class IgnoringURLProtocolClient : public URLProtocolClient {
  public:
    void cachedResponseIsValid(URLProtocol&, const CachedURLResponse&) override {}
    void didReceiveResponse(URLProtocol&, std::shared_ptr<const URLResponse>,
                            URLCacheStoragePolicy) override {}
    void didLoadData(URLProtocol&, const Data&) override {}
    void didFinishLoading(URLProtocol&) override {}
    void didFailWithError(URLProtocol&, const Error&) override {}
    void wasRedirectedToRequest(URLProtocol&, const URLRequest&,
                                std::shared_ptr<const URLResponse>) override {}
    void didReceiveAuthenticationChallenge(
        URLProtocol&, const std::shared_ptr<URLAuthenticationChallenge>&) override {}
    void didCancelAuthenticationChallenge(
        URLProtocol&, const std::shared_ptr<URLAuthenticationChallenge>&) override {}
};

}  // namespace kit::test
