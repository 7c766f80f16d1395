/*
 * Keeps two dictionaries in memory, stored and registered values, and lets the stored one win on
 * every lookup. The constructor fills the stored one from disk, setters change it and set
 * `dirty_`, and `synchronize` writes the whole dictionary back when that flag is up. After
 * construction, `mutex_` guards both dictionaries and the flag; a second mutex guards only the
 * pointer to the shared instance. A file that fails to load decides through `writable_` whether
 * later saves may happen at all.
 */
#include "kit/foundation/UserDefaults.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/CorruptFile.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"

namespace kit {
namespace {

// The mutex covers only the pointer; the object it points to locks itself.
struct Standard {
    std::mutex mutex;
    std::shared_ptr<UserDefaults> defaults;
};

Standard& standardState() {
    static Standard instance;
    return instance;
}

// True when `value` can be written to a property list and read back as it is.
bool isPropertyList(const Value& value) {
    // Containers are checked recursively and one bad item refuses the whole: an array of "a" and a
    // URL fails on its second item. `setObject` treats a top-level null as a removal beforehand,
    // so the null case matters for items inside containers.
    switch (value.type()) {
        case ValueType::null:
        case ValueType::url:
            return false;
        case ValueType::array:
            for (const auto& item : value.arrayValue()) {
                if (!isPropertyList(item)) return false;
            }
            return true;
        case ValueType::dictionary:
            for (const auto& [key, item] : value.dictionaryValue()) {
                if (!isPropertyList(item)) return false;
            }
            return true;
        default:
            return true;
    }
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    auto& s = standardState();
    std::lock_guard lock(s.mutex);
    if (!s.defaults) {
        std::string identifier = Bundle::main()->bundleIdentifier().value_or("tavrin");
        s.defaults = std::make_shared<UserDefaults>(Sandbox::preferencesDirectory() + "/" +
                                                    identifier + ".plist");
    }
    return s.defaults;
}

// The instance is detached under the lock but saved after it is released, so the file write does
// not block callers of `standard()`. Whoever still holds the old pointer keeps a working object,
// separate from the next one.
void UserDefaults::resetStandardUserDefaults() {
    std::shared_ptr<UserDefaults> previous;
    {
        auto& s = standardState();
        std::lock_guard lock(s.mutex);
        previous = std::move(s.defaults);
    }
    if (previous) previous->synchronize();
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
    load();
}

// Takes no lock, because only the constructor calls it, before another thread can reach the
// object.
void UserDefaults::load() {
    struct stat st {};
    // Any other stat failure goes on to the read, so its error is handled as an unreadable file
    // and not as a missing one.
    if (::stat(path_.c_str(), &st) != 0 && errno == ENOENT) return;  // a fresh installation
    auto contents = PropertyList::read(path_);
    std::string problem;
    if (!contents.ok()) {
        problem = contents.error().localizedDescription();
    } else if (!contents->isDictionary()) {
        problem = "it does not hold a dictionary";
    } else {
        stored_ = contents->dictionaryValue();
        return;
    }
    // Set on both paths below. When the move succeeds `writable_` stays true, and the next save
    // creates a new file at `path_`.
    unreadable_ = true;
    if (auto aside = moveCorruptFileAside(path_)) {
        KIT_LOG(
            "The user defaults in %s cannot be read (%s); kept the file as %s and started "
            "with empty defaults",
            path_.c_str(), problem.c_str(), aside->c_str());
    } else {
        writable_ = false;
        KIT_LOG(
            "The user defaults in %s cannot be read (%s) nor moved aside (%s); started with "
            "empty defaults that will not be saved",
            path_.c_str(), problem.c_str(), std::strerror(errno));
    }
}

Value UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the result stays good when another thread replaces
    // the entry.
    if (auto it = stored_.find(key); it != stored_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return Value();
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    return objectForKey(key).string();
}

bool UserDefaults::boolForKey(std::string_view key) const {
    return objectForKey(key).boolValue();
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    return objectForKey(key).integerValue();
}

double UserDefaults::doubleForKey(std::string_view key) const {
    return objectForKey(key).doubleValue();
}

Value UserDefaults::arrayForKey(std::string_view key) const {
    Value value = objectForKey(key);
    return value.isArray() ? value : Value();
}

Value UserDefaults::dictionaryForKey(std::string_view key) const {
    Value value = objectForKey(key);
    return value.isDictionary() ? value : Value();
}

bool UserDefaults::setObject(const Value& value, std::string_view key) {
    // Must come before the lock: `removeObject` takes the same mutex, which is not recursive.
    if (value.isNull()) {
        removeObject(key);
        return true;
    }
    // A refusal leaves the value already stored under the key, and `dirty_`, untouched.
    if (!isPropertyList(value)) {
        KIT_LOG("Refusing to store a value that is not a property list under \"%.*s\": %s",
                static_cast<int>(key.size()), key.data(), value.description().c_str());
        return false;
    }
    std::lock_guard lock(mutex_);
    stored_.insert_or_assign(std::string(key), value);
    dirty_ = true;
    return true;
}

void UserDefaults::setBool(bool value, std::string_view key) {
    // The result can be dropped, since a boolean is neither null nor refused by `isPropertyList`;
    // the same holds for integers and reals below.
    setObject(Value(value), key);
}

void UserDefaults::setInteger(std::int64_t value, std::string_view key) {
    setObject(Value(value), key);
}

void UserDefaults::setDouble(double value, std::string_view key) {
    setObject(Value(value), key);
}

void UserDefaults::removeObject(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = stored_.find(key);
    // An absent key leaves `dirty_` alone, so no write follows for nothing.
    if (it == stored_.end()) return;
    stored_.erase(it);
    dirty_ = true;
}

void UserDefaults::registerDefaults(const Value& dictionary) {
    std::lock_guard lock(mutex_);
    // A value that is not a dictionary yields an empty one here and registers nothing. `dirty_`
    // stays as it was because this domain is not saved.
    for (const auto& [key, value] : dictionary.dictionaryValue()) {
        registered_.insert_or_assign(key, value);
    }
}

bool UserDefaults::synchronize() {
    // Held through the write, so no setter can slip in a change between saving the dictionary and
    // clearing `dirty_`, which would lose it.
    std::lock_guard lock(mutex_);
    if (!dirty_) return true;
    if (!writable_) {
        KIT_LOG("Not saving the user defaults over the unreadable %s", path_.c_str());
        return false;
    }
    if (auto error = PropertyList::write(Value(stored_), path_, PropertyListFormat::xml,
                                         Sandbox::fileCreationMode(path_))) {
        KIT_LOG("Cannot save the user defaults to %s: %s", path_.c_str(),
                error->localizedDescription().c_str());
        // `dirty_` is still set, so the next call tries again.
        return false;
    }
    dirty_ = false;
    return true;
}

Value UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    Value::Dictionary all = registered_;
    for (const auto& [key, value] : stored_) all.insert_or_assign(key, value);
    return Value(std::move(all));
}

}  // namespace kit
