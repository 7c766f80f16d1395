#pragma once

// The app's user defaults: small settings kept across launches.
//
// `UserDefaults::standard()` reads its persistent domain from
// "Library/Preferences/<bundle id>.plist" (an XML property list) on first use and answers
// lookups from it, then from the registration domain: values registered with `registerDefaults`
// answer keys that hold no stored value, for the life of the process, and are never written.
// Changes are kept in memory until `synchronize`, which replaces the file atomically (mode 0600).
// The typed getters coerce as the platform does: `boolForKey`, `integerForKey` and
// `doubleForKey` read numbers and numeric strings, `stringForKey` answers only for a string (nil
// for a number), `arrayForKey` and `dictionaryForKey` only for their own type. Only property-list
// values can be stored (no URL, no null inside a container). A preferences file that cannot be
// read is reported in the log and moved aside beside itself (never overwritten), and the domain
// starts empty. Thread-safe: every call may come from any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/Value.h"

namespace kit {

class UserDefaults {
  public:
    // The shared defaults of the app, loaded from the current sandbox on first use.
    static std::shared_ptr<UserDefaults> standard();
    // Saves pending changes of the shared defaults and forgets them, so that the next
    // standard() reads the file afresh (used by tests and when the sandbox changes).
    static void resetStandardUserDefaults();

    // Defaults whose persistent domain is the property list at `path`, read now.
    explicit UserDefaults(std::string path);

    // The file of the persistent domain.
    const std::string& path() const { return path_; }
    // True when the file existed when these defaults were made but could not be read: the domain
    // started empty, yet this is no fresh installation.
    bool wasUnreadable() const { return unreadable_; }

    // The stored value for `key`, else the registered one, else null.
    Value objectForKey(std::string_view key) const;
    // A string value; nil for any other type.
    std::optional<std::string> stringForKey(std::string_view key) const;
    // The value's boolValue (NO when absent).
    bool boolForKey(std::string_view key) const;
    // The value's integerValue (0 when absent).
    std::int64_t integerForKey(std::string_view key) const;
    // The value's doubleValue (0 when absent).
    double doubleForKey(std::string_view key) const;
    // An array value; null for any other type.
    Value arrayForKey(std::string_view key) const;
    // A dictionary value; null for any other type.
    Value dictionaryForKey(std::string_view key) const;

    // Stores `value` under `key` (null removes it); false, with a log line, for a value that is
    // not a property list.
    bool setObject(const Value& value, std::string_view key);
    // Stores a boolean.
    void setBool(bool value, std::string_view key);
    // Stores an integer.
    void setInteger(std::int64_t value, std::string_view key);
    // Stores a real.
    void setDouble(double value, std::string_view key);
    // Removes the stored value (a registered one answers again).
    void removeObject(std::string_view key);

    // Adds the entries of `dictionary` to the registration domain (a later value wins).
    void registerDefaults(const Value& dictionary);
    // Writes the persistent domain when it changed; false (logged) when it cannot.
    bool synchronize();
    // The registered values overlaid with the stored ones.
    Value dictionaryRepresentation() const;

  private:
    void load();

    const std::string path_;
    mutable std::mutex mutex_;
    Value::Dictionary stored_;
    Value::Dictionary registered_;
    bool dirty_ = false;
    // False when an unreadable file could not be moved aside: it is then never overwritten.
    bool writable_ = true;
    bool unreadable_ = false;
};

}  // namespace kit
