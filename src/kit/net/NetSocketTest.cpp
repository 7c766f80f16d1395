/*
 * Runs real TCP connections over loopback, with both ends on one thread. Listener plays the remote
 * peer through direct system calls, Recorder turns the socket's callbacks into a list of strings,
 * and the fixture turns the current run loop until an expected string shows up. A test that
 * exchanges bytes therefore waits for "connected" first, then accepts, then sends or drains.
 */
#include "kit/net/NetSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/UniqueFd.h"

namespace {

// A listening socket on 127.0.0.1 with an ephemeral port.
class Listener {
  public:
    Listener() {
        fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // The port stays zero, so bind picks a free one; getsockname below reads the choice back
        // in network byte order.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        // From here the kernel completes handshakes by itself, up to the backlog, so a client can
        // report its connection before accept() has run.
        EXPECT_EQ(::listen(fd_.get(), 4), 0);
        socklen_t length = sizeof(address);
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    std::uint16_t port() const { return port_; }
    // Accepts the pending connection (the kernel completed it already).
    int accept() {
        // This call blocks when no connection is queued, and the blocked thread is the one that
        // turns the run loop. Tests wait for "connected" first.
        peer_.reset(::accept(fd_.get(), nullptr, nullptr));
        return peer_.get();
    }
    // Everything the peer sent so far, without waiting for more.
    std::string drain() {
        std::string out;
        char buffer[4096];
        ssize_t n;
        // MSG_DONTWAIT makes recv fail once the queue is empty, which ends the loop; a closed
        // connection ends it with 0.
        while ((n = ::recv(peer_.get(), buffer, sizeof(buffer), MSG_DONTWAIT)) > 0)
            out.append(buffer, n);
        return out;
    }
    void send(const std::string& text) {
        ::send(peer_.get(), text.data(), text.size(), MSG_NOSIGNAL);
    }
    // Closes the accepted connection with a reset, so that the next send of the other side fails.
    void reset() {
        // Lingering switched on with a timeout of zero makes the close send a reset instead of an
        // orderly end of stream.
        linger hard{1, 0};
        ::setsockopt(peer_.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        peer_.reset();
    }
    void closePeer() { peer_.reset(); }

  private:
    kit::UniqueFd fd_;
    kit::UniqueFd peer_;
    std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
std::uint16_t closedPort() {
    // The kernel has just handed out this port, and the listener closes as the function returns,
    // so a dial to it is refused.
    Listener listener;
    return listener.port();
}

class Recorder : public kit::NetSocketDelegate {
  public:
    void netsocketConnected(kit::NetSocket&) override { events.push_back("connected"); }
    void netsocketDisconnected(kit::NetSocket& socket) override {
        events.push_back("disconnected");
        // The hook runs after the event is logged, so a dial made from it finds the disconnection
        // already in the list.
        if (onDisconnect) onDisconnect(socket);
    }
    void netsocketDataAvailable(kit::NetSocket& socket, std::size_t count) override {
        events.push_back("data " + std::to_string(count));
        // Reading inside the callback empties the socket's buffer, so tests look at `received` and
        // not at the socket.
        if (auto text = socket.readString()) received += *text;
    }
    void netsocketDataSent(kit::NetSocket&) override { events.push_back("sent"); }

    // Searches the whole history, so an event from an earlier step also counts; a test that waits
    // for the same event again must clear the list first.
    bool saw(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    std::vector<std::string> events;
    std::string received;
    std::function<void(kit::NetSocket&)> onDisconnect;
};

class NetSocketTest : public ::testing::Test {
  protected:
    // The delegate can be set after scheduling because no callback runs before the loop turns. The
    // caller must keep the result, since dropping the last reference closes the connection.
    std::shared_ptr<kit::NetSocket> connect(const std::string& host, std::uint16_t port) {
        auto socket = kit::NetSocket::netsocketConnectedToHost(host, port);
        socket->scheduleOnCurrentRunLoop();
        socket->setDelegate(recorder);
        return socket;
    }
    bool runUntil(const std::function<bool()>& predicate) {
        return kit::RunLoop::current()->runUntil(predicate, 5.0);
    }
    bool runUntilSaw(const std::string& event) {
        return runUntil([&] { return recorder->saw(event); });
    }

    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(NetSocketTest, ConnectsSendsAndReceivesInBothDirections) {
    Listener listener;
    auto socket = connect("127.0.0.1", listener.port());
    EXPECT_TRUE(recorder->events.empty()) << "callbacks come on a later turn";
    ASSERT_TRUE(runUntilSaw("connected"));
    EXPECT_TRUE(socket->isConnected());
    ASSERT_GE(listener.accept(), 0);

    socket->writeString("getinfo version\n");
    EXPECT_FALSE(recorder->saw("sent")) << "the send is reported on a later turn";
    ASSERT_TRUE(runUntilSaw("sent"));
    EXPECT_EQ(listener.drain(), "getinfo version\n");

    listener.send("250 OK\r\n");
    // "250 OK" is six bytes and the line ending two, hence 8.
    ASSERT_TRUE(runUntilSaw("data 8"));
    EXPECT_EQ(recorder->received, "250 OK\r\n");
    EXPECT_EQ(socket->readString(), std::nullopt) << "a read empties the buffer";
}

TEST_F(NetSocketTest, RefusedConnectionEndsInDisconnectionOnALaterTurn) {
    // Counts refusals: the first and the second each dial again and the third does not, so one
    // outer dial yields three disconnections.
    int dials = 0;
    std::shared_ptr<kit::NetSocket> socket;
    recorder->onDisconnect = [&](kit::NetSocket&) {
        // Dialling again from the callback must not recurse into it.
        if (++dials < 3) socket = connect("127.0.0.1", closedPort());
    };
    socket = connect("127.0.0.1", closedPort());
    EXPECT_TRUE(recorder->events.empty());
    ASSERT_TRUE(runUntil([&] { return dials == 3; }));
    EXPECT_EQ(recorder->events, std::vector<std::string>(3, "disconnected"));
    EXPECT_FALSE(socket->isConnected());
}

TEST_F(NetSocketTest, HostThatIsNoNumericAddressIsNeverResolved) {
    // The last host starts with a valid address, which catches a parser that stops at the first
    // character it cannot use.
    for (const char* host : {"localhost", "", "127.0.0.1.example"}) {
        // Without this, the second host's wait would end at once on the first host's event.
        recorder->events.clear();
        auto socket = connect(host, 80);
        ASSERT_TRUE(runUntilSaw("disconnected")) << host;
        EXPECT_FALSE(socket->isConnected());
    }
}

TEST_F(NetSocketTest, PeerClosingEndsInDisconnectionAfterItsLastBytes) {
    Listener listener;
    auto socket = connect("127.0.0.1", listener.port());
    ASSERT_TRUE(runUntilSaw("connected"));
    ASSERT_GE(listener.accept(), 0);
    // The bytes and the end of the stream are both queued before the loop turns again, so the
    // socket has to deliver the data before it reports the end.
    listener.send("250 closing connection\r\n");
    listener.closePeer();
    ASSERT_TRUE(runUntilSaw("disconnected"));
    EXPECT_EQ(recorder->received, "250 closing connection\r\n");
    EXPECT_FALSE(socket->isConnected());
}

TEST_F(NetSocketTest, WriteToBrokenConnectionFailsWithoutSigpipe) {
    // The default disposition of SIGPIPE ends the process: the socket must not raise it.
    struct sigaction previous {};
    // Set explicitly because a SIGPIPE already ignored in this process would hide a raised signal.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &fallback, &previous);

    Listener listener;
    auto socket = connect("127.0.0.1", listener.port());
    ASSERT_TRUE(runUntilSaw("connected"));
    ASSERT_GE(listener.accept(), 0);
    listener.reset();
    // The first write may still be taken by the kernel; later ones fail.
    ASSERT_TRUE(runUntil([&] {
        // The predicate is also the writer: each check sends once more while the socket still
        // counts as connected, until a failed send has been reported.
        if (socket->isConnected()) socket->writeString("SIGNAL HUP\n");
        return recorder->saw("disconnected");
    }));
    EXPECT_FALSE(socket->isConnected());
    ::sigaction(SIGPIPE, &previous, nullptr);
}

TEST_F(NetSocketTest, TextWrittenBeforeConnectingIsDiscarded) {
    Listener listener;
    auto socket = connect("127.0.0.1", listener.port());
    // The loop has not turned since the dial, so the socket is not connected yet, even if the
    // kernel has finished the handshake.
    socket->writeString("SIGNAL HUP\n");
    ASSERT_TRUE(runUntilSaw("connected"));
    ASSERT_GE(listener.accept(), 0);
    socket->writeString("getinfo orconn-status\n");
    ASSERT_TRUE(runUntilSaw("sent"));
    // Only the second text arrives, so the first was dropped and not held back for later.
    EXPECT_EQ(listener.drain(), "getinfo orconn-status\n");
}

TEST_F(NetSocketTest, CloseTellsTheDelegateNothing) {
    Listener listener;
    auto open = connect("127.0.0.1", listener.port());
    ASSERT_TRUE(runUntilSaw("connected"));
    open->close();
    EXPECT_FALSE(open->isConnected());
    open->writeString("discarded\n");

    // A refusal already on its way is not reported either once the socket is closed.
    auto refused = connect("127.0.0.1", closedPort());
    // Closed before the loop has turned, so the refusal cannot have been told yet.
    refused->close();
    kit::test::drain();
    // The one entry is the first socket's connection: neither close added a disconnection, and the
    // discarded write added no "sent".
    EXPECT_EQ(recorder->events, std::vector<std::string>{"connected"});
}

}  // namespace
