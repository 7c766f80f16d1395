/*
 * Shows the sync account's name and its tab, bookmark and history counts, with buttons to sync,
 * sign out and reset the start screen. The registered nib builder creates the views and stores
 * them in the controller's outlets; loading then fills them from the keychain and the store.
 * Between appearing and disappearing, two notifications drive the screen: one reads the counts
 * again, the other switches between a spinner with a stop button and the idle refresh button. The
 * outlets are empty while no view is loaded, so the updating methods check for that first.
 */
#include "Weave/SettingsController.h"

#include <mutex>

#include "Weave/AboutScreen.h"
#include "Weave/LogoutController.h"
#include "Weave/NetworkAndStorage/CryptoUtils.h"
#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/SyncScreenParts.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Notification.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/security/KeychainItem.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Color.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/NibRegistry.h"
#include "store/Store.h"

namespace tavrin {

namespace {

// Built on first use and shared by all instances; it stays an empty function until one is set,
// which resetStartscreen() tests for.
std::function<void()>& favouritesReset() {
    static std::function<void()> reset;
    return reset;
}

std::shared_ptr<kit::Label> addLabel(kit::View& parent, const std::string& text,
                                     const kit::Rect& frame, bool bold = false) {
    auto label = std::make_shared<kit::Label>(frame);
    label->setText(text);
    label->setFont(bold ? kit::Font::boldSystemFont(17) : kit::Font::systemFont(17));
    label->setBackgroundColor(kit::Color::clearColor());
    label->setAutoresizingMask(kit::Autoresizing::flexibleWidth);
    parent.addSubview(label);
    return label;
}

}  // namespace

SettingsController::SettingsController() : kit::ViewController(kNibName) { registerNibs(); }

void SettingsController::setFavouritesReset(std::function<void()> reset) {
    favouritesReset() = std::move(reset);
}

void SettingsController::registerNibs() {
    // Each constructor call comes through here, so later ones must find the name taken. One
    // registration serves every instance because the builder captures nothing and takes its
    // controller from the argument.
    if (kit::NibRegistry::hasNib(kNibName)) return;
    kit::NibRegistry::registerNib(kNibName, [](kit::ViewController& owner) {
        // A reference cast: an owner of another type throws std::bad_cast instead of having its
        // outlets filled wrongly.
        auto& self = dynamic_cast<SettingsController&>(owner);
        auto view = syncscreens::screenView();
        auto content = std::make_shared<kit::View>(kit::Rect{20, 20, 500, 580});
        content->setAutoresizingMask(kit::Autoresizing::flexibleWidth |
                                     kit::Autoresizing::flexibleHeight);
        view->addSubview(content);
        self.contentView = content;

        const char* names[] = {"Account", "Tabs", "Bookmarks", "History"};
        // Pointers to the outlets, in the order of the names, let one loop build both columns. Row
        // i sits at y = 10 + 40 * i, so "History" (i = 3) is at 130.
        std::shared_ptr<kit::Label>* values[] = {&self.userName, &self.numTabs, &self.numBmks,
                                                 &self.numHist};
        for (int i = 0; i < 4; ++i) {
            addLabel(*content, kit::localized(names[i]), {0, 10.0 + 40 * i, 160, 30}, true);
            *values[i] = addLabel(*content, "", {170, 10.0 + 40 * i, 330, 30});
        }
        self.spinner = std::make_shared<kit::ActivityIndicatorView>(
            kit::ActivityIndicatorViewStyle::gray);
        // The centre's y matches the message label beside it, which starts at 180 and is 30 high,
        // so its middle is 195 too.
        self.spinner->setCenter({15, 195});
        content->addSubview(self.spinner);
        self.spinMessage = addLabel(*content, "", {40, 180, 460, 30});
        // The hidden flag doubles as the idle state: syncStatusChanged() starts the spinner only
        // while this label is hidden.
        self.spinMessage->setHidden(true);
        self.syncButton = syncscreens::addButton(*content, kit::localized("Refresh"),
                                                 {190, 230, 120, 37},
                                                 syncscreens::action(owner, &SettingsController::resync));
        syncscreens::addButton(*content, kit::localized("About"), {150, 300, 200, 44},
                               syncscreens::action(owner, &SettingsController::displayAboutScreen));
        syncscreens::addButton(*content, kit::localized("Reset Start Screen"), {150, 360, 200, 44},
                               syncscreens::action(owner, &SettingsController::resetStartscreen));
        return view;
    });
}

void SettingsController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    view()->setAutoresizesSubviews(true);
    view()->setAutoresizingMask(kit::Autoresizing::flexibleWidth |
                                kit::Autoresizing::flexibleHeight);
    setTitle(kit::localized("Settings"));
    // The controller owns the navigation item and through it the buttons, so a strong capture in
    // their actions would form a cycle and keep the controller alive.
    std::weak_ptr<SettingsController> weak =
        std::static_pointer_cast<SettingsController>(shared());
    navigationItem()->setRightBarButtonItem(kit::BarButtonItem::makeTitled(
        kit::localized("Sign Out"), kit::BarButtonItemStyle::done, [weak](kit::BarButtonItem&) {
            if (auto self = weak.lock()) self->signOut();
        }));
    navigationItem()->setLeftBarButtonItem(
        kit::BarButtonItem::makeSystem(kit::BarButtonSystemItem::cancel, [weak](kit::BarButtonItem&) {
            if (auto self = weak.lock()) self->cancel();
        }));
    setSyncButton(kit::localized("Refresh"), "button-medium-default.png",
                  "button-medium-pressed.png");
    refresh();
}

