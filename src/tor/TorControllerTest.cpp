#include "tor/TorController.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/device/TerminationInterceptor.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/Reachability.h"
#include "tor/HexTestSupport.h"
#include "tor/RecordingTorBrowserContainer.h"
#include "tor/TorSafeCookie.h"
#include "tor/TorWrapper.h"

namespace tavrin {
namespace {

std::optional<std::string> fromHex(const std::string& hex) {
    auto data = kit::Data::fromHex(hex);
    if (!data) return std::nullopt;
    return data->toString();
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string bootstrapReply(int progress) {
    return "250-status/bootstrap-phase=NOTICE BOOTSTRAP PROGRESS=" + std::to_string(progress) +
           " TAG=handshake SUMMARY=\"Handshaking with a relay\"\r\n250 OK\r\n";
}

const std::string kHealthyOrconn =
    "250+orconn-status=\r\n$0123456789ABCDEF0123456789ABCDEF01234567~auth0 CONNECTED\r\n"
    "$89ABCDEF0123456789ABCDEF0123456789ABCDEF~auth1 LAUNCHED\r\n.\r\n250 OK\r\n";

// A control port that speaks as tor does, for one controller at a time, on its own thread.
// Commands are recorded as received (without the line end).
class FakeControlPort {
  public:
    enum class OrconnMode { healthy, silent, notOk, unrecognized, splitHealthy };

    explicit FakeControlPort(std::uint16_t port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 8) != 0) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1:" << port;
        }
        thread_ = std::thread([this] { serve(); });
    }

