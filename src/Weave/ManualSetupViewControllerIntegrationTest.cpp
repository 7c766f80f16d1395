// The manual sync sign-in as a person does it, against the local storage fake
// (tools/fakes/sync_storage.py over TLS, through the browser's URL protocol and an in-process SOCKS
// server, as the app goes through Tor), into a real store and keychain in a fresh sandbox. The
// screen is pushed onto a navigation controller presented as a form sheet, as the welcome screen
// does; the application delegate's `login` lives above this folder. The main loop turns while the
// sign-in thread works, so that its main-thread steps run; every wait is for an event.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Weave/ManualSetupViewController.h"
#include "Weave/NetworkAndStorage/CryptoUtils.h"
#include "Weave/NetworkAndStorage/Fetcher.h"
#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "Weave/NetworkAndStorage/SyncStorageFakeTestSupport.h"
#include "Weave/NetworkAndStorage/SyncTestSupport.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/RecordingWeaveService.h"
#include "Weave/SyncSignIn.h"
#include "browser/FakeServiceTestSupport.h"
#include "browser/ProtocolThroughSocksTestSupport.h"
#include "kit/device/Device.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Data.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/security/KeychainItem.h"
#include "kit/security/TestCertificates.h"
#include "kit/security/TrustedCAScope.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Button.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/Switch.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/TestDriverControls.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Window.h"
#include "settings/SettingsFile.h"
#include "settings/UserDefaultKeys.h"
#include "store/Store.h"

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;
using kit::Value;

using test::dict;
constexpr const char* kUser = test::kSyncUser;
constexpr const char* kPassword = test::kSyncPassword;
constexpr const char* kKey = test::kSyncKey;

// Counts the calls instead of keeping a flag, so a success reported twice would show as well as
// one not reported.
class RecordingDelegate : public ManualSetupViewControllerDelegate {
  public:
    void manualSetupViewControllerDidLogin(ManualSetupViewController&) override { ++logins; }
    int logins = 0;
};

class ManualSetupViewControllerIntegrationTest : public ::testing::Test {
  protected:
    // The protocol registration is shared by the process, so it is made once for the suite and
    // taken back after the last test.
    static void SetUpTestSuite() { test::ProtocolThroughSocks::registerProtocol(); }
    static void TearDownTestSuite() { test::ProtocolThroughSocks::unregisterProtocol(); }

    void SetUp() override {
        kit::Device::resetToDefaults();
        test::ProtocolThroughSocks::useSocksPortCheckingCertificates(socks_.port());
        kit::Bundle::setMainBundlePath(TAVRIN_BUNDLE_DIR);
        Riruzoze::forgetPathTable();
        // The certificate names the same host that fakeBase() puts in the address, because the
        // connection is set to check certificates. It is written to the sandbox directory that
        // startFake() hands to the fake.
        certificates_.server({"sync.test"}).write(sandbox_.path(), "sync");
        service_->onCall = [this](const std::string& call) { calls_.push_back(call); };
        // The global is a weak reference; the fixture's own pointer is what keeps the service
        // alive during the test.
        gWeaveService = service_;
    }
    void TearDown() override {
        // Comes before everything else, since a worker still running could be using the fake, the
        // account manager, the service and the store that the next lines take away. The recording
        // callback also points into this fixture.
        test::waitUntilSyncIdle();
        kit::test::clearOverlays();
        fake_.reset();
        CryptoUtils::discardManager();
        gWeaveService.reset();
        Riruzoze::forgetPathTable();
        Store::deleteStore();
        kit::Bundle::resetMainBundle();
        kit::Device::resetToDefaults();
    }

