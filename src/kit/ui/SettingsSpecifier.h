#pragma once
// One entry of a settings bundle's description ("Root.plist", array
// "PreferenceSpecifiers"): a group title, a toggle, a choice among values,
// a text field, a read-only value or a slider, each with its user-default
// key and default value. `load` reads the file and reports what is wrong
// with it instead of failing on it; entries of kinds it does not know are
// kept as `other` so nothing of the description is lost. Plain values.

#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Error.h"
#include "kit/foundation/Value.h"

namespace kit {

struct SettingsSpecifier {
    enum class Kind { group, toggle, multiValue, textField, titleValue, slider, other };

    Kind kind = Kind::other;
    std::string type;  // the "Type" as written
    std::string title;
    std::string key;  // empty for groups
    Value defaultValue;
    std::vector<std::string> titles;  // multi-value
    std::vector<Value> values;        // multi-value
    Value trueValue;                  // toggle: what ON stores (default true)
    Value falseValue;                 // toggle: what OFF stores (default false)
    bool secure = false;              // text field
    double minimum = 0, maximum = 1;  // slider

    // The specifiers of the settings description at `path`.
    static Result<std::vector<SettingsSpecifier>> load(const std::string& path);
    // The same from an already read property list.
    static Result<std::vector<SettingsSpecifier>> parse(const Value& root);
    // The title shown for `value` of a multi-value entry (the value's text when it is not listed).
    std::string titleForValue(const Value& value) const;
};

}  // namespace kit
