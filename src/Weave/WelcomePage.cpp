/*
 * Builds the welcome screen's layout in code and steers the sign-in from it. The two buttons push
 * the pairing screen or the help screen, and the pairing screen may ask for the manual one, which
 * is pushed on top of it. This page is the delegate of both setup screens, and either one's
 * success ends in `loginDone`, which stores the set-up mark and then closes the presentation.
 * Cancelling closes it without touching the mark.
 */
#include "Weave/WelcomePage.h"

#include "Weave/AccountHelp.h"
#include "Weave/EasySetupViewController.h"
#include "Weave/ManualSetupViewController.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/SyncLanguageAdjustments.h"
#include "Weave/SyncScreenParts.h"
#include "Weave/jpake/JPAKEClient.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/NibRegistry.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {

WelcomePage::WelcomePage() : kit::ViewController(kNibName) { registerNibs(); }

void WelcomePage::registerNibs() {
    // Every constructor calls this, so only the first call registers the layout.
    if (kit::NibRegistry::hasNib(kNibName)) return;
    kit::NibRegistry::registerNib(kNibName, [](kit::ViewController& owner) {
        // The reference cast throws if another kind of controller uses this layout name. The
        // builder fills the owner's button fields, which stay null until the view is built.
        auto& self = dynamic_cast<WelcomePage&>(owner);
        auto view = syncscreens::screenView();
        self.setupButton = syncscreens::addButton(
            *view, kit::localized("Easy Setup"), {120, 60, 300, 44},
            syncscreens::action(owner, &WelcomePage::presentEasySetupViewController));
        self.helpButton = syncscreens::addButton(
            *view, kit::localized("Account Help"), {120, 124, 300, 44},
            syncscreens::action(owner, &WelcomePage::presentAccountHelpViewController));
        return view;
    });
}

void WelcomePage::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    setTitle(kit::localized("TavrinBrowser"));
    // The page holds the bar button and the button holds this block, so a strong pointer here
    // would form a cycle and keep the page alive.
    std::weak_ptr<WelcomePage> weak = std::static_pointer_cast<WelcomePage>(shared());
    navigationItem()->setLeftBarButtonItem(kit::BarButtonItem::makeTitled(
        kit::localized("Cancel"), kit::BarButtonItemStyle::bordered, [weak](auto&&...) {
            if (auto self = weak.lock()) self->cancel();
        }));
    // The buttons are dereferenced here, which works because the layout has been built by the time
    // this method runs.
    const std::string language = syncscreens::firstPreferredLanguage();
    syncscreens::adjustWelcomeButton(*setupButton, language);
    syncscreens::adjustWelcomeButton(*helpButton, language);
}

// A missing entry, or one that is not text, is parsed as an empty text, so a bundle without the
// key takes the same path as one with an unusable address.
std::optional<kit::URL> WelcomePage::pairingServiceURL() {
    const auto text = kit::Bundle::main()
                          ->objectForInfoDictionaryKey(JPAKEClient::kServiceURLKey)
                          .string()
                          .value_or("");
    return kit::URL::URLWithString(text);
}

// The static is initialised on the first call only, so the address is read from the bundle once
// and every later pairing screen shares the same reporter.
std::shared_ptr<JPAKEReporter> WelcomePage::sharedReporter() {
    // Without a valid service address the reports have a relative base, and fail at once.
    static const auto reporter = std::make_shared<JPAKEReporter>(
        pairingServiceURL().value_or(*kit::URL::URLWithString("/")));
    return reporter;
}

// A missing service does not block the setup: only a live service that reports no connection leads
// to the alert, and then no screen is pushed.
void WelcomePage::presentEasySetupViewController() {
    auto service = gWeaveService.lock();
    if (service && !service->canConnectToInternet()) {
        auto alert = std::make_shared<kit::AlertView>(
            kit::localized("Cannot Setup Sync"), kit::localized("No internet connection available"),
            kit::AlertView::Delegate{}, kit::localized("OK"));
        alert->show();
        return;
    }
    auto screen = std::make_shared<EasySetupViewController>();
    // The screen gets all it needs before it is pushed. Its `server` stays empty when the bundle
    // has no valid address, while the reporter always has some base URL.
    screen->server = pairingServiceURL();
    screen->reporter = sharedReporter();
    screen->delegate = std::dynamic_pointer_cast<WelcomePage>(shared());
    if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
}

// Outside a navigation controller there is nothing to push onto, so the button does nothing.
void WelcomePage::presentAccountHelpViewController() {
    if (auto navigation = navigationController()) {
        navigation->pushViewController(std::make_shared<AccountHelp>(), true);
    }
}

void WelcomePage::cancel() { dismissViewController(true); }

// Both setup screens end here. The mark is written to disk before the presentation closes, so it
// is already stored when the user is back in the browser.
void WelcomePage::loginDone() {
    auto defaults = kit::UserDefaults::standard();
    defaults->setBool(true, kShowedFirstRunPageKey);
    defaults->synchronize();
    dismissViewController(true);
}

void WelcomePage::easySetupViewControllerDidLogin(EasySetupViewController&) { loginDone(); }

void WelcomePage::manualSetupViewControllerDidLogin(ManualSetupViewController&) { loginDone(); }

void WelcomePage::easySetupViewControllerDidCancel(EasySetupViewController&) {}

// Only reports the error: nothing is popped or dismissed, so the user stays in the sign-in and can
// try again or switch to the manual setup.
void WelcomePage::easySetupViewControllerDidFailWithError(EasySetupViewController&,
                                                          const kit::Error& error) {
    auto alert = std::make_shared<kit::AlertView>("Received J-PAKE Error",
                                                  error.localizedDescription(),
                                                  kit::AlertView::Delegate{}, "OK");
    alert->show();
}

void WelcomePage::easySetupViewControllerDidRequestManualSetup(EasySetupViewController&) {
    pushManualSetup();
}

// The pairing screen stays on the stack beneath the manual one. The delegate is set before the
// push, so the screen can report its sign-in from the moment it is shown.
void WelcomePage::pushManualSetup() {
    auto navigation = navigationController();
    if (!navigation) return;
    auto manual = std::make_shared<ManualSetupViewController>();
    manual->setDelegate(std::static_pointer_cast<WelcomePage>(shared()));
    navigation->pushViewController(manual, true);
}

kit::InterfaceOrientation WelcomePage::preferredInterfaceOrientationForPresentation() const {
    return kit::InterfaceOrientation::portrait;
}

bool WelcomePage::shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) const {
    return syncscreens::shouldAutorotate(o);
}

}  // namespace tavrin
