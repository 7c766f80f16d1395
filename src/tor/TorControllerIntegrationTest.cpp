// The control client against a real in-process tor whose network is disabled.
//
// tor can run only once per process, so each scenario runs in a child process of its own
// (a death-test style re-execution of this binary) and reports its failures from there.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Clock.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Thread.h"
#include "tor/RecordingTorBrowserContainer.h"
#include "tor/TorController.h"
#include "tor/TorLogRelay.h"
#include "tor/TorWrapper.h"
#include "tor/Torrc.h"

namespace tavrin {
namespace {

bool runUntil(const std::function<bool()>& predicate, double seconds = 30) {
    return kit::RunLoop::main()->runUntil(predicate, seconds);
}

// The bundle's torrc with network access switched off: this tor reaches nothing at all.
void installOfflineTorrc() {
    ASSERT_EQ(Torrc::standard().initTorrc(), std::nullopt);
    std::ofstream(Torrc::standard().path(), std::ios::app) << "\nDisableNetwork 1\n";
}

void offlineScenario() {
    installOfflineTorrc();
    auto delegate = std::make_shared<test::RecordingTorAppDelegate>();
    auto controller = TorController::make(delegate);
    controller->startTor();

    ASSERT_TRUE(runUntil([&] { return controller->controllerIsAuthenticated(); }))
        << "the client authenticates with tor's own cookie";
    ASSERT_TRUE(runUntil([&] { return delegate->container->renders().size() >= 2; }))
        << "bootstrap answers are shown while polling";
    for (const auto& render : delegate->container->renders()) {
        EXPECT_NE(render.find("250-status/bootstrap-phase="), std::string::npos) << render;
        EXPECT_NE(render.find("BOOTSTRAP PROGRESS=0 "), std::string::npos) << render;
    }
    EXPECT_FALSE(controller->didFirstConnect());
    EXPECT_TRUE(delegate->container->otherCalls().empty());

    controller->requestNewTorIdentity();
    ASSERT_TRUE(runUntil([&] { return controller->lastReply() == "250 OK\r\n"; }))
        << "SIGNAL NEWNYM answered";
    ASSERT_TRUE(runUntil([&] { return controller->lastReply() != "250 OK\r\n"; }));

    controller->hupTor();
    ASSERT_TRUE(runUntil([&] { return controller->lastReply() == "250 OK\r\n"; }))
        << "SIGNAL HUP answered";
    EXPECT_EQ(controller->pendingCheckAction(), TorController::CheckAction::activateTorCheckLoop)
        << "its answer leaves the redial in place";
    ASSERT_TRUE(runUntil([&] { return !controller->controllerIsAuthenticated(); }));
    ASSERT_TRUE(runUntil([&] { return controller->controllerIsAuthenticated(); }))
        << "redialled after the HUP and authenticated again";
    ASSERT_TRUE(runUntil([&] {
        return controller->lastReply().find("BOOTSTRAP PROGRESS=0 ") != std::string::npos;
    }));
    EXPECT_TRUE(controller->torThread()->isExecuting()) << "tor still runs";
}

// tor refuses to start: the container hears it once, with tor's own reason, and the client stops
// dialling.
void refusedScenario(const std::function<void()>& breakIt, const std::string& reasonPart) {
    installOfflineTorrc();
    breakIt();
    auto delegate = std::make_shared<test::RecordingTorAppDelegate>();
    auto controller = TorController::make(delegate);
    controller->startTor();

    ASSERT_TRUE(runUntil([&] { return controller->torHasEnded(); })) << "tor's end is noticed";
    const auto calls = delegate->container->calls;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("failure ", 0), 0u) << calls[0];
    EXPECT_NE(calls[0].find(reasonPart), std::string::npos) << calls[0];
    EXPECT_TRUE(runUntil([&] { return controller->torThread()->isFinished(); }));
    EXPECT_EQ(controller->pendingCheckAction(), TorController::CheckAction::none)
        << "no dial is left";
    EXPECT_FALSE(controller->isStatusTimeoutPending());
}

void garbageLineScenario() {
    refusedScenario(
        [] {
            std::ofstream(Torrc::standard().path(), std::ios::app)
                << "ThisIsNoTorOption at all\n";
        },
        "Unknown option 'ThisIsNoTorOption'");
}

void torrcDirectoryScenario() {
    refusedScenario(
        [] {
            auto files = kit::FileManager::defaultManager();
            ASSERT_TRUE(files->removeItemAtPath(Torrc::standard().path()));
            ASSERT_TRUE(files->createDirectoryAtPath(Torrc::standard().path(), true));
        },
        "Unable to open configuration file");
}

void cookieDirectoryScenario() {
    refusedScenario(
        [] {
            ASSERT_TRUE(kit::FileManager::defaultManager()->createDirectoryAtPath(
                TorWrapper::cookiePath(), true));
        },
        "control_auth_cookie\": Is a directory");
}

// Runs `scenario` in a child process with its own sandbox under the build directory. The child
// ends with tor still running, so the sandbox is removed here, once the child is gone.
void runInOwnProcess(const std::string& name, const std::function<void()>& scenario) {
    const std::string home = std::string(TAVRIN_BINARY_DIR) + "/tor-integration/" + name;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kit::FileManager::defaultManager()->removeItemAtPath(home);
            if (!kit::Sandbox::setHome(home)) std::_Exit(2);
            scenario();
            // The failures were printed to standard output, which tor's log relay now carries.
            std::fflush(stdout);
            TorLogRelay::shared().flush();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    kit::FileManager::defaultManager()->removeItemAtPath(home);
}

TEST(TorControllerIntegrationTest, OfflineTorAuthenticatesAndAnswersEveryCommand) {
    runInOwnProcess("offline", offlineScenario);
}

TEST(TorControllerIntegrationTest, TorrcWithAGarbageLineStopsTorWithItsReason) {
    runInOwnProcess("garbage-line", garbageLineScenario);
}

TEST(TorControllerIntegrationTest, TorrcThatIsADirectoryStopsTorWithItsReason) {
    runInOwnProcess("torrc-directory", torrcDirectoryScenario);
}

TEST(TorControllerIntegrationTest, CookieThatIsADirectoryStopsTorWithItsReason) {
    runInOwnProcess("cookie-directory", cookieDirectoryScenario);
}

}  // namespace
}  // namespace tavrin
