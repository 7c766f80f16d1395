// The sync settings inside a presented navigation controller, over a real store and keychain in a
// temporary sandbox: the account and the counts, the sync button's two faces and what it does,
// the observers only while on screen, the start screen's reset, and the sign-out and about
// screens it leads to.

#include "Weave/SettingsController.h"

#include <gtest/gtest.h>

#include <mutex>

#include "Weave/AboutScreen.h"
#include "Weave/LogoutController.h"
#include "Weave/NetworkAndStorage/CryptoUtils.h"
#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/RecordingWeaveService.h"
#include "Weave/SyncScreenTestSupport.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/Thread.h"
#include "kit/security/KeychainItem.h"
#include "kit/ui/Image.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TestDriver.h"
#include "store/Store.h"

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;
using kit::Value;


Value tabSet(const std::string& client, int count) {
    Value tabs = Value::array({});
    for (int i = 0; i < count; ++i) {
        const std::string url = "https://" + client + std::to_string(i) + ".test/";
        tabs.append(Value::dictionary(
            {{"title", url}, {"urlHistory", Value::array({Value(url)})}, {"lastUsed", 100}}));
    }
    return Value::dictionary({{"clientName", client}, {"tabs", tabs}});
}

// The id also makes the title and the host, so distinct ids are enough to give distinct bookmarks.
Value bookmark(const std::string& id) {
    return Value::dictionary({{"id", id},
                              {"type", "bookmark"},
                              {"title", id},
                              {"parentid", "menu"},
                              {"bmkUri", "https://" + id + ".test/"},
                              {"modified", 100},
                              {"sortindex", 1}});
}

// Stands in for a sync's progress report. An empty message still travels as a text under the key,
// and the tests use it to say that the sync has ended.
void postStatus(const std::string& message) {
    kit::NotificationCenter::defaultCenter()->post(
        kSyncStatusChangedNotification, nullptr,
        Value::dictionary({{kSyncStatusMessageKey, message}}));
}

// The account, tabs, bookmarks and history are in place before the screen is presented, so a test
// can expect filled labels without asking for a refresh. The worker thread, the progress flag and
// the reset function are static state that outlives a fixture, which is why TearDown puts each of
// them back.
class SettingsControllerTest : public test::SyncScreenTest {
  protected:
    void SetUp() override {
        SyncScreenTest::SetUp();
        SettingsController::setFavouritesReset([this] {
            // Noting the refresh count at the moment of the reset lets a test tell which of the
            // two came first.
            resets.push_back(service->refreshes);
        });
        kit::KeychainItem(kCredentialsItem).setObject("alice", kit::KeychainItem::kAccount);
        auto store = Store::getStore();
        // Two clients with 2 and 3 tabs: the label has to show the sum over the clients, 5, not
        // the number of clients.
        ASSERT_TRUE(store->installTabSetDictionary(
            Value::dictionary({{"a", tabSet("desk", 2)}, {"b", tabSet("phone", 3)}})));
        store->updateBookmarksAdding({bookmark("b1"), bookmark("b2"), bookmark("b3")}, {});
        store->updateHistoryAdding({Value::dictionary({{"id", "h1"},
                                                       {"histUri", "https://h1.test/"},
                                                       {"title", "H"},
                                                       {"modified", 1.0},
                                                       {"sortindex", 100}})},
                                   {}, false);
        // The navigation controller is what the about and sign-out screens are pushed onto.
        presentOverRoot(std::make_shared<kit::NavigationController>(settings));
        ASSERT_EQ(root->presentedViewController(), settings->navigationController());
    }
    void TearDown() override {
        Riruzoze::setWorkerThread(nullptr);
        setInProgress(false);
        // The installed function captures this fixture, so it must not stay behind once the
        // fixture is gone.
        SettingsController::setFavouritesReset({});
        SyncScreenTest::TearDown();
        // The sandbox is a member and is destroyed after TearDown, so the store is deleted while
        // its directory still exists.
        Store::deleteStore();
    }
    // Sets the flag under the lock's own mutex, which lets a test pretend that a sync is running
    // without any sync code at work.
    static void setInProgress(bool running) {
        auto& sync = Riruzoze::syncLock();
        std::lock_guard lock(sync.mutex);
        sync.inProgress = running;
    }
    // The order is account, tabs, bookmarks, history; the expected lists follow it.
    Strings labels() {
        return {settings->userName->text(), settings->numTabs->text(), settings->numBmks->text(),
                settings->numHist->text()};
    }
    void expectSyncButton(const std::string& title, const char* normal, const char* pressed) {
        auto button = settings->syncButton;
        EXPECT_EQ(button->titleForState(kit::ControlState::normal), title);
        EXPECT_EQ(button->backgroundImageForState(kit::ControlState::normal),
                  kit::Image::named(normal));
        EXPECT_EQ(button->backgroundImageForState(kit::ControlState::highlighted),
                  kit::Image::named(pressed));
        // If the picture were missing, both sides of the comparison above could be null and still
        // be equal; this shows that it really loads.
        EXPECT_TRUE(kit::Image::named(normal));
    }

