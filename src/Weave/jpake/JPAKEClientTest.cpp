// The pairing client's parts, and one exchange with a scripted service in the test's own process
// (TLS, through the URL protocol and an in-process SOCKS server, the manual clock moving the
// polls) whose peer is a J-PAKE party of our own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "Weave/jpake/JPAKEClient.h"
#include "Weave/jpake/JPAKEProtocolTestSupport.h"
#include "Weave/jpake/JPAKEKeys.h"
#include "Weave/jpake/JPAKEParty.h"
#include "Weave/jpake/JPAKEReporter.h"
#include "Weave/jpake/JPAKEStrings.h"
#include "browser/SGHTTPURLProtocol.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/net/URLProtocol.h"
#include "kit/security/AES.h"
#include "kit/security/KeyDerivation.h"
#include "kit/security/SecureRandom.h"
#include "kit/security/TestCertificates.h"
#include "kit/security/TrustedCAScope.h"
#include "settings/SettingsFile.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {
namespace {

using kit::test::LoopbackHTTPServer;
using kit::test::ReceivedRequest;
using kit::test::ServerConnection;

// Checks the string, key and message helpers on fixed inputs, then drives whole exchanges over
// HTTP and compares what each side saw. The fixture is the client's delegate and records its
// callbacks, while ScriptedPeer answers the requests and keeps a list of them; ScriptedExchange
// ties a peer, a server, a reporter and a client together. An exchange advances only in steps:
// runScripted starts the client, waits for a pending poll, copies the secret from the shown code
// to the peer, then moves the clock, until a payload or an error arrives. The peer's state is used
// from both sides, so its mutex guards it.
kit::Value parsed(const std::string& text) { return kit::JSON::parse(text).value(); }

// The secret takes the low five bits as an index into its 32 characters, the identifier the low
// four bits as a hex digit. For 0x4a these are 01010, which is 10 and gives 'k', and 1010, which
// gives 'a'. The higher bits are dropped, so 0x20 gives the same as 0x00.
TEST(JPAKEStringsTest, EachCharacterTakesTheLowBitsOfOneRandomByte) {
    struct Case {
        std::uint8_t byte;
        char secret;
        char identifier;
    };
    // 0x0b pins the gap in the alphabet: index 11 is 'm', because 'l' is left out. 0x18 is index
    // 24, the first digit, '2', after the 24 letters.
    const Case cases[] = {
        {0x00, 'a', '0'}, {0x1f, '9', 'f'}, {0x20, 'a', '0'}, {0xff, '9', 'f'},
        {0x0b, 'm', 'b'}, {0x18, '2', '8'}, {0x4a, 'k', 'a'}, {0x10, 's', '0'},
    };
    for (const auto& c : cases) {
        // Converted to int because a std::uint8_t would be printed as a character.
        SCOPED_TRACE(int(c.byte));
        const kit::Data bytes(&c.byte, 1);
        EXPECT_EQ(jpakeSecretFromBytes(bytes), std::string(1, c.secret));
        EXPECT_EQ(jpakeClientIdentifierFromBytes(bytes), std::string(1, c.identifier));
    }

    // These strings are random, so only length and character set can be checked; several rounds
    // make a stray character likelier to show.
    for (int round = 0; round < 20; ++round) {
        auto secret = stringWithJPAKESecret();
        ASSERT_TRUE(secret);
        EXPECT_EQ(secret->size(), 8u);
        EXPECT_EQ(secret->find_first_not_of(kJPAKESecretAlphabet), std::string::npos) << *secret;
        auto identifier = stringWithJPAKEClientIdentifier();
        ASSERT_TRUE(identifier);
        EXPECT_EQ(identifier->size(), 256u);
        EXPECT_EQ(identifier->find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    // Exactly 32 characters let five bits reach each of them equally often, with no remainder to
    // reject.
    EXPECT_EQ(kJPAKESecretAlphabet.size(), 32u);
    for (char left_out : {'l', 'o', '0', '1'}) {
        EXPECT_EQ(kJPAKESecretAlphabet.find(left_out), std::string::npos);
    }
}

// The secret is cut after its fourth character, and the channel follows unchanged whatever its
// length or own hyphens. runScripted relies on these fixed positions to get the secret back out of
// the code.
TEST(JPAKEStringsTest, TheCodeIsBothHalvesOfTheSecretAndTheChannel) {
    EXPECT_EQ(jpakeCode("abcdefgh", "a3k9q"), "abcd-efgh-a3k9q");
    EXPECT_EQ(jpakeCode("abcdefgh", "7"), "abcd-efgh-7");
    EXPECT_EQ(jpakeCode("23456789", "a-long-channel-id"), "2345-6789-a-long-channel-id");
}

// A fixed master key makes the derivation repeatable, so the two 32-byte results can be compared
// with known values. A change in the info text, the hash or the order of the two keys would show
// here.
TEST(JPAKEKeysTest, TheKeysAreTheExpansionOfTheSharedKey) {
    std::vector<std::uint8_t> master(32);
    for (std::size_t i = 0; i < master.size(); ++i) master[i] = std::uint8_t(i);
    auto keys = JPAKEKeys::withMasterKey(kit::Data(master));
    ASSERT_TRUE(keys);
    // HKDF-Expand with SHA-256 of the bytes 0 to 31 and "Sync-AES_256_CBC-HMAC256".
    EXPECT_EQ(keys->cryptoKey().hex(),
              "9d977e8393006effaab5383e9c98520295c9052ba7964a6478b4714a3e807621");
    EXPECT_EQ(keys->hmacKey().hex(),
              "b249b92a23ba04f3e804991187816fba2fe8081fdbe623f93dcca6556fbf9542");
}

// The .invalid top-level domain is reserved and never resolves in public DNS, so a build with this
// setting cannot reach a real host by accident.
TEST(JPAKEClientErrorsTest, TheServiceShipsUnderTheReservedDomainUntilItHasAnAddress) {
    auto value = kit::Bundle::main()->objectForInfoDictionaryKey(JPAKEClient::kServiceURLKey);
    auto url = kit::URL::URLWithString(value.string().value_or(""));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_TRUE(url->host().value_or("").ends_with(".invalid")) << url->absoluteString();
}

// The envelope is compared as a parsed value, so spacing in the expected text does not matter.
TEST(JPAKEClientErrorsTest, MessagesAndErrors) {
    EXPECT_EQ(JPAKEClient::messageWithType("receiver1", kit::Value::dictionary({{"a", 1}})),
              parsed(R"({"type": "receiver1", "payload": {"a": 1}})"));
    auto error = JPAKEClient::errorWithCode(2, "The server returned an invalid response");
    EXPECT_EQ(error.domain(), "JPAKEClientErrorDomain");
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(error.localizedDescription(), "The server returned an invalid response");
}

// The other device, scripted: answers each of our PUTs at the next GET with its own message,
// made by a J-PAKE party of the test, under ETag fields of varying case.
struct ScriptedPeer {
    // answer holds this for its whole run; the test side takes it to write the secret and to read
    // the recorded requests.
    std::mutex mutex;
    std::string secret;  // set when the code is shown
    // Made when step 1 is answered and kept for step 2, since a J-PAKE party needs its own random
    // exponents from the first message again for the second message and the key.
    std::shared_ptr<JPAKEParty> party;
    kit::Value receiver1;
    kit::Value receiver2;
    // Set while step 2 is answered. Step 3 encrypts with keys derived from it, and the test later
    // decrypts the client's confirmation with the same ones.
    std::optional<kit::Data> key;
    int step = 0;            // the last PUT's message number
    // Each PUT clears this and the answer sets it, so one step's message goes out once and further
    // GETs get 304.
    bool answered = false;   // whether this step's answer went out
    // Makes the first poll of step 2 come back empty, so that the exchange also covers a repeated
    // poll with an unchanged condition.
    bool notModifiedOnce = true;
    std::vector<ReceivedRequest> seen;

    // Both the plaintext of "sender3" and the value the tests expect the delegate to receive.
    kit::Value credentials = kit::Value::dictionary(
        {{"account", "a@example.test"}, {"password", "p"}, {"synckey", "k"}, {"serverURL", ""}});

    // What "sender3" gets wrong, if anything.
    enum class Fault {
        // Each fault changes one stage of sender3 and leaves the others intact, so a refusal can
        // be traced to that stage.
        none, upperCaseHMAC, hmac62, hmacOverBytes, shortIV, noCiphertext, badPadding, notUTF8,
        notJSON,
    };
    Fault fault = Fault::none;

    // Serializes, encrypts under the crypto key, encodes as base64, then takes the HMAC of that
    // base64 text. The plaintext and padding faults come before the HMAC, so those messages still
    // carry a matching one and must be refused by a later check.
    kit::Value sender3(const JPAKEKeys& keys, const kit::Data& iv) const {
        kit::Data plaintext(kit::JSON::serialize(credentials).value());
        // The byte 0xff never occurs in UTF-8, so this plaintext decrypts well but cannot become
        // text.
        if (fault == Fault::notUTF8) plaintext = kit::Data(std::string_view("\xff\xfe{}"));
        if (fault == Fault::notJSON) plaintext = kit::Data(std::string_view("no JSON"));
        auto ciphertext = *kit::AES::encryptCBC256(keys.cryptoKey(), iv, plaintext, true);
        // The explicit length of 16 keeps the final zero byte, which a plain string_view would
        // drop, leaving 15 bytes. The last argument is false so that the block is encrypted
        // without padding being added.
        if (fault == Fault::badPadding) {
            // One block whose last byte is 0: no padding ends so.
            ciphertext = *kit::AES::encryptCBC256(
                keys.cryptoKey(), iv, kit::Data(std::string_view("no padding here\0", 16)), false);
        }
        std::string text = fault == Fault::noCiphertext ? "" : ciphertext.base64();
        // The client expects the HMAC over the base64 text as sent; this fault signs the raw
        // ciphertext with the right key instead.
        const kit::Data signedBytes = fault == Fault::hmacOverBytes ? ciphertext : kit::Data(text);
        std::string hmac = kit::KeyDerivation::hmacSHA256(keys.hmacKey(), signedBytes).hex();
        if (fault == Fault::upperCaseHMAC) {
            std::transform(hmac.begin(), hmac.end(), hmac.begin(), ::toupper);
        }
        // A SHA-256 HMAC has 32 bytes, hence 64 hex digits; 62 digits are still valid hex but one
        // byte short.
        if (fault == Fault::hmac62) hmac.resize(62);
        // Encryption used the full IV and only the sent copy is cut to 8 bytes. The HMAC does not
        // cover the IV, so it still matches.
        const kit::Data sentIV = fault == Fault::shortIV ? kit::Data(iv.bytes(), 8) : iv;
        return kit::Value::dictionary(
            {{"ciphertext", text}, {"IV", sentIV.base64()}, {"hmac", hmac}});
    }

    // A PUT stores the client's message and sets the step; the next GET is answered from that
    // step. Anything that is neither a new channel nor a PUT falls through to the polling branch,
    // reports included: one posted after "sender3" went out gets a 304 and is still recorded.
    void answer(const ReceivedRequest& r, ServerConnection& out) {
        std::lock_guard lock(mutex);
        seen.push_back(r);
        // The body is a JSON string, quotes included; the channel ch then becomes the path /ch.
        if (r.target == "/new_channel") return out.respond(200, {}, "\"ch\"");
        if (r.method == "PUT") {
            const kit::Value message = parsed(r.body);
            // The last character of the type is the message number: "receiver2" ends in '2', which
            // gives 2. The array of field names below is indexed with step - 1, so only numbers 1
            // to 3 are allowed.
            step = message["type"].string()->back() - '0';
            if (step == 1) receiver1 = message["payload"];
            if (step == 2) receiver2 = message["payload"];
            answered = false;
            const char* names[] = {"etag", "ETAG", "ETag"};
            return out.respond(200, {{names[step - 1], "\"p" + std::to_string(step) + "\""}}, "");
        }
        // The order of the tests matters: the exchange runs only for an unanswered step 2, so
        // polls of other steps do not use up the single extra 304.
        if (answered || (step == 2 && std::exchange(notModifiedOnce, false))) {
            return out.respond(304, {}, "");
        }
        answered = true;
        kit::Value payload;
        std::vector<std::pair<std::string, std::string>> fields;
        if (step == 1) {
            // The party cannot be made earlier because it needs the secret, which runScripted
            // supplies after the code is shown and before it lets the first poll run.
            party = JPAKEParty::partyWithPassword(secret, 3072, "sender", "receiver");
            payload = party->generateMessageOne();
            // Only this answer has an ETag. The later ones go without, so the client has to keep
            // the tag from its own last PUT.
            fields = {{"ETag", "\"g1\""}};
        } else if (step == 2) {
            // The client's first message goes into the party here, before the key is made.
            // "receiver2" is already stored by now, because the client sends it before it polls
            // for "sender2".
            payload = party->generateMessageTwoFromMessageOne(receiver1);
            key = party->generateKeyFromMessageTwo(receiver2);
        } else {
            auto keys = JPAKEKeys::withMasterKey(*key);
            // CBC needs an IV of one AES block, 16 bytes.
            auto iv = *kit::SecureRandom::bytes(16);
            payload = sender3(*keys, iv);
        }
        const std::string body = kit::JSON::serialize(
            JPAKEClient::messageWithType("sender" + std::to_string(step), payload)).value();
        out.respond(200, fields, body);
    }
};

// The pairing service at `server`, under a path that the client's absolute paths replace.
kit::URL baseURL(const LoopbackHTTPServer& server) {
    // The path /base/ shows which way targets are resolved: the peer must see /new_channel, not
    // /base/new_channel.
    return *kit::URL::URLWithString("https://pairing.test:" + std::to_string(server.port()) +
                                    "/base/");
}

// A scripted peer behind its server, with a reporter and a client of that service.
struct ScriptedExchange {
    // The fault is set in the body, which is early enough because the client sends nothing before
    // start.
    ScriptedExchange(JPAKEClientDelegate* delegate, const kit::test::TestCertificate& certificate,
                     ScriptedPeer::Fault fault = ScriptedPeer::Fault::none)
        : peer(std::make_shared<ScriptedPeer>()),
          server([p = peer](const ReceivedRequest& r, ServerConnection& out) { p->answer(r, out); },
                 certificate.certificatePEM, certificate.keyPEM),
          reporter(std::make_shared<JPAKEReporter>(baseURL(server))),
          client(baseURL(server), delegate, reporter) {
        peer->fault = fault;
    }

    // Members are initialized in this order, and it must stay so: the server's handler copies the
    // peer pointer, and the reporter and client need the port of a server that already exists.
    // Destruction runs the other way, the client first.
    std::shared_ptr<ScriptedPeer> peer;
    LoopbackHTTPServer server;
    std::shared_ptr<JPAKEReporter> reporter;
    JPAKEClient client;
};

// The callbacks only record. Tests compare the whole call list, so an extra, repeated or
// unexpected callback, such as a cancel, fails them as well.
class JPAKEClientTest : public test::JPAKEProtocolTest, public JPAKEClientDelegate {
  protected:

    void clientDidGenerateSecret(JPAKEClient&, const std::string& code) override {
        calls_.push_back("code");
        code_ = code;
    }
    void clientDidFailWithError(JPAKEClient&, const kit::Error& error) override {
        calls_.push_back("fail");
        error_ = error;
    }
    void clientDidReceivePayload(JPAKEClient&, const kit::Value& payload) override {
        calls_.push_back("payload");
        payload_ = payload;
    }
    void clientDidCancel(JPAKEClient&) override { calls_.push_back("cancel"); }

    // Runs the client's exchange with the scripted peer to its end, giving the peer the secret
    // once the code is shown and moving the clock to each poll.
    void runScripted(JPAKEClient& client, ScriptedPeer& peer) {
        client.start();
        while (payload_.isNull() && !error_) {
            // Waiting also ends on an error or a payload, since no further poll may be scheduled
            // then. A failed assertion here leaves only this helper, not the calling test, whose
            // own checks then see the incomplete state.
            ASSERT_TRUE(kit::RunLoop::current()->runUntil(
                [&] { return client.hasPendingTimer() || error_ || !payload_.isNull(); }, 30));
            if (!code_.empty()) {
                std::lock_guard lock(peer.mutex);
                // The code "abcd-efgh-ch" gives "abcd" from position 0 and "efgh" from position 5,
                // skipping the hyphen. Later rounds write the same secret again.
                peer.secret = code_.substr(0, 4) + code_.substr(5, 4);
            }
            // Far enough to bring the pending poll due. It comes after the secret is set, as that
            // poll may make the peer create its party.
            clock_.advance(2);
        }
    }

    static kit::URL base(const LoopbackHTTPServer& server) { return baseURL(server); }
    // The report texts the server has received, once every report has been answered.
    std::vector<std::string> reports(const LoopbackHTTPServer& server, JPAKEReporter& reporter) {
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(kit::RunLoop::current()->runUntil(
            [&] { return !reporter.hasPendingReports(); }, 30));
        std::vector<std::string> texts;
        for (const auto& r : server.requests()) {
            // A report without the log field is kept as an empty text, so it still counts in the
            // comparison. The list covers the server's whole life, not just the time since the
            // last call.
            if (r.target == "/report") texts.push_back(r.field("X-KeyExchange-Log").value_or(""));
        }
        return texts;
    }

    // The order of callbacks; the three fields after it hold what the last of each kind delivered.
    std::vector<std::string> calls_;
    std::string code_;
    std::optional<kit::Error> error_;
    kit::Value payload_;
};

// Calls the validators directly, without starting the client, and checks the result and the
// reports of each call separately.
TEST_F(JPAKEClientTest, EachValidatorSendsItsOwnReports) {
    LoopbackHTTPServer server(
        [](const ReceivedRequest&, ServerConnection& out) { out.respond(200, {}, ""); },
        good_.certificatePEM, good_.keyPEM);
    auto reporter = std::make_shared<JPAKEReporter>(base(server));
    JPAKEClient client(base(server), this, reporter);
    // The numbers are made up and prove nothing. They pass because the validators look at the form
    // of a message, not at its mathematics.
    const std::string proof = R"({"gr": "0a", "b": "0b", "id": "sender"})";
    const std::string one = R"({"gx1": "01", "gx2": "02", "zkp_x1": )" + proof +
                            R"(, "zkp_x2": )" + proof + "}";
    const std::string invalid = "jpake.error.invalid";
    const std::string wrong = "jpake.error.wrongmessage";
    struct Case {
        int expected;  // which validator: 1, 2 or 3
        std::string message;
        bool valid;
        // Kept apart from the result because a refusal need not send a report: an array as the
        // payload of "sender1" is refused silently, while a payload of the wrong kind in the other
        // two messages reports invalid.
        std::vector<std::string> reports;
    };
    // An empty payload under the wrong type reports wrongmessage, not invalid, so the type is
    // judged before the fields. The third validator accepts an hmac of two digits; its length is
    // tested in the full exchange.
    const Case cases[] = {
        {1, R"({"type": "sender1", "payload": )" + one + "}", true, {}},
        {1, R"(["sender1"])", false, {invalid}},
        {1, R"({"type": 1, "payload": {}})", false, {invalid}},
        {1, R"({"type": "sender1"})", false, {invalid}},
        {1, R"({"type": "sender2", "payload": )" + one + "}", false, {wrong}},
        {1, R"({"type": "sender1", "payload": [1]})", false, {}},
        {1, R"({"type": "sender1", "payload": {"gx1": "01", "gx2": "02", "zkp_x1": )" + proof +
                R"(, "zkp_x2": {"gr": "0a", "id": "sender"}}})",
         false, {invalid}},
        {1, R"({"type": "sender1", "payload": {"gx1": 1, "gx2": "02", "zkp_x1": )" + proof +
                R"(, "zkp_x2": )" + proof + "}}",
         false, {invalid}},
        {1, R"({"type": "sender1", "payload": {"gx1": "01", "gx2": "02", "zkp_x1": "x", "zkp_x2": )" +
                proof + "}}",
         false, {invalid}},
        {2, R"({"type": "sender2", "payload": {"A": "05", "zkp_A": )" + proof + "}}", true, {}},
        {2, R"({"type": "sender2", "payload": "A"})", false, {invalid}},
        {2, R"({"type": "sender2", "payload": {"zkp_A": )" + proof + "}}", false, {invalid}},
        {2, R"({"type": "sender2", "payload": {"A": "05", "zkp_A": {"b": "01"}}})", false, {invalid}},
        {2, R"({"type": "sender3", "payload": {}})", false, {wrong}},
        {3, R"({"type": "sender3", "payload": {"ciphertext": "YQ==", "IV": "YQ==", "hmac": "00"}})",
         true, {}},
        {3, R"({"type": "sender3", "payload": {"ciphertext": "YQ==", "IV": "YQ=="}})", false,
         {invalid}},
        {3, R"({"type": "sender3", "payload": 3})", false, {invalid}},
        {3, R"({"type": "receiver3", "payload": {}})", false, {wrong}},
    };
    // The number of reports already accounted for. If it is 1 and the list now holds 2, only the
    // entry at index 1 belongs to the current case.
    std::size_t before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const kit::Value message = parsed(c.message);
        bool valid = c.expected == 1   ? client.validateDesktopMessageOne(message)
                     : c.expected == 2 ? client.validateDesktopMessageTwo(message)
                                       : client.validateDesktopMessageThree(message);
        EXPECT_EQ(valid, c.valid);
        const auto all = reports(server, *reporter);
        // Guards the iterator arithmetic in the next check, which would be undefined past the end
        // of the list.
        ASSERT_GE(all.size(), before);
        EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()), c.reports);
        before = all.size();
    }
    // Every report names the client; the channel is not known yet.
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.field("X-KeyExchange-Id"), client.clientIdentifier());
        EXPECT_FALSE(r.field("X-KeyExchange-Cid"));
    }
}

