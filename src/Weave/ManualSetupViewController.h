#pragma once

// Manual sync setup: the account name, password and sync key typed by hand, and optionally a
// custom server. The sign-in button starts the shared sign-in steps with what was typed (the
// account name in lower case); while they run a spinner covers the form and the navigation
// bar's left button is out of use. The form sits in a scroll view that keeps the field being
// edited above the keyboard. Its layout is the interface "ManualSetupViewController". Main
// thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Weave/ManualSetupViewControllerDelegate.h"
#include "Weave/SyncSignIn.h"
#include "kit/foundation/ObserverToken.h"
#include "kit/ui/ViewController.h"

namespace kit {
class ActivityIndicatorView;
class Button;
class Label;
class Notification;
class ScrollView;
class Switch;
class TextField;
}  // namespace kit

namespace tavrin {

class ManualSetupViewController : public kit::ViewController, public SyncSignInScreen {
  public:
    static constexpr const char* kNibName = "ManualSetupViewController";

    ManualSetupViewController();
    std::string className() const override { return "ManualSetupViewController"; }
    static void registerNibs();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // Lets go of the layout's views.
    void viewDidUnload();

    // The field delegate's calls.
    void textFieldDidBeginEditing(kit::TextField& field);
    void textFieldDidEndEditing(kit::TextField& field);
    bool textFieldShouldReturn(kit::TextField& field);

    void customServerSwitchChangedValue();
    // Keeps the active field above the keyboard (did-show), and scrolls back (will-hide).
    void keyboardDidShow(const kit::Notification& notification);
    void keyboardDidHide(const kit::Notification& notification);

    // The sign-in button.
    void login();
    void startLoginSpinner();
    void stopLoginSpinner() override;
    void signInDidSucceed() override;
    kit::AlertView::Delegate loginFailureAlertDelegate() override;
    // The shared sign-in steps of this screen (made on the first sign-in).
    std::shared_ptr<SyncSignIn> signIn() const { return signIn_; }

    void setDelegate(std::weak_ptr<ManualSetupViewControllerDelegate> d) { delegate_ = std::move(d); }

    kit::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
    bool shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) const override;

    // The layout's views.
    std::shared_ptr<kit::Label> usernameLabel, passwordLabel, syncKeyLabel, customServerLabel,
        customServerSwitchLabel, cautionLabel;
    std::shared_ptr<kit::TextField> usernameTextField, passwordTextField, syncKeyTextField,
        customServerTextField;
    std::shared_ptr<kit::Switch> customServerSwitch;
    std::shared_ptr<kit::View> spinnerView;
    std::shared_ptr<kit::ActivityIndicatorView> spinner;
    std::shared_ptr<kit::ScrollView> scrollView;
    std::shared_ptr<kit::Button> loginButton;

    // The switch's tag, for the console.
    static constexpr int kCustomServerSwitchTag = 4104;

  private:
    void showLoginSpinner(bool busy);

    std::weak_ptr<kit::TextField> activeField_;
    std::optional<std::string> username_, password_, secret_, customServerURL_;
    bool customServerEnabled_ = false;
    std::weak_ptr<ManualSetupViewControllerDelegate> delegate_;
    std::shared_ptr<SyncSignIn> signIn_;
    std::vector<kit::ObserverToken> keyboardObservers_;
};

}  // namespace tavrin
