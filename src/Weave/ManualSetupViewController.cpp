/*
 * Collects the account, password, sync key and optional server address in a form and hands them to
 * the shared sign-in steps. The registered builder creates the views, viewDidLoad() then gives
 * them texts and callbacks, and each field's text is copied into a member when its editing ends.
 * The sign-in action checks those copies, shows the spinner, stores the server choice and starts
 * the steps with the fields' current text. The steps report back through stopLoginSpinner() and
 * signInDidSucceed(), and the latter passes the news to the delegate. Keyboard notifications are
 * observed only between appearing and disappearing, to scroll the edited field into view.
 */
#include "Weave/ManualSetupViewController.h"

#include <algorithm>

#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/SyncScreenParts.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Strings.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Color.h"
#include "kit/ui/Keyboard.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/NibRegistry.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Switch.h"
#include "kit/ui/TextField.h"

namespace tavrin {

namespace {

constexpr double kMargin = 20;
constexpr double kWidth = 500;
constexpr double kRowHeight = 31;
// Each entry's caption sits above it; the rows are 70 points apart.
constexpr double kCaptionTops[] = {20, 90, 160, 240, 290};
// Measured from the caption's top: a caption is 22 high, which leaves a gap of 4. The first
// caption starts at 20, so its field runs from 46 to 77 and the next caption follows at 90.
constexpr double kFieldOffset = 26;

std::shared_ptr<kit::Label> caption(kit::View& parent, double top, double width = kWidth) {
    auto label = std::make_shared<kit::Label>(kit::Rect{kMargin, top, width, 22});
    label->setAutoresizingMask(kit::Autoresizing::flexibleWidth);
    parent.addSubview(label);
    return label;
}

std::shared_ptr<kit::TextField> field(kit::View& parent, double captionTop) {
    auto f = std::make_shared<kit::TextField>(
        kit::Rect{kMargin, captionTop + kFieldOffset, kWidth, kRowHeight});
    f->setBorderStyle(kit::TextBorderStyle::roundedRect);
    f->setAutocapitalizationType(kit::TextAutocapitalization::none);
    f->setAutocorrectionType(kit::TextAutocorrection::no);
    f->setAutoresizingMask(kit::Autoresizing::flexibleWidth);
    parent.addSubview(f);
    return f;
}

}  // namespace

ManualSetupViewController::ManualSetupViewController() : kit::ViewController(kNibName) {
    registerNibs();
}

// The name is registered once for the process, and later constructions return at the check. The
// builder captures nothing and gets its controller as an argument, so the registration keeps no
// screen alive. An owner of another class would make the reference cast throw std::bad_cast.
void ManualSetupViewController::registerNibs() {
    if (kit::NibRegistry::hasNib(kNibName)) return;
    kit::NibRegistry::registerNib(kNibName, [](kit::ViewController& owner) {
        auto& self = dynamic_cast<ManualSetupViewController&>(owner);
        auto view = syncscreens::screenView();
        self.scrollView = std::make_shared<kit::ScrollView>(view->bounds());
        self.scrollView->setAutoresizingMask(kit::Autoresizing::flexibleWidth |
                                             kit::Autoresizing::flexibleHeight);
        self.scrollView->setContentSize(view->bounds().size);
        view->addSubview(self.scrollView);
        auto& form = *self.scrollView;
        self.usernameLabel = caption(form, kCaptionTops[0]);
        self.usernameTextField = field(form, kCaptionTops[0]);
        self.usernameTextField->setKeyboardType(kit::KeyboardType::emailAddress);
        self.passwordLabel = caption(form, kCaptionTops[1]);
        self.passwordTextField = field(form, kCaptionTops[1]);
        self.passwordTextField->setSecureTextEntry(true);
        self.syncKeyLabel = caption(form, kCaptionTops[2]);
        self.syncKeyTextField = field(form, kCaptionTops[2]);
        // The switch beside its caption.
        self.customServerSwitchLabel = caption(form, kCaptionTops[3] + 4, 200);
        self.customServerSwitch =
            std::make_shared<kit::Switch>(kit::Rect{kMargin + 210, kCaptionTops[3], 0, 0});
        self.customServerSwitch->setTag(kCustomServerSwitchTag);
        form.addSubview(self.customServerSwitch);
        self.customServerLabel = caption(form, kCaptionTops[4]);
        self.customServerTextField = field(form, kCaptionTops[4]);
        self.customServerTextField->setKeyboardType(kit::KeyboardType::URL);
        // Placed below the server field: 290 + 26 + 31 + 14 puts its top at 361, and its bottom at
        // 383 leaves room before the button at 420.
        self.cautionLabel = caption(form, kCaptionTops[4] + kFieldOffset + kRowHeight + 14);
        // The sign-in button sits in the middle under the form, wherever the sheet puts it.
        self.loginButton = syncscreens::addButton(
            form, kit::localized("Sign In"), {(form.bounds().width() - 160) / 2, 420, 160, 44},
            syncscreens::action(owner, &ManualSetupViewController::login));
        // Both side margins stretch while the width stays 160, so the centring worked out above
        // survives a resize. In a form 540 wide the left edge is at (540 - 160) / 2 = 190.
        self.loginButton->setAutoresizingMask(kit::Autoresizing::flexibleLeftMargin |
                                              kit::Autoresizing::flexibleRightMargin);
        // The busy overlay over the whole form, its spinner in the middle.
        self.spinnerView = std::make_shared<kit::View>(view->bounds());
        self.spinnerView->setAutoresizingMask(kit::Autoresizing::flexibleWidth |
                                              kit::Autoresizing::flexibleHeight);
        self.spinnerView->setBackgroundColor(kit::Color::white(0, 0.3));
        self.spinnerView->setHidden(true);
        self.spinner = std::make_shared<kit::ActivityIndicatorView>(
            kit::ActivityIndicatorViewStyle::whiteLarge);
        self.spinner->setCenter({view->bounds().midX(), view->bounds().midY()});
        self.spinnerView->addSubview(self.spinner);
        // Added after the scroll view, so it lies on top of the form and its button once it is
        // unhidden.
        view->addSubview(self.spinnerView);
        return view;
    });
}

void ManualSetupViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    setTitle(kit::localized("Enter your Sync account information"));
    usernameLabel->setText(kit::localized("Account"));
    passwordLabel->setText(kit::localized("Password"));
    syncKeyLabel->setText(kit::localized("Sync Key"));
    customServerLabel->setText(kit::localized("Server URL"));
    customServerSwitchLabel->setText(kit::localized("Use Custom Server"));
    cautionLabel->setText(kit::localized("Caution: use at own risk"));
    // The fields and the switch belong to this controller and hold these callbacks, so a strong
    // pointer here would form a cycle and the controller would not be freed. Each callback does
    // nothing of its own when the controller is gone.
    std::weak_ptr<ManualSetupViewController> weak =
        std::static_pointer_cast<ManualSetupViewController>(shared());
    kit::TextField::Delegate d;
    d.didBeginEditing = [weak](kit::TextField& f) {
        if (auto self = weak.lock()) self->textFieldDidBeginEditing(f);
    };
    d.didEndEditing = [weak](kit::TextField& f) {
        if (auto self = weak.lock()) self->textFieldDidEndEditing(f);
    };
    d.shouldReturn = [weak](kit::TextField& f) {
        auto self = weak.lock();
        return self ? self->textFieldShouldReturn(f) : true;
    };
    for (const auto& f : {usernameTextField, passwordTextField, syncKeyTextField,
                          customServerTextField}) {
        f->setPlaceholder(kit::localized("Required"));
        f->setDelegate(d);
    }
    customServerSwitch->addTarget(
        [weak](kit::Control&) {
            if (auto self = weak.lock()) self->customServerSwitchChangedValue();
        },
        kit::ControlEvent::valueChanged);
}

