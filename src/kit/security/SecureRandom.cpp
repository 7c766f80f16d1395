#include "kit/security/SecureRandom.h"

#include <openssl/rand.h>

#include <climits>
#include <vector>

namespace kit {

std::optional<Data> SecureRandom::bytes(std::size_t count) {
    if (count > INT_MAX) return std::nullopt;
    std::vector<std::uint8_t> out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) return std::nullopt;
    return Data(std::move(out));
}

}  // namespace kit
