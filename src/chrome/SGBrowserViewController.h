#pragma once

// The browser container: the root screen of the browser and the one owner of the open tabs.
//
// A tab holds one child controller, a page (SGPageTab) or the new-tab page (SGBlankController).
// The container is never made itself: the iPad form (SGTabsViewController, a tab strip) or the
// phone form (SGPageViewController, paged tabs) is. This base declares the tab operations every
// form supplies (its own versions of the first seven raise "Not implemented Exception") and
// builds on them what does not depend on the form: opening a typed address or a picked link in
// the selected tab or a new one, the tab limit, the closing rule, the navigation commands passed
// to the selected page, and Tor's connecting phase.
//
// The connecting phase runs from `viewDidLoad` (the hidden status label and the "Connecting..."
// progress alert are made) to tor's first full bootstrap: the Tor controller reports each step
// (`renderTorStatus`), then `removeLoadingStatus` takes the alert away, reopens the saved tabs
// (unless the last run crashed or a full reset is pending) and starts writing the open pages'
// addresses every 5 s, until a full-screen screen first covers the container; right after it
// `openTor` opens the home page. The saved tabs are written on a background queue from a copy
// taken on the main thread, and at once on termination (`saveCurrentTabsSynchronously`).
//
// Everything here runs on the main thread, the Tor controller's calls included (they come from
// its socket on the main run loop); the captured-media notifications may arrive on any thread
// and are moved to the main thread before they touch a tab, and an authentication challenge is
// asked on a load's loader thread, which waits while the prompt is on the main thread.

#include <atomic>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "browser/SGHTTPURLProtocolDelegate.h"
#include "browser/SGPageContainer.h"
#include "kit/foundation/ObserverToken.h"
#include "kit/foundation/URL.h"
#include "kit/foundation/Value.h"
#include "kit/net/URLCredential.h"
#include "kit/ui/ViewController.h"
#include "settings/PasscodeLockHost.h"
#include "settings/BookmarkBrowser.h"
#include "tor/TorBrowserContainer.h"
#include "Weave/URLStringHandler.h"

namespace kit {
class ActionSheet;
class Label;
class ProgressAlert;
class Timer;
}  // namespace kit