    ~FakeControlPort() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }

    std::vector<std::string> commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    std::size_t count(const std::string& command) const {
        auto all = commands();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), command));
    }
    // Commands that start with `prefix`.
    std::size_t countPrefix(const std::string& prefix) const {
        auto all = commands();
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
    void clearCommands() {
        std::lock_guard lock(mutex_);
        commands_.clear();
    }
    int connections() const { return connections_; }

    void setProgress(int progress) { progress_ = progress; }
    void setOrconnMode(OrconnMode mode) { orconnMode_ = mode; }
    // The next `count` AUTHENTICATE commands are refused (and the connection closed).
    void refuseAuthentications(int count) { refusals_ = count; }
    // Answers the challenge with a hash made from another cookie: a peer that is not our tor.
    void setImpostor(bool impostor) { impostor_ = impostor; }
    // Sends `text` unasked on the current connection.
    void sendUnasked(const std::string& text) {
        std::lock_guard lock(mutex_);
        pendingUnasked_ += text;
    }
    bool unaskedDelivered() const {
        std::lock_guard lock(mutex_);
        return pendingUnasked_.empty();
    }
    // The bytes sent on the current connection so far.
    std::size_t bytesSent() const { return bytesSent_; }
    // True while the second half of a split answer waits for `releaseHeldBack`.
    bool holdsBack() const {
        std::lock_guard lock(mutex_);
        return !heldBack_.empty();
    }
    // Sends the held-back rest of a split answer.
    void releaseHeldBack() {
        std::lock_guard lock(mutex_);
        pendingUnasked_ += heldBack_;
        heldBack_.clear();
    }

  private:
    void serve() {
        int peer = -1;
        std::string buffer;
        while (!stopping_) {
            {
                std::lock_guard lock(mutex_);
                if (peer >= 0 && !pendingUnasked_.empty()) {
                    reply(peer, pendingUnasked_);
                    pendingUnasked_.clear();
                }
            }
            pollfd fds[2] = {{listener_, POLLIN, 0}, {peer, POLLIN, 0}};
            if (::poll(fds, peer >= 0 ? 2 : 1, 10) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                int accepted = ::accept(listener_, nullptr, nullptr);
                if (accepted >= 0) {
                    if (peer >= 0) ::close(peer);
                    peer = accepted;
                    bytesSent_ = 0;
                    buffer.clear();
                    authenticated_ = false;
                    ++connections_;
                }
                continue;
            }
            if (peer >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                char chunk[4096];
                ssize_t n = ::recv(peer, chunk, sizeof(chunk), 0);
                if (n <= 0) {
                    ::close(peer);
                    peer = -1;
                    continue;
                }
                buffer.append(chunk, static_cast<std::size_t>(n));
                std::size_t end;
                while (peer >= 0 && (end = buffer.find('\n')) != std::string::npos) {
                    std::string line = buffer.substr(0, end);
                    buffer.erase(0, end + 1);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    {
                        std::lock_guard lock(mutex_);
                        commands_.push_back(line);
                    }
                    if (!answer(peer, line)) {
                        ::close(peer);
                        peer = -1;
                    }
                }
            }
        }
        if (peer >= 0) ::close(peer);
    }

    void reply(int peer, const std::string& text) {
        ssize_t n = ::send(peer, text.data(), text.size(), MSG_NOSIGNAL);
        if (n > 0) bytesSent_ += static_cast<std::size_t>(n);
    }

    // Answers one command; false when tor would close the connection.
    bool answer(int peer, const std::string& line) {
        const std::string command = lower(line);
        if (command.rfind("authchallenge safecookie ", 0) == 0) {
            auto nonce = fromHex(line.substr(25));
            auto cookie = TorWrapper::readTorCookie();
            if (!nonce || !cookie) {
                reply(peer, "513 Invalid base16 client nonce\r\n");
                return false;
            }
            clientNonce_ = *nonce;
            serverNonce_ = std::string(32, static_cast<char>(0x40 + connections_));
            std::string key = impostor_ ? std::string(32, '\x7e') : cookie->toString();
            cookie_ = cookie->toString();
            reply(peer,
                  "250 AUTHCHALLENGE SERVERHASH=" +
                      test::upperHex(TorSafeCookie::serverHash(key, clientNonce_, serverNonce_)) +
                      " SERVERNONCE=" + test::upperHex(serverNonce_) + "\r\n");
            return true;
        }
        if (command.rfind("authenticate ", 0) == 0) {
            auto hash = fromHex(line.substr(13));
            bool right =
                hash && *hash == TorSafeCookie::clientHash(cookie_, clientNonce_, serverNonce_);
            if (refusals_ > 0 || !right) {
                if (refusals_ > 0) --refusals_;
                reply(peer,
                      "515 Authentication failed: Safe cookie response did not match expected "
                      "value.\r\n");
                return false;
            }
            authenticated_ = true;
            reply(peer, "250 OK\r\n");
            return true;
        }
        if (!authenticated_) {
            reply(peer, "514 Authentication required.\r\n");
            return false;
        }
        if (command == "getinfo status/bootstrap-phase") {
            reply(peer, bootstrapReply(progress_));
        } else if (command == "getinfo orconn-status") {
            switch (orconnMode_.load()) {
                case OrconnMode::healthy:
                    reply(peer, kHealthyOrconn);
                    break;
                case OrconnMode::silent:
                    break;
                case OrconnMode::notOk:
                    reply(
                        peer,
                        "250+orconn-status=\r\n$0123456789ABCDEF0123456789ABCDEF01234567~guardname "
                        "CONNECTED\r\n.\r\n251 Unexpected\r\n");
                    break;
                case OrconnMode::unrecognized:
                    reply(peer, "552 Unrecognized key \"orconn-status\"\r\n");
                    break;
                case OrconnMode::splitHealthy: {
                    // The rest waits until the test has seen the client take in the first half.
                    const std::size_t half = kHealthyOrconn.size() / 2;
                    reply(peer, kHealthyOrconn.substr(0, half));
                    std::lock_guard lock(mutex_);
                    heldBack_ = kHealthyOrconn.substr(half);
                    break;
                }
            }
        } else if (command == "signal hup" || command == "signal newnym") {
            reply(peer, "250 OK\r\n");
        } else {
            reply(peer, "510 Unrecognized command\r\n");
        }
        return true;
    }

    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    std::string pendingUnasked_;
    std::string heldBack_;
    std::atomic<std::size_t> bytesSent_{0};
    std::atomic<int> connections_{0};
    std::atomic<int> progress_{0};
    std::atomic<OrconnMode> orconnMode_{OrconnMode::healthy};
    std::atomic<int> refusals_{0};
    std::atomic<bool> impostor_{false};
    bool authenticated_ = false;
    std::string cookie_;
    std::string clientNonce_;
    std::string serverNonce_;
};

// A reachability backend whose status the test sets.
class FakeReachability : public kit::ReachabilityBackend {
  public:
    explicit FakeReachability(std::shared_ptr<kit::NetworkStatus> status)
        : status_(std::move(status)) {}
    kit::NetworkStatus status() override { return *status_; }
    void start(std::function<void()> changed) override { *changedHook() = std::move(changed); }
    void stop() override { *changedHook() = nullptr; }
    static std::shared_ptr<std::function<void()>> changedHook() {
        static auto hook = std::make_shared<std::function<void()>>();
        return hook;
    }

