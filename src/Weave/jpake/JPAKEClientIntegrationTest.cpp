// The pairing client against the fake pairing service, whose sender side is written apart from
// this code: over TLS (the run's test CA), through the URL protocol and an in-process SOCKS
// server, with the manual clock moving the polls.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Weave/jpake/JPAKEClient.h"
#include "Weave/jpake/JPAKEProtocolTestSupport.h"
#include "Weave/jpake/JPAKEReporter.h"
#include "browser/FakeServiceTestSupport.h"
#include "browser/SGHTTPURLProtocol.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/HTTPRequest.h"
#include "kit/net/HTTPRequestQueue.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/net/URLProtocol.h"
#include "kit/security/TestCertificates.h"
#include "kit/security/TrustedCAScope.h"
#include "settings/SettingsFile.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {
namespace {

// Plays both the user and the clock in a pairing, then compares what the delegate heard with what
// the fake service logged. A test starts a fake for one scenario, makes a client that tells a
// Recorder, calls start and hands them to runExchange. That helper types the shown code on the
// sender and advances the manual clock from poll to poll until the recorder holds an error or a
// payload. The fixture keeps the reporter of the newest client only, so waiting for reports
// concerns that client alone.
const kit::Value kCredentials = kit::Value::dictionary({
    {"account", "pair@example.test"},
    {"password", "s3cret pass"},
    {"synckey", "b-cdefg-hijkm-npqrs-tuvwx-yz234"},
    {"serverURL", "https://sync.example.test/"},
});

// What the delegate heard, in order.
class Recorder : public JPAKEClientDelegate {
  public:
    void clientDidGenerateSecret(JPAKEClient&, const std::string& code) override {
        calls.push_back("code");
        this->code = code;
    }
    void clientDidFailWithError(JPAKEClient&, const kit::Error& error) override {
        calls.push_back("fail");
        this->error = error;
    }
    void clientDidReceivePayload(JPAKEClient&, const kit::Value& payload) override {
        calls.push_back("payload");
        this->payload = payload;
    }
    void clientDidCancel(JPAKEClient&) override { calls.push_back("cancel"); }

    // A cancel does not count as an end: runExchange on a cancelled client would wait until its
    // run loop limit and fail.
    bool ended() const { return error || !payload.isNull(); }

    // Order and repeats are kept, so comparing the whole list also catches a second ending or an
    // unexpected cancel.
    std::vector<std::string> calls;
    std::string code;
    std::optional<kit::Error> error;
    kit::Value payload;
};

// A logged request keeps its headers as a list of name and value pairs, and the first pair whose
// name matches in any letter case wins. An absent header gives nullopt rather than an empty
// string, which lets the tests assert that a header was not sent.
std::optional<std::string> header(const kit::Value& entry, const std::string& name) {
    for (const auto& field : entry["headers"].arrayValue()) {
        if (kit::equalsCaseInsensitive(field[std::size_t(0)].string().value_or(""), name)) {
            return field[std::size_t(1)].string();
        }
    }
    return std::nullopt;
}

// The exact texts the client's errors must carry, by code; changing one in the client means
// changing it here. Code -1 carries an empty text. Lookups use at(), which throws for a code that
// is not listed.
const std::map<long, std::string> kDescriptions = {
    {-1, ""},
    {1, "The server returned an unexpected response"},
    {2, "The server returned an invalid response"},
    {3, "Timeout while waiting for the peer response"},
    {4, "The message contains invalid crypto payload"},
    {5, "Unable to request channel"},
};

// Used only as the message of a failed comparison, so that a run which ended in an error instead
// of a payload shows which one.
std::string describe(const Recorder& recorder) {
    if (!recorder.error) return "no error";
    return recorder.error->domain() + " " + std::to_string(recorder.error->code()) + " \"" +
           recorder.error->localizedDescription() + "\"";
}

class JPAKEClientIntegrationTest : public test::JPAKEProtocolTest {
  protected:

    // The fake playing `scenario` (a name, or a JSON object written to a scenario file).
    std::unique_ptr<test::FakeService> fake(const kit::Value& scenario) {
        // A plain string names a scenario of the fake's own; a dictionary needs a "name", which
        // also names the scenario file and the log.
        const std::string name = scenario.isString() ? *scenario.string() : *scenario["name"].string();
        good_.write(sandbox_.path(), "pairing");
        std::vector<std::string> arguments = {"--cert", sandbox_.path() + "/pairing.crt", "--key",
                                              sandbox_.path() + "/pairing.key"};
        if (scenario.isString()) {
            arguments.insert(arguments.end(), {"--scenario", name});
        } else {
            const std::string file = sandbox_.path() + "/" + name + ".json";
            // The stream is a temporary, closed at the end of this statement, so the file is
            // complete before the fake is started to read it.
            std::ofstream(file) << kit::JSON::serialize(scenario).value();
            arguments.insert(arguments.end(), {"--scenario-file", file});
        }
        // The counter keeps the logs of one test apart when a scenario is played again: the first
        // three runs of "pair" log to pair-1.jsonl, pair-2.jsonl and pair-3.jsonl. Without it a
        // later run could find the requests of an earlier one.
        auto service = std::make_unique<test::FakeService>(
            "pairing.py", sandbox_.path() + "/" + name + "-" + std::to_string(++fakes_) + ".jsonl",
            arguments);
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one. A fake that did not start is therefore still handed back.
        EXPECT_TRUE(service->isRunning()) << service->failure();
        return service;
    }

    // The base URL of a fake, with a path that the client's absolute paths replace.
    static kit::URL base(const test::FakeService& service, const std::string& host = "pairing.test") {
        // The port is the fake's own, but the host decides how the connection goes: the
        // certificate names pairing.test, other.test reaches the same fake under a name the
        // certificate lacks, and nowhere.test is refused by the SOCKS server.
        return *kit::URL::URLWithString("https://" + host + ":" + std::to_string(service.port()) +
                                        "/ignored/path/");
    }

    // A client of `server`; `budget` replaces both poll budgets when given.
    std::unique_ptr<JPAKEClient> client(const kit::URL& server, Recorder& recorder,
                                        std::optional<std::uint64_t> budget = 3) {
        // Replaces the reporter of the client made before, so waitForReports must run before the
        // next client is made if the earlier one's reports matter.
        reporter_ = std::make_shared<JPAKEReporter>(server);
        auto made = std::make_unique<JPAKEClient>(server, &recorder, reporter_);
        // Three GETs are enough for a scenario that answers and keep a silent one short: polls 2
        // s, 3 s and 4 s after the PUT, then the timeout. Passing nullopt leaves the client's
        // defaults in place.
        if (budget) {
            made->setInitialPollRetries(*budget);
            made->setPollRetries(*budget);
        }
        return made;
    }