void ManualSetupViewController::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    auto center = kit::NotificationCenter::defaultCenter();
    std::weak_ptr<ManualSetupViewController> weak =
        std::static_pointer_cast<ManualSetupViewController>(shared());
    // Old tokens go first, so that a second appearance without a disappearance between leaves one
    // pair of observers and one scroll per notification.
    keyboardObservers_.clear();
    keyboardObservers_.push_back(center->addObserver(
        kit::kKeyboardDidShowNotification, nullptr, [weak](const kit::Notification& n) {
            if (auto self = weak.lock()) self->keyboardDidShow(n);
        }));
    keyboardObservers_.push_back(center->addObserver(
        kit::kKeyboardWillHideNotification, nullptr, [weak](const kit::Notification& n) {
            if (auto self = weak.lock()) self->keyboardDidHide(n);
        }));
}

void ManualSetupViewController::viewDidDisappear(bool animated) {
    kit::ViewController::viewDidDisappear(animated);
    keyboardObservers_.clear();
}

// Only the views are dropped; the recorded texts, the switch state and the sign-in steps stay.
// Keyboard and spinner calls can still arrive afterwards, which is why those methods test their
// view pointers first.
void ManualSetupViewController::viewDidUnload() {
    usernameLabel.reset();
    passwordLabel.reset();
    syncKeyLabel.reset();
    customServerLabel.reset();
    customServerSwitchLabel.reset();
    cautionLabel.reset();
    usernameTextField.reset();
    passwordTextField.reset();
    syncKeyTextField.reset();
    customServerTextField.reset();
    customServerSwitch.reset();
    spinnerView.reset();
    spinner.reset();
    scrollView.reset();
    loginButton.reset();
}

