// The manual sync setup screen on its own: its texts, the switch, keeping the edited field above
// the keyboard, and a sign-in that must not start (a field left empty, no internet).
#include "Weave/ManualSetupViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Weave/NetworkAndStorage/CryptoUtils.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/RecordingWeaveService.h"
#include "Weave/SyncSignIn.h"
#include "kit/device/Device.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Button.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/Keyboard.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Switch.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/TestDriverControls.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Window.h"

namespace tavrin {
namespace {

using kit::localized;

// The fixture opens a fresh screen for every test. Members are destroyed in reverse order of
// declaration, so the screen, window and service go first and the sandbox last.
class ManualSetupViewControllerTest : public ::testing::Test {
  protected:
    // The device is reset and the service put in place before show(), so the screen is built
    // against known defaults and finds a service from the start.
    void SetUp() override {
        kit::Device::resetToDefaults();
        gWeaveService = service;
        show();
    }
    void TearDown() override {
        kit::test::clearOverlays();
        gWeaveService.reset();
        kit::Device::resetToDefaults();
    }
    // A new screen pushed onto a navigation controller presented as a form sheet in a new key
    // window, as the sign-in is shown.
    void show() {
        // The order matters: presenting needs a root controller already in the key window, and the
        // screen is pushed last, onto a stack that already holds a plain controller. Calling
        // show() again replaces window, navigation and screen together, so a test that loops must
        // read them anew.
        window = kit::test::showInKeyWindow(std::make_shared<kit::ViewController>());
        navigation =
            std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
        navigation->setModalPresentationStyle(kit::ModalPresentationStyle::formSheet);
        window->rootViewController()->presentViewController(navigation, false);
        screen = std::make_shared<ManualSetupViewController>();
        navigation->pushViewController(screen, false);
        kit::test::settle();
    }
    // Taps `field`, types `text` and presses return, as a person does.
    static void enter(const std::shared_ptr<kit::TextField>& field, const std::string& text) {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test's
        // later checks still run.
        ASSERT_TRUE(kit::test::tap(field));
        // Empty text still gets the tap and the return key, so the field is opened and closed for
        // editing without being filled.
        if (!text.empty()) {
            ASSERT_TRUE(kit::test::typeText(text));
        }
        ASSERT_TRUE(kit::test::pressReturn());
    }
    double offset() const { return screen->scrollView->contentOffset().y; }

