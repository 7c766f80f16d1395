#include "Weave/jpake/JPAKEKeys.h"

#include <string_view>

#include "kit/security/KeyDerivation.h"

namespace tavrin {

namespace {

constexpr std::string_view kInfo = "Sync-AES_256_CBC-HMAC256";
constexpr std::size_t kKeySize = 32;

}  // namespace

std::optional<JPAKEKeys> JPAKEKeys::withMasterKey(const kit::Data& masterKey) {
    auto expanded = kit::KeyDerivation::hkdfSHA256Expand(masterKey, kit::Data(kInfo), 2 * kKeySize);
    if (!expanded || expanded->length() != 2 * kKeySize) return std::nullopt;
    return JPAKEKeys(kit::Data(expanded->bytes(), kKeySize),
                     kit::Data(expanded->bytes() + kKeySize, kKeySize));
}

}  // namespace tavrin
