#include "kit/security/KeyDerivation.h"

#include <gtest/gtest.h>

#include "kit/security/SecureRandom.h"

namespace kit {
namespace {

TEST(KeyDerivationTest, HMACMatchesTheStandardVector) {
    Data tag = KeyDerivation::hmacSHA256(Data(std::string_view("Jefe")),
                                         Data(std::string_view("what do ya want for nothing?")));
    EXPECT_EQ(tag.hex(), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(KeyDerivationTest, PBKDF2MatchesTheStandardVector) {
    auto key = KeyDerivation::pbkdf2SHA256(Data(std::string_view("passwd")),
                                           Data(std::string_view("salt")), 1, 64);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->hex(),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    EXPECT_FALSE(KeyDerivation::pbkdf2SHA256(Data(), Data(), 0, 32));
}

TEST(KeyDerivationTest, ConstantTimeEqualsComparesBytesAndLength) {
    Data a(std::string_view("abc"));
    EXPECT_TRUE(KeyDerivation::constantTimeEquals(a, Data(std::string_view("abc"))));
    EXPECT_FALSE(KeyDerivation::constantTimeEquals(a, Data(std::string_view("abd"))));
    EXPECT_FALSE(KeyDerivation::constantTimeEquals(a, Data(std::string_view("ab"))));
    EXPECT_TRUE(KeyDerivation::constantTimeEquals(Data(), Data()));
}

TEST(KeyDerivationTest, RandomBytesHaveTheLengthAskedAndDiffer) {
    auto a = SecureRandom::bytes(16);
    auto b = SecureRandom::bytes(16);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->length(), 16u);
    EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace kit