    std::shared_ptr<SettingsController> settings = std::make_shared<SettingsController>();
    std::vector<int> resets;  // the refresh count at each reset of the favourites
};

TEST_F(SettingsControllerTest, ShowsTheAccountAndTheStoresCounts) {
    EXPECT_EQ(settings->title(), kit::localized("Settings"));
    EXPECT_TRUE(kit::test::findView(kit::localized("Sign Out")));
    EXPECT_TRUE(kit::test::findView(kit::localized("Cancel")));
    EXPECT_EQ(labels(), (Strings{"alice", "5", "3", "1"}));

    // Fresh data on screen reads the store again.
    Store::getStore()->installTabSetDictionary(Value::dictionary({{"a", tabSet("desk", 1)}}));
    kit::NotificationCenter::defaultCenter()->post(kWeaveDataRefreshNotification, nullptr);
    // The new dictionary replaces both clients with "desk" and its single tab, so 5 becomes 1
    // while the other labels keep their values.
    EXPECT_EQ(labels(), (Strings{"alice", "1", "3", "1"}));
}

TEST_F(SettingsControllerTest, TheSyncButtonFollowsTheStatusOnlyWhileOnScreen) {
    expectSyncButton(kit::localized("Refresh"), "button-medium-default.png",
                     "button-medium-pressed.png");
    EXPECT_TRUE(settings->spinMessage->isHidden());

    postStatus("Fetching tabs");
    expectSyncButton(kit::localized("Stop"), "button-stop.png", "button-stop-pressed.png");
    EXPECT_FALSE(settings->spinMessage->isHidden());
    EXPECT_EQ(settings->spinMessage->text(), "Fetching tabs");
    EXPECT_TRUE(settings->spinner->isAnimating());
    // A second text during a running sync replaces the message.
    postStatus("Fetching bookmarks");
    EXPECT_EQ(settings->spinMessage->text(), "Fetching bookmarks");

    postStatus("");
    expectSyncButton(kit::localized("Refresh"), "button-medium-default.png",
                     "button-medium-pressed.png");
    EXPECT_TRUE(settings->spinMessage->isHidden());
    EXPECT_FALSE(settings->spinner->isAnimating());

    // Off screen neither notification reaches the screen.
    settings->viewWillDisappear(false);
    postStatus("Fetching tabs");
    Store::getStore()->installTabSetDictionary(Value::dictionary({}));
    kit::NotificationCenter::defaultCenter()->post(kWeaveDataRefreshNotification, nullptr);
    // The store has no tabs left by now, so an observer still at work would have turned the 5 into
    // 0 and shown the message.
    EXPECT_TRUE(settings->spinMessage->isHidden());
    EXPECT_EQ(labels(), (Strings{"alice", "5", "3", "1"}));
    // Pairs with the disappearance called by hand above, so teardown finds the screen in its
    // on-screen state.
    settings->viewWillAppear(false);
}

