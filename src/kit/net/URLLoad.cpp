#include "kit/net/URLLoad.h"

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Strings.h"
#include "kit/net/URLCache.h"
#include "kit/net/URLLoadingSystem.h"

namespace kit {

namespace {

// Bodies beyond this are passed on but not kept for the cache.
constexpr std::size_t kMaximumCachedBody = 8 * 1024 * 1024;
// Body bytes waiting for the delegate beyond which the protocol pauses, and below which it
// resumes.
constexpr std::size_t kPauseBacklog = 1024 * 1024;
constexpr std::size_t kResumeBacklog = 256 * 1024;

Error urlError(long code, const std::string& description, const URL& url) {
    Value info = Value::dictionary({{kLocalizedDescriptionKey, description},
                                    {kErrorFailingURLStringKey, url.absoluteString()}});
    return Error(kURLErrorDomain, code, info);
}

}  // namespace

std::shared_ptr<URLLoad> URLLoad::start(URLRequest request,
                                        std::shared_ptr<URLLoadDelegate> delegate,
                                        std::shared_ptr<RunLoop> deliveryLoop) {
    auto load =
        std::make_shared<URLLoad>(Passkey{}, request, std::move(delegate), std::move(deliveryLoop));
    const bool queued = URLLoadingSystem::loaderRunLoop()->perform(
        [load, request]() mutable { load->begin(std::move(request)); });
    if (!queued) {
        // The loader thread has ended (the process is stopping its workers): the load fails.
        load->finish(urlError(-1, "The URL loading system has stopped.", request.url()));
    }
    return load;
}

URLLoad::URLLoad(Passkey, URLRequest request, std::shared_ptr<URLLoadDelegate> delegate,
                 std::shared_ptr<RunLoop> deliveryLoop)
    : request_(std::move(request)),
      delegate_(std::move(delegate)),
      deliveryLoop_(std::move(deliveryLoop)) {}

URLRequest URLLoad::currentRequest() const {
    std::lock_guard lock(mutex_);
    return request_;
}

void URLLoad::begin(URLRequest request) {
    if (cancelled_) return;
    if (request.HTTPMethod() == "POST" && (request.HTTPBody() || request.HTTPBodyStream()) &&
        !request.valueForHTTPHeaderField("Content-Type")) {
        request.setValue("application/x-www-form-urlencoded", "Content-Type");
    }
    auto protocolClass = URLProtocol::classForRequest(request);
    if (!protocolClass) {
        {
            std::lock_guard lock(mutex_);
            request_ = request;
        }
        finish(urlError(-1002, "unsupported URL", request.url()));
        return;
    }
    URLRequest canonical = protocolClass->canonicalRequestForRequest(request);
    {
        std::lock_guard lock(mutex_);
        request_ = canonical;
    }

    std::optional<CachedURLResponse> cached;
    auto cache = URLCache::shared();
    switch (canonical.cachePolicy()) {
        case URLRequestCachePolicy::UseProtocolCachePolicy:
            cached = cache->freshCachedResponseForRequest(canonical);
            break;
        case URLRequestCachePolicy::ReturnCacheDataElseLoad:
            cached = cache->cachedResponseForRequest(canonical);
            break;
        case URLRequestCachePolicy::ReturnCacheDataDontLoad:
            cached = cache->cachedResponseForRequest(canonical);
            if (!cached) {
                finish(urlError(-1008, "resource unavailable", canonical.url()));
                return;
            }
            break;
        default:
            break;
    }

    response_.reset();
    body_ = Data();
    policy_ = URLCacheStoragePolicy::NotAllowed;
    cacheable_ = canonical.HTTPMethod() == "GET" &&
                 !URLProtocol::propertyForKey(kNeverCachedProperty, canonical).boolValue();
    current_ = protocolClass->make(canonical, cached, shared_from_this());
    if (!current_) {
        finish(urlError(-1002, "unsupported URL", canonical.url()));
        return;
    }
    auto protocol = current_;
    URLLoadingSystem::startProtocol(protocol);
}

bool URLLoad::isCurrent(const URLProtocol& protocol) const {
    return current_.get() == &protocol && !done_ && !cancelled_;
}

void URLLoad::retireCurrent() {
    auto old = std::move(current_);
    current_.reset();
    if (old) {
        URLLoadingSystem::loaderRunLoop()->perform([old] { URLLoadingSystem::stopProtocol(old); });
    }
}

void URLLoad::deliver(std::function<void(URLLoadDelegate&)> call, bool last) {
    auto self = shared_from_this();
    deliveryLoop_->perform([self, call = std::move(call), last] {
        std::shared_ptr<URLLoadDelegate> delegate;
        {
            std::lock_guard lock(self->mutex_);
            delegate = self->delegate_;
            if (last) self->delegate_.reset();
        }
        if (delegate && !self->cancelled_) call(*delegate);
    });
}

void URLLoad::finish(std::optional<Error> error) {
    if (done_.exchange(true)) return;
    retireCurrent();
    if (error) {
        deliver([error = *error](URLLoadDelegate& d) { d.didFailWithError(error); }, true);
    } else {
        deliver([](URLLoadDelegate& d) { d.didFinishLoading(); }, true);
    }
}

void URLLoad::cancel() {
    cancelled_ = true;
    done_ = true;
    {
        std::lock_guard lock(mutex_);
        delegate_.reset();
    }
    auto self = shared_from_this();
    URLLoadingSystem::loaderRunLoop()->perform([self] { self->retireCurrent(); });
}

void URLLoad::cachedResponseIsValid(URLProtocol&, const CachedURLResponse&) {}

void URLLoad::didReceiveResponse(URLProtocol& protocol, std::shared_ptr<const URLResponse> response,
                                 URLCacheStoragePolicy policy) {
    if (!isCurrent(protocol) || !response) return;
    response_ = response;
    policy_ = policy;
    body_ = Data();
    if (cacheable_ && policy != URLCacheStoragePolicy::NotAllowed) {
        auto self = shared_from_this();
        deliver([self, response, policy](URLLoadDelegate& d) {
            d.didReceiveResponse(response);
            self->cacheAnswer_ =
                d.willCacheResponse(CachedURLResponse(response, Data(), Value(), policy));
            self->cacheDeclined_ = !self->cacheAnswer_;
        });
    } else {
        deliver([response](URLLoadDelegate& d) { d.didReceiveResponse(response); });
    }
}

void URLLoad::didLoadData(URLProtocol& protocol, const Data& data) {
    if (!isCurrent(protocol)) return;
    if (cacheable_ && cacheDeclined_) {
        cacheable_ = false;
        body_ = Data();
    }
    if (cacheable_ && policy_ != URLCacheStoragePolicy::NotAllowed) {
        if (body_.length() + data.length() > kMaximumCachedBody) {
            cacheable_ = false;
            body_ = Data();
        } else {
            body_.append(data);
        }
    }
    undelivered_ += data.length();
    auto self = shared_from_this();
    deliver([self, data](URLLoadDelegate& d) {
        d.didReceiveData(data);
        self->delivered(data.length());
    });
}

bool URLLoad::shouldPauseLoading() {
    if (undelivered_ < kPauseBacklog) return false;
    pauseAsked_ = true;
    // The delegate may have caught up before the mark was set, when no delivery saw it.
    return undelivered_ >= kResumeBacklog;
}

void URLLoad::delivered(std::size_t bytes) {
    std::size_t left = undelivered_ -= bytes;
    if (left >= kResumeBacklog || !pauseAsked_.exchange(false)) return;
    auto self = shared_from_this();
    URLLoadingSystem::loaderRunLoop()->perform([self] {
        if (self->current_ && !self->done_ && !self->cancelled_) self->current_->resumeLoading();
    });
}

void URLLoad::didFinishLoading(URLProtocol& protocol) {
    if (!isCurrent(protocol)) return;
    if (cacheable_ && response_ && policy_ != URLCacheStoragePolicy::NotAllowed) {
        // stored once the delegate's answer for this response is known: it is made on the
        // delegate's run loop, which runs this after it
        auto self = shared_from_this();
        deliver([self, body = std::move(body_), request = currentRequest()](URLLoadDelegate&) {
            const auto& answer = self->cacheAnswer_;
            if (self->cacheDeclined_ || !answer ||
                answer->storagePolicy() == URLCacheStoragePolicy::NotAllowed) {
                return;
            }
            URLCache::shared()->storeCachedResponse(
                CachedURLResponse(answer->response(), body, answer->userInfo(),
                                  answer->storagePolicy()),
                request);
        });
        body_ = Data();
    }
    finish(std::nullopt);
}

void URLLoad::didFailWithError(URLProtocol& protocol, const Error& error) {
    if (!isCurrent(protocol)) return;
    finish(error);
}

void URLLoad::wasRedirectedToRequest(URLProtocol& protocol, const URLRequest& request,
                                     std::shared_ptr<const URLResponse> redirectResponse) {
    if (!isCurrent(protocol)) return;
    retireCurrent();
    if (++redirects_ > MaximumRedirects) {
        finish(urlError(-1007, "too many HTTP redirects", request.url()));
        return;
    }
    auto self = shared_from_this();
    deliveryLoop_->perform([self, request, redirectResponse] {
        std::shared_ptr<URLLoadDelegate> delegate;
        {
            std::lock_guard lock(self->mutex_);
            delegate = self->delegate_;
        }
        if (!delegate || self->cancelled_) return;
        auto next = delegate->willSendRequest(request, redirectResponse);
        URLLoadingSystem::loaderRunLoop()->perform([self, next, redirectResponse] {
            if (self->cancelled_ || self->done_) return;
            if (next) {
                self->begin(*next);
                return;
            }
            // not followed: the redirect answer is the response
            self->deliver(
                [redirectResponse](URLLoadDelegate& d) { d.didReceiveResponse(redirectResponse); });
            self->finish(std::nullopt);
        });
    });
}

void URLLoad::didReceiveAuthenticationChallenge(
    URLProtocol& protocol, const std::shared_ptr<URLAuthenticationChallenge>& challenge) {
    if (!isCurrent(protocol)) return;
    deliver([challenge](URLLoadDelegate& d) { d.didReceiveAuthenticationChallenge(challenge); });
}

void URLLoad::didCancelAuthenticationChallenge(
    URLProtocol& protocol, const std::shared_ptr<URLAuthenticationChallenge>& challenge) {
    if (!isCurrent(protocol)) return;
    deliver([challenge](URLLoadDelegate& d) { d.didCancelAuthenticationChallenge(challenge); });
}

}  // namespace kit