void ManualSetupViewController::textFieldDidBeginEditing(kit::TextField& f) {
    // Held weakly, since the layout owns the field. It is not cleared when editing ends, so it
    // names the field edited last.
    activeField_ = std::static_pointer_cast<kit::TextField>(f.shared());
}

// The sender is told apart by address, as one delegate serves the four fields. A member stays
// without a value until its field has ended editing once, and login() treats that the same as an
// empty text.
void ManualSetupViewController::textFieldDidEndEditing(kit::TextField& f) {
    if (&f == usernameTextField.get()) {
        username_ = f.text();
    } else if (&f == passwordTextField.get()) {
        password_ = f.text();
    } else if (&f == syncKeyTextField.get()) {
        secret_ = f.text();
    } else if (&f == customServerTextField.get()) {
        customServerURL_ = f.text();
    }
}

bool ManualSetupViewController::textFieldShouldReturn(kit::TextField& f) {
    // Giving up the keyboard ends the editing, and through textFieldDidEndEditing() that records
    // the typed text.
    f.resignFirstResponder();
    return true;
}

void ManualSetupViewController::customServerSwitchChangedValue() {
    customServerEnabled_ = customServerSwitch->isOn();
    customServerTextField->setPlaceholder(customServerEnabled_ ? kit::localized("Required") : "");
}

void ManualSetupViewController::keyboardDidShow(const kit::Notification& notification) {
    auto active = activeField_.lock();
    if (!active || !scrollView) return;
    const kit::Rect begin = kit::keyboardFrameBegin(notification.userInfo());
    // Only the keyboard's size matters here, not where it starts. The shorter side is its height
    // whichever way the frame is turned: 1024 by 352 and 352 by 1024 both give 352.
    const double keyboard = std::min(begin.width(), begin.height());
    // The screen's own area, in the coordinates the form's fields are laid out in.
    kit::Rect visible = view()->bounds();
    visible.size.height -= keyboard;
    const kit::Rect f = active->frame();
    // A field whose top left corner is already in the visible area causes no scroll.
    if (visible.contains(f.origin)) return;
    // Brings the field's bottom edge level with the keyboard's top. With a view 620 high and a
    // keyboard of 352, 268 stay visible; the server field at 316, 31 high, gives an offset of 316
    // - 268 + 31 = 79, and its bottom at 347 then shows at 268.
    scrollView->setContentOffset({0, f.y() - visible.height() + f.height()}, true);
}

