#pragma once

// The key pair that opens a version-5 account's key bundle, derived from its 16-byte sync key.
//
// HKDF-Expand with SHA-256: the sync key is the pseudo-random key, the info is
// "Sync-AES_256_CBC-HMAC256" followed by the user name's bytes, and the 64 bytes that come out
// are the AES-256 key (the first 32) and the HMAC-SHA256 key (the last 32). A value; any thread.

#include <optional>
#include <string_view>

#include "kit/foundation/Data.h"

namespace tavrin {

class WeaveKeys {
  public:
    // The pair of `masterKey` for `username`; nil when the expansion fails.
    static std::optional<WeaveKeys> initWithMasterKey(const kit::Data& masterKey,
                                                      std::string_view username);

    const kit::Data& cryptoKey() const { return cryptoKey_; }
    const kit::Data& hmacKey() const { return hmacKey_; }

  private:
    WeaveKeys(kit::Data cryptoKey, kit::Data hmacKey)
        : cryptoKey_(std::move(cryptoKey)), hmacKey_(std::move(hmacKey)) {}

    kit::Data cryptoKey_;
    kit::Data hmacKey_;
};

}  // namespace tavrin
