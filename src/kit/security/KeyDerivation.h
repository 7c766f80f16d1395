#pragma once

// Keyed hashing and password-based key derivation, through OpenSSL.
//
// HMAC-SHA256 authenticates bytes under a key (and derives sub-keys from one key); PBKDF2 with
// HMAC-SHA256 turns a short secret typed by a person (a passcode) into a verifier that is slow to
// guess from. `constantTimeEquals` compares tags and verifiers without leaking where they first
// differ. Stateless: every call may come from any thread.

#include <cstddef>
#include <optional>

#include "kit/foundation/Data.h"

namespace kit {

class KeyDerivation {
  public:
    static constexpr std::size_t kSHA256Size = 32;

    // HMAC-SHA256 of `message` under `key`.
    static Data hmacSHA256(const Data& key, const Data& message);
    // PBKDF2-HMAC-SHA256 of `secret` with `salt`; nil when OpenSSL refuses (no iterations).
    static std::optional<Data> pbkdf2SHA256(const Data& secret, const Data& salt,
                                            unsigned iterations, std::size_t length);
    // True when both hold the same bytes; the time taken depends on the length only.
    static bool constantTimeEquals(const Data& a, const Data& b);
};

}  // namespace kit
