// The sync worker against the local storage fake (tools/fakes/sync_storage.py): over TLS with the
// run's test CA, through the URL protocol and an in-process SOCKS server, into a real store in a
// fresh sandbox. The main loop turns while a run goes on, so that what the worker sends to the
// WeaveService arrives; every wait is for an event (the stop message, a logged request).

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <random>

#include "Weave/NetworkAndStorage/CryptoUtils.h"
#include "Weave/NetworkAndStorage/Fetcher.h"
#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "Weave/NetworkAndStorage/SyncStorageFakeTestSupport.h"
#include "Weave/NetworkAndStorage/SyncTestSupport.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "browser/FakeServiceTestSupport.h"
#include "browser/ProtocolThroughSocksTestSupport.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Clock.h"
#include "kit/foundation/Error.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/security/Keychain.h"
#include "kit/security/TestCertificates.h"
#include "kit/security/TrustedCAScope.h"
#include "settings/SettingsFile.h"
#include "settings/UserDefaultKeys.h"
#include "store/Store.h"

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;
using kit::Value;

// Every WeaveService call, as one line, in order.
class RecordingWeaveService : public WeaveService {
  public:
    // Filled on the main thread and read there by the tests, so it has no lock; `offMainThread`
    // records a call that breaks this.
    Strings calls;
    bool internet = true;
    bool offMainThread = false;

    void reportErrorWithInfo(const Value& info) override { alert("error", info); }
    void reportAuthErrorWithMessage(const Value& info) override { alert("auth", info); }
    // Answered without adding a line, because the worker asks this on its own thread and `add`
    // would then set `offMainThread`.
    bool canConnectToInternet() override { return internet; }
    void startProgressSpinnersWithMessage(const std::string& m) override { add("start " + m); }
    void changeProgressSpinnersMessage(const std::string& m) override { add("show " + m); }
    void stopProgressSpinners() override { add("stop"); }
    void login() override { add("login"); }
    void refreshViews() override { add("refresh"); }
    void eraseAllUserData() override { add("erase"); }

  private:
    void add(std::string call) {
        if (!kit::isMainThread()) offMainThread = true;
        calls.push_back(std::move(call));
    }
    // Gives lines such as "error Cannot Sync: No internet connection available", so that a test
    // can compare kind, title and message in one string.
    void alert(const char* kind, const Value& info) {
        add(std::string(kind) + " " + info[kErrorAlertTitleKey].description() + ": " +
            info[kErrorAlertMessageKey].description());
    }
};

using test::dict;

using test::tabSet;

// An empty `predecessor` or a negative `sortindex` leaves that field out of the record, which is
// how a test gets a record without it.
Value bookmark(const char* id, const char* parent, const char* predecessor, double sortindex) {
    Value record = dict({{"id", id},
                         {"type", "bookmark"},
                         {"title", std::string("title ") + id},
                         {"bmkUri", std::string("https://") + id + ".test/"},
                         {"parentid", parent},
                         {"modified", 2.0e9}});
    if (*predecessor) record.set("predecessorid", predecessor);
    if (sortindex >= 0) record.set("sortindex", sortindex);
    return record;
}

Value historyItem(const char* id, double modified, double sortindex) {
    return dict({{"id", id},
                 {"histUri", std::string("https://") + id + ".test/"},
                 {"title", std::string("visit ") + id},
                 {"modified", modified},
                 {"sortindex", sortindex}});
}

// An account with tabs of two devices, a folder in the menu and history.
Value fullCollections() {
    // "b1" names this folder as its predecessor and "b3" names "b2", so the expected order is
    // "f1", "b1" in the menu and "b2", "b3" in the folder. "b3" is built with -1 and has no
    // sortindex of its own, which makes the worker fill in 0.
    Value folder = dict({{"id", "f1"},
                         {"type", "folder"},
                         {"title", "Work"},
                         {"parentid", "menu"},
                         {"children", Value::array({Value("b2"), Value("b3")})},
                         {"modified", 2.0e9},
                         {"sortindex", 1}});
    return dict(
        {{"tabs", Value::array({tabSet("client-a", "Desk", "https://a.test/"),
                                tabSet("client-b", "Laptop", "https://b.test/")})},
         {"bookmarks", Value::array({folder, bookmark("b1", "menu", "f1", 7),
                                     bookmark("b2", "f1", "", 5), bookmark("b3", "f1", "b2", -1)})},
         {"history", Value::array({historyItem("h1", 300, 20), historyItem("h2", 301, 10)})}});
}

