/*
 * Checks the sync crypto functions against published vectors, hand-worked values and the output of
 * an independent encoder. Most tests walk a table of inputs and expected texts, with streamed
 * values naming the row that failed. Binary results are mostly compared as hexadecimal, through
 * the two small helpers at the top. Some kit functions that the sync code calls directly, such as
 * the lax Base64 decoder and strict hexadecimal, are pinned here too.
 */
#include "Weave/NetworkAndStorage/SyncCrypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::string_view_literals;

// Dereferences the result unchecked, so it is only for well-formed literals with an even number of
// digits.
kit::Data hex(std::string_view text) {
    return *kit::Data::fromHex(text);
}

kit::Data bytes(std::initializer_list<std::uint8_t> values) {
    return kit::Data(std::vector<std::uint8_t>(values));
}

// Covers a known block in both directions without padding, then the padded empty message, then
// input that isn't a whole block.
TEST(SyncCryptoTest, AES256OverTheKitCipher) {
    // NIST SP 800-38A, CBC-AES256, first block.
    kit::Data key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    kit::Data iv = hex("000102030405060708090a0b0c0d0e0f");
    auto ciphertext = ciphertextDataByAES256EncrypingPlaintextData(
        hex("6bc1bee22e409f96e93d7e117393172a"), key, iv, false);
    // An assertion rather than an expectation, because the next lines dereference the result and
    // must not run without one.
    ASSERT_TRUE(ciphertext);
    EXPECT_EQ(ciphertext->hex(), "f58c4c04d6e5f1ba779eabfb5f7bfbd6");
    EXPECT_EQ(plaintextDataByAES256DecryptingCiphertextData(*ciphertext, key, iv, false),
              hex("6bc1bee22e409f96e93d7e117393172a"));
    // PKCS#7 always adds at least one byte, so an empty message becomes one full block of padding,
    // and decrypting it gives empty data rather than a failure.
    auto empty = ciphertextDataByAES256EncrypingPlaintextData(kit::Data(), key, std::nullopt, true);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length(), 16u);
    EXPECT_EQ(plaintextDataByAES256DecryptingCiphertextData(*empty, key, std::nullopt, true),
              kit::Data());
    // 15 bytes are one short of a block, and with padding off nothing fills the gap, so the call
    // must fail.
    EXPECT_FALSE(ciphertextDataByAES256EncrypingPlaintextData(kit::Data(std::string(15, 'x')),
                                                              key, iv, false));
}

