// One sync run that brings 10 tab sets, 5,000 bookmarks and 2,000 history records from the local
// storage fake (tools/fakes/sync_storage.py, plain http on 127.0.0.1) through the URL protocol
// and a loopback SOCKS server into a fresh store; then the run's three parts on their own over
// the same records: fetching them, opening (decrypting and verifying) them, storing them.
//
// usage: tavrin_sync_run_bench; run it inside a loopback-only network namespace. Prints seconds.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>

#include "Weave/NetworkAndStorage/CryptoUtils.h"
#include "Weave/NetworkAndStorage/Fetcher.h"
#include "Weave/NetworkAndStorage/PathFormat.h"
#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "Weave/NetworkAndStorage/SyncTestSupport.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "browser/FakeServiceTestSupport.h"
#include "browser/SGHTTPURLProtocol.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/foundation/WorkerThreads.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "settings/SettingsFile.h"
#include "settings/UserDefaultKeys.h"
#include "store/Store.h"

namespace {

using kit::Value;
using namespace tavrin;

// Wakes the main loop with the run's messages; the run's end is its stop message.
class QuietService : public WeaveService {
  public:
    std::atomic<bool> stopped = false;
    void reportErrorWithInfo(const Value& info) override {
        std::fprintf(stderr, "sync error: %s\n", info.description().c_str());
    }
    void reportAuthErrorWithMessage(const Value& info) override { reportErrorWithInfo(info); }
    bool canConnectToInternet() override { return true; }
    void startProgressSpinnersWithMessage(const std::string&) override {}
    void changeProgressSpinnersMessage(const std::string&) override {}
    void stopProgressSpinners() override { stopped = true; }
    void login() override {}
    void refreshViews() override {}
    void eraseAllUserData() override {}
};

Value collections() {
    Value tabs = Value::array({});
    for (int i = 0; i < 10; ++i) {
        Value list = Value::array({});
        for (int t = 0; t < 20; ++t) {
            std::string url = "https://tab" + std::to_string(t) + ".device" + std::to_string(i) +
                              ".test/";
            list.append(Value::dictionary({{"title", "Tab " + std::to_string(t)},
                                           {"urlHistory", Value::array({Value(url)})},
                                           {"lastUsed", 100 + t}}));
        }
        tabs.append(Value::dictionary({{"id", "client-" + std::to_string(i)},
                                       {"clientName", "Device " + std::to_string(i)},
                                       {"tabs", list},
                                       {"modified", 2.0e9}}));
    }
    Value bookmarks = Value::array({});
    for (int i = 0; i < 5000; ++i) {
        std::string id = "bookmark-" + std::to_string(i);
        Value record = Value::dictionary({{"id", id},
                                          {"type", "bookmark"},
                                          {"title", "Bookmark " + std::to_string(i)},
                                          {"bmkUri", "https://" + id + ".test/"},
                                          {"parentid", "menu"},
                                          {"modified", 2.0e9},
                                          {"sortindex", i}});
        if (i > 0) record.set("predecessorid", "bookmark-" + std::to_string(i - 1));
        bookmarks.append(record);
    }
    Value history = Value::array({});
    for (int i = 0; i < 2000; ++i) {
        std::string id = "history-" + std::to_string(i);
        history.append(Value::dictionary({{"id", id},
                                          {"histUri", "https://" + id + ".test/page"},
                                          {"title", "Visit " + std::to_string(i)},
                                          {"modified", 2.0e9 + i},
                                          {"sortindex", i}}));
    }
    return Value::dictionary({{"tabs", tabs}, {"bookmarks", bookmarks}, {"history", history}});
}

double secondsOf(const std::function<void()>& body) {
    auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `body` on a thread of its own while the main loop turns (ten minutes at most).
void onThread(const std::function<void()>& body) {
    test::onThread(body,
                   [](const auto& done) { return kit::RunLoop::current()->runUntil(done, 600); });
}

int run() {
    kit::test::TemporarySandbox sandbox;
    kit::Bundle::setMainBundlePath(TAVRIN_BUNDLE_DIR);
    registerURLProtocol();
    kit::test::LoopbackSocksServer socks({"127.0.0.1"});
    int socksPort = socks.port();
    SGHTTPURLProtocol::setTorSocksPortProvider([socksPort] { return std::uint64_t(socksPort); });
    SettingsFile::save(Value::dictionary({{"cookies", 1}, {"pipelining", 1}}));

    Value scenario = Value::dictionary({{"name", "bench"},
                                        {"user", test::kSyncUser},
                                        {"password", test::kSyncPassword},
                                        {"syncKeyHex", test::kSyncKeyHex},
                                        {"collections", collections()}});
    std::string file = sandbox.path() + "/scenario.json";
    std::ofstream(file) << kit::JSON::serialize(scenario).value();
    test::FakeService fake("sync_storage.py", sandbox.path() + "/requests.jsonl",
                           {"--scenario-file", file});
    if (!fake.isRunning()) {
        std::fprintf(stderr, "the fake did not start: %s\n", fake.failure().c_str());
        return 1;
    }
    auto defaults = kit::UserDefaults::standard();
    defaults->setBool(true, kUseCustomServerKey);
    defaults->setObject("http://127.0.0.1:" + std::to_string(fake.port()) + "/",
                        kCustomServerURLKey);

    auto service = std::make_shared<QuietService>();
    gWeaveService = service;
    std::shared_ptr<CryptoUtils> account;
    onThread([&] {
        account =
            CryptoUtils::initWithAccountName(test::kSyncUser, test::kSyncPassword, test::kSyncKey);
    });
    if (!account) {
        std::fprintf(stderr, "the sign-in failed\n");
        return 1;
    }
    CryptoUtils::assignManager(account);

    double whole = secondsOf([&] {
        Riruzoze::restock();
        kit::RunLoop::current()->runUntil([&] { return service->stopped.load(); }, 600);
    });
    auto store = Store::getStore();
    std::printf("sync run: %.3f s (%zu tab sets, %zu bookmarks, %zu history records stored)\n",
                whole, store->getTabs()->size(), store->getBookmarks()->size(),
                store->getHistory()->size());

    // The same work in its three parts.
    std::vector<std::string> paths = {
        *Riruzoze::getURIForKey(kTabsPath),
        *PathFormat::format(*Riruzoze::getURIForKey(kBookmarksUpdatePath), {0.0}),
        *PathFormat::format(*Riruzoze::getURIForKey(kHistoryFullRefreshPath), {2000})};
    std::vector<Value> bodies;
    double fetching = 0;
    onThread([&] {
        fetching = secondsOf([&] {
            for (const auto& path : paths) {
                auto body = Fetcher::getWeaveBasicObject(path, *account);
                bodies.push_back(kit::JSON::parse(body ? body->toString() : "[]").value());
            }
        });
    });
    std::vector<std::vector<Value>> opened(bodies.size());
    double decrypting = secondsOf([&] {
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            for (const auto& record : bodies[i].arrayValue()) {
                if (auto cleartext = account->decryptDataObject(record, true)) {
                    opened[i].push_back(*cleartext);
                }
            }
        }
    });
    Store::deleteStore();
    auto fresh = Store::getStore();
    double storing = secondsOf([&] {
        Value tabSets = Value::dictionary({});
        for (const auto& set : opened[0]) tabSets.set(*set["id"].string(), set);
        fresh->installTabSetDictionary(tabSets);
        fresh->updateBookmarksAdding(opened[1], {});
        fresh->updateHistoryAdding(opened[2], {}, true);
    });
    std::printf("fetching: %.3f s\ndecrypting: %.3f s (%zu records)\nstoring: %.3f s\n", fetching,
                decrypting, opened[0].size() + opened[1].size() + opened[2].size(), storing);
    gWeaveService.reset();
    CryptoUtils::discardManager();
    Store::deleteStore();
    return 0;
}

}  // namespace

int main() {
    kit::setMainThread();
    int status = run();
    kit::stopWorkerThreads();
    return status;
}
