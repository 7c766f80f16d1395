// The control client against a real in-process tor whose network is disabled.
//
// tor can run only once per process, so each scenario runs in a child process of its own
// (a death-test style re-execution of this binary) and reports its failures from there.

#include <gtest/gtest.h>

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
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    kit::FileManager::defaultManager()->removeItemAtPath(home);
}

TEST(TorControllerIntegrationTest, OfflineTorAuthenticatesAndAnswersEveryCommand) {
    runInOwnProcess("offline", offlineScenario);
}

}  // namespace
}  // namespace tavrin