    // Runs the exchange to its end: types the shown code (or `typedSecret` with the shown
    // channel) on the sender, and moves the clock to each pending poll, checking its delay: 2 s
    // after a PUT, 1 s after a 304 (the fake logs a request before it answers it).
    void runExchange(JPAKEClient& c, test::FakeService& service, Recorder& recorder,
                     const std::string& typedSecret = {}) {
        // Stays true once the code is typed, since the recorder keeps the code to the end and the
        // sender must get it once.
        bool typed = false;
        while (true) {
            // Three things can need attention: the end, a poll to release, or a code to type. The
            // manual clock stands still here, so a pending poll cannot fire while the loop waits.
            // A failed ASSERT leaves this helper only, not the test, which is why callers check
            // the recorded error before reading it.
            ASSERT_TRUE(kit::RunLoop::current()->runUntil(
                [&] {
                    return recorder.ended() || c.hasPendingTimer() ||
                           (!recorder.code.empty() && !typed);
                },
                30));
            // Comes before the clock is moved, so that the sender knows the code before the first
            // poll for its message goes out.
            if (!recorder.code.empty() && !typed) {
                typed = true;
                std::string code = recorder.code;
                // The secret takes the first nine characters, so substr(9) starts at the hyphen
                // before the channel: for "abcd-efgh-a3k9q", typing "zzzz-zzzz" sends
                // "zzzz-zzzz-a3k9q". The sender finds the right channel with the wrong secret.
                if (!typedSecret.empty()) code = typedSecret + code.substr(9);
                ASSERT_TRUE(service.writeLine("code " + code));
                ASSERT_TRUE(service.waitForAnnouncement("sender has the code"));
                // Looks at the state afresh, because the exchange may have moved on while the
                // sender took the code.
                continue;
            }
            if (recorder.ended()) break;
            const auto seen = requests(service);
            ASSERT_FALSE(seen.empty());
            // The last logged request is the one whose answer set the pending timer, so its method
            // tells which of the two delays applies.
            const double delay = seen.back()["method"].string() == "PUT" ? 2.0 : 1.0;
            // Stops one millisecond short of the due time, at 1.999 s or 0.999 s, where the timer
            // must still be pending. The last millisecond then has to release it, so a delay that
            // is too short and one that is too long both fail.
            clock_.advance(delay - 0.001);
            ASSERT_TRUE(c.hasPendingTimer()) << "early after " << seen.size() << " requests";
            // Now it fires: the poll reaches the fake (whose answer may be handled at once).
            clock_.advance(0.001);
            ASSERT_TRUE(service.waitForRequests(seen.size() + 1)) << "late after " << seen.size();
        }
        // The delegate can hear of a failure while its reports are still travelling; reading the
        // log at once could miss them.
        waitForReports();
    }

    // Runs the main loop until every report has been answered (the fake logs a request before
    // it answers it).
    void waitForReports() {
        ASSERT_TRUE(kit::RunLoop::current()->runUntil(
            [&] { return !reporter_ || !reporter_->hasPendingReports(); }, 30));
    }

    static std::vector<kit::Value> requests(const test::FakeService& service,
                                            const std::string& path = {}) {
        std::vector<kit::Value> out;
        // An empty path selects the whole log, reports included, in the order the fake received
        // it. Tests that index into the result or check its size rely on this.
        for (const auto& entry : service.loggedRequests()) {
            if (path.empty() || entry["path"].string() == path) out.push_back(entry);
        }
        return out;
    }
    // The report texts the fake received, sorted (reports travel side by side).
    static std::vector<std::string> reports(const test::FakeService& service) {
        std::vector<std::string> texts;
        for (const auto& entry : requests(service, "/report")) {
            // A report without its text appears as "(none)" and so fails the comparison instead of
            // being dropped.
            texts.push_back(header(entry, "X-KeyExchange-Log").value_or("(none)"));
        }
        // Duplicates stay in the list, so the tests also check how often a text was reported.
        std::sort(texts.begin(), texts.end());
        return texts;
    }