Strings ids(const Store::BookmarkList& list) {
    Strings out;
    for (const auto& entry : *list) out.push_back(entry.id);
    return out;
}

class RiruzozeIntegrationTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::ProtocolThroughSocks::registerProtocol(); }
    static void TearDownTestSuite() { test::ProtocolThroughSocks::unregisterProtocol(); }

    void SetUp() override {
        test::ProtocolThroughSocks::useSocksPortCheckingCertificates(socks_.port());
        kit::Bundle::setMainBundlePath(TAVRIN_BUNDLE_DIR);
        // Drops a table that an earlier test may have read, so that the first lookup reads the
        // bundle set just above.
        Riruzoze::forgetPathTable();
        certificates_.server({"sync.test"}).write(sandbox_.path(), "sync");
        // The global is a weak reference, so `service_` has to keep the recorder alive for the
        // whole test.
        gWeaveService = service_;
        // With the manual clock, wall time moves when a test moves it, which makes the one-day
        // limit testable to the second.
        kit::Clock::install(clock_);
    }
    void TearDown() override {
        CryptoUtils::discardManager();
        gWeaveService.reset();
        Riruzoze::forgetPathTable();
        Store::deleteStore();
        kit::Clock::install(nullptr);
        kit::Bundle::resetMainBundle();
    }

    test::FakeService& startFake(Value scenario) {
        scenario.set("name", "worker");
        // The old fake is gone before the new one starts. Each start also gets its own log name,
        // "requests-1", then "requests-2", so requests to an earlier fake are not counted.
        fake_.reset();
        fake_ = test::startSyncStorageFake(sandbox_.path(), std::move(scenario),
                                           "requests-" + std::to_string(++fakes_));
        EXPECT_TRUE(fake_->isRunning()) << fake_->failure();
        // The address can be set only now, because the port is known once the fake runs.
        test::useCustomSyncServer("https://sync.test:" + std::to_string(fake_->port()) + "/");
        return *fake_;
    }

    // The body runs on a thread of its own while the main loop keeps turning, so work it sends to
    // the main thread can still arrive.
    static void onThread(const std::function<void()>& body) {
        EXPECT_TRUE(test::onThread(body, spin));
    }
    // Signs in on a thread, as the sign-in screens do, and keeps the account.
    void signIn() {
        std::shared_ptr<CryptoUtils> account;
        onThread([&] {
            try {
                account = CryptoUtils::initWithAccountName(test::kSyncUser, test::kSyncPassword,
                                                           test::kSyncKey);
            } catch (const kit::NamedException& e) {
                // The exception is caught inside the body, since it must not leave the thread, and
                // is reported as a test failure there.
                ADD_FAILURE() << e.what();
            }
        });
        // A failed ASSERT in a helper returns from the helper alone; the calling test goes on.
        ASSERT_TRUE(account);
        CryptoUtils::assignManager(account);
        // Drops whatever the sign-in itself sent, so that a test sees the messages of its run.
        service_->calls.clear();
    }
    static bool spin(const std::function<bool()>& predicate) {
        return kit::RunLoop::current()->runUntil(predicate, 30);
    }
    bool stopped() const { return !service_->calls.empty() && service_->calls.back() == "stop"; }
    // One run from `restock` to its stop message and its end.
    void runSync() {
        // Cleared first, because the "stop" of an earlier run would satisfy `stopped` at once.
        service_->calls.clear();
        Riruzoze::restock();
        ASSERT_TRUE(spin([&] { return stopped(); }));
        // The stop message is sent before the run clears its flag, so seeing "stop" does not yet
        // mean that `restock` would start another run.
        test::waitUntilSyncIdle();
    }
    // The logged queries of requests for `collection`, in order.
    Strings queries(const std::string& collection) const {
        Strings out;
        for (const auto& request : fake_->loggedRequests()) {
            auto path = request["path"].string().value_or("");
            // Matching the end of the path singles out the requests for this collection, whatever
            // version or user name stands before it.
            if (path.ends_with("/storage/" + collection)) {
                out.push_back(request["query"].string().value_or(""));
            }
        }
        return out;
    }
    // Counts requests for the three collections, so node and key queries do not disturb a test
    // that expects none.
    std::size_t storageRequests() const {
        std::size_t count = 0;
        for (const auto& name : {"tabs", "bookmarks", "history"}) count += queries(name).size();
        return count;
    }
    static std::shared_ptr<Store> store() { return Store::getStore(); }
    static std::string shown(const char* text) { return "show " + kit::localized(text); }

    kit::test::TemporarySandbox sandbox_;
    kit::test::TestCertificates certificates_;
    // Takes its CA from `certificates_`, so it must be declared after it.
    kit::test::TrustedCAScope trusted_{certificates_.ca(), "tavrin-worker-ca-"};
    kit::test::LoopbackSocksServer socks_{{"sync.test"}};
    std::shared_ptr<RecordingWeaveService> service_ = std::make_shared<RecordingWeaveService>();
    std::shared_ptr<kit::ManualClock> clock_ = std::make_shared<kit::ManualClock>();
    // Declared after the sandbox and the SOCKS server and so destroyed before both, while the
    // directory it was started with still exists.
    std::unique_ptr<test::FakeService> fake_;
    int fakes_ = 0;
};

