/*
 * Finds the system time zone's name and remembers it. name() prefers a name set for tests, then
 * the cached one, and reads the system only when both are absent. The two names live in separate
 * function-level statics without a lock.
 */
#include "kit/foundation/SystemTimeZone.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kit {

namespace {

std::optional<std::string>& cached() {
    static std::optional<std::string> name;
    return name;
}

std::optional<std::string>& testName() {
    static std::optional<std::string> name;
    return name;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    return text;
}

}  // namespace

std::string SystemTimeZone::readSystemName() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string name = tz;
        // A lone ":" leaves nothing, and the search goes on to the next source.
        if (name.front() == ':') name.erase(0, 1);
        if (!name.empty()) return name;
    }
    std::error_code error;
    // With an error code, a missing file or one that is not a link falls through instead of
    // throwing.
    auto target = std::filesystem::read_symlink("/etc/localtime", error);
    if (!error) {
        const std::string path = target.string();
        const std::string marker = "zoneinfo/";
        // For example, "/usr/share/zoneinfo/Europe/Berlin" gives "Europe/Berlin".
        if (auto at = path.find(marker); at != std::string::npos)
            return path.substr(at + marker.size());
    }
    std::ifstream file("/etc/timezone");
    std::string line;
    if (file && std::getline(file, line) && !trimmed(line).empty()) return trimmed(line);
    return "UTC";
}

std::string SystemTimeZone::name() {
    if (testName()) return *testName();
    if (!cached()) cached() = readSystemName();
    return *cached();
}

// Leaves a name set for tests in place.
void SystemTimeZone::reset() { cached().reset(); }

void SystemTimeZone::setNameForTesting(std::optional<std::string> name) { testName() = std::move(name); }

}  // namespace kit
