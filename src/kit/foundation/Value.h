#pragma once

// The dynamic value of property lists, user defaults, notifications' user info and JSON.
//
// A `kit::Value` is null, a boolean, a 64-bit integer, a real, a string, data, a date, a URL, an
// array or a dictionary (string keys, kept sorted so output is deterministic). Copies share one
// immutable storage, so passing values around is cheap; the mutators copy on write. The strict
// accessors (`boolean()`, `integer()`, `string()`, ...) answer only for their own type. The
// coercions (`boolValue()`, `integerValue()`, `doubleValue()`) answer as the platform does for
// numbers and numeric strings and give NO/0 for anything else; note that a number is not a
// string: `string()` of 3 is nullopt, while `description()` is "3". Lookups on the wrong type or
// a missing key give null. A Value may be read from any thread; mutate only your own copy.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/foundation/Data.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/URL.h"

namespace kit {

enum class ValueType { null, boolean, integer, real, string, data, date, url, array, dictionary };

class Value {
  public:
    using Array = std::vector<Value>;
    using Dictionary = std::map<std::string, Value, std::less<>>;

    // Null.
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool value);
    template <std::integral T>
    requires(!std::same_as<T, bool>) Value(T value)
        : Value(IntegerTag{}, static_cast<std::int64_t>(value)) {}
    Value(double value);
    Value(const char* text);
    Value(std::string text);
    Value(std::string_view text);
    Value(Data data);
    Value(Date date);
    Value(URL url);
    Value(Array array);
    Value(Dictionary dictionary);

    // An array of the given values.
    static Value array(std::initializer_list<Value> items = {});
    // A dictionary of the given pairs (a later duplicate key wins).
    static Value dictionary(std::initializer_list<std::pair<const std::string, Value>> items = {});

    ValueType type() const;
    bool isNull() const { return type() == ValueType::null; }
    bool isBool() const { return type() == ValueType::boolean; }
    bool isInteger() const { return type() == ValueType::integer; }
    bool isReal() const { return type() == ValueType::real; }
    // True for a boolean, an integer or a real (the platform's number).
    bool isNumber() const;
    bool isString() const { return type() == ValueType::string; }
    bool isData() const { return type() == ValueType::data; }
    bool isDate() const { return type() == ValueType::date; }
    bool isURL() const { return type() == ValueType::url; }
    bool isArray() const { return type() == ValueType::array; }
    bool isDictionary() const { return type() == ValueType::dictionary; }

    // Strict accessors: the value when it has exactly that type, else nullopt.
    std::optional<bool> boolean() const;
    std::optional<std::int64_t> integer() const;
    // A real, or an integer as a real.
    std::optional<double> real() const;
    std::optional<std::string> string() const;
    std::optional<Data> data() const;
    std::optional<Date> date() const;
    std::optional<URL> url() const;

    // The platform's coercions. boolValue: a number is true when non-zero; a string is true when,
    // after leading spaces, an optional sign and zeros, it starts with Y, y, T, t or 1-9.
    bool boolValue() const;
    // A number truncated toward zero; a string's leading decimal integer (saturating); else 0.
    std::int64_t integerValue() const;
    // A number; a string's leading decimal number; else 0.
    double doubleValue() const;

    // The array's items (empty when not an array).
    const Array& arrayValue() const;
    // The dictionary's entries (empty when not a dictionary).
    const Dictionary& dictionaryValue() const;
    // The item count of an array or dictionary; 0 for anything else.
    std::size_t size() const;
    // The item at `index` of an array; null when out of range or not an array.
    const Value& operator[](std::size_t index) const;
    // The value for `key` of a dictionary; null when missing or not a dictionary.
    const Value& operator[](std::string_view key) const;
    // Same as operator[](key).
    const Value& objectForKey(std::string_view key) const { return (*this)[key]; }
    // True when a dictionary has `key`.
    bool contains(std::string_view key) const;
    // The keys of a dictionary, in order.
    std::vector<std::string> keys() const;

    // Sets `key` in a dictionary (null becomes an empty dictionary first); other types are left
    // alone and false is returned. Setting a null value removes the key.
    bool set(std::string_view key, Value value);
    // Removes `key` from a dictionary.
    void remove(std::string_view key);
    // Appends to an array (null becomes an empty array first); false for other types.
    bool append(Value value);

    // Text for logs and "%@": strings as they are, numbers in decimal, other types in the
    // platform's description style.
    std::string description() const;

    // Deep equality; numbers compare by value across boolean, integer and real.
    bool operator==(const Value& other) const;

  private:
    struct IntegerTag {};
    Value(IntegerTag, std::int64_t value);

    struct Storage;
    std::shared_ptr<const Storage> storage_;
};

// Writes `value.description()` (so that test failures show values).
std::ostream& operator<<(std::ostream& out, const Value& value);

}  // namespace kit