    std::shared_ptr<JPAKEReporter> reporter_;
    int fakes_ = 0;
};

TEST_F(JPAKEClientIntegrationTest, PairsWithTheSenderAndReceivesTheCredentials) {
    struct Case {
        const char* scenario;
        std::string channel;  // empty: the fake's own
    };
    const Case cases[] = {
        {"pair", "a3k9q"},
        {"pair", "7"},
        {"pair", "a-much-longer-channel-id-0123456789"},
        {"put1-412", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + " " + c.channel);
        // The credentials travel in the scenario file, so the payload compared at the end has
        // passed through the sender's encryption and the client's decryption.
        auto scenario = kit::Value::dictionary({{"name", c.scenario}, {"credentials", kCredentials}});
        if (!c.channel.empty()) scenario.set("channel", c.channel);
        auto service = fake(scenario);
        Recorder recorder;
        auto pairing = client(base(*service), recorder);
        pairing->start();
        EXPECT_FALSE(kit::HTTPRequest::shouldUpdateNetworkActivityIndicator());
        runExchange(*pairing, *service, recorder);

        EXPECT_EQ(recorder.calls, (std::vector<std::string>{"code", "payload"})) << describe(recorder);
        EXPECT_EQ(recorder.payload, kCredentials);
        const auto seen = requests(*service);
        // Seven also means that no poll was repeated and no message written twice, in the
        // "put1-412" case too.
        ASSERT_EQ(seen.size(), 7u);  // the channel, three PUTs, three GETs, no report
        // Taken from the path of the first PUT, "/a3k9q" giving "a3k9q", because one case leaves
        // the choice of channel to the fake.
        const std::string channel = seen[1]["path"].string()->substr(1);
        if (!c.channel.empty()) {
            EXPECT_EQ(channel, c.channel);
        }
        // The alphabet of the secret leaves out l, o, 0 and 1, which are easily misread; what
        // follows the second hyphen must be the channel the requests used.
        EXPECT_TRUE(std::regex_match(
            recorder.code, std::regex("[a-km-np-z2-9]{4}-[a-km-np-z2-9]{4}-" +
                                      std::regex_replace(channel, std::regex("-"), "\\-"))))
            << recorder.code;

        // A null path stands for the slot, "/" followed by the channel, which is known only at run
        // time.
        const char* expected[][2] = {{"GET", "/new_channel"}, {"PUT", nullptr}, {"GET", nullptr},
                                     {"PUT", nullptr},        {"GET", nullptr}, {"PUT", nullptr},
                                     {"GET", nullptr}};
        for (std::size_t i = 0; i < 7; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(seen[i]["method"].string(), expected[i][0]);
            EXPECT_EQ(seen[i]["path"].string(), expected[i][1] ? expected[i][1] : "/" + channel);
            EXPECT_EQ(header(seen[i], "X-KeyExchange-Id"), pairing->clientIdentifier());
        }
        // In HTTP, If-None-Match with "*" lets a PUT succeed only where nothing is stored yet, so
        // the first message cannot overwrite a slot in use. The later PUTs, at 3 and 5, name the
        // version they replace with If-Match instead.
        EXPECT_EQ(header(seen[1], "If-None-Match"), "*");
        for (std::size_t i : {3u, 5u}) {
            EXPECT_TRUE(header(seen[i], "If-Match"));
            EXPECT_FALSE(header(seen[i], "If-None-Match"));
        }
        for (std::size_t i : {2u, 4u, 6u}) {
            ASSERT_TRUE(header(seen[i], "If-None-Match"));
            // A poll must name a real ETag: "*" would match whatever is stored, and the peer's new
            // message would then be answered with 304 as well.
            EXPECT_NE(header(seen[i], "If-None-Match"), "*");
        }
        EXPECT_FALSE(header(seen[0], "If-None-Match"));
        EXPECT_FALSE(header(seen[1], "If-Match"));
    }
}

TEST_F(JPAKEClientIntegrationTest, EachFaultGivesItsReportsAndItsError) {
    const std::string server = "jpake.error.server";
    const std::string invalid = "jpake.error.invalid";
    const std::string timeout = "jpake.error.timeout";
    const std::string wrong = "jpake.error.wrongmessage";
    const std::string mismatch = "jpake.error.keymismatch";
    struct Case {
        const char* scenario;
        std::vector<std::string> reports;  // sorted
        long code;
        bool codeShown;  // whether the exchange got as far as showing the code
    };
    // Two entries in a report list mean that one bad message is reported twice, and an empty list
    // that the error reaches the delegate without any report. The lists must be in sorted order,
    // as reports() returns them.
    const Case cases[] = {
        {"channel-status", {server}, 1, false},
        {"channel-short", {server}, 1, false},
        {"put1-status", {}, 1, false},
        {"no-etag", {server}, 1, false},
        {"put2-status", {server}, 1, true},
        {"put3-status", {server}, 1, true},
        {"get-status", {server}, 1, true},
        {"silent1", {timeout}, 3, true},
        {"silent2", {timeout}, 3, true},
        {"silent3", {timeout}, 3, true},
        {"wrong-type", {invalid, wrong}, 2, true},
        {"not-json", {invalid, invalid}, 2, true},
        {"missing-b", {invalid, invalid}, 2, true},
        {"payload-list", {invalid}, 2, true},
        {"other-signer", {}, -1, true},
        {"gx2-one", {}, -1, true},
        {"gr-zero", {}, -1, true},
        {"bad-proof2", {}, -1, true},
        {"hmac-62", {invalid}, 4, true},
        {"bad-iv", {invalid}, 4, true},
        {"hmac-decoded", {mismatch}, 4, true},
        {"bad-padding", {mismatch}, 4, true},
        {"not-utf8", {invalid}, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        auto service = fake(kit::Value(c.scenario));
        Recorder recorder;
        auto pairing = client(base(*service), recorder);
        pairing->start();
        runExchange(*pairing, *service, recorder);

        ASSERT_TRUE(recorder.error);
        const std::vector<std::string> calls =
            c.codeShown ? std::vector<std::string>{"code", "fail"} : std::vector<std::string>{"fail"};
        EXPECT_EQ(recorder.calls, calls);
        EXPECT_EQ(recorder.error->domain(), JPAKEClient::kErrorDomain);
        EXPECT_EQ(recorder.error->code(), c.code);
        EXPECT_EQ(recorder.error->localizedDescription(), kDescriptions.at(c.code));
        EXPECT_EQ(reports(*service), c.reports);
        // Ten characters, "abcd-efgh-", come before the channel. When no code was shown the
        // channel stays empty and the next check is left out.
        const std::string channel = recorder.code.empty() ? "" : recorder.code.substr(10);
        for (const auto& entry : requests(*service, "/report")) {
            EXPECT_EQ(entry["method"].string(), "POST");
            EXPECT_EQ(header(entry, "X-KeyExchange-Id"), pairing->clientIdentifier());
            if (!channel.empty()) {
                EXPECT_EQ(header(entry, "X-KeyExchange-Cid"), channel);
            }
            if (std::string(c.scenario).starts_with("channel-")) {
                EXPECT_FALSE(header(entry, "X-KeyExchange-Cid"));  // no channel yet
            }
        }
    }
}

TEST_F(JPAKEClientIntegrationTest, AWrongCodeFailsAndAStartAfterItPairs) {
    auto service = fake(kit::Value("pair"));
    Recorder recorder;
    auto pairing = client(base(*service), recorder);
    pairing->start();
    // The channel is right, the secret is not: both sides finish J-PAKE with different keys,
    // the sender cannot read the confirmation and says nothing more.
    runExchange(*pairing, *service, recorder, "zzzz-zzzz");
    ASSERT_TRUE(service->waitForAnnouncement("sender refused receiver3"));
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"code", "fail"}));
    EXPECT_EQ(recorder.error->domain(), JPAKEClient::kErrorDomain);
    EXPECT_EQ(recorder.error->code(), JPAKEClient::kTimeoutError);
    EXPECT_EQ(reports(*service), (std::vector<std::string>{"jpake.error.timeout"}));

    // Started again: a new channel and a new secret, the same identifier, and a pairing.
    const std::string firstCode = recorder.code;
    const std::size_t firstRequests = requests(*service).size();
    // Assigning keeps the object at the address the client holds as its delegate. The old error
    // would otherwise end runExchange at once, and the old code would be typed in place of the new
    // one.
    recorder = Recorder();
    pairing->start();
    runExchange(*pairing, *service, recorder);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"code", "payload"})) << describe(recorder);
    // Secret and channel are compared apart, since a fresh channel alone would already make the
    // whole codes differ.
    EXPECT_NE(recorder.code.substr(0, 9), firstCode.substr(0, 9));
    EXPECT_NE(recorder.code.substr(10), firstCode.substr(10));
    const auto seen = requests(*service);
    ASSERT_GT(seen.size(), firstRequests);
    EXPECT_EQ(seen[firstRequests]["path"].string(), "/new_channel");
    for (const auto& entry : seen) {
        EXPECT_EQ(header(entry, "X-KeyExchange-Id"), pairing->clientIdentifier());
    }
}

