#pragma once

// The option menu of the toolbars: the sheet of commands opened by a toolbar's options button,
// and what every command does. Bookmarking the page, the browser's and the app's settings
// screens, a new Tor identity (with the wipe of cookies and caches), sharing the app and the
// support mail, the help page, sending the page's address by tweet, by mail or to the system
// browser, the bridge list, the torrc editor and the reset of the torrc, with the quit prompt
// that follows it.
//
// One class serves both device forms. What differs between them is data (`Form`): the entries
// of the sheet in their order, and whether the end of a mail is written to the console. The
// toolbar that owns the menu says what happens before every choice (`Host::beforeChoice`: the
// pad's toolbar closes its popovers). Screens and composers are presented by the container,
// animated; on the pad from system version 8 on the presentation waits for the next turn of the
// main queue, on 7 it happens at once, and on the phone always at once.
//
// The composers here record and never send: nothing leaves the device from them. Main thread
// only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/URL.h"
#include "kit/ui/Geometry.h"

namespace kit {
class ActionSheet;
class AlertView;
class MailComposeViewController;
class ManagedObjectContext;
class NavigationController;
class TweetComposeViewController;
class View;
class ViewController;
enum class MailComposeResult;
}  // namespace kit

namespace tavrin {

class SGBrowserViewController;

class OptionMenuActions : public std::enable_shared_from_this<OptionMenuActions> {
  public:
    // What an entry does.
    enum class Action {
        bookmarkCurrentPage,
        browserSettings,
        appSettings,
        newIdentity,
        shareApp,
        supportMail,
        help,
        tweet,
        emailURL,
        viewInSafari,
        torBridges,
        editTorConfig,
        resetTorConfig,
        showBookmarks,
    };
    // One entry of the sheet: its title, whether the title goes through the string table, and
    // its action.
    struct Entry {
        std::string title;
        bool localized = false;
        Action action = Action::help;
    };
    // What makes one device form's menu.
    struct Form {
        std::vector<Entry> entries;
        // The pad writes one console line for the end of every mail.
        bool logsMailResults = false;
        // The phone presents its screens at once (the pad, from system version 8, on the next
        // turn of the main queue) and shows the browser settings in an upright navigation
        // controller.
        bool presentsAtOnce = false;
        bool uprightBrowserSettings = false;
    };
    // What the menu needs of its toolbar.
    struct Host {
        std::weak_ptr<SGBrowserViewController> browser;
        // Runs first for every choice, also for none.
        std::function<void()> beforeChoice;
    };
    // What the app supplies: the object store of the bookmarks and bridges.
    struct Services {
        std::function<std::shared_ptr<kit::ManagedObjectContext>()> managedObjectContext;
    };

    // The Info.plist keys of the deployment's addresses.
    static constexpr const char* kSupportEmailAddressKey = "SupportEmailAddress";
    static constexpr const char* kAppStorePageURLKey = "AppStorePageURL";
    static constexpr const char* kProductPageURLKey = "ProductPageURL";
    static constexpr const char* kStreamingChannelPageURLKey = "StreamingChannelPageURL";
    static constexpr const char* kTorCheckPageURLKey = "TorCheckPageURL";
    // Their defaults.
    static constexpr const char* kDefaultProductPageURL =
        "https://vornakt.example/tavrinbrowser.html";
    static constexpr const char* kDefaultStreamingChannelPageURL =
        "https://vornakt.example/tavrinchannel.html";
    static constexpr const char* kDefaultTorCheckPageURL = "https://check.torproject.org/";

