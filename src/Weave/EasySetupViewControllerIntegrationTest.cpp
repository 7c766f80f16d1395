// The pairing screen against the fake pairing service, whose sender side is written apart from
// this code, through the URL protocol and an in-process SOCKS server, with the manual clock moving
// the polls. The tests act as the user does: they read the code from the screen's labels, give
// it to the fake's sender, and tap the alerts' buttons and the navigation bar's back button.

#include "Weave/EasySetupViewController.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Weave/NetworkAndStorage/CryptoUtils.h"
#include "Weave/jpake/JPAKEProtocolTestSupport.h"
#include "browser/FakeServiceTestSupport.h"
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

// What the screen told the screen that pushed it.
class Recorder : public EasySetupViewControllerDelegate {
  public:
    void easySetupViewControllerDidLogin(EasySetupViewController&) override {
        calls.push_back("login");
    }
    void easySetupViewControllerDidCancel(EasySetupViewController&) override {
        calls.push_back("cancel");
    }
    void easySetupViewControllerDidFailWithError(EasySetupViewController&,
                                                 const kit::Error&) override {
        calls.push_back("error");
    }
    void easySetupViewControllerDidRequestManualSetup(EasySetupViewController&) override {
        calls.push_back("manual");
    }
    std::vector<std::string> calls;
};

std::string withoutSpaces(std::string text) {
    std::erase(text, ' ');
    return text;
}

class EasySetupViewControllerIntegrationTest : public test::JPAKEProtocolTest {
  protected:
    void SetUp() override {
        JPAKEProtocolTest::SetUp();
        kit::Device::resetToDefaults();
        root = std::make_shared<kit::ViewController>();
        window = kit::test::showInKeyWindow(root);
        welcome = std::make_shared<kit::ViewController>();
        welcome->setTitle("Welcome");
        nav = std::make_shared<kit::NavigationController>(welcome);
        root->presentViewController(nav, false);
        kit::test::settle();
        // A server chosen before, which each payload's choice replaces.
        auto defaults = kit::UserDefaults::standard();
        defaults->setBool(true, kUseCustomServerKey);
        defaults->setObject(kit::Value(kOldServer), kCustomServerURLKey);
        defaults->synchronize();
    }
    void TearDown() override {
        kit::test::clearOverlays();
        if (screen) screen->delegate.reset();
        nav.reset();
        root.reset();
        window.reset();
        JPAKEProtocolTest::TearDown();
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
    std::shared_ptr<kit::ViewController> welcome;
    std::shared_ptr<kit::NavigationController> nav;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::unique_ptr<test::FakeService> fake;
    std::shared_ptr<EasySetupViewController> screen;
    int fakes_ = 0;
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

TEST_F(EasySetupViewControllerIntegrationTest, PairsByTheShownCodeAndTakesThePayloadsServer) {
    struct Case {
        const char* what;
        kit::Value serverURL;  // null: none in the payload
        bool custom;
    };
    const Case cases[] = {
        {"a server", kit::Value("https://sync.example.test/"), true},
        {"an empty server", kit::Value(""), false},
        {"no server", kit::Value(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto credentials = kit::Value::dictionary({{"account", "pair@example.test"},
                                                   {"password", "s3cret pass"},
                                                   {"synckey", "b-cdefg-hijkm-npqrs-tuvwx-yz234"}});
        if (!c.serverURL.isNull()) credentials.set("serverURL", c.serverURL);
        startFake("pair", credentials);
        if (HasFatalFailure()) return;
        push();
        EXPECT_TRUE(kit::Application::shared().isIdleTimerDisabled());
        const std::string code = waitForCode();
        EXPECT_EQ(code.substr(10), kChannel) << code;
        EXPECT_EQ(screen->passwordLabel1->text().size(), 7u) << screen->passwordLabel1->text();
        typeOnTheSender(code);
        // The payload's choice replaces the old server.
        driveUntil([] {
            return kit::UserDefaults::standard()->objectForKey(kCustomServerURLKey) !=
                   kit::Value(kOldServer);
        });
        if (HasFatalFailure()) return;
        EXPECT_EQ(fake->announcements().back(), "sender wrote sender3");
        EXPECT_EQ(storedServerChoice(),
                  std::pair(c.custom, c.custom ? c.serverURL : kit::Value()));
        kit::test::settle();
        EXPECT_EQ(alertText(), "(no alert)");
        EXPECT_TRUE(recorder->calls.empty());

        nav->popViewController(false);
        kit::test::settle();
        EXPECT_FALSE(kit::Application::shared().isIdleTimerDisabled());
        recorder->calls.clear();
        auto defaults = kit::UserDefaults::standard();
        defaults->setBool(true, kUseCustomServerKey);
        defaults->setObject(kit::Value(kOldServer), kCustomServerURLKey);
        defaults->synchronize();
    }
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

    ASSERT_TRUE(kit::test::tapAlertButton(kit::localized("Manual Setup")));
    kit::test::wait(1);
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"manual"});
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
    ASSERT_TRUE(kit::test::tap(kit::test::findView("Welcome")));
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
