/*
 * Values and libplist node trees are converted by two mirrored recursive functions, toValue() for
 * reading and toNode() for writing. Both carry a depth and a `problem` text: the first failure
 * fills in the text, an empty result unwinds the recursion, and the public method wraps the text
 * in an Error. File reading goes through parse() and file writing through serialize(), so the
 * in-memory and on-disk paths share the same checks.
 */
#include "kit/foundation/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

#include "kit/foundation/AtomicFile.h"

namespace kit {

namespace {

// The platform's codes for a corrupt property list, a missing file, an unreadable file and a
// value that cannot be written.
constexpr long kReadCorrupt = 3840;
constexpr long kNoSuchFile = 260;
constexpr long kReadUnknown = 256;
constexpr long kWriteInvalid = 3852;

// Containers nested deeper than this are refused rather than risking the stack.
constexpr int kMaximumDepth = 512;

// plist_free() frees a node together with its children. A Node therefore owns a root or a node not
// yet attached, while children reached through a container stay bare plist_t.
struct NodeFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeFree>;

// Serves for dictionary keys as well as iterators, as the library leaves both to the caller to
// free.
struct DictIteratorFree {
    void operator()(void* iterator) const { std::free(iterator); }
};

Error corrupt(const std::string& what) {
    return Error::withDescription(kCocoaErrorDomain, kReadCorrupt, what);
}

// Reads `node` without taking it over. On failure `problem` holds a fragment that completes a
// sentence beginning "The property list".
std::optional<Value> toValue(plist_t node, int depth, std::string& problem) {
    // The root is at depth 0, so an element at depth 512 is still read and one at 513 is refused.
    if (depth > kMaximumDepth) {
        problem = "nested too deeply";
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT:
        case PLIST_UID: {
            uint64_t n = 0;
            // A UID needs its own getter but becomes a plain integer, so writing the value back
            // produces an integer and not a UID.
            if (plist_get_node_type(node) == PLIST_UID) {
                plist_get_uid_val(node, &n);
            } else {
                plist_get_uint_val(node, &n);
            }
            // The library keeps every integer in 64 unsigned bits; negative ones wrap around.
            return Value(static_cast<std::int64_t>(n));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            // Passing the length keeps the text whole even if it contains a NUL, and a null
            // pointer gives an empty string.
            return Value(std::string(text ? text : "", text ? length : 0));
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            return Value(Data(bytes, bytes ? length : 0));
        }
        case PLIST_DATE: {
            int32_t seconds = 0;
            int32_t microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            // The library answers a date it cannot express in 32 bits with the smallest value;
            // passing that on would silently turn 4001 into 1932.
            if (seconds == std::numeric_limits<int32_t>::min()) {
                problem = "holds a date outside the years 1933 to 2069, which cannot be read";
                return std::nullopt;
            }
            // The microseconds count forward from the whole second, also before the reference
            // date: -2 and 250000 give -1.75.
            return Value(Date(static_cast<double>(seconds) + microseconds / 1e6));
        }
        case PLIST_ARRAY: {
            Value::Array items;
            uint32_t count = plist_array_get_size(node);
            items.reserve(count);
            for (uint32_t i = 0; i < count; ++i) {
                auto item = toValue(plist_array_get_item(node, i), depth + 1, problem);
                // One unreadable item fails the whole document; no partial array is returned.
                if (!item) return std::nullopt;
                items.push_back(std::move(*item));
            }
            return Value(std::move(items));
        }
        case PLIST_DICT: {
            Value::Dictionary entries;
            plist_dict_iter rawIterator = nullptr;
            plist_dict_new_iter(node, &rawIterator);
            std::unique_ptr<void, DictIteratorFree> iterator(rawIterator);
            while (true) {
                char* rawKey = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, rawIterator, &rawKey, &item);
                // Owned before the test below, so the key is freed when the loop ends, when an
                // item fails and after each normal round.
                std::unique_ptr<char, DictIteratorFree> key(rawKey);
                // Both pointers start out null on each round, and the library leaves them so once
                // the entries run out.
                if (!item || !rawKey) break;
                auto value = toValue(item, depth + 1, problem);
                if (!value) return std::nullopt;
                // If a key occurs twice, the later entry replaces the earlier one.
                entries.insert_or_assign(std::string(rawKey), std::move(*value));
            }
            return Value(std::move(entries));
        }
        default:
            problem = "holds an element of unknown type";
            return std::nullopt;
    }
}

// The libplist node for `value`; empty with `problem` set when a property list cannot hold it.
Node toNode(const Value& value, int depth, std::string& problem) {
    // The limit matches the one in toValue(), so a value is not refused on reading for a depth
    // that was accepted here.
    if (depth > kMaximumDepth) {
        problem = "it is nested too deeply";
        return nullptr;
    }
    switch (value.type()) {
        case ValueType::null:
            // A null at any level ends here, so one inside a nested array refuses the whole value.
            problem = "a property list cannot hold a null value";
            return nullptr;
        case ValueType::boolean:
            return Node(plist_new_bool(*value.boolean() ? 1 : 0));
        case ValueType::integer:
            // The cast wraps modulo 2^64, so -7 is handed over as 2^64 - 7, and the opposite cast
            // in toValue() restores it.
            return Node(plist_new_uint(static_cast<uint64_t>(*value.integer())));
        case ValueType::real:
            return Node(plist_new_real(*value.real()));
        case ValueType::string:
        case ValueType::url: {
            std::string text = value.isURL() ? value.url()->absoluteString() : *value.string();
            // The library takes C strings; a NUL inside would silently cut the text short.
            if (text.find('\0') != std::string::npos) {
                problem = "a string contains a NUL character";
                return nullptr;
            }
            return Node(plist_new_string(text.c_str()));
        }
        case ValueType::data: {
            // The local keeps the bytes alive until the library has made its copy.
            Data data = *value.data();
            return Node(plist_new_data(reinterpret_cast<const char*>(data.bytes()), data.length()));
        }
        case ValueType::date: {
            double seconds = value.date()->timeIntervalSinceReferenceDate();
            // Rounding down rather than towards zero keeps the microseconds from being negative:
            // -1.75 splits into -2 and 250000.
            double whole = std::floor(seconds);
            // The library keeps dates as 32-bit seconds from the reference date.
            if (!(whole > std::numeric_limits<int32_t>::min() &&
                  whole <= std::numeric_limits<int32_t>::max())) {
                problem = "a date is outside the years 1933 to 2069 that the format keeps";
                return nullptr;
            }
            auto micro = static_cast<int32_t>(std::lround((seconds - whole) * 1e6));
            // Rounding can reach a full second, which has to be carried: 4.9999997 splits into 4
            // and 1000000, and becomes 5 and 0.
            if (micro >= 1000000) {
                micro -= 1000000;
                whole += 1;
            }
            return Node(plist_new_date(static_cast<int32_t>(whole), micro));
        }
        case ValueType::array: {
            Node array(plist_new_array());
            for (const Value& item : value.arrayValue()) {
                Node node = toNode(item, depth + 1, problem);
                if (!node) return nullptr;
                // The array takes over the item here. Until then `node` owns it, and an early
                // return frees the array with everything appended so far.
                plist_array_append_item(array.get(), node.release());
            }
            return array;
        }
        case ValueType::dictionary: {
            Node dict(plist_new_dict());
            for (const auto& [key, item] : value.dictionaryValue()) {
                if (key.find('\0') != std::string::npos) {
                    problem = "a key contains a NUL character";
                    return nullptr;
                }
                Node node = toNode(item, depth + 1, problem);
                if (!node) return nullptr;
                plist_dict_set_item(dict.get(), key.c_str(), node.release());
            }
            return dict;
        }
    }
    // Reached when the type has no case above.
    problem = "unknown value type";
    return nullptr;
}

}  // namespace

