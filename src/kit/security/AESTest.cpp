#include "kit/security/AES.h"

#include <gtest/gtest.h>

namespace kit {
namespace {

Data hex(const char* text) {
    return *Data::fromHex(text);
}

const Data kKey = hex("2b7e151628aed2a6abf7158809cf4f3c");
const Data kIV = hex("000102030405060708090a0b0c0d0e0f");

TEST(AESTest, MatchesTheStandardCBCVectorAndAddsOneBlockOfPadding) {
    // The first block of the NIST CBC-AES128 example; a whole block of input gets a whole
    // block of PKCS#7 padding.
    auto ciphertext = AES::encryptCBC(kKey, kIV, hex("6bc1bee22e409f96e93d7e117393172a"));
    ASSERT_TRUE(ciphertext);
    ASSERT_EQ(ciphertext->length(), 32u);
    EXPECT_EQ(ciphertext->hex().substr(0, 32), "7649abac8119b246cee98e9b12e9197d");
}

TEST(AESTest, RoundTripsEveryLengthAroundABlock) {
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 100u}) {
        Data plaintext(std::string(length, 'x'));
        auto ciphertext = AES::encryptCBC(kKey, kIV, plaintext);
        ASSERT_TRUE(ciphertext) << length;
        EXPECT_EQ(ciphertext->length(), (length / 16 + 1) * 16) << length;
        EXPECT_EQ(AES::decryptCBC(kKey, kIV, *ciphertext), plaintext) << length;
    }
}

TEST(AESTest, RefusesWhatTheCipherCannotTake) {
    auto ciphertext = *AES::encryptCBC(kKey, kIV, Data(std::string_view("secret")));
    struct Case {
        const char* name;
        Data key, iv, input;
    };
    Data truncated(ciphertext.bytes(), ciphertext.length() - 1);
    const Case cases[] = {
        {"short key", hex("2b7e1516"), kIV, ciphertext},
        {"short iv", kKey, hex("0001"), ciphertext},
        {"not whole blocks", kKey, kIV, truncated},
        {"empty input", kKey, kIV, Data()},
        {"wrong key", hex("000102030405060708090a0b0c0d0e0f"), kIV, ciphertext},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(AES::decryptCBC(c.key, c.iv, c.input)) << c.name;
    }
    EXPECT_FALSE(AES::encryptCBC(hex("2b7e1516"), kIV, ciphertext));
}

}  // namespace
}  // namespace kit
