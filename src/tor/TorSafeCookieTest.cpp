#include "tor/TorSafeCookie.h"

#include <gtest/gtest.h>

#include <string>

#include "tor/HexTestSupport.h"

namespace tavrin {
namespace {

const std::string kCookie(32, '\x5a');
const std::string kClientNonce(32, '\x01');
const std::string kServerNonce(32, '\x02');
// HMAC-SHA256 of cookie | client nonce | server nonce, computed independently (Python's hmac).
const std::string kServerHashHex =
    "A253CC6808F3C8642966089F896AA9E585C9E4DEE7F126D4656B254BE231DC48";
const std::string kClientHashHex =
    "5c5e2d08b69452517f71726f9264f023f7943c5e881412ef89606a9655447da6";

std::string challengeReply(const std::string& serverHashHex, const std::string& serverNonce) {
    return "250 AUTHCHALLENGE SERVERHASH=" + serverHashHex +
           " SERVERNONCE=" + test::upperHex(serverNonce) + "\r\n";
}

TEST(TorSafeCookieTest, ChallengeCarriesClientNonceInHex) {
    TorSafeCookie handshake(kCookie, kClientNonce);
    EXPECT_EQ(handshake.challengeCommand(),
              "AUTHCHALLENGE SAFECOOKIE "
              "0101010101010101010101010101010101010101010101010101010101010101\n");
}

TEST(TorSafeCookieTest, RightServerHashGivesTheClientHash) {
    TorSafeCookie handshake(kCookie, kClientNonce);
    EXPECT_EQ(test::upperHex(TorSafeCookie::serverHash(kCookie, kClientNonce, kServerNonce)),
              kServerHashHex);
    auto answer = handshake.respond(challengeReply(kServerHashHex, kServerNonce));
    ASSERT_EQ(answer.outcome, TorSafeCookie::Outcome::authenticate);
    EXPECT_EQ(answer.command, "AUTHENTICATE " + kClientHashHex + "\n");
}

TEST(TorSafeCookieTest, PeerThatDoesNotKnowTheCookieIsRefused) {
    TorSafeCookie handshake(kCookie, kClientNonce);
    std::string otherCookie(32, '\x5b');
    std::string forged =
        test::upperHex(TorSafeCookie::serverHash(otherCookie, kClientNonce, kServerNonce));
    auto answer = handshake.respond(challengeReply(forged, kServerNonce));
    EXPECT_EQ(answer.outcome, TorSafeCookie::Outcome::wrongServerHash);
    EXPECT_TRUE(answer.command.empty()) << "nothing derived from the cookie goes to that peer";

    // A hash made for another server nonce than the one sent is just as wrong.
    auto replayed = handshake.respond(challengeReply(kServerHashHex, std::string(32, '\x03')));
    EXPECT_EQ(replayed.outcome, TorSafeCookie::Outcome::wrongServerHash);
}

TEST(TorSafeCookieTest, RepliesThatAreNoChallengeAnswer) {
    TorSafeCookie handshake(kCookie, kClientNonce);
    const std::string nonce = test::upperHex(kServerNonce);
    for (const std::string& reply : {
             std::string("513 Invalid base16 client nonce\r\n"),
             std::string("250 OK\r\n"),
             "250 AUTHCHALLENGE SERVERNONCE=" + nonce + "\r\n",
             "250 AUTHCHALLENGE SERVERHASH=" + kServerHashHex + "\r\n",
             "250 AUTHCHALLENGE SERVERHASH=" + kServerHashHex.substr(2) + " SERVERNONCE=" + nonce +
                 "\r\n",
             "250 AUTHCHALLENGE SERVERHASH=ZZ" + kServerHashHex.substr(2) +
                 " SERVERNONCE=" + nonce + "\r\n",
         }) {
        EXPECT_EQ(handshake.respond(reply).outcome, TorSafeCookie::Outcome::notAChallenge) << reply;
    }
}

TEST(TorSafeCookieTest, EveryHandshakeHasItsOwnNonce) {
    EXPECT_NE(TorSafeCookie(kCookie).challengeCommand(), TorSafeCookie(kCookie).challengeCommand());
}

}  // namespace
}  // namespace tavrin
