/*
 * Converts between JSON text and Value trees, with the library's own json tree as the step
 * between. parse() lets the library read the text and then copies the result with toValue();
 * serialize() builds a json tree with toJSON() and then dumps it to text. Both helpers go one
 * level deeper per container and give nullopt for the whole tree as soon as one part fails, so a
 * caller never gets a partial result. Exceptions from the library's parse and dump come back as
 * Error values.
 */
#include "kit/foundation/JSON.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace kit {

namespace {

// The platform's codes for unreadable JSON text and for a value that cannot be written.
constexpr long kReadCorrupt = 3840;
constexpr long kWriteInvalid = 3852;

// Containers nested deeper than this are refused rather than risking the stack.
constexpr int kMaximumDepth = 512;

// The root has depth 0 and the check allows 512, so 513 nested arrays pass when the innermost is
// empty, while a number inside that innermost one would be at depth 513 and is refused.
std::optional<Value> toValue(const nlohmann::json& json, int depth) {
    if (depth > kMaximumDepth) return std::nullopt;
    switch (json.type()) {
        case nlohmann::json::value_t::null:
            return Value();
        case nlohmann::json::value_t::boolean:
            return Value(json.get<bool>());
        case nlohmann::json::value_t::number_integer:
            return Value(json.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: {
            auto n = json.get<std::uint64_t>();
            // The library types the non-negative integers it parses as unsigned, so a plain 7
            // comes through here and must end as an integer. 9223372036854775807 still fits;
            // 9223372036854775808 does not and becomes a real, which can lose low digits for such
            // large numbers.
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return Value(static_cast<std::int64_t>(n));
            }
            return Value(static_cast<double>(n));
        }
        case nlohmann::json::value_t::number_float:
            return Value(json.get<double>());
        case nlohmann::json::value_t::string:
            return Value(json.get<std::string>());
        case nlohmann::json::value_t::array: {
            Value::Array items;
            items.reserve(json.size());
            for (const auto& item : json) {
                auto value = toValue(item, depth + 1);
                if (!value) return std::nullopt;
                items.push_back(std::move(*value));
            }
            return Value(std::move(items));
        }
        case nlohmann::json::value_t::object: {
            Value::Dictionary entries;
            for (const auto& [key, item] : json.items()) {
                auto value = toValue(item, depth + 1);
                if (!value) return std::nullopt;
                entries.insert_or_assign(key, std::move(*value));
            }
            return Value(std::move(entries));
        }
        default:
            return std::nullopt;
    }
}

// Sets `problem` only when it fails; the outer levels pass nullopt up and leave the text alone, so
// serialize() reports the innermost cause.
std::optional<nlohmann::json> toJSON(const Value& value, int depth, std::string& problem) {
    if (depth > kMaximumDepth) {
        problem = "it is nested too deeply";
        return std::nullopt;
    }
    switch (value.type()) {
        case ValueType::null:
            return nlohmann::json(nullptr);
        case ValueType::boolean:
            return nlohmann::json(*value.boolean());
        case ValueType::integer:
            return nlohmann::json(*value.integer());
        case ValueType::real: {
            double d = *value.real();
            // The library would dump such a number as null, silently changing the value, so it is
            // refused before it gets that far.
            if (!std::isfinite(d)) {
                problem = "JSON cannot hold an infinite or NaN number";
                return std::nullopt;
            }
            return nlohmann::json(d);
        }
        case ValueType::string:
            return nlohmann::json(*value.string());
        case ValueType::url:
            return nlohmann::json(value.url()->absoluteString());
        case ValueType::data:
            problem = "JSON cannot hold data";
            return std::nullopt;
        case ValueType::date:
            problem = "JSON cannot hold a date";
            return std::nullopt;
        case ValueType::array: {
            // Made as an array explicitly: a default json is null, so an empty array would be
            // written as null instead of [].
            auto array = nlohmann::json::array();
            for (const Value& item : value.arrayValue()) {
                auto json = toJSON(item, depth + 1, problem);
                if (!json) return std::nullopt;
                array.push_back(std::move(*json));
            }
            return array;
        }
        case ValueType::dictionary: {
            auto object = nlohmann::json::object();
            for (const auto& [key, item] : value.dictionaryValue()) {
                auto json = toJSON(item, depth + 1, problem);
                if (!json) return std::nullopt;
                object[key] = std::move(*json);
            }
            return object;
        }
    }
    problem = "unknown value type";
    return std::nullopt;
}

}  // namespace

Result<Value> JSON::parse(std::string_view text) {
    nlohmann::json json;
    try {
        // Throws on malformed text and also on anything but whitespace after the first complete
        // value.
        json = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        return Error::withDescription(kCocoaErrorDomain, kReadCorrupt,
                                      std::string("The data is not valid JSON: ") + e.what());
    }
    auto value = toValue(json, 0);
    if (!value) {
        return Error::withDescription(kCocoaErrorDomain, kReadCorrupt,
                                      "The JSON text is nested too deeply.");
    }
    return *value;
}

Result<std::string> JSON::serialize(const Value& value, bool pretty) {
    std::string problem;
    auto json = toJSON(value, 0, problem);
    if (!json) {
        return Error::withDescription(kCocoaErrorDomain, kWriteInvalid,
                                      "The value cannot be written as JSON: " + problem + ".");
    }
    try {
        // An indent of -1 gives a single line without spaces; 2 puts each item on its own line.
        // UTF-8 is checked only here, so toJSON() accepts a bad string and this call throws.
        return json->dump(pretty ? 2 : -1);
    } catch (const nlohmann::json::exception& e) {
        // Strings that are not UTF-8.
        return Error::withDescription(
            kCocoaErrorDomain, kWriteInvalid,
            std::string("The value cannot be written as JSON: ") + e.what());
    }
}

}  // namespace kit