// Runs one faultless exchange and then compares each recorded request with a table. The peer names
// its tag etag, ETAG and ETag in turn, so a client that matched the name exactly would send a
// wrong condition.
TEST_F(JPAKEClientTest, ConditionsFollowTheETagWhateverTheCaseOfItsName) {
    ScriptedExchange exchange(this, good_);
    auto& peer = exchange.peer;
    auto& server = exchange.server;
    auto& reporter = exchange.reporter;
    auto& client = exchange.client;
    runScripted(client, *peer);
    ASSERT_EQ(calls_, (std::vector<std::string>{"code", "payload"}))
        << (error_ ? error_->localizedDescription() : "");
    EXPECT_EQ(payload_, peer->credentials);
    // Four characters, a hyphen and four more take up positions 0 to 8, so the channel part starts
    // at 9.
    EXPECT_EQ(code_.substr(9), "-ch");

    // Held to the end of the test, since the recorded requests and the key are read below.
    std::lock_guard lock(peer->mutex);
    struct Expected {
        const char* method;
        const char* target;
        const char* field;
        const char* value;
    };
    // One request for the channel, three PUTs and four GETs, the fourth GET being due to the extra
    // 304. If-None-Match "*" lets the first PUT succeed only on an empty channel; later PUTs name
    // the tag they mean to replace.
    const Expected expected[] = {
        {"GET", "/new_channel", nullptr, nullptr},
        {"PUT", "/ch", "If-None-Match", "*"},
        {"GET", "/ch", "If-None-Match", "\"p1\""},  // answered with sender1 and "g1"
        {"PUT", "/ch", "If-Match", "\"g1\""},
        {"GET", "/ch", "If-None-Match", "\"p2\""},  // 304
        {"GET", "/ch", "If-None-Match", "\"p2\""},  // sender2, no ETag: "p2" stays
        {"PUT", "/ch", "If-Match", "\"p2\""},
        {"GET", "/ch", "If-None-Match", "\"p3\""},
    };
    // Must stop the test on a mismatch, as the loop and the fixed indices below depend on the
    // size.
    ASSERT_EQ(peer->seen.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const auto& r = peer->seen[i];
        EXPECT_EQ(r.method, expected[i].method);
        EXPECT_EQ(r.target, expected[i].target);
        EXPECT_EQ(r.field("X-KeyExchange-Id"), client.clientIdentifier());
        EXPECT_EQ(r.field("Connection"), "close");
        if (expected[i].field) {
            EXPECT_EQ(r.field(expected[i].field), expected[i].value);
        } else {
            EXPECT_FALSE(r.field("If-None-Match"));
        }
        if (r.method == "GET") {
            EXPECT_FALSE(r.field("If-Match"));
            EXPECT_TRUE(r.body.empty());
        }
    }
    // Indices 1, 3 and 6 are the PUTs in the table above.
    EXPECT_EQ(parsed(peer->seen[1].body)["type"].string(), "receiver1");
    EXPECT_EQ(parsed(peer->seen[3].body)["type"].string(), "receiver2");
    const kit::Value three = parsed(peer->seen[6].body);
    EXPECT_EQ(three["type"].string(), "receiver3");
    // The confirmation: "0123456789ABCDEF" under the crypto key and its own IV.
    auto keys = JPAKEKeys::withMasterKey(*peer->key);
    auto iv = kit::Data::fromBase64(*three["payload"]["IV"].string());
    ASSERT_TRUE(iv);
    EXPECT_EQ(iv->length(), 16u);
    // Decrypting with the peer's key shows that both sides derived the same one, not merely that
    // the client sent something well formed.
    auto plain = kit::AES::decryptCBC256(keys->cryptoKey(), *iv,
                                         *kit::Data::fromBase64(*three["payload"]["ciphertext"].string()),
                                         true);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->toString(), "0123456789ABCDEF");
    EXPECT_TRUE(reports(server, *reporter).empty());
}

