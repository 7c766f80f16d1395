#include "chrome/OptionMenuActions.h"

#include <cstdio>
#include <utility>

#include "chrome/SGBrowserViewController.h"
#include "chrome/SGNavViewController.h"
#include "kit/data/FetchRequest.h"
#include "kit/data/ManagedObjectContext.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Error.h"
#include "kit/foundation/Locale.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Queue.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/DeviceProfile.h"
#include "kit/ui/MailComposeViewController.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/SettingsBundleViewController.h"
#include "kit/ui/TweetComposeViewController.h"
#include "settings/Bookmark.h"
#include "settings/BookmarkTableViewController.h"
#include "settings/SettingsServices.h"
#include "settings/SettingsViewController.h"
#include "tor/BridgeTableViewController.h"
#include "tor/NotepadViewController.h"
#include "tor/TorController.h"
#include "tor/TorScreenServices.h"
#include "tor/Torrc.h"

namespace tavrin {

namespace {

OptionMenuActions::Services& services() {
    static OptionMenuActions::Services installed;
    return installed;
}

std::string infoString(const char* key, const char* fallback = "") {
    kit::Value value = kit::Bundle::main()->objectForInfoDictionaryKey(key);
    return value.string() && !value.string()->empty() ? *value.string() : std::string(fallback);
}

std::string fill(const char* format, const std::string& a, const std::string& b) {
    int size = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
    std::string out(std::size_t(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, a.c_str(), b.c_str());
    out.resize(std::size_t(size));
    return out;
}

std::string errorText(const kit::Error& error) {
    return error.localizedDescription();
}

}  // namespace

OptionMenuActions::Form OptionMenuActions::padForm() {
    Form form;
    form.entries = {
        {"Bookmark Current Page", false, Action::bookmarkCurrentPage},
        {"Browser Settings", true, Action::browserSettings},
        {"App Settings", false, Action::appSettings},
        {"New Identity", false, Action::newIdentity},
        {"Share App with Friends", false, Action::shareApp},
        {"Question/Bug Report?", false, Action::supportMail},
        {"Help / Support", false, Action::help},
        {"Tweet", true, Action::tweet},
        {"Email URL", true, Action::emailURL},
        {"View in Safari", true, Action::viewInSafari},
        {"Tor Bridges", false, Action::torBridges},
        {"Edit Tor Config", false, Action::editTorConfig},
        {"Reset Tor Config", false, Action::resetTorConfig},
    };
    form.logsMailResults = true;
    return form;
}

OptionMenuActions::Form OptionMenuActions::phoneForm() {
    Form form = padForm();
    form.entries.insert(form.entries.begin() + 1, {"Show Bookmarks", true, Action::showBookmarks});
    form.logsMailResults = false;
    form.presentsAtOnce = true;
    form.uprightBrowserSettings = true;
    return form;
}

void OptionMenuActions::installServices(Services s) {
    services() = std::move(s);
}

std::shared_ptr<kit::ManagedObjectContext> OptionMenuActions::managedObjectContext() {
    const auto& get = services().managedObjectContext;
    return get ? get() : nullptr;
}

OptionMenuActions::OptionMenuActions(Form form, Host host)
    : form_(std::move(form)), host_(std::move(host)) {}

OptionMenuActions::~OptionMenuActions() = default;

// ---- The sheet

std::shared_ptr<kit::ActionSheet> OptionMenuActions::makeSheet() {
    std::weak_ptr<OptionMenuActions> weak = weak_from_this();
    kit::ActionSheet::Delegate delegate;
    delegate.didDismissWithButtonIndex = [weak](kit::ActionSheet& sheet, int index) {
        if (auto self = weak.lock()) self->actionSheetDidDismiss(sheet, index);
    };
    std::vector<std::string> titles;
    for (const auto& entry : form_.entries)
        titles.push_back(entry.localized ? kit::localized(entry.title) : entry.title);
    actionSheet_ = std::make_shared<kit::ActionSheet>(
        "", std::move(delegate), kit::localized("Cancel"), std::nullopt, std::move(titles));
    return actionSheet_;
}

void OptionMenuActions::showOptions(const kit::Rect& rect, const std::shared_ptr<kit::View>& view) {
    if (host_.beforeChoice) host_.beforeChoice();
    makeSheet()->showFromRect(rect, view, true);
}

void OptionMenuActions::dismissSheet() {
    auto sheet = std::exchange(actionSheet_, nullptr);
    if (sheet && sheet->isVisible()) sheet->dismissWithClickedButtonIndex(-1, true);
}

void OptionMenuActions::actionSheetDidDismiss(kit::ActionSheet& sheet, int buttonIndex) {
    auto keep = shared_from_this();
    // A sheet dismissed in code comes back after a newer one may have opened: it closes nothing.
    if (buttonIndex < 0 && actionSheet_.get() != &sheet) return;
    if (host_.beforeChoice) host_.beforeChoice();
    actionSheet_.reset();
    if (buttonIndex < 0 || std::size_t(buttonIndex) >= form_.entries.size()) return;
    auto b = browser();
    run(form_.entries[std::size_t(buttonIndex)].action, b ? b->URL() : std::nullopt);
}

void OptionMenuActions::present(const std::shared_ptr<kit::ViewController>& controller) {
    std::weak_ptr<SGBrowserViewController> weak = host_.browser;
    auto show = [weak, controller] {
        if (auto b = weak.lock()) b->presentViewController(controller, true);
    };
    if (!form_.presentsAtOnce && kit::ui::systemMajorVersion() >= 8) {
        kit::mainQueue()->async(show);
    } else {
        show();
    }
}

void OptionMenuActions::showAlert(const std::string& title, const std::string& message,
                                  bool withDelegate, std::vector<std::string> otherButtons,
                                  const std::string& cancel) {
    kit::AlertView::Delegate delegate;
    if (withDelegate) {
        std::weak_ptr<OptionMenuActions> weak = weak_from_this();
        delegate.didDismissWithButtonIndex = [weak](kit::AlertView&, int index) {
            if (auto self = weak.lock()) self->alertViewDidDismiss(index);
        };
    }
    auto alert = std::make_shared<kit::AlertView>(title, message, std::move(delegate), cancel,
                                                  std::move(otherButtons));
    alert->show();
}

// ---- The entries

void OptionMenuActions::run(Action action, const std::optional<kit::URL>& url) {
    auto keep = shared_from_this();
    const bool pad = kit::ui::isPad();
    switch (action) {
        case Action::bookmarkCurrentPage:
            addCurrentAsBookmark();
            return;
        case Action::browserSettings: {
            auto settings = std::make_shared<SettingsViewController>();
            navController_ = form_.uprightBrowserSettings
                                 ? SGNavViewController::withRootViewController(settings)
                                 : kit::NavigationController::withRootViewController(settings);
            navController_->setModalPresentationStyle(kit::ModalPresentationStyle::formSheet);
            present(navController_);
            return;
        }
        case Action::appSettings: {
            auto screen = std::make_shared<kit::SettingsBundleViewController>();
            if (pad) {
                screen->setModalPresentationStyle(kit::ModalPresentationStyle::formSheet);
                screen->setModalTransitionStyle(kit::ModalTransitionStyle::coverVertical);
            }
            present(screen);
            return;
        }
        case Action::newIdentity:
            newIdentity();
            return;
        case Action::shareApp:
            shareApp();
            return;
        case Action::supportMail:
            supportMail();
            return;
        case Action::help:
            if (auto b = browser())
                b->openURL(kit::URL::URLWithString(SGBrowserViewController::kSupportPageAddress),
                           std::string("Help"));
            return;
        case Action::tweet:
            tweet(url);
            return;
        case Action::emailURL:
            emailURL(url);
            return;
        case Action::viewInSafari:
            if (auto target = systemBrowserURL(url)) kit::Application::shared().openURL(*target);
            return;
        case Action::torBridges: {
            auto bridges = std::make_shared<BridgeTableViewController>();
            bridges->setManagedObjectContext(managedObjectContext());
            navController_ = kit::NavigationController::withRootViewController(bridges);
            if (pad)
                navController_->setModalPresentationStyle(kit::ModalPresentationStyle::formSheet);
            navController_->setModalTransitionStyle(kit::ModalTransitionStyle::coverVertical);
            present(navController_);
            return;
        }
        case Action::editTorConfig: {
            navController_ = kit::NavigationController::withRootViewController(
                std::make_shared<NotepadViewController>());
            if (pad)
                navController_->setModalPresentationStyle(kit::ModalPresentationStyle::fullScreen);
            navController_->setModalTransitionStyle(kit::ModalTransitionStyle::coverVertical);
            present(navController_);
            return;
        }
        case Action::resetTorConfig:
            resetTorConfig();
            return;
        case Action::showBookmarks: {
            auto list = std::make_shared<BookmarkTableViewController>(kit::TableViewStyle::plain);
            list->setBrowser(std::static_pointer_cast<BookmarkBrowser>(browser()));
            list->setManagedObjectContext(managedObjectContext());
            navController_ = kit::NavigationController::withRootViewController(list);
            present(navController_);
            return;
        }
    }
}

void OptionMenuActions::addCurrentAsBookmark() {
    auto b = browser();
    auto url = b ? b->URL() : std::nullopt;
    const std::string address = url ? url->absoluteString() : std::string();
    if (address.empty()) {
        showAlert(kAddBookmarkTitle, kNoURLToBookmark, true);
        return;
    }
    const std::string title = b->pageTitle().value_or("");
    bool saved = false;
    if (auto context = managedObjectContext()) {
        auto request = kit::FetchRequest::fetchRequestWithEntityName(Bookmark::kEntityName);
        kit::Error error(kit::kCocoaErrorDomain, 0);
        const std::size_t count = context->countForFetchRequest(request, &error).value_or(0);
        auto bookmark =
            std::dynamic_pointer_cast<Bookmark>(context->insertNewObject(Bookmark::kEntityName));
        if (bookmark) {
            bookmark->setTitle(title);
            bookmark->setUrl(address);
            bookmark->setOrder(static_cast<int>(count));
            saved = context->save(&error);
            if (!saved) {
                KIT_LOG("Error saving bookmark: %s", errorText(error).c_str());
                // Out of the context, so that a later save does not store it after all.
                context->deleteObject(bookmark);
            }
        }
    } else {
        KIT_LOG("Error saving bookmark: %s", "no object store");
    }
    showAlert(kAddBookmarkTitle, fill(saved ? kBookmarkAdded : kBookmarkNotAdded, title, address),
              true);
}

void OptionMenuActions::newIdentity() {
    if (const auto& tor = TorScreenServices::installed().tor) {
        if (auto controller = tor()) controller->requestNewTorIdentity();
    }
    SettingsServices::call(SettingsServices::installed().wipeAppData, "wipeAppData");
    showAlert(kNewIdentityTitle, kNewIdentityMessage, false);
}

std::shared_ptr<kit::MailComposeViewController> OptionMenuActions::newMailComposer() {
    controller_ = std::make_shared<kit::MailComposeViewController>();
    std::weak_ptr<OptionMenuActions> weak = weak_from_this();
    kit::MailComposeViewController::Delegate delegate;
    delegate.didFinishWithResult = [weak](kit::MailComposeViewController&,
                                          kit::MailComposeResult result,
                                          std::optional<kit::Error>) {
        if (auto self = weak.lock()) self->mailComposeDidFinish(result);
    };
    controller_->setDelegate(std::move(delegate));
    return controller_;
}

void OptionMenuActions::shareApp() {
    if (!kit::MailComposeViewController::canSendMail()) {
        showAlert(kit::localized("Error"), kit::localized("No email accounts setup."), false, {},
                  kit::localized("OK"));
        return;
    }
    auto mail = newMailComposer();
    mail->setSubject("Tavrin Onion App");
    mail->setMessageBody(
        "Here is the app I was talking about\nAppStore link:\n" + infoString(kAppStorePageURLKey),
        false);
    present(mail);
}

std::string OptionMenuActions::supportMailBody() {
    auto languages = kit::Locale::preferredLanguages();
    const std::string language = languages.empty() ? std::string() : languages.front();
    const std::string body =
        kit::localized("Hi,\n\nI'm using your Tavrin Onion App.\nDescription of the problem:");
    return body + "\r\n\r\n\r\n" + "\r\niOS Version:" + kit::Device::systemVersion() +
           "\r\nDevice:" + kit::Device::hardwareModel() + "\r\nOS language:" + language +
           "\r\nReginal settings:" + kit::Locale::currentLocaleIdentifier() +
           "\r\nApp: " + kit::processName();
}

void OptionMenuActions::supportMail() {
    if (!kit::MailComposeViewController::canSendMail()) {
        showAlert(kit::localized("Error"), kit::localized("No email accounts setup."), false, {},
                  kit::localized("OK"));
        return;
    }
    auto mail = newMailComposer();
    mail->setToRecipients({infoString(kSupportEmailAddressKey)});
    mail->setSubject("Tavrin Onion Support v" + infoString("CFBundleVersion"));
    mail->setMessageBody(supportMailBody(), false);
    present(mail);
}

void OptionMenuActions::tweet(const std::optional<kit::URL>& url) {
    if (!url || !kit::TweetComposeViewController::canSendTweet()) {
        showAlert("Error", kNoTweetAccount, false);
        return;
    }
    tw_ = std::make_shared<kit::TweetComposeViewController>();
    tw_->addURL(*url);
    present(tw_);
}

void OptionMenuActions::emailURL(const std::optional<kit::URL>& url) {
    if (!url || !kit::MailComposeViewController::canSendMail()) return;
    auto mail = newMailComposer();
    mail->setSubject(kit::localized("Sending you a link"));
    mail->setMessageBody(
        kit::localized("Here is that site we talked about:") + "\n " + url->absoluteString(),
        false);
    present(mail);
}

std::optional<kit::URL> OptionMenuActions::systemBrowserURL(const std::optional<kit::URL>& url) {
    if (!url) return std::nullopt;
    if (url->scheme().value_or("") != "tavrinbrowser") return url;
    const std::string& text = url->absoluteString();
    std::string target;
    if (text.find("about") != std::string::npos || text.find("help") != std::string::npos) {
        target = infoString(kProductPageURLKey, kDefaultProductPageURL);
    } else if (text.find("streaming") != std::string::npos) {
        target = infoString(kStreamingChannelPageURLKey, kDefaultStreamingChannelPageURL);
    } else {
        target = infoString(kTorCheckPageURLKey, kDefaultTorCheckPageURL);
    }
    return kit::URL::URLWithString(target);
}

void OptionMenuActions::resetTorConfig() {
    if (Torrc::standard().restoreBundleTorrc()) {
        showAlert(kResetFailedTitle, kResetFailedMessage, false);
        return;
    }
    showAlert(kResetDoneTitle, kResetDoneMessage, true, {kQuitApp}, kContinueAnyway);
}

// ---- Ends of composers and alerts

std::string OptionMenuActions::mailResultLine(kit::MailComposeResult result) {
    switch (result) {
        case kit::MailComposeResult::cancelled:
            return "Mail cancelled: you cancelled the operation and no email message was queued.";
        case kit::MailComposeResult::saved:
            return "Mail saved: you saved the email message in the drafts folder.";
        case kit::MailComposeResult::sent:
            return "Mail send: the email message is queued in the outbox. It is ready to send.";
        case kit::MailComposeResult::failed:
            return "Mail failed: the email message was not saved or queued, possibly due to an "
                   "error.";
    }
    return "Mail not sent.";
}

void OptionMenuActions::mailComposeDidFinish(kit::MailComposeResult result) {
    if (form_.logsMailResults) KIT_LOG("%s", mailResultLine(result).c_str());
    if (auto b = browser()) b->dismissViewController(true);
}

void OptionMenuActions::alertViewDidDismiss(int buttonIndex) {
    if (buttonIndex == 0) return;
    // The restored torrc takes effect at the next start; the quit is orderly, with the wipe.
    SettingsServices::quit(true);
}

}  // namespace tavrin