  private:
    std::shared_ptr<kit::NetworkStatus> status_;
};

void writeCookie(const std::string& bytes) {
    std::ofstream(TorWrapper::cookiePath(), std::ios::binary) << bytes;
}

class TorControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kit::Reachability::setBackendFactory([status = networkStatus](const auto&) {
            return std::make_unique<FakeReachability>(status);
        });
        // The fake tor thread writes the cookie as tor does, once started; told to end, it says
        // so on the main thread as the real one does.
        controller = TorController::make(delegate, [this](std::uint64_t, std::uint64_t) {
            return std::make_shared<kit::Thread>([this, weak = std::weak_ptr(controller)] {
                if (writesCookie) writeCookie(std::string(32, '\x42'));
                if (endsWith) {
                    kit::performOnMainThread(
                        [weak, reason = *endsWith] {
                            if (auto self = weak.lock()) self->torDidEnd(reason);
                        },
                        false);
                }
            });
        });
        server = std::make_unique<FakeControlPort>(
            static_cast<std::uint16_t>(controller->torControlPort()));
    }
    void TearDown() override {
        controller.reset();
        server.reset();
        kit::Reachability::setBackendFactory({});
    }

    // Runs the main loop until `predicate` holds; it may depend on the fake port's thread, which
    // does not wake the loop, so the loop looks again every hundredth of a second.
    bool runUntil(const std::function<bool()>& predicate) {
        auto loop = kit::RunLoop::main();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!predicate()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop->runOnce(0.01);
        }
        return true;
    }
    // Starts tor and waits until the fake tor wrote its cookie.
    void start() {
        controller->startTor();
        controller->torThread()->join();
    }
    // Starts, dials and authenticates.
    void authenticate() {
        start();
        clock.advance(0.15);
        ASSERT_TRUE(runUntil([&] { return controller->controllerIsAuthenticated(); }));
    }
    // Waits until the client has sent `command` `times` times in all.
    bool sent(const std::string& command, std::size_t times = 1) {
        return runUntil([&] { return server->count(command) >= times; });
    }
    // Waits until the bootstrap answers have reached 100 %.
    void bootstrap() {
        server->setProgress(100);
        authenticate();
        ASSERT_TRUE(runUntil([&] { return controller->didFirstConnect(); }));
    }
    // Lets the last answers arrive: the pending check is set again or cleared.
    bool settled(TorController::CheckAction action) {
        return runUntil([&] { return controller->pendingCheckAction() == action; });
    }
    kit::TimeInterval untilCheck() const {
        return controller->pendingCheckFireDate().value_or(-1) - kit::monotonicNow();
    }

    kit::test::TemporarySandbox sandbox;
    kit::test::ManualClockScope clock;
    std::shared_ptr<kit::NetworkStatus> networkStatus =
        std::make_shared<kit::NetworkStatus>(kit::NetworkStatus::ReachableViaWiFi);
    std::shared_ptr<test::RecordingTorAppDelegate> delegate =
        std::make_shared<test::RecordingTorAppDelegate>();
    bool writesCookie = true;
    std::optional<std::string> endsWith;  // the fake tor thread ends with this reason
    std::shared_ptr<TorController> controller;
    std::unique_ptr<FakeControlPort> server;
};

using Action = TorController::CheckAction;

TEST(TorControllerPortsTest, PortsLieInTheirRangesAndAreFreeWhenChosen) {
    for (int i = 0; i < 20; ++i) {
        auto controller = TorController::make({}, [](auto, auto) { return nullptr; });
        EXPECT_GE(controller->torControlPort(), 49153u);
        EXPECT_LE(controller->torControlPort(), 57342u);
        EXPECT_GE(controller->torSocksPort(), 57344u);
        EXPECT_LE(controller->torSocksPort(), 65533u);
    }
}

TEST_F(TorControllerTest, StartDeletesAnOldCookieAndDialsAfterAFifteenthOfASecond) {
    writeCookie("stale cookie of an unclean exit");
    writesCookie = false;
    start();
    EXPECT_FALSE(TorWrapper::readTorCookie().has_value());
    EXPECT_EQ(controller->pendingCheckAction(), Action::activateTorCheckLoop);
    clock.advance(0.14);
    kit::test::drain();
    EXPECT_EQ(controller->pendingCheckAction(), Action::activateTorCheckLoop) << "not dialled yet";
    EXPECT_EQ(server->connections(), 0);
    clock.advance(0.01);
    ASSERT_TRUE(runUntil([&] { return server->connections() == 1; }));
}

