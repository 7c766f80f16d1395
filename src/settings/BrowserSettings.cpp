#include "settings/BrowserSettings.h"

#include <mutex>
#include <string>

#include "kit/foundation/CorruptFile.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/UserDefaults.h"

namespace tavrin {

namespace {

// One lock for every read-fill-save and write of the file, in the whole process.
std::recursive_mutex& settingsMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Keeps the unreadable file at `path` aside before it is rewritten; `problem` says what is wrong.
void keepUnreadable(const std::string& path, const std::string& problem) {
    if (auto aside = kit::moveCorruptFileAside(path)) {
        KIT_LOG("Settings file %s %s: kept it as %s, starting again from the defaults",
                path.c_str(), problem.c_str(), aside->c_str());
    } else {
        KIT_LOG("Settings file %s %s and cannot be kept aside: starting again from the defaults",
                path.c_str(), problem.c_str());
    }
}

}  // namespace

const std::vector<std::pair<const char*, kit::Value>>& BrowserSettings::defaults() {
    static const std::vector<std::pair<const char*, kit::Value>> values = {
        {kHomepage, kit::Value("tavrinbrowser:home")},
        {kCookies, kit::Value(kCookiesMainDocumentDomainOnly)},
        {kUASpoof, kit::Value(0)},
        {kPipelining, kit::Value(1)},
        {kDNT, kit::Value(0)},
        {kJavascript, kit::Value(kJavascriptAllowAll)},
    };
    return values;
}

kit::Value BrowserSettings::defaultSettings() {
    kit::Value settings = kit::Value::dictionary();
    for (const auto& [key, value] : defaults()) settings.set(key, value);
    return settings;
}

kit::Value BrowserSettings::read(const std::string& path, bool appInBackground) {
    std::lock_guard lock(settingsMutex());
    kit::Value settings = kit::Value::dictionary();
    if (kit::FileManager::defaultManager()->fileExistsAtPath(path)) {
        auto parsed = kit::PropertyList::read(path);
        if (!parsed.ok()) {
            keepUnreadable(path, "cannot be read (" + parsed.error().localizedDescription() + ")");
        } else if (!parsed->isDictionary()) {
            keepUnreadable(path, "holds " + parsed->description() + ", not a dictionary");
        } else {
            settings = *parsed;
        }
    }
    if (appInBackground) return settings;

    bool filled = false;
    for (const auto& [key, value] : defaults()) {
        if (!settings.contains(key)) {
            settings.set(key, value);
            filled = true;
        }
    }
    if (filled) save(settings, path);
    return settings;
}

bool BrowserSettings::save(const kit::Value& settings, const std::string& path) {
    std::lock_guard lock(settingsMutex());
    auto bytes = kit::PropertyList::serialize(settings, kit::PropertyListFormat::xml);
    if (!bytes.ok()) {
        KIT_LOG("error serializing to xml: %s", bytes.error().localizedDescription().c_str());
        return false;
    }
    auto files = kit::FileManager::defaultManager();
    kit::Error error(kit::kCocoaErrorDomain, 0);
    if (!files->createFileAtPath(path, *bytes, &error)) {
        KIT_LOG("Could not write %s: %s", path.c_str(), error.localizedDescription().c_str());
        return false;
    }
    files->setProtection(kit::NSFileProtectionCompleteUnlessOpen, path);
    return true;
}

}  // namespace tavrin
