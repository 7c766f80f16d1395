#pragma once

// A TCP connection driven by a run loop: connect, send text, read what has arrived, close.
//
// A socket is made already connecting (asynchronously) to a numeric host address and a port, is
// then scheduled on one run loop and tells its delegate, on that loop's thread and always on a
// later turn than the call that caused it, when it connected, when bytes arrived, when its send
// queue emptied and when the connection ended. A refused connection ends in
// `netsocketDisconnected`, so a delegate that dials again from there never recurses. Text written
// while the socket is not connected is discarded. Writes to a broken connection fail (and end in
// `netsocketDisconnected`) without raising SIGPIPE. `close()` and dropping the last reference
// close the connection without calling the delegate.
//
// A socket belongs to the thread of the run loop it is scheduled on; every call but the static
// ones is made there. Only numeric addresses are accepted: the kit never resolves a host name on
// its own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/FdSource.h"
#include "kit/foundation/UniqueFd.h"

namespace kit {

class RunLoop;
class NetSocket;

// What a socket tells its owner; every callback runs on the socket's run loop.
class NetSocketDelegate {
  public:
    virtual ~NetSocketDelegate() = default;
    // The connection is established.
    virtual void netsocketConnected(NetSocket& socket) = 0;
    // The connection ended: refused, closed by the peer, or a send failed. The socket is closed.
    virtual void netsocketDisconnected(NetSocket& socket) = 0;
    // `count` new bytes arrived and wait in the receive buffer.
    virtual void netsocketDataAvailable(NetSocket& socket, std::size_t count) = 0;
    // The send queue emptied.
    virtual void netsocketDataSent(NetSocket& socket) { (void)socket; }
};

class NetSocket : public std::enable_shared_from_this<NetSocket> {
  public:
    // A socket connecting to `host` (a numeric IPv4 or IPv6 address) at `port`; it reports the
    // outcome once scheduled. A host that is not a numeric address ends in a disconnection.
    static std::shared_ptr<NetSocket> netsocketConnectedToHost(const std::string& host,
                                                               std::uint16_t port);
    // Makes writes to broken connections fail with an error instead of raising SIGPIPE, for the
    // whole process.
    static void ignoreBrokenPipes();

    ~NetSocket();
    NetSocket(const NetSocket&) = delete;
    NetSocket& operator=(const NetSocket&) = delete;

    // Delivers this socket's events on the calling thread's run loop from now on.
    void scheduleOnCurrentRunLoop();
    // The object told about events; held weakly.
    void setDelegate(std::weak_ptr<NetSocketDelegate> delegate);

    // Queues the text's bytes and sends them; discarded while not connected.
    void writeString(const std::string& text);
    // Every byte received since the previous read, emptying the buffer; nil when none is waiting.
    std::optional<std::string> readString();
    // True while the connection is established.
    bool isConnected() const;
    // Closes the connection without telling the delegate; later writes are discarded.
    void close();

  private:
    struct Token {};

  public:
    NetSocket(Token, UniqueFd fd, bool connectFailed);

  private:
    void onEvents(FdEvents events);
    void finishConnecting();
    void readAvailable();
    void flush();
    // Closes and tells the delegate on a later turn.
    void failLater();
    void updateInterest();
    std::shared_ptr<NetSocketDelegate> delegate() const;

    UniqueFd fd_;
    bool connecting_ = false;
    bool connected_ = false;
    bool closed_ = false;
    bool pendingFailure_ = false;  // the connection failed before the socket was scheduled
    bool notifyPending_ = false;   // a disconnection is still to be told to the delegate
    std::string received_;
    std::string sendQueue_;
    std::weak_ptr<NetSocketDelegate> delegate_;
    std::shared_ptr<RunLoop> runLoop_;
    std::shared_ptr<FdSource> source_;
};

}  // namespace kit
