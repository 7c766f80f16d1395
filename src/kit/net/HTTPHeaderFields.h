#pragma once

// The header fields of an HTTP request or response: names compared without regard to ASCII
// case, enumerated in the order they were first set, each name once.
//
// `set` replaces a field's value (keeping its place and the spelling it was first given),
// `add` appends to it with ", " as HTTP's list rule allows, `remove` drops it. Names must be HTTP
// tokens and values must not hold CR, LF or NUL: a field that would break the message framing
// (header injection) is refused and reported, never written. A plain value type; the owner
// decides which thread uses it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kit {

class HTTPHeaderFields {
  public:
    using Field = std::pair<std::string, std::string>;

    // Sets `name` to `value`; false (and nothing changed) when the name or value is not valid.
    bool set(std::string_view name, std::string_view value);
    // Appends `value` to `name` with ", ", or sets it when absent; false when not valid.
    bool add(std::string_view name, std::string_view value);
    // Removes `name`; true when it was there.
    bool remove(std::string_view name);
    // The value of `name`, if present.
    std::optional<std::string> value(std::string_view name) const;
    // True when `name` is present.
    bool contains(std::string_view name) const { return find(name) != fields_.end(); }
    // The fields in enumeration order, names as first spelled.
    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }
    std::size_t size() const { return fields_.size(); }
    void clear() { fields_.clear(); }

    // True when `name` is an HTTP token (RFC 9110 tchar).
    static bool isValidName(std::string_view name);
    // True when `value` holds no CR, LF or NUL.
    static bool isValidValue(std::string_view value);
    // ASCII case-insensitive comparison of two names.
    static bool namesEqual(std::string_view a, std::string_view b);

    friend bool operator==(const HTTPHeaderFields& a, const HTTPHeaderFields& b) {
        return a.fields_ == b.fields_;
    }

  private:
    std::vector<Field>::const_iterator find(std::string_view name) const;
    std::vector<Field>::iterator find(std::string_view name);

    std::vector<Field> fields_;
};

}  // namespace kit
