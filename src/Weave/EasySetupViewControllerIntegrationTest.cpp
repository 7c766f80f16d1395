// The pairing screen against the fake pairing service, whose sender side is written apart from
// this code, and the local storage fake (tools/fakes/sync_storage.py) that the received
// credentials sign in to, both through the URL protocol and one in-process SOCKS server, with the
// manual clock moving the polls. The tests act as the user does: they read the code from the
// screen's labels, give it to the fake's sender, and tap the alerts' buttons and the navigation
// bar's back button. The screen is pushed onto the welcome screen's navigation controller,
// presented as a form sheet, as the welcome screen does; the application delegate's `login`
// lives above this folder. The main loop turns while the sign-in thread works.

#include "Weave/EasySetupViewController.h"

#include <gtest/gtest.h>

#include <fstream>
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
#include "Weave/WelcomePage.h"
#include "Weave/jpake/JPAKEProtocolTestSupport.h"
#include "browser/FakeServiceTestSupport.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/security/KeychainItem.h"
#include "settings/UserDefaultKeys.h"
#include "store/Store.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TestDriver.h"

namespace tavrin {
namespace {

// Every channel gets this id: four characters, so the screen shows all of it.
const char* const kChannel = "k4q7";
const char* const kOldServer = "https://old.example.test/";

using test::dict;
using kit::Value;

// What the screen told the screen that pushed it; each call is handed on to the welcome screen
// `forward` when one is set.
class Recorder : public EasySetupViewControllerDelegate {
  public:
    void easySetupViewControllerDidLogin(EasySetupViewController& s) override {
        calls.push_back("login");
        if (auto w = forward.lock()) w->easySetupViewControllerDidLogin(s);
    }
    void easySetupViewControllerDidCancel(EasySetupViewController& s) override {
        calls.push_back("cancel");
        if (auto w = forward.lock()) w->easySetupViewControllerDidCancel(s);
    }
    void easySetupViewControllerDidFailWithError(EasySetupViewController& s,
                                                 const kit::Error& e) override {
        calls.push_back("error");
        if (auto w = forward.lock()) w->easySetupViewControllerDidFailWithError(s, e);
    }
    void easySetupViewControllerDidRequestManualSetup(EasySetupViewController& s) override {
        calls.push_back("manual");
        if (auto w = forward.lock()) w->easySetupViewControllerDidRequestManualSetup(s);
    }
    std::vector<std::string> calls;
    std::weak_ptr<WelcomePage> forward;
};

// The account's credentials as the computer sends them, with `serverURL` unless it is null.
Value credentialsFor(const std::string& password, const Value& serverURL = Value()) {
    auto credentials = dict({{"account", test::kSyncUser},
                             {"password", password},
                             {"synckey", test::kSyncKey}});
    if (!serverURL.isNull()) credentials.set("serverURL", serverURL);
    return credentials;
}

std::string withoutSpaces(std::string text) {
    std::erase(text, ' ');
    return text;
}

class EasySetupViewControllerIntegrationTest : public test::JPAKEProtocolTest {
  protected:
    void SetUp() override {
        JPAKEProtocolTest::SetUp();
        kit::Device::resetToDefaults();
        kit::Bundle::setMainBundlePath(TAVRIN_BUNDLE_DIR);
        Riruzoze::forgetPathTable();
        certificates_.server({"sync.test", "default.test"}).write(sandbox_.path(), "sync");
        service_->onCall = [this](const std::string& call) { serviceCalls_.push_back(call); };
        gWeaveService = service_;
        root = std::make_shared<kit::ViewController>();
        window = kit::test::showInKeyWindow(root);
        present();
        chooseOldServer();
    }
    void TearDown() override {
        EXPECT_TRUE(turnUntil([] { return !SyncSignIn::attemptRunning(); }));
        test::waitUntilSyncIdle();
        kit::test::clearOverlays();
        if (screen) screen->delegate.reset();
        nav.reset();
        welcome.reset();
        root.reset();
        window.reset();
        storage_.reset();
        CryptoUtils::discardManager();
        gWeaveService.reset();
        Riruzoze::forgetPathTable();
        Store::deleteStore();
        kit::Bundle::resetMainBundle();
        JPAKEProtocolTest::TearDown();
    }

