/*
 * Formats 16 secure random bytes as a version 4 UUID, ending the process if the generator does not
 * deliver them.
 */
#include "kit/security/UUID.h"

#include <cstdio>
#include <cstdlib>

#include "kit/security/SecureRandom.h"

namespace kit {

std::string UUID::string() {
    auto random = SecureRandom::bytes(16);
    if (!random || random->length() != 16) std::abort();  // no randomness: nothing safe to give
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = random->bytes()[i];
    // Only the high four bits are replaced: 0xAB becomes 0x4B.
    bytes[6] = std::uint8_t((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = std::uint8_t((bytes[8] & 0x3f) | 0x80);  // the RFC 4122 variant
    std::string text;
    for (int i = 0; i < 16; ++i) {
        // Each byte gives two digits, so dashes before bytes 4, 6, 8 and 10 make groups of
        // 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

}  // namespace kit
