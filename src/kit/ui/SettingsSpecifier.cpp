/*
 * Turns a settings-bundle property list into `SettingsSpecifier` values and finds the title that
 * belongs to a stored value. `load` reads the file and hands the root to `parse`, which checks the
 * outer structure, then builds one specifier per dictionary in the list. Problems with the file or
 * its outer structure come back as an `Error` with code 1, 2 or 3. A single odd entry does not
 * stop the rest.
 */
#include "kit/ui/SettingsSpecifier.h"

#include "kit/foundation/PropertyList.h"

namespace kit {

namespace {
const char* kDomain = "SettingsBundleErrorDomain";

// A string is returned as it is and a null becomes an empty text. Other values give their
// description, so a number can serve as a title.
std::string text(const Value& v) {
    if (auto s = v.string()) return *s;
    if (v.isNull()) return {};
    return v.description();
}
}  // namespace

Result<std::vector<SettingsSpecifier>> SettingsSpecifier::load(const std::string& path) {
    auto root = PropertyList::read(path);
    if (!root.ok()) {
        // Code 1 means unreadable; the reader's own message is kept at the end so the cause
        // reaches the caller.
        return Error::withDescription(kDomain, 1,
                                      "The settings description " + path + " cannot be read: " +
                                          root.error().localizedDescription());
    }
    return parse(*root);
}

Result<std::vector<SettingsSpecifier>> SettingsSpecifier::parse(const Value& root) {
    if (!root.isDictionary())
        return Error::withDescription(kDomain, 2, "The settings description is not a dictionary");
    const Value& list = root["PreferenceSpecifiers"];
    if (!list.isArray())
        return Error::withDescription(kDomain, 3,
                                      "The settings description has no PreferenceSpecifiers array");
    std::vector<SettingsSpecifier> entries;
    for (auto& entry : list.arrayValue()) {
        if (!entry.isDictionary()) continue;  // nothing a screen could show
        SettingsSpecifier s;
        s.type = text(entry["Type"]);
        s.title = text(entry["Title"]);
        s.key = text(entry["Key"]);
        s.defaultValue = entry["DefaultValue"];
        if (s.type == "PSGroupSpecifier") {
            s.kind = Kind::group;
        } else if (s.type == "PSToggleSwitchSpecifier") {
            s.kind = Kind::toggle;
            // The key's presence is tested, not its value, so a description may store its own
            // pair, such as 1 and 0, or swap true and false.
            s.trueValue = entry.contains("TrueValue") ? entry["TrueValue"] : Value(true);
            s.falseValue = entry.contains("FalseValue") ? entry["FalseValue"] : Value(false);
        } else if (s.type == "PSMultiValueSpecifier") {
            s.kind = Kind::multiValue;
            if (entry["Titles"].isArray())
                for (auto& t : entry["Titles"].arrayValue()) s.titles.push_back(text(t));
            if (entry["Values"].isArray()) s.values = entry["Values"].arrayValue();
            // A title without a value (or the reverse) cannot be chosen.
            std::size_t n = std::min(s.titles.size(), s.values.size());
            // With three titles and two values both lists end up two long; `titleForValue` relies
            // on this when it uses an index into `values` on `titles`.
            s.titles.resize(n);
            s.values.resize(n);
        } else if (s.type == "PSTextFieldSpecifier") {
            s.kind = Kind::textField;
            s.secure = entry["IsSecure"].boolValue();
        } else if (s.type == "PSTitleValueSpecifier") {
            s.kind = Kind::titleValue;
        } else if (s.type == "PSSliderSpecifier") {
            s.kind = Kind::slider;
            s.minimum = entry["MinimumValue"].doubleValue();
            // A maximum written as 0 stays 0; only a missing key gives 1.
            s.maximum = entry.contains("MaximumValue") ? entry["MaximumValue"].doubleValue() : 1;
        }
        entries.push_back(std::move(s));
    }
    return entries;
}

// Equal values are looked for in the whole list first, so an exact match wins over an earlier
// entry that merely has the same text.
std::string SettingsSpecifier::titleForValue(const Value& value) const {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] == value) return titles[i];
    }
    // user defaults may hold "3" where the description lists 3
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (text(values[i]) == text(value)) return titles[i];
    }
    return text(value);
}

}  // namespace kit
