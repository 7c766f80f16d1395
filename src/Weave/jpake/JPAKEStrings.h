#pragma once

// The pairing secret and the client identifier of a J-PAKE pairing, and the code shown to the
// user.
//
// The secret is the only thing that protects the exchange, so both are drawn from the system's
// cryptographic generator (`kit::SecureRandom`). Each character takes the low bits of one random
// byte: 5 bits for the secret's 32-character alphabet, 4 for a hex digit, unbiased because 32 and
// 16 divide 256. Any thread.

#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/Data.h"

namespace tavrin {

// The secret's alphabet: no "l", "o", "0" or "1", which people confuse.
inline constexpr std::string_view kJPAKESecretAlphabet = "abcdefghijkmnpqrstuvwxyz23456789";
inline constexpr std::size_t kJPAKESecretLength = 8;
inline constexpr std::size_t kJPAKEClientIdentifierLength = 256;

// A new 8-character pairing secret; nil when the generator fails.
std::optional<std::string> stringWithJPAKESecret();
// A new client identifier of 256 lower-case hex digits; nil when the generator fails.
std::optional<std::string> stringWithJPAKEClientIdentifier();

// The characters the two draw from `bytes`, one per byte.
std::string jpakeSecretFromBytes(const kit::Data& bytes);
std::string jpakeClientIdentifierFromBytes(const kit::Data& bytes);

// The code the user types on the other device: the secret's first four characters, its last
// four and the channel id, joined by dashes.
std::string jpakeCode(std::string_view secret, std::string_view channel);

}  // namespace tavrin
