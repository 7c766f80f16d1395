/*
 * Derives both keys of an account from one expansion, so a different user name changes both.
 */
#include "Weave/NetworkAndStorage/WeaveKeys.h"

#include <string>

#include "Weave/NetworkAndStorage/SyncCrypto.h"

namespace tavrin {

std::optional<WeaveKeys> WeaveKeys::initWithMasterKey(const kit::Data& masterKey,
                                                      std::string_view username) {
    kit::Data info(std::string("Sync-AES_256_CBC-HMAC256") + std::string(username));
    auto expanded = HDKFSHA256ExpandWithInfo(masterKey, info, 64);
    // The split below reads bytes 0 to 31 and 32 to 63, so a shorter result must not reach it.
    if (!expanded || expanded->length() != 64) return std::nullopt;
    return WeaveKeys(kit::Data(expanded->bytes(), 32), kit::Data(expanded->bytes() + 32, 32));
}

}  // namespace tavrin