TEST_F(RiruzozeIntegrationTest, AFullRunFillsTheStoreAndReportsEachStep) {
    startFake(dict({{"collections", fullCollections()}}));
    signIn();
    runSync();

    // The whole list is compared, so an extra, missing or misplaced message fails the test. The
    // first "refresh" comes before the account is set up, the other three after each engine.
    EXPECT_EQ(service_->calls,
              (Strings{"start " + kit::localized("connecting"), shown("Authorizing"), "refresh",
                       shown("tabs"), "refresh", shown("Bookmarks"), "refresh", shown("history"),
                       "refresh", "stop"}));
    EXPECT_FALSE(service_->offMainThread);
    EXPECT_FALSE(Riruzoze::syncInProgress());
    // With the run over there is no current worker, and `isCancelled` answers true for that.
    EXPECT_TRUE(Riruzoze::isCancelled());

    auto tabs = store()->getTabs();
    Strings clients;
    for (const auto& group : *tabs) {
        clients.push_back(group.client);
        ASSERT_EQ(group.tabs.size(), 1u);
        EXPECT_EQ(group.tabs[0].title, "tab of " + group.client);
    }
    // Sorted because the test does not depend on the order in which the store returns the devices.
    std::sort(clients.begin(), clients.end());
    EXPECT_EQ(clients, (Strings{"Desk", "Laptop"}));
    EXPECT_EQ(ids(store()->getBookmarksWithParent("menu")), (Strings{"f1", "b1"}));
    EXPECT_EQ(ids(store()->getBookmarksWithParent("f1")), (Strings{"b2", "b3"}));
    auto history = store()->getHistory();
    ASSERT_EQ(history->size(), 2u);
    // "h1" has sortindex 20 and "h2" has 10, and the higher one is expected first.
    EXPECT_EQ((*history)[0].id, "h1");

    // No "bookmarks" timestamp formats the path with 0; no full refresh yet asks for all.
    EXPECT_EQ(queries("bookmarks"), (Strings{"full=1&newer=0.00"}));
    EXPECT_EQ(queries("history"), (Strings{"full=1&sort=index&limit=2000"}));
}

TEST_F(RiruzozeIntegrationTest, HistoryIsFetchedInFullOnceADayAndIncrementallyBetween) {
    startFake(dict({{"collections", fullCollections()}}));
    signIn();
    runSync();
    // Read before the second run, because that run builds its query from this value and may then
    // move it on.
    double history = store()->getTimestamp("history");
    ASSERT_GT(history, 0);

    // One second short of the 86400 after which a full refresh is due.
    clock_->setWallNow(clock_->wallNow() + 86399);
    runSync();
    char incremental[96];
    std::snprintf(incremental, sizeof incremental, "full=1&sort=index&newer=%.2f", history);
    EXPECT_EQ(queries("history").back(), incremental);

    // This makes exactly 86400 seconds since the first run. It also shows that the incremental run
    // left the time of the full refresh alone: had it moved, just one second would have passed and
    // this run would be incremental too.
    clock_->setWallNow(clock_->wallNow() + 1);
    runSync();
    EXPECT_EQ(queries("history").back(), "full=1&sort=index&limit=2000");
    // One history request for each of the three runs.
    EXPECT_EQ(queries("history").size(), 3u);
}

