/*
 * Runs the wipes as layers: clearAppData calls wipeAppData, empties the history through the open
 * store, calls eraseAllUserData, and then deletes the saved tabs and matching cache files. Both
 * lower layers can also run alone, which is why each deletes the jar's cookies itself. Members of
 * parts_ are looked up when a wipe needs them, with shared instances or default paths behind most
 * of them. Results of file removals are dropped, so a failed one does not stop the steps after it.
 */
#include "app/AppDataWipes.h"

#include <optional>
#include <vector>

#include "Weave/NetworkAndStorage/WeaveService.h"
#include "chrome/SavedTabsList.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/HTTPCookieStorage.h"
#include "kit/net/URLCache.h"
#include "settings/UserDefaultKeys.h"
#include "store/Store.h"

namespace tavrin {
namespace {

// The item itself (a link is not followed) exists.
bool itemExists(const std::string& path) {
    return kit::FileManager::defaultManager()->attributesOfItemAtPath(path).has_value();
}

// Every path below `directory`, relative to it; none when `directory` is not a real directory (a
// symbolic link in its place is not walked into, so nothing outside is reached through it).
std::vector<std::string> entriesBelow(const std::string& directory) {
    auto files = kit::FileManager::defaultManager();
    auto attributes = files->attributesOfItemAtPath(directory);
    if (!attributes || attributes->type != kit::FileType::directory) return {};
    // A listing that fails counts as an empty one, so the callers' loops then have nothing to do.
    return files->subpathsOfDirectoryAtPath(directory).value_or(std::vector<std::string>{});
}

void removeIfPresent(const std::string& path) {
    if (itemExists(path)) kit::FileManager::defaultManager()->removeItemAtPath(path);
}

}  // namespace

AppDataWipes::AppDataWipes(Parts parts) : parts_(std::move(parts)) {}

kit::HTTPCookieStorage& AppDataWipes::cookieStorage() const {
    return parts_.cookieStorage ? parts_.cookieStorage() : kit::HTTPCookieStorage::shared();
}

void AppDataWipes::deleteEveryCookie() const {
    auto& jar = cookieStorage();
    for (const auto& cookie : jar.cookies()) jar.deleteCookie(cookie);
}

void AppDataWipes::wipeAppData() {
    // The jar is emptied before its folder goes; a jar that writes its file on deletion would
    // otherwise bring Library/Cookies back.
    deleteEveryCookie();
    auto cache = parts_.urlCache ? parts_.urlCache() : kit::URLCache::shared();
    if (cache) cache->removeAllCachedResponses();
    // Written out ahead of the early return below, so the defaults reach the disk even when there
    // is no Library directory.
    kit::UserDefaults::standard()->synchronize();

    const std::string library = kit::Sandbox::libraryDirectory();
    bool isDirectory = false;
    if (!kit::FileManager::defaultManager()->fileExistsAtPath(library, &isDirectory) ||
        !isDirectory) {
        return;
    }
    const std::string cookies = library + "/Cookies";
    // When Cookies is a link, this walk finds no entries and the next line removes the link
    // itself.
    deleteCookieFiles(cookies);
    removeIfPresent(cookies);
    removeIfPresent(library + "/WebKit");
}

void AppDataWipes::eraseAllUserData() {
    Store::deleteStore();
    auto sync = parts_.syncAccount ? parts_.syncAccount : SyncAccountService::shared();
    sync->discardManager();
    sync->deletePrivateKeys();
    deleteEveryCookie();
    if (parts_.resetFavourites) parts_.resetFavourites();

    auto defaults = kit::UserDefaults::standard();
    for (const char* key :
         {kShowedFirstRunPageKey, kBackgroundedAtTimeKey, kUseSafariKey, kUseNativeAppsKey}) {
        defaults->removeObject(key);
    }
    defaults->synchronize();

    // The refresh comes last because views reload from the store and must find the user's data
    // already gone.
    if (parts_.refreshViews) {
        parts_.refreshViews();
    } else {
        kit::NotificationCenter::defaultCenter()->post(kWeaveDataRefreshNotification);
    }
}

void AppDataWipes::clearAppData() {
    wipeAppData();
    if (auto store = Store::getStore()) store->updateHistoryAdding({}, {}, true);
    eraseAllUserData();
    removeIfPresent(parts_.savedTabsCacheFile
                        ? parts_.savedTabsCacheFile()
                        : kit::Sandbox::libraryDirectory() + "/" + SavedTabsList::kFileName);
    deleteCacheFiles(kit::Sandbox::cachesDirectory());

    // The reset that was asked for has run; a standing request stays.
    auto defaults = kit::UserDefaults::standard();
    // Removed only at the end: if the process stops midway, the request is still set and
    // clearAppDataIfPending runs the whole reset again.
    defaults->removeObject(kNeedsFullResetKey);
    defaults->synchronize();
}

bool AppDataWipes::clearAppDataIfPending() {
    auto defaults = kit::UserDefaults::standard();
    if (!defaults->boolForKey(kNeedsFullResetKey) &&
        !defaults->boolForKey(kAlwaysNeedsFullResetKey)) {
        return false;
    }
    clearAppData();
    return true;
}

bool AppDataWipes::deleteCookieFiles(const std::string& directory, kit::Error*) {
    auto files = kit::FileManager::defaultManager();
    // The list is taken before anything goes; entries of a folder already removed simply fail.
    for (const auto& relative : entriesBelow(directory)) {
        files->removeItemAtPath(directory + "/" + relative);
    }
    return true;
}

bool AppDataWipes::deleteCacheFiles(const std::string& directory, kit::Error*) {
    auto files = kit::FileManager::defaultManager();
    for (const auto& relative : entriesBelow(directory)) {
        const std::string path = directory + "/" + relative;
        // The match is case-sensitive and covers the whole relative path, so "Screenshots/abc.png"
        // goes because of its folder while "screenshots-lowercase" stays. An entry holding both
        // words is removed twice, and the second failure is ignored.
        if (relative.find("http") != std::string::npos) files->removeItemAtPath(path);
        if (relative.find("Screen") != std::string::npos) files->removeItemAtPath(path);
    }
    return true;
}

}  // namespace tavrin
