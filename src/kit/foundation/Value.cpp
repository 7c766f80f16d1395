/*
 * Holds one value of several types behind a shared pointer, where an empty pointer means null.
 * Nothing here alters a storage once it is built: `set` and `append` copy the container, change
 * the copy and point this object at it, so other values sharing the old storage do not change.
 * Accessors such as `integer` are strict and answer only for fitting types, while `integerValue`
 * and its siblings coerce and fall back to zero, false or an empty container. `description` and
 * the equality operator work recursively through containers.
 */
#include "kit/foundation/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <variant>

namespace kit {

// The order of the alternatives must match `ValueType`, because `type()` casts the variant index
// straight to it. Reordering or inserting on one side alone would mislabel values.
struct Value::Storage {
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Data, Date, URL, Array,
                 Dictionary>
        content;
};

namespace {

// Lives until the program ends, so the subscript operators can return a reference to it for a
// missing entry.
const Value& nullValue() {
    static const Value value;
    return value;
}

// Compares directly, so the result does not depend on the locale and a negative `char` does no
// harm.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Skips leading white space and returns the sign (+1/-1), leaving `i` at the first digit.
int scanSign(std::string_view text, std::size_t& i) {
    while (i < text.size() && isSpace(text[i])) ++i;
    // Takes one sign at most. For "  -7" the result is -1 with `i` at 3; for "--7" `i` rests on
    // the second minus, where the callers find no digit and answer zero or false.
    int sign = 1;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') sign = -1;
        ++i;
    }
    return sign;
}

// Decides by the first character after white space, sign and zeros: "007" is true through its 7,
// "0" runs out of text and is false, and "NO" and "0.5" stop at a character that does not count.
bool stringBoolValue(std::string_view text) {
    std::size_t i = 0;
    scanSign(text, i);
    while (i < text.size() && text[i] == '0') ++i;
    if (i >= text.size()) return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Reads the leading digits and ignores what follows, so "12ab" gives 12 and text without digits
// gives 0.
std::int64_t stringIntegerValue(std::string_view text) {
    std::size_t i = 0;
    int sign = scanSign(text, i);
    // Accumulate negatively so that the minimum is reachable; saturate on overflow.
    std::int64_t value = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        // Tests whether `value * 10 - digit` would pass the minimum, without computing it.
        // Division truncates toward zero, which makes the bound exact: with `value` at
        // -922337203685477580, the digit 8 has that same bound and passes, reaching the minimum,
        // while the digit 9 has the bound -922337203685477579 and overflows.
        if (value < (kMin + digit) / 10) {
            overflow = true;
            // The flag is never cleared, so whatever later digits do to `value`, the result is a
            // limit.
            continue;
        }
        value = value * 10 - digit;
    }
    if (overflow) return sign < 0 ? kMin : kMax;
    // "9223372036854775808" reaches the minimum without setting the flag, and negating that would
    // itself overflow, so it is clamped here.
    if (sign > 0) return value == kMin ? kMax : -value;
    return value;
}

double stringDoubleValue(std::string_view text) {
    std::size_t i = 0;
    int sign = scanSign(text, i);
    // Only digits and a point may start the number; "inf" and "nan" are not numbers here.
    if (i >= text.size()) return 0;
    bool digitFirst = text[i] >= '0' && text[i] <= '9';
    // Accepts ".5" but not a lone point, which gives 0.
    bool pointFirst =
        text[i] == '.' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
    if (!digitFirst && !pointFirst) return 0;
    double value = 0;
    // Parses the longest numeric prefix, so "3.5 MB" gives 3.5. `from_chars` takes no leading plus
    // or white space, which is why `scanSign` has consumed them.
    auto result = std::from_chars(text.data() + i, text.data() + text.size(), value,
                                  std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        return sign * std::numeric_limits<double>::infinity();
    }
    if (result.ec != std::errc()) return 0;
    return sign * value;
}

// Without a precision, `to_chars` writes the shortest text that reads back as the same double,
// such as 0.1, and that fits the buffer easily. The special values are spelled out first so that
// their text is fixed.
std::string realDescription(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string quoteIfNeeded(const std::string& text) {
    // An empty string starts as not plain and comes out as a pair of quotes, so it stays visible
    // in a listing.
    bool plain = !text.empty();
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '.' || c == '/' || c == '-' || c == '$' || c == ':';
        if (!ok) plain = false;
    }
    if (plain) return text;
    std::string out = "\"";
    for (char c : text) {
        // Quotes and backslashes get a backslash and a newline becomes the two characters \n,
        // which keeps an entry on one line. Other bytes, non-ASCII ones included, are copied
        // unchanged.
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Appends a container at nesting level `indent`, four spaces a level. The opening bracket gets no
// padding because the caller has already placed it after a key or an indent; only the closing one
// is padded. Recursion between this and `description` ends, since `description` comes back here
// only for containers.
void describe(const Value& value, int indent, std::string& out) {
    std::string pad(static_cast<std::size_t>(indent) * 4, ' ');
    std::string inner(static_cast<std::size_t>(indent + 1) * 4, ' ');
    // Strings are quoted only inside containers, where a space or a semicolon would blur the
    // entries; a string described on its own stays bare.
    auto nested = [&](const Value& item) {
        if (item.isString()) {
            out += quoteIfNeeded(*item.string());
        } else {
            describe(item, indent + 1, out);
        }
    };
    switch (value.type()) {
        case ValueType::array: {
            out += "(\n";
            const auto& items = value.arrayValue();
            for (std::size_t i = 0; i < items.size(); ++i) {
                out += inner;
                nested(items[i]);
                // Array items are separated, so the last has no comma, whereas dictionary entries
                // below each end in a semicolon.
                out += i + 1 < items.size() ? ",\n" : "\n";
            }
            out += pad + ")";
            break;
        }
        case ValueType::dictionary: {
            out += "{\n";
            for (const auto& [key, item] : value.dictionaryValue()) {
                out += inner + quoteIfNeeded(key) + " = ";
                nested(item);
                out += ";\n";
            }
            out += pad + "}";
            break;
        }
        default:
            out += value.description();
    }
}

}  // namespace

// Each of these constructors creates a storage, so false, 0 and an empty container are real
// values, distinct from null.
Value::Value(bool value) : storage_(std::make_shared<Storage>(Storage{value})) {}
Value::Value(IntegerTag, std::int64_t value)
    : storage_(std::make_shared<Storage>(Storage{value})) {}
Value::Value(double value) : storage_(std::make_shared<Storage>(Storage{value})) {}
// A null pointer becomes an empty string, not a null value; building a `std::string` from it
// directly would be undefined.
Value::Value(const char* text) : Value(std::string(text ? text : "")) {}
Value::Value(std::string text) : storage_(std::make_shared<Storage>(Storage{std::move(text)})) {}
Value::Value(std::string_view text) : Value(std::string(text)) {}
Value::Value(Data data) : storage_(std::make_shared<Storage>(Storage{std::move(data)})) {}
Value::Value(Date date) : storage_(std::make_shared<Storage>(Storage{date})) {}
Value::Value(URL url) : storage_(std::make_shared<Storage>(Storage{std::move(url)})) {}
Value::Value(Array array) : storage_(std::make_shared<Storage>(Storage{std::move(array)})) {}
Value::Value(Dictionary dictionary)
    : storage_(std::make_shared<Storage>(Storage{std::move(dictionary)})) {}

Value Value::array(std::initializer_list<Value> items) {
    return Value(Array(items));
}

Value Value::dictionary(std::initializer_list<std::pair<const std::string, Value>> items) {
    Dictionary dictionary;
    // With a repeated key the last item wins.
    for (const auto& [key, item] : items) dictionary.insert_or_assign(key, item);
    return Value(std::move(dictionary));
}

ValueType Value::type() const {
    if (!storage_) return ValueType::null;
    return static_cast<ValueType>(storage_->content.index());
}

// Booleans count as numbers, which also lets the equality operator compare true with 1.
bool Value::isNumber() const {
    auto t = type();
    return t == ValueType::boolean || t == ValueType::integer || t == ValueType::real;
}

std::optional<bool> Value::boolean() const {
    if (!isBool()) return std::nullopt;
    return std::get<bool>(storage_->content);
}

std::optional<std::int64_t> Value::integer() const {
    if (!isInteger()) return std::nullopt;
    return std::get<std::int64_t>(storage_->content);
}

// Widens an integer but not a boolean, and there is no way back: 3 answers here as 3.0, while
// `integer()` gives nothing for a real 3.0. Integers beyond 2^53 may be rounded.
std::optional<double> Value::real() const {
    if (isReal()) return std::get<double>(storage_->content);
    if (isInteger()) return static_cast<double>(std::get<std::int64_t>(storage_->content));
    return std::nullopt;
}

std::optional<std::string> Value::string() const {
    if (!isString()) return std::nullopt;
    return std::get<std::string>(storage_->content);
}

std::optional<Data> Value::data() const {
    if (!isData()) return std::nullopt;
    return std::get<Data>(storage_->content);
}

std::optional<Date> Value::date() const {
    if (!isDate()) return std::nullopt;
    return std::get<Date>(storage_->content);
}

std::optional<URL> Value::url() const {
    if (!isURL()) return std::nullopt;
    return std::get<URL>(storage_->content);
}

bool Value::boolValue() const {
    switch (type()) {
        case ValueType::boolean:
            return std::get<bool>(storage_->content);
        case ValueType::integer:
            return std::get<std::int64_t>(storage_->content) != 0;
        case ValueType::real:
            // NaN differs from 0, so it counts as true.
            return std::get<double>(storage_->content) != 0;
        case ValueType::string:
            return stringBoolValue(std::get<std::string>(storage_->content));
        default:
            return false;
    }
}

std::int64_t Value::integerValue() const {
    switch (type()) {
        case ValueType::boolean:
            return std::get<bool>(storage_->content) ? 1 : 0;
        case ValueType::integer:
            return std::get<std::int64_t>(storage_->content);
        case ValueType::real: {
            double d = std::get<double>(storage_->content);
            // Casting NaN or an out-of-range double to an integer is undefined, so those cases are
            // settled first. The upper test uses >= because 2^63 is one above the largest integer,
            // which no double can represent; the lower limit is itself representable and may pass.
            // Other values truncate toward zero, so -2.75 gives -2.
            if (std::isnan(d)) return 0;
            if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
            if (d < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
            return static_cast<std::int64_t>(d);
        }
        case ValueType::string:
            return stringIntegerValue(std::get<std::string>(storage_->content));
        default:
            return 0;
    }
}

double Value::doubleValue() const {
    switch (type()) {
        case ValueType::boolean:
            return std::get<bool>(storage_->content) ? 1 : 0;
        case ValueType::integer:
            return static_cast<double>(std::get<std::int64_t>(storage_->content));
        case ValueType::real:
            return std::get<double>(storage_->content);
        case ValueType::string:
            return stringDoubleValue(std::get<std::string>(storage_->content));
        default:
            return 0;
    }
}

// The reference points into the shared storage and lasts only while some value holds it. Calling
// `set` or `append` on this object may end that.
const Value::Array& Value::arrayValue() const {
    static const Array empty;
    if (!isArray()) return empty;
    return std::get<Array>(storage_->content);
}

const Value::Dictionary& Value::dictionaryValue() const {
    static const Dictionary empty;
    if (!isDictionary()) return empty;
    return std::get<Dictionary>(storage_->content);
}

// Counts entries of containers only; a string or data gives 0 whatever its length.
std::size_t Value::size() const {
    if (isArray()) return arrayValue().size();
    if (isDictionary()) return dictionaryValue().size();
    return 0;
}

// A wrong type or an index past the end gives null, so lookups can be chained without checking
// each step.
const Value& Value::operator[](std::size_t index) const {
    const auto& items = arrayValue();
    return index < items.size() ? items[index] : nullValue();
}

const Value& Value::operator[](std::string_view key) const {
    const auto& entries = dictionaryValue();
    auto it = entries.find(key);
    return it == entries.end() ? nullValue() : it->second;
}

// True for an entry that holds null, which the subscript operator cannot tell from a missing one.
bool Value::contains(std::string_view key) const {
    return dictionaryValue().find(key) != dictionaryValue().end();
}

std::vector<std::string> Value::keys() const {
    std::vector<std::string> out;
    for (const auto& [key, item] : dictionaryValue()) out.push_back(key);
    return out;
}

bool Value::set(std::string_view key, Value value) {
    // A null target becomes a dictionary before `value` is looked at, so setting null on it leaves
    // an empty dictionary.
    if (isNull()) *this = Value(Dictionary{});
    if (!isDictionary()) return false;
    // Copies the whole dictionary on each call, so filling a large one this way is slow; building
    // a `Dictionary` first and wrapping it avoids that.
    Dictionary copy = dictionaryValue();
    if (value.isNull()) {
        auto it = copy.find(key);
        if (it != copy.end()) copy.erase(it);
    } else {
        copy.insert_or_assign(std::string(key), std::move(value));
    }
    *this = Value(std::move(copy));
    return true;
}

void Value::remove(std::string_view key) {
    // The checks spare the copy when there is nothing to remove, and keep a null value from
    // turning into an empty dictionary through `set`.
    if (isDictionary() && contains(key)) set(key, Value());
}

bool Value::append(Value value) {
    if (isNull()) *this = Value(Array{});
    if (!isArray()) return false;
    Array copy = arrayValue();
    // Unlike `set`, this keeps a null as an item of its own.
    copy.push_back(std::move(value));
    *this = Value(std::move(copy));
    return true;
}

std::string Value::description() const {
    switch (type()) {
        case ValueType::null:
            return "(null)";
        case ValueType::boolean:
            return std::get<bool>(storage_->content) ? "1" : "0";
        case ValueType::integer:
            return std::to_string(std::get<std::int64_t>(storage_->content));
        case ValueType::real:
            return realDescription(std::get<double>(storage_->content));
        case ValueType::string:
            return std::get<std::string>(storage_->content);
        case ValueType::data: {
            std::string hex = std::get<Data>(storage_->content).hex();
            std::string out = "<";
            for (std::size_t i = 0; i < hex.size(); ++i) {
                // Puts a space before every eighth hex digit but the first, so ten digits print as
                // a group of eight and a group of two.
                if (i > 0 && i % 8 == 0) out += ' ';
                out += hex[i];
            }
            return out + ">";
        }
        case ValueType::date:
            return std::get<Date>(storage_->content).description();
        case ValueType::url:
            return std::get<URL>(storage_->content).absoluteString();
        case ValueType::array:
        case ValueType::dictionary: {
            std::string out;
            describe(*this, 0, out);
            return out;
        }
    }
    return {};
}

bool Value::operator==(const Value& other) const {
    // Also settles two nulls, whose pointers are both empty. A NaN equals itself through shared
    // storage, though two separately made ones differ.
    if (storage_ == other.storage_) return true;
    if (isNumber() && other.isNumber()) {
        // 3 equals 3.0 and true equals 1. Two integers are compared exactly below, since going
        // through doubles could make large neighbours look equal.
        if (isReal() || other.isReal()) return doubleValue() == other.doubleValue();
        return integerValue() == other.integerValue();
    }
    // Past this line neither side is null: two nulls have returned above and a single one differs
    // in type, so both pointers can be followed.
    if (type() != other.type()) return false;
    return storage_->content == other.storage_->content;
}

std::ostream& operator<<(std::ostream& out, const Value& value) {
    return out << value.description();
}

}  // namespace kit