TEST_F(JPAKEClientIntegrationTest, ARestartTakesANewChannelSecretAndIdentifier) {
    auto service = fake(kit::Value("pair"));
    Recorder recorder;
    auto pairing = client(base(*service), recorder);
    pairing->start();
    ASSERT_TRUE(kit::RunLoop::current()->runUntil([&] { return pairing->hasPendingTimer(); }, 30));
    const std::string firstCode = recorder.code;
    const std::string firstIdentifier = pairing->clientIdentifier();
    // Emptied before the restart, so a "cancel" told by it would show up in the calls compared
    // below.
    recorder = Recorder();
    pairing->restart();
    runExchange(*pairing, *service, recorder);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"code", "payload"})) << describe(recorder);
    EXPECT_NE(recorder.code, firstCode);
    EXPECT_NE(pairing->clientIdentifier(), firstIdentifier);
    const auto seen = requests(*service);
    // Two requests and seven make nine; a poll left over from the first exchange would make it
    // ten.
    ASSERT_EQ(seen.size(), 9u);  // the first channel and PUT, then a whole exchange
    EXPECT_EQ(seen[2]["path"].string(), "/new_channel");
    EXPECT_EQ(header(seen[2], "X-KeyExchange-Id"), pairing->clientIdentifier());
}

TEST_F(JPAKEClientIntegrationTest, PollsWithinTheBudgetOfEachWait) {
    // The default budgets: 300 GETs for "sender1", 10 for each of the others.
    struct Case {
        const char* scenario;
        std::size_t puts;  // PUTs before the wait that never ends
        std::size_t gets;
    };
    // With the default settings the last GET for "sender1" goes out 2 + 299 = 301 s after the PUT,
    // and for the other two waits after 2 + 9 = 11 s, all on the manual clock.
    const Case cases[] = {{"silent1", 1, 300}, {"silent2", 2, 10}, {"silent3", 3, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        auto service = fake(kit::Value(c.scenario));
        Recorder recorder;
        auto pairing = client(base(*service), recorder, std::nullopt);
        EXPECT_EQ(pairing->initialPollRetries(), 300u);
        EXPECT_EQ(pairing->pollRetries(), 10u);
        EXPECT_EQ(pairing->pollDelay(), 2000u);
        EXPECT_EQ(pairing->pollInterval(), 1000u);
        pairing->start();
        runExchange(*pairing, *service, recorder);
        ASSERT_TRUE(recorder.error);
        EXPECT_EQ(recorder.error->code(), JPAKEClient::kTimeoutError);
        EXPECT_EQ(reports(*service), (std::vector<std::string>{"jpake.error.timeout"}));
        std::size_t puts = 0;
        std::size_t getsAfterLastPut = 0;
        for (const auto& entry : requests(*service)) {
            // Each PUT sets the count back to zero, so only the GETs of the final, unanswered wait
            // remain; those that fetched earlier messages are dropped.
            if (entry["method"].string() == "PUT") ++puts, getsAfterLastPut = 0;
            if (entry["method"].string() == "GET" && entry["path"].string() != "/new_channel") {
                ++getsAfterLastPut;
            }
        }
        EXPECT_EQ(puts, c.puts);
        EXPECT_EQ(getsAfterLastPut, c.gets);
    }
}

TEST_F(JPAKEClientIntegrationTest, CancellingAbortingOrDestroyingStopsEverything) {
    enum class Stop { cancel, abort, destroy };
    struct Case {
        const char* name;
        Stop stop;
        bool whileGetOutstanding;  // else while the poll timer is pending
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"cancel", Stop::cancel, true, {"code", "cancel"}},
        {"abort", Stop::abort, true, {"code"}},
        {"destroy", Stop::destroy, true, {"code"}},
        {"destroy while waiting", Stop::destroy, false, {"code"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto service = fake(kit::Value("stall-get"));
        Recorder recorder;
        auto pairing = client(base(*service), recorder);
        pairing->start();
        ASSERT_TRUE(kit::RunLoop::current()->runUntil([&] { return pairing->hasPendingTimer(); }, 30));
        if (c.whileGetOutstanding) {
            clock_.advance(2);
            ASSERT_TRUE(service->waitForRequests(3));  // the GET, never answered
        }
        // Copied now, because the client no longer exists after the destroy case.
        const std::string identifier = pairing->clientIdentifier();
        switch (c.stop) {
            case Stop::cancel: pairing->cancel(); break;
            case Stop::abort: pairing->abort(); break;
            case Stop::destroy: pairing.reset(); break;
        }
        if (pairing) {
            EXPECT_FALSE(pairing->hasPendingTimer());
        }
        clock_.advance(60);  // any poll or resend would be due by now
        EXPECT_EQ(recorder.calls, c.calls);

        // The next thing the fake sees is another client's channel request.
        Recorder next;
        // Shows that nothing was sent: the log is in order of arrival, so a late request of the
        // stopped client would stand where this client's channel request is expected.
        auto other = client(base(*service), next);
        other->start();
        // The channel request and the PUT, and the stalled GET where one was sent.
        const std::size_t before = c.whileGetOutstanding ? 3 : 2;
        ASSERT_TRUE(service->waitForRequests(before + 1));
        const auto seen = requests(*service);
        ASSERT_GE(seen.size(), before + 1);
        for (std::size_t i = 0; i < before; ++i) {
            EXPECT_EQ(header(seen[i], "X-KeyExchange-Id"), identifier);
        }
        EXPECT_EQ(seen[before]["path"].string(), "/new_channel");
        EXPECT_EQ(header(seen[before], "X-KeyExchange-Id"), other->clientIdentifier());
        EXPECT_NE(other->clientIdentifier(), identifier);
        EXPECT_EQ(recorder.calls, c.calls);
        other->abort();
    }
}

TEST_F(JPAKEClientIntegrationTest, TransportFailuresHandOverTheHTTPClientsError) {
    // A GET whose connection closes without an answer.
    auto service = fake(kit::Value("hangup-get"));
    Recorder recorder;
    auto pairing = client(base(*service), recorder);
    pairing->start();
    runExchange(*pairing, *service, recorder);
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"code", "fail"}));
    // The protocol's own failure of an answer that never came, as it stands.
    EXPECT_EQ(recorder.error->domain(), SGHTTPURLProtocol::kErrorDomain);
    EXPECT_EQ(recorder.error->code(), -200);
    EXPECT_TRUE(reports(*service).empty());

    // A GET that is never answered is sent four times in all, then fails as timed out.
    auto stalled = fake(kit::Value("stall-get"));
    Recorder waiting;
    auto patient = client(base(*stalled), waiting);
    patient->start();
    ASSERT_TRUE(kit::RunLoop::current()->runUntil([&] { return patient->hasPendingTimer(); }, 30));
    clock_.advance(2);
    // Requests 1 and 2 are the channel and the PUT, so the four sends of the GET are 3 to 6. After
    // each of the first three the wait for the next one shows a resend, and no error may be heard
    // before the fourth has timed out.
    for (std::size_t sent = 3; sent <= 6; ++sent) {
        ASSERT_TRUE(stalled->waitForRequests(sent));
        EXPECT_FALSE(waiting.error);
        clock_.advance(61);  // past the request's 60 s without progress
    }
    ASSERT_TRUE(kit::RunLoop::current()->runUntil([&] { return waiting.error.has_value(); }, 30));
    EXPECT_EQ(waiting.calls, (std::vector<std::string>{"code", "fail"}));
    EXPECT_EQ(waiting.error->domain(), kit::kURLErrorDomain);
    EXPECT_EQ(waiting.error->code(), -1001);
    waitForReports();
    const auto seen = requests(*stalled);
    // Leaves no room for a report: a transport failure is handed to the delegate without one.
    ASSERT_EQ(seen.size(), 6u);
    for (std::size_t i = 2; i < 6; ++i) EXPECT_EQ(seen[i]["method"].string(), "GET");

    // A channel request that the SOCKS server refuses: code 5, and no report reaches anyone.
    Recorder refused;
    auto nowhere = client(base(*service, "nowhere.test"), refused);
    nowhere->start();
    // The fake is passed only because the helper wants one; this exchange ends before a code or a
    // poll timer exists, so its log is not read.
    runExchange(*nowhere, *service, refused);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.calls, (std::vector<std::string>{"fail"}));
    EXPECT_EQ(refused.error->domain(), JPAKEClient::kErrorDomain);
    EXPECT_EQ(refused.error->code(), JPAKEClient::kUnableToRequestChannel);
    EXPECT_EQ(refused.error->localizedDescription(), "Unable to request channel");
}

