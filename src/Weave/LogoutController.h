#pragma once

// The sign-out: a busy overlay covers the window, a thread of its own stops a running sync and
// waits for it to end, then the user's data is erased and the sign-in screen opens. A full reset
// of the app's data is asked for first ("needsFullReset"), so it runs at the next launch even if
// the app dies on the way. Every step the thread causes runs on the main thread and is waited
// for. Its layout is the interface "LogoutController". Main thread unless said otherwise.

#include <memory>
#include <string>

#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/ViewController.h"
#include "settings/UserDefaultKeys.h"

namespace kit {
class BusyOverlay;
}

namespace tavrin {

class LogoutController : public kit::ViewController {
  public:
    static constexpr const char* kNibName = "LogoutController";

    LogoutController();
    std::string className() const override { return "LogoutController"; }
    static void registerNibs();

    void viewDidLoad() override;

    // The logout button.
    void logout();
    // The sign-out thread: the "stopping" message, the running sync cancelled and waited for.
    void waitForRiruzoze();
    // Closes the sync screens, then takes the overlay down and asks for the sign-in.
    void loginAgain();

    kit::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
    bool shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) const override;

    // The layout's views.
    std::shared_ptr<kit::View> spinnerView;
    std::shared_ptr<kit::ActivityIndicatorView> spinner;

  private:
    std::shared_ptr<kit::BusyOverlay> overlay_;
};

}  // namespace tavrin
