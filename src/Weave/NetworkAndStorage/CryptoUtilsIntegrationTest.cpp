// The sync account against the local storage fake (tools/fakes/sync_storage.py): over TLS with
// the run's test CA, through the URL protocol and an in-process SOCKS server, with a real
// keychain in a fresh sandbox. Sign-ins run on a background thread, as the sign-in screens run
// them; the main loop turns meanwhile, so that what goes to the WeaveService arrives.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "Weave/NetworkAndStorage/CryptoUtils.h"
#include "Weave/NetworkAndStorage/Fetcher.h"
#include "Weave/NetworkAndStorage/PathFormat.h"
#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "Weave/NetworkAndStorage/SyncTestSupport.h"
#include "Weave/NetworkAndStorage/SyncCrypto.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "browser/FakeServiceTestSupport.h"
#include "browser/ProtocolThroughSocksTestSupport.h"
#include "kit/device/Device.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Error.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/security/AES.h"
#include "kit/security/KeyDerivation.h"
#include "kit/security/Keychain.h"
#include "kit/security/TestCertificates.h"
#include "kit/security/TrustedCAScope.h"
#include "settings/SettingsFile.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {
namespace {

// The SOCKS server of the fixture answers for this made-up name and the server certificate lists
// it, so the onion cases need no Tor. It has to stand in both lists: one decides whether the name
// connects, the other whether TLS accepts it.
constexpr const char* kOnionHost = "syncstoragefakexxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.onion";
using test::kSyncKey;
using test::kSyncKeyHex;
using test::kSyncPassword;
using test::kSyncUser;

// What the WeaveService was asked, in order.
class RecordingWeaveService : public WeaveService {
  public:
    // The thread is noted when the call arrives, because by the time a test looks at the record it
    // can no longer tell where the call ran.
    struct Call {
        std::string method;
        kit::Value info;
        bool onMainThread;
    };
    // There is no lock: the account code posts its calls to the main thread, and a test reads the
    // list there after `settle`. A call made straight from a worker thread would race with the
    // test besides showing a false `onMainThread`.
    std::vector<Call> calls;
    bool internet = true;

    void reportErrorWithInfo(const kit::Value& info) override { add("reportErrorWithInfo", info); }
    void reportAuthErrorWithMessage(const kit::Value& info) override {
        add("reportAuthErrorWithMessage", info);
    }
    // Answered from the flag and left out of `calls`, as are the spinner, refresh and erase calls.
    // The tests compare `calls.size()` with exact numbers, so recording one of these would break
    // those counts.
    bool canConnectToInternet() override { return internet; }
    void startProgressSpinnersWithMessage(const std::string&) override {}
    void changeProgressSpinnersMessage(const std::string&) override {}
    void stopProgressSpinners() override {}
    void login() override { add("login", {}); }
    void refreshViews() override {}
    void eraseAllUserData() override {}

  private:
    void add(const char* method, const kit::Value& info) {
        calls.push_back({method, info, kit::isMainThread()});
    }
};

// How a sign-in (or another account call on a thread) ended.
struct Outcome {
    // Null with an empty `exception` means that the body returned nothing without raising. Tests
    // that only care about side effects return `nullptr` and look at `exception` alone.
    std::shared_ptr<CryptoUtils> account;
    std::string exception;  // the exception's name; empty when none
    std::string reason;
};

// Each test gets its own sandbox, certificates, SOCKS server and recording service, and starts the
// storage fake itself with `startFake`, as often as it needs. Requests go from the URL protocol
// through `socks_` to the fake, so `socks_` shows which hosts were asked for and `requests` shows
// what reached the server.
class CryptoUtilsIntegrationTest : public ::testing::Test {
  protected:
    // Registered once for the whole suite; `SetUp` then points the protocol at the port of the
    // SOCKS server that belongs to the test, since every test has a new one.
    static void SetUpTestSuite() { test::ProtocolThroughSocks::registerProtocol(); }
    static void TearDownTestSuite() { test::ProtocolThroughSocks::unregisterProtocol(); }

    // The certificate files must be written before any `startFake`, which hands their paths to the
    // fake. The path table is dropped after the bundle path is set, so that a table read under
    // another bundle is not used here.
    void SetUp() override {
        test::ProtocolThroughSocks::useSocksPortCheckingCertificates(socks_.port());
        kit::Bundle::setMainBundlePath(TAVRIN_BUNDLE_DIR);
        Riruzoze::forgetPathTable();
        certificates_.server({"sync.test", kOnionHost}).write(sandbox_.path(), "sync");
        gWeaveService = service_;
    }
    // The shared account and `gWeaveService` are globals and would outlive the fixture, so the
    // next test would start with this test's account. The path table is dropped again because the
    // bundle it belongs to is about to be reset.
    void TearDown() override {
        CryptoUtils::discardManager();
        gWeaveService.reset();
        Riruzoze::forgetPathTable();
        kit::Bundle::resetMainBundle();
    }


    // Starts the fake with `scenario` (over TLS unless `plain`); the account's custom server is
    // `host` on its port.
    test::FakeService& startFake(kit::Value scenario, bool plain = false,
                                 const std::string& host = "sync.test") {
        // Only missing keys are filled in. A test makes the server disagree with the client by
        // setting one itself: with "password" as "other" the fake rejects the usual
        // `kSyncPassword` that `signIn` sends.
        if (!scenario.contains("name")) scenario.set("name", "test");
        if (!scenario.contains("user")) scenario.set("user", kSyncUser);
        if (!scenario.contains("password")) scenario.set("password", kSyncPassword);
        // All fakes of one test share this state path, while the request log further down gets a
        // new number per fake. So `requests` counts from zero after each `startFake`.
        scenario.set("stateFile", sandbox_.path() + "/state.json");
        std::string file = sandbox_.path() + "/scenario.json";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the fake is started and reads the file.
        std::ofstream(file) << kit::JSON::serialize(scenario).value();
        std::vector<std::string> arguments = {"--scenario-file", file};
        if (!plain) {
            arguments.insert(arguments.end(), {"--cert", sandbox_.path() + "/sync.crt", "--key",
                                               sandbox_.path() + "/sync.key"});
        }
        // Destroys the old fake before the new one is built. The assignment below would do it only
        // afterwards, and two fakes would be alive at once with the same state file.
        fake_.reset();
        fake_ = std::make_unique<test::FakeService>(
            "sync_storage.py", sandbox_.path() + "/requests-" + std::to_string(++fakes_) + ".jsonl",
            arguments);
        // An ASSERT macro returns without a value and cannot be used in a function that returns a
        // reference, so a fake that did not start is reported here and the test runs on.
        EXPECT_TRUE(fake_->isRunning()) << fake_->failure();
        // The fake's port is known only once it runs, so the server URL is set last. Without a
        // call to `useServer` after this, the account talks to this fake.
        useServer((plain ? "http://" : "https://") + host + ":" + std::to_string(fake_->port()) +
                  "/");
        return *fake_;
    }
    // With nil the custom server stays switched on but has no URL, which is a state of its own:
    // `CustomServerForms` checks that the account then falls back to the base of the path table.
    static void useServer(const std::optional<std::string>& url) {
        auto defaults = kit::UserDefaults::standard();
        defaults->setBool(true, kUseCustomServerKey);
        if (url) {
            defaults->setObject(*url, kCustomServerURLKey);
        } else {
            defaults->removeObject(kCustomServerURLKey);
        }
    }

