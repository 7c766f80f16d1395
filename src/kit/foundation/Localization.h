#pragma once

// Localized strings of the user interface.
//
// `kit::localized(key)` looks the key up in the string table "Localizable.strings", kept as a
// property-list dictionary of strings, and answers the key itself when the table has no entry
// (or there is no table), as the platform does. The table is the main bundle's unless
// `setLocalizationTablePath` chose another file (a test's) or none; it is read when first needed
// and again when the bundle's answer changes. An unreadable table is reported once in the log
// and treated as empty. Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace kit {

// The localized string for `key`, or `key` itself.
std::string localized(std::string_view key);
// Uses the table at `path` from now on; nullopt means no table (every key maps to itself).
void setLocalizationTablePath(std::optional<std::string> path);
// Goes back to the main bundle's table.
void useBundleLocalizationTable();

}  // namespace kit
