#pragma once

// AES-128 in CBC mode with PKCS#7 padding, through OpenSSL's EVP interface.
//
// The block cipher the encrypted user defaults are made of, standing in for the platform's
// symmetric-crypto calls. Both directions answer nil when the cipher reports an error: a key
// shorter than 16 bytes, an IV that is not one block, ciphertext that is not a whole number of
// blocks, or padding that does not check out after decryption (usually a wrong key). CBC gives no
// integrity of its own; callers that must notice tampering authenticate the ciphertext (see
// KeyDerivation's HMAC). Stateless: every call may come from any thread.

#include <cstddef>
#include <optional>

#include "kit/foundation/Data.h"

namespace kit {

class AES {
  public:
    static constexpr std::size_t kKeySize = 16;
    static constexpr std::size_t kBlockSize = 16;

    // Encrypts under the first 16 bytes of `key` with the 16-byte `iv`.
    static std::optional<Data> encryptCBC(const Data& key, const Data& iv, const Data& plaintext);
    // Decrypts and strips the padding; nil when the cipher reports an error.
    static std::optional<Data> decryptCBC(const Data& key, const Data& iv, const Data& ciphertext);
};

}  // namespace kit
