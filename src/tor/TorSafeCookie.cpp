#include "tor/TorSafeCookie.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <optional>
#include <stdexcept>
#include <string_view>

namespace tavrin {

namespace {

constexpr std::size_t kNonceLength = 32;
constexpr std::size_t kHashLength = 32;
constexpr const char* kServerToController =
    "Tor safe cookie authentication server-to-controller hash";
constexpr const char* kControllerToServer =
    "Tor safe cookie authentication controller-to-server hash";

std::string hmacSha256(const std::string& key, const std::string& message) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), out,
             &length) == nullptr) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    return std::string(reinterpret_cast<const char*>(out), length);
}

std::string toHex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0f]);
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = hexValue(hex[i]);
        int low = hexValue(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return out;
}

// The value of "NAME=" in the first line of `reply`, up to the next blank or line end.
std::optional<std::string_view> valueOf(std::string_view line, std::string_view name) {
    std::size_t at = 0;
    while ((at = line.find(name, at)) != std::string_view::npos) {
        if (at == 0 || line[at - 1] == ' ') {
            std::size_t start = at + name.size();
            std::size_t end = line.find_first_of(" \r\n", start);
            return line.substr(start, end == std::string_view::npos ? end : end - start);
        }
        at += name.size();
    }
    return std::nullopt;
}

}  // namespace

TorSafeCookie::TorSafeCookie(std::string cookie) : cookie_(std::move(cookie)) {
    clientNonce_.resize(kNonceLength);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(clientNonce_.data()),
                   static_cast<int>(clientNonce_.size())) != 1) {
        throw std::runtime_error("no random bytes for the control-port nonce");
    }
}

TorSafeCookie::TorSafeCookie(std::string cookie, std::string clientNonce)
    : cookie_(std::move(cookie)), clientNonce_(std::move(clientNonce)) {}

std::string TorSafeCookie::challengeCommand() const {
    return "AUTHCHALLENGE SAFECOOKIE " + toHex(clientNonce_) + "\n";
}

TorSafeCookie::Answer TorSafeCookie::respond(const std::string& reply) const {
    Answer answer;
    std::string_view line(reply);
    line = line.substr(0, line.find('\n'));
    if (line.rfind("250 AUTHCHALLENGE ", 0) != 0) return answer;
    auto serverHashHex = valueOf(line, "SERVERHASH=");
    auto serverNonceHex = valueOf(line, "SERVERNONCE=");
    if (!serverHashHex || !serverNonceHex) return answer;
    auto serverHashBytes = fromHex(*serverHashHex);
    auto serverNonce = fromHex(*serverNonceHex);
    if (!serverHashBytes || !serverNonce || serverHashBytes->size() != kHashLength ||
        serverNonce->size() != kNonceLength) {
        return answer;
    }
    const std::string expected = serverHash(cookie_, clientNonce_, *serverNonce);
    if (CRYPTO_memcmp(expected.data(), serverHashBytes->data(), kHashLength) != 0) {
        answer.outcome = Outcome::wrongServerHash;
        return answer;
    }
    answer.outcome = Outcome::authenticate;
    answer.command =
        "AUTHENTICATE " + toHex(clientHash(cookie_, clientNonce_, *serverNonce)) + "\n";
    return answer;
}

std::string TorSafeCookie::serverHash(const std::string& cookie, const std::string& clientNonce,
                                      const std::string& serverNonce) {
    return hmacSha256(kServerToController, cookie + clientNonce + serverNonce);
}

std::string TorSafeCookie::clientHash(const std::string& cookie, const std::string& clientNonce,
                                      const std::string& serverNonce) {
    return hmacSha256(kControllerToServer, cookie + clientNonce + serverNonce);
}

}  // namespace tavrin
