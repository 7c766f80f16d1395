#include "Weave/jpake/JPAKEStrings.h"

#include <algorithm>

#include "kit/security/SecureRandom.h"

namespace tavrin {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

std::string charactersFromBytes(const kit::Data& bytes, std::string_view alphabet) {
    // The alphabets have 32 and 16 characters: the low bits index them without bias.
    const std::size_t mask = alphabet.size() - 1;
    std::string out;
    out.reserve(bytes.length());
    for (std::uint8_t byte : bytes.vector()) out.push_back(alphabet[byte & mask]);
    return out;
}

std::optional<std::string> drawn(std::size_t length, std::string (*map)(const kit::Data&)) {
    auto bytes = kit::SecureRandom::bytes(length);
    if (!bytes || bytes->length() != length) return std::nullopt;
    return map(*bytes);
}

}  // namespace

std::string jpakeSecretFromBytes(const kit::Data& bytes) {
    return charactersFromBytes(bytes, kJPAKESecretAlphabet);
}

std::string jpakeClientIdentifierFromBytes(const kit::Data& bytes) {
    return charactersFromBytes(bytes, kHexDigits);
}

std::optional<std::string> stringWithJPAKESecret() {
    return drawn(kJPAKESecretLength, &jpakeSecretFromBytes);
}

std::optional<std::string> stringWithJPAKEClientIdentifier() {
    return drawn(kJPAKEClientIdentifierLength, &jpakeClientIdentifierFromBytes);
}

std::string jpakeCode(std::string_view secret, std::string_view channel) {
    const std::size_t half = kJPAKESecretLength / 2;
    std::string code(secret.substr(0, half));
    code += '-';
    code += secret.substr(std::min(half, secret.size()), half);
    code += '-';
    code += channel;
    return code;
}

}  // namespace tavrin
