#include "kit/security/AES.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace kit {

namespace {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

std::optional<Data> runCBC(bool encrypt, const Data& key, const Data& iv, const Data& input) {
    if (key.length() < AES::kKeySize || iv.length() != AES::kBlockSize) return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.bytes(), iv.bytes(),
                          encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    // PKCS#7 padding is EVP's default for block ciphers.
    std::vector<std::uint8_t> output(input.length() + AES::kBlockSize);
    int written = 0;
    int finalWritten = 0;
    unsigned char* out = output.data();
    if (!input.empty() && EVP_CipherUpdate(ctx.get(), out, &written, input.bytes(),
                                           static_cast<int>(input.length())) != 1) {
        return std::nullopt;
    }
    if (EVP_CipherFinal_ex(ctx.get(), out + written, &finalWritten) != 1) return std::nullopt;
    output.resize(static_cast<std::size_t>(written + finalWritten));
    return Data(std::move(output));
}

}  // namespace

std::optional<Data> AES::encryptCBC(const Data& key, const Data& iv, const Data& plaintext) {
    return runCBC(true, key, iv, plaintext);
}

std::optional<Data> AES::decryptCBC(const Data& key, const Data& iv, const Data& ciphertext) {
    if (ciphertext.empty() || ciphertext.length() % kBlockSize != 0) return std::nullopt;
    return runCBC(false, key, iv, ciphertext);
}

}  // namespace kit
