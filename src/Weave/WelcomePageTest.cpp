// The sign-in's welcome screen and the pairing screen without a pairing: their texts, bar
// button, orientation answers, the language adjustments of their buttons, the choices of the
// welcome screen and its answers to the pairing screen.

#include "Weave/WelcomePage.h"

#include <gtest/gtest.h>

#include "Weave/AccountHelp.h"
#include "Weave/EasySetupViewController.h"
#include "Weave/ManualSetupViewController.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/RecordingWeaveService.h"
#include "Weave/SyncScreenTestSupport.h"
#include "Weave/jpake/JPAKEClient.h"
#include "kit/device/Device.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/LocaleTestSupport.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/NibRegistry.h"
#include "kit/ui/TestDriver.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {
namespace {

using kit::InterfaceOrientation;

const InterfaceOrientation kOrientations[] = {
    InterfaceOrientation::portrait, InterfaceOrientation::portraitUpsideDown,
    InterfaceOrientation::landscapeLeft, InterfaceOrientation::landscapeRight};

std::string alertText(const kit::AlertView& alert) {
    std::string text = alert.title() + ": " + alert.message() + " [";
    for (int i = 0; i < alert.numberOfButtons(); ++i) {
        text += (i ? "|" : "") + alert.buttonTitleAtIndex(i);
    }
    return text + "]";
}

TEST(SignInScreensTest, LongTranslationsGetSmallerLargerOrWrappedButtons) {
    struct Case {
        const char* language;
        double welcomeShrink;      // points off both welcome buttons' title fonts
        double manualShrink;       // points off the manual-setup button's title font
        kit::Rect frameChange;     // added to the manual-setup button's frame
        bool wraps;                // word wrapping on two centred lines
    };
    const Case cases[] = {
        {"en", 0, 0, {0, 0, 0, 0}, false},     {"de", 0, 0, {0, 0, 0, 0}, false},
        {"ru", 2, 1.5, {-4, 0, 8, 0}, false},  {"tr", 0, 1.5, {-4, 0, 8, 0}, false},
        {"id", 2, 1.5, {0, -4, 0, 8}, true},   {"pt", 0, 1.5, {0, -4, 0, 8}, true},
        {"fr", 0, 1.5, {-4, -4, 8, 8}, true},
    };
    // The layouts as built, before any adjustment.
    auto plainWelcome = std::make_shared<WelcomePage>();
    kit::NibRegistry::instantiate(WelcomePage::kNibName, *plainWelcome);
    auto plainPairing = std::make_shared<EasySetupViewController>();
    kit::NibRegistry::instantiate(EasySetupViewController::kNibName, *plainPairing);
    const auto plainManual = plainPairing->manualSetupButton;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        kit::test::LocaleEnvironment environment({{"LANGUAGE", std::string(c.language) + ":en"}});
        auto welcome = std::make_shared<WelcomePage>();
        welcome->view();
        for (const auto& [button, plain] : {std::pair{welcome->setupButton, plainWelcome->setupButton},
                                            std::pair{welcome->helpButton, plainWelcome->helpButton}}) {
            EXPECT_DOUBLE_EQ(button->titleLabel()->font().pointSize(),
                             plain->titleLabel()->font().pointSize() - c.welcomeShrink);
            EXPECT_EQ(button->frame(), plain->frame());
        }
        auto pairing = std::make_shared<EasySetupViewController>();
        pairing->view();
        auto& button = *pairing->manualSetupButton;
        EXPECT_DOUBLE_EQ(button.titleLabel()->font().pointSize(),
                         plainManual->titleLabel()->font().pointSize() - c.manualShrink);
        const kit::Rect p = plainManual->frame();
        EXPECT_EQ(button.frame(),
                  (kit::Rect{p.origin.x + c.frameChange.origin.x, p.origin.y + c.frameChange.origin.y,
                             p.size.width + c.frameChange.size.width,
                             p.size.height + c.frameChange.size.height}));
        const auto& label = *button.titleLabel();
        const auto& plainLabel = *plainManual->titleLabel();
        EXPECT_EQ(label.lineBreakMode(),
                  c.wraps ? kit::LineBreakMode::wordWrap : plainLabel.lineBreakMode());
        EXPECT_EQ(label.numberOfLines(), c.wraps ? 2 : plainLabel.numberOfLines());
        EXPECT_EQ(label.textAlignment(),
                  c.wraps ? kit::TextAlignment::center : plainLabel.textAlignment());
    }
}

