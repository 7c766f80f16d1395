#include "kit/net/HTTPHeaderFields.h"

#include <algorithm>

namespace kit {

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool HTTPHeaderFields::namesEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

bool HTTPHeaderFields::isValidName(std::string_view name) {
    if (name.empty()) return false;
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               extra.find(c) != std::string_view::npos;
    });
}

bool HTTPHeaderFields::isValidValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::vector<HTTPHeaderFields::Field>::const_iterator HTTPHeaderFields::find(
    std::string_view name) const {
    return std::find_if(fields_.begin(), fields_.end(),
                        [&](const Field& f) { return namesEqual(f.first, name); });
}

std::vector<HTTPHeaderFields::Field>::iterator HTTPHeaderFields::find(std::string_view name) {
    return std::find_if(fields_.begin(), fields_.end(),
                        [&](const Field& f) { return namesEqual(f.first, name); });
}

bool HTTPHeaderFields::set(std::string_view name, std::string_view value) {
    if (!isValidName(name) || !isValidValue(value)) return false;
    auto it = find(name);
    if (it != fields_.end()) {
        it->second = std::string(value);
    } else {
        fields_.emplace_back(std::string(name), std::string(value));
    }
    return true;
}

bool HTTPHeaderFields::add(std::string_view name, std::string_view value) {
    if (!isValidName(name) || !isValidValue(value)) return false;
    auto it = find(name);
    if (it == fields_.end()) {
        fields_.emplace_back(std::string(name), std::string(value));
    } else {
        it->second += ", ";
        it->second += value;
    }
    return true;
}

bool HTTPHeaderFields::remove(std::string_view name) {
    auto it = find(name);
    if (it == fields_.end()) return false;
    fields_.erase(it);
    return true;
}

std::optional<std::string> HTTPHeaderFields::value(std::string_view name) const {
    auto it = find(name);
    if (it == fields_.end()) return std::nullopt;
    return it->second;
}

}  // namespace kit
