#pragma once

// Random UUID strings: version 4 (RFC 4122) from the secure random generator, written as 36
// characters of upper-case hexadecimal digits and dashes (8-4-4-4-12), as the platform writes
// them. Stateless; any thread.

#include <string>

namespace kit {

class UUID {
  public:
    // A new random UUID, such as "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    static std::string string();
};

}  // namespace kit
