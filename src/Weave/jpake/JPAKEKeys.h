#pragma once

// The two keys of a pairing, derived from the 32-byte J-PAKE shared key: HKDF-Expand with the
// info "Sync-AES_256_CBC-HMAC256" into 64 bytes, the AES-256 key first, the HMAC-SHA256 key
// second. A value; any thread.

#include <optional>

#include "kit/foundation/Data.h"

namespace tavrin {

class JPAKEKeys {
  public:
    // The keys of `masterKey`; nil when the expansion fails.
    static std::optional<JPAKEKeys> withMasterKey(const kit::Data& masterKey);

    // Bytes 0 to 31 of the expansion.
    const kit::Data& cryptoKey() const { return cryptoKey_; }
    // Bytes 32 to 63.
    const kit::Data& hmacKey() const { return hmacKey_; }

  private:
    JPAKEKeys(kit::Data cryptoKey, kit::Data hmacKey)
        : cryptoKey_(std::move(cryptoKey)), hmacKey_(std::move(hmacKey)) {}

    kit::Data cryptoKey_;
    kit::Data hmacKey_;
};

}  // namespace tavrin