    // Runs `body` on a background thread while the main loop turns, and reports how it ended.
    static Outcome onThread(const std::function<std::shared_ptr<CryptoUtils>()>& body) {
        // Written by the background thread and read here only after `test::onThread` has returned,
        // so it needs no lock. The body may capture locals of the test by reference for the same
        // reason.
        Outcome outcome;
        EXPECT_TRUE(test::onThread(
            [&] {
                // The exception is caught on the thread that raised it and turned into plain
                // strings, which the test can compare on the main thread. Only
                // `kit::NamedException` is expected; other kinds are not turned into an outcome.
                try {
                    outcome.account = body();
                } catch (const kit::NamedException& e) {
                    outcome.exception = e.name();
                    outcome.reason = e.reason();
                }
            },
            spin));
        return outcome;
    }
    static Outcome signIn(const std::optional<std::string>& name, const std::string& password,
                          const std::string& key) {
        return onThread([=] { return CryptoUtils::initWithAccountName(name, password, key); });
    }
    // Runs the main loop until `predicate` holds (at most 30 s of real time); whoever makes it
    // hold on another thread wakes the loop.
    static bool spin(const std::function<bool()>& predicate) {
        // Returns false when the time runs out, so callers that depend on the condition have to
        // check the result. The limit is real time, also while a test has a manual clock in place.
        return kit::RunLoop::current()->runUntil(predicate, 30);
    }
    // Runs the main loop until what was queued for it before now has run.
    static void settle() {
        // The marker is queued behind everything already waiting for the main thread, so once it
        // is set the earlier blocks have run. Tests need this before they count calls, above all
        // when they expect none.
        std::atomic<bool> marker = false;
        auto thread = std::make_shared<kit::Thread>(
            [&] { kit::performOnMainThread([&] { marker = true; }, false); });
        // Joining while the main loop stands still works only because the thread queues its block
        // without waiting for it. If it waited, the block could not run until the join ended, and
        // neither would finish.
        thread->start();
        thread->join();
        spin([&] { return marker.load(); });
    }

    // Read anew from the file on each call, so a value taken before an action can be compared with
    // one taken after it. A file that is absent or does not parse gives an empty value.
    kit::Value state() const {
        std::ifstream in(sandbox_.path() + "/state.json");
        std::stringstream text;
        text << in.rdbuf();
        auto value = kit::JSON::parse(text.str());
        return value.ok() ? value.value() : kit::Value();
    }
    // The client record PUT for this device, as the fake opened it.
    kit::Value clientPut() const { return state()["clientPuts"][CryptoUtils::UUID()]; }
    // Covers the fake that runs now, in the order in which the requests were logged. Requests that
    // were refused on the client or failed in the SOCKS server never show up here;
    // `socks_.requestedDestinations()` tells about the latter.
    std::vector<kit::Value> requests() const { return fake_->loggedRequests(); }
    // The log keeps headers as pairs of name and value. Names are compared without case, as HTTP
    // defines them; the first match wins, and an absent header gives an empty string, which fails
    // a comparison with an expected value.
    static std::string header(const kit::Value& request, std::string_view name) {
        for (const auto& pair : request["headers"].arrayValue()) {
            if (kit::equalsCaseInsensitive(*pair[0].string(), name)) return *pair[1].string();
        }
        return {};
    }

    static kit::Keychain& keychain() { return *kit::Keychain::standard(); }
    // Nil when there is no such item, which is how tests check that a sign-in stored nothing.
    // Reading through the result with `->` is right only where a successful sign-in must have
    // written the item.
    static std::optional<kit::GenericPassword> item(const char* name) {
        return keychain().genericPassword(name);
    }

