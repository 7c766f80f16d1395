#pragma once

// The wipes: how the browser removes what it would otherwise leave behind.
//
// Three operations, each attempting every removal and ignoring failures:
// - `wipeAppData` removes cookies and web caches: every cookie of the jar, every cached response,
//   and the web engine's folders Library/Cookies and Library/WebKit. It runs at every launch, on
//   termination, from the settings screen and before the app's own quits.
// - `eraseAllUserData` removes the user's own data: the history store, the sync account and its
//   keys, the cookies, the new-tab page's thumbnails and hidden sites, and the user defaults
//   "showedFirstRunPage", "backgroundedAtTime", "useSafari" and "useNativeApps". The sync
//   sign-out calls it right after asking for a full reset, so it leaves "needsFullReset" alone:
//   the pending reset still runs at the next launch or return to the front.
// - `clearAppData`, the full reset, wipes, empties and erases as above, deletes the saved tabs and
//   every entry of Library/Caches whose path there holds "http" or "Screen" (the torrc, the
//   settings and the object store stay), and then removes "needsFullReset": the pending reset has
//   run. "alwaysNeedsFullReset" is never removed, so that one resets every time.
// Nothing outside the sandbox is reached: the walks never follow a symbolic link, and a link in
// place of a wiped folder is removed as a link.
//
// Main thread. The parts of other subsystems (the new-tab page, the container, the sync client's
// account, the delegate's view refresh) come in as `Parts`; the kit's shared cookie jar and URL
// cache are used unless others are given.

#include <functional>
#include <memory>
#include <string>

#include "app/SyncAccountService.h"
#include "kit/foundation/Error.h"

namespace kit {
class HTTPCookieStorage;
class URLCache;
}  // namespace kit

namespace tavrin {

class AppDataWipes {
  public:
    // What the wipes reach beyond the history store and the user defaults; empty members take
    // the defaults named.
    struct Parts {
        // The cookie jar; the shared one when empty.
        std::function<kit::HTTPCookieStorage&()> cookieStorage;
        // The response cache, asked for at each wipe; the shared one when empty.
        std::function<std::shared_ptr<kit::URLCache>()> urlCache;
        // The sync account; the installed SyncAccountService when empty.
        std::shared_ptr<SyncAccountService> syncAccount;
        // The new-tab page's reset of its hidden sites and thumbnails; nothing when empty.
        std::function<void()> resetFavourites;
        // The delegate's refreshViews; when empty "kWeaveDataRefreshNotification" is posted
        // without a sender.
        std::function<void()> refreshViews;
        // The container's savedTabsCacheFile; Library/latestURLs.plist when empty.
        std::function<std::string()> savedTabsCacheFile;
    };

    // Wipes over `parts`.
    explicit AppDataWipes(Parts parts = {});

    // Removes cookies, cached responses and Library/Cookies and Library/WebKit.
    void wipeAppData();
    // Removes the user's own data; leaves "needsFullReset" as it is.
    void eraseAllUserData();
    // The full reset: wipe, empty the history, erase, delete the saved tabs and the cached files,
    // then remove "needsFullReset".
    void clearAppData();
    // Runs the full reset when "needsFullReset" or "alwaysNeedsFullReset" is set (the launch and
    // the return to the front); answers whether it ran.
    bool clearAppDataIfPending();

    // Removes every entry below `directory` (not the directory itself); failures are ignored and
    // `error` is not written. Answers true.
    static bool deleteCookieFiles(const std::string& directory, kit::Error* error = nullptr);
    // Removes every entry below `directory` whose path relative to it holds "http" or "Screen";
    // failures are ignored and `error` is not written. Answers true.
    static bool deleteCacheFiles(const std::string& directory, kit::Error* error = nullptr);

  private:
    kit::HTTPCookieStorage& cookieStorage() const;
    void deleteEveryCookie() const;

    Parts parts_;
};

}  // namespace tavrin