TEST_F(SettingsControllerTest, TheSyncButtonStopsARunningSyncOrStartsOne) {
    // This thread has no body and is never started; it is there only to record that it was
    // cancelled.
    auto worker = std::make_shared<kit::Thread>();
    Riruzoze::setWorkerThread(worker);
    setInProgress(true);
    // The button is titled "Stop" only after a status text, and the tap below finds it by that
    // title.
    postStatus("Fetching bookmarks");
    ASSERT_TRUE(kit::test::tap(kit::test::findView(kit::localized("Stop"))));
    EXPECT_TRUE(worker->isCancelled());
    // The spinner stays at the worker's last message until its end step says so.
    EXPECT_EQ(settings->spinMessage->text(), "Fetching bookmarks");
    EXPECT_FALSE(settings->spinMessage->isHidden());
    // The test plays the worker's end step itself, as no worker runs that could post it.
    postStatus("");
    EXPECT_TRUE(settings->spinMessage->isHidden());
    // Both traces of the pretended sync have to go, or the next tap would meet a sync that seems
    // to be running.
    Riruzoze::setWorkerThread(nullptr);
    setInProgress(false);

    // No sync runs: the button starts one. Without a stored account it asks for the sign-in and
    // ends.
    kit::KeychainItem(kCredentialsItem).resetKeychainItem();
    // The stored credentials and the manager held in memory are both dropped, so that the new sync
    // finds no account in either place.
    CryptoUtils::discardManager();
    ASSERT_TRUE(kit::test::tap(kit::test::findView(kit::localized("Refresh"))));
    // The sync ends some time after the tap has returned, so the main run loop turns until the
    // recording service has counted a stop. Only then is the number of sign-in requests final
    // enough to compare.
    ASSERT_TRUE(kit::RunLoop::main()->runUntil([this] { return service->stops > 0; }, 30));
    EXPECT_EQ(service->logins, 1);
}

TEST_F(SettingsControllerTest, ResetStartScreenResetsTheTilesThenRefreshesTheViews) {
    ASSERT_TRUE(kit::test::tap(kit::test::findView(kit::localized("Reset Start Screen"))));
    // The recorded 0 means that no refresh had happened when the tiles were reset. In the opposite
    // order the list would hold 1, while the refresh count below would be the same.
    EXPECT_EQ(resets, (std::vector<int>{0}));
    EXPECT_EQ(service->refreshes, 1);
}

TEST_F(SettingsControllerTest, LeadsToTheAboutAndSignOutScreensAndCancelCloses) {
    auto nav = settings->navigationController();
    ASSERT_TRUE(kit::test::tap(kit::test::findView(kit::localized("About"))));
    // The transition needs time on the clock before the new screen is looked up as the top one.
    kit::test::wait(1);
    EXPECT_TRUE(std::dynamic_pointer_cast<AboutScreen>(nav->topViewController()));
    // The settings have to be on top again before the next button can be found and tapped.
    nav->popViewController(false);
    kit::test::settle();
    ASSERT_TRUE(kit::test::tap(kit::test::findView(kit::localized("Sign Out"))));
    kit::test::wait(1);
    EXPECT_TRUE(std::dynamic_pointer_cast<LogoutController>(nav->topViewController()));
    nav->popViewController(false);
    kit::test::settle();
    ASSERT_TRUE(kit::test::tap(kit::test::findView(kit::localized("Cancel"))));
    kit::test::wait(1);
    // Cancel closes the whole navigation controller, so the root presents nothing afterwards.
    EXPECT_FALSE(root->presentedViewController());
}

// Called by hand while the screen is presented. A null pointer shows that the controller gave up
// its own share of a view, whoever else may still hold one; four of the eight views are checked.
TEST_F(SettingsControllerTest, UnloadLetsGoOfTheLayout) {
    settings->viewDidUnload();
    EXPECT_FALSE(settings->userName);
    EXPECT_FALSE(settings->syncButton);
    EXPECT_FALSE(settings->spinner);
    EXPECT_FALSE(settings->contentView);
}

}  // namespace
}  // namespace tavrin