    // Declared first and so destroyed last: the certificate files, the state file and the request
    // logs in it remain until the fake, declared further down, has stopped.
    kit::test::TemporarySandbox sandbox_;
    kit::test::TestCertificates certificates_;
    // Built from `certificates_`, so it must stay below it. While it lives, the run's own CA is
    // trusted, which lets the fake's certificate pass the ordinary check.
    kit::test::TrustedCAScope trusted_{certificates_.ca(), "tavrin-sync-ca-"};
    // Only these names connect; others are noted as requested and then fail. "wrong.test" is
    // reachable on purpose although the certificate does not list it, which gives a certificate
    // failure instead of a connection failure.
    kit::test::LoopbackSocksServer socks_{{"sync.test", "wrong.test", kOnionHost}};
    std::shared_ptr<RecordingWeaveService> service_ = std::make_shared<RecordingWeaveService>();
    std::unique_ptr<test::FakeService> fake_;
    int fakes_ = 0;
};

// -- Sign-in ------------------------------------------------------------------------------------

TEST_F(CryptoUtilsIntegrationTest, SignInByStorageVersion) {
    struct Case {
        const char* what;
        kit::Value scenario;
        std::string typed;
        std::string stored;  // "Passphrase" (version 5)
    };
    // The typed key and the fake's secret differ in form on purpose. "y-4nkps-..." is 1+5x5
    // characters and is stored without dashes. "abcde-fghij-klmno-pqrst" has 23 characters with
    // dashes at 5, 11 and 17, so it becomes "abcdefghijklmnopqrst"; "abcd-efghij-klmno-pqrst" also
    // has 23, but its first dash is at 4, so it stays as typed. In version 5 a passphrase is
    // salted with the sync id, here one with a non-ASCII letter.
    const Case cases[] = {
        {"v5, 26 characters", kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}}), kSyncKey,
         kSyncKey},
        {"v5, dashed", kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}}),
         "y-4nkps-6yxav-i75xn-uv9ds-r472i", kSyncKey},
        {"v5, passphrase",
         kit::Value::dictionary(
             {{"passphrase", "a long sentence to remember"}, {"syncID", "sync-id-é"}}),
         "a long sentence to remember", "a long sentence to remember"},
        {"v3, dashed",
         kit::Value::dictionary({{"storageVersion", 3}, {"passphrase", "abcdefghijklmnopqrst"}}),
         "abcde-fghij-klmno-pqrst", ""},
        {"v3, dashed elsewhere",
         kit::Value::dictionary({{"storageVersion", 3}, {"passphrase", "abcd-efghij-klmno-pqrst"}}),
         "abcd-efghij-klmno-pqrst", ""},
        {"v2, long salt",
         kit::Value::dictionary(
             {{"storageVersion", 2}, {"passphrase", "a secret phrase"}, {"saltLength", 64}}),
         "a secret phrase", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The scenarios leave out "storageVersion" for version 5, so a missing value counts as 5
        // here.
        int version = int(c.scenario["storageVersion"].integer().value_or(5));
        startFake(c.scenario);
        kit::test::LogCapture log;
        Outcome outcome = signIn(kSyncUser, kSyncPassword, c.typed);
        ASSERT_TRUE(outcome.account) << outcome.exception << ": " << outcome.reason;
        // The password and the key exactly as typed must not appear in any line that the sign-in
        // logged. The capture begins just before the sign-in, so it covers the whole of it.
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.find(kSyncPassword), std::string::npos) << line;
            EXPECT_EQ(line.find(c.typed), std::string::npos) << line;
        }
        EXPECT_EQ(outcome.account->storageVersion(), version);
        EXPECT_TRUE(kit::hasPrefix(outcome.account->cluster(), "https://sync.test:"));
        auto credentials = item(kCredentialsItem);
        ASSERT_TRUE(credentials);
        EXPECT_EQ(credentials->account, kSyncUser);
        EXPECT_EQ(credentials->data.toString(), kSyncPassword);
        if (version == 5) {
            EXPECT_EQ(item(kDefaultAESKeyItem)->account, kDefaultAESKeyItem);
            // The item holds Base64 text, not raw bytes; decoded, the AES key must be 32 bytes
            // long, which is AES-256.
            EXPECT_EQ(kit::Data::fromBase64(item(kDefaultAESKeyItem)->data.toString())->length(),
                      32u);
            EXPECT_EQ(item(kDefaultHMACKeyItem)->account, kDefaultHMACKeyItem);
            EXPECT_EQ(item(kPassphraseItem)->account, kPassphraseItem);
            EXPECT_EQ(item(kPassphraseItem)->data.toString(), c.stored);
            EXPECT_FALSE(keychain().findKey(kit::Data(std::string_view(kPrivateKeyTag))));
        } else {
            auto tag = kit::Data(std::string_view(kPrivateKeyTag));
            EXPECT_TRUE(keychain().findKey(tag));
            EXPECT_EQ(keychain().keyAttributes(tag), kit::KeyAttributes());
            EXPECT_TRUE(outcome.account->privateKey());
            // All cases share one keychain, and the version-5 cases before this one stored default
            // keys. Their absence now shows that a sign-in clears what an earlier one left. Moving
            // the legacy cases to the front would take that meaning away.
            EXPECT_FALSE(item(kDefaultAESKeyItem));
        }
        // The fake opens the record with its own keys and reports what it found, so this checks
        // the encryption and the HMAC from the other side and does not let the account confirm its
        // own work.
        kit::Value put = clientPut();
        EXPECT_EQ(put["verified"], kit::Value(true)) << state().description();
        EXPECT_EQ(put["cleartext"],
                  kit::Value::dictionary(
                      {{"id", CryptoUtils::UUID()}, {"name", "iPad"}, {"type", "mobile"}}));
        if (version != 5) {
            // A record of versions 2 and 3 names the URL of its key, and a reader finds the key
            // through it. Version 5 uses the default pair, so its record is not checked for this.
            EXPECT_EQ(put["encryption"],
                      kit::Value(outcome.account->cryptoKeyURLForEngine("clients")));
        }
    }
}

TEST_F(CryptoUtilsIntegrationTest, AVersionFiveSignInMakesFiveRequestsWithCredentials) {
    startFake(kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}}));
    kit::test::LogCapture log;
    Outcome outcome = signIn(kSyncUser, kSyncPassword, kSyncKey);
    ASSERT_TRUE(outcome.account) << outcome.reason;
    auto logged = requests();
    ASSERT_EQ(logged.size(), 5u);
    // The order is part of the check, because each step needs the one before: the node query gives
    // the cluster, meta/global the version and sync id, crypto/keys the keys, and only then can
    // the client record be read and written.
    const std::pair<const char*, std::string> expected[] = {
        {"GET", "/user/1.0/sync-user/node/weave"},
        {"GET", "/1.0/sync-user/storage/meta/global"},
        {"GET", "/1.0/sync-user/storage/crypto/keys"},
        {"GET", "/1.0/sync-user/storage/clients/" + CryptoUtils::UUID()},
        {"PUT", "/1.0/sync-user/storage/clients/" + CryptoUtils::UUID()},
    };
    // Built here from the plain user name and password, independently of the fetcher. Its part
    // after "Basic ", which is six characters, is also one of the secrets searched for below.
    std::string basic = "Basic " + kit::Data(std::string(kSyncUser) + ":" + kSyncPassword).base64();
    for (std::size_t i = 0; i < logged.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(logged[i]["method"], kit::Value(expected[i].first));
        EXPECT_EQ(logged[i]["path"], kit::Value(expected[i].second));
        EXPECT_EQ(header(logged[i], "Authorization"), basic);
    }
    // Nothing secret reached the log.
    std::vector<std::string> secrets = {
        kSyncPassword,
        kSyncKey,
        kSyncKeyHex,
        kit::Data::fromHex(kSyncKeyHex)->base64(),
        item(kDefaultAESKeyItem)->data.toString(),
        item(kDefaultHMACKeyItem)->data.toString(),
        kit::Data::fromBase64(item(kDefaultAESKeyItem)->data.toString())->hex(),
        kit::Data::fromBase64(item(kDefaultHMACKeyItem)->data.toString())->hex(),
        basic.substr(6)};
    // Without any log lines the search below would pass while checking nothing.
    ASSERT_FALSE(log.lines().empty());
    // Each secret is looked for in the forms in which it could slip out: the keys as Base64 and as
    // hex, the sync key as text and as bytes, and the credentials as the header encodes them.
    for (const auto& line : log.lines()) {
        for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

TEST_F(CryptoUtilsIntegrationTest, FailuresByNameAndReason) {
    struct Case {
        const char* what;
        kit::Value scenario;
        std::string exception;
        std::string reason;
    };
    const std::string oldFormat =
        "Data on the server is in an old and unsupported format. Please update Firefox Sync on "
        "your computer.";
    // The supported versions are 2, 3 and 5, so 1 and 4 both count as old and 6 as new. The
    // sign-in sends the same credentials throughout; the mismatch comes from the fake, which
    // expects another password or seals the bundle under another key. Status 506 is taken as an
    // absent record, so it ends like a missing meta/global and not as a "ConnectFail" like 503.
    const Case cases[] = {
        {"version 1", kit::Value::dictionary({{"storageVersion", 1}, {"syncKeyHex", kSyncKeyHex}}),
         kInitializationFailed, oldFormat},
        {"version 4", kit::Value::dictionary({{"storageVersion", 4}, {"syncKeyHex", kSyncKeyHex}}),
         kInitializationFailed, oldFormat},
        {"version 6", kit::Value::dictionary({{"storageVersion", 6}, {"syncKeyHex", kSyncKeyHex}}),
         kInitializationFailed,
         "Data on the server is in a new and unrecognized format. Please update TavrinBrowser."},
        {"node 404", kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}, {"nodeStatus", 404}}),
         kInitializationFailed, "User Name Not Found"},
        {"ftp cluster",
         kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}, {"cluster", "ftp://sync.test/"}}),
         kInitializationFailed, "User Name Not Found"},
        {"no meta/global",
         kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}, {"noMetaGlobal", true}}),
         kInitializationFailed, "Failed Server Lookup"},
        {"bad bundle hmac",
         kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}, {"badKeysHMAC", true}}), kCryptoFail,
         "Incorrect Secret Phrase"},
        {"wrong sync key",
         kit::Value::dictionary({{"syncKeyHex", "00112233445566778899aabbccddeeff"}}), kCryptoFail,
         "Incorrect Secret Phrase"},
        {"wrong password",
         kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}, {"password", "other"}}),
         kCryptoAuthFail, "Incorrect Password"},
        {"503",
         kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex},
                                 {"answers", kit::Value::array({kit::Value::dictionary(
                                                 {{"path", "meta/global"}, {"status", 503}})})}}),
         kCryptoConnectFail, "Unable To Communicate With Server (503)"},
        {"506 is an absent record",
         kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex},
                                 {"answers", kit::Value::array({kit::Value::dictionary(
                                                 {{"path", "meta/global"}, {"status", 506}})})}}),
         kInitializationFailed, "Failed Server Lookup"},
        {"v3 wrong key",
         kit::Value::dictionary({{"storageVersion", 3}, {"passphrase", "abcdefghijklmnopqrst"}}),
         kCryptoFail, "Incorrect Secret Phrase"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startFake(c.scenario);
        // Only the version-3 case types a wrong key. In the version-5 cases the typed key stays
        // the same and the scenario decides whether it fits.
        std::string key =
            c.scenario["storageVersion"].integer().value_or(5) == 3 ? "wrong" : kSyncKey;
        Outcome outcome = signIn(kSyncUser, kSyncPassword, key);
        EXPECT_FALSE(outcome.account);
        EXPECT_EQ(outcome.exception, c.exception);
        EXPECT_EQ(outcome.reason, c.reason);
        // No case in this table signs in, so a key found here could only come from the failed
        // attempt. Keys may be stored only once the bundle has been opened with the typed key.
        if (c.exception == kCryptoFail) {
            EXPECT_FALSE(item(kDefaultAESKeyItem));
            EXPECT_FALSE(item(kPassphraseItem));
            EXPECT_FALSE(keychain().findKey(kit::Data(std::string_view(kPrivateKeyTag))));
        }
    }
}