TEST(SignInScreensTest, ThePairingScreensBoxesCaptionCodeGroupsAndOrientation) {
    auto pairing = std::make_shared<EasySetupViewController>();
    pairing->view();
    for (const auto& box : {pairing->passwordView1, pairing->passwordView2, pairing->passwordView3}) {
        EXPECT_EQ(box->layer().cornerRadius(), 7);
    }
    EXPECT_EQ(pairing->passcodeLabel->text(), kit::localized("Passcode"));
    const std::pair<const char*, const char*> groups[] = {
        {"a3k9", "a 3 k 9"}, {"a3k9qz", "a 3 k 9"}, {"7", "7"}, {"abc", "abc"}, {"", ""}};
    for (const auto& [group, shown] : groups) {
        EXPECT_EQ(EasySetupViewController::formatCode(group), shown) << group;
    }
    EXPECT_FALSE(pairing->shouldAutorotate());
    auto welcome = std::make_shared<WelcomePage>();
    for (auto idiom : {kit::UserInterfaceIdiom::phone, kit::UserInterfaceIdiom::pad}) {
        kit::Device::setUserInterfaceIdiom(idiom);
        for (const kit::ViewController* screen :
             {static_cast<kit::ViewController*>(pairing.get()),
              static_cast<kit::ViewController*>(welcome.get())}) {
            SCOPED_TRACE(screen->className());
            EXPECT_EQ(screen->preferredInterfaceOrientationForPresentation(),
                      InterfaceOrientation::portrait);
            for (auto o : kOrientations) {
                EXPECT_EQ(screen->shouldAutorotateToInterfaceOrientation(o),
                          idiom == kit::UserInterfaceIdiom::pad || o == InterfaceOrientation::portrait)
                    << int(o);
            }
        }
    }
    kit::Device::resetToDefaults();
}

// The welcome screen as `login` shows it: the root of a navigation controller presented as a
// form sheet.
class WelcomePageTest : public test::SyncScreenTest {
  protected:
    void SetUp() override {
        SyncScreenTest::SetUp();
        nav->setModalPresentationStyle(kit::ModalPresentationStyle::formSheet);
        presentOverRoot(nav);
    }
    bool presented() const { return root->presentedViewController() == nav; }

    std::shared_ptr<WelcomePage> welcome = std::make_shared<WelcomePage>();
    std::shared_ptr<kit::NavigationController> nav =
        std::make_shared<kit::NavigationController>(welcome);
};

TEST_F(WelcomePageTest, TitleAndCancelCloseThePresentation) {
    EXPECT_EQ(welcome->title(), kit::localized("TavrinBrowser"));
    auto cancel = welcome->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->title(), kit::localized("Cancel"));
    EXPECT_EQ(cancel->style(), kit::BarButtonItemStyle::bordered);
    ASSERT_TRUE(kit::test::tap(kit::test::findView(kit::localized("Cancel"))));
    kit::test::wait(1);
    EXPECT_FALSE(presented());
}