// Literals with an inner zero need the sv suffix: a plain literal would already end at the zero
// when converted, and the cut inside the functions would go untested.
TEST(SyncCryptoTest, DigestsAndMACsOfDataAndOfText) {
    EXPECT_EQ(SHA160Hash(kit::Data("abc"sv))->hex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(SHA256Hash(kit::Data("abc"sv))->hex(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Text ends at its first zero byte.
    EXPECT_EQ(SHA256Hash("abc\0def"sv), SHA256Hash(kit::Data("abc"sv)));
    EXPECT_EQ(SHA256Hash(""sv)->hex(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // RFC 4231, case 2.
    const char* tag = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
    kit::Data jefe("Jefe"sv);
    EXPECT_EQ(HMACSHA256WithKey(kit::Data("what do ya want for nothing?"sv), jefe)->hex(), tag);
    // The bytes after the zero must not reach the MAC, so the tag equals that of the data form
    // above.
    EXPECT_EQ(HMACSHA256WithKey("what do ya want for nothing?\0tail"sv, jefe)->hex(), tag);
}

// RFC 5869's SHA-256 cases, with their PRK, info and lengths.
TEST(SyncCryptoTest, HKDFExpandMatchesTheStandardCases) {
    std::string info2;
    // Builds the 80 bytes from 0xb0 to 0xff, the info of the second case.
    for (int i = 0xb0; i <= 0xff; ++i) info2 += static_cast<char>(i);
    struct Vector {
        const char* prk;
        kit::Data info;
        std::size_t length;
        const char* okm;
    };
    // The lengths 42 and 82 are not multiples of 32, so the last block is cut: 82 bytes take two
    // whole blocks and 18 bytes of a third.
    const Vector vectors[] = {
        {"077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
         hex("f0f1f2f3f4f5f6f7f8f9"), 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244", kit::Data(info2), 82,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c6"
         "5e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04", kit::Data(), 42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& v : vectors) {
        auto okm = HDKFSHA256ExpandWithInfo(hex(v.prk), v.info, v.length);
        ASSERT_TRUE(okm) << v.prk;
        EXPECT_EQ(okm->hex(), v.okm);
        // The 64 bytes the sync code asks for are the first 64 of a longer output.
        if (v.length >= 64) {
            // Expansion makes its blocks in order, so a shorter request is a prefix of a longer
            // one. 64 bytes are 128 hexadecimal characters, and of the table's rows only the
            // 82-byte one is long enough.
            EXPECT_EQ(HDKFSHA256ExpandWithInfo(hex(v.prk), v.info, 64)->hex(),
                      std::string(v.okm).substr(0, 128));
        }
    }
    kit::Data prk = hex(vectors[0].prk);
    // The limits of the length: 0 succeeds with empty data, 8,160 bytes use all 255 blocks, and
    // 8,161 would need a 256th and must fail.
    EXPECT_EQ(HDKFSHA256ExpandWithInfo(prk, kit::Data(), 0), kit::Data());
    EXPECT_EQ(HDKFSHA256ExpandWithInfo(prk, kit::Data(), 255 * 32)->length(), 255u * 32);
    EXPECT_FALSE(HDKFSHA256ExpandWithInfo(prk, kit::Data(), 255 * 32 + 1));
}

// RFC 6070's passwords and salts, first 16 bytes of their 4,096-iteration outputs.
TEST(SyncCryptoTest, PassphraseKeyIsSixteenBytesOfPBKDF2SHA1) {
    // These outputs are fixed by the iteration count and key size inside the function; changing
    // either would change the key that a given passphrase yields.
    EXPECT_EQ(weaveKeyDataFromPassphrase("password", "salt")->hex(),
              "4b007901b765489abead49d926f721d0");
    EXPECT_EQ(weaveKeyDataFromPassphrase("passwordPASSWORDpassword",
                                         "saltSALTsaltSALTsaltSALTsaltSALTsalt")
                  ->hex(),
              "3d2eec4fe41c849b80c8d83662c0e44a");
    // Both texts end at their first zero byte.
    EXPECT_EQ(weaveKeyDataFromPassphrase("password\0more"sv, "salt\0more"sv),
              weaveKeyDataFromPassphrase("password", "salt"));
    EXPECT_FALSE(isValidWeaveV2SyncKey("a-bcdef-ghijk-mnpqr-stuvw-xyz23"));
    // This text has 26 characters, all in the friendly alphabet, so the friendly decoder would
    // take it; the answer here is still false.
    EXPECT_FALSE(isValidWeaveV3SyncKey("abcdefghijkmnpqrstuvwxyz23"));
}

TEST(SyncCryptoTest, EncodingEdgeCases) {
    // The lax Base64 decoder the sync code reads server text with.
    EXPECT_EQ(kit::Data::fromBase64Lax("Zm9v\nYmFy\n"), kit::Data("foobar"sv));
    EXPECT_EQ(kit::Data::fromBase64Lax("Zm9v#Ym,Fy"), kit::Data("foobar"sv));
    EXPECT_EQ(kit::Data::fromBase64Lax("=Zm9v"), kit::Data());
    EXPECT_EQ(kit::Data::fromBase64Lax("Zm9vYm"), kit::Data("foo"sv));

    struct LineCase {
        std::string_view bytes;
        std::uint32_t lineLength;
        const char* text;
    };
    // With length 8 the counter reaches 8 exactly at the last group, so a break ends the text;
    // with 6 the last group only brings the restarted counter to 4, so none follows.
    const LineCase lineCases[] = {
        {"foobar", 4, "Zm9v\nYmFy\n"},
        {"foobar", 0, "Zm9vYmFy"},
        {"foobar", 8, "Zm9vYmFy\n"},
        {"foobarx", 6, "Zm9vYmFy\neA=="},  // the counter passes 6 at 8, then restarts
        {"foobarx", 100, "Zm9vYmFyeA=="},
        {"", 4, ""},
    };
    for (const auto& c : lineCases) {
        EXPECT_EQ(base64EncodingWithLineLength(kit::Data(c.bytes), c.lineLength), c.text)
            << c.bytes << " " << c.lineLength;
    }

    EXPECT_EQ(bytes({10, 255}).hex(), "0aff");
    EXPECT_EQ(kit::Data::fromHex("0AfF"), bytes({10, 255}));
    // The strict decoder refuses an odd length and a bad digit, both of which base16Decoding
    // accepts in the table below.
    EXPECT_FALSE(kit::Data::fromHex("0af"));
    EXPECT_FALSE(kit::Data::fromHex("0g"));
    EXPECT_EQ(kit::Data::fromHex(""), kit::Data());

    struct Base16Case {
        std::string_view text;
        kit::Data bytes;
    };
    // strtol stops at the first character it can't read, so "g0" is 0, and it takes a sign, so
    // "-1" is minus one, cut to 0xff. In "0af" the lone "f" is ignored.
    const Base16Case base16Cases[] = {
        {"0aff", bytes({10, 255})}, {"0AFF", bytes({10, 255})}, {"0g", bytes({0})},
        {"g0", bytes({0})},         {"0af", bytes({10})},        {"a", kit::Data()},
        {"", kit::Data()},          {"-1", bytes({0xff})},
    };
    for (const auto& c : base16Cases) EXPECT_EQ(base16Decoding(c.text), c.bytes) << c.text;

    struct Base36Case {
        kit::Data bytes;
        const char* text;
    };
    // Leading zero bytes don't change the number, so {0, 36} is just "10". For 65535 the
    // remainders by 36 are 15, 20, 14 and 1, which read backwards are "1EKF".
    const Base36Case base36Cases[] = {
        {bytes({35}), "Z"}, {bytes({0, 0}), "0"},          {bytes({1, 0}), "74"},
        {kit::Data(), "0"}, {bytes({0, 36}), "10"},         {bytes({0xff, 0xff}), "1EKF"},
    };
    for (const auto& c : base36Cases) EXPECT_EQ(base36Encoding(c.bytes), c.text) << c.text;
}

// RFC 4648, section 10.
TEST(SyncCryptoTest, Base32MatchesTheStandardVectors) {
    struct Vector {
        std::string_view bytes;
        const char* text;
    };
    // Lengths 1 to 5 reach every possible count of leftover bits. "foob" has 32 bits: six full
    // groups and 2 bits over make seven characters and one "=".
    const Vector vectors[] = {
        {"", ""},
        {"f", "MY======"},
        {"fo", "MZXQ===="},
        {"foo", "MZXW6==="},
        {"foob", "MZXW6YQ="},
        {"fooba", "MZXW6YTB"},
        {"foobar", "MZXW6YTBOI======"},
    };
    for (const auto& v : vectors) EXPECT_EQ(base32Encoding(kit::Data(v.bytes)), v.text);
    // The account name's digest: 20 bytes give 32 characters and no padding.
    EXPECT_EQ(base32Encoding(kit::Data(std::string(20, 'x'))).size(), 32u);
}

// Expected texts from an independent encoder: Python's base64.b32encode of each key,
// lower-cased, "l" written "8", "o" written "9", padding removed.
TEST(SyncCryptoTest, FriendlyBase32MatchesAnIndependentEncoderAndDecodesEitherCase) {
    struct Vector {
        const char* key;
        const char* text;
    };
    // The last row shows the filler bits: the 26th character holds the final three ones and two
    // zeros, 11100, which is 28 and written "4" rather than "7".
    const Vector vectors[] = {
        {"bda4e96c6660c9cb1c785fef90fee5b6", "xws9s3dgmde4whdy87xzb7xfwy"},
        {"f8d3cbe83a854baa922c321a464a631c", "7dj4x2b2qvf2vermginemstddq"},
        {"2b486a27fdd5cad5f4616b88cca2d71e", "fneguj752xfn85dbn9emziwxdy"},
        {"d0d3f83e0f04edafe5bcf78760bbf748", "2dj7qpqpatw27zn466dwb97xja"},
        {"73e80f3c1bb415ddfc27b441d9176277", "9pua6pa3wqk537bhwra5sf3c94"},
        {"bcf05fce758fb6f669d9671685adbed6", "xtyf7ttvr63pm29zm48i88n62y"},
        {"00000000000000000000000000000000", "aaaaaaaaaaaaaaaaaaaaaaaaaa"},
        {"ffffffffffffffffffffffffffffffff", "77777777777777777777777774"},
    };
    // Each row is checked in both directions, then decoded again in upper case; digits stay as
    // they are.
    for (const auto& v : vectors) {
        EXPECT_EQ(userfriendlyBase32Encoding(hex(v.key)), v.text);
        EXPECT_EQ(userfriendlyBase32Decoding(v.text), hex(v.key)) << v.text;
        std::string upper(v.text);
        // The cast to unsigned char matters because toupper is undefined for negative values other
        // than EOF.
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(userfriendlyBase32Decoding(upper), hex(v.key)) << upper;
    }
    // The texts with a bad character still have 26 characters, so they pass the length check and
    // are refused by the alphabet lookup itself.
    const char* refused[] = {
        "xws9s3dgmde4whdy87xzb7xfw",    // 25 characters
        "xws9s3dgmde4whdy87xzb7xfwyy",  // 27
        "xws9s3dgmde4whdy87xzb7xfw1",   // "1" is not in the alphabet
        "xws9s3dgmde4whdy87xzb7xfwl",   // nor "l"
        "xws9s3dgmde4whdy87xzb7xfwo",   // nor "o"
        "xws9s3dgmde4-hdy87xzb7xfwy",   // dashes are removed by the caller
        "",
    };
    for (const char* text : refused) EXPECT_FALSE(userfriendlyBase32Decoding(text)) << text;
}

}  // namespace
}  // namespace tavrin
