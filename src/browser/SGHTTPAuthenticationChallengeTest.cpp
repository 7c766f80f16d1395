#include "browser/SGHTTPAuthenticationChallenge.h"

#include <gtest/gtest.h>

#include "browser/SGHTTPURLProtocol.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/net/URLCredentialStorage.h"

namespace tavrin {
namespace {

// A sender that is never asked anything here.
class IdleSender : public kit::URLAuthenticationChallengeSender {
  public:
    void useCredential(const kit::URLCredential&,
                       const std::shared_ptr<kit::URLAuthenticationChallenge>&) override {}
    void continueWithoutCredential(
        const std::shared_ptr<kit::URLAuthenticationChallenge>&) override {}
    void cancelAuthenticationChallenge(
        const std::shared_ptr<kit::URLAuthenticationChallenge>&) override {}
};

std::shared_ptr<kit::HTTPMessage> answer(const std::string& url, const std::string& raw) {
    auto message = kit::HTTPMessage::createEmptyResponse();
    message->setURL(url);
    EXPECT_TRUE(message->appendBytes(raw));
    EXPECT_TRUE(message->isHeaderComplete());
    return message;
}

std::shared_ptr<SGHTTPAuthenticationChallenge> challengeFor(const std::string& url,
                                                            const std::string& raw,
                                                            long failures = 0) {
    auto requestURL = *kit::URL::URLWithString(url);
    auto response = answer(url, raw);
    auto failure = kit::HTTPURLResponse::create(requestURL, response->statusCode(), "HTTP/1.1",
                                                response->headerFields());
    return SGHTTPAuthenticationChallenge::make(*response, requestURL, failures, failure,
                                               std::make_shared<IdleSender>());
}

class SGHTTPAuthenticationChallengeTest : public ::testing::Test {
  protected:
    void SetUp() override { kit::URLCredentialStorage::shared().removeAll(); }
    void TearDown() override { kit::URLCredentialStorage::shared().removeAll(); }
    kit::test::TemporarySandbox sandbox_;
};

TEST_F(SGHTTPAuthenticationChallengeTest, ProtectionSpaceNamesTheServerTheRequestWentTo) {
    struct Case {
        const char* name;
        std::string url;
        std::string raw;
        std::string host;
        int port;
        std::string protocol;
        std::string realm;
        std::string method;
    };
    const Case cases[] = {
        {"basic on port 8080", "http://site.test:8080/private",
         "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"Staff\"\r\n\r\n", "site.test", 8080,
         "http", "Staff", kit::kURLAuthenticationMethodHTTPBasic},
        {"https without a port", "https://site.test/private",
         "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"Staff\"\r\n\r\n", "site.test", 443,
         "https", "Staff", kit::kURLAuthenticationMethodHTTPBasic},
        {"http without a port", "http://site.test/",
         "HTTP/1.1 407 No\r\nProxy-Authenticate: Basic realm=\"p\"\r\n\r\n", "site.test", 80,
         "http", "p", kit::kURLAuthenticationMethodHTTPBasic},
        {"digest", "http://site.test:81/d",
         "HTTP/1.1 401 No\r\nWWW-Authenticate: Digest realm=\"vault\", nonce=\"n1\", "
         "qop=\"auth\"\r\n\r\n",
         "site.test", 81, "http", "vault", kit::kURLAuthenticationMethodHTTPDigest},
        // a domain list naming another site does not move the space there
        {"digest with a foreign domain list", "http://site.test:81/d",
         "HTTP/1.1 401 No\r\nWWW-Authenticate: Digest realm=\"vault\", nonce=\"n1\", "
         "domain=\"http://bank.test/\"\r\n\r\n",
         "site.test", 81, "http", "vault", kit::kURLAuthenticationMethodHTTPDigest},
    };
    for (const auto& c : cases) {
        auto challenge = challengeFor(c.url, c.raw, 2);
        ASSERT_TRUE(challenge) << c.name;
        const auto& space = challenge->protectionSpace();
        EXPECT_EQ(space.host(), c.host) << c.name;
        EXPECT_EQ(space.port(), c.port) << c.name;
        EXPECT_EQ(space.protocol(), c.protocol) << c.name;
        EXPECT_EQ(space.realm(), c.realm) << c.name;
        EXPECT_EQ(space.authenticationMethod(), c.method) << c.name;
        EXPECT_EQ(challenge->previousFailureCount(), 2) << c.name;
        EXPECT_FALSE(challenge->proposedCredential()) << c.name;
        ASSERT_TRUE(challenge->HTTPAuthentication()) << c.name;
        ASSERT_TRUE(challenge->error()) << c.name;
        EXPECT_EQ(challenge->error()->domain(), SGHTTPURLProtocol::kErrorDomain) << c.name;
        EXPECT_EQ(challenge->error()->code(), 401) << c.name;
        EXPECT_EQ(challenge->error()->localizedDescription(), "Failed to authenticate") << c.name;
        ASSERT_TRUE(challenge->failureResponse()) << c.name;
    }
}

TEST_F(SGHTTPAuthenticationChallengeTest, AnswersThatCannotBecomeAChallenge) {
    const std::pair<const char*, std::string> cases[] = {
        {"NTLM only", "HTTP/1.1 401 No\r\nWWW-Authenticate: NTLM\r\n\r\n"},
        {"Negotiate only", "HTTP/1.1 401 No\r\nWWW-Authenticate: Negotiate\r\n\r\n"},
        {"no challenge field", "HTTP/1.1 401 No\r\nContent-Length: 0\r\n\r\n"},
        {"digest without nonce", "HTTP/1.1 401 No\r\nWWW-Authenticate: Digest realm=\"r\"\r\n\r\n"},
    };
    for (const auto& [name, raw] : cases) {
        EXPECT_FALSE(challengeFor("http://site.test/", raw)) << name;
    }
}

TEST_F(SGHTTPAuthenticationChallengeTest, ProposesTheStoredDefaultForItsSpace) {
    kit::URLCredential stored("alice", "secret", kit::URLCredentialPersistence::ForSession);
    kit::URLProtectionSpace space("site.test", 8080, "http", "Staff",
                                  kit::kURLAuthenticationMethodHTTPBasic);
    kit::URLCredentialStorage::shared().setDefaultCredential(stored, space);
    const std::string raw = "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"Staff\"\r\n\r\n";

    auto same = challengeFor("http://site.test:8080/x", raw);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->proposedCredential(), stored);

    // another port or another realm is another space
    EXPECT_FALSE(challengeFor("http://site.test:8081/x", raw)->proposedCredential());
    EXPECT_FALSE(challengeFor("http://site.test:8080/x",
                              "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"Other\"\r\n\r\n")
                     ->proposedCredential());
}

}  // namespace
}  // namespace tavrin