TEST_F(CryptoUtilsIntegrationTest, TheFetcherMapsStatusesAndTransportFailures) {
    startFake(kit::Value::dictionary(
        {{"syncKeyHex", kSyncKeyHex},
         {"answers", kit::Value::array({
                         kit::Value::dictionary({{"path", "/s506"}, {"status", 506}}),
                         kit::Value::dictionary({{"path", "/s500"}, {"status", 500}}),
                         kit::Value::dictionary({{"path", "/s505"}, {"status", 505}}),
                         kit::Value::dictionary({{"path", "/s404"}, {"status", 404}}),
                         kit::Value::dictionary({{"path", "/s401"}, {"status", 401}}),
                     })}}));
    // The fetcher takes the credentials from an account, so a complete sign-in comes first. The
    // answers configured above match other paths and do not disturb it.
    Outcome signedIn = signIn(kSyncUser, kSyncPassword, kSyncKey);
    ASSERT_TRUE(signedIn.account) << signedIn.reason;
    auto account = signedIn.account;
    std::string base = "https://sync.test:" + std::to_string(fake_->port());
    struct Case {
        std::string url;
        std::string exception;
        std::string reason;
    };
    // Statuses 404 and 506 give nil without an exception, while 401 and the other 5xx codes raise.
    // "wrong.test" leads to the same kind of TLS server, but the certificate lists only
    // "sync.test" and the onion host, so the connection ends with -1202.
    const Case cases[] = {
        {base + "/s506", "", ""},
        {base + "/s404", "", ""},
        {base + "/s500", kCryptoConnectFail, "Unable To Communicate With Server (500)"},
        {base + "/s505", kCryptoConnectFail, "Unable To Communicate With Server (505)"},
        {base + "/s401", kCryptoAuthFail, "Incorrect Password"},
        {"https://wrong.test:" + std::to_string(fake_->port()) + "/x", kCryptoConnectFail,
         "Failed To Communicate With Server (-1202)"},
        {"ftp://sync.test/x", kCryptoConnectFail, "Failed To Communicate With Server (-1002)"},
    };
    // Every case must end the same with the setting on and off; in particular the certificate of
    // "wrong.test" is refused in both rounds.
    for (bool validate : {true, false}) {
        kit::UserDefaults::standard()->setBool(validate, kValidateSSLCertKey);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.url + (validate ? " validating" : " not validating"));
            kit::test::LogCapture log;
            Outcome outcome = onThread([&] {
                // Checked only when the call returns: if it raises, the lambda is left here and
                // the exception reaches `outcome`. So this line covers the nil results of 404 and
                // 506.
                EXPECT_FALSE(Fetcher::getBytesFromURL(c.url, *account));
                return nullptr;
            });
            EXPECT_EQ(outcome.exception, c.exception);
            EXPECT_EQ(outcome.reason, c.reason);
            if (c.url.ends_with("/s506")) {
                EXPECT_TRUE(log.contains("### unexpected http error: 506"));
            }
        }
    }
    // A SOCKS server that refuses: the error's code.
    kit::test::LoopbackSocksServer refusing({"nothing.test"});
    // This server knows only "nothing.test", so it turns down "sync.test" although the fake is
    // still running. The protocol is pointed back at a working server by the next `SetUp`.
    test::ProtocolThroughSocks::useSocksPort(refusing.port());
    Outcome refused = onThread([&] {
        Fetcher::getBytesFromURL(base + "/meta", *account);
        return nullptr;
    });
    EXPECT_EQ(refused.exception, kCryptoConnectFail);
    // Only the text up to the minus sign is compared: a negative code shows a transport error and
    // not an HTTP status, and which code a refusal gives is left open.
    EXPECT_TRUE(kit::hasPrefix(refused.reason, "Failed To Communicate With Server (-"))
        << refused.reason;
    {
        kit::test::LogCapture log;
        // A nil URL gives nil and a log line and does not raise, so this call needs no thread or
        // exception handling around it.
        EXPECT_FALSE(Fetcher::getBytesFromPublicURL(std::nullopt));
        EXPECT_TRUE(log.contains("Fetcher was called with nil URL!"));
    }
}

