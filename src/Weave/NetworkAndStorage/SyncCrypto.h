#pragma once

// The sync client's stateless toolbox: AES-256-CBC, SHA digests, HMAC-SHA256, HKDF-Expand,
// passphrase stretching, and the text encodings of bytes that the sync service and the pairing
// channel use.
//
// Several of the operations the sync code needs are the kit's own and are used from there, not
// wrapped again: `kit::Data::base64()` (standard alphabet, padding, no breaks),
// `kit::Data::fromBase64Lax` (the forgiving decoder for what servers send), `kit::Data::hex()`
// and `kit::Data::fromHex` (strict Base16), `kit::SecureRandom::bytes` (random data),
// `kit::KeyDerivation::constantTimeEquals` (every MAC comparison) and `kit::escapeForQuery`
// (query values).
//
// Every function reports failure by an empty optional and never throws. The string forms of the
// digests and MACs work on the text's bytes up to its first zero byte, as C strings would.
// Nothing here keeps state: any thread may call any function.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/Data.h"

namespace tavrin {

// AES-256-CBC under the first 32 bytes of `key` (a shorter key is nil); no `iv` means sixteen
// zero bytes. With `padding` PKCS#7 is added and, when decrypting, checked: a wrong key or a
// damaged last block then almost always gives nil. Without it the input must be whole blocks.
std::optional<kit::Data> ciphertextDataByAES256EncrypingPlaintextData(
    const kit::Data& plaintext, const kit::Data& key, const std::optional<kit::Data>& iv,
    bool padding);
std::optional<kit::Data> plaintextDataByAES256DecryptingCiphertextData(
    const kit::Data& ciphertext, const kit::Data& key, const std::optional<kit::Data>& iv,
    bool padding);

// SHA-1 (20 bytes) and SHA-256 (32 bytes).
std::optional<kit::Data> SHA160Hash(const kit::Data& data);
std::optional<kit::Data> SHA256Hash(const kit::Data& data);
std::optional<kit::Data> SHA256Hash(std::string_view text);
// HMAC-SHA256 of the bytes (or the text's bytes) under `key`.
std::optional<kit::Data> HMACSHA256WithKey(const kit::Data& data, const kit::Data& key);
std::optional<kit::Data> HMACSHA256WithKey(std::string_view text, const kit::Data& key);

// HKDF-Expand with SHA-256: `length` bytes from the pseudo-random key `prk` and `info`. Empty for
// 0; nil above 255 blocks of 32 bytes, where the one-byte block counter would wrap.
std::optional<kit::Data> HDKFSHA256ExpandWithInfo(const kit::Data& prk, const kit::Data& info,
                                                  std::size_t length);

// The 16-byte key of a sync passphrase: PBKDF2-HMAC-SHA1 with the salt, 4,096 iterations.
std::optional<kit::Data> weaveKeyDataFromPassphrase(std::string_view passphrase,
                                                    std::string_view salt);

// Old forms of sync keys are never accepted: both always answer false.
bool isValidWeaveV2SyncKey(std::string_view text);
bool isValidWeaveV3SyncKey(std::string_view text);

// Base64 with a "\n" after each group of four characters that brings the line to `lineLength`
// or past it (so a break may follow the very last group); 0 means no breaks at all.
std::string base64EncodingWithLineLength(const kit::Data& data, std::uint32_t lineLength);
// Bytes from pairs of hexadecimal characters, each pair read as the C library reads a base-16
// integer and truncated to a byte (so "0g" is 0); a last single character is ignored.
kit::Data base16Decoding(std::string_view text);
// The bytes as one unsigned big-endian number in the digits 0-9 and A-Z ("0" for zero or no
// bytes); nil when the number cannot be made.
std::optional<std::string> base36Encoding(const kit::Data& data);
// RFC 4648 base32, standard alphabet, "=" padding.
std::string base32Encoding(const kit::Data& data);
// The form in which a 16-byte sync key is shown and typed: lower-case base32 in which "l" is
// written "8" and "o" is written "9", no padding; 26 characters for 16 bytes.
std::string userfriendlyBase32Encoding(const kit::Data& data);
// The 16 bytes of a key's 26-character friendly form, in either case; nil for anything else.
std::optional<kit::Data> userfriendlyBase32Decoding(std::string_view text);

}  // namespace tavrin