    kit::test::TemporarySandbox sandbox;
    kit::test::ManualClockScope clock;
    // This is the owning pointer. The global one is only locked when needed, so the service must
    // live here for as long as the test runs.
    std::shared_ptr<test::RecordingWeaveService> service =
        std::make_shared<test::RecordingWeaveService>();
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<ManualSetupViewController> screen;
};

TEST_F(ManualSetupViewControllerTest, ShowsItsTextsAndTheSwitchSetsTheServerPlaceholder) {
    EXPECT_EQ(screen->title(), localized("Enter your Sync account information"));
    const std::vector<std::pair<std::shared_ptr<kit::Label>, const char*>> captions = {
        {screen->usernameLabel, "Account"},
        {screen->passwordLabel, "Password"},
        {screen->syncKeyLabel, "Sync Key"},
        {screen->customServerLabel, "Server URL"},
        {screen->customServerSwitchLabel, "Use Custom Server"},
        {screen->cautionLabel, "Caution: use at own risk"}};
    // The caption is streamed into the visibility check, because a bare false would not tell which
    // label was hidden.
    for (const auto& [label, text] : captions) {
        EXPECT_EQ(label->text(), localized(text));
        EXPECT_TRUE(kit::test::isVisible(*label)) << text;
    }
    // The server field is in this list too: it reads "Required" while the switch is still off,
    // before anything has been tapped.
    for (const auto& f : {screen->usernameTextField, screen->passwordTextField,
                          screen->syncKeyTextField, screen->customServerTextField}) {
        EXPECT_EQ(f->placeholder(), localized("Required"));
        EXPECT_TRUE(kit::test::isVisible(*f));
    }
    EXPECT_TRUE(screen->passwordTextField->isSecureTextEntry());
    EXPECT_FALSE(screen->usernameTextField->isSecureTextEntry());
    EXPECT_FALSE(screen->syncKeyTextField->isSecureTextEntry());

    // The switch starts off; each tap turns the server's placeholder on or off.
    EXPECT_FALSE(screen->customServerSwitch->isOn());
    // The lookup by tag must give the very object the screen holds, which ties the public tag to
    // the switch that the loop below taps.
    auto toggle = kit::test::findViewWithTag(ManualSetupViewController::kCustomServerSwitchTag);
    ASSERT_EQ(toggle, screen->customServerSwitch);
    // Starting from off, the three taps give on, off, on, so the expected placeholders are
    // "Required", empty, "Required". The first tap leaves the text as it was; the second is the
    // one that shows a change.
    for (const char* placeholder : {"Required", "", "Required"}) {
        ASSERT_TRUE(kit::test::tap(toggle));
        EXPECT_EQ(screen->customServerTextField->placeholder(),
                  *placeholder ? localized(placeholder) : "");
    }
    EXPECT_TRUE(screen->loginButton && kit::test::isVisible(*screen->loginButton));
    EXPECT_EQ(screen->preferredInterfaceOrientationForPresentation(),
              kit::InterfaceOrientation::portrait);

    // Called directly to check that the screen lets go of its controls. The joined condition is
    // false only if all six pointers are null, so one that is kept fails the test.
    screen->viewDidUnload();
    EXPECT_FALSE(screen->usernameLabel || screen->usernameTextField || screen->customServerSwitch ||
                 screen->scrollView || screen->spinner || screen->spinnerView);
}

TEST_F(ManualSetupViewControllerTest, TheEditedFieldIsKeptAboveTheKeyboardWhileTheScreenIsShown) {
    struct Case {
        kit::UserInterfaceIdiom idiom;
        double keyboard;  // the smaller side of the keyboard's begin frame
    };
    for (const Case& c : {Case{kit::UserInterfaceIdiom::pad, 264},
                          Case{kit::UserInterfaceIdiom::phone, 216}}) {
        SCOPED_TRACE(c.keyboard);
        // Each round clears what the last one left on screen and sets the idiom before show(), so
        // that the new screen is built for that kind of device.
        kit::test::clearOverlays();
        kit::Device::setUserInterfaceIdiom(c.idiom);
        show();
        // The height left over above the keyboard. A view 620 high with a keyboard of 264 leaves
        // 356.
        const double visible = screen->view()->bounds().height() - c.keyboard;
        // A field whose top is inside the visible area: nothing moves.
        const kit::Rect account = screen->usernameTextField->frame();
        // Guards the case itself: if the layout put this field under the keyboard, an offset of 0
        // would be the wrong expectation.
        ASSERT_LT(account.y(), visible);
        ASSERT_TRUE(kit::test::tap(screen->usernameTextField));
        EXPECT_EQ(offset(), 0);
        ASSERT_TRUE(kit::test::pressReturn());

        // The server field lies below it: it scrolls up until the field's bottom meets it.
        const kit::Rect server = screen->customServerTextField->frame();
        ASSERT_GT(server.y(), visible);
        ASSERT_TRUE(kit::test::tap(screen->customServerTextField));
        // Offset is the field's bottom minus the visible height. With a top of 400, a height of 30
        // and 356 visible, that is 74, and the bottom edge lands on 430 - 74 = 356.
        EXPECT_DOUBLE_EQ(offset(), server.y() - visible + server.height());
        // The keyboard going away scrolls back.
        ASSERT_TRUE(kit::test::pressReturn());
        EXPECT_EQ(offset(), 0);

        // A keyboard frame given turned (taller than wide) counts its smaller side too.
        ASSERT_TRUE(kit::test::tap(screen->customServerTextField));
        // The offset from the ordinary keyboard is kept as the answer, then the scroll view is put
        // back to 0 so that the posted notification has to produce it again.
        const double expected = offset();
        screen->scrollView->setContentOffset({0, 0});
        // The second frame is c.keyboard wide and 1024 high. Using its height would move the field
        // much too far; the smaller side, 264 or 216, gives the same offset as before.
        kit::NotificationCenter::defaultCenter()->post(
            kit::kKeyboardDidShowNotification, window.get(),
            kit::keyboardUserInfo({0, 0, 768, c.keyboard}, kit::Rect{0, 0, c.keyboard, 1024}));
        EXPECT_DOUBLE_EQ(offset(), expected);
        ASSERT_TRUE(kit::test::pressReturn());

        // Off screen (another screen pushed over it), the keyboard's notifications leave it alone.
        navigation->pushViewController(std::make_shared<kit::ViewController>(), false);
        kit::test::settle();
        // An offset of 40 makes a wrong reaction visible: hiding the keyboard scrolls a shown
        // screen back to 0, as checked above, so staying at 40 proves the notification was
        // ignored.
        screen->scrollView->setContentOffset({0, 40});
        kit::NotificationCenter::defaultCenter()->post(
            kit::kKeyboardWillHideNotification, window.get(),
            kit::keyboardUserInfo({0, 0, 768, c.keyboard}, kit::Rect{0, 0, 768, c.keyboard}));
        EXPECT_EQ(offset(), 40);
    }
}

TEST_F(ManualSetupViewControllerTest, ASignInWithAFieldLeftEmptyDoesNothing) {
    struct Case {
        const char* what;
        std::string account, password, key;
        bool customServer;
        std::string server;
    };
    // Each row has one reason to be refused. The first three keep the custom server off, so their
    // empty URL does not count; the last fills everything else and turns the switch on.
    const Case cases[] = {
        {"no account", "", "secret", "key", false, ""},
        {"no password", "someone", "", "key", false, ""},
        {"no sync key", "someone", "secret", "", false, ""},
        {"custom server on without a URL", "someone", "secret", "key", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit::test::clearOverlays();
        // A new screen for each row, so that no text or switch position carries over from the row
        // before.
        show();
        enter(screen->usernameTextField, c.account);
        enter(screen->passwordTextField, c.password);
        enter(screen->syncKeyTextField, c.key);
        if (c.customServer) {
            ASSERT_TRUE(kit::test::tap(screen->customServerSwitch));
        }
        enter(screen->customServerTextField, c.server);
        ASSERT_TRUE(kit::test::tap(screen->loginButton));
        // The button has already been tapped; the direct call adds the return value, which must
        // say that no sign-in began. The checks after it cover both attempts.
        EXPECT_FALSE(screen->signIn());
        EXPECT_FALSE(SyncSignIn::attemptRunning());
        EXPECT_FALSE(screen->spinner->isAnimating());
        EXPECT_TRUE(screen->spinnerView->isHidden());
        EXPECT_FALSE(kit::test::topAlert());
        // The custom server choice must stay unwritten after a refusal, even in the row that
        // turned the switch on.
        EXPECT_TRUE(kit::UserDefaults::standard()->objectForKey(kUseCustomServerKey).isNull());
    }
}

TEST_F(ManualSetupViewControllerTest, WithoutInternetItSaysSoAndStartsNothing) {
    // All the fields needed are filled in below and the switch stays off, so the missing
    // connection is the only thing that can stop the sign-in.
    service->internet = false;
    enter(screen->usernameTextField, "someone");
    enter(screen->passwordTextField, "secret");
    enter(screen->syncKeyTextField, "key");
    ASSERT_TRUE(kit::test::tap(screen->loginButton));
    // Read before signIn() is called directly, so this alert can only come from the button.
    auto alert = kit::test::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), localized("Login Failure"));
    EXPECT_EQ(alert->message(), localized("No internet connection available"));
    EXPECT_EQ(alert->buttonTitleAtIndex(0), localized("OK"));
    EXPECT_FALSE(screen->signIn());
    EXPECT_TRUE(screen->spinnerView->isHidden());
    EXPECT_TRUE(kit::UserDefaults::standard()->objectForKey(kUseCustomServerKey).isNull());
}

}  // namespace
}  // namespace tavrin