// A server that takes the request and never answers: after 60 s without progress, ConnectFail
// with the time-out's code.
TEST_F(CryptoUtilsIntegrationTest, AStalledAnswerTimesOutAfterSixtySeconds) {
    // Put in place before the sign-in starts, so that the request's timer runs on this clock and
    // the minute passes without waiting for it.
    kit::test::ManualClockScope clock;
    startFake(kit::Value::dictionary(
        {{"syncKeyHex", kSyncKeyHex},
         {"answers", kit::Value::array(
                         {kit::Value::dictionary({{"path", "meta/global"}, {"stall", true}})})}}));
    Outcome outcome;
    std::atomic<bool> done = false;
    // A thread of its own instead of `signIn`, which would not return before the sign-in ended:
    // the test has to move the clock while the request hangs.
    auto thread = std::make_shared<kit::Thread>([&] {
        try {
            CryptoUtils::initWithAccountName(kSyncUser, kSyncPassword, kSyncKey);
        } catch (const kit::NamedException& e) {
            outcome.exception = e.name();
            outcome.reason = e.reason();
        }
        done = true;
        // An empty block that only wakes the main loop, so that `spin` looks at `done` again. It
        // must be queued after `done` is set, or the loop could wake too early and then sleep on.
        kit::performOnMainThread([] {}, false);
    });
    thread->start();
    // The first request is the node query, which is answered; the second is meta/global, which
    // stalls. Moving the clock before the second has arrived would not test the time-out of the
    // stalled answer.
    ASSERT_TRUE(fake_->waitForRequests(2));
    EXPECT_FALSE(done);
    clock.advance(Fetcher::kTimeOutSeconds);
    ASSERT_TRUE(spin([&] { return done.load(); }));
    thread->join();
    // Read only after the join, since the thread writes `outcome` without a lock.
    EXPECT_EQ(outcome.exception, kCryptoConnectFail);
    EXPECT_EQ(outcome.reason, "Failed To Communicate With Server (-1001)");
}

// Plain http only to onion and loopback hosts: the others are never asked.
TEST_F(CryptoUtilsIntegrationTest, PlainHTTPIsRefusedExceptToOnionAndLoopbackHosts) {
    // A custom server given as plain http to a public name: not even the node query goes out.
    startFake(kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}}), true);
    // Replaces the address that `startFake` has just set, so the running fake is not the server
    // asked here; the name is refused before a request is sent.
    useServer("http://sync.example/");
    {
        kit::test::LogCapture log;
        Outcome outcome = signIn(kSyncUser, kSyncPassword, kSyncKey);
        EXPECT_EQ(outcome.exception, kCryptoConnectFail);
        EXPECT_EQ(outcome.reason, "Failed To Communicate With Server (-1022)");
        EXPECT_TRUE(log.contains("Refusing plain-http sync server sync.example"));
        for (const auto& line : log.lines()) EXPECT_EQ(line.find(kSyncPassword), std::string::npos);
    }
    // A cluster that begins with "http:" to a public name: refused after the node query.
    startFake(
        kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}, {"cluster", "http://sync.example/"}}));
    Outcome outcome = signIn(kSyncUser, kSyncPassword, kSyncKey);
    EXPECT_EQ(outcome.exception, kCryptoConnectFail);
    EXPECT_EQ(outcome.reason, "Failed To Communicate With Server (-1022)");
    // Just the node query: it went to the fake over TLS and returned the plain-http cluster. A
    // second request would mean that the cluster had been used.
    EXPECT_EQ(requests().size(), 1u);
    // The same SOCKS server has served the whole test so far, so this covers both refusals: the
    // public name was not even passed on for a connection.
    for (const auto& destination : socks_.requestedDestinations()) {
        EXPECT_EQ(destination.find("sync.example"), std::string::npos);
    }

    // Loopback and onion hosts over plain http, and https, are sent.
    for (const std::string host : {"127.0.0.1", kOnionHost}) {
        SCOPED_TRACE(host);
        startFake(kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}}), true, host);
        Outcome sent = signIn(kSyncUser, kSyncPassword, kSyncKey);
        EXPECT_TRUE(sent.account) << sent.exception << ": " << sent.reason;
        // Five is the count of a complete version-5 sign-in, so all the steps went over plain
        // http, not only the node query.
        EXPECT_EQ(requests().size(), 5u);
    }
    // [::1]: the request goes out (to the SOCKS server, which has nothing there).
    useServer("http://[::1]:9/");
    Outcome six = signIn(kSyncUser, kSyncPassword, kSyncKey);
    // A "ConnectFail" is right here, as nothing listens at that address. What matters is that the
    // reason is not -1022, which would mean that the request was refused before it was sent.
    EXPECT_EQ(six.exception, kCryptoConnectFail);
    EXPECT_NE(six.reason, "Failed To Communicate With Server (-1022)");
    auto destinations = socks_.requestedDestinations();
    EXPECT_NE(std::find_if(destinations.begin(), destinations.end(),
                           [](const std::string& d) { return d.starts_with(kOnionHost); }),
              destinations.end());
    // The SOCKS server sees the address without the brackets of the URL, followed by the port:
    // "[::1]:9" arrives as "::1:9".
    EXPECT_NE(std::find(destinations.begin(), destinations.end(), "::1:9"), destinations.end())
        << destinations.size();
}

TEST_F(CryptoUtilsIntegrationTest, CustomServerForms) {
    startFake(kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}}));
    std::string port = std::to_string(fake_->port());
    // A bare host gets "https://" and "/".
    useServer("sync.test:" + port);
    {
        kit::test::LogCapture log;
        Outcome outcome = signIn(kSyncUser, kSyncPassword, kSyncKey);
        ASSERT_TRUE(outcome.account) << outcome.reason;
        EXPECT_TRUE(log.contains("using custom server: https://sync.test:" + port + "/"));
        EXPECT_EQ(requests().front()["path"], kit::Value("/user/1.0/sync-user/node/weave"));
    }
    // "http://" is kept (and the fake on plain http on loopback answers it).
    startFake(kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}}), true, "127.0.0.1");
    Outcome plain = signIn(kSyncUser, kSyncPassword, kSyncKey);
    ASSERT_TRUE(plain.account) << plain.reason;
    EXPECT_TRUE(kit::hasPrefix(plain.account->cluster(), "http://127.0.0.1:"));
    // No "customServerURL" keeps the table's base, which no test can reach.
    useServer(std::nullopt);
    kit::test::LogCapture log;
    Outcome table = signIn(kSyncUser, kSyncPassword, kSyncKey);
    EXPECT_TRUE(
        log.contains("empty custom server url, ignoring and redirecting to mozilla server"));
    EXPECT_EQ(table.exception, kCryptoConnectFail);
    auto destinations = socks_.requestedDestinations();
    ASSERT_FALSE(destinations.empty());
    // The last destination is the host from the path table. Names under ".invalid" are reserved
    // and never resolve, so the fallback can be seen in the request without reaching a real
    // server.
    EXPECT_EQ(destinations.back(), "sync-node.invalid:443");
}

