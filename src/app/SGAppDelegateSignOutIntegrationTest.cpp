// The sign-out from the sync screens while a run's bookmark fetch is held by the local storage
// fake (tools/fakes/sync_storage.py, over TLS through the URL protocol and an in-process SOCKS
// server), with the real delegate as the sync service: the sign-out waits for the worker, the
// delegate's own erase empties the store and the keychain, and the full reset asked for runs at
// the next return to the front.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Weave/LogoutController.h"
#include "Weave/NetworkAndStorage/CryptoUtils.h"
#include "Weave/NetworkAndStorage/Fetcher.h"
#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "Weave/NetworkAndStorage/SyncStorageFakeTestSupport.h"
#include "Weave/NetworkAndStorage/SyncTestSupport.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "app/AppLifecycleTestSupport.h"
#include "browser/FakeServiceTestSupport.h"
#include "browser/ProtocolThroughSocksTestSupport.h"
#include "browser/SGHTTPURLProtocol.h"
#include "chrome/SGNavViewController.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/security/KeychainItem.h"
#include "kit/security/TestCertificates.h"
#include "kit/security/TrustedCAScope.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TestDriver.h"
#include "settings/SettingsFile.h"
#include "settings/UserDefaultKeys.h"
#include "store/Store.h"

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;
using kit::Value;

using test::dict;

class SGAppDelegateSignOutIntegrationTest : public test::AppLifecycleFixture {
  protected:
    // As the app's start does.
    static void SetUpTestSuite() { test::ProtocolThroughSocks::registerProtocol(); }
    static void TearDownTestSuite() { test::ProtocolThroughSocks::unregisterProtocol(); }

    void SetUp() override {
        kit::Bundle::setMainBundlePath(TAVRIN_BUNDLE_DIR);
        AppLifecycleFixture::SetUp();
        launch();
        connectTor();
        test::ProtocolThroughSocks::useSocksPortCheckingCertificates(socks_.port());
        Riruzoze::forgetPathTable();
        certificates_.server({"sync.test"}).write(sandbox.path(), "sync");

        // Two devices' tabs, then a bookmark fetch the fake answers only once released.
        fake_ = test::startSyncStorageFake(
            sandbox.path(),
            dict({{"name", "sign-out"},
                  {"answers",
                   Value::array({dict({{"path", "storage/bookmarks"}, {"hold", true}})})}}),
            "requests");
        ASSERT_TRUE(fake_->isRunning()) << fake_->failure();
        test::useCustomSyncServer("https://sync.test:" + std::to_string(fake_->port()) + "/");

        statusObservation_ = kit::NotificationCenter::defaultCenter()->addObserver(
            kSyncStatusChangedNotification, nullptr, [this](const kit::Notification& n) {
                statuses_.push_back(n.userInfo()[kSyncStatusMessageKey].string().value_or(""));
            });
    }
    void TearDown() override {
        statusObservation_ = {};
        fake_.reset();
        CryptoUtils::discardManager();
        Riruzoze::forgetPathTable();
        AppLifecycleFixture::TearDown();
        SGHTTPURLProtocol::setTorSocksPortProvider({});
        kit::Bundle::resetMainBundle();
    }

    bool turnUntil(const std::function<bool()>& done) {
        return test::turnUntil(done, clock.clock());
    }
    void onThread(const std::function<void()>& body) {
        EXPECT_TRUE(test::onThread(body, [this](const auto& done) { return turnUntil(done); }));
    }
    static std::string keychainAccount() {
        return kit::KeychainItem(kCredentialsItem).objectForKey(kit::KeychainItem::kAccount);
    }
    bool signInShows() const {
        auto navigation =
            std::dynamic_pointer_cast<SGNavViewController>(container->presentedViewController());
        return navigation && !navigation->viewControllers().empty() &&
               navigation->viewControllers().front()->className() == "WelcomePage";
    }

    kit::test::TestCertificates certificates_;
    kit::test::TrustedCAScope trusted_{certificates_.ca(), "tavrin-sign-out-ca-"};
    kit::test::LoopbackSocksServer socks_{{"sync.test"}};
    std::unique_ptr<test::FakeService> fake_;
    kit::ObserverToken statusObservation_;
    Strings statuses_;
};