TEST_F(TorControllerTest, WaitsForTheCookieOfThisLaunchBeforeChallenging) {
    writesCookie = false;  // tor has opened its port but not yet written the cookie
    start();
    clock.advance(0.15);
    ASSERT_TRUE(runUntil([&] { return server->connections() == 1; }));
    for (int step = 0; step < 4; ++step) {
        clock.advance(0.05);
        kit::test::drain();
    }
    EXPECT_EQ(server->countPrefix("AUTHCHALLENGE"), 0u);
    writeCookie(std::string(32, '\x42'));
    clock.advance(0.05);
    ASSERT_TRUE(runUntil([&] { return controller->controllerIsAuthenticated(); }));
    EXPECT_EQ(server->countPrefix("AUTHCHALLENGE SAFECOOKIE "), 1u);
    EXPECT_EQ(server->countPrefix("AUTHENTICATE "), 1u);
}

TEST_F(TorControllerTest, AuthenticatedClientAsksForBootstrapAtOnceAndAgainAfterPoll) {
    kit::test::LogCapture log;
    authenticate();
    EXPECT_TRUE(log.contains("[tor] Checking Tor Control Port"));
    EXPECT_TRUE(log.contains("[tor] Control Port Connected"));
    EXPECT_TRUE(log.contains("[tor] Control Port Authenticated Successfully"));
    EXPECT_FALSE(log.contains(kit::Data(std::string(32, '\x42')).hex())) << "the cookie is secret";
    ASSERT_TRUE(sent("getinfo status/bootstrap-phase"));
    // The answer sets the next poll itself: the clock moves once it has been handled.
    ASSERT_TRUE(runUntil([&] { return delegate->container->renders().size() == 1; }));
    ASSERT_EQ(controller->pendingCheckAction(), Action::checkTor);
    EXPECT_NEAR(untilCheck(), 0.15, 1e-9);
    clock.advance(0.15);
    EXPECT_TRUE(sent("getinfo status/bootstrap-phase", 2));
}

TEST_F(TorControllerTest, ProgressBelowHundredIsShownWholeAndPolledAgain) {
    server->setProgress(10);
    authenticate();
    ASSERT_TRUE(runUntil([&] { return !delegate->container->calls.empty(); }));
    EXPECT_EQ(delegate->container->calls, std::vector<std::string>{"render " + bootstrapReply(10)});
    ASSERT_TRUE(settled(Action::checkTor));
    EXPECT_NEAR(untilCheck(), 0.15, 1e-9);
    server->setProgress(45);
    clock.advance(0.15);
    ASSERT_TRUE(runUntil([&] { return delegate->container->calls.size() == 2; }));
    EXPECT_EQ(delegate->container->calls.back(), "render " + bootstrapReply(45));
    EXPECT_FALSE(controller->didFirstConnect());
}

TEST_F(TorControllerTest, HundredPercentOpensTheHomePageOnceAndStartsMonitoring) {
    bootstrap();
    EXPECT_EQ(delegate->container->calls,
              (std::vector<std::string>{"removeLoadingStatus", "openTor tavrinbrowser:home ''"}));
    ASSERT_TRUE(settled(Action::checkTor));
    EXPECT_NEAR(untilCheck(), 5, 1e-9);

    // The answer to the second bootstrap query changes nothing, nor do later ones.
    ASSERT_TRUE(sent("getinfo status/bootstrap-phase", 1));
    kit::test::drain();
    EXPECT_EQ(delegate->container->calls.size(), 2u);
    clock.advance(5);
    ASSERT_TRUE(sent("getinfo orconn-status"));
    EXPECT_EQ(delegate->container->calls.size(), 2u);
}

TEST_F(TorControllerTest, HealthyAnswersKeepTheFiveSecondCheckGoing) {
    bootstrap();
    for (std::size_t round = 1; round <= 3; ++round) {
        ASSERT_TRUE(settled(Action::checkTor));
        EXPECT_NEAR(untilCheck(), 5, 1e-9);
        clock.advance(5);
        ASSERT_TRUE(sent("getinfo orconn-status", round));
        ASSERT_TRUE(runUntil([&] { return !controller->isStatusTimeoutPending(); }));
    }
    EXPECT_EQ(server->count("SIGNAL HUP"), 0u);
}

