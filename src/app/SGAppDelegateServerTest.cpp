#include "app/SGAppDelegate.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <vector>

#include "kit/foundation/Log.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/UniqueFd.h"
#include "kit/net/HTTPServer.h"
#include "kit/net/LoopbackClientTestSupport.h"

namespace tavrin {
namespace {

// A listener on 127.0.0.1:`port`; empty when the port is taken.
kit::UniqueFd listenOn(int port) {
    kit::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 1) != 0) {
        return kit::UniqueFd();
    }
    return fd;
}

class SGAppDelegateServerTest : public ::testing::Test {
  protected:
    kit::test::TemporarySandbox sandbox_;
    SGAppDelegate delegate_;
};

TEST_F(SGAppDelegateServerTest, NothingIsMadeUntilTheStartWhichDrawsAPortOfTheRange) {
    EXPECT_EQ(delegate_.port(), 0);
    EXPECT_FALSE(delegate_.httpServer());

    kit::test::LogCapture log;
    ASSERT_TRUE(delegate_.restartServerIfNeeded());
    const int port = delegate_.port();
    EXPECT_GE(port, 40962);
    EXPECT_LE(port, 49151);
    ASSERT_TRUE(delegate_.httpServer());
    EXPECT_EQ(delegate_.httpServer()->port(), port);
    EXPECT_TRUE(log.contains("Started HTTP Server on 127.0.0.1:" + std::to_string(port)));
    EXPECT_TRUE(kit::test::connectTo("127.0.0.1", port));
    EXPECT_FALSE(kit::test::connectTo("127.0.0.2", port));
    // the relay answers only under the launch's token, served by the relay connection
    const std::string base = delegate_.relayBase();
    ASSERT_EQ(base.rfind("http://127.0.0.1:" + std::to_string(port) + "/", 0), 0u);
    EXPECT_EQ(base.size(), std::string("http://127.0.0.1:40962/").size() + 32);
    std::string answer = kit::test::exchange(
        port, "GET /http://127.0.0.1:1/a.m3u8 HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 404");

    // a second call changes nothing
    auto server = delegate_.httpServer();
    EXPECT_TRUE(delegate_.restartServerIfNeeded());
    EXPECT_EQ(delegate_.port(), port);
    EXPECT_EQ(delegate_.httpServer(), server);
    EXPECT_EQ(delegate_.relayBase(), base);
}

TEST_F(SGAppDelegateServerTest, WithThePortTakenTheStartIsLoggedAndFails) {
    // the draw lands on a port of the range that is taken
    kit::UniqueFd taken;
    int port = 40962;
    for (; port <= 49151 && !taken; ++port) taken = listenOn(port);
    ASSERT_TRUE(taken);
    --port;
    delegate_.setServerPortDraw([port] { return std::uint32_t(port - 40962 + 8190 * 3); });

    kit::test::LogCapture log;
    EXPECT_FALSE(delegate_.restartServerIfNeeded());
    EXPECT_TRUE(log.contains("Error starting HTTP Server: "));
    EXPECT_EQ(delegate_.port(), 0);
    ASSERT_TRUE(delegate_.httpServer());
    EXPECT_FALSE(delegate_.httpServer()->isRunning());
}

}  // namespace
}  // namespace tavrin
