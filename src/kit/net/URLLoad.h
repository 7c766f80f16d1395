#pragma once

// One load in the URL-loading system, from the first request to the end, across redirects.
//
// The load picks the protocol class for its request (registered ones first, then the built-in
// file: and data: loaders; none: NSURLErrorDomain -1002 "unsupported URL", and nothing is
// opened), offers it a cached response when the cache holds a fresh one or the request's cache
// policy asks for cached data, and runs the instance on the loading system's loader thread. It
// is the instance's client: what the instance reports is passed to the delegate on the delegate's
// run loop; a response allowed by its storage policy (and not marked never-cached) is offered to
// the delegate's willCacheResponse and what it answers is put into the shared cache when the load
// finishes (on the delegate's run loop, before didFinishLoading). A redirect asks the delegate
// for the next request and starts a new load for it with a new instance; from then on the old
// instance's calls are ignored, as are all calls after the end or a cancel. While more than 1 MiB
// of body waits for the delegate, the protocol is asked to pause, and to resume once the delegate
// is down to 256 KiB. More than 16 redirects fail the load with -1007. A POST body without a
// Content-Type is sent as "application/x-www-form-urlencoded".
//
// Made and cancelled on the delegate's thread; everything else happens on the loader thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "kit/net/URLLoadDelegate.h"
#include "kit/net/URLProtocol.h"
#include "kit/net/URLProtocolClient.h"

namespace kit {

class RunLoop;

class URLLoad : public URLProtocolClient, public std::enable_shared_from_this<URLLoad> {
  public:
    static constexpr int MaximumRedirects = 16;
    // A request carrying this protocol property (true) never has its response put into the
    // cache, whatever the protocol's storage policy says.
    static constexpr const char* kNeverCachedProperty = "kit.URLLoad.neverCached";

    // Starts loading `request` for `delegate`, whose calls arrive on `deliveryLoop`.
    static std::shared_ptr<URLLoad> start(URLRequest request,
                                          std::shared_ptr<URLLoadDelegate> delegate,
                                          std::shared_ptr<RunLoop> deliveryLoop);

    struct Passkey {};
    URLLoad(Passkey, URLRequest request, std::shared_ptr<URLLoadDelegate> delegate,
            std::shared_ptr<RunLoop> deliveryLoop);

    // Stops the load; no delegate call arrives after this returns on the delegate's thread.
    void cancel();
    // True once finished, failed or cancelled.
    bool isDone() const { return done_; }
    // The request now being loaded (after redirects, the last one).
    URLRequest currentRequest() const;

    // URLProtocolClient
    void cachedResponseIsValid(URLProtocol& protocol, const CachedURLResponse& cached) override;
    void didReceiveResponse(URLProtocol& protocol, std::shared_ptr<const URLResponse> response,
                            URLCacheStoragePolicy policy) override;
    void didLoadData(URLProtocol& protocol, const Data& data) override;
    bool shouldPauseLoading() override;
    void didFinishLoading(URLProtocol& protocol) override;
    void didFailWithError(URLProtocol& protocol, const Error& error) override;
    void wasRedirectedToRequest(URLProtocol& protocol, const URLRequest& request,
                                std::shared_ptr<const URLResponse> redirectResponse) override;
    void didReceiveAuthenticationChallenge(
        URLProtocol& protocol,
        const std::shared_ptr<URLAuthenticationChallenge>& challenge) override;
    void didCancelAuthenticationChallenge(
        URLProtocol& protocol,
        const std::shared_ptr<URLAuthenticationChallenge>& challenge) override;

  private:
    void begin(URLRequest request);
    bool isCurrent(const URLProtocol& protocol) const;
    void retireCurrent();
    void finish(std::optional<Error> error);
    void deliver(std::function<void(URLLoadDelegate&)> call, bool last = false);
    // `bytes` of body reached the delegate (delegate's thread).
    void delivered(std::size_t bytes);

    mutable std::mutex mutex_;
    URLRequest request_;
    std::shared_ptr<URLLoadDelegate> delegate_;
    std::shared_ptr<RunLoop> deliveryLoop_;
    std::shared_ptr<URLProtocol> current_;
    std::atomic<bool> done_{false};
    std::atomic<bool> cancelled_{false};
    int redirects_ = 0;
    // body bytes passed on and not yet taken by the delegate; whether the protocol was asked to
    // pause since
    std::atomic<std::size_t> undelivered_{0};
    std::atomic<bool> pauseAsked_{false};

    // what goes into the cache at the end
    std::shared_ptr<const URLResponse> response_;
    URLCacheStoragePolicy policy_ = URLCacheStoragePolicy::NotAllowed;
    Data body_;
    bool cacheable_ = false;
    // set on the delegate's thread by its willCacheResponse answer
    std::atomic<bool> cacheDeclined_{false};
    std::optional<CachedURLResponse> cacheAnswer_;
};

}  // namespace kit