    void startFake(Value answers = Value::array({})) {
        // The old fake is let go before a new one is started. The counter gives each fake its own
        // log name, requests-1, requests-2 and so on, so requests of an earlier fake are not
        // counted for a later one.
        fake_.reset();
        fake_ = test::startSyncStorageFake(sandbox_.path(), dict({{"answers", std::move(answers)}}),
                                           "requests-" + std::to_string(++fakes_));
        ASSERT_TRUE(fake_->isRunning()) << fake_->failure();
    }
    // The name is one the in-process SOCKS server is set up with, so no outside name lookup is
    // needed; only the port changes from fake to fake.
    std::string fakeBase() const { return "sync.test:" + std::to_string(fake_->port()); }

    // A new manual screen on a form sheet in a new key window.
    void show() {
        kit::test::clearOverlays();
        window_ = kit::test::showInKeyWindow(std::make_shared<kit::ViewController>());
        // A plain controller forms the bottom of the stack, so the pushed screen gets a back
        // button. That is what spinning() looks at, as this screen has no left button of its own.
        navigation_ =
            std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
        navigation_->setModalPresentationStyle(kit::ModalPresentationStyle::formSheet);
        window_->rootViewController()->presentViewController(navigation_, false);
        screen_ = std::make_shared<ManualSetupViewController>();
        delegate_ = std::make_shared<RecordingDelegate>();
        // The screen holds its delegate weakly, so the fixture has to keep the pointer for the
        // callback to arrive.
        screen_->setDelegate(delegate_);
        navigation_->pushViewController(screen_, false);
        kit::test::settle();
    }
    // The return key is part of the entry, not decoration: it ends the editing, which makes the
    // screen record the text that login() later checks. Without it the last field would still
    // count as blank.
    static void enter(const std::shared_ptr<kit::TextField>& field, const std::string& text) {
        ASSERT_TRUE(kit::test::tap(field));
        ASSERT_TRUE(kit::test::typeText(text));
        ASSERT_TRUE(kit::test::pressReturn());
    }
    // Types the account, password and sync key, sets the switch and types the server.
    void fillIn(const std::string& account, const std::string& password, const std::string& key,
                bool customServer, const std::string& server) {
        enter(screen_->usernameTextField, account);
        enter(screen_->passwordTextField, password);
        enter(screen_->syncKeyTextField, key);
        // A new screen starts with the switch off, so a single tap turns it on.
        if (customServer) {
            ASSERT_TRUE(kit::test::tap(screen_->customServerSwitch));
        }
        // Typed whatever the switch says, which lets a case show that an address is ignored while
        // the switch is off.
        enter(screen_->customServerTextField, server);
    }
    // True only when the three signs of a busy screen agree. A false result therefore says just
    // that one of them is off, and tests that need the others check them singly.
    bool spinning() const {
        return screen_->spinner->isAnimating() && !screen_->spinnerView->isHidden() &&
               screen_->navigationItem()->hidesBackButton();
    }

    bool turnUntil(const std::function<bool()>& done) {
        return test::turnUntil(done, clock_.clock());
    }
    // The running mark belongs to the sign-in steps as a class, not to one screen, so this waits
    // for an attempt from wherever it was started.
    bool attemptOver() { return turnUntil([] { return !SyncSignIn::attemptRunning(); }); }
    // The worker's run has ended (its stop message came and it cleared its flag).
    void waitForWorker() {
        // Calls pile up in the recorded list, so a test with several sign-ins has to empty it
        // before each one; an older "stop" would otherwise satisfy the first half at once.
        ASSERT_TRUE(turnUntil([&] {
            return std::find(calls_.begin(), calls_.end(), "stop") != calls_.end() &&
                   !Riruzoze::syncInProgress();
        }));
    }
    Value requestTo(const std::string& suffix) const {
        for (const auto& request : fake_->loggedRequests()) {
            if (request["path"].string().value_or("").ends_with(suffix)) return request;
        }
        return Value();
    }
    // Matches by the path's end, so "/node/weave" counts the node query whatever API version and
    // account come before it. A request logged without a path counts as an empty one and does not
    // match.
    std::size_t requestsTo(const std::string& suffix) const {
        std::size_t n = 0;
        for (const auto& request : fake_->loggedRequests()) {
            if (request["path"].string().value_or("").ends_with(suffix)) ++n;
        }
        return n;
    }
    // Headers are logged as pairs of name and value, and the name is compared with its case. The
    // first match wins, and a missing header gives an empty text, which then fails the comparison
    // with the expected value.
    static std::string header(const Value& request, const std::string& name) {
        for (const auto& pair : request["headers"].arrayValue()) {
            if (pair[0].string().value_or("") == name) return pair[1].string().value_or("");
        }
        return "";
    }
    // Builds the header value of HTTP Basic authentication: user "a" with password "b" joins to
    // "a:b" and gives "Basic YTpi".
    static std::string basic(const std::string& user, const std::string& password) {
        return "Basic " + kit::Data(user + ":" + password).base64();
    }
    // The marker keeps a key that is not set apart from one that holds an empty text.
    static std::string defaultsText(const char* key) {
        return kit::UserDefaults::standard()->stringForKey(key).value_or("<none>");
    }