TEST_F(RiruzozeIntegrationTest, FailuresEndTheRunWithTheirAlert) {
    // The node query and the key bundle are asked once by the sign-in; the answers below apply
    // from the run's own requests on.
    auto failing = [](const char* path, int status) {
        // The first entry has no status and applies once, so the sign-in gets the normal answer;
        // the second then gives the failing status to the requests of the run.
        return Value::array({dict({{"path", path}, {"times", 1}}),
                             dict({{"path", path}, {"status", status}})});
    };
    struct Case {
        const char* what;
        Value answers;
        std::string alert;
    };
    const Case cases[] = {
        {"AuthFail", failing("node/weave", 401),
         "auth " + kit::localized("Cannot Sync") + ": " + kit::localized("Incorrect Password")},
        {"CryptoFail", failing("crypto/keys", 404),
         "auth " + kit::localized("Cannot Sync") + ": " + kit::localized("Incorrect Secret Phrase")},
        {"ConnectFail", failing("node/weave", 503),
         "error " + kit::localized("Cannot Sync") + ": " +
             kit::replaceAll(kit::localized("Unable To Communicate With Server (%d)"), "%d", "503")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startFake(dict({{"collections", fullCollections()}, {"answers", c.answers}}));
        signIn();
        runSync();
        // Counted instead of comparing the whole list, because the messages around the alert
        // differ with the point at which a case fails.
        EXPECT_EQ(std::count(service_->calls.begin(), service_->calls.end(), c.alert), 1)
            << ::testing::PrintToString(service_->calls);
        // Each case fails before the first engine, so no collection is requested and the store
        // stays empty.
        EXPECT_EQ(storageRequests(), 0u);
        EXPECT_TRUE(store()->getTabs()->empty());
        // The next case signs in against a new fake and must not start with the account of this
        // one.
        CryptoUtils::discardManager();
    }
}

TEST_F(RiruzozeIntegrationTest, WithoutStoredCredentialsTheSignInOpensAndNothingRuns) {
    startFake(dict({{"collections", fullCollections()}}));
    runSync();
    // Without an account the worker marks itself cancelled, so no engine shows its message and the
    // run goes straight to "stop".
    EXPECT_EQ(service_->calls,
              (Strings{"start " + kit::localized("connecting"), shown("Authorizing"), "refresh",
                       "login", "stop"}));
    EXPECT_EQ(storageRequests(), 0u);
    // Stricter than the line above: not even the node query was sent.
    EXPECT_TRUE(fake_->loggedRequests().empty());
}

TEST_F(RiruzozeIntegrationTest, AVersion5AccountThatStillHoldsAnRSAKeyMustSignInAgain) {
    startFake(dict({{"collections", fullCollections()}}));
    signIn();
    // A key left by an account of the older formats, as the keychain would still hold it.
    EVP_PKEY* key = EVP_RSA_gen(1024);
    ASSERT_TRUE(key);
    unsigned char* der = nullptr;
    // Because `der` is null, i2d_PrivateKey allocates the buffer itself, and it has to be released
    // with OPENSSL_free.
    int length = i2d_PrivateKey(key, &der);
    ASSERT_GT(length, 0);
    kit::Data rsa(der, std::size_t(length));
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    ASSERT_EQ(CryptoUtils::installPrivateKeyIntoKeychain(rsa, kit::Data(std::string_view(kPrivateKeyTag))),
              kit::Keychain::kSuccess);
    // The run makes its account from the keychain.
    CryptoUtils::discardManager();
    runSync();
    // The worker marks itself cancelled and returns early on this path, so the alert must appear
    // once and the checks below must find no storage request.
    EXPECT_EQ(std::count(service_->calls.begin(), service_->calls.end(),
                         "auth " + kit::localized("Cannot Sync") + ": " +
                             kit::localized("Due to a recent update, you need to log in to "
                                            "TavrinBrowser again.")),
              1)
        << ::testing::PrintToString(service_->calls);
    EXPECT_EQ(storageRequests(), 0u);
    EXPECT_TRUE(store()->getTabs()->empty());
}

TEST_F(RiruzozeIntegrationTest, WithoutInternetTheRunEndsWithItsAlert) {
    startFake(dict({{"collections", fullCollections()}}));
    signIn();
    service_->internet = false;
    runSync();
    // There is no "refresh" here: the connection is checked before the views are refreshed and
    // before the account is touched.
    EXPECT_EQ(service_->calls,
              (Strings{"start " + kit::localized("connecting"), shown("Authorizing"),
                       "error " + kit::localized("Cannot Sync") + ": " +
                           kit::localized("No internet connection available"),
                       "stop"}));
    EXPECT_EQ(storageRequests(), 0u);
}

TEST_F(RiruzozeIntegrationTest, RecordsThatDoNotOpen) {
    // What the store held before: one device's tabs and a bookmark the server now deletes.
    auto before = store();
    // Stored in advance to show that a failed tabs step keeps the old set and does not clear it.
    before->installTabSetDictionary(dict({{"old", tabSet("old", "Old device", "https://o.test/")}}));
    Value doomed = bookmark("gone", "menu", "", 1);
    doomed.set("sortindex", 1);
    before->updateBookmarksAdding({doomed}, {});
    ASSERT_EQ(ids(before->getBookmarksWithParent("menu")), (Strings{"gone"}));

    Value collections = fullCollections();
    Value marks = collections["bookmarks"];
    // The server marks the stored bookmark as deleted, which sends it to the `removing` list and
    // on to the store.
    marks.append(dict({{"id", "gone"}, {"deleted", true}, {"modified", 2.0e9}}));
    collections.set("bookmarks", marks);
    // One of the two tab records and one bookmark are made unreadable, so the test covers both
    // reactions: tabs are given up as a set, bookmarks record by record.
    startFake(dict({{"collections", collections}, {"badHMAC", Value::array({Value("client-b"),
                                                                            Value("b1")})}}));
    signIn();
    kit::test::LogCapture log;
    runSync();

    // The tabs stay as they were; the bad bookmark is skipped, the deleted one removed.
    auto tabs = store()->getTabs();
    ASSERT_EQ(tabs->size(), 1u);
    // "client-a" could be opened, yet its tabs are not stored either.
    EXPECT_EQ((*tabs)[0].client, "Old device");
    EXPECT_TRUE(log.contains("tabset was nil"));
    EXPECT_TRUE(
        log.contains("failed to decrypt bookmark, but private key appears to be ok, continuing"));
    // "gone" was deleted and "b1" could not be opened, which leaves the folder alone in the menu.
    EXPECT_EQ(ids(store()->getBookmarksWithParent("menu")), (Strings{"f1"}));
    EXPECT_EQ(ids(store()->getBookmarksWithParent("f1")), (Strings{"b2", "b3"}));
    EXPECT_EQ(service_->calls.back(), "stop");
}

TEST_F(RiruzozeIntegrationTest, AnEmptyCollectionLeavesItsDataAndTimestamp) {
    Value collections = fullCollections();
    collections.set("bookmarks", Value::array({}));
    startFake(dict({{"collections", collections}}));
    signIn();
    runSync();
    EXPECT_TRUE(store()->getBookmarksWithParent("menu")->empty());
    // The empty answer never reaches the store, so the next sync asks from 0 again. The history
    // step after it still runs.
    EXPECT_EQ(store()->getTimestamp("bookmarks"), 0);
    EXPECT_GT(store()->getTimestamp("history"), 0);
}

TEST_F(RiruzozeIntegrationTest, CancellingWhileTheBookmarksAreFetchedStoresNoneAndStillEnds) {
    // "hold" keeps the bookmarks request unanswered until "/release" is fetched, which gives the
    // test a fixed point inside a running fetch.
    startFake(dict({{"collections", fullCollections()},
                    {"answers", Value::array({dict({{"path", "storage/bookmarks"},
                                                    {"hold", true}})})}}));
    signIn();
    std::size_t before = fake_->loggedRequests().size();
    // The run is started by hand here, because `runSync` would wait for a stop message that cannot
    // come while the request is held.
    service_->calls.clear();
    Riruzoze::restock();
    // The node query, the key check, the tabs, then the held bookmarks request.
    ASSERT_TRUE(fake_->waitForRequests(before + 4));
    ASSERT_EQ(queries("bookmarks").size(), 1u);
    EXPECT_TRUE(Riruzoze::syncInProgress());

    // A second start while one runs changes nothing.
    Riruzoze::restock();
    EXPECT_TRUE(Riruzoze::syncInProgress());

    // A thread waiting on the lock, as the sign-out does, wakes once the run has ended.
    std::atomic<bool> woke = false;
    // The thread captures locals by reference, so it has to be joined before the test returns.
    auto waiter = std::make_shared<kit::Thread>([&] {
        auto& sync = Riruzoze::syncLock();
        std::unique_lock lock(sync.mutex);
        sync.condition.wait(lock, [&] { return !sync.inProgress; });
        woke = true;
        // The empty call gives the main loop something to handle, so that `spin` looks at its
        // condition again after `woke` has been set.
        kit::performOnMainThread([] {}, false);
    });
    waiter->start();

    // Checked before the cancel, so that the true below comes from the mark and not from a missing
    // worker.
    EXPECT_FALSE(Riruzoze::isCancelled());
    Riruzoze::cancel();
    EXPECT_TRUE(Riruzoze::isCancelled());
    // Released only after the cancel, so that the answer reaches a worker that is already marked
    // and `fetchRecords` drops it.
    onThread([&] {
        Fetcher::getBytesFromPublicURL("https://sync.test:" + std::to_string(fake_->port()) +
                                       "/release");
    });
    ASSERT_TRUE(spin([&] { return stopped() && woke.load(); }));
    waiter->join();

    // Two calls of `restock` but one start message: the second found the flag set and made no
    // worker.
    EXPECT_EQ(std::count(service_->calls.begin(), service_->calls.end(),
                         "start " + kit::localized("connecting")),
              1);
    EXPECT_EQ(service_->calls.back(), "stop");
    EXPECT_TRUE(store()->getBookmarksWithParent("menu")->empty());
    EXPECT_EQ(store()->getTimestamp("bookmarks"), 0);
    // The check before the history engine stopped the run, so that request was never sent.
    EXPECT_TRUE(queries("history").empty());
    // The tabs came before the cancel.
    EXPECT_EQ(store()->getTabs()->size(), 2u);
}

// Runs started and cancelled at many points, some with the shared account discarded meanwhile
// (as a sign-out does): every run ends with its one stop message and clears its flag. Run under
// the ASan preset too, where a worker freed under a caller would show.
TEST_F(RiruzozeIntegrationTest, ManyRunsCancelledAtRandomPointsAllEndCleanly) {
    startFake(dict({{"collections", fullCollections()}}));
    signIn();
    // The fixed seed gives the same sequence of cancel points each time, so a failing run number
    // can be tried again.
    std::mt19937 random(40);
    // A full run sends ten messages, the last being "stop": 0 cancels right after the start, 9
    // once the final "refresh" has arrived.
    std::uniform_int_distribution<std::size_t> point(0, 9);
    for (int run = 0; run < 200; ++run) {
        SCOPED_TRACE(run);
        service_->calls.clear();
        Riruzoze::restock();
        ASSERT_TRUE(Riruzoze::syncInProgress());
        // Cancel once the run has sent this many messages (or has ended).
        std::size_t after = point(random);
        // The second condition ends the wait when a run stops before sending that many messages.
        ASSERT_TRUE(spin([&] { return service_->calls.size() >= after || stopped(); }));
        Riruzoze::cancel();
        // Hits runs 3, 10, 17 and so on. The worker may still be using the account then, and its
        // own reference in `account_` has to keep it alive.
        if (run % 7 == 3) CryptoUtils::discardManager();
        ASSERT_TRUE(spin([&] { return stopped(); }));
        test::waitUntilSyncIdle();
        // The list was cleared before this run and the previous one had fully ended, so a second
        // "stop" could come only from this run.
        EXPECT_EQ(std::count(service_->calls.begin(), service_->calls.end(), "stop"), 1);
        EXPECT_TRUE(Riruzoze::isCancelled());
        // Empty because `finish` cleared the current worker, although the finished thread itself
        // is still kept for joining.
        EXPECT_FALSE(Riruzoze::workerThread());
    }
}

}  // namespace
}  // namespace tavrin