    // A new welcome screen in its navigation controller, presented as a form sheet.
    void present() {
        welcome = std::make_shared<WelcomePage>();
        nav = std::make_shared<kit::NavigationController>(welcome);
        nav->setModalPresentationStyle(kit::ModalPresentationStyle::formSheet);
        root->presentViewController(nav, false);
        kit::test::settle();
    }

    // A server chosen before, which each payload's choice replaces.
    static void chooseOldServer() {
        test::useCustomSyncServer(kOldServer);
        kit::UserDefaults::standard()->synchronize();
    }

    // The storage fake with two devices' tabs (its requests answered as `answers` say), which is
    // also the default server: "sync.test" reaches it as a custom server, "default.test" as the
    // path table's.
    void startStorage(Value answers = Value::array({})) {
        storage_ = test::startSyncStorageFake(sandbox_.path(),
                                              dict({{"answers", std::move(answers)}}),
                                              "storage-" + std::to_string(++storages_));
        ASSERT_TRUE(storage_->isRunning()) << storage_->failure();
        ASSERT_EQ(test::overrideSyncPath(sandbox_.path(), TAVRIN_BUNDLE_DIR, kNodeQueryBaseURLPath,
                                         "https://" + storageHost("default.test") + "/"),
                  "");
    }
    std::string storageHost(const std::string& name) const {
        return name + ":" + std::to_string(storage_->port());
    }

    bool turnUntil(const std::function<bool()>& done) {
        return test::turnUntil(done, clock_.clock());
    }
    // The sign-in started by a payload is over, and so is the worker's run it started.
    void waitForWorker() {
        ASSERT_TRUE(turnUntil([&] {
            return std::find(serviceCalls_.begin(), serviceCalls_.end(), "stop") !=
                       serviceCalls_.end() &&
                   !Riruzoze::syncInProgress();
        }));
    }
    std::size_t storageRequestsTo(const std::string& suffix) const {
        std::size_t n = 0;
        for (const auto& request : storage_->loggedRequests()) {
            if (request["path"].string().value_or("").ends_with(suffix)) ++n;
        }
        return n;
    }

    // The fake playing `scenario` with `credentials` as its sender's payload.
    void startFake(const std::string& scenario, const kit::Value& credentials = kit::Value()) {
        good_.write(sandbox_.path(), "pairing");
        auto description = kit::Value::dictionary({{"name", scenario}, {"channel", kChannel}});
        if (!credentials.isNull()) description.set("credentials", credentials);
        const std::string name = scenario + "-" + std::to_string(++fakes_);
        const std::string file = sandbox_.path() + "/" + name + ".json";
        std::ofstream(file) << kit::JSON::serialize(description).value();
        fake = std::make_unique<test::FakeService>(
            "pairing.py", sandbox_.path() + "/" + name + ".jsonl",
            std::vector<std::string>{"--cert", sandbox_.path() + "/pairing.crt", "--key",
                                     sandbox_.path() + "/pairing.key", "--scenario-file", file});
        ASSERT_TRUE(fake->isRunning()) << fake->failure();
        const std::string base =
            "https://pairing.test:" + std::to_string(fake->port()) + "/ignored/path/";
        screen = std::make_shared<EasySetupViewController>();
        screen->server = kit::URL::URLWithString(base);
        screen->reporter = std::make_shared<JPAKEReporter>(*screen->server);
        screen->delegate = recorder;
    }

    void push(bool animated = false) {
        nav->pushViewController(screen, animated);
        kit::test::wait(1);
        ASSERT_EQ(nav->topViewController(), screen);
    }

    // The code as the three labels show it, without the spaces; empty while none is shown.
    std::string shownCode() const {
        const std::string groups[] = {screen->passwordLabel1->text(), screen->passwordLabel2->text(),
                                      screen->passwordLabel3->text()};
        if (groups[0].empty()) return {};
        return withoutSpaces(groups[0]) + "-" + withoutSpaces(groups[1]) + "-" +
               withoutSpaces(groups[2]);
    }

    // Runs until the screen shows a code other than `old`, and gives it.
    std::string waitForCode(const std::string& old = {}) {
        std::string code;
        EXPECT_TRUE(kit::RunLoop::current()->runUntil(
            [&] {
                code = shownCode();
                return !code.empty() && code != old;
            },
            30));
        EXPECT_TRUE(screen->activityIndicator->isHidden());
        return code;
    }

