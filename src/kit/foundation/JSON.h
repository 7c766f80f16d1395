#pragma once

// JSON text to and from `kit::Value` (nlohmann-json).
//
// Parsing maps objects to dictionaries, arrays to arrays, integers that fit in 64 bits to
// integers, other numbers to reals, true/false to booleans and null to null; malformed text gives
// an error value saying where it failed. Writing refuses what JSON cannot hold (data, dates,
// non-finite reals); a URL is written as its string. Any thread.

#include <string>
#include <string_view>

#include "kit/foundation/Error.h"
#include "kit/foundation/Value.h"

namespace kit {

class JSON {
  public:
    // Parses JSON text.
    static Result<Value> parse(std::string_view text);
    // JSON text for `value`, compact or indented.
    static Result<std::string> serialize(const Value& value, bool pretty = false);
};

}  // namespace kit
