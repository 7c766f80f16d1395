#pragma once

// The name of the system's time zone ("Europe/Berlin", "Asia/Karachi"), cached as the platform
// caches it until `resetSystemTimeZone`. The name comes from the TZ variable (without a leading
// ':'), else from the zoneinfo path /etc/localtime points to, else /etc/timezone, else "UTC".
// Tests set the name (`setSystemTimeZoneNameForTesting`) and clear it again with nullopt.
// Main thread.

#include <optional>
#include <string>

namespace kit {

class SystemTimeZone {
  public:
    static std::string name();
    // Drops the cached name: the next `name()` reads the system again.
    static void reset();
    static void setNameForTesting(std::optional<std::string> name);
    // The name found in the system now (no cache, no test name).
    static std::string readSystemName();
};

}  // namespace kit