void SettingsController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    auto center = kit::NotificationCenter::defaultCenter();
    // Both blocks hold a bare `this`, so the registrations must end before the controller does.
    // The stored tokens are what viewWillDisappear() needs to remove them.
    refreshObserver_ = center->addObserver(kWeaveDataRefreshNotification, nullptr,
                                           [this](const kit::Notification&) { refresh(); });
    statusObserver_ = center->addObserver(
        kSyncStatusChangedNotification, nullptr,
        [this](const kit::Notification& n) { syncStatusChanged(n); });
}

void SettingsController::viewWillDisappear(bool animated) {
    auto center = kit::NotificationCenter::defaultCenter();
    center->removeObserver(refreshObserver_);
    center->removeObserver(statusObserver_);
    kit::ViewController::viewWillDisappear(animated);
}

void SettingsController::refresh() {
    // The builder fills the labels together, so a missing user name label means that no view is
    // loaded.
    if (!userName) return;
    // Cleared first, so that without a store the counts end up blank and not left over from an
    // earlier refresh.
    for (auto* label : {&userName, &numTabs, &numBmks, &numHist}) (*label)->setText("");
    userName->setText(kit::KeychainItem(kCredentialsItem).objectForKey(kit::KeychainItem::kAccount));
    auto store = Store::getStore();
    if (!store) return;
    int tabs = 0;
    // Tabs come in groups, so the sizes are summed: groups of 3 and 4 tabs show "7", not "2".
    if (auto groups = store->getTabs()) {
        for (const auto& group : *groups) tabs += int(group.tabs.size());
    }
    // A list the store does not provide counts as 0, the same as an empty one.
    auto count = [](const auto& list) { return std::to_string(list ? int(list->size()) : 0); };
    numTabs->setText(std::to_string(tabs));
    numBmks->setText(count(store->getBookmarks()));
    numHist->setText(count(store->getHistory()));
}

void SettingsController::syncStatusChanged(const kit::Notification& notification) {
    const auto message = notification.userInfo()[kSyncStatusMessageKey].string();
    // A notification without a message is handled like one with an empty text: both end the
    // progress display.
    if (message && !message->empty()) {
        // The label's state decides, not the kind of message: "A", "B", "" start the spinner,
        // change its text and stop it. A screen that appears in the middle of a sync therefore
        // still starts its spinner at the next text.
        if (spinMessage && spinMessage->isHidden()) {
            startSpinnerWithMessage(*message);
        } else {
            changeSpinnerMessage(*message);
        }
    } else {
        stopSpinner();
    }
}

void SettingsController::startSpinnerWithMessage(const std::string& message) {
    if (spinner) spinner->startAnimating();
    if (spinMessage) {
        spinMessage->setText(message);
        spinMessage->setHidden(false);
    }
    setSyncButton(kit::localized("Stop"), "button-stop.png", "button-stop-pressed.png");
}

void SettingsController::changeSpinnerMessage(const std::string& message) {
    if (spinMessage) spinMessage->setText(message);
}

// May come when nothing is spinning; it then just sets the idle look again. The old text stays in
// the hidden label until the next start replaces it.
void SettingsController::stopSpinner() {
    if (spinner) spinner->stopAnimating();
    if (spinMessage) spinMessage->setHidden(true);
    setSyncButton(kit::localized("Refresh"), "button-medium-default.png",
                  "button-medium-pressed.png");
}

void SettingsController::setSyncButton(const std::string& title, const char* normal,
                                       const char* highlighted) {
    if (!syncButton) return;
    syncButton->setTitle(title);
    syncButton->setBackgroundImage(kit::Image::named(normal), kit::ControlState::normal);
    syncButton->setBackgroundImage(kit::Image::named(highlighted), kit::ControlState::highlighted);
}

void SettingsController::resync() {
    // The worker's state at the moment of the tap decides, not the button's title, which follows
    // the status notifications and can lag behind it.
    if (Riruzoze::syncInProgress()) {
        Riruzoze::cancel();
    } else {
        Riruzoze::restock();
    }
}

void SettingsController::displayAboutScreen() {
    if (auto nav = navigationController()) nav->pushViewController(std::make_shared<AboutScreen>(), true);
}

void SettingsController::signOut() {
    if (auto nav = navigationController()) {
        nav->pushViewController(std::make_shared<LogoutController>(), true);
    }
}

void SettingsController::resetStartscreen() {
    // The first call fetches the stored function and the second pair of parentheses runs it. The
    // views are refreshed afterwards, so that they reload what the reset left.
    if (favouritesReset()) favouritesReset()();
    if (auto service = gWeaveService.lock()) service->refreshViews();
}

// Closes the screen only; a running sync is not cancelled here.
void SettingsController::cancel() { dismissViewController(true); }

// Releases the controller's hold on the old views. With the outlets empty, refresh() and the
// spinner methods do nothing to them until the nib builder assigns new ones.
void SettingsController::viewDidUnload() {
    contentView.reset();
    spinner.reset();
    spinMessage.reset();
    userName.reset();
    numTabs.reset();
    numBmks.reset();
    numHist.reset();
    syncButton.reset();
}

kit::InterfaceOrientation SettingsController::preferredInterfaceOrientationForPresentation() const {
    return kit::InterfaceOrientation::portrait;
}

bool SettingsController::shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) const {
    return syncscreens::shouldAutorotate(o);
}

}  // namespace tavrin
