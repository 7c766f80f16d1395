#include "kit/security/KeyDerivation.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>
#include <vector>

namespace kit {

Data KeyDerivation::hmacSHA256(const Data& key, const Data& message) {
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    // Empty keys and messages are legal for HMAC; OpenSSL wants non-null pointers for them.
    static const std::uint8_t kNothing = 0;
    HMAC(EVP_sha256(), key.empty() ? &kNothing : key.bytes(), static_cast<int>(key.length()),
         message.empty() ? &kNothing : message.bytes(), message.length(), out.data(), &length);
    out.resize(length);
    return Data(std::move(out));
}

std::optional<Data> KeyDerivation::hkdfSHA256Expand(const Data& prk, const Data& info,
                                                    std::size_t length) {
    constexpr std::size_t kMaximumBlocks = 255;
    const std::size_t blocks = (length + kSHA256Size - 1) / kSHA256Size;
    if (blocks > kMaximumBlocks) return std::nullopt;
    Data out;
    Data previous;
    for (std::size_t i = 1; i <= blocks; ++i) {
        Data message = previous;
        message.append(info);
        const std::uint8_t counter = static_cast<std::uint8_t>(i);
        message.append(&counter, 1);
        previous = hmacSHA256(prk, message);
        if (previous.length() != kSHA256Size) return std::nullopt;
        out.append(previous);
    }
    return Data(out.bytes(), length);
}

namespace {

std::optional<Data> digest(const EVP_MD* algorithm, const Data& message) {
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    static const std::uint8_t kNothing = 0;
    if (EVP_Digest(message.empty() ? &kNothing : message.bytes(), message.length(), out.data(),
                   &length, algorithm, nullptr) != 1) {
        return std::nullopt;
    }
    out.resize(length);
    return Data(std::move(out));
}

std::optional<Data> pbkdf2(const EVP_MD* algorithm, const Data& secret, const Data& salt,
                           unsigned iterations, std::size_t length) {
    if (iterations == 0 || iterations > INT_MAX || length == 0 || length > INT_MAX) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(length);
    const char* password = secret.empty() ? "" : reinterpret_cast<const char*>(secret.bytes());
    if (PKCS5_PBKDF2_HMAC(password, static_cast<int>(secret.length()), salt.bytes(),
                          static_cast<int>(salt.length()), static_cast<int>(iterations),
                          algorithm, static_cast<int>(length), out.data()) != 1) {
        return std::nullopt;
    }
    return Data(std::move(out));
}

}  // namespace

std::optional<Data> KeyDerivation::sha1(const Data& message) {
    return digest(EVP_sha1(), message);
}

std::optional<Data> KeyDerivation::sha256(const Data& message) {
    return digest(EVP_sha256(), message);
}

std::optional<Data> KeyDerivation::pbkdf2SHA256(const Data& secret, const Data& salt,
                                                unsigned iterations, std::size_t length) {
    return pbkdf2(EVP_sha256(), secret, salt, iterations, length);
}

std::optional<Data> KeyDerivation::pbkdf2SHA1(const Data& secret, const Data& salt,
                                              unsigned iterations, std::size_t length) {
    return pbkdf2(EVP_sha1(), secret, salt, iterations, length);
}

bool KeyDerivation::constantTimeEquals(const Data& a, const Data& b) {
    if (a.length() != b.length()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.bytes(), b.bytes(), a.length()) == 0;
}

}  // namespace kit