TEST_F(TorControllerTest, AnswerSplitByTcpIsOneHealthyAnswer) {
    server->setOrconnMode(FakeControlPort::OrconnMode::splitHealthy);
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    clock.advance(5);
    ASSERT_TRUE(sent("getinfo orconn-status"));
    // The client has taken in the first half, and half an answer is no answer yet.
    ASSERT_TRUE(runUntil([&] {
        return server->holdsBack() && controller->bytesReceived() == server->bytesSent();
    }));
    EXPECT_TRUE(controller->isStatusTimeoutPending());
    EXPECT_EQ(controller->pendingCheckAction(), Action::none);
    server->releaseHeldBack();
    ASSERT_TRUE(runUntil([&] { return !controller->isStatusTimeoutPending(); }));
    EXPECT_EQ(controller->pendingCheckAction(), Action::checkTor);
    EXPECT_EQ(server->count("SIGNAL HUP"), 0u);
}

TEST_F(TorControllerTest, AnswerWithoutOkHupsAndLogsNoRelayNames) {
    server->setOrconnMode(FakeControlPort::OrconnMode::notOk);
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    kit::test::LogCapture log;
    clock.advance(5);
    ASSERT_TRUE(sent("SIGNAL HUP"));
    EXPECT_FALSE(controller->isStatusTimeoutPending());
    EXPECT_EQ(controller->pendingCheckAction(), Action::activateTorCheckLoop);
    EXPECT_NEAR(untilCheck(), 1, 1e-9);
    EXPECT_TRUE(log.contains("[tor] Control Port: orconn-status: NOT OK"));
    EXPECT_TRUE(log.contains("250+orconn-status= (4 lines)"));
    EXPECT_FALSE(log.contains("0123456789ABCDEF0123456789ABCDEF01234567"));
    EXPECT_FALSE(log.contains("guardname"));
    clock.advance(1);
    ASSERT_TRUE(runUntil([&] { return server->connections() == 2; }));
}

TEST_F(TorControllerTest, NoAnswerWithinThreeSecondsHups) {
    server->setOrconnMode(FakeControlPort::OrconnMode::silent);
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    clock.advance(5);
    ASSERT_TRUE(sent("getinfo orconn-status"));
    kit::test::LogCapture log;
    clock.advance(2.9);
    kit::test::drain();
    EXPECT_TRUE(controller->isStatusTimeoutPending()) << "the timeout has not fired yet";
    EXPECT_EQ(server->count("SIGNAL HUP"), 0u);
    clock.advance(0.1);
    ASSERT_TRUE(sent("SIGNAL HUP"));
    EXPECT_TRUE(log.contains("[tor] checkTor timed out, attempting to restart tor"));
    EXPECT_EQ(controller->pendingCheckAction(), Action::activateTorCheckLoop);
}

TEST_F(TorControllerTest, OtherAnswersChangeNothing) {
    server->setOrconnMode(FakeControlPort::OrconnMode::unrecognized);
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    clock.advance(5);
    ASSERT_TRUE(sent("getinfo orconn-status"));
    ASSERT_TRUE(runUntil([&] { return controller->lastReply().rfind("552 ", 0) == 0; }));
    // The answer is ignored, so the query's timeout stays and fires in due course.
    EXPECT_TRUE(controller->isStatusTimeoutPending());
    EXPECT_EQ(controller->pendingCheckAction(), Action::none);
    EXPECT_EQ(server->count("SIGNAL HUP"), 0u);
}

TEST_F(TorControllerTest, NewIdentityArmsExactlyOneFiveSecondCheck) {
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    clock.advance(2);  // the first check is due in 3 s
    kit::test::LogCapture log;
    controller->requestNewTorIdentity();
    controller->requestNewTorIdentity();
    ASSERT_TRUE(sent("SIGNAL NEWNYM", 2));
    EXPECT_TRUE(log.contains("[tor] Requesting new identity (SIGNAL NEWNYM)"));
    ASSERT_TRUE(runUntil([&] { return untilCheck() > 4.99; }));
    EXPECT_NEAR(untilCheck(), 5, 1e-9);
    server->clearCommands();
    clock.advance(4.99);
    kit::test::drain();
    // The check that was due 3 s after the first NEWNYM would have been answered and set again.
    EXPECT_EQ(controller->pendingCheckAction(), Action::checkTor);
    EXPECT_NEAR(untilCheck(), 0.01, 1e-6) << "the earlier check was replaced";
    EXPECT_EQ(server->count("getinfo orconn-status"), 0u) << "the earlier check was replaced";
    clock.advance(0.01);
    ASSERT_TRUE(sent("getinfo orconn-status"));
    ASSERT_TRUE(runUntil([&] { return controller->pendingCheckAction() == Action::checkTor; }));
    clock.advance(4.99);
    kit::test::drain();
    EXPECT_EQ(controller->pendingCheckAction(), Action::checkTor);
    EXPECT_NEAR(untilCheck(), 0.01, 1e-6) << "one chain, not one per NEWNYM";
    EXPECT_EQ(server->count("getinfo orconn-status"), 1u) << "one chain, not one per NEWNYM";
}

