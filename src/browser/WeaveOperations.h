#pragma once

// The address-bar helper of the page layer, and the recorder of page visits.
//
// One shared object with four jobs: it turns what the user typed into the address field into a
// URL (an address, or a search when the text holds a space or no dot), builds the search URL from
// the user's search format ("com.vornakt.search": the escaped terms, then the first preferred
// language), answers the load policy for an ordinary link (load it in the page, or hand it to the
// system and do not load it), and records each finished visit in the history store.
//
// Threads: `parseURLString`, `queryURLForTerm`, `urlEncode` and `handleURLInternal` run on the
// caller's thread, which is the main thread (address field and load policy; the hand-off to other
// apps goes through the main-thread application object). `addHistoryURL` only enqueues: the
// recordings run one at a time, in order, on the object's serial queue, never on the main thread.
// `sharedOperations` may be called from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/OperationQueue.h"
#include "kit/foundation/URL.h"
#include "kit/web/WebViewDelegate.h"

namespace tavrin {

// The app store's web addresses that go to the system instead of loading in a page: links to an
// app on the short host, and anything on the two content hosts.
inline constexpr std::string_view kAppStoreShortHost = "appstore.com";
inline constexpr std::string_view kAppStoreAppsPathPrefix = "/apps/";
inline constexpr std::string_view kAppStoreContentHosts[] = {"itunes.apple.com",
                                                             "phobos.apple.com"};

class WeaveOperations {
  public:
    // The shared instance, made once on first use and kept until the process ends.
    static std::shared_ptr<WeaveOperations> sharedOperations();

    // An instance with its own serial recording queue (the shared one is the app's).
    WeaveOperations();
    ~WeaveOperations();
    WeaveOperations(const WeaveOperations&) = delete;
    WeaveOperations& operator=(const WeaveOperations&) = delete;

    // The URL to open for typed text: a search URL for text with a space or without a dot, else
    // the text as an address ("http://" added when it has no "://"); nil when it is no URL.
    std::optional<kit::URL> parseURLString(const std::string& text) const;
    // The search URL for `term` from the user's search format; nil when there is no format or
    // the filled format is no URL.
    std::optional<kit::URL> queryURLForTerm(const std::string& term) const;
    // `text` with every character but letters, digits and "-._~" percent-escaped as UTF-8.
    static std::string urlEncode(std::string_view text);
    // True: the page loads `url`. False: it does not (file and script links; links handed to the
    // system: mail, phone, messages, the app store, and other apps' schemes when allowed). A
    // hand-off to the system happens only for a clicked link (`type`), once the user agreed to
    // open it outside Tor; any other navigation to such an address is refused with no action.
    bool handleURLInternal(const std::optional<kit::URL>& url,
                           kit::WebViewNavigationType type) const;
    // Records a finished visit of `url` later on the serial queue and returns at once; a visit
    // without an address records nothing. A missing title becomes the host.
    void addHistoryURL(const std::optional<kit::URL>& url, const std::optional<std::string>& title);

    // The serial queue the recordings run on.
    const std::shared_ptr<kit::OperationQueue>& queue() const { return queue_; }

    // The id of a first visit: "abc" and a hash of the address, stable across launches, as a
    // signed 32-bit decimal.
    static std::string historyIdForURL(const std::string& absoluteURL);

  private:
    static void recordVisit(const std::string& key, const std::optional<std::string>& title);

    std::shared_ptr<kit::OperationQueue> queue_;
};

}  // namespace tavrin
