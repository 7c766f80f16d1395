#include "kit/foundation/Locale.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "kit/foundation/Strings.h"

namespace kit {

namespace {

const char* const kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// The entries of the first locale variable that is set (from `first` of the list on), without
// encodings and modifiers, those that name no language left out; empty when none is set.
std::vector<std::string> decidingEntries(std::size_t first = 0) {
    for (std::size_t i = first; i < std::size(kVariables); ++i) {
        const char* variable = kVariables[i];
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        std::vector<std::string> entries;
        for (std::string entry : split(value, ":")) {
            entry = entry.substr(0, entry.find_first_of(".@"));
            if (entry.empty() || entry == "C" || entry == "POSIX") continue;
            entries.push_back(entry);
        }
        return entries;
    }
    return {};
}

}  // namespace

std::vector<std::string> Locale::preferredLanguages() {
    std::vector<std::string> languages;
    for (const auto& entry : decidingEntries()) languages.push_back(replaceAll(entry, "_", "-"));
    return languages;
}

std::string Locale::currentLocaleIdentifier() {
    // LANGUAGE lists languages only; the regional settings come from the locale variables.
    auto entries = decidingEntries(1);
    return entries.empty() ? std::string("en_US_POSIX") : entries.front();
}

std::string processName() {
    return program_invocation_short_name;
}

}  // namespace kit
