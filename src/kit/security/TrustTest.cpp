/*
 * Runs Trust against certificates made for the test and compares the verdicts. The fixture puts
 * its own CA where OpenSSL looks for system roots, so a good leaf is Unspecified until a test adds
 * anchors. The tests then vary one thing at a time: the certificate, the host, the anchors, the
 * signature or the time. The TrustCreateTest cases need no fixture, because create() parses
 * without consulting any roots.
 */
#include "kit/security/Trust.h"

#include <gtest/gtest.h>

#include <optional>

#include "kit/security/TestCertificates.h"
#include "kit/security/TrustedCAScope.h"

namespace kit {
namespace {

using test::TestCertificates;

// The run's CA stands in for the system roots through OpenSSL's SSL_CERT_FILE.
class TrustTest : public ::testing::Test {
  protected:
    // Must run before evaluate(), which reads the default root locations anew each time it builds
    // a store.
    void SetUp() override { trustedCA_.emplace(certs_.ca(), "trust-test-"); }
    void TearDown() override { trustedCA_.reset(); }

    // Also checks that the stored result() agrees with the value handed back through the
    // reference.
    static Trust::Result evaluate(const CertificateData& leaf, const std::string& host) {
        auto trust = Trust::create({leaf}, host);
        EXPECT_TRUE(trust);
        Trust::Result result = Trust::Result::Invalid;
        EXPECT_EQ(trust->evaluate(result), Trust::StatusSuccess);
        EXPECT_EQ(trust->result(), result);
        return result;
    }

    TestCertificates certs_;
    std::optional<test::TrustedCAScope> trustedCA_;
};

TEST_F(TrustTest, ResultCodeForEachCertificate) {
    struct Case {
        const char* name;
        CertificateData leaf;
        std::string host;
        Trust::Result expected;
    };
    const Case cases[] = {
        {"good", certs_.server({"site.test"}).der, "site.test", Trust::Result::Unspecified},
        {"good, host in capitals", certs_.server({"site.test"}).der, "SITE.test",
         Trust::Result::Unspecified},
        {"good, IP address", certs_.server({"127.0.0.1"}).der, "127.0.0.1",
         Trust::Result::Unspecified},
        {"wildcard", certs_.server({"*.site.test"}).der, "www.site.test",
         Trust::Result::Unspecified},
        {"expired", certs_.expired({"site.test"}).der, "site.test",
         Trust::Result::RecoverableTrustFailure},
        {"not yet valid", certs_.server({"site.test"}, 86400, 2 * 86400).der, "site.test",
         Trust::Result::RecoverableTrustFailure},
        {"self-signed", TestCertificates::selfSigned({"site.test"}).der, "site.test",
         Trust::Result::RecoverableTrustFailure},
        {"wrong host", certs_.server({"other.test"}).der, "site.test",
         Trust::Result::RecoverableTrustFailure},
        {"wildcard does not cover two labels", certs_.server({"*.test"}).der, "a.site.test",
         Trust::Result::RecoverableTrustFailure},
        {"wrong IP address", certs_.server({"127.0.0.2"}).der, "127.0.0.1",
         Trust::Result::RecoverableTrustFailure},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(evaluate(c.leaf, c.host), c.expected) << c.name;
    }
}

// The CA is the one the fixture installs as a system root; passing it as an anchor is what turns
// Unspecified into Proceed.
TEST_F(TrustTest, AnchorAddedByTheAppGivesProceed) {
    auto trust = Trust::create({certs_.server({"site.test"}).der}, "site.test");
    trust->setAnchorCertificates({certs_.ca().der});
    trust->setAnchorCertificatesOnly(true);
    Trust::Result result{};
    ASSERT_EQ(trust->evaluate(result), Trust::StatusSuccess);
    EXPECT_EQ(result, Trust::Result::Proceed);
    EXPECT_TRUE(Trust::isTrusted(result));
}

// SSL_CERT_FILE still names the CA that signed the leaf, so the failure shows that evaluate()
// skipped the default paths.
TEST_F(TrustTest, AnchorsOnlyIgnoresTheSystemRoots) {
    TestCertificates otherCA;
    auto trust = Trust::create({certs_.server({"site.test"}).der}, "site.test");
    trust->setAnchorCertificates({otherCA.ca().der});
    trust->setAnchorCertificatesOnly(true);
    Trust::Result result{};
    ASSERT_EQ(trust->evaluate(result), Trust::StatusSuccess);
    EXPECT_EQ(result, Trust::Result::RecoverableTrustFailure);
    EXPECT_FALSE(trust->failureReason().empty());
}

TEST_F(TrustTest, TamperedSignatureIsFatal) {
    CertificateData leaf = certs_.server({"site.test"}).der;
    // XOR with a non-zero value is sure to change the byte. The certificate's structure stays
    // intact, so create() still accepts it and the damage shows up only in evaluate().
    leaf[leaf.size() - 3] ^= 0x55;  // inside the signature's bytes
    auto trust = Trust::create({leaf}, "site.test");
    ASSERT_TRUE(trust);
    Trust::Result result{};
    ASSERT_EQ(trust->evaluate(result), Trust::StatusSuccess);
    EXPECT_EQ(result, Trust::Result::FatalTrustFailure);
}

TEST_F(TrustTest, VerifyTimeDecidesExpiry) {
    auto trust = Trust::create({certs_.server({"site.test"}).der}, "site.test");
    // 30 * 86400 is 2,592,000 seconds, or 30 days ahead. The test relies on the default server
    // certificate running out before then.
    trust->setVerifyTime(static_cast<std::int64_t>(::time(nullptr)) + 30 * 86400);
    Trust::Result result{};
    ASSERT_EQ(trust->evaluate(result), Trust::StatusSuccess);
    EXPECT_EQ(result, Trust::Result::RecoverableTrustFailure);
}

TEST(TrustCreateTest, RefusesEmptyOrUnparsableChains) {
    EXPECT_FALSE(Trust::create({}, "site.test"));
    EXPECT_FALSE(Trust::create({CertificateData{0x30, 0x03, 0x01, 0x02}}, "site.test"));
    TestCertificates certs;
    CertificateData trailing = certs.ca().der;
    // The certificate itself still parses; the one byte left over makes parseDER refuse it.
    trailing.push_back(0);
    EXPECT_FALSE(Trust::create({trailing}, "site.test"));
}

// Invalid is distinct from OtherError, which evaluate() leaves when it could not run.
TEST(TrustCreateTest, NotEvaluatedIsInvalid) {
    TestCertificates certs;
    auto trust = Trust::create({certs.ca().der}, "");
    ASSERT_TRUE(trust);
    EXPECT_EQ(trust->result(), Trust::Result::Invalid);
}

}  // namespace
}  // namespace kit
