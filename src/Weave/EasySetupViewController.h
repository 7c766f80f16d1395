#pragma once

// The pairing screen: shows the code of a J-PAKE exchange (three groups of four characters) for
// the user to type on a computer that is already signed in to the sync account, and signs in with
// the credentials the computer sends back.
//
// An exchange lives exactly as long as the screen is on top: each appearance starts a new one
// (new channel, new code) and each disappearance cancels it; switching to manual setup aborts it.
// While the screen is shown the device does not go to sleep. A failed exchange, or credentials
// that cannot be used, end in the "Cannot Setup Sync" alert, whose buttons cancel, try again on a
// new channel or ask for manual setup. Its layout is the interface "EasySetupViewController".
// Main thread.

#include <memory>
#include <optional>
#include <string>

#include "Weave/EasySetupViewControllerDelegate.h"
#include "Weave/SyncSignIn.h"
#include "Weave/jpake/JPAKEClient.h"
#include "Weave/jpake/JPAKEClientDelegate.h"
#include "Weave/jpake/JPAKEReporter.h"
#include "kit/foundation/URL.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

namespace tavrin {

class EasySetupViewController : public kit::ViewController,
                                public JPAKEClientDelegate,
                                public SyncSignInScreen {
  public:
    static constexpr const char* kNibName = "EasySetupViewController";

    EasySetupViewController();
    ~EasySetupViewController() override;
    std::string className() const override { return "EasySetupViewController"; }
    static void registerNibs();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // The manual-setup button: stops the exchange without a cancel call, then asks the delegate.
    void manualSetup();

    // One group of the code as shown: its first four characters separated by single spaces; a
    // shorter group as it is.
    static std::string formatCode(const std::string& group);

    // The pairing client's results.
    void clientDidGenerateSecret(JPAKEClient& client, const std::string& code) override;
    void clientDidFailWithError(JPAKEClient& client, const kit::Error& error) override;
    void clientDidReceivePayload(JPAKEClient& client, const kit::Value& payload) override;
    void clientDidCancel(JPAKEClient& client) override;

    // The dismissal of this screen's alerts: 0 cancels (to the delegate), 1 tries again with a
    // new code, 2 asks for manual setup. A sign-in failure's alert, whose only button is 0, ends
    // here too.
    void alertViewDidDismissWithButtonIndex(int buttonIndex);

    // The sign-in's busy display: nothing shows on this screen.
    void startLoginSpinner() {}
    void stopLoginSpinner() override {}

    // The shared sign-in's endings: success tells the delegate; "Login Failure" is dismissed
    // through this screen (its one button sends the ignored cancel, the code stays).
    void signInDidSucceed() override;
    kit::AlertView::Delegate loginFailureAlertDelegate() override;

    bool shouldAutorotate() const override { return false; }
    kit::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
    bool shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) const override;

    // The pairing service's base URL (without one an appearance fails at once), and the
    // process's one failure reporter.
    std::optional<kit::URL> server;
    std::shared_ptr<JPAKEReporter> reporter;
    // The screen that pushed this one (not owned).
    std::weak_ptr<EasySetupViewControllerDelegate> delegate;

    // The layout's views.
    std::shared_ptr<kit::Label> passwordLabel1, passwordLabel2, passwordLabel3;
    std::shared_ptr<kit::View> passwordView1, passwordView2, passwordView3;
    std::shared_ptr<kit::Label> passcodeLabel;
    std::shared_ptr<kit::ActivityIndicatorView> activityIndicator;
    std::shared_ptr<kit::Button> manualSetupButton;

    // The running exchange, if any (for tests).
    JPAKEClient* client() const { return client_.get(); }

  private:
    // Shows the indicator instead of a code and starts the exchange (a new client when there is
    // none).
    void startExchange();
    void clearCodeLabels();
    void showFailureAlert();
    template <typename Call>
    void tellDelegate(Call call);
    // Hands the received credentials to the sign-in shared with manual setup.
    void signIn(const std::string& user, const std::string& pass, const std::string& secret);

    std::unique_ptr<JPAKEClient> client_;
    std::shared_ptr<SyncSignIn> signIn_;
};

}  // namespace tavrin