    kit::test::TemporarySandbox sandbox_;
    kit::test::ManualClockScope clock_;
    kit::test::TestCertificates certificates_;
    // Uses the certificate authority of the member above, so the two must stay in this order. The
    // scope makes the fake's certificate acceptable while the fixture lives.
    kit::test::TrustedCAScope trusted_{certificates_.ca(), "tavrin-manual-sign-in-ca-"};
    kit::test::LoopbackSocksServer socks_{{"sync.test"}};
    std::shared_ptr<test::RecordingWeaveService> service_ =
        std::make_shared<test::RecordingWeaveService>();
    Strings calls_;
    std::unique_ptr<test::FakeService> fake_;
    int fakes_ = 0;
    std::shared_ptr<kit::Window> window_;
    std::shared_ptr<kit::NavigationController> navigation_;
    std::shared_ptr<ManualSetupViewController> screen_;
    std::shared_ptr<RecordingDelegate> delegate_;
};

TEST_F(ManualSetupViewControllerIntegrationTest, SignsInWithWhatWasTypedAndTheWorkerFillsTheStore) {
    startFake();
    struct Case {
        const char* account;  // as typed; the account is "sync-user"
        bool bareHost;        // the server typed without a scheme
    };
    // Covers both spellings of the account and both forms of address: one with scheme and closing
    // slash, the other just host and port.
    for (const Case& c : {Case{"Sync-User", false}, Case{"SYNC-user", true}}) {
        SCOPED_TRACE(c.account);
        show();
        const std::string server = c.bareHost ? fakeBase() : "https://" + fakeBase() + "/";
        // One fake serves both rounds and its log keeps growing, so this index marks where the
        // round's own requests begin.
        const std::size_t before = fake_->loggedRequests().size();
        // Drops the "stop" of the round before, which waitForWorker() would otherwise take for
        // this round's.
        calls_.clear();
        fillIn(c.account, kPassword, kKey, true, server);
        ASSERT_TRUE(kit::test::tap(screen_->loginButton));
        // Holds right after the tap, because login() shows the spinner itself before it starts the
        // steps.
        EXPECT_TRUE(spinning());
        EXPECT_TRUE(kit::UserDefaults::standard()->boolForKey(kUseCustomServerKey));
        // The address is stored as typed, without an added scheme; https is supplied when the
        // request is made, as the checks on the log show.
        EXPECT_EQ(defaultsText(kCustomServerURLKey), server);

        ASSERT_TRUE(turnUntil([&] { return delegate_->logins == 1; }));
        // The delegate is told by a step of the attempt, so its call alone doesn't prove that the
        // attempt has ended.
        ASSERT_TRUE(attemptOver());
        EXPECT_FALSE(spinning());
        EXPECT_FALSE(screen_->spinner->isAnimating());
        EXPECT_FALSE(screen_->navigationItem()->hidesBackButton());
        EXPECT_FALSE(kit::test::topAlert());
        EXPECT_TRUE(kit::UserDefaults::standard()->boolForKey(kShowedFirstRunPageKey));
        auto account = CryptoUtils::getManager();
        ASSERT_TRUE(account);
        EXPECT_EQ(account->accountName(), kUser);

        // The node query went to the typed server (over https even when typed bare), and every
        // request carried the account in lower case and the password as typed.
        auto requests = fake_->loggedRequests();
        // Fatal on purpose: the next check indexes the log at this position, which would be out of
        // range if no request had come.
        ASSERT_GT(requests.size(), before);
        EXPECT_EQ(requests[before]["path"].string().value_or(""),
                  std::string("/user/1.0/") + kUser + "/node/weave")
            << requests[before].description();
        // Goes on to the end of what has been logged so far. The expected header is built from the
        // lower-case account, so a request with the typed capitals would fail here.
        for (std::size_t i = before; i < requests.size(); ++i) {
            EXPECT_EQ(header(requests[i], "Authorization"), basic(kUser, kPassword))
                << requests[i]["path"].description();
        }

        // The worker runs and fills the store.
        waitForWorker();
        EXPECT_EQ(Store::getStore()->getTabs()->size(), 2u);
        // The worker has finished by now, so this also shows that its run left the stored sync key
        // in place.
        EXPECT_EQ(kit::KeychainItem(kPassphraseItem).objectForKey(kit::KeychainItem::kValueData),
                  kKey);
        // Account and store are cleared between rounds, so the second round's account and tab
        // count can't be met by what the first one left.
        CryptoUtils::discardManager();
        Store::deleteStore();
    }
}