TEST_F(CryptoUtilsIntegrationTest, EmailAccountNames) {
    // The address is lowercased before it is hashed, so both spellings below must lead to the same
    // user on the server, while the keychain keeps the spelling that was typed.
    std::string hashed = CryptoUtils::encodeEmailAddress("someone@example.com");
    for (const char* spelling : {"someone@example.com", "SomeOne@Example.COM"}) {
        SCOPED_TRACE(spelling);
        startFake(kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}, {"user", hashed}}));
        Outcome outcome = signIn(spelling, kSyncPassword, kSyncKey);
        ASSERT_TRUE(outcome.account) << outcome.exception << ": " << outcome.reason;
        EXPECT_EQ(outcome.account->username(), hashed);
        EXPECT_EQ(requests().front()["path"], kit::Value("/user/1.0/" + hashed + "/node/weave"));
        EXPECT_EQ(item(kCredentialsItem)->account, spelling);
    }
    // A name with "/" stays one path segment.
    startFake(kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}, {"user", "a/b?c"}}));
    Outcome outcome = signIn("a/b?c", kSyncPassword, kSyncKey);
    ASSERT_TRUE(outcome.account) << outcome.exception << ": " << outcome.reason;
    // "/" and "?" are escaped as %2F and %3F. Left as they are, the slash would split the name
    // into two segments and the question mark would begin a query. The second request shows the
    // same for storage URLs, which are built from the cluster.
    EXPECT_EQ(requests().front()["path"], kit::Value("/user/1.0/a%2Fb%3Fc/node/weave"));
    EXPECT_EQ(requests()[1]["path"], kit::Value("/1.0/a%2Fb%3Fc/storage/meta/global"));
}

// -- The stored account --------------------------------------------------------------------------

TEST_F(CryptoUtilsIntegrationTest, CreateManagerFromTheKeychainAndItsAlerts) {
    // Nothing stored: the sign-in is asked for, no alert.
    onThread([] {
        CryptoUtils::createManager();
        return nullptr;
    });
    settle();
    // Exactly one call: with an empty keychain the app is asked for its sign-in, and no alert is
    // put beside it.
    ASSERT_EQ(service_->calls.size(), 1u);
    EXPECT_EQ(service_->calls[0].method, "login");
    EXPECT_TRUE(service_->calls[0].onMainThread);
    EXPECT_FALSE(CryptoUtils::getManager());

    // What a sign-in stored makes the account.
    startFake(kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}}));
    // The sign-in is needed only for what it leaves in the keychain; `createManager` then builds
    // an account from that, without being given a password or key.
    ASSERT_TRUE(signIn(kSyncUser, kSyncPassword, kSyncKey).account);
    service_->calls.clear();
    onThread([] {
        CryptoUtils::createManager();
        return nullptr;
    });
    settle();
    EXPECT_TRUE(service_->calls.empty());
    ASSERT_TRUE(CryptoUtils::getManager());
    EXPECT_EQ(CryptoUtils::getManager()->storageVersion(), 5);
    // `createManager` does its work only when there is no shared account. If this one stayed, the
    // failure cases below would not contact the server and no alert would come.
    CryptoUtils::discardManager();

    // Each failure gives its alert, on the main thread.
    struct Case {
        kit::Value scenario;
        const char* method;
        const char* message;
    };
    // The keychain still holds the good credentials from above, and only the server changes. A
    // rejected password must go to the alert that offers the sign-in; the other failures use the
    // plain one.
    const Case cases[] = {
        {kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}, {"password", "changed"}}),
         "reportAuthErrorWithMessage", "Incorrect Password"},
        {kit::Value::dictionary({{"storageVersion", 6}, {"syncKeyHex", kSyncKeyHex}}),
         "reportErrorWithInfo",
         "Data on the server is in a new and unrecognized format. Please update TavrinBrowser."},
        {kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex},
                                 {"answers", kit::Value::array({kit::Value::dictionary(
                                                 {{"path", "node"}, {"status", 502}})})}}),
         "reportErrorWithInfo", "Unable To Communicate With Server (502)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        startFake(c.scenario);
        service_->calls.clear();
        onThread([] {
            CryptoUtils::createManager();
            return nullptr;
        });
        settle();
        ASSERT_EQ(service_->calls.size(), 1u);
        EXPECT_EQ(service_->calls[0].method, c.method);
        EXPECT_TRUE(service_->calls[0].onMainThread);
        EXPECT_EQ(service_->calls[0].info,
                  kit::Value::dictionary({{"title", "Cannot Sync"}, {"message", c.message}}));
        // A failed attempt leaves no shared account, and that is also what lets the next case try
        // again.
        EXPECT_FALSE(CryptoUtils::getManager());
    }

    // No internet: the alert, and nothing is asked of the server.
    service_->internet = false;
    service_->calls.clear();
    // The fake of the last case is still running, so an unchanged count shows that the missing
    // connection was noticed before any request was made.
    std::size_t before = requests().size();
    onThread([] {
        CryptoUtils::createManager();
        return nullptr;
    });
    settle();
    ASSERT_EQ(service_->calls.size(), 1u);
    EXPECT_EQ(service_->calls[0].info,
              kit::Value::dictionary(
                  {{"title", "Cannot Sync"}, {"message", "No internet connection available"}}));
    EXPECT_EQ(requests().size(), before);
}

// -- Records -------------------------------------------------------------------------------------

// A version-5 record of `cleartext` under the stored default keys, built here.
kit::Value sealed(const kit::Value& cleartext, const std::string& id, bool badHMAC = false) {
    // Follows the version-5 record form step by step without the account's own sealing code, so
    // that the opening side is checked against a separate construction. It needs a sign-in first,
    // because it reads the keys from the keychain.
    auto key = kit::Data::fromBase64(
        kit::Keychain::standard()->genericPassword(kDefaultAESKeyItem)->data.toString());
    auto mac = kit::Data::fromBase64(
        kit::Keychain::standard()->genericPassword(kDefaultHMACKeyItem)->data.toString());
    // Sixteen bytes, the block size of AES. A fixed value makes the records repeatable and is fit
    // for tests only.
    kit::Data iv(std::string(16, 'i'));
    auto ciphertext =
        kit::AES::encryptCBC256(*key, iv, kit::Data(kit::JSON::serialize(cleartext).value()), true);
    std::string text = ciphertext->base64();
    // The HMAC is taken over the Base64 text of the ciphertext, not over its raw bytes, and is
    // written as hex. Both sides must agree on this or no record verifies.
    std::string tag = kit::KeyDerivation::hmacSHA256(*mac, kit::Data(text)).hex();
    // Changes the first hex digit to another one: "0" becomes "1", anything else "0". The tag
    // keeps its length and stays valid hex, so the check fails on its value and not on decoding.
    if (badHMAC) tag[0] = tag[0] == '0' ? '1' : '0';
    kit::Value payload =
        kit::Value::dictionary({{"ciphertext", text}, {"IV", iv.base64()}, {"hmac", tag}});
    // The payload goes in as JSON text within the record, not as a nested dictionary, so a reader
    // parses twice.
    return kit::Value::dictionary({{"id", id}, {"payload", kit::JSON::serialize(payload).value()}});
}