TEST_F(TorControllerTest, HupRedialsAfterASecondAndResumesMonitoring) {
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    controller->hupTor();
    controller->hupTor();
    ASSERT_TRUE(sent("SIGNAL HUP", 2));
    EXPECT_EQ(controller->pendingCheckAction(), Action::activateTorCheckLoop);
    clock.advance(1);
    ASSERT_TRUE(runUntil([&] { return server->connections() == 2; }));
    ASSERT_TRUE(runUntil([&] { return controller->controllerIsAuthenticated(); }));
    ASSERT_TRUE(settled(Action::checkTor));
    server->clearCommands();
    clock.advance(0.15);
    ASSERT_TRUE(sent("getinfo orconn-status"));
    ASSERT_TRUE(settled(Action::checkTor));
    clock.advance(5);
    ASSERT_TRUE(sent("getinfo orconn-status", 2));
    EXPECT_EQ(server->count("getinfo orconn-status"), 2u);
    EXPECT_EQ(delegate->container->calls.size(), 2u) << "no second home page after a HUP";
}

TEST_F(TorControllerTest, InBackgroundHealthyAnswerArmsNothing) {
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    controller->disableTorCheckLoop2();
    EXPECT_EQ(controller->pendingCheckAction(), Action::none);
    controller->checkTorInBackground();
    EXPECT_TRUE(controller->appInBackground());
    ASSERT_TRUE(sent("getinfo orconn-status"));
    EXPECT_FALSE(controller->isStatusTimeoutPending()) << "the background check has no timeout";
    ASSERT_TRUE(runUntil([&] { return controller->lastReply() == kHealthyOrconn; }));
    clock.advance(10);
    kit::test::drain();
    EXPECT_EQ(controller->pendingCheckAction(), Action::none);
    EXPECT_EQ(server->count("getinfo orconn-status"), 1u);
}

TEST_F(TorControllerTest, InBackgroundBadAnswerStillHups) {
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    controller->disableTorCheckLoop2();
    server->setOrconnMode(FakeControlPort::OrconnMode::notOk);
    controller->checkTorInBackground();
    ASSERT_TRUE(sent("SIGNAL HUP"));
}

TEST_F(TorControllerTest, ForegroundReconnectsAQuarterSecondLater) {
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    controller->appDidBecomeActive2();
    EXPECT_EQ(controller->pendingCheckAction(), Action::activateTorCheckLoop);
    EXPECT_NEAR(untilCheck(), 0.25, 1e-9);
    clock.advance(0.25);
    ASSERT_TRUE(runUntil([&] { return server->connections() == 2; }));
    ASSERT_TRUE(runUntil([&] { return controller->controllerIsAuthenticated(); }));

    // With the connection gone, the HUP goes nowhere and the client dials all the same.
    kit::test::LogCapture log;
    controller->disableTorCheckLoop();
    controller->appDidBecomeActive2();
    EXPECT_TRUE(log.contains("[tor] Came back from background, sending HUP"));
    clock.advance(0.25);
    ASSERT_TRUE(runUntil([&] { return server->connections() == 3; }));
    EXPECT_EQ(server->count("SIGNAL HUP"), 0u);
}

TEST_F(TorControllerTest, NetworkComingBackHupsAndGoingAwayDoesNot) {
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    auto changed = *FakeReachability::changedHook();
    ASSERT_TRUE(changed) << "the controller started the monitor";

    *networkStatus = kit::NetworkStatus::NotReachable;
    changed();
    kit::test::drain();
    EXPECT_EQ(controller->pendingCheckAction(), Action::checkTor);

    kit::test::LogCapture log;
    *networkStatus = kit::NetworkStatus::ReachableViaWWAN;
    changed();
    ASSERT_TRUE(sent("SIGNAL HUP"));
    EXPECT_TRUE(log.contains("[tor] Reachability changed (now online), sending HUP"));
    EXPECT_EQ(controller->pendingCheckAction(), Action::activateTorCheckLoop);
}