TEST_F(ManualSetupViewControllerIntegrationTest, AFailedSignInSaysWhyAndEmptiesTheKeychain) {
    startFake();
    struct Case {
        const char* what;
        std::string password, key;
        bool customServer;
        std::string reason;  // empty: the fake is not reached, any reason
    };
    // The first two cases reach the fake and are refused for different reasons. In the third the
    // typed address must not be used, so the wording of the failure is left open and only the
    // absence of new requests on the fake is tested.
    const Case cases[] = {
        {"wrong password", "pass-wrong", kKey, true, kit::localized("Incorrect Password")},
        {"wrong sync key", kPassword, "abcdefghijkmnpqrstuvwxyz23", true,
         kit::localized("Incorrect Secret Phrase")},
        {"custom server switched off, a URL typed", kPassword, kKey, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show();
        // What an earlier account left.
        kit::KeychainItem(kCredentialsItem).setObject("earlier", kit::KeychainItem::kAccount);
        // With both items filled beforehand, finding them empty afterwards proves that the failure
        // cleared them, rather than that nothing had been written.
        kit::KeychainItem(kPassphraseItem).setObject("earlier-key", kit::KeychainItem::kValueData);
        const std::size_t before = fake_->loggedRequests().size();
        fillIn(kUser, c.password, c.key, c.customServer, "https://" + fakeBase() + "/");
        ASSERT_TRUE(kit::test::tap(screen_->loginButton));
        EXPECT_EQ(kit::UserDefaults::standard()->boolForKey(kUseCustomServerKey), c.customServer);
        // The third round matters most here: the two before it stored an address, so an unset key
        // shows that signing in with the switch off removes the old one.
        EXPECT_EQ(defaultsText(kCustomServerURLKey),
                  c.customServer ? "https://" + fakeBase() + "/" : "<none>");

        ASSERT_TRUE(attemptOver());
        auto alert = kit::test::topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), kit::localized("Login Failure"));
        if (c.reason.empty()) {
            EXPECT_FALSE(alert->message().empty());
            // The log is the same size as before the tap, so the typed server was not contacted at
            // all.
            EXPECT_EQ(fake_->loggedRequests().size(), before);
        } else {
            EXPECT_EQ(alert->message(), c.reason);
        }
        EXPECT_EQ(alert->numberOfButtons(), 1);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), kit::localized("OK"));
        EXPECT_TRUE(kit::KeychainItem(kCredentialsItem).objectForKey(kit::KeychainItem::kAccount).empty());
        EXPECT_TRUE(
            kit::KeychainItem(kPassphraseItem).objectForKey(kit::KeychainItem::kValueData).empty());
        EXPECT_FALSE(CryptoUtils::getManager());
        EXPECT_EQ(delegate_->logins, 0);
        EXPECT_FALSE(spinning());
        // The successful test expects this flag to be set, so here it tells that a failed attempt
        // doesn't mark the first run as done.
        EXPECT_FALSE(kit::UserDefaults::standard()->boolForKey(kShowedFirstRunPageKey));
        ASSERT_TRUE(kit::test::tapAlertButton(kit::localized("OK")));
    }
}

