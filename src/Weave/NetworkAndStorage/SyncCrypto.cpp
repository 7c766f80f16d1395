/*
 * Wraps the kit's cipher, digest, MAC and key-derivation calls for the sync code and does the
 * byte-to-text encodings itself. The overloads that take text first cut it at its first zero byte,
 * then go the same way as those that take data. Both base32 encoders share one bit-packing routine
 * and differ in alphabet and padding; the friendly decoder reverses the unpadded form for 16-byte
 * keys. Base36 goes through an OpenSSL big number, since 36 is not a power of two and its digits
 * don't line up with bits.
 */
#include "Weave/NetworkAndStorage/SyncCrypto.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Weave/jpake/BigNumber.h"
#include "kit/security/AES.h"
#include "kit/security/KeyDerivation.h"

namespace tavrin {

namespace {

constexpr std::size_t kHashSize = kit::KeyDerivation::kSHA256Size;
constexpr unsigned kPassphraseIterations = 4096;
constexpr std::size_t kPassphraseKeySize = 16;
// 26 characters of 5 bits hold 130 bits, the fewest that cover the 128 bits of 16 bytes.
constexpr std::size_t kFriendlyKeyCharacters = 26;
constexpr std::size_t kFriendlyKeyBytes = 16;

// A character's position is its 5-bit value, so the order of both alphabets is part of the format.
constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// The sync service's alphabet for keys shown to people: no "l" or "o" to confuse with "1" and
// "0", which it does not use either.
constexpr char kFriendlyAlphabet[] = "abcdefghijk8mn9pqrstuvwxyz234567";

// The text up to its first zero byte, as a C string would end.
std::string_view cString(std::string_view text) {
    // With no zero byte, find gives npos, the largest value, and min falls back to the whole text.
    return text.substr(0, std::min(text.size(), text.find('\0')));
}

// Packs bytes into a bit buffer from the right and takes 5-bit groups from its top. For "f"
// (01100110) the first group is 01100, 12, "M"; the remaining 110 becomes 11000, 24, "Y"; with
// padding the result is "MY======".
std::string base32(const kit::Data& data, const char* alphabet, bool pad) {
    std::string out;
    std::uint32_t bits = 0;
    int pending = 0;
    for (std::uint8_t byte : data.vector()) {
        // Bits already written are never cleared. They drift up and fall off the unsigned value,
        // and the mask below hides them; at most 12 bits are pending.
        bits = (bits << 8) | byte;
        pending += 8;
        while (pending >= 5) {
            pending -= 5;
            out += alphabet[(bits >> pending) & 31];
        }
    }
    // One to four bits are left over; they move to the high end of a last group, with zeros below
    // them.
    if (pending > 0) out += alphabet[(bits << (5 - pending)) & 31];
    if (pad) {
        while (out.size() % 8 != 0) out += '=';
    }
    return out;
}

}  // namespace

std::optional<kit::Data> ciphertextDataByAES256EncrypingPlaintextData(
    const kit::Data& plaintext, const kit::Data& key, const std::optional<kit::Data>& iv,
    bool padding) {
    return kit::AES::encryptCBC256(key, iv, plaintext, padding);
}

std::optional<kit::Data> plaintextDataByAES256DecryptingCiphertextData(
    const kit::Data& ciphertext, const kit::Data& key, const std::optional<kit::Data>& iv,
    bool padding) {
    return kit::AES::decryptCBC256(key, iv, ciphertext, padding);
}

std::optional<kit::Data> SHA160Hash(const kit::Data& data) {
    return kit::KeyDerivation::sha1(data);
}

std::optional<kit::Data> SHA256Hash(const kit::Data& data) {
    return kit::KeyDerivation::sha256(data);
}

std::optional<kit::Data> SHA256Hash(std::string_view text) {
    return kit::KeyDerivation::sha256(kit::Data(cString(text)));
}

std::optional<kit::Data> HMACSHA256WithKey(const kit::Data& data, const kit::Data& key) {
    kit::Data tag = kit::KeyDerivation::hmacSHA256(key, data);
    // The kit returns plain data here, so a tag that isn't 32 bytes long is what marks failure.
    if (tag.length() != kHashSize) return std::nullopt;
    return tag;
}

std::optional<kit::Data> HMACSHA256WithKey(std::string_view text, const kit::Data& key) {
    return HMACSHA256WithKey(kit::Data(cString(text)), key);
}

std::optional<kit::Data> HDKFSHA256ExpandWithInfo(const kit::Data& prk, const kit::Data& info,
                                                  std::size_t length) {
    return kit::KeyDerivation::hkdfSHA256Expand(prk, info, length);
}

std::optional<kit::Data> weaveKeyDataFromPassphrase(std::string_view passphrase,
                                                    std::string_view salt) {
    // 16 bytes fit in one 20-byte SHA-1 output block, so PBKDF2 runs its iterations for a single
    // block.
    return kit::KeyDerivation::pbkdf2SHA1(kit::Data(cString(passphrase)), kit::Data(cString(salt)),
                                          kPassphraseIterations, kPassphraseKeySize);
}

bool isValidWeaveV2SyncKey(std::string_view) {
    return false;
}

bool isValidWeaveV3SyncKey(std::string_view) {
    return false;
}

std::string base64EncodingWithLineLength(const kit::Data& data, std::uint32_t lineLength) {
    std::string groups = data.base64();
    if (lineLength == 0) return groups;
    std::string out;
    // At most one break follows each group of four, so this reserve covers even a line length of
    // 4.
    out.reserve(groups.size() + groups.size() / 4 + 1);
    // 64 bits wide, so adding 4 can't wrap even when the line length is near the 32-bit maximum.
    std::uint64_t counter = 0;
    for (std::size_t i = 0; i < groups.size(); i += 4) {
        out.append(groups, i, 4);
        counter += 4;
        if (counter >= lineLength) {
            out += '\n';
            counter = 0;
        }
    }
    return out;
}

kit::Data base16Decoding(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    // Comparing i + 1 drops an odd last character and, unlike size() - 1, doesn't underflow on
    // empty text.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        // strtol needs a terminated string, so each pair is copied out with its own zero.
        const char pair[3] = {text[i], text[i + 1], '\0'};
        out.push_back(static_cast<std::uint8_t>(std::strtol(pair, nullptr, 16)));
    }
    return kit::Data(std::move(out));
}

