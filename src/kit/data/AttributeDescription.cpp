/*
 * Decides which values an attribute may hold and which SQLite column stores them. The integer
 * types and the boolean share one range check, so they differ only in their bounds.
 */
#include "kit/data/AttributeDescription.h"

#include <cmath>
#include <limits>

namespace kit {

namespace {

bool wholeNumberWithin(const Value& value, std::int64_t low, std::int64_t high) {
    if (value.isBool()) return low <= 0 && high >= 1;  // a boolean counts as 0 or 1
    if (auto integer = value.integer()) return *integer >= low && *integer <= high;
    // a real only when it is whole and in range; compared as doubles so no cast overflows
    auto real = value.real();
    // For 16 bits, 3.0 passes, 3.5 fails the whole-number test and 40000.0 the range. NaN fails
    // because it never equals itself, infinity because it exceeds the upper bound.
    return real && std::trunc(*real) == *real && *real >= static_cast<double>(low) &&
           *real <= static_cast<double>(high);
}

}  // namespace

bool AttributeDescription::accepts(const Value& value) const {
    switch (type) {
        case AttributeType::string:
            return value.isString();
        case AttributeType::integer16:
            return wholeNumberWithin(value, std::numeric_limits<std::int16_t>::min(),
                                     std::numeric_limits<std::int16_t>::max());
        case AttributeType::integer32:
            return wholeNumberWithin(value, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
        case AttributeType::integer64:
            return wholeNumberWithin(value, std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::max());
        case AttributeType::real:
            return value.isNumber();
        case AttributeType::boolean:
            // Through the range check a whole real works too: 1.0 is accepted, 2 is not.
            return value.isBool() || wholeNumberWithin(value, 0, 1);
    }
    // Reached only when the type holds a value outside the enumeration.
    return false;
}

const char* AttributeDescription::columnType() const {
    switch (type) {
        case AttributeType::string:
            return "TEXT";
        case AttributeType::real:
            return "REAL";
        case AttributeType::integer16:
        case AttributeType::integer32:
        case AttributeType::integer64:
        // Booleans share the integer affinity, under which SQLite stores a whole real such as 1.0
        // as the integer 1.
        case AttributeType::boolean:
            return "INTEGER";
    }
    return "BLOB";
}

}  // namespace kit
