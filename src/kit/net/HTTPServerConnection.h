#pragma once

// The vocabulary of the embedded HTTP server (`kit::HTTPServer`): a request as it was read, what a
// connection answers, and the channel through which a streamed answer is written.
//
// The server makes one `HTTPServerConnection` per accepted client (through the factory it was
// given: the platform's "connection class") and asks it, on that client's own thread, for the
// answer to each request that arrives there. An answer is a whole body, a stream written by the
// connection itself through an `HTTPResponseChannel` (on the same thread, as long as it likes), or
// nothing, which the server answers with 404. Nothing here runs on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/net/HTTPHeaderFields.h"

namespace kit {

class FdSource;

// One request as the server read it off the wire.
struct HTTPServerRequest {
    std::string method;
    // The request target as sent: path and query ("/a/b?c").
    std::string target;
    std::string version;
    HTTPHeaderFields fields;
    std::string body;
};

// Where a streamed answer goes: the client's connection.
class HTTPResponseChannel {
  public:
    virtual ~HTTPResponseChannel() = default;
    // Writes the status line and `fields` (once, before any body). Without a Content-Length the
    // body runs to the end of the connection, which is closed after this answer. False when the
    // client is gone.
    virtual bool sendHead(int status, const HTTPHeaderFields& fields) = 0;
    // Writes body bytes; false when the client is gone (then stop writing).
    virtual bool sendBody(std::string_view bytes) = 0;
    // Watches the client on the calling thread's run loop: `gone` runs there once the client
    // closed its side or the server stops. Keep the source for as long as the watch should last.
    virtual std::shared_ptr<FdSource> watchClient(std::function<void()> gone) = 0;
};

// What a connection answers to one request.
struct HTTPServerResponse {
    int status = 200;
    HTTPHeaderFields fields;
    // The whole body (given a Content-Length by the server), when `stream` is empty.
    std::string body;
    // Writes the answer itself (head and body) through the channel, on the client's thread.
    std::function<void(HTTPResponseChannel&)> stream;
};

// The per-client handler object: made by the server's factory for each accepted connection and
// asked for every request of that connection in turn, on the connection's thread.
class HTTPServerConnection {
  public:
    virtual ~HTTPServerConnection() = default;
    // The answer to `request`; nullopt answers 404.
    virtual std::optional<HTTPServerResponse> responseForRequest(
        const HTTPServerRequest& request) = 0;
};

}  // namespace kit
