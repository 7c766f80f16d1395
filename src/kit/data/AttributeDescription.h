#pragma once

// One typed attribute of an entity in the object store's model.
//
// An attribute has a name (also its column), a type that decides what a value of it may hold and
// how it is stored, and the value a new object starts with. Every attribute may be nil. A plain
// value, made once when the model is built and read from any thread afterwards.

#include <cstdint>
#include <string>

#include "kit/foundation/Value.h"

namespace kit {

enum class AttributeType { string, integer16, integer32, integer64, real, boolean };

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::string;
    // The value of a newly inserted object (null for nil).
    Value defaultValue;

    // True when `value` (not null) fits this attribute: text for strings, a whole number within
    // the width for integers, any number for reals, a boolean or 0/1 for booleans.
    bool accepts(const Value& value) const;
    // The column type in SQLite.
    const char* columnType() const;
};

}  // namespace kit
