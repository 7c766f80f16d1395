#pragma once

// A URL protocol: the loader of one kind of request, and the registry of protocol classes.
//
// A protocol class says which requests it takes (`canInitWithRequest`) and how a request looks
// in canonical form (`canonicalRequestForRequest`); the loading system makes one instance per
// load with the request, a cached response it may use, and the client to report to (the
// platform's initWithRequest:cachedResponse:client: is the constructor), then calls
// `startLoading` and, when the load finished, failed or was cancelled, `stopLoading`. Both run
// on the loading system's loader thread (one thread with a run loop for the whole process),
// never on the main thread: a start that would run on the main thread is refused with an error
// and never reaches the protocol.
//
// Classes are registered with `registerClass<P>()`; the most recently registered class is asked
// first. A class is a type with
//   static bool canInitWithRequest(const URLRequest&);
//   static URLRequest canonicalRequestForRequest(const URLRequest&);
// and a constructor (URLRequest, std::optional<CachedURLResponse>,
// std::shared_ptr<URLProtocolClient>). Requests no registered class takes go to the built-in
// "file:" and "data:" loaders; anything else fails with NSURLErrorDomain -1002. Properties set on a
// request by a protocol travel with it (`setProperty`, `propertyForKey`).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Value.h"
#include "kit/net/CachedURLResponse.h"
#include "kit/net/URLProtocolClient.h"
#include "kit/net/URLRequest.h"

namespace kit {

class URLProtocol : public std::enable_shared_from_this<URLProtocol> {
  public:
    // A registered class: its two class methods and how to make an instance.
    struct Class {
        std::string name;
        std::function<bool(const URLRequest&)> canInitWithRequest;
        std::function<URLRequest(const URLRequest&)> canonicalRequestForRequest;
        std::function<std::shared_ptr<URLProtocol>(URLRequest, std::optional<CachedURLResponse>,
                                                   std::shared_ptr<URLProtocolClient>)>
            make;
    };

    URLProtocol(URLRequest request, std::optional<CachedURLResponse> cachedResponse,
                std::shared_ptr<URLProtocolClient> client);
    virtual ~URLProtocol() = default;
    URLProtocol(const URLProtocol&) = delete;
    URLProtocol& operator=(const URLProtocol&) = delete;

    // Starts the load (loader thread).
    virtual void startLoading() = 0;
    // Stops the load and releases what it holds (loader thread).
    virtual void stopLoading() = 0;
    // The client, which had asked it to pause, takes bytes again: read on (loader thread). May
    // also come when the protocol did not pause.
    virtual void resumeLoading() {}

    // The request of the load.
    const URLRequest& request() const { return request_; }
    // The cached response the system offered, if any.
    const std::optional<CachedURLResponse>& cachedResponse() const { return cachedResponse_; }
    // The client to report to.
    const std::shared_ptr<URLProtocolClient>& client() const { return client_; }

    // The class record of protocol class `P` under `name`: its static questions and its maker.
    template <class P>
    static Class classOf(std::string name) {
        Class c;
        c.name = std::move(name);
        c.canInitWithRequest = [](const URLRequest& r) { return P::canInitWithRequest(r); };
        c.canonicalRequestForRequest = [](const URLRequest& r) {
            return P::canonicalRequestForRequest(r);
        };
        c.make = [](URLRequest r, std::optional<CachedURLResponse> cached,
                    std::shared_ptr<URLProtocolClient> client) -> std::shared_ptr<URLProtocol> {
            return std::make_shared<P>(std::move(r), std::move(cached), std::move(client));
        };
        return c;
    }
    // Registers protocol class `P` (asked before those registered earlier); false if it already is.
    template <class P>
    static bool registerClass(std::string name) {
        return registerClass(classOf<P>(std::move(name)));
    }
    // Registers a class description; false when a class of that name is registered.
    static bool registerClass(Class protocolClass);
    // Removes the class of that name.
    static void unregisterClass(const std::string& name);
    // The registered classes, most recent first.
    static std::vector<Class> registeredClasses();
    // The class that takes `request`: registered ones first, then the built-ins; empty if none.
    static std::optional<Class> classForRequest(const URLRequest& request);

    // A property a protocol set on `request`; null when absent.
    static Value propertyForKey(const std::string& key, const URLRequest& request);
    // Sets a property on `request`.
    static void setProperty(Value value, const std::string& key, MutableURLRequest& request);
    // Removes a property from `request`.
    static void removePropertyForKey(const std::string& key, MutableURLRequest& request);

  private:
    URLRequest request_;
    std::optional<CachedURLResponse> cachedResponse_;
    std::shared_ptr<URLProtocolClient> client_;
};

}  // namespace kit
