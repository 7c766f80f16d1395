// The sign-out from the sync screens while a sync runs: the overlay covers the window, the
// "stopping" message shows, nothing is erased until the running sync has ended; then the erase,
// the sync screens closed, the overlay gone and the sign-in asked for, in that order, with the
// full reset still pending.

#include "Weave/LogoutController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/RecordingWeaveService.h"
#include "Weave/SyncScreenTestSupport.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/BusyOverlay.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TestDriver.h"

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;
using kit::Value;

// What the sign-out asked of the app, in order, with whether the sync screens and the overlay
// were still up at that moment.
std::function<void(const std::string&)> recorder(Strings& calls,
                                                 std::shared_ptr<kit::ViewController> root) {
    return [&calls, root](const std::string& call) {
        calls.push_back(call + (root->presentedViewController() ? " screens" : "") +
                        (kit::test::modalCover() == "the busy overlay" ? " overlay" : ""));
    };
}

class LogoutControllerTest : public test::SyncScreenTest {
  protected:
    void SetUp() override {
        SyncScreenTest::SetUp();
        service->onCall = recorder(calls, root);
        presentOverRoot(std::make_shared<kit::NavigationController>(logout));
    }
    void TearDown() override {
        Riruzoze::setWorkerThread(nullptr);
        setInProgress(false);
        SyncScreenTest::TearDown();
    }
    static void setInProgress(bool running) {
        auto& sync = Riruzoze::syncLock();
        std::lock_guard lock(sync.mutex);
        sync.inProgress = running;
        sync.condition.notify_all();
    }
    // Turns the main loop until `done`, letting the animations' time pass between turns; gives
    // up after a minute of real time.
    static bool runUntil(const std::function<bool()>& done) {
        const auto start = std::chrono::steady_clock::now();
        while (!done()) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) return false;
            kit::RunLoop::main()->runUntil(done, 0.01);
            kit::test::wait(0.05);
        }
        return true;
    }

    Strings calls;
    std::shared_ptr<LogoutController> logout = std::make_shared<LogoutController>();
};

TEST_F(LogoutControllerTest, WaitsForTheRunningSyncThenErasesClosesAndAsksForTheSignIn) {
    EXPECT_EQ(logout->title(), kit::localized("TavrinBrowser"));
    auto worker = std::make_shared<kit::Thread>();
    Riruzoze::setWorkerThread(worker);
    setInProgress(true);

    ASSERT_TRUE(kit::test::tap(kit::test::findView(kit::localized("Sign Out Now"))));
    EXPECT_EQ(kit::test::modalCover(), "the busy overlay");
    EXPECT_TRUE(kit::UserDefaults::standard()->boolForKey(kNeedsFullResetKey));
    ASSERT_TRUE(runUntil([&] { return !calls.empty(); }));
    EXPECT_EQ(calls,
              (Strings{"message " + kit::localized("stopping") + " screens overlay"}));
    // The sign-out thread cancelled the run and waits for it: a tap reaches nothing beneath.
    ASSERT_TRUE(runUntil([&] { return worker->isCancelled(); }));
    EXPECT_TRUE(kit::test::isCovered(*logout->view()));

    // The run's end step.
    Riruzoze::setWorkerThread(nullptr);
    setInProgress(false);
    ASSERT_TRUE(runUntil([&] { return calls.size() == 3; })) << testing::PrintToString(calls);
    EXPECT_EQ(calls,
              (Strings{"message " + kit::localized("stopping") + " screens overlay",
                       "erase screens overlay", "login"}));
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_TRUE(kit::test::modalCover().empty());
    // The erase of the app removes the flag itself later; this screen leaves it set.
    EXPECT_TRUE(kit::UserDefaults::standard()->boolForKey(kNeedsFullResetKey));
}

TEST_F(LogoutControllerTest, WithNoSyncRunningTheSignOutGoesStraightThrough) {
    ASSERT_TRUE(kit::test::tap(kit::test::findView(kit::localized("Sign Out Now"))));
    ASSERT_TRUE(runUntil([&] { return calls.size() == 3; })) << testing::PrintToString(calls);
    EXPECT_EQ(calls.back(), "login");
    EXPECT_TRUE(kit::test::modalCover().empty());
}

}  // namespace
}  // namespace tavrin