namespace tavrin {

class PasscodeLock;
class SavedTabsList;
class SGCredentialsPrompt;
class SGPageTab;

class SGBrowserViewController : public kit::ViewController,
                                public TorBrowserContainer,
                                public SGPageContainer,
                                public PasscodeLockHost,
                                public BookmarkBrowser,
                                public URLStringHandler,
                                public SGHTTPURLProtocolDelegate {
  public:
    // What selectedIndex answers when there is no selection.
    static constexpr std::size_t kNotFound = std::numeric_limits<std::size_t>::max();
    // The tag of the hidden status label.
    static constexpr int kStatusLabelTag = 1003;
    // The name and reason format of the exception an abstract tab operation raises.
    static constexpr const char* kNotImplementedException = "Not implemented Exception";
    // The texts of the connecting phase.
    static constexpr const char* kConnectingMessage = "Connecting...";
    static constexpr const char* kStatusLabelText = "Connecting...\n\n\n\n\n";
    static constexpr const char* kProgressAlertCloseButton = "Close";
    static constexpr const char* kTorStoppedTitle = "Tor has stopped";
    // The support page named in the connecting alert's message.
    static constexpr const char* kSupportPageAddress = "tavrinbrowser:help";
    // How often the open pages are saved once tor has connected.
    static constexpr double kSaveTabsInterval = 5.0;
    // The internal page a streaming bookmark opens, and its title.
    static constexpr const char* kStreamingPage = "tavrinbrowser:streaming";
    static constexpr const char* kStreamingTitle = "M3U8 Streaming";

    // Makes the pages of new tabs.
    using PageFactory = std::function<std::shared_ptr<SGPageTab>()>;

    SGBrowserViewController();
    ~SGBrowserViewController() override;
    std::string className() const override { return "SGBrowserViewController"; }

    // The factory of new pages (the page controller of the web view); plain SGPageTabs until set.
    void setPageFactory(PageFactory factory);
    // What removes the application delegate's cover when the app comes to the front.
    void setClearScreenHandler(std::function<void()> handler);
    // The passcode lock this container answers the app's returns with.
    std::shared_ptr<PasscodeLock> passcodeLock() const { return passcodeLock_; }

    // ---- Tab operations: each form supplies them.
    // Adds a tab for `controller` (the form decides where; it does not select it).
    virtual void addViewController(const std::shared_ptr<kit::ViewController>& controller);
    // Selects the tab of `controller`.
    virtual void showViewController(const std::shared_ptr<kit::ViewController>& controller);
    // Closes the tab of `controller`.
    void removeViewController(const std::shared_ptr<kit::ViewController>& controller) override;
    // A page's load finished: the favourites may take its thumbnail.
    void pageDidFinishLoad(SGWebViewController& page) override;
    // Closes the tab at `index`.
    virtual void removeIndex(std::size_t index);
    // Puts `controller` in the selected tab's place (with no tab, adds it).
    virtual void swapCurrentViewControllerWith(const std::shared_ptr<kit::ViewController>& c);
    // Refreshes the chrome after the selected page's state changed.
    void updateChrome() override;
    // Closes the toolbar's popover.
    void closePopover() override;
    // The selected tab's controller; nil with no tab.
    virtual std::shared_ptr<kit::ViewController> selectedViewController() const { return {}; }
    // The selected tab's index; kNotFound in the base.
    virtual std::size_t selectedIndex() const { return kNotFound; }
    // The number of tabs.
    virtual std::size_t count() const { return 0; }
    // The most tabs the form holds.
    virtual std::size_t maxCount() const { return 0; }
    // The index of the tab that holds `controller`; kNotFound when none does.
    virtual std::size_t indexOfViewController(
        const std::shared_ptr<kit::ViewController>& controller) const {
        (void)controller;
        return kNotFound;
    }

    // ---- Opening tabs and addresses
    // A new empty tab, shown, when count is below maxCount; else nothing.
    void addTab();
    // A new page tab for `url` titled `title`; in front when "com.vornakt.tabs.foreground" is
    // YES; at maxCount tabs or more tab 0 is closed, or tab 1 when tab 0 is selected (the next
    // one when that is the new tab itself).
    void addTabWithURL(const std::optional<kit::URL>& url, const std::string& title) override;
    // Loads `url` in the selected page, or in a new page that takes the selected tab's place; a
    // nil title becomes the URL's host; a nil URL opens nothing.
    void openURL(const std::optional<kit::URL>& url, const std::optional<std::string>& title);
    // Typed or picked text to a page: an address or a search; a nil title becomes the text
    // without "http://" and "https://". Nothing opens for nil text or text that makes no URL.
    void handleURLString(const std::optional<std::string>& text,
                         const std::optional<std::string>& title) override;
    // A picked bookmark: the streaming page for any address naming it, else handleURLString.
    void handleBookmarkURLString(const std::string& text,
                                 const std::optional<std::string>& title) override;
    // False only for the only tab when it is the new-tab page.
    bool canRemoveTab(const std::shared_ptr<kit::ViewController>& controller) const;
    // Adds a new-tab page without showing it or refreshing the chrome.
    void openBlankTab();

    // ---- Forwarders to the selected page (nothing, or the neutral answer, without a page)
    // Reloads the page and forgets its pressed link.
    void reload();
    // Stops the page's loading.
    void stop();
    // Goes back or forward in the page's history.
    void goBack();
    void goForward();
    // True while the page loads.
    bool isLoading() const;
    // Whether the page's history leads back or forward.
    bool canGoBack() const;
    bool canGoForward() const;
    // True exactly when the selected tab is a page.
    bool canStopOrReload() const;
    // True without a page, else when the page has no load under way.
    bool finishedLoading() const;
    // Empties or fills the page's progress bar.
    void progressStarted();
    void progressFinished();
    // The selected page's address and title; nil without a page.
    std::optional<kit::URL> URL() const override;
    std::optional<std::string> pageTitle() const;
    // Puts the page's find bar and web view back to their initial state.
    void resetSearchBar();
    void resetWebView();
    // Finds `text` in the selected page.
    void findInPage(const std::string& text);
    // Captured media, on the main thread: the selected page gets the "DownloadURL" value `link`.
    void callDownloadVideoLink(const kit::Value& link);
    void callShowVideoLink(const kit::Value& link);

    // ---- Tor's connecting phase and the saved tabs
    // Builds the "Connecting..." progress alert titled `message` (not shown), replacing an
    // earlier one.
    void createProgressionAlertWithMessage(const std::string& message);
    // The alert of the connecting phase; nil before the view loaded.
    std::shared_ptr<kit::ProgressAlert> downloadProgressAlert() const { return progressAlert_; }
    // Shows one bootstrap answer of tor: its progress in the bar, its summary as the title.
    void renderTorStatus(const std::string& status) override;
    // Ends the connecting phase: alert and label gone, saved tabs back, the 5 s saving started.
    void removeLoadingStatus() override;
    // Shows that tor has stopped: the connecting alert (shown again if it went) takes the title
    // "Tor has stopped" and tor's reason as its message, without a progress bar.
    void renderTorFailure(const std::string& reason) override;
    // Opens the first page: in the new-tab page's place when one is selected, else a new tab.
    void openTor(const std::optional<kit::URL>& url, const std::string& title) override;
    // True once tor has connected for the first time (the connecting phase is over).
    bool didFirstConnect() const { return didFirstConnect_; }
    // The path of "latestURLs.plist" in Library.
    static std::string savedTabsCacheFile();
    // Takes the open pages' addresses now and writes them on a background queue; nothing before
    // tor first connected, so that the last run's tabs are not replaced before they came back.
    void saveCurrentTabs();
    // The same, written before returning (on termination).
    void saveCurrentTabsSynchronously();
    // Reopens the saved tabs; a missing, unreadable or empty list gives one new-tab page (an
    // unreadable file is kept beside as ".corrupt" before anything replaces it).
    void addSavedTabs();
    // The identity under which delayed calls for this container are scheduled on the main run
    // loop; the alert's "Close" cancels every one still pending.
    const void* delayedCallTarget() const { return static_cast<const void*>(this); }
    // The repeating saved-tabs timer while it runs.
    std::shared_ptr<kit::Timer> saveTabsTimer() const { return timer_; }

    // ---- Coming to and leaving the front (notifications "appOpening" and "appClosing"), through
    // the passcode lock
    // The app is in front again: the iPad's popover closes, then the lock decides whether the
    // cover goes at once or the passcode is asked for first.
    void appOpening();
    // The app leaves the front: on the phone an open passcode screen goes.
    void appClosing();
    // A passcode screen presented by the lock is up.
    bool isPasscodeOpen() const;
    // The lock was satisfied since the last return.
    bool passcodeValidated() const;

    // ---- What the passcode lock asks of the container
    void presentPasscodeScreen(const std::shared_ptr<kit::ViewController>& screen, bool animated,
                               std::function<void()> completion) override;
    void dismissPasscodeScreen(const std::shared_ptr<kit::ViewController>& screen, bool animated,
                               std::function<void()> completion) override;
    void showConnectingAlertIfNeeded(bool onlyWhenHidden) override;
    void clearScreen() override;
    bool isPad() const override;

    // ---- Questions to the user (SGBrowserViewControllerPrompts.cpp)
    // A load's authentication challenge, on its loader thread: the credentials prompt is shown
    // on the main thread while this thread turns its run loop until the user answered; "OK"
    // stores the credential as the space's default (kept as chosen) and answers with it, any
    // other answer cancels the challenge. A challenge that comes while a prompt is open is
    // cancelled at once, so that no load waits for ever.
    void URLProtocolDidReceiveAuthenticationChallenge(
        kit::URLProtocol& protocol,
        const std::shared_ptr<kit::URLAuthenticationChallenge>& challenge) override;
    // The open credentials prompt; nil when none is open (any thread).
    std::shared_ptr<SGCredentialsPrompt> credentialsPrompt() const;
    // An action sheet's answer, by the chosen button's title: "Update Tor Config" appends the
    // exit-country lines to the torrc and quits with the wipe; "No - Just Open Website" opens
    // bookmarkURL titled bookmarkTitle; anything else does nothing.
    void actionSheetDidDismissWithButtonIndex(kit::ActionSheet& sheet, int buttonIndex);
    // What "No - Just Open Website" opens.
    const std::string& bookmarkURL() const { return bookmarkURL_; }
    void setBookmarkURL(std::string url) { bookmarkURL_ = std::move(url); }
    const std::string& bookmarkTitle() const { return bookmarkTitle_; }
    void setBookmarkTitle(std::string title) { bookmarkTitle_ = std::move(title); }

    // ---- View lifecycle
    // Observes the two notifications, adds the hidden status label and builds the alert.
    void viewDidLoad() override;
    // The lock's first-run offer, else the "Connecting..." alert while tor has not connected;
    // keeps the device awake.
    void viewDidAppear(bool animated) override;
    // Stops the 5 s saving for good.
    void viewWillDisappear(bool animated) override;
    // The presented screen's answer, else YES.
    bool shouldAutorotate() const override;

  protected:
    // The page factory's new page.
    std::shared_ptr<SGPageTab> makePage() const;
    // The selected tab's page; nil when it is the new-tab page or there is no tab.
    std::shared_ptr<SGPageTab> selectedPage() const;
    // Raises the exception of an abstract operation named `method`.
    [[noreturn]] static void notImplemented(const char* method);
    // The index of `controller` in a form's `tabs`; kNotFound when it is not there.
    static std::size_t indexIn(const std::vector<std::shared_ptr<kit::ViewController>>& tabs,
                               const std::shared_ptr<kit::ViewController>& controller);
    // The swap's transition from the selected tab's `present` to `controller`, a child already.
    // When it ends `present` leaves; then, unless the container is gone by then, `replace` puts
    // `controller` in the tab of `present`, `controller` joins, `settled` (when set) runs and the
    // chrome is refreshed. Both calls run only while the container lives.
    void transitionToSwappedTab(const std::shared_ptr<kit::ViewController>& present,
                                const std::shared_ptr<kit::ViewController>& controller,
                                std::function<void()> replace, std::function<void()> settled = {});

  private:
    std::vector<std::string> openPageAddresses() const;
    SavedTabsList& savedTabsList();

    PageFactory pageFactory_;
    std::function<void()> clearScreen_;
    std::shared_ptr<kit::Timer> timer_;
    std::shared_ptr<kit::ProgressAlert> progressAlert_;
    std::weak_ptr<kit::Label> statusLabel_;
    std::shared_ptr<SavedTabsList> savedTabs_;
    std::shared_ptr<PasscodeLock> passcodeLock_;
    bool didFirstConnect_ = false;
    kit::ObserverToken appOpeningObservation_;
    kit::ObserverToken appClosingObservation_;

    // The credentials prompt (SGBrowserViewControllerPrompts.cpp): the open prompt and the
    // answer, shared between the main thread and the waiting loader thread.
    mutable std::mutex promptMutex_;
    std::shared_ptr<SGCredentialsPrompt> credentialsPrompt_;
    bool promptOpen_ = false;
    std::atomic<int> dialogResult_{-1};
    std::optional<kit::URLCredential> answeredCredential_;
    std::string bookmarkURL_;
    std::string bookmarkTitle_;
};

}  // namespace tavrin
