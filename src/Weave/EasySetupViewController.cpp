/*
 * Shows a pairing code and signs in with the credentials that come back. Each appearance starts an
 * exchange with a new JPAKEClient, whose callbacks drive the screen: the generated secret fills
 * the three code boxes, a payload leads to the sign-in, and an error raises an alert. The alert's
 * answer either restarts the exchange or goes to the delegate through tellDelegate(), as do the
 * manual setup button and a successful sign-in. The client is given this controller as its
 * listener and is cancelled and dropped when the screen goes away.
 */
#include "Weave/EasySetupViewController.h"

#include "Weave/NetworkAndStorage/CryptoUtils.h"
#include "Weave/SyncLanguageAdjustments.h"
#include "Weave/SyncScreenParts.h"
#include "kit/device/Application.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Color.h"
#include "kit/ui/Font.h"
#include "kit/ui/NibRegistry.h"

namespace tavrin {

namespace {

// A box with its code group centred in it.
std::shared_ptr<kit::Label> addCodeBox(kit::View& parent, double x,
                                       std::shared_ptr<kit::View>& box) {
    box = std::make_shared<kit::View>(kit::Rect{x, 90, 150, 60});
    box->setBackgroundColor(kit::Color::whiteColor());
    box->setAutoresizingMask(kit::Autoresizing::flexibleLeftMargin |
                             kit::Autoresizing::flexibleRightMargin);
    // Placed in the box's own coordinates, so it starts at 0, 0 and has the box's full size. The
    // box itself goes back through the reference, because viewDidLoad() rounds its corners later.
    auto label = std::make_shared<kit::Label>(kit::Rect{0, 0, 150, 60});
    label->setTextAlignment(kit::TextAlignment::center);
    label->setFont(kit::Font::boldSystemFont(28));
    box->addSubview(label);
    parent.addSubview(box);
    return label;
}

// The credentials of a pairing payload, when it has all three as strings.
struct Credentials {
    std::string user, pass, secret;
};

// One absent value rejects the whole payload, so a sign-in never starts with partial credentials.
// Only presence as a string is checked: an empty string counts as present.
std::optional<Credentials> credentialsOf(const kit::Value& payload) {
    if (!payload.isDictionary()) return std::nullopt;
    auto user = payload["account"].string();
    auto pass = payload["password"].string();
    auto secret = payload["synckey"].string();
    if (!user || !pass || !secret) return std::nullopt;
    return Credentials{*user, *pass, *secret};
}

}  // namespace

// Registering here means the builder is known before anyone holding the controller can ask for its
// view.
EasySetupViewController::EasySetupViewController() : kit::ViewController(kNibName) {
    registerNibs();
}

EasySetupViewController::~EasySetupViewController() = default;

void EasySetupViewController::registerNibs() {
    // One registration serves all instances: the builder captures nothing and gets the controller
    // to fill as its owner.
    if (kit::NibRegistry::hasNib(kNibName)) return;
    kit::NibRegistry::registerNib(kNibName, [](kit::ViewController& owner) {
        // A cast to a reference, so an owner of another class ends in std::bad_cast instead of a
        // null pointer.
        auto& self = dynamic_cast<EasySetupViewController&>(owner);
        auto view = syncscreens::screenView();
        self.passcodeLabel = std::make_shared<kit::Label>(kit::Rect{20, 40, 500, 30});
        self.passcodeLabel->setTextAlignment(kit::TextAlignment::center);
        self.passcodeLabel->setAutoresizingMask(kit::Autoresizing::flexibleWidth);
        view->addSubview(self.passcodeLabel);
        // The boxes are 150 wide and start at 20, 195 and 370, which leaves gaps of 25 and ends at
        // 520, the same span as the passcode label above (20 + 500).
        self.passwordLabel1 = addCodeBox(*view, 20, self.passwordView1);
        self.passwordLabel2 = addCodeBox(*view, 195, self.passwordView2);
        self.passwordLabel3 = addCodeBox(*view, 370, self.passwordView3);
        self.activityIndicator = std::make_shared<kit::ActivityIndicatorView>(
            kit::ActivityIndicatorViewStyle::gray);
        // 270 is the middle of the span from 20 to 520. The button below is centred on it too: 170
        // + 200 / 2.
        self.activityIndicator->setCenter({270, 185});
        view->addSubview(self.activityIndicator);
        self.manualSetupButton =
            syncscreens::addButton(*view, kit::localized("Manual Setup"), {170, 220, 200, 44},
                                   syncscreens::action(owner, &EasySetupViewController::manualSetup));
        return view;
    });
}

void EasySetupViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // The boxes, labels and button used here are made by the nib's builder, so this has to come
    // after the view is loaded.
    for (const auto& box : {passwordView1, passwordView2, passwordView3}) {
        box->layer().setCornerRadius(7);
    }
    passcodeLabel->setText(kit::localized("Passcode"));
    syncscreens::adjustManualSetupButton(*manualSetupButton, syncscreens::firstPreferredLanguage());
}

void EasySetupViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    // Dropping an earlier client makes startExchange() build a new one, so a return to the screen
    // does not resume an old exchange.
    client_.reset();
    startExchange();
}

// Runs at each appearance and again for "Try Again". The code boxes are emptied first, so an old
// code is not on show while the new one is awaited.
void EasySetupViewController::startExchange() {
    clearCodeLabels();
    activityIndicator->setHidden(false);
    activityIndicator->startAnimating();
    // The client takes the server by reference, so none can be built without it. The user gets the
    // same alert as for a failed exchange, and "Try Again" comes back to this check.
    if (!server) {
        KIT_LOG("No pairing service to pair through");
        activityIndicator->stopAnimating();
        showFailureAlert();
        return;
    }
    // A failed client starts again on a new channel, with a new code.
    if (!client_) client_ = std::make_unique<JPAKEClient>(*server, this, reporter);
    client_->start();
}

void EasySetupViewController::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    // The code has to stay readable while nobody touches this screen, and the device would
    // otherwise lock after a while. The setting is global to the application, so
    // viewDidDisappear() takes it back.
    kit::Application::shared().setIdleTimerDisabled(true);
}

void EasySetupViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    if (client_) {
        client_->cancel();
        client_.reset();
    }
}

void EasySetupViewController::viewDidDisappear(bool animated) {
    kit::ViewController::viewDidDisappear(animated);
    kit::Application::shared().setIdleTimerDisabled(false);
}

void EasySetupViewController::manualSetup() {
    // The aborted client stays in client_ until the screen disappears or appears again. The
    // delegate is told whether or not there was a client.
    if (client_) client_->abort();
    tellDelegate([](auto& d, auto& self) { d.easySetupViewControllerDidRequestManualSetup(self); });
}

// Spreads a group out for reading: "ab3d" becomes "a b 3 d". The size check keeps the four indexes
// in range, and a shorter group comes back unchanged.
std::string EasySetupViewController::formatCode(const std::string& group) {
    if (group.size() < 4) return group;
    return std::string{group[0], ' ', group[1], ' ', group[2], ' ', group[3]};
}

void EasySetupViewController::clientDidGenerateSecret(JPAKEClient&, const std::string& code) {
    // Only hidden, not stopped; startExchange() shows it again for another attempt.
    activityIndicator->setHidden(true);
    // The secret's two halves, then the channel id (which may hold dashes of its own).
    const auto first = code.find('-');
    // For "abcd-efgh-12-3" the dashes found are at 4 and 9, giving "abcd", "efgh" and "12-3". When
    // there is no first dash, npos is passed on as it is, since npos + 1 would wrap to 0 and
    // search from the start.
    const auto second = first == std::string::npos ? first : code.find('-', first + 1);
    if (second == std::string::npos) {
        KIT_LOG("A pairing code without its three groups");
        return;
    }
    passwordLabel1->setText(formatCode(code.substr(0, first)));
    passwordLabel2->setText(formatCode(code.substr(first + 1, second - first - 1)));
    passwordLabel3->setText(formatCode(code.substr(second + 1)));
}

// The user gets the general alert whatever the error was. client_ stays set, so "Try Again" starts
// the same client again.
void EasySetupViewController::clientDidFailWithError(JPAKEClient&, const kit::Error&) {
    activityIndicator->stopAnimating();
    showFailureAlert();
}

