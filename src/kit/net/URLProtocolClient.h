#pragma once

// What a URL protocol tells the loading system about its load. The loading system implements it
// for every protocol instance it runs; the calls come from the protocol's loader thread (a
// challenge answer may lead to calls from the thread the protocol moves its work to). Calls of
// an instance the system has already left behind (after a redirect, a cancel or the end of the
// load) are ignored.

#include <memory>

#include "kit/foundation/Data.h"
#include "kit/foundation/Error.h"
#include "kit/net/CachedURLResponse.h"
#include "kit/net/URLRequest.h"
#include "kit/net/URLResponse.h"

namespace kit {

class URLAuthenticationChallenge;
class URLProtocol;

class URLProtocolClient {
  public:
    virtual ~URLProtocolClient() = default;

    // The cached response given to the protocol is good to use.
    virtual void cachedResponseIsValid(URLProtocol& protocol, const CachedURLResponse& cached) = 0;
    // The response has arrived; `policy` says how it may be cached.
    virtual void didReceiveResponse(URLProtocol& protocol,
                                    std::shared_ptr<const URLResponse> response,
                                    URLCacheStoragePolicy policy) = 0;
    // Body bytes, in order.
    virtual void didLoadData(URLProtocol& protocol, const Data& data) = 0;
    // Whether so many body bytes wait for the load's delegate that the protocol should stop
    // reading until its `resumeLoading` is called, so that a body arriving faster than the
    // delegate takes it waits in the network rather than in memory. Never, unless told.
    virtual bool shouldPauseLoading() { return false; }
    // The load is complete.
    virtual void didFinishLoading(URLProtocol& protocol) = 0;
    // The load failed.
    virtual void didFailWithError(URLProtocol& protocol, const Error& error) = 0;
    // The server sent the load elsewhere: `request` is the new one, `redirectResponse` the answer.
    virtual void wasRedirectedToRequest(URLProtocol& protocol, const URLRequest& request,
                                        std::shared_ptr<const URLResponse> redirectResponse) = 0;
    // A credential is needed; the answer goes to the challenge's sender.
    virtual void didReceiveAuthenticationChallenge(
        URLProtocol& protocol, const std::shared_ptr<URLAuthenticationChallenge>& challenge) = 0;
    // A challenge passed on earlier no longer needs an answer.
    virtual void didCancelAuthenticationChallenge(
        URLProtocol& protocol, const std::shared_ptr<URLAuthenticationChallenge>& challenge) = 0;
};

}  // namespace kit
