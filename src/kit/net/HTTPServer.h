#pragma once

// An embedded HTTP/1.1 server on the loopback interface, for the app's own helpers (the media
// relay) that must hand content to a library speaking HTTP.
//
// It binds to 127.0.0.1 only, on a port given to `start` or on a free one, so nothing off the
// machine can reach it. Each accepted client gets a thread of its own and a handler object made by
// the factory (see HTTPServerConnection.h); requests on one connection are answered in turn, and
// the connection is kept open between them (keep-alive) unless the client or the answer ends it.
// A request the handler does not answer gets 404; one that cannot be parsed gets 400 and the
// connection is closed.
//
// `stop` closes the listener and every client connection and returns when all the server's
// threads have ended; so does destruction, and the process's worker shutdown. Start, stop and
// port may be called from any thread but the server's own.

#include <functional>
#include <memory>
#include <optional>

#include "kit/foundation/Error.h"
#include "kit/net/HTTPServerConnection.h"

namespace kit {

class HTTPServer {
  public:
    using ConnectionFactory = std::function<std::unique_ptr<HTTPServerConnection>()>;

    explicit HTTPServer(ConnectionFactory factory);
    ~HTTPServer();
    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    // Listens on 127.0.0.1:`port` (0: a free port); false with `error` when it cannot, or when it
    // runs already.
    bool start(int port = 0, std::optional<Error>* error = nullptr);
    // Closes every connection and ends the server's threads.
    void stop();
    bool isRunning() const;
    // The port it listens on (0 while stopped).
    int port() const;

  private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace kit
