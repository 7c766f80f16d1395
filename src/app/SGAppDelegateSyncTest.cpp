#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Weave/NetworkAndStorage/WeaveService.h"
#include "app/AppLifecycleTestSupport.h"
#include "app/SGAppDelegate.h"
#include "app/SyncAccountService.h"
#include "chrome/SGNavViewController.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/Value.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/InterfaceOrientation.h"
#include "kit/ui/TestDriver.h"

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;

// The sync account's side of the sign-in: remembers each deletion of the keys, and whether the
// sign-in screen was already up when it happened.
class RecordingSyncAccountService : public SyncAccountService {
  public:
    explicit RecordingSyncAccountService(std::function<bool()> presenting)
        : presenting_(std::move(presenting)) {}
    void deletePrivateKeys() override {
        calls.push_back(presenting_() ? "deletePrivateKeys after the sign-in showed"
                                      : "deletePrivateKeys");
    }
    Strings calls;

  private:
    std::function<bool()> presenting_;
};

class SGAppDelegateSyncTest : public test::AppLifecycleFixture {
  protected:
    void SetUp() override {
        AppLifecycleFixture::SetUp();
        launch();
        connectTor();
        account_ = std::make_shared<RecordingSyncAccountService>(
            [this] { return container->presentedViewController() != nullptr; });
        SyncAccountService::setShared(account_);
        auto center = kit::NotificationCenter::defaultCenter();
        statusObservation_ = center->addObserver(
            kSyncStatusChangedNotification, nullptr, [this](const kit::Notification& n) {
                const kit::Value message = n.userInfo()[kSyncStatusMessageKey];
                statuses_.push_back(message.isNull()
                                        ? "(no Message)"
                                        : "'" + message.string().value_or("(not text)") + "'");
                onMain_.push_back(kit::isMainThread());
            });
    }
    void TearDown() override {
        SyncAccountService::setShared(nullptr);
        AppLifecycleFixture::TearDown();
    }
    void answer(const std::string& button) {
        ASSERT_TRUE(kit::test::tapAlertButton(button));
        clock.advance(0.3);
        kit::test::drain();
    }

    std::shared_ptr<RecordingSyncAccountService> account_;
    kit::ObserverToken statusObservation_;
    Strings statuses_;
    std::vector<bool> onMain_;
};

TEST_F(SGAppDelegateSyncTest, TheDelegateIsTheServiceFromTheLaunchOn) {
    EXPECT_EQ(gWeaveService.lock().get(), static_cast<WeaveService*>(delegate.get()));
}

TEST_F(SGAppDelegateSyncTest, ProgressAlwaysCarriesAMessage) {
    delegate->startProgressSpinnersWithMessage("Syncing...");
    delegate->changeProgressSpinnersMessage("Tabs");
    delegate->stopProgressSpinners();
    EXPECT_EQ(statuses_, (Strings{"'Syncing...'", "'Tabs'", "''"}));

    const void* refreshed = nullptr;
    auto refresh = kit::NotificationCenter::defaultCenter()->addObserver(
        kWeaveDataRefreshNotification, nullptr,
        [&](const kit::Notification& n) { refreshed = n.object(); });
    delegate->refreshViews();
    EXPECT_EQ(refreshed, delegate.get());
}

TEST_F(SGAppDelegateSyncTest, ReportsShowTheirAlerts) {
    struct Case {
        const char* name;
        bool authentication;
        kit::Value info;
        const char* title;
        Strings buttons;
    };
    const Case cases[] = {
        {"an error",
         false,
         kit::Value::dictionary({{"title", "Sync"}, {"message", "It broke"}}),
         "Sync",
         {"OK"}},
        {"an error without a title",
         false,
         kit::Value::dictionary({{"message", "It broke"}}),
         "",
         {"OK"}},
        {"an authentication error",
         true,
         kit::Value::dictionary({{"title", "Account"}, {"message", "It broke"}}),
         "Account",
         {"Not Now", "Sign In"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::test::LogCapture log;
        if (c.authentication) {
            delegate->reportAuthErrorWithMessage(c.info);
        } else {
            delegate->reportErrorWithInfo(c.info);
        }
        auto alert = kit::test::topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), c.title);
        EXPECT_EQ(alert->message(), "It broke");
        Strings buttons;
        for (int i = 0; i < alert->numberOfButtons(); ++i) {
            buttons.push_back(alert->buttonTitleAtIndex(i));
        }
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_TRUE(log.contains("Error: It broke"));
        answer(c.buttons.front());
        EXPECT_FALSE(kit::test::topAlert());
    }
    EXPECT_TRUE(account_->calls.empty()) << "neither \"OK\" nor \"Not Now\" signs in";
    EXPECT_FALSE(container->presentedViewController());
}

TEST_F(SGAppDelegateSyncTest, SignInForgetsTheKeysThenShowsTheWelcomePage) {
    const auto tabsBefore = container->count();
    // An incoming link's alert answered earlier: "Sign In" must not reopen it.
    ASSERT_TRUE(kit::Application::shared().openURLFromApplication(
        kit::URL::URLWithString("tavrinbrowser://old.example/").value()));
    answer("Cancel");

    delegate->reportAuthErrorWithMessage(
        kit::Value::dictionary({{"title", "Account"}, {"message", "Sign in again"}}));
    answer("Sign In");

    EXPECT_EQ(account_->calls, Strings{"deletePrivateKeys"});
    auto navigation =
        std::dynamic_pointer_cast<SGNavViewController>(container->presentedViewController());
    ASSERT_TRUE(navigation);
    ASSERT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(navigation->viewControllers().front()->className(), "WelcomePage");
    EXPECT_EQ(navigation->modalPresentationStyle(), kit::ModalPresentationStyle::formSheet);
    EXPECT_EQ(navigation->modalTransitionStyle(), kit::ModalTransitionStyle::coverVertical);
    EXPECT_FALSE(navigation->shouldAutorotate());
    EXPECT_EQ(navigation->supportedInterfaceOrientations(),
              kit::InterfaceOrientationMask::portrait);
    EXPECT_EQ(container->count(), tabsBefore) << "no tab opened";
}

TEST_F(SGAppDelegateSyncTest, OperationsFromASyncThreadRunOnTheMainThread) {
    std::atomic<bool> canConnect{false};
    auto worker = std::make_shared<kit::Thread>([&] {
        canConnect = gWeaveService.lock()->canConnectToInternet();
        WeaveService::performOnMainThread(
            [](WeaveService& service) { service.startProgressSpinnersWithMessage("Syncing..."); });
        WeaveService::performOnMainThread(
            [](WeaveService& service) { service.stopProgressSpinners(); });
    });
    worker->start();
    worker->join();
    EXPECT_TRUE(canConnect);
    EXPECT_TRUE(statuses_.empty()) << "not before the main run loop's next turn";
    kit::test::drain();
    EXPECT_EQ(statuses_, (Strings{"'Syncing...'", "''"}));
    EXPECT_EQ(onMain_, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace tavrin
