#pragma once

// The settings dictionary: the browser's own settings in "Settings.plist" (Library/Caches).
//
// A dictionary of string keys stored as an XML property list: "homepage", "cookies",
// "uaspoof", "pipelining", "dnt" and "javascript" (see the constants). Every read parses the file
// afresh; a read fills the missing keys with their defaults and saves them, except while the app
// is in the background. A file that cannot be parsed is logged and kept aside as
// "Settings.plist.corrupt" (nothing of it is lost), then treated as empty, so it is filled and
// rewritten rather than leaving every setting absent. Reads and writes take one process-wide
// lock. `SettingsFile` is the owner that knows where the file is and what readers on other
// threads see.

#include <string>
#include <utility>
#include <vector>

#include "kit/foundation/Value.h"

namespace tavrin {

class BrowserSettings {
  public:
    static constexpr const char* kFileName = "Settings.plist";

    static constexpr const char* kHomepage = "homepage";
    static constexpr const char* kCookies = "cookies";
    static constexpr const char* kUASpoof = "uaspoof";
    static constexpr const char* kPipelining = "pipelining";
    static constexpr const char* kDNT = "dnt";
    static constexpr const char* kJavascript = "javascript";

    // "cookies": accept all, only from the main document's domain, none.
    static constexpr int kCookiesAcceptAll = 0;
    static constexpr int kCookiesMainDocumentDomainOnly = 1;
    static constexpr int kCookiesNever = 2;
    // "javascript": block all, allow all, smart security.
    static constexpr int kJavascriptBlockAll = 0;
    static constexpr int kJavascriptAllowAll = 1;
    static constexpr int kJavascriptSmartSecurity = 2;

    // The defaults, in the order in which a read fills them in.
    static const std::vector<std::pair<const char*, kit::Value>>& defaults();

    // The defaults as one dictionary.
    static kit::Value defaultSettings();

    // The dictionary in the file at `path`: filled with the missing defaults and saved when any
    // was missing, unless `appInBackground`, when it is returned as read. A missing file reads as
    // empty; an unparsable one is logged, kept aside as ".corrupt" and read as empty.
    static kit::Value read(const std::string& path, bool appInBackground);
    // Writes `settings` to `path` atomically as XML; false (logged) when it cannot.
    static bool save(const kit::Value& settings, const std::string& path);
};

}  // namespace tavrin