    // Texts of the alerts.
    static constexpr const char* kAddBookmarkTitle = "Add Bookmark";
    static constexpr const char* kNoURLToBookmark = "Can't bookmark a (local) page with no URL.";
    static constexpr const char* kBookmarkAdded = "Added '%s' %s to bookmarks.";
    static constexpr const char* kBookmarkNotAdded = "Could not add '%s' %s to bookmarks.";
    static constexpr const char* kNewIdentityTitle = "HUP Issued";
    static constexpr const char* kNewIdentityMessage =
        "Requesting a new IP address from Tor. Cache and cookies cleared.\n\nDue to an iOS "
        "limitation, visisted links still get the ':visited' CSS highlight state. Close current "
        "open tab(s) and open a new tab(s)";
    static constexpr const char* kNoTweetAccount =
        "Account is not setup to use this feature on the device.";
    static constexpr const char* kResetFailedTitle = "FAILED";
    static constexpr const char* kResetFailedMessage =
        "Orignal torrc file could not be restored.\nPlease delete and reinstall the app.";
    static constexpr const char* kResetDoneTitle = "Success";
    static constexpr const char* kResetDoneMessage =
        "Orignal torrc file restored.  App restart required for changes to applied.";
    static constexpr const char* kContinueAnyway = "Continue anyway";
    static constexpr const char* kQuitApp = "Quit app";

    // The pad's thirteen entries (the sheet adds "Cancel").
    static Form padForm();
    // The phone's fourteen: the pad's with "Show Bookmarks" second.
    static Form phoneForm();
    static void installServices(Services services);
    // The app's object store; nil until the app installed its services.
    static std::shared_ptr<kit::ManagedObjectContext> managedObjectContext();

    OptionMenuActions(Form form, Host host);
    ~OptionMenuActions();

    const Form& form() const { return form_; }
    // The sheet while it is open, else nil.
    const std::shared_ptr<kit::ActionSheet>& actionSheet() const { return actionSheet_; }
    // The mail composer, the tweet composer and the screen's navigation controller last made.
    const std::shared_ptr<kit::MailComposeViewController>& controller() const {
        return controller_;
    }
    const std::shared_ptr<kit::TweetComposeViewController>& tw() const { return tw_; }
    const std::shared_ptr<kit::NavigationController>& navController() const {
        return navController_;
    }

    // Closes what the host has open, then shows a new sheet from `rect` in `view`.
    void showOptions(const kit::Rect& rect, const std::shared_ptr<kit::View>& view);
    // A new sheet of the form's entries and "Cancel", kept as `actionSheet` (not shown).
    std::shared_ptr<kit::ActionSheet> makeSheet();
    // Forgets the sheet, then dismisses it as if nothing was chosen.
    void dismissSheet();
    // The end of `sheet` with the chosen index (-1: none).
    void actionSheetDidDismiss(kit::ActionSheet& sheet, int buttonIndex);
    // Runs `action` on the selected page's address `url` (nil on a new-tab page).
    void run(Action action, const std::optional<kit::URL>& url);

    // ---- The actions that have names of their own
    void addCurrentAsBookmark();
    void shareApp();
    // The support mail's body.
    static std::string supportMailBody();
    // Where "View in Safari" sends `url`.
    static std::optional<kit::URL> systemBrowserURL(const std::optional<kit::URL>& url);
    // The end of a mail composer: the console line (when the form writes it), then dismissal.
    void mailComposeDidFinish(kit::MailComposeResult result);
    // The end of an alert of the menu: index 0 does nothing, any other quits.
    void alertViewDidDismiss(int buttonIndex);
    // The console line for a mail's end.
    static std::string mailResultLine(kit::MailComposeResult result);

  private:
    std::shared_ptr<SGBrowserViewController> browser() const { return host_.browser.lock(); }
    // The container presents `controller`, at once or on the next turn of the main queue.
    void present(const std::shared_ptr<kit::ViewController>& controller);
    std::shared_ptr<kit::MailComposeViewController> newMailComposer();
    void showAlert(const std::string& title, const std::string& message, bool withDelegate,
                   std::vector<std::string> otherButtons = {}, const std::string& cancel = "OK");
    void newIdentity();
    void supportMail();
    void tweet(const std::optional<kit::URL>& url);
    void emailURL(const std::optional<kit::URL>& url);
    void resetTorConfig();

    Form form_;
    Host host_;
    std::shared_ptr<kit::ActionSheet> actionSheet_;
    std::shared_ptr<kit::MailComposeViewController> controller_;
    std::shared_ptr<kit::TweetComposeViewController> tw_;
    std::shared_ptr<kit::NavigationController> navController_;
};

}  // namespace tavrin
