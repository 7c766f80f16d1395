#pragma once
// A test document for property lists: every type of value, unicode text,
// nesting and empty containers. The property-list tests write and read it
// in both formats; the integration test's independent reader and writer
// hold the same document.

#include <cstdint>
#include <string>

#include "kit/foundation/Data.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/Value.h"

namespace kit::test {

// The document: one value of each type, some of them empty or nested.
inline Value everyTypeDocument() {
    return Value::dictionary({
        {"bool", Value(true)},
        {"false", Value(false)},
        {"int", Value(42)},
        {"negative", Value(-7)},
        {"large", Value(std::int64_t{1} << 40)},
        {"real", Value(3.25)},
        {"string", Value("caf\xc3\xa9 <&> \xf0\x9f\x98\x80")},
        {"empty string", Value("")},
        {"data", Value(Data(std::string("\x00\x01\xff", 3)))},
        {"empty data", Value(Data())},
        {"date", Value(Date(451000000))},
        {"array", Value::array({Value(1), Value("two"), Value::array(), Value::dictionary()})},
        {"nested", Value::dictionary({{"inner", Value::dictionary()},
                                      {"k\xc3\xa9y", Value::array({Value(0.5)})}})},
    });
}

}  // namespace kit::test