    // Types `code` on the computer.
    void typeOnTheSender(const std::string& code) {
        ASSERT_TRUE(fake->writeLine("code " + code));
        ASSERT_TRUE(fake->waitForAnnouncement("sender has the code"));
    }

    // Moves the clock to each pending poll, one request at a time, until `done`.
    void driveUntil(const std::function<bool()>& done) {
        while (!done()) {
            ASSERT_TRUE(kit::RunLoop::current()->runUntil(
                [&] { return done() || (screen->client() && screen->client()->hasPendingTimer()); },
                30));
            if (done()) return;
            const auto seen = fake->loggedRequests().size();
            clock_.advance(2);
            ASSERT_TRUE(fake->waitForRequests(seen + 1));
        }
    }

    static std::string alertText() {
        auto alert = kit::test::topAlert();
        if (!alert) return "(no alert)";
        std::string text = alert->title() + ": " + alert->message() + " [";
        for (int i = 0; i < alert->numberOfButtons(); ++i) {
            text += (i ? "|" : "") + alert->buttonTitleAtIndex(i);
        }
        return text + "]";
    }

    static std::string failureAlert() {
        return kit::localized("Cannot Setup Sync") + ": " +
               kit::localized("TavrinBrowser could not connect to Sync. Would you like to try "
                              "again?") +
               " [" + kit::localized("Cancel") + "|" + kit::localized("Try Again") + "|" +
               kit::localized("Manual Setup") + "]";
    }