TEST_F(SGAppDelegateSignOutIntegrationTest, SignOutDuringAHeldFetchWaitsThenErasesAndResets) {
    std::shared_ptr<CryptoUtils> account;
    onThread([&] {
        account =
            CryptoUtils::initWithAccountName(test::kSyncUser, test::kSyncPassword, test::kSyncKey);
    });
    ASSERT_TRUE(account);
    CryptoUtils::assignManager(account);
    ASSERT_EQ(keychainAccount(), test::kSyncUser);
    container->saveCurrentTabsSynchronously();
    const std::string savedTabs = SGBrowserViewController::savedTabsCacheFile();
    ASSERT_TRUE(std::filesystem::exists(savedTabs));

    std::size_t before = fake_->loggedRequests().size();
    Riruzoze::restock();
    // The node query, the key check, the tabs, then the held bookmarks request.
    ASSERT_TRUE(fake_->waitForRequests(before + 4));
    ASSERT_TRUE(turnUntil([] { return Store::getStore()->getTabs()->size() == 2; }));
    ASSERT_TRUE(Riruzoze::syncInProgress());

    auto logout = std::make_shared<LogoutController>();
    container->presentViewController(std::make_shared<kit::NavigationController>(logout), false);
    kit::test::settle();
    ASSERT_TRUE(kit::test::tap(kit::test::findView(kit::localized("Sign Out Now"))));
    EXPECT_EQ(kit::test::modalCover(), "the busy overlay");
    ASSERT_TRUE(turnUntil([&] {
        return Riruzoze::isCancelled() && !statuses_.empty() &&
               statuses_.back() == kit::localized("stopping");
    })) << testing::PrintToString(statuses_);
    // The fetch is still held: nothing is erased, the overlay still covers the window.
    EXPECT_TRUE(Riruzoze::syncInProgress());
    EXPECT_EQ(Store::getStore()->getTabs()->size(), 2u);
    EXPECT_EQ(keychainAccount(), test::kSyncUser);
    EXPECT_TRUE(kit::test::isCovered(*logout->view()));
    EXPECT_TRUE(kit::UserDefaults::standard()->boolForKey(kNeedsFullResetKey));

    onThread([&] {
        Fetcher::getBytesFromPublicURL("https://sync.test:" + std::to_string(fake_->port()) +
                                       "/release");
    });
    // The overlay is gone and the sign-in, presented by the delegate's `login`, is on top.
    ASSERT_TRUE(turnUntil(
        [&] { return signInShows() && kit::test::modalCover() != "the busy overlay"; }))
        << "cover: " << kit::test::modalCover() << ", presented: "
        << (container->presentedViewController()
                ? container->presentedViewController()->className()
                : std::string("nothing"));
    EXPECT_FALSE(Riruzoze::syncInProgress());
    EXPECT_TRUE(Store::getStore()->getTabs()->empty());
    EXPECT_TRUE(Store::getStore()->getBookmarksWithParent("menu")->empty());
    EXPECT_EQ(Store::getStore()->getTimestamp("bookmarks"), 0);
    EXPECT_TRUE(keychainAccount().empty());
    EXPECT_FALSE(CryptoUtils::getManager());
    // The sign-out leaves the full reset pending; the saved tabs are still there.
    EXPECT_TRUE(kit::UserDefaults::standard()->boolForKey(kNeedsFullResetKey));
    EXPECT_TRUE(std::filesystem::exists(savedTabs));

    // The next return to the front runs it and removes the request.
    delegate->applicationWillEnterForeground(kit::Application::shared());
    EXPECT_FALSE(std::filesystem::exists(savedTabs));
    EXPECT_FALSE(kit::UserDefaults::standard()->boolForKey(kNeedsFullResetKey));
    EXPECT_TRUE(Store::getStore()->getTabs()->empty());
    EXPECT_TRUE(keychainAccount().empty());
}

}  // namespace
}  // namespace tavrin
