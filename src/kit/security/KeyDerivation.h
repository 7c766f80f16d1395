#pragma once

// Keyed hashing and password-based key derivation, through OpenSSL.
//
// HMAC-SHA256 authenticates bytes under a key (and derives sub-keys from one key); PBKDF2 with
// HMAC-SHA256 turns a short secret typed by a person (a passcode) into a verifier that is slow to
// guess from, and PBKDF2 with HMAC-SHA1 stretches a sync passphrase the way the sync service
// expects. The SHA digests hash bytes for names and checks. `constantTimeEquals` compares tags and verifiers without leaking where they first
// differ. Stateless: every call may come from any thread.

#include <cstddef>
#include <optional>

#include "kit/foundation/Data.h"

namespace kit {

class KeyDerivation {
  public:
    static constexpr std::size_t kSHA1Size = 20;
    static constexpr std::size_t kSHA256Size = 32;

    // SHA-1 and SHA-256 of `message`; nil when the digest cannot be set up.
    static std::optional<Data> sha1(const Data& message);
    static std::optional<Data> sha256(const Data& message);

    // HMAC-SHA256 of `message` under `key`.
    static Data hmacSHA256(const Data& key, const Data& message);
    // HKDF-Expand with SHA-256 (RFC 5869): `length` bytes from the pseudo-random key `prk` and
    // `info`. Empty for 0; nil above 255 blocks of 32 bytes, where the one-byte counter would wrap.
    static std::optional<Data> hkdfSHA256Expand(const Data& prk, const Data& info,
                                                std::size_t length);
    // PBKDF2-HMAC-SHA256 of `secret` with `salt`; nil when OpenSSL refuses (no iterations).
    static std::optional<Data> pbkdf2SHA256(const Data& secret, const Data& salt,
                                            unsigned iterations, std::size_t length);
    // PBKDF2-HMAC-SHA1 of `secret` with `salt`; nil when OpenSSL refuses (no iterations).
    static std::optional<Data> pbkdf2SHA1(const Data& secret, const Data& salt,
                                          unsigned iterations, std::size_t length);
    // True when both hold the same bytes; the time taken depends on the length only.
    static bool constantTimeEquals(const Data& a, const Data& b);
};

}  // namespace kit