// Runs a full exchange for each fault. All refusals look alike to the delegate, with one code and
// one description; only the report tells a failed key or padding check from malformed content.
TEST_F(JPAKEClientTest, TheCredentialsAreDecodedAuthenticatedAndDecryptedOrRefused) {
    using Fault = ScriptedPeer::Fault;
    struct Case {
        const char* name;
        Fault fault;
        const char* report;  // null: the credentials arrive
    };
    // The upper-case entry is the accepted one: hex digits count by value, not by case. Bad
    // padding reports keymismatch although its HMAC matches, while text that decrypts but cannot
    // be parsed reports invalid.
    const Case cases[] = {
        {"upper-case hmac", Fault::upperCaseHMAC, nullptr},
        {"62-digit hmac", Fault::hmac62, "jpake.error.invalid"},
        {"8-byte IV", Fault::shortIV, "jpake.error.invalid"},
        {"no ciphertext", Fault::noCiphertext, "jpake.error.invalid"},
        {"hmac over the bytes", Fault::hmacOverBytes, "jpake.error.keymismatch"},
        {"bad padding", Fault::badPadding, "jpake.error.keymismatch"},
        {"not UTF-8", Fault::notUTF8, "jpake.error.invalid"},
        {"not JSON", Fault::notJSON, "jpake.error.invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture. A payload or error left over would end runScripted's loop
        // before its first wait, and an old code would give the new peer the wrong secret.
        calls_.clear(), code_.clear(), error_.reset(), payload_ = kit::Value();
        // A new exchange for each case, because the peer's step, party and single 304 cannot be
        // used twice.
        ScriptedExchange exchange(this, good_, c.fault);
        runScripted(exchange.client, *exchange.peer);
        auto& peer = exchange.peer;
        auto& server = exchange.server;
        auto& reporter = exchange.reporter;
        if (!c.report) {
            EXPECT_EQ(calls_, (std::vector<std::string>{"code", "payload"}));
            EXPECT_EQ(payload_, peer->credentials);
            EXPECT_TRUE(reports(server, *reporter).empty());
            continue;
        }
        EXPECT_EQ(calls_, (std::vector<std::string>{"code", "fail"}));
        ASSERT_TRUE(error_);
        EXPECT_EQ(error_->domain(), JPAKEClient::kErrorDomain);
        EXPECT_EQ(error_->code(), JPAKEClient::kInvalidCryptoPayload);
        EXPECT_EQ(error_->localizedDescription(), "The message contains invalid crypto payload");
        EXPECT_EQ(reports(server, *reporter), std::vector<std::string>{c.report});
    }
}

// Uses a bare handler that accepts the first PUT and answers each poll with 304, so the budget
// alone decides when the client gives up.
TEST_F(JPAKEClientTest, APollBudgetOfOneEndsAtTheFirstNotModified) {
    // The peer never gets the secret, so "sender1" never comes.
    LoopbackHTTPServer server(
        [](const ReceivedRequest& r, ServerConnection& out) {
            if (r.target == "/new_channel") return out.respond(200, {}, "\"ch\"");
            if (r.method == "PUT") return out.respond(200, {{"ETag", "\"p1\""}}, "");
            out.respond(r.target == "/report" ? 200 : 304, {}, "");
        },
        good_.certificatePEM, good_.keyPEM);
    auto reporter = std::make_shared<JPAKEReporter>(base(server));
    JPAKEClient client(base(server), this, reporter);
    // Set before start, so that it already applies to the first poll.
    client.setInitialPollRetries(1);
    client.start();
    // The pending timer shows that the PUT is done and the first poll is waiting; moving the clock
    // sooner could come before the timer exists.
    ASSERT_TRUE(kit::RunLoop::current()->runUntil([&] { return client.hasPendingTimer(); }, 30));
    clock_.advance(2);
    ASSERT_TRUE(kit::RunLoop::current()->runUntil([&] { return error_.has_value(); }, 30));
    EXPECT_EQ(error_->code(), JPAKEClient::kTimeoutError);
    // After the timeout no further poll may be left scheduled.
    EXPECT_FALSE(client.hasPendingTimer());
    EXPECT_EQ(reports(server, *reporter), std::vector<std::string>{"jpake.error.timeout"});
    std::size_t gets = 0;
    // Adds 1 for each match. The path is part of the test because the channel request is a GET
    // too.
    for (const auto& r : server.requests()) gets += r.method == "GET" && r.target == "/ch";
    EXPECT_EQ(gets, 1u);
}

}  // namespace
}  // namespace tavrin
