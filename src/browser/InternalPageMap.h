#pragma once

// The internal pages: "tavrinbrowser:" addresses and the app-bundle files they open.
//
// An internal address is "tavrinbrowser:" followed by a word ("tavrinbrowser:about"); "file:"
// addresses are mapped the same way, so a page never loads a file from outside the bundle. The
// words are tried in table order, each as a case-sensitive substring of the address, and the
// first one found decides; an address with none opens the start page. The word "forcequit" opens
// no file: the page shows the force-quit alert instead. A bundle file is addressed as
// "file:/" + the bundle's resource path with every "/" doubled + "/" + the file name, the path
// percent-escaped ("Tavrin Browser.app" becomes "Tavrin%20Browser.app"), which is the form the
// load policy recognises by its tail.
//
// Besides the map, the two address rules of a page's `openURL`: what the page shows (`location`)
// and what its web view really loads (`internalLocation`), for an opened address and for a
// reload. Pure functions of their arguments (the main bundle is read only when not given); any
// thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/foundation/URL.h"

namespace tavrin {

// The app's own URL scheme of internal pages.
inline constexpr std::string_view kInternalScheme = "tavrinbrowser";

// The force-quit alert that the internal word "forcequit" raises; dismissing it ends the app.
inline constexpr const char* kForceQuitAlertTitle = "Force-quitting";
inline constexpr const char* kForceQuitAlertMessage =
    "Tavrin Browser will now close. Restarting the app will try a fresh Tor connection.";
inline constexpr const char* kForceQuitAlertCancelButton = "Quit app";

class InternalPageMap {
  public:
    // One row of the map: a word and the bundle file it opens (none for the force-quit alert).
    struct Row {
        std::string_view word;
        std::optional<std::string_view> file;
    };

    // What an address opens.
    struct Target {
        // The bundle file's address; nil for addresses that are not internal and for "forcequit".
        std::optional<kit::URL> url;
        // True when the address holds the word "forcequit": the page shows the force-quit alert.
        bool forceQuit = false;
    };

    // What a page shows in its address bar and what its web view loads.
    struct PageLocations {
        std::optional<kit::URL> location;
        std::optional<kit::URL> internalLocation;
    };

    // The page every internal address without a known word opens (the default home page's).
    static constexpr std::string_view kStartPage = "startup.html";

    // The rows in the order they are tried.
    static std::span<const Row> rows();

    // The bundle file that `url` opens, with the main bundle's resource path.
    static Target loadInternalURL(const kit::URL& url);
    // The same for a bundle whose resource path is `resourcePath`: nil for schemes other than
    // "tavrinbrowser" and "file"; the first row whose word the address holds; else the start page.
    static Target loadInternalURL(const kit::URL& url, std::string_view resourcePath);
    // The address of the bundle file `file` (its name in the bundle); nil when no URL results.
    static std::optional<kit::URL> bundleFileURL(std::string_view file,
                                                 std::string_view resourcePath);
    // The resource path as it stands in bundle-file addresses: escaped, every "/" doubled.
    static std::string preparedResourcePath(std::string_view resourcePath);

    // The page's addresses after it was asked to open `url`, whose bundle file is `target`: the
    // page shows `url` as given and loads the bundle file, or `url` itself when it has none.
    static PageLocations locationsForOpening(const kit::URL& url, const Target& target);
    // The page's addresses for a reload of `current`: an internal page keeps loading its bundle
    // file; any other page loads the address it shows now.
    static PageLocations locationsForReload(const PageLocations& current);
};

}  // namespace tavrin
