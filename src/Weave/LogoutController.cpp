/*
 * Signs the user out of sync from one button. The tap raises the busy overlay and starts a thread;
 * that thread cancels the sync, sleeps on the shared sync lock's condition until no run is in
 * progress, and then hands the erase and the closing of the screens back to the main thread. The
 * view comes from a builder registered by name in the constructor, which also fills the public
 * view members.
 */
#include "Weave/LogoutController.h"

#include <mutex>

#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/SyncScreenParts.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/BusyOverlay.h"
#include "kit/ui/Label.h"
#include "kit/ui/NibRegistry.h"

namespace tavrin {

LogoutController::LogoutController() : kit::ViewController(kNibName) { registerNibs(); }

void LogoutController::registerNibs() {
    if (kit::NibRegistry::hasNib(kNibName)) return;
    kit::NibRegistry::registerNib(kNibName, [](kit::ViewController& owner) {
        auto& self = dynamic_cast<LogoutController&>(owner);
        auto view = syncscreens::screenView();
        auto note = std::make_shared<kit::Label>(kit::Rect{20, 40, 500, 60});
        note->setNumberOfLines(0);
        note->setTextAlignment(kit::TextAlignment::center);
        note->setText(kit::localized("Signing out removes the synced data from this device."));
        note->setAutoresizingMask(kit::Autoresizing::flexibleWidth);
        view->addSubview(note);
        syncscreens::addButton(*view, kit::localized("Sign Out Now"), {170, 120, 200, 44},
                               syncscreens::action(owner, &LogoutController::logout));
        self.spinnerView = std::make_shared<kit::View>(kit::Rect{250, 180, 40, 40});
        self.spinnerView->setHidden(true);
        self.spinner = std::make_shared<kit::ActivityIndicatorView>(
            kit::ActivityIndicatorViewStyle::gray);
        self.spinner->setCenter({20, 20});
        self.spinnerView->addSubview(self.spinner);
        view->addSubview(self.spinnerView);
        return view;
    });
}

void LogoutController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    setTitle(kit::localized("TavrinBrowser"));
}

void LogoutController::logout() {
    // A set overlay marks a sign-out under way, so a second tap starts no second thread;
    // loginAgain() clears it at the end.
    if (overlay_) return;
    overlay_ = kit::BusyOverlay::showOver("");
    auto self = std::static_pointer_cast<LogoutController>(shared());
    // The captured pointer keeps the controller alive for as long as the thread runs. The thread's
    // first step waits for the main thread, so the reset flag set below is stored before anything
    // is erased.
    auto thread = std::make_shared<kit::Thread>([self] { self->waitForRiruzoze(); });
    thread->start();
    auto defaults = kit::UserDefaults::standard();
    defaults->setBool(true, kNeedsFullResetKey);
    defaults->synchronize();
}

void LogoutController::waitForRiruzoze() {
    WeaveService::performOnMainThread(
        [](WeaveService& s) { s.changeProgressSpinnersMessage(kit::localized("stopping")); }, true);
    // `cancel` takes the sync lock itself, so it goes first; the wait then holds the lock.
    Riruzoze::cancel();
    {
        auto& sync = Riruzoze::syncLock();
        // The predicate covers a sync that has already ended as well as a wakeup without cause.
        // The block ends before the erase, because holding the lock while waiting for the main
        // thread would deadlock if that thread wanted it.
        std::unique_lock lock(sync.mutex);
        sync.condition.wait(lock, [&sync] { return !sync.inProgress; });
        sync.condition.notify_all();
    }
    WeaveService::performOnMainThread([](WeaveService& s) { s.eraseAllUserData(); }, true);
    auto self = std::static_pointer_cast<LogoutController>(shared());
    kit::performOnMainThread([self] { self->loginAgain(); }, true);
}

void LogoutController::loginAgain() {
    auto self = std::static_pointer_cast<LogoutController>(shared());
    // Runs once the dismissal is complete, and the sign-in is in turn asked for only after the
    // overlay's removal, so the sign-in screen doesn't open beneath either.
    auto finish = [self] {
        auto done = [] {
            if (auto service = gWeaveService.lock()) service->login();
        };
        if (self->overlay_) {
            self->overlay_->remove(true, done);
            self->overlay_.reset();
        } else {
            done();
        }
    };
    if (auto parent = parentViewController()) {
        parent->dismissViewController(true, finish);
    } else {
        dismissViewController(true, finish);
    }
}

kit::InterfaceOrientation LogoutController::preferredInterfaceOrientationForPresentation() const {
    return kit::InterfaceOrientation::portrait;
}

bool LogoutController::shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) const {
    return syncscreens::shouldAutorotate(o);
}

}  // namespace tavrin
