#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/UniqueFd.h"
#include "kit/net/HTTPMessage.h"
#include "kit/net/HTTPStream.h"

namespace kit {
namespace {

// The private Tor network of tools/testnet, up for the test and torn down after it.
class Testnet {
  public:
    Testnet() {
        dir_ = std::filesystem::temp_directory_path() / ("testnet-" + std::to_string(::getpid()));
        std::string script = std::string(TAVRIN_SOURCE_DIR) + "/tools/testnet/testnet.sh";
        std::string keys = std::string(TAVRIN_BINARY_DIR) + "/testnet-keys";
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        out_.reset(out[0]);
        UniqueFd writeEnd(out[1]);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::dup2(writeEnd.get(), STDOUT_FILENO);
            ::execl("/bin/bash", "bash", script.c_str(), "--force", "--clean", "--key-cache",
                    keys.c_str(), dir_.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        writeEnd.reset();
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
        std::smatch match;
        static const std::regex ready(R"(TESTNET_READY socks=127\.0\.0\.1:(\d+) .*http=(\S+))");
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{out_.get(), POLLIN, 0};
            if (::poll(&p, 1, 500) <= 0) continue;
            char buffer[4096];
            long n = ::read(out_.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            if (std::regex_search(text, match, ready)) {
                socksPort_ = std::stoi(match[1]);
                httpURL_ = match[2];
                break;
            }
        }
    }
    ~Testnet() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    int socksPort() const { return socksPort_; }
    const std::string& httpURL() const { return httpURL_; }

  private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    UniqueFd out_;
    int socksPort_ = 0;
    std::string httpURL_;
};

TEST(HTTPStreamTorIntegrationTest, FetchesThroughTheTestNetworksTor) {
    Testnet net;
    ASSERT_GT(net.socksPort(), 0) << "the test network did not come up";
    auto message = HTTPMessage::createRequest("GET", net.httpURL());
    auto stream = HTTPStream::create(message);
    stream->setSOCKSProxy("127.0.0.1", net.socksPort());
    std::string body;
    bool done = false;
    stream->setClient([&](HTTPStream& s, HTTPStream::Event event) {
        std::uint8_t buffer[1024];
        while (s.hasBytesAvailable()) {
            std::size_t n = s.read(buffer, sizeof buffer);
            body.append(reinterpret_cast<char*>(buffer), n);
        }
        if (event == HTTPStream::Event::EndEncountered || event == HTTPStream::Event::ErrorOccurred)
            done = true;
    });
    stream->scheduleInRunLoop(RunLoop::current());
    ASSERT_TRUE(stream->open());
    ASSERT_TRUE(RunLoop::current()->runUntil([&] { return done; }, 60));
    ASSERT_FALSE(stream->error()) << stream->error()->localizedDescription();
    ASSERT_TRUE(stream->responseHeader());
    EXPECT_EQ(stream->responseHeader()->statusCode(), 200);
    EXPECT_FALSE(body.empty());
}

}  // namespace
}  // namespace kit