TEST_F(ManualSetupViewControllerIntegrationTest, ASecondSignInWhileOneRunsIsIgnored) {
    // The first node query is held until released.
    startFake(Value::array({dict({{"path", "node/weave"}, {"times", 1}, {"hold", true}})}));
    show();
    fillIn(kUser, kPassword, kKey, true, "https://" + fakeBase() + "/");
    ASSERT_TRUE(kit::test::tap(screen_->loginButton));
    // Once the fake has logged the query, the attempt is certainly in flight and stuck, so the
    // refusals below don't depend on timing.
    ASSERT_TRUE(fake_->waitForRequests(1));
    // Kept for comparison: the same thread after the refused calls means that no second attempt
    // replaced it.
    auto first = screen_->signIn()->thread();
    ASSERT_TRUE(first);

    // The overlay covers the button; the screen's action, and the steps of another screen (as
    // a pairing payload would start them), are refused with a log line.
    EXPECT_TRUE(kit::test::isCovered(*screen_->loginButton) ||
                kit::test::findView(kit::localized("Sign In")) != screen_->loginButton);
    kit::test::LogCapture log;
    // Called directly, since a tap can't reach the covered button; this tests the check inside
    // login() and not just the overlay.
    screen_->login();
    EXPECT_TRUE(log.contains("already running")) << testing::PrintToString(log.lines());
    log.clear();
    // A separate steps object without a screen is refused too, which shows that the limit holds
    // across objects. The log was emptied before, so the line found next belongs to this refusal.
    EXPECT_FALSE(SyncSignIn::forScreen({})->start({kUser, kPassword, kKey}));
    EXPECT_TRUE(log.contains("already running"));
    EXPECT_EQ(screen_->signIn()->thread(), first);
    EXPECT_TRUE(SyncSignIn::attemptRunning());
    EXPECT_TRUE(spinning());

    // Atomic because the releasing thread writes it while the main thread reads it in the wait
    // below.
    std::atomic<bool> released = false;
    // The release request blocks until it is answered, so it gets its own thread; the main loop
    // must keep turning for the sign-in's main-thread steps to run.
    auto releaser = std::make_shared<kit::Thread>([&] {
        Fetcher::getBytesFromPublicURL("https://" + fakeBase() + "/release");
        released = true;
        // An empty step whose only use is to give the main loop something to wake for, so that the
        // condition is tested again soon after the flag is set.
        kit::performOnMainThread([] {}, false);
    });
    releaser->start();
    ASSERT_TRUE(turnUntil([&] { return released.load() && delegate_->logins == 1; }));
    // The thread's function refers to local variables of this test, so it has to be over before
    // they go out of scope.
    releaser->join();
    ASSERT_TRUE(attemptOver());
    waitForWorker();
    // One node query of the sign-in and one of the worker's run: the second tap asked nothing.
    EXPECT_EQ(requestsTo("/node/weave"), 2u);
    // Exactly one success is reported for three attempts to start, and the refused ones raise no
    // alert.
    EXPECT_EQ(delegate_->logins, 1);
    EXPECT_FALSE(kit::test::topAlert());
}

}  // namespace
}  // namespace tavrin
