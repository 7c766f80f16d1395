// The stand-ins for the platform's services: composers, the owner check,
// the rating prompt and the settings-bundle screen.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kit/device/Device.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/AppRatingPrompt.h"
#include "kit/ui/AuthenticationContext.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/MailComposeViewController.h"
#include "kit/ui/OverlayStack.h"
#include "kit/ui/SettingsBundleViewController.h"
#include "kit/ui/SettingsRow.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/TestDriverControls.h"
#include "kit/ui/TextField.h"
#include "kit/ui/TweetComposeViewController.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

// Gives each test a root controller in a key window, a sandbox and a clock starting at 0. The
// services under test keep their settings in static state, so whatever a test switches on has to
// be put back here or it would leak into the next test.
class ServicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Device::resetToDefaults();
        UserDefaults::resetStandardUserDefaults();
        root = std::make_shared<ViewController>();
        window = test::showInKeyWindow(root);
    }
    // Pending work is drained before the user defaults are reset, so that anything it writes is
    // wiped as well.
    void TearDown() override {
        OverlayStack::clear();
        MailComposeViewController::setCanSendMail(false);
        TweetComposeViewController::setCanSendTweet(false);
        AuthenticationContext::resetScript();
        test::drain();
        UserDefaults::resetStandardUserDefaults();
    }
    test::TemporarySandbox sandbox;
    // The sandbox and the clock are declared before the controller and window, so they are
    // destroyed after them.
    test::ManualClockScope clock{0};
    std::shared_ptr<ViewController> root;
    std::shared_ptr<Window> window;
};

TEST_F(ServicesTest, TheMailComposerEndsWithTheResultItsUserChose) {
    EXPECT_FALSE(MailComposeViewController::canSendMail());
    MailComposeViewController::setCanSendMail(true);
    auto mail = std::make_shared<MailComposeViewController>();
    mail->setSubject("My torrc file");
    mail->setMessageBody("SocksPort 9050", false);
    std::vector<MailComposeResult> results;
    // The delegate does the dismissing here, in contrast to the tweet sheet below, whose handler
    // finds the sheet already closed.
    mail->setDelegate(
        {[&](MailComposeViewController& m, MailComposeResult r, std::optional<Error>) {
            results.push_back(r);
            m.dismissViewController(true);
        }});
    root->presentViewController(mail, true);
    // Moves the clock past the animated presentation before the button is tapped; the same step
    // after the tap lets the dismissal finish.
    clock.advance(0.3);
    EXPECT_TRUE(test::tap(test::findView("Send")));
    clock.advance(0.3);
    EXPECT_EQ(results, std::vector<MailComposeResult>{MailComposeResult::sent});
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // A second finish with another result must be ignored, so the list keeps its single entry.
    mail->finish(MailComposeResult::failed);
    EXPECT_EQ(results.size(), 1u) << "a composer finishes once";
}

TEST_F(ServicesTest, TheTweetSheetClosesItselfBeforeTellingItsHandler) {
    auto tweet = std::make_shared<TweetComposeViewController>();
    EXPECT_TRUE(tweet->addURL(*URL::URLWithString("https://example.org/")));
    std::vector<std::string> log;
    // The handler looks at the root's presented controller at the moment it is called, so the
    // logged words show whether closing came first.
    tweet->setCompletionHandler([&](TweetComposeResult r) {
        log.push_back(std::string(r == TweetComposeResult::done ? "done" : "cancelled") +
                      (root->presentedViewController() ? " while shown" : " after closing"));
    });
    root->presentViewController(tweet, false);
    // The presentation is not animated; advancing by zero only runs what is already due.
    clock.advance(0);
    EXPECT_FALSE(tweet->addURL(*URL::URLWithString("https://example.com/")))
        << "no changes while it shows";
    EXPECT_TRUE(test::tap(test::findView("Cancel")));
    clock.advance(0.3);
    EXPECT_EQ(log, std::vector<std::string>{"cancelled after closing"});
}