TEST_F(JPAKEClientIntegrationTest, TheFakeRefusesARequestThatDoesNotNameItsClient) {
    // Tests the fake rather than the client: since it answers 400 without "X-KeyExchange-Id", the
    // pairings above could not succeed if the client left the header out.
    auto service = fake(kit::Value("pair"));
    auto request = kit::HTTPRequest::requestWithURL(
        *kit::URL::URLWithString("https://pairing.test:" + std::to_string(service->port()) +
                                 "/new_channel"));
    bool done = false;
    // Either outcome ends the wait, so the test depends on the status alone and not on which block
    // a 400 calls.
    request->setCompletionBlock([&](kit::HTTPRequest&) { done = true; });
    request->setFailedBlock([&](kit::HTTPRequest&) { done = true; });
    kit::HTTPRequestQueue queue;
    queue.addOperation(request);
    ASSERT_TRUE(kit::RunLoop::current()->runUntil([&] { return done; }, 30));
    EXPECT_EQ(request->responseStatusCode(), 400);
}

TEST_F(JPAKEClientIntegrationTest, AServerCertificateForAnotherHostFailsTheChannelRequest) {
    auto service = fake(kit::Value("pair"));
    // The user's setting must make no difference: with validation switched off the channel request
    // has to fail just as it does with it on.
    for (bool validate : {true, false}) {
        SCOPED_TRACE(validate);
        kit::UserDefaults::standard()->setBool(validate, kValidateSSLCertKey);
        Recorder recorder;
        // other.test reaches the fake, whose certificate names pairing.test only.
        auto pairing = client(base(*service, "other.test"), recorder);
        pairing->start();
        runExchange(*pairing, *service, recorder);
        ASSERT_TRUE(recorder.error);
        EXPECT_EQ(recorder.calls, (std::vector<std::string>{"fail"}));
        EXPECT_EQ(recorder.error->domain(), JPAKEClient::kErrorDomain);
        EXPECT_EQ(recorder.error->code(), JPAKEClient::kUnableToRequestChannel);
    }
    // Nothing beyond the handshakes reached the fake.
    EXPECT_TRUE(requests(*service).empty());
}

}  // namespace
}  // namespace tavrin