TEST_F(WelcomePageTest, TheChoicesPushTheirScreensOrTellThatThereIsNoInternet) {
    ASSERT_TRUE(kit::test::tap(welcome->helpButton));
    kit::test::wait(1);
    EXPECT_TRUE(std::dynamic_pointer_cast<AccountHelp>(nav->topViewController()));
    nav->popViewController(false);
    kit::test::settle();

    service->internet = false;
    ASSERT_TRUE(kit::test::tap(welcome->setupButton));
    kit::test::settle();
    ASSERT_TRUE(kit::test::topAlert());
    EXPECT_EQ(alertText(*kit::test::topAlert()),
              kit::localized("Cannot Setup Sync") + ": " +
                  kit::localized("No internet connection available") + " [" +
                  kit::localized("OK") + "]");
    EXPECT_EQ(nav->topViewController(), welcome);
    ASSERT_TRUE(kit::test::tapAlertButton(0));
    kit::test::wait(1);

    // Each pairing screen gets the bundle's service and the process's one reporter.
    service->internet = true;
    std::shared_ptr<JPAKEReporter> reporter;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(kit::test::tap(welcome->setupButton));
        kit::test::wait(1);
        auto pairing = std::dynamic_pointer_cast<EasySetupViewController>(nav->topViewController());
        ASSERT_TRUE(pairing);
        ASSERT_TRUE(pairing->server);
        EXPECT_EQ(pairing->server->absoluteString(),
                  *kit::Bundle::main()->objectForInfoDictionaryKey(JPAKEClient::kServiceURLKey).string());
        ASSERT_TRUE(pairing->reporter);
        if (reporter) {
            EXPECT_EQ(pairing->reporter, reporter);
        }
        reporter = pairing->reporter;
        EXPECT_EQ(pairing->delegate.lock().get(),
                  static_cast<EasySetupViewControllerDelegate*>(welcome.get()));
        nav->popViewController(false);
        kit::test::settle();
        // The screen's exchange is real: against the shipped service it may have failed, and put
        // up its "try again?" alert, before the pop cancelled it. Leaving cancels it, so no alert
        // can come after this one.
        if (auto alert = kit::test::topAlert(); alert && alert->title() == kit::localized("Cannot Setup Sync")) {
            ASSERT_TRUE(kit::test::tapAlertButton(0));
            kit::test::wait(1);
        }
    }
    EXPECT_EQ(reporter, WelcomePage::sharedReporter());
}

TEST_F(WelcomePageTest, ThePairingScreensAnswers) {
    auto pairing = std::make_shared<EasySetupViewController>();
    // Cancelled: nothing happens.
    welcome->easySetupViewControllerDidCancel(*pairing);
    kit::test::settle();
    EXPECT_FALSE(kit::test::topAlert());
    EXPECT_TRUE(presented());
    // An error: its description, untranslated.
    welcome->easySetupViewControllerDidFailWithError(
        *pairing, kit::Error::withDescription("JPAKEClientErrorDomain", 3, "Timeout while waiting"));
    kit::test::settle();
    ASSERT_TRUE(kit::test::topAlert());
    EXPECT_EQ(alertText(*kit::test::topAlert()), "Received J-PAKE Error: Timeout while waiting [OK]");
    ASSERT_TRUE(kit::test::tapAlertButton(0));
    kit::test::wait(1);
    // Signed in, by either setup screen: the account is marked as set up, on disk, and the
    // presentation closes.
    for (bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual" : "easy");
        auto defaults = kit::UserDefaults::standard();
        defaults->setBool(false, kShowedFirstRunPageKey);
        defaults->synchronize();
        if (!presented()) {
            root->presentViewController(nav, false);
            kit::test::settle();
        }
        if (manual) {
            ManualSetupViewController manualScreen;
            welcome->manualSetupViewControllerDidLogin(manualScreen);
        } else {
            welcome->easySetupViewControllerDidLogin(*pairing);
        }
        kit::test::wait(1);
        EXPECT_FALSE(presented());
        kit::UserDefaults::resetStandardUserDefaults();
        EXPECT_TRUE(kit::UserDefaults::standard()->boolForKey(kShowedFirstRunPageKey));
    }
}

}  // namespace
}  // namespace tavrin
