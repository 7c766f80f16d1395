/*
 * Runs one sign-in at a time on a background thread and brings its outcome to the main thread. A
 * successful start claims a process-wide flag and launches authorize, which creates the crypto
 * manager; the main thread then either adopts it and tells the screen, or shows an alert. The flag
 * is released at the end of both paths. The screen is held weakly, so it may disappear during an
 * attempt.
 */
#include "Weave/SyncSignIn.h"

#include <exception>
#include <utility>

#include "Weave/NetworkAndStorage/CryptoUtils.h"
#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "kit/foundation/Error.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/foundation/Value.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {

// Shared by all instances, so two screens cannot sign in at the same time.
std::atomic<bool> SyncSignIn::running_{false};

SyncSignIn::SyncSignIn(std::weak_ptr<SyncSignInScreen> screen) : screen_(std::move(screen)) {}

// start calls shared_from_this, which needs an object already owned by a shared pointer, as made
// here.
std::shared_ptr<SyncSignIn> SyncSignIn::forScreen(std::weak_ptr<SyncSignInScreen> screen) {
    return std::shared_ptr<SyncSignIn>(new SyncSignIn(std::move(screen)));
}

bool SyncSignIn::attemptRunning() { return running_.load(); }

bool SyncSignIn::ignoredWhileRunning() {
    if (!running_.load()) return false;
    KIT_LOG("A sign-in is already running; this attempt is ignored");
    return true;
}

bool SyncSignIn::start(Request request) {
    bool expected = false;
    // Test and claim are one atomic step, so of two simultaneous calls just one gets true.
    if (!running_.compare_exchange_strong(expected, true)) {
        ignoredWhileRunning();
        return false;
    }
    // The thread holds the steps only while it runs, so the steps never keep their own thread.
    std::weak_ptr<SyncSignIn> weak = shared_from_this();
    thread_ = std::make_shared<kit::Thread>([weak, request = std::move(request)] {
        if (auto self = weak.lock()) {
            self->authorize(request);
        } else {
            // The steps were destroyed before the thread got going, so authorize will not release
            // the flag; left set, it would block every later sign-in.
            running_ = false;
        }
    });
    thread_->setName("sync sign-in");
    thread_->start();
    return true;
}

// No address and an empty one mean the same: the switch goes off and the old address is removed
// with it.
void SyncSignIn::storeCustomServer(const std::optional<std::string>& url) {
    auto defaults = kit::UserDefaults::standard();
    if (url && !url->empty()) {
        defaults->setBool(true, kUseCustomServerKey);
        defaults->setObject(kit::Value(*url), kCustomServerURLKey);
    } else {
        defaults->setBool(false, kUseCustomServerKey);
        defaults->removeObject(kCustomServerURLKey);
    }
    defaults->synchronize();
}

void SyncSignIn::authorize(const Request& request) {
    auto self = shared_from_this();
    newCryptoManager_.reset();
    try {
        newCryptoManager_ = CryptoUtils::initWithAccountName(request.user, request.pass,
                                                             request.secret);
        if (!newCryptoManager_) {
            // A null manager is turned into an exception so that it takes the same failure path as
            // a thrown error.
            throw kit::NamedException(kCryptoInitException, kUnspecifiedFailure);
        }
        kit::performOnMainThread([self] { self->dismissLoginScreen(); }, true);
    } catch (const std::exception& e) {
        auto* named = dynamic_cast<const kit::NamedException*>(&e);
        std::string reason = named ? named->reason() : std::string(e.what());
        kit::performOnMainThread([self, reason] { self->authFailed(reason); }, true);
        KIT_LOG("Failed to initialize CryptoManager: %s", reason.c_str());
    }
    // Queued after success and failure alike; the flag is cleared even if the screen is gone.
    kit::performOnMainThread(
        [self] {
            if (auto screen = self->screen_.lock()) screen->stopLoginSpinner();
            // The attempt is over once the screen is back to its idle look.
            running_ = false;
        },
        true);
}

void SyncSignIn::authFailed(const std::string& reason) {
    kit::AlertView::Delegate delegate;
    // Without a screen the delegate stays empty, but the alert is still shown.
    if (auto screen = screen_.lock()) delegate = screen->loginFailureAlertDelegate();
    auto alert = std::make_shared<kit::AlertView>(kit::localized(kLoginFailureTitle), reason,
                                                  std::move(delegate), kit::localized("OK"));
    alert->show();
    CryptoUtils::deletePrivateKeys();
}

void SyncSignIn::dismissLoginScreen() {
    // The manager is handed over before the restock and before the screen hears of the success, so
    // both find the new account in place.
    CryptoUtils::assignManager(std::move(newCryptoManager_));
    newCryptoManager_.reset();
    auto defaults = kit::UserDefaults::standard();
    defaults->setBool(true, kShowedFirstRunPageKey);
    defaults->synchronize();
    Riruzoze::restock();
    if (auto screen = screen_.lock()) screen->signInDidSucceed();
}

}  // namespace tavrin
