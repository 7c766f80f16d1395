#pragma once

// A URL connection: loads one request through the URL-loading system and reports to its
// delegate on the run loop of the thread that made it.
//
// It starts at once (or on `start` when made not to). It keeps its own timeout: when nothing
// arrives for the request's timeout interval (by the run loop's clock), the load is cancelled and
// the delegate told NSURLErrorDomain -1001. `cancel` stops it silently. The connection keeps
// itself and its delegate alive until the load ends, and then lets the delegate go.
// `sendSynchronousRequest` loads on the calling thread's run loop and returns when done; use it
// from background threads. Made, started and cancelled on one thread.

#include <memory>
#include <optional>

#include "kit/foundation/Data.h"
#include "kit/foundation/Error.h"
#include "kit/net/URLConnectionDelegate.h"
#include "kit/net/URLLoadDelegate.h"
#include "kit/net/URLRequest.h"

namespace kit {

class RunLoop;
class Timer;
class URLLoad;

class URLConnection : public std::enable_shared_from_this<URLConnection> {
  public:
    // A connection for `request`; started at once unless `startImmediately` is false.
    static std::shared_ptr<URLConnection> connectionWithRequest(
        URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate,
        bool startImmediately = true);

    // Loads `request` and waits; the response and error are given when asked for.
    static std::optional<Data> sendSynchronousRequest(
        const URLRequest& request, std::shared_ptr<const URLResponse>* response = nullptr,
        std::optional<Error>* error = nullptr);
    // The contents of `url` loaded as a GET (the platform's data-with-contents-of-URL).
    static std::optional<Data> contentsOfURL(const URL& url, std::optional<Error>* error = nullptr);

    struct Passkey {};
    URLConnection(Passkey, URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate);
    ~URLConnection();

    // Starts the load (once).
    void start();
    // Stops the load; the delegate hears nothing more.
    void cancel();
    // The request as given.
    const URLRequest& originalRequest() const { return original_; }
    // The request now being loaded (after redirects).
    URLRequest currentRequest() const;

  private:
    class Relay;
    void event();
    void timedOut();
    void ended();
    // The load is over: drops the delegate (on a later turn of the loop) and the self-reference.
    void letGo();

    URLRequest original_;
    std::shared_ptr<URLConnectionDelegate> delegate_;
    std::shared_ptr<RunLoop> loop_;
    std::shared_ptr<URLLoad> load_;
    std::shared_ptr<Timer> timeout_;
    std::shared_ptr<URLConnection> keepAlive_;
    bool started_ = false;
    bool ended_ = false;
};

}  // namespace kit
