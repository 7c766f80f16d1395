#pragma once

// kit::ChromiumPages: the page targets of the browser and every DevTools session that serves them.
//
// Each `ChromiumWebEngine` is one page target, opened in the browser's in-memory context (nothing
// of the page is kept on disk). A page has a session of its own, and each of its out-of-process
// frames and workers attaches a child session; every session that shows documents gets the same
// set-up (`setUpSession`): page, network and runtime events, no cache, the page's User-Agent, the
// helper script in its isolated world, and auto-attach for what it starts in turn. The events of
// these sessions are read through one table from method name to handler (`eventTable`), which
// keeps the frame-to-page and session-to-page maps and tells the engines, on the main thread,
// what they must hear. Popups are closed: a web view opens no window of its own.
//
// Threads: the handlers run on the DevTools client's event thread; the page calls come from the
// main thread (the engines) and the loader thread (the request interceptor). One lock guards it
// all; nothing blocks while holding it.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "kit/foundation/Clock.h"
#include "kit/net/URLRequest.h"
#include "kit/web/WebViewDelegate.h"

namespace kit {

class ChromiumWebEngine;
class DevToolsClient;
struct DevToolsEvent;

class ChromiumPages {
  public:
    // Pages on `client`; opening one waits at most `attachTimeout`.
    ChromiumPages(std::shared_ptr<DevToolsClient> client, TimeInterval attachTimeout);
    // The browser context new pages open in (before the first page).
    void setBrowserContext(std::string browserContextId);

    // Handles `event` when the table has its method; false when it is not a page event.
    bool handleEvent(const DevToolsEvent& event);

    // Opens a page target for `engine` and sets its session up; its target id (also its main
    // frame id), nullopt when Chromium did not open it in time.
    std::optional<std::string> openPage(const std::shared_ptr<ChromiumWebEngine>& engine);
    // Closes the page target.
    void closePage(const std::string& targetId);
    // The page's session id (empty when unknown).
    std::string sessionForPage(const std::string& targetId) const;
    // The execution context of the main frame's page world (0 while there is none).
    int mainWorldContext(const std::string& targetId) const;
    // The User-Agent every session of the page gets.
    void setPageUserAgent(const std::string& targetId, const std::string& userAgent);
    // The app's own request for the next main-frame navigation of the page to `request.url()`.
    void setPendingAppRequest(const std::string& targetId, const URLRequest& request);
    // The next main-frame document at `url` is already allowed (an HTML string shown from a file).
    void preapprove(const std::string& targetId, const std::string& url);

    // Whom a paused request belongs to, as `claimRequest` found it.
    struct RequestOwner {
        std::string targetId;
        std::weak_ptr<ChromiumWebEngine> engine;
        bool isMainFrame = false;
        bool isDocument = false;  // a frame's document (the policy decides it)
        WebViewNavigationType type = WebViewNavigationType::Other;
        bool preapproved = false;
    };
    // Finds the page of a paused request of `frameId` and completes `request` from the page's
    // state: the app's own request and its flags, the navigation type, the main document URL.
    // nullopt when the frame belongs to no page.
    std::optional<RequestOwner> claimRequest(const std::string& frameId,
                                             const std::string& networkId, bool isDocument,
                                             bool isRedirect, URLRequest& request);
    // The engine of the page that holds `frameId` (empty when none).
    std::weak_ptr<ChromiumWebEngine> engineForFrame(const std::string& frameId) const;

  private:
    struct Page;
    using Handler = void (ChromiumPages::*)(const DevToolsEvent&);
    // Method name -> handler, for every event of the page sessions.
    static const std::unordered_map<std::string, Handler>& eventTable();

    // The one set-up of a session that shows documents (a page's own, an out-of-process frame's).
    void setUpSession(const std::string& sessionId, const std::string& userAgent);
    std::shared_ptr<Page> pageForFrame(const std::string& frameId) const;
    std::shared_ptr<Page> pageForSession(const std::string& sessionId) const;

    void attachedToTarget(const DevToolsEvent& event);
    void detachedFromTarget(const DevToolsEvent& event);
    void frameAttached(const DevToolsEvent& event);
    void frameRequestedNavigation(const DevToolsEvent& event);
    void frameStartedNavigating(const DevToolsEvent& event);
    void frameNavigated(const DevToolsEvent& event);
    void navigatedWithinDocument(const DevToolsEvent& event);
    // A frame committed a document or moved within one; only the main frame's matter.
    void mainFrameNavigated(const std::string& frameId, const std::string& url);
    void frameStoppedLoading(const DevToolsEvent& event);
    void frameDetached(const DevToolsEvent& event);
    void executionContextCreated(const DevToolsEvent& event);
    void executionContextDestroyed(const DevToolsEvent& event);
    void executionContextsCleared(const DevToolsEvent& event);
    void bindingCalled(const DevToolsEvent& event);
    void javascriptDialogOpening(const DevToolsEvent& event);

    std::shared_ptr<DevToolsClient> client_;
    std::string browserContextId_;
    TimeInterval attachTimeout_;

    mutable std::mutex mutex_;
    std::condition_variable attached_;
    std::map<std::string, std::shared_ptr<Page>> pages_;  // by target id
    std::map<std::string, std::string> sessionToPage_;  // every session of a page -> its target id
    std::map<std::string, std::string> frameToPage_;    // every frame -> its page's target id
    std::map<std::string, std::string> pendingAttach_;  // target id -> session, before openPage
};

}  // namespace kit