void ManualSetupViewController::keyboardDidHide(const kit::Notification&) {
    if (scrollView) scrollView->setContentOffset({0, 0}, true);
}

// The checks run from cheap to binding: blank entries return silently, a missing connection raises
// an alert, and a running attempt ends the call. Nothing is stored or shown as busy before the
// last of them has passed.
void ManualSetupViewController::login() {
    auto filled = [](const std::optional<std::string>& s) { return s && !s->empty(); };
    if (!filled(username_) || !filled(password_) || !filled(secret_)) return;
    // The server address counts only while the switch is on; text left in the field with the
    // switch off neither blocks the sign-in nor gets stored.
    if (customServerEnabled_ && !filled(customServerURL_)) return;
    auto service = gWeaveService.lock();
    // With no service object the connection check is skipped and the attempt goes ahead.
    if (service && !service->canConnectToInternet()) {
        auto alert = std::make_shared<kit::AlertView>(
            kit::localized(SyncSignIn::kLoginFailureTitle),
            kit::localized("No internet connection available"), kit::AlertView::Delegate{},
            kit::localized("OK"));
        alert->show();
        return;
    }
    // One attempt at a time: the running one keeps the spinner and the keychain to itself.
    if (SyncSignIn::ignoredWhileRunning()) return;
    startLoginSpinner();
    // Must stay after the running-attempt check, or a refused tap would change the server settings
    // under the attempt in progress. Passing no value records that no custom server is wanted.
    SyncSignIn::storeCustomServer(customServerEnabled_ ? customServerURL_ : std::nullopt);
    // Made once and kept, so later attempts from this screen reuse the same steps object.
    if (!signIn_) {
        signIn_ = SyncSignIn::forScreen(std::static_pointer_cast<ManualSetupViewController>(shared()));
    }
    // Only the account name is lowered; password and sync key go out exactly as typed, since
    // changing their case would change the secret.
    signIn_->start({kit::lowercase(usernameTextField->text()), passwordTextField->text(),
                    syncKeyTextField->text()});
}

void ManualSetupViewController::startLoginSpinner() { showLoginSpinner(true); }

void ManualSetupViewController::stopLoginSpinner() { showLoginSpinner(false); }

void ManualSetupViewController::showLoginSpinner(bool busy) {
    // The layout may have been let go while an attempt ran. The spinner and its covering view are
    // made and dropped together, so one test serves for both.
    if (!spinner) return;
    busy ? spinner->startAnimating() : spinner->stopAnimating();
    spinnerView->setHidden(!busy);
    // A pushed screen's left button is its back button.
    auto item = navigationItem();
    // Either way the user is kept from leaving by the navigation bar during an attempt. The same
    // call with false undoes whichever was done.
    if (auto left = item->leftBarButtonItem()) {
        left->setEnabled(!busy);
    } else {
        item->setHidesBackButton(busy);
    }
}

void ManualSetupViewController::signInDidSucceed() {
    // The delegate is held weakly, so a success that comes after its owner has gone is dropped
    // quietly.
    if (auto d = delegate_.lock()) d->manualSetupViewControllerDidLogin(*this);
}

kit::AlertView::Delegate ManualSetupViewController::loginFailureAlertDelegate() {
    // The screen answers none of the alert's calls.
    return {};
}

kit::InterfaceOrientation ManualSetupViewController::preferredInterfaceOrientationForPresentation()
    const {
    return kit::InterfaceOrientation::portrait;
}

bool ManualSetupViewController::shouldAutorotateToInterfaceOrientation(
    kit::InterfaceOrientation o) const {
    return syncscreens::shouldAutorotate(o);
}

}  // namespace tavrin