TEST_F(ServicesTest, TheOwnerCheckRepliesOnABackgroundThreadAsScripted) {
    AuthenticationContext context;
    std::optional<Error> why;
    // Nothing has been scripted yet, so the check is unavailable and the reason is returned
    // through the optional second argument.
    EXPECT_FALSE(context.canEvaluatePolicy(
        AuthenticationPolicy::deviceOwnerAuthenticationWithBiometrics, &why));
    ASSERT_TRUE(why);
    EXPECT_EQ(why->code(), AuthenticationError::notAvailable);

    struct Case {
        // No value scripts a success; otherwise this is the error code the reply must carry.
        std::optional<long> outcome;
        bool success;
    };
    AuthenticationContext::setAvailable(true);
    EXPECT_TRUE(
        context.canEvaluatePolicy(AuthenticationPolicy::deviceOwnerAuthenticationWithBiometrics));
    for (auto c : {Case{std::nullopt, true}, Case{AuthenticationError::userCancel, false},
                   Case{AuthenticationError::authenticationFailed, false}}) {
        // The outcome is scripted anew before each evaluation, since it applies to the next one.
        AuthenticationContext::setNextOutcome(c.outcome);
        // The reply writes these from another thread, hence the atomics. `onMain` starts as true
        // so that the later check passes only if the reply really set it to false.
        std::atomic<bool> replied{false}, onMain{true}, success{false};
        std::atomic<long> code{0};
        context.evaluatePolicy(AuthenticationPolicy::deviceOwnerAuthenticationWithBiometrics,
                               "Verficiation Required", [&](bool ok, std::optional<Error> e) {
                                   onMain = isMainThread();
                                   success = ok;
                                   code = e ? e->code() : 0;
                                   // Set last, so once `replied` reads true the three other
                                   // results are in place.
                                   replied = true;
                               });
        // The reply holds references to this pass's locals, so it has to arrive before the loop
        // body ends; the drain waits for it.
        test::drain();
        ASSERT_TRUE(replied);
        EXPECT_FALSE(onMain);
        EXPECT_EQ(success, c.success);
        // Zero stands for "no error" on both sides: the reply stores 0 without an error, and a
        // missing outcome compares as 0.
        EXPECT_EQ(code, c.outcome.value_or(0));
    }
}

TEST_F(ServicesTest, TheRatingPromptWaitsForDaysAndUsesAndNeverOpensAnything) {
    auto& prompt = AppRatingPrompt::shared();
    // The prompt is one shared object that the fixture does not reset, so the test clears it both
    // before and after use.
    prompt.reset();
    // The last three numbers are exercised below: one day of waiting, five uses, and two days
    // before a reminder.
    prompt.configure({"123", "Tavrin", 1, 5, 2});
    int remind = 0;
    prompt.setDelegate({{}, {}, [&] { ++remind; }});
    // Five uses meet the use count while the clock still stands at 0, which shows that uses alone
    // are not enough.
    for (int i = 0; i < 5; ++i) prompt.appEnteredForeground(true);
    EXPECT_EQ(prompt.useCount(), 5);
    EXPECT_FALSE(test::topAlert()) << "not a day yet";
    // One second more than a day, so the waiting time has clearly passed.
    clock.advance(86400 + 1);
    // Both conditions are now met, so only the false argument holds the alert back.
    prompt.appEnteredForeground(false);
    EXPECT_FALSE(test::topAlert()) << "the app said not now";
    prompt.appEnteredForeground(true);
    ASSERT_TRUE(test::topAlert());
    EXPECT_TRUE(test::tapAlertButton("Remind Me Later"));
    EXPECT_EQ(remind, 1);
    // The day and use conditions still hold, so it is the reminder delay that keeps the alert
    // away.
    prompt.appEnteredForeground(true);
    EXPECT_FALSE(test::topAlert()) << "reminded two days later at the earliest";
    // Counts from the tap on the reminder button: 2 * 86400 + 1 = 172801 seconds, just past the
    // two days.
    clock.advance(2 * 86400 + 1);
    prompt.appEnteredForeground(true);
    EXPECT_TRUE(test::topAlert());
    prompt.reset();
}