void EasySetupViewController::clientDidReceivePayload(JPAKEClient&, const kit::Value& payload) {
    auto credentials = credentialsOf(payload);
    if (!credentials) {
        KIT_LOG("The pairing payload lacks the account, the password or the sync key");
        showFailureAlert();
        return;
    }
    // One attempt at a time: a payload that arrives while a sign-in runs changes nothing.
    if (SyncSignIn::ignoredWhileRunning()) return;
    startLoginSpinner();
    // A missing address, one that is not a string and an empty one are treated alike:
    // storeCustomServer() gets nullopt. This is done before signIn(), so the choice of server is
    // stored by the time the attempt starts.
    const std::string serverURL = payload["serverURL"].string().value_or("");
    SyncSignIn::storeCustomServer(serverURL.empty() ? std::nullopt
                                                    : std::optional<std::string>(serverURL));
    signIn(credentials->user, credentials->pass, credentials->secret);
}

void EasySetupViewController::signIn(const std::string& user, const std::string& pass,
                                     const std::string& secret) {
    // Made at the first attempt and kept for later ones. It needs a shared_ptr to this controller,
    // which does not exist yet during construction.
    if (!signIn_)
        signIn_ = SyncSignIn::forScreen(std::static_pointer_cast<EasySetupViewController>(shared()));
    signIn_->start({user, pass, secret});
}

void EasySetupViewController::signInDidSucceed() {
    tellDelegate([](auto& d, auto& self) { d.easySetupViewControllerDidLogin(self); });
}

// The answers go to the same handler as those of the pairing alert, so an alert using this
// delegate needs the same button order: cancel, try again, manual setup. Trying again then means a
// new pairing exchange, not another sign-in with the old credentials.
kit::AlertView::Delegate EasySetupViewController::loginFailureAlertDelegate() {
    std::weak_ptr<EasySetupViewController> weak =
        std::static_pointer_cast<EasySetupViewController>(shared());
    kit::AlertView::Delegate d;
    d.didDismissWithButtonIndex = [weak](kit::AlertView&, int index) {
        if (auto self = weak.lock()) self->alertViewDidDismissWithButtonIndex(index);
    };
    return d;
}

void EasySetupViewController::clientDidCancel(JPAKEClient&) {
    tellDelegate([](auto& d, auto& self) { d.easySetupViewControllerDidCancel(self); });
}

// The index follows the button order in showFailureAlert(): "Cancel" is 0 and the other titles
// count from 1, so "Try Again" is 1 and "Manual Setup" is 2. A change to that list has to be made
// here too.
void EasySetupViewController::alertViewDidDismissWithButtonIndex(int buttonIndex) {
    switch (buttonIndex) {
        case 0:
            tellDelegate([](auto& d, auto& self) { d.easySetupViewControllerDidCancel(self); });
            break;
        case 1:
            startExchange();
            break;
        case 2:
            tellDelegate(
                [](auto& d, auto& self) { d.easySetupViewControllerDidRequestManualSetup(self); });
            break;
        default:
            break;
    }
}

void EasySetupViewController::clearCodeLabels() {
    // Needs a loaded view, as the labels are null until the nib's builder has run.
    for (const auto& label : {passwordLabel1, passwordLabel2, passwordLabel3}) label->setText("");
}

void EasySetupViewController::showFailureAlert() {
    // The alert may outlast the screen; with a weak reference a late answer is dropped instead of
    // reaching a destroyed controller.
    std::weak_ptr<EasySetupViewController> weak =
        std::static_pointer_cast<EasySetupViewController>(shared());
    kit::AlertView::Delegate answers;
    answers.didDismissWithButtonIndex = [weak](kit::AlertView&, int index) {
        if (auto self = weak.lock()) self->alertViewDidDismissWithButtonIndex(index);
    };
    auto alert = std::make_shared<kit::AlertView>(
        kit::localized("Cannot Setup Sync"),
        kit::localized("TavrinBrowser could not connect to Sync. Would you like to try again?"),
        std::move(answers), kit::localized("Cancel"),
        std::vector<std::string>{kit::localized("Try Again"), kit::localized("Manual Setup")});
    alert->show();
}

template <typename Call>
void EasySetupViewController::tellDelegate(Call call) {
    // Without a delegate the event is dropped. The locked pointer keeps the delegate alive for the
    // whole call, even if its reaction to the event releases the last other reference to it.
    if (auto d = delegate.lock()) call(*d, *this);
}

kit::InterfaceOrientation EasySetupViewController::preferredInterfaceOrientationForPresentation()
    const {
    return kit::InterfaceOrientation::portrait;
}

bool EasySetupViewController::shouldAutorotateToInterfaceOrientation(
    kit::InterfaceOrientation o) const {
    return syncscreens::shouldAutorotate(o);
}

}  // namespace tavrin