TEST_F(TorControllerTest, LostConnectionIsDialledAgainAfterAFifteenthOfASecond) {
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    kit::test::LogCapture log;
    server.reset();  // tor's port goes away
    ASSERT_TRUE(runUntil([&] { return log.contains("[tor] Control Port Disconnected"); }));
    EXPECT_EQ(controller->pendingCheckAction(), Action::activateTorCheckLoop);
    EXPECT_NEAR(untilCheck(), 0.15, 1e-9);
    server =
        std::make_unique<FakeControlPort>(static_cast<std::uint16_t>(controller->torControlPort()));
    clock.advance(0.15);
    ASSERT_TRUE(runUntil([&] { return controller->controllerIsAuthenticated(); }));
}

TEST_F(TorControllerTest, RefusedDialsAreRetriedAtTheRedialPaceNotAtOnce) {
    server.reset();  // tor not listening yet
    start();
    clock.advance(0.15);
    ASSERT_TRUE(settled(Action::activateTorCheckLoop));
    EXPECT_NEAR(untilCheck(), 0.15, 1e-9);
    kit::test::LogCapture log;
    for (int dial = 0; dial < 3; ++dial) {
        clock.advance(0.15);
        ASSERT_TRUE(runUntil([&] {
            return controller->pendingCheckAction() == Action::activateTorCheckLoop &&
                   untilCheck() > 0.1;
        }));
    }
    auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("[tor] Checking Tor Control Port") !=
                                       std::string::npos;
                            }),
              3);
}

TEST_F(TorControllerTest, RefusedAuthenticationIsRetriedWithAFreshCookie) {
    server->refuseAuthentications(2);
    start();
    clock.advance(0.15);
    // Each refusal closes the connection; the client dials again and reads the cookie afresh.
    for (int refused = 1; refused <= 2; ++refused) {
        ASSERT_TRUE(runUntil([&] {
            return server->countPrefix("AUTHENTICATE ") == static_cast<std::size_t>(refused) &&
                   controller->pendingCheckAction() == Action::activateTorCheckLoop;
        }));
        writeCookie(std::string(32, static_cast<char>('\x50' + refused)));
        clock.advance(0.15);
    }
    ASSERT_TRUE(runUntil([&] { return controller->controllerIsAuthenticated(); }));
    EXPECT_EQ(server->connections(), 3);
}

// Authentication that never succeeds before the first 100 %: the app ends (intercepted here).
class TorControllerQuitTest : public TorControllerTest {
  protected:
    void SetUp() override {
        TorControllerTest::SetUp();
        kit::UserDefaults::standard()->setBool(true, "appCrashed");
        kit::UserDefaults::standard()->synchronize();
    }
    // Dials and fails until the process would end; the status it would end with.
    std::optional<int> failAllAuthentications() {
        kit::test::TerminationInterceptor interceptor;
        try {
            start();
            clock.advance(0.15);
            for (int attempt = 0; attempt <= TorController::kAuthenticationRetries; ++attempt) {
                runUntil([&] {
                    return controller->pendingCheckAction() == Action::activateTorCheckLoop;
                });
                clock.advance(0.15);
            }
            runUntil([] { return false; });
        } catch (const kit::test::ProcessTerminated& ended) {
            return ended.status;
        }
        return std::nullopt;
    }
};

TEST_F(TorControllerQuitTest, RefusalBeforeFirstConnectionEndsTheAppAfterFiveRetries) {
    server->refuseAuthentications(1000);
    kit::test::LogCapture log;
    EXPECT_EQ(failAllAuthentications(), 0);
    EXPECT_EQ(server->countPrefix("AUTHENTICATE "),
              static_cast<std::size_t>(TorController::kAuthenticationRetries + 1));
    EXPECT_TRUE(
        log.contains("[tor] Control Port: Got unknown post-authenticate message 515 "
                     "Authentication failed"));
    kit::UserDefaults::resetStandardUserDefaults();
    EXPECT_FALSE(kit::UserDefaults::standard()->boolForKey("appCrashed"))
        << "stored as NO, on disk, before the end";
}