class SettingsBundleTest : public ServicesTest {
  protected:
    // Writes a description into the sandbox and returns its path. The name is fixed, so a second
    // call in one test targets the same file. A false result from the write means that it
    // succeeded.
    std::string writeDescription(const Value& root) {
        std::string path = sandbox.path() + "/Root.plist";
        EXPECT_FALSE(PropertyList::write(root, path));
        return path;
    }
    // One entry for each case the screen treats differently: a heading, a switch, a choice, a text
    // field and an unknown type. In the choice entry titles and values pair up by position, so the
    // default "3" is shown as "Three".
    Value description() {
        auto entry = [](std::initializer_list<std::pair<const std::string, Value>> items) {
            return Value::dictionary(items);
        };
        return Value::dictionary(
            {{"PreferenceSpecifiers",
              Value::array({entry({{"Type", "PSGroupSpecifier"}, {"Title", "Privacy"}}),
                            entry({{"Type", "PSToggleSwitchSpecifier"},
                                   {"Title", "Block Ads"},
                                   {"Key", "com.vornakt.adblock"},
                                   {"DefaultValue", true}}),
                            entry({{"Type", "PSMultiValueSpecifier"},
                                   {"Title", "Downloads"},
                                   {"Key", "concurrentDownloads"},
                                   {"DefaultValue", "3"},
                                   {"Titles", Value::array({"One", "Three"})},
                                   {"Values", Value::array({"1", "3"})}}),
                            entry({{"Type", "PSTextFieldSpecifier"},
                                   {"Title", "Search"},
                                   {"Key", "com.vornakt.search"},
                                   {"DefaultValue", "https://s/?q=%@"}}),
                            entry({{"Type", "PSSomethingNew"}, {"Title", "Future"}})})}});
    }
};

TEST_F(SettingsBundleTest, RowsShowTheValuesAndWriteTheUsersChanges) {
    auto screen = std::make_shared<SettingsBundleViewController>(writeDescription(description()));
    ASSERT_EQ(screen->loadError(), "");
    EXPECT_EQ(screen->specifiers().size(), 5u) << "an unknown kind is kept";
    root->presentViewController(screen, false);
    clock.advance(0);
    auto defaults = UserDefaults::standard();

    // Nothing is stored yet, so the row shows the description's default of true.
    EXPECT_EQ(screen->rowTitled("Block Ads")->valueText(), "ON");
    EXPECT_TRUE(test::tap(test::findView("Block Ads")));
    // The tap alone stores the new value; it does not wait for "Done".
    EXPECT_EQ(defaults->objectForKey("com.vornakt.adblock"), Value(false));
    EXPECT_EQ(screen->rowTitled("Block Ads")->valueText(), "OFF");

    EXPECT_EQ(screen->rowTitled("Downloads")->valueText(), "Three");
    EXPECT_TRUE(test::tap(test::findView("Downloads")));
    // "One" is the first title, so the first value, the string "1", is stored and not the title.
    EXPECT_TRUE(test::tapSheetButton("One"));
    EXPECT_EQ(defaults->objectForKey("concurrentDownloads"), Value("1"));
    EXPECT_EQ(screen->rowTitled("Downloads")->valueText(), "One");

    auto field = screen->rowTitled("Search")->field();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "https://s/?q=%@");
    EXPECT_TRUE(test::tap(field));
    EXPECT_TRUE(test::typeText(*field, "x"));
    // A text row stores its value when editing ends, so the typed "x" reaches the user defaults
    // only after this call.
    EXPECT_TRUE(test::endEditing(*field));
    EXPECT_EQ(defaults->objectForKey("com.vornakt.search"), Value("https://s/?q=%@x"));

    EXPECT_TRUE(test::tap(test::findView("Done")));
    clock.advance(0.3);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(SettingsBundleTest, ABrokenDescriptionIsReportedAndChangesNothing) {
    std::string path = sandbox.path() + "/Broken.plist";
    FILE* f = std::fopen(path.c_str(), "w");
    // The text stops after a key, leaving the value and the closing tags out, so it cannot be
    // parsed.
    std::fputs("<plist><dict><key>PreferenceSpecifiers</key>", f);
    std::fclose(f);
    // Three different failures: a file that is cut off, a file that does not exist, and a
    // well-formed list whose root is an array instead of a dictionary.
    for (auto& p : {path, sandbox.path() + "/missing.plist",
                    writeDescription(Value::array({"not a dictionary"}))}) {
        auto screen = std::make_shared<SettingsBundleViewController>(p);
        EXPECT_NE(screen->loadError(), "") << p;
        EXPECT_TRUE(screen->specifiers().empty());
        // The view must still be built after a failed load, because it is where the error is
        // shown.
        EXPECT_TRUE(screen->view());
    }
    EXPECT_TRUE(UserDefaults::standard()->objectForKey("com.vornakt.adblock").isNull());
}

}  // namespace
}  // namespace kit
