#pragma once

// The sync settings: the account name, the counts of synced tabs, bookmarks and history, the
// sync's progress with a button that stops a running sync or starts one, and the ways to the
// about screen, the sign-out and a reset of the start screen's tiles. It follows the sync's
// progress ("SyncStatusChanged") and fresh data only while it is on screen. Its layout is the
// interface "SettingsController"; it is shown inside a navigation controller. Main thread.

#include <functional>
#include <memory>
#include <string>

#include "kit/foundation/ObserverToken.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

namespace kit {
class Notification;
}

namespace tavrin {

class SettingsController : public kit::ViewController {
  public:
    static constexpr const char* kNibName = "SettingsController";

    SettingsController();
    std::string className() const override { return "SettingsController"; }
    static void registerNibs();

    // The start screen's tiles live in the browser's chrome, above this screen: the app installs
    // at launch what resets them (an empty function removes it).
    static void setFavouritesReset(std::function<void()> reset);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The account name and the three counts, read anew.
    void refresh();
    // A "SyncStatusChanged": a text starts the spinner (or changes its text), none stops it.
    void syncStatusChanged(const kit::Notification& notification);
    void startSpinnerWithMessage(const std::string& message);
    void changeSpinnerMessage(const std::string& message);
    void stopSpinner();

    // The sync button: stops the running sync, or starts one.
    void resync();
    void displayAboutScreen();
    void signOut();
    void resetStartscreen();
    void cancel();
    // Lets go of the layout's views.
    void viewDidUnload();

    kit::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
    bool shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) const override;

    // The layout's views.
    std::shared_ptr<kit::View> contentView;
    std::shared_ptr<kit::ActivityIndicatorView> spinner;
    std::shared_ptr<kit::Label> spinMessage;
    std::shared_ptr<kit::Label> userName;
    std::shared_ptr<kit::Label> numTabs;
    std::shared_ptr<kit::Label> numBmks;
    std::shared_ptr<kit::Label> numHist;
    std::shared_ptr<kit::Button> syncButton;

  private:
    void setSyncButton(const std::string& title, const char* normal, const char* highlighted);

    kit::ObserverToken refreshObserver_;
    kit::ObserverToken statusObserver_;
};

}  // namespace tavrin