TEST_F(TorControllerQuitTest, PeerThatDoesNotKnowTheCookieGetsNoAuthentication) {
    server->setImpostor(true);
    EXPECT_EQ(failAllAuthentications(), 0);
    EXPECT_EQ(server->countPrefix("AUTHCHALLENGE SAFECOOKIE "),
              static_cast<std::size_t>(TorController::kAuthenticationRetries + 1));
    EXPECT_EQ(server->countPrefix("AUTHENTICATE"), 0u);
    EXPECT_EQ(server->count("getinfo status/bootstrap-phase"), 0u);
}

TEST_F(TorControllerTest, RefusalAfterFirstConnectionHupsTwoAndAHalfSecondsLater) {
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    server->refuseAuthentications(1);
    controller->hupTor();
    clock.advance(1);
    ASSERT_TRUE(runUntil([&] { return controller->pendingCheckAction() == Action::hupTor; }))
        << "a refusal after the first 100 % arms a HUP";
    EXPECT_NEAR(untilCheck(), 2.5, 1e-9);
    EXPECT_FALSE(controller->isStatusTimeoutPending());
    clock.advance(2.5);
    ASSERT_TRUE(settled(Action::activateTorCheckLoop));
    clock.advance(1);
    ASSERT_TRUE(runUntil([&] { return controller->controllerIsAuthenticated(); }));
}

TEST_F(TorControllerTest, ReplyBeforeAnyCommandAuthenticatesNothing) {
    writesCookie = false;
    start();
    clock.advance(0.15);
    ASSERT_TRUE(runUntil([&] { return server->connections() == 1; }));
    server->sendUnasked("250 OK\r\n");
    ASSERT_TRUE(runUntil([&] {
        return server->unaskedDelivered() && controller->bytesReceived() == server->bytesSent();
    }));
    EXPECT_EQ(controller->lastReply(), "250 OK\r\n") << "the client read it as a whole reply";
    EXPECT_FALSE(controller->controllerIsAuthenticated());
    // Then the cookie comes: the first thing the client says is its challenge, so nothing was
    // sent in answer to the unasked reply.
    writeCookie(std::string(32, '\x42'));
    clock.advance(0.05);
    ASSERT_TRUE(runUntil([&] { return controller->controllerIsAuthenticated(); }));
    auto commands = server->commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front().rfind("AUTHCHALLENGE SAFECOOKIE ", 0), 0u) << commands.front();
}

TEST_F(TorControllerTest, TorThreadEndingIsShownOnceAndEndsEveryDial) {
    server.reset();  // this tor never opened its port
    endsWith = "[warn] Failed to parse/validate config: Unknown option 'Bogus'.  Failing.";
    kit::test::LogCapture log;
    start();
    ASSERT_TRUE(runUntil([&] { return controller->torHasEnded(); }));
    EXPECT_EQ(delegate->container->calls, std::vector<std::string>{"failure " + *endsWith});
    EXPECT_TRUE(log.contains("[tor] tor has stopped: " + *endsWith));
    EXPECT_EQ(controller->pendingCheckAction(), Action::none) << "the first dial was cancelled";

    // Nothing brings the dialling back: not the clock, a HUP, the foreground or the network.
    controller->hupTor();
    controller->appDidBecomeActive2();
    controller->reachabilityChanged();
    controller->torDidEnd("again");
    for (int step = 0; step < 20; ++step) {
        clock.advance(1);
        kit::test::drain();
    }
    EXPECT_EQ(controller->pendingCheckAction(), Action::none);
    EXPECT_FALSE(controller->isStatusTimeoutPending());
    EXPECT_FALSE(log.contains("[tor] Checking Tor Control Port"));
    EXPECT_EQ(delegate->container->calls.size(), 1u) << "told once";
}

TEST_F(TorControllerTest, TorThreadEndingAfterTheFirstConnectionClosesTheConnection) {
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    controller->torDidEnd("[err] tor stopped");
    EXPECT_EQ(delegate->container->calls.back(), "failure [err] tor stopped");
    EXPECT_EQ(controller->pendingCheckAction(), Action::none) << "the five-second check is gone";
    // The check would have sent its query and armed its timeout on this turn of the clock.
    clock.advance(5);
    kit::test::drain();
    EXPECT_EQ(controller->pendingCheckAction(), Action::none);
    EXPECT_FALSE(controller->isStatusTimeoutPending());
    EXPECT_EQ(delegate->container->calls.size(), 3u);
}

}  // namespace
}  // namespace tavrin
