/*
 * Keeps one process-wide string table behind a mutex and loads it lazily. The two setters only
 * record where the table comes from and clear `loaded`; the next localized() call works out the
 * path, loads the file if that path is not the loaded one, and looks the key up, falling back to
 * the key itself.
 */
#include "kit/foundation/Localization.h"

#include <mutex>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/PropertyList.h"

namespace kit {

namespace {

struct Table {
    std::mutex mutex;
    bool followBundle = true;
    std::optional<std::string> chosenPath;  // when not following the bundle
    bool loaded = false;
    std::optional<std::string> loadedPath;
    Value entries;
};

Table& table() {
    static NoDestructor<Table> instance;
    return *instance;
}

// The caller holds t.mutex.
void loadLocked(Table& t, std::optional<std::string> path) {
    // Set before reading, so a missing or broken table counts as loaded and is not read and logged
    // again at each lookup.
    t.loaded = true;
    t.loadedPath = path;
    t.entries = Value();
    if (!path) return;
    auto result = PropertyList::read(*path);
    if (!result.ok()) {
        KIT_LOG("String table unreadable, using the keys: %s",
                result.error().localizedDescription().c_str());
        return;
    }
    if (!result->isDictionary()) {
        KIT_LOG("String table %s is not a dictionary, using the keys", path->c_str());
        return;
    }
    t.entries = *result;
}

}  // namespace

std::string localized(std::string_view key) {
    Table& t = table();
    bool follow = false;
    std::optional<std::string> path;
    {
        std::lock_guard lock(t.mutex);
        follow = t.followBundle;
        path = t.chosenPath;
    }
    // The bundle is asked outside the lock; a table chosen meanwhile is picked up next time,
    // because a path different from the loaded one reloads.
    if (follow) {
        auto bundle = Bundle::main();
        path = bundle ? bundle->pathForResource("Localizable", "strings") : std::nullopt;
    }
    std::lock_guard lock(t.mutex);
    // Two nullopt paths compare equal, so having no table does not cause a reload at each call
    // either.
    if (!t.loaded || t.loadedPath != path) loadLocked(t, path);
    if (auto text = t.entries[key].string()) return *text;
    return std::string(key);
}

void setLocalizationTablePath(std::optional<std::string> path) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.followBundle = false;
    t.chosenPath = std::move(path);
    // Forces a read even when the path is the same as before, so a file rewritten in place is
    // picked up.
    t.loaded = false;
}

void useBundleLocalizationTable() {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.followBundle = true;
    t.chosenPath.reset();
    t.loaded = false;
}

}  // namespace kit
