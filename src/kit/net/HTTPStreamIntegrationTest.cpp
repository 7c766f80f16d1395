#include <gtest/gtest.h>
#include <netdb.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kit/foundation/RunLoop.h"
#include "kit/net/HTTPMessage.h"
#include "kit/net/HTTPStream.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/net/MicrosocksTestSupport.h"
#include "kit/security/TestCertificates.h"

namespace kit {
namespace {

// Streams through Debian's microsocks, which alone knows the name "site.test".
class HTTPStreamMicrosocksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side apart; tests within one
        // process reuse the path, as TearDown empties it.
        dir_ =
            std::filesystem::temp_directory_path() / ("microsocks-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "hosts") << "127.0.0.1 localhost\n127.0.0.1 site.test\n";
        socks_ = std::make_unique<test::Microsocks>((dir_ / "hosts").string());
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(socks_->isRunning()) << socks_->failure();
        certs_.ca().write(dir_.string(), "ca");
        ::setenv("SSL_CERT_FILE", (dir_ / "ca.crt").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("SSL_CERT_FILE");
        // The proxy goes first, because its hosts file lies in the directory removed next.
        socks_.reset();
        std::filesystem::remove_all(dir_);
    }

    struct Result {
        std::string body;
        long error = 0;
        int status = 0;
    };
    // The error stays 0 on success and the status 0 when no header came. If 20 seconds pass
    // without a final event, the caller sees an incomplete body and error 0.
    Result fetch(const std::string& url, bool persistent = false) {
        auto message = HTTPMessage::createRequest("GET", url);
        message->setHeaderFieldValue("Host", "site.test");
        auto stream = HTTPStream::create(message);
        stream->setSOCKSProxy("127.0.0.1", socks_->port());
        stream->setAttemptPersistentConnection(persistent);
        Result result;
        bool done = false;
        stream->setClient([&](HTTPStream& s, HTTPStream::Event event) {
            std::uint8_t buffer[1024];
            while (s.hasBytesAvailable()) {
                std::size_t n = s.read(buffer, sizeof buffer);
                result.body.append(reinterpret_cast<char*>(buffer), n);
            }
            if (event == HTTPStream::Event::ErrorOccurred) {
                result.error = s.error()->code();
                done = true;
            }
            if (event == HTTPStream::Event::EndEncountered) done = true;
        });
        stream->scheduleInRunLoop(RunLoop::current());
        stream->open();
        RunLoop::current()->runUntil([&] { return done; }, 20);
        if (stream->responseHeader()) result.status = stream->responseHeader()->statusCode();
        return result;
    }

    std::filesystem::path dir_;
    std::unique_ptr<test::Microsocks> socks_;
    test::TestCertificates certs_;
};

// The local lookup must fail first; if this machine knew the name, the loads below would prove
// nothing about the proxy.
TEST_F(HTTPStreamMicrosocksTest, NameOnlyTheProxyKnowsLoadsOverHTTPAndHTTPS) {
    addrinfo* found = nullptr;
    ASSERT_NE(::getaddrinfo("site.test", "80", nullptr, &found), 0)
        << "site.test must not resolve here";
    auto good = certs_.server({"site.test"});
    test::LoopbackHTTPServer http([](const test::ReceivedRequest& r, test::ServerConnection& out) {
        out.respondChunked(200, {}, {"plain ", r.target});
    });
    test::LoopbackHTTPServer https(
        [](const test::ReceivedRequest& r, test::ServerConnection& out) {
            out.respond(200, {}, "secure " + r.target);
        },
        good.certificatePEM, good.keyPEM);
    auto plain = fetch("http://site.test:" + std::to_string(http.port()) + "/a");
    EXPECT_EQ(plain.body, "plain /a");
    auto secure = fetch("https://site.test:" + std::to_string(https.port()) + "/b");
    EXPECT_EQ(secure.body, "secure /b") << secure.error;
}

TEST_F(HTTPStreamMicrosocksTest, KeepAliveThroughTheProxy) {
    test::LoopbackHTTPServer server([](const test::ReceivedRequest&, test::ServerConnection& out) {
        out.respond(200, {}, "again");
    });
    std::string url = "http://site.test:" + std::to_string(server.port()) + "/";
    // Three kept fetches share one connection; the two unkept ones then open one each, although a
    // kept one exists: 1 + 2 = 3.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch(url, true).body, "again");
    EXPECT_EQ(server.connections(), 1);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(fetch(url, false).body, "again");
    EXPECT_EQ(server.connections(), 3);
}

}  // namespace
}  // namespace kit