    // The server choice on disk.
    static std::pair<bool, kit::Value> storedServerChoice() {
        kit::UserDefaults::resetStandardUserDefaults();
        auto defaults = kit::UserDefaults::standard();
        return {defaults->boolForKey(kUseCustomServerKey),
                defaults->objectForKey(kCustomServerURLKey)};
    }

    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<WelcomePage> welcome;
    std::shared_ptr<kit::NavigationController> nav;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::unique_ptr<test::FakeService> fake;
    std::shared_ptr<EasySetupViewController> screen;
    int fakes_ = 0;
    std::shared_ptr<test::RecordingWeaveService> service_ =
        std::make_shared<test::RecordingWeaveService>();
    std::vector<std::string> serviceCalls_;
    std::unique_ptr<test::FakeService> storage_;
    int storages_ = 0;
};

// The requests after the first `from`, as "METHOD path".
std::vector<std::string> requestsAfter(const test::FakeService& fake, std::size_t from) {
    std::vector<std::string> out;
    const auto seen = fake.loggedRequests();
    for (std::size_t i = from; i < seen.size(); ++i) {
        if (seen[i]["path"].string() == "/report") continue;
        out.push_back(*seen[i]["method"].string() + " " + *seen[i]["path"].string());
    }
    return out;
}

TEST_F(EasySetupViewControllerIntegrationTest, PairsByTheShownCodeAndSignsInWithThePayload) {
    startStorage();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* what;
        bool given;              // "serverURL" in the payload
        bool empty;              // ... and empty
        const char* nodeServer;  // where the node query goes
    };
    const Case cases[] = {
        {"a server", true, false, "sync.test"},
        {"an empty server", true, true, "default.test"},
        {"no server", false, false, "default.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string given = "https://" + storageHost("sync.test") + "/";
        Value serverURL;
        if (c.given) serverURL = Value(c.empty ? std::string() : given);
        startFake("pair", credentialsFor(test::kSyncPassword, serverURL));
        if (HasFatalFailure()) return;
        recorder->forward = welcome;
        push();
        EXPECT_TRUE(kit::Application::shared().isIdleTimerDisabled());
        const std::string code = waitForCode();
        EXPECT_EQ(code.substr(10), kChannel) << code;
        EXPECT_EQ(screen->passwordLabel1->text().size(), 7u) << screen->passwordLabel1->text();
        const std::size_t destinationsBefore = socks_.requestedDestinations().size();
        const std::size_t storageBefore = storage_->loggedRequests().size();
        serviceCalls_.clear();
        typeOnTheSender(code);
        // The payload's choice replaces the old server, and the sign-in starts.
        driveUntil([] {
            return kit::UserDefaults::standard()->objectForKey(kCustomServerURLKey) !=
                   kit::Value(kOldServer);
        });
        if (HasFatalFailure()) return;
        EXPECT_EQ(fake->announcements().back(), "sender wrote sender3");

        // The sign-in completes: the welcome screen hears it and closes the presentation.
        ASSERT_TRUE(turnUntil([&] {
            return !SyncSignIn::attemptRunning() && !root->presentedViewController();
        })) << testing::PrintToString(recorder->calls) << " " << alertText();
        // The exchange, finished, is cancelled as the screen leaves; the welcome screen ignores it.
        EXPECT_EQ(recorder->calls, (std::vector<std::string>{"login", "cancel"}));
        EXPECT_EQ(alertText(), "(no alert)");
        EXPECT_FALSE(kit::Application::shared().isIdleTimerDisabled());
        EXPECT_TRUE(kit::UserDefaults::standard()->boolForKey(kShowedFirstRunPageKey));
        auto account = CryptoUtils::getManager();
        ASSERT_TRUE(account);
        EXPECT_EQ(account->accountName(), test::kSyncUser);
        EXPECT_EQ(kit::KeychainItem(kPassphraseItem).objectForKey(kit::KeychainItem::kValueData),
                  test::kSyncKey);

        // The node query went to the chosen server, through the SOCKS server, first.
        const auto requests = storage_->loggedRequests();
        ASSERT_GT(requests.size(), storageBefore);
        EXPECT_EQ(requests[storageBefore]["path"].string().value_or(""),
                  std::string("/user/1.0/") + test::kSyncUser + "/node/weave");
        const auto destinations = socks_.requestedDestinations();
        ASSERT_GT(destinations.size(), destinationsBefore);
        const std::vector<std::string> toStorage(destinations.begin() + destinationsBefore,
                                                 destinations.end());
        EXPECT_NE(std::find(toStorage.begin(), toStorage.end(), storageHost(c.nodeServer)),
                  toStorage.end())
            << testing::PrintToString(toStorage);
        const std::string other = std::string(c.nodeServer) == "sync.test" ? "default.test"
                                                                             : "sync.test";
        EXPECT_EQ(std::find(toStorage.begin(), toStorage.end(), storageHost(other)),
                  toStorage.end())
            << testing::PrintToString(toStorage);

        // The worker runs and fills the store.
        waitForWorker();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Store::getStore()->getTabs());
        EXPECT_EQ(Store::getStore()->getTabs()->size(), 2u);
        const bool custom = c.given && !c.empty;
        EXPECT_EQ(storedServerChoice(), std::pair(custom, custom ? Value(given) : Value()));

        // The next case starts signed out, on a new presentation.
        CryptoUtils::discardManager();
        Store::deleteStore();
        recorder->calls.clear();
        kit::UserDefaults::standard()->setBool(false, kShowedFirstRunPageKey);
        chooseOldServer();
        present();
    }
}

TEST_F(EasySetupViewControllerIntegrationTest, ADismissedLoginFailureKeepsTheCode) {
    startStorage();
    ASSERT_FALSE(HasFatalFailure());
    startFake("pair",
              credentialsFor("pass-wrong", Value("https://" + storageHost("sync.test") + "/")));
    ASSERT_FALSE(HasFatalFailure());
    recorder->forward = welcome;
    push();
    const std::string code = waitForCode();
    typeOnTheSender(code);
    driveUntil([] {
        return kit::UserDefaults::standard()->objectForKey(kCustomServerURLKey) !=
               kit::Value(kOldServer);
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(turnUntil([] {
        return !SyncSignIn::attemptRunning() && static_cast<bool>(kit::test::topAlert());
    }));
    EXPECT_EQ(alertText(), kit::localized("Login Failure") + ": " +
                               kit::localized("Incorrect Password") + " [" +
                               kit::localized("OK") + "]");
    EXPECT_TRUE(
        kit::KeychainItem(kPassphraseItem).objectForKey(kit::KeychainItem::kValueData).empty());
    EXPECT_FALSE(CryptoUtils::getManager());
    EXPECT_TRUE(recorder->calls.empty());
    const auto pairingBefore = fake->loggedRequests().size();

    // Its one button sends the ignored cancel: the screen stays with its code, and no new
    // channel is asked for.
    ASSERT_TRUE(kit::test::tapAlertButton(kit::localized("OK")));
    kit::test::wait(1);
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"cancel"});
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_EQ(root->presentedViewController(), nav);
    clock_.advance(10);
    kit::test::settle();
    EXPECT_EQ(shownCode(), code);
    EXPECT_TRUE(screen->activityIndicator->isHidden());
    EXPECT_EQ(alertText(), "(no alert)");
    EXPECT_TRUE(requestsAfter(*fake, pairingBefore).empty())
        << testing::PrintToString(requestsAfter(*fake, pairingBefore));
}

TEST_F(EasySetupViewControllerIntegrationTest, APayloadWhileASignInRunsIsIgnored) {
    // Another attempt is under way: its node query is held until released.
    startStorage(Value::array({dict({{"path", "node/weave"}, {"times", 1}, {"hold", true}})}));
    ASSERT_FALSE(HasFatalFailure());
    const std::string running = "https://" + storageHost("sync.test") + "/";
    test::useCustomSyncServer(running);
    auto other = SyncSignIn::forScreen({});
    ASSERT_TRUE(other->start({test::kSyncUser, test::kSyncPassword, test::kSyncKey}));
    ASSERT_TRUE(storage_->waitForRequests(1));

    startFake("pair", credentialsFor(test::kSyncPassword, Value("https://elsewhere.test/")));
    ASSERT_FALSE(HasFatalFailure());
    push();
    const std::string code = waitForCode();
    kit::test::LogCapture log;
    typeOnTheSender(code);
    driveUntil([&] { return log.contains("already running"); });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(fake->announcements().back(), "sender wrote sender3");
    // Nothing of the payload was used: the running attempt's server stays chosen.
    EXPECT_EQ(kit::UserDefaults::standard()->stringForKey(kCustomServerURLKey), running);
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_EQ(alertText(), "(no alert)");
    EXPECT_EQ(shownCode(), code);

    // The running attempt ends as it would have: signed in, the worker run.
    ASSERT_TRUE(test::onThread(
        [&] { Fetcher::getBytesFromPublicURL(running + "release"); },
        [this](const std::function<bool()>& done) { return turnUntil(done); }));
    ASSERT_TRUE(turnUntil([] { return !SyncSignIn::attemptRunning(); }));
    waitForWorker();
    ASSERT_FALSE(HasFatalFailure());
    // One node query of the sign-in and one of the worker's run: the payload asked nothing.
    EXPECT_EQ(storageRequestsTo("/node/weave"), 2u);
    ASSERT_TRUE(CryptoUtils::getManager());
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_EQ(alertText(), "(no alert)");
}

TEST_F(EasySetupViewControllerIntegrationTest, APayloadWithoutTheCredentialsEndsAsAFailedPairing) {
    const std::pair<const char*, kit::Value> cases[] = {
        {"no sync key",
         kit::Value::dictionary({{"account", "pair@example.test"}, {"password", "pass"}})},
        {"a sync key that is no string",
         kit::Value::dictionary({{"account", "a@example.test"}, {"password", "p"}, {"synckey", 7}})},
        {"a list", kit::Value::array({"pair@example.test", "pass", "key"})},
    };
    for (const auto& [what, credentials] : cases) {
        SCOPED_TRACE(what);
        startFake("pair", credentials);
        if (HasFatalFailure()) return;
        push();
        typeOnTheSender(waitForCode());
        driveUntil([] { return static_cast<bool>(kit::test::topAlert()); });
        if (HasFatalFailure()) return;
        EXPECT_EQ(fake->announcements().back(), "sender wrote sender3");
        EXPECT_EQ(alertText(), failureAlert());
        EXPECT_EQ(storedServerChoice(), std::pair(true, kit::Value(kOldServer)));
        ASSERT_TRUE(kit::test::tapAlertButton(kit::localized("Cancel")));
        kit::test::wait(1);
        EXPECT_EQ(recorder->calls, std::vector<std::string>{"cancel"});
        nav->popViewController(false);
        kit::test::settle();
        recorder->calls.clear();
    }
}

TEST_F(EasySetupViewControllerIntegrationTest, AFailureOffersANewCodeOrManualSetup) {
    // Every poll fails: each attempt shows its code, then the alert.
    startFake("get-status");
    push();
    const std::string first = waitForCode();
    driveUntil([] { return static_cast<bool>(kit::test::topAlert()); });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(alertText(), failureAlert());
    EXPECT_FALSE(screen->activityIndicator->isAnimating());
    const auto before = fake->loggedRequests().size();
    const JPAKEClient* client = screen->client();

    ASSERT_TRUE(kit::test::tapAlertButton(kit::localized("Try Again")));
    kit::test::wait(1);
    EXPECT_FALSE(screen->activityIndicator->isHidden());
    const std::string second = waitForCode(first);
    EXPECT_NE(second, first);
    EXPECT_EQ(screen->client(), client);
    const auto again = requestsAfter(*fake, before);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.front(), "GET /new_channel");
    driveUntil([] { return static_cast<bool>(kit::test::topAlert()); });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(alertText(), failureAlert());
    EXPECT_TRUE(recorder->calls.empty());