Result<Value> PropertyList::parse(const Data& bytes) {
    if (bytes.empty()) return corrupt("The property list is empty.");
    // The library takes a 32-bit length. Without this test the cast below would wrap, and 2^32 +
    // 10 bytes would be parsed as 10.
    if (bytes.length() > std::numeric_limits<uint32_t>::max()) {
        return corrupt("The property list is too large.");
    }
    const char* raw = reinterpret_cast<const char*>(bytes.bytes());
    auto length = static_cast<uint32_t>(bytes.length());
    plist_t root = nullptr;
    // Anything without the binary signature is tried as XML, which also decides the wording of the
    // error.
    bool binary = plist_is_binary(raw, length) != 0;
    if (binary) {
        plist_from_bin(raw, length, &root);
    } else {
        plist_from_xml(raw, length, &root);
    }
    // unique_ptr skips its deleter for null, so ownership can be taken before the test; from here
    // each return frees the tree.
    Node owner(root);
    if (!root) {
        return corrupt(
            std::string("The data couldn\u2019t be read because it isn\u2019t a valid ") +
            (binary ? "binary" : "XML") + " property list.");
    }
    std::string problem;
    auto value = toValue(root, 0, problem);
    if (!value) return corrupt("The property list " + problem + ".");
    return *value;
}

Result<Value> PropertyList::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Error::withDescription(kCocoaErrorDomain, kNoSuchFile,
                                      "The file \u201c" + path + "\u201d couldn\u2019t be opened.");
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return Error::withDescription(kCocoaErrorDomain, kReadUnknown,
                                      "The file \u201c" + path + "\u201d couldn\u2019t be read.");
    }
    auto result = parse(Data(bytes));
    if (!result.ok()) {
        return corrupt("The file \u201c" + path +
                       "\u201d is not a property list: " + result.error().localizedDescription());
    }
    return result;
}

Result<Data> PropertyList::serialize(const Value& value, PropertyListFormat format) {
    std::string problem;
    Node root = toNode(value, 0, problem);
    if (!root) {
        return Error::withDescription(
            kCocoaErrorDomain, kWriteInvalid,
            "The value cannot be written as a property list: " + problem + ".");
    }
    char* out = nullptr;
    uint32_t length = 0;
    if (format == PropertyListFormat::binary) {
        plist_to_bin(root.get(), &out, &length);
    } else {
        plist_to_xml(root.get(), &out, &length);
    }
    // The library's return codes are not looked at; `out` still being null is what marks a failed
    // encoding.
    if (!out) {
        return Error::withDescription(kCocoaErrorDomain, kWriteInvalid,
                                      "The property list could not be encoded.");
    }
    // Data must hold its own copy, since the buffer is released next, through the free function
    // that belongs to its format.
    Data data(out, length);
    if (format == PropertyListFormat::binary) {
        plist_to_bin_free(out);
    } else {
        plist_to_xml_free(out);
    }
    return data;
}

std::optional<Error> PropertyList::write(const Value& value, const std::string& path,
                                         PropertyListFormat format, mode_t mode) {
    // Encoding is complete before the path is touched, so a value that cannot be written leaves an
    // existing file as it was.
    auto bytes = serialize(value, format);
    if (!bytes.ok()) return bytes.error();
    return AtomicFile::write(path, *bytes, mode);
}

}  // namespace kit