TEST_F(CryptoUtilsIntegrationTest, RecordsAreCheckedBeforeTheyAreOpened) {
    startFake(kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}}));
    auto account = signIn(kSyncUser, kSyncPassword, kSyncKey).account;
    ASSERT_TRUE(account);
    kit::Value tab = kit::Value::dictionary({{"id", "r1"}, {"title", "A page"}});
    kit::Value gone = kit::Value::dictionary({{"id", "r1"}, {"deleted", true}});
    struct Case {
        const char* what;
        kit::Value record;
        bool mustVerify;
        std::optional<kit::Value> cleartext;
        const char* logged;
    };
    // The HMAC covers the ciphertext but not the outer id, so a record moved from "r1" to "r2"
    // still verifies, and only comparing the ids catches it. Without `mustVerify` a wrong HMAC is
    // let through for an ordinary record but not for a deletion, which is refused all the same.
    // The payload "{" is not complete JSON and gives nil.
    const Case cases[] = {
        {"good", sealed(tab, "r1"), true, tab, nullptr},
        {"other id, right hmac", sealed(tab, "r2"), true, std::nullopt,
         "Ignoring record: object id does not match encryptyed object id!"},
        {"wrong hmac", sealed(tab, "r1", true), true, std::nullopt,
         "Ignoring record: hmac does not verify encrypted object!"},
        {"wrong hmac, not verified", sealed(tab, "r1", true), false, tab, nullptr},
        {"wrong hmac, deleted, not verified", sealed(gone, "r1", true), false, std::nullopt,
         "Ignoring record: hmac does not verify encrypted object!"},
        {"not a payload", kit::Value::dictionary({{"id", "r1"}, {"payload", "{"}}), true,
         std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::test::LogCapture log;
        EXPECT_EQ(account->decryptDataObject(c.record, c.mustVerify), c.cleartext);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
}

TEST_F(CryptoUtilsIntegrationTest, LegacyRecordKeysAreFetchedOnceAndRecordsRoundTrip) {
    startFake(kit::Value::dictionary({{"storageVersion", 2}, {"passphrase", "a secret phrase"}}));
    auto account = signIn(kSyncUser, kSyncPassword, "a secret phrase").account;
    ASSERT_TRUE(account);
    // The sign-in has already fetched the key for the client record, so the test compares with
    // this count instead of expecting a total.
    int fetches = int(state()["keyFetches"].integerValue());
    // Without "encryption" a version-2 record is refused before any key is fetched.
    kit::Value bare = kit::Value::dictionary(
        {{"id", "t"}, {"payload", "{\"ciphertext\":\"AAAA\",\"IV\":\"AAAA\",\"hmac\":\"00\"}"}});
    Outcome none = onThread([&] {
        EXPECT_FALSE(account->decryptDataObject(bare, true));
        return nullptr;
    });
    EXPECT_EQ(none.exception, "");
    // Two records of one key URL: one fetch. What the account seals, the fake opens.
    std::string keyURL = account->cryptoKeyURLForEngine("tabs");
    kit::Value cleartext = kit::Value::dictionary({{"id", "t1"}, {"tabs", kit::Value::array()}});
    onThread([&] {
        auto first = account->encryptDataObject(cleartext, "t1", keyURL);
        auto second = account->encryptDataObject(cleartext, "t1", keyURL);
        EXPECT_TRUE(first && second);
        EXPECT_EQ(account->decryptDataObject(*first, true), cleartext);
        // Stored under "clients" although it is sealed with the "tabs" key, because the fake keeps
        // what is put there in "clientPuts". It opens the record by the key URL that the record
        // carries.
        Fetcher::putWeaveBasicObject(kit::Data(kit::JSON::serialize(*first).value()), "clients/t1",
                                     *account);
        return nullptr;
    });
    // One fetch for two sealings and one opening. It also shows that the record without
    // "encryption" caused none, as it came after the first count.
    EXPECT_EQ(state()["keyFetches"].integerValue(), fetches + 1);
    kit::Value put = state()["clientPuts"]["t1"];
    EXPECT_EQ(put["verified"], kit::Value(true));
    EXPECT_EQ(put["cleartext"], cleartext);
}

// The collections as the worker will read them: full records, the query honoured, a chosen
// record with a bad HMAC refused; and an answer the fake holds until it is released.
TEST_F(CryptoUtilsIntegrationTest, CollectionsOfFullRecordsAndAHeldAnswer) {
    // The three entries differ in "modified" and "sortindex" in such a way that neither order is
    // simply the other: h2 has the highest index, h3 the latest time.
    auto entry = [](const char* id, double modified, int sortindex) {
        return kit::Value::dictionary({{"id", id},
                                       {"histUri", std::string("https://") + id + ".example/"},
                                       {"modified", modified},
                                       {"sortindex", sortindex}});
    };
    startFake(kit::Value::dictionary(
        {{"syncKeyHex", kSyncKeyHex},
         {"badHMAC", kit::Value::array({"h2"})},
         {"collections",
          kit::Value::dictionary(
              {{"history", kit::Value::array({entry("h1", 100, 10), entry("h2", 200, 30),
                                              entry("h3", 300, 20)})}})},
         {"answers", kit::Value::array(
                         {kit::Value::dictionary({{"path", "storage/tabs"}, {"hold", true}})})}}));
    auto account = signIn(kSyncUser, kSyncPassword, kSyncKey).account;
    ASSERT_TRUE(account);
    // Fetches a collection and lists the ids in the server's order. A record that does not open
    // becomes "refused" and keeps its place, so a bad HMAC can be told from a record that the
    // query left out.
    auto ids = [&](const std::string& path) {
        std::vector<std::string> opened;
        onThread([&] {
            auto body = Fetcher::getWeaveBasicObject(path, *account);
            // A missing body becomes empty data, which is not valid JSON, so the expectation below
            // reports it.
            auto records = kit::JSON::parse(body.value_or(kit::Data()).toString());
            EXPECT_TRUE(records.ok() && records.value().isArray());
            if (!records.ok()) return nullptr;
            for (const auto& record : records.value().arrayValue()) {
                EXPECT_TRUE(record["modified"].isNumber());
                auto cleartext = account->decryptDataObject(record, true);
                opened.push_back(cleartext ? *(*cleartext)["id"].string() : "refused");
            }
            return nullptr;
        });
        return opened;
    };
    auto path = [](const char* key, PathFormat::Argument argument) {
        return *PathFormat::format(*Riruzoze::getURIForKey(key), {argument});
    };
    // The two highest sort indexes are h2 with 30 and h3 with 20; h1 with 10 is cut off. The fake
    // spoils the HMAC of h2, hence "refused" in first place.
    EXPECT_EQ(ids(path(kHistoryFullRefreshPath, 2)), (std::vector<std::string>{"refused", "h3"}));
    EXPECT_EQ(ids(path(kHistoryIncrementalUpdatePath, 150.0)),
              (std::vector<std::string>{"refused", "h3"}));
    // Of the times 100, 200 and 300 only the last is after 250. With 150 above, h2 and h3 both
    // qualified.
    EXPECT_EQ(ids(path(kHistoryIncrementalUpdatePath, 250.0)), (std::vector<std::string>{"h3"}));
    // A collection without records is an empty array, not a missing answer; the check inside `ids`
    // would fail on nil.
    EXPECT_EQ(ids(path(kBookmarksUpdatePath, 0.0)), (std::vector<std::string>{}));

    // The held answer comes once "/release" was asked.
    std::size_t before = requests().size();
    std::atomic<bool> answered = false;
    auto held = std::make_shared<kit::Thread>([&] {
        // Runs on its own thread and uses the account there. The release below goes through the
        // public fetch, which takes no account, so the object is still used by one thread at a
        // time.
        EXPECT_NO_THROW(Fetcher::getWeaveBasicObject(*Riruzoze::getURIForKey(kTabsPath), *account));
        answered = true;
        kit::performOnMainThread([] {}, false);
    });
    held->start();
    // The release may be sent only after the held request has arrived, and checking `answered`
    // before that would prove nothing.
    ASSERT_TRUE(fake_->waitForRequests(before + 1));
    EXPECT_FALSE(answered);
    onThread([&] {
        Fetcher::getBytesFromPublicURL("https://sync.test:" + std::to_string(fake_->port()) +
                                       "/release");
        return nullptr;
    });
    EXPECT_TRUE(spin([&] { return answered.load(); }));
    held->join();
}

TEST_F(CryptoUtilsIntegrationTest, TheClientRecord) {
    // Asked for before the first sign-in, because the scenarios must place a record under this
    // device's id. The id is kept in a file in the sandbox, so the sign-ins below use the same
    // one.
    std::string id = CryptoUtils::UUID();
    kit::Value mine = kit::Value::dictionary({{"id", id}, {"name", "iPad"}, {"type", "mobile"}});
    kit::Value other = kit::Value::dictionary({{"id", "someone-else"}, {"type", "mobile"}});
    struct Case {
        const char* what;
        kit::Value scenario;
        bool putExpected;
        const char* logged;
    };
    // Puts a single client record on the server. "id" is the record's own id; where "at" is given,
    // the record lies at that place instead, so it can sit at this device's path and name another.
    auto held = [&](kit::Value record) {
        return kit::Value::dictionary(
            {{"syncKeyHex", kSyncKeyHex}, {"clients", kit::Value::array({std::move(record)})}});
    };
    const Case cases[] = {
        {"matching", held(kit::Value::dictionary({{"id", id}, {"cleartext", mine}})), false,
         "found matching mobile client record"},
        {"another id",
         held(kit::Value::dictionary({{"at", id}, {"id", "someone-else"}, {"cleartext", other}})),
         true, "found incorrect or stale mobile client record, updating"},
        {"absent", kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}}), true,
         "did not find matching mobile client record, adding."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startFake(c.scenario);
        kit::test::LogCapture log;
        ASSERT_TRUE(signIn(kSyncUser, kSyncPassword, kSyncKey).account);
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_FALSE(log.contains("Non fatal error"));
        auto logged = requests();
        // The client record is the last step of a sign-in, so the last request tells the cases
        // apart: a GET when the record was left alone, a PUT when it was written.
        EXPECT_EQ(logged.back()["method"], kit::Value(c.putExpected ? "PUT" : "GET"));
        if (c.putExpected) {
            EXPECT_EQ(clientPut()["cleartext"], mine);
        }
    }
    // A PUT answered 4xx: NO, and the sign-in goes on.
    startFake(kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}, {"clientPutStatus", 400}}));
    {
        kit::test::LogCapture log;
        auto account = signIn(kSyncUser, kSyncPassword, kSyncKey).account;
        ASSERT_TRUE(account);
        // The server's refusal costs only the client record. The account is still returned, and
        // this log line is the only trace of the failure.
        EXPECT_TRUE(log.contains("Non fatal error: could not install or update client record"));
    }
    // A version-3 client record that raises while it opens is replaced.
    startFake(kit::Value::dictionary(
        {{"storageVersion", 3},
         {"passphrase", "abcdefghijklmnopqrst"},
         {"clients",
          kit::Value::array({kit::Value::dictionary({{"id", id}, {"cleartext", mine}})})},
         {"answers", kit::Value::array({kit::Value::dictionary(
                         {{"path", "storage/crypto/clients"}, {"times", 1}, {"status", 404}})})}}));
    {
        kit::test::LogCapture log;
        // The record on the server is correct, but its key is answered with 404 once, so opening
        // it raises. The sign-in takes that as a stale record and writes a new one. The PUT needs
        // the same key and gets it at the second try, which works only because a failed fetch is
        // not cached.
        auto account = signIn(kSyncUser, kSyncPassword, "abcdefghijklmnopqrst").account;
        ASSERT_TRUE(account);
        EXPECT_TRUE(log.contains("found incorrect or stale mobile client record, updating"));
    }
    // Version 5 without an encryption key: NO.
    startFake(kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}}));
    auto account = signIn(kSyncUser, kSyncPassword, kSyncKey).account;
    ASSERT_TRUE(account);
    // Cleared through a separate object after the sign-in. The account made above must then find
    // no key, so its own item has to follow what the keychain holds now.
    kit::KeychainItem(kDefaultAESKeyItem).resetKeychainItem();
    // Without the file the next request for the id makes a new one, which the last check of this
    // part compares with the old.
    std::filesystem::remove(kit::Sandbox::libraryDirectory() + "/uuid");
    kit::test::LogCapture log;
    Outcome outcome = onThread([&] {
        // Returns false and does not raise: a missing key means that the record cannot be sealed,
        // so nothing is written.
        EXPECT_FALSE(account->fetchAndUpdateClientRecord());
        return nullptr;
    });
    EXPECT_TRUE(log.contains("Not updating client record because we don't have an encryption key"));
    EXPECT_NE(CryptoUtils::UUID(), id);

    // A device with a name is named by it.
    kit::Device::setName("Tablet of Someone");
    startFake(kit::Value::dictionary({{"syncKeyHex", kSyncKeyHex}}));
    ASSERT_TRUE(signIn(kSyncUser, kSyncPassword, kSyncKey).account);
    EXPECT_EQ(clientPut()["cleartext"]["name"], kit::Value("Tablet of Someone"));
    // The device name belongs to the process and not to the sandbox. Left set, it would change the
    // "iPad" that other tests expect in the client record.
    kit::Device::resetToDefaults();
}

}  // namespace
}  // namespace tavrin