    // The welcome screen pushes the manual screen; the pairing screen's leaving cancels its
    // exchange, which the welcome screen ignores.
    recorder->forward = welcome;
    ASSERT_TRUE(kit::test::tapAlertButton(kit::localized("Manual Setup")));
    kit::test::wait(1);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"manual", "cancel"}));
    auto manual = std::dynamic_pointer_cast<ManualSetupViewController>(nav->topViewController());
    ASSERT_TRUE(manual);
    EXPECT_EQ(manual->title(), kit::localized("Enter your Sync account information"));
    EXPECT_EQ(screen->client(), nullptr);
    EXPECT_EQ(alertText(), "(no alert)");
}

TEST_F(EasySetupViewControllerIntegrationTest, LeavingStopsTheExchangeAndReturningShowsANewCode) {
    // The sender never gets the code: the screen polls until it is stopped.
    startFake("pair");
    push();
    EXPECT_TRUE(kit::Application::shared().isIdleTimerDisabled());
    const std::string first = waitForCode();
    ASSERT_TRUE(kit::RunLoop::current()->runUntil([&] { return screen->client()->hasPendingTimer(); }, 30));
    const auto shown = fake->loggedRequests().size();
    EXPECT_EQ(requestsAfter(*fake, 0),
              (std::vector<std::string>{"GET /new_channel", std::string("PUT /") + kChannel}));

    // The back button: the exchange stops and the device may sleep again.
    ASSERT_TRUE(kit::test::tap(kit::test::findView(welcome->title())));
    kit::test::wait(1);
    EXPECT_EQ(nav->topViewController(), welcome);
    EXPECT_FALSE(kit::Application::shared().isIdleTimerDisabled());
    EXPECT_EQ(screen->client(), nullptr);
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"cancel"});
    clock_.advance(10);
    kit::test::settle();
    EXPECT_EQ(alertText(), "(no alert)");

    // Back again: a new channel is the next request, and a new code shows.
    push(true);
    EXPECT_TRUE(kit::Application::shared().isIdleTimerDisabled());
    const std::string second = waitForCode(first);
    EXPECT_NE(second.substr(0, 10), first.substr(0, 10));
    ASSERT_FALSE(requestsAfter(*fake, shown).empty());
    EXPECT_EQ(requestsAfter(*fake, shown).front(), "GET /new_channel");

    // The manual-setup button: the exchange stops without a cancel, and the delegate is asked.
    ASSERT_TRUE(kit::RunLoop::current()->runUntil([&] { return screen->client()->hasPendingTimer(); }, 30));
    const auto beforeManual = fake->loggedRequests().size();
    recorder->calls.clear();
    ASSERT_TRUE(kit::test::tap(screen->manualSetupButton));
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"manual"});
    EXPECT_FALSE(screen->client()->hasPendingTimer());
    clock_.advance(10);
    kit::test::settle();
    EXPECT_EQ(alertText(), "(no alert)");
    nav->popViewController(false);
    kit::test::settle();
    push();
    waitForCode(second);
    ASSERT_FALSE(requestsAfter(*fake, beforeManual).empty());
    EXPECT_EQ(requestsAfter(*fake, beforeManual).front(), "GET /new_channel");
}

}  // namespace
}  // namespace tavrin
