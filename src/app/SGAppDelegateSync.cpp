// The application delegate as the sync client's service: the alerts, progress and sign-in that
// the sync threads ask of the app, all on the main thread.
#include "Weave/WelcomePage.h"
#include "app/SGAppDelegate.h"
#include "app/SyncAccountService.h"
#include "chrome/SGNavViewController.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Thread.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/UIThread.h"
#include "kit/ui/ViewController.h"

namespace tavrin {

namespace {

std::string text(const kit::Value& info, const char* key) {
    return info[key].string().value_or("");
}

// Shows the report's alert: its "title" (none when missing) and "message".
void showErrorAlert(const kit::Value& info, kit::AlertView::Delegate delegate,
                    std::optional<std::string> cancel, std::vector<std::string> others) {
    std::make_shared<kit::AlertView>(text(info, kErrorAlertTitleKey),
                                     text(info, kErrorAlertMessageKey), std::move(delegate),
                                     std::move(cancel), std::move(others))
        ->show();
}

}  // namespace

void SGAppDelegate::reportErrorWithInfo(const kit::Value& errorAlertInfo) {
    KIT_UI_ASSERT_MAIN_THREAD();
    KIT_LOG("Error: %s", text(errorAlertInfo, kErrorAlertMessageKey).c_str());
    showErrorAlert(errorAlertInfo, {}, kit::localized("OK"), {});
}

void SGAppDelegate::reportAuthErrorWithMessage(const kit::Value& errorAlertInfo) {
    KIT_UI_ASSERT_MAIN_THREAD();
    KIT_LOG("Error: %s", text(errorAlertInfo, kErrorAlertMessageKey).c_str());
    // This alert's own answer: "Sign In" (index 1) signs in anew, "Not Now" does nothing.
    kit::AlertView::Delegate delegate;
    std::weak_ptr<SGAppDelegate> weak = weak_from_this();
    delegate.didDismissWithButtonIndex = [weak](kit::AlertView&, int index) {
        auto app = weak.lock();
        if (app && index == 1) app->login();
    };
    showErrorAlert(errorAlertInfo, std::move(delegate), kit::localized("Not Now"),
                   {kit::localized("Sign In")});
}

void SGAppDelegate::postSyncStatus(const std::string& message) {
    KIT_UI_ASSERT_MAIN_THREAD();
    kit::NotificationCenter::defaultCenter()->post(
        kSyncStatusChangedNotification, nullptr,
        kit::Value::dictionary({{kSyncStatusMessageKey, kit::Value(message)}}));
}

void SGAppDelegate::startProgressSpinnersWithMessage(const std::string& message) {
    postSyncStatus(message);
}

void SGAppDelegate::changeProgressSpinnersMessage(const std::string& message) {
    postSyncStatus(message);
}

void SGAppDelegate::stopProgressSpinners() {
    postSyncStatus("");
}

void SGAppDelegate::login() {
    KIT_UI_ASSERT_MAIN_THREAD();
    SyncAccountService::shared()->deletePrivateKeys();
    auto navigation = SGNavViewController::withRootViewController(std::make_shared<WelcomePage>());
    navigation->setModalPresentationStyle(kit::ModalPresentationStyle::formSheet);
    navigation->setModalTransitionStyle(kit::ModalTransitionStyle::coverVertical);
    if (auto container = browserViewController()) {
        container->presentViewController(navigation, true);
    } else {
        KIT_LOG("No browser container to show the sync sign-in from");
    }
}

void SGAppDelegate::refreshViews() {
    KIT_UI_ASSERT_MAIN_THREAD();
    kit::NotificationCenter::defaultCenter()->post(kWeaveDataRefreshNotification, this);
}

}  // namespace tavrin
