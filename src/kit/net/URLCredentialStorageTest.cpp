#include "kit/net/URLCredentialStorage.h"

#include <gtest/gtest.h>

namespace kit {
namespace {

class URLCredentialStorageTest : public ::testing::Test {
  protected:
    void SetUp() override { URLCredentialStorage::shared().removeAll(); }
    void TearDown() override { URLCredentialStorage::shared().removeAll(); }
};

TEST_F(URLCredentialStorageTest, DefaultCredentialBySpace) {
    auto& storage = URLCredentialStorage::shared();
    URLProtectionSpace space("Site.Test", 8080, "HTTP", "Members",
                             kURLAuthenticationMethodHTTPBasic);
    URLCredential alice("alice", "secret", URLCredentialPersistence::ForSession);
    URLCredential bob("bob", "hunter2", URLCredentialPersistence::Permanent);
    storage.setCredential(alice, space);
    EXPECT_FALSE(storage.defaultCredentialForProtectionSpace(space));
    storage.setDefaultCredential(bob, space);

    // host and protocol compare without case; port, realm and method must match
    URLProtectionSpace same("site.test", 8080, "http", "Members",
                            kURLAuthenticationMethodHTTPBasic);
    EXPECT_EQ(storage.defaultCredentialForProtectionSpace(same), bob);
    EXPECT_EQ(storage.credentialsForProtectionSpace(same).size(), 2u);
    for (const auto& other :
         {URLProtectionSpace("site.test", 80, "http", "Members", kURLAuthenticationMethodHTTPBasic),
          URLProtectionSpace("site.test", 8080, "http", "Other", kURLAuthenticationMethodHTTPBasic),
          URLProtectionSpace("site.test", 8080, "http", "Members",
                             kURLAuthenticationMethodHTTPDigest)}) {
        EXPECT_FALSE(storage.defaultCredentialForProtectionSpace(other));
    }
    storage.removeCredential(bob, space);
    EXPECT_FALSE(storage.defaultCredentialForProtectionSpace(space));
    EXPECT_EQ(storage.credentialsForProtectionSpace(space).size(), 1u);
}

TEST_F(URLCredentialStorageTest, CredentialWithoutPersistenceIsNotKept) {
    auto& storage = URLCredentialStorage::shared();
    URLProtectionSpace space("site.test", 443, "https", "r", kURLAuthenticationMethodHTTPDigest);
    storage.setDefaultCredential(URLCredential("u", "p", URLCredentialPersistence::None), space);
    EXPECT_TRUE(storage.allCredentials().empty());
    EXPECT_TRUE(space.receivesCredentialSecurely());
}

}  // namespace
}  // namespace kit
