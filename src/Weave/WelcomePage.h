#pragma once

// The sync welcome screen: the start of the sign-in, with two choices, pairing with a computer
// by a code (easy setup) and account help. From the pairing screen the user may switch to
// setting the account up by hand; both setup screens tell this one when the sign-in is done,
// and it closes the whole sign-in presentation.
//
// The application delegate's `login` shows it inside a portrait-only navigation controller as a
// form sheet; the setup screens are pushed onto that controller. Its layout is the interface
// "WelcomePage". Main thread.

#include <memory>
#include <optional>
#include <string>

#include "Weave/EasySetupViewControllerDelegate.h"
#include "Weave/ManualSetupViewControllerDelegate.h"
#include "Weave/jpake/JPAKEReporter.h"
#include "kit/foundation/URL.h"
#include "kit/ui/Button.h"
#include "kit/ui/ViewController.h"

namespace tavrin {

class WelcomePage : public kit::ViewController,
                    public EasySetupViewControllerDelegate,
                    public ManualSetupViewControllerDelegate {
  public:
    static constexpr const char* kNibName = "WelcomePage";

    WelcomePage();
    std::string className() const override { return "WelcomePage"; }
    static void registerNibs();

    void viewDidLoad() override;

    // The setup button: the pairing screen when the internet can be reached, else an alert.
    void presentEasySetupViewController();
    // The help button.
    void presentAccountHelpViewController();
    // The bar's "Cancel": closes the sign-in presentation.
    void cancel();

    void easySetupViewControllerDidLogin(EasySetupViewController& screen) override;
    // Ignored: the pairing screen stays as it is.
    void easySetupViewControllerDidCancel(EasySetupViewController& screen) override;
    void easySetupViewControllerDidFailWithError(EasySetupViewController& screen,
                                                 const kit::Error& error) override;
    void easySetupViewControllerDidRequestManualSetup(EasySetupViewController& screen) override;
    // The manual setup screen's sign-in is done.
    void manualSetupViewControllerDidLogin(ManualSetupViewController& screen) override;

    kit::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
    bool shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) const override;

    // The pairing service's base URL (the bundle's "PairingServiceURL"), if it has a valid one.
    static std::optional<kit::URL> pairingServiceURL();
    // The process's one pairing failure reporter, made on first use and kept.
    static std::shared_ptr<JPAKEReporter> sharedReporter();

    // The layout's buttons.
    std::shared_ptr<kit::Button> setupButton;
    std::shared_ptr<kit::Button> helpButton;

  private:
    // Marks the account as set up and closes the sign-in presentation.
    void loginDone();
    // Pushes the manual setup screen with this one as its delegate.
    void pushManualSetup();
};

}  // namespace tavrin
