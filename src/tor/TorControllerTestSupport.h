#pragma once

// A Tor control client on the fake control port, for the tests of the client and of the screens
// that drive it: the controller's tor thread is a stand-in that writes the authentication cookie
// as tor does (and, when told, ends with a reason, on the main thread as the real one does), the
// port is `FakeControlPort` on the controller's control port, and the network's reachability is
// a status the test sets. The owner keeps the sandbox and the manual clock that it is given.
// Tests only; main thread.

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/Thread.h"
#include "kit/net/Reachability.h"
#include "tor/FakeControlPortTestSupport.h"
#include "tor/RecordingTorBrowserContainer.h"
#include "tor/TorController.h"
#include "tor/TorWrapper.h"

namespace tavrin::test {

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

// Writes tor's authentication cookie as tor does.
inline void writeCookie(const std::string& bytes) {
    std::ofstream(TorWrapper::cookiePath(), std::ios::binary) << bytes;
}

class FakeTor {
  public:
    explicit FakeTor(kit::test::ManualClockScope& clock) : clock_(clock) {
        kit::Reachability::setBackendFactory([status = networkStatus](const auto&) {
            return std::make_unique<FakeReachability>(status);
        });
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
    ~FakeTor() {
        controller.reset();
        server.reset();
        kit::Reachability::setBackendFactory({});
    }
    FakeTor(const FakeTor&) = delete;
    FakeTor& operator=(const FakeTor&) = delete;

    // Runs the main loop until `predicate` holds.
    bool runUntil(const std::function<bool()>& predicate) { return runMainLoopUntil(predicate); }
    // Starts tor and waits until the fake tor wrote its cookie.
    void start() {
        controller->startTor();
        controller->torThread()->join();
    }
    // Starts, dials and authenticates.
    void authenticate() {
        start();
        clock_.advance(0.15);
        EXPECT_TRUE(runUntil([&] { return controller->controllerIsAuthenticated(); }));
    }
    // Waits until the client has sent `command` `times` times in all.
    bool sent(const std::string& command, std::size_t times = 1) {
        return runUntil([&] { return server->count(command) >= times; });
    }
    // Waits until the bootstrap answers have reached 100 %.
    void bootstrap() {
        server->setProgress(100);
        authenticate();
        EXPECT_TRUE(runUntil([&] { return controller->didFirstConnect(); }));
    }

    std::shared_ptr<kit::NetworkStatus> networkStatus =
        std::make_shared<kit::NetworkStatus>(kit::NetworkStatus::ReachableViaWiFi);
    std::shared_ptr<RecordingTorAppDelegate> delegate =
        std::make_shared<RecordingTorAppDelegate>();
    bool writesCookie = true;
    std::optional<std::string> endsWith;  // the fake tor thread ends with this reason
    std::shared_ptr<TorController> controller;
    std::unique_ptr<FakeControlPort> server;

  private:
    kit::test::ManualClockScope& clock_;
};

}  // namespace tavrin::test