std::optional<std::string> base36Encoding(const kit::Data& data) {
    // Gives BN_bin2bn a readable address to go with length 0 when there are no bytes.
    static const unsigned char kNothing = 0;
    BigNumber number(BN_bin2bn(data.empty() ? &kNothing : data.bytes(),
                               static_cast<int>(data.length()), nullptr));
    if (!number) return std::nullopt;
    // The loop below writes no digit for zero, so "0" has to be answered here.
    if (BN_is_zero(number.get())) return "0";
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string reversed;
    while (!BN_is_zero(number.get())) {
        // Divides the number in place and returns the remainder, so digits come out lowest first:
        // 256 gives 4, then 7, which reversed is "74".
        BN_ULONG digit = BN_div_word(number.get(), 36);
        // All ones is the division's error value; it must be caught before it indexes the digit
        // table.
        if (digit == static_cast<BN_ULONG>(-1)) return std::nullopt;
        reversed += kDigits[digit];
    }
    return std::string(reversed.rbegin(), reversed.rend());
}

std::string base32Encoding(const kit::Data& data) {
    return base32(data, kBase32Alphabet, true);
}

std::string userfriendlyBase32Encoding(const kit::Data& data) {
    return base32(data, kFriendlyAlphabet, false);
}

std::optional<kit::Data> userfriendlyBase32Decoding(std::string_view text) {
    if (text.size() != kFriendlyKeyCharacters) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(kFriendlyKeyBytes);
    std::uint32_t bits = 0;
    int pending = 0;
    for (char c : text) {
        char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // strchr also finds the terminating zero, which would give the value 32, so a zero
        // character is refused before the search.
        const char* found = lower ? std::strchr(kFriendlyAlphabet, lower) : nullptr;
        if (!found) return std::nullopt;
        bits = (bits << 5) | static_cast<std::uint32_t>(found - kFriendlyAlphabet);
        pending += 5;
        // One test is enough: at most 7 bits wait before 5 are added, so 12 is the limit and no
        // second byte can be ready.
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> pending));
        }
    }
    // 26 characters carry 130 bits: the last two only fill the final character.
    return kit::Data(std::move(out));
}

}  // namespace tavrin
