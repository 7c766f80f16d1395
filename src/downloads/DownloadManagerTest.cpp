#include "downloads/DownloadManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <mutex>

#include "downloads/DownloadOperation.h"
#include "downloads/DownloadTestSupport.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/net/URLLoadingSystem.h"
#include "kit/net/URLProtocol.h"
#include "kit/net/URLProtocolClient.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {
namespace {

// The loads the held protocol has started and not yet answered, by URL (loader thread and test).
struct HeldLoads {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<kit::URLProtocol>> open;
    std::vector<std::string> started;
};
HeldLoads& held() {
    static kit::NoDestructor<HeldLoads> loads;
    return *loads;
}

// A protocol for "held:" URLs that answers only when the test says so.
class HeldProtocol : public kit::URLProtocol {
  public:
    using URLProtocol::URLProtocol;
    static bool canInitWithRequest(const kit::URLRequest& r) { return r.url().scheme() == "held"; }
    static kit::URLRequest canonicalRequestForRequest(const kit::URLRequest& r) { return r; }
    void startLoading() override {
        std::lock_guard lock(held().mutex);
        held().open[request().url().absoluteString()] = weak_from_this();
        held().started.push_back(request().url().absoluteString());
    }
    void stopLoading() override {}
};

// Answers the load of `url` with a 200 and `body` (on the loader thread).
void answer(const std::string& url, const std::string& body) {
    kit::URLLoadingSystem::loaderRunLoop()->perform([url, body] {
        std::shared_ptr<kit::URLProtocol> protocol;
        {
            std::lock_guard lock(held().mutex);
            protocol = held().open[url].lock();
            held().open.erase(url);
        }
        if (!protocol) return;
        kit::HTTPHeaderFields fields;
        fields.set("Content-Length", std::to_string(body.size()));
        protocol->client()->didReceiveResponse(
            *protocol, kit::HTTPURLResponse::create(protocol->request().url(), 200, "HTTP/1.1", fields),
            kit::URLCacheStoragePolicy::NotAllowed);
        protocol->client()->didLoadData(*protocol, kit::Data(body));
        protocol->client()->didFinishLoading(*protocol);
    });
}

std::size_t startedCount() {
    std::lock_guard lock(held().mutex);
    return held().started.size();
}

// Turns the main loop until `predicate` holds; the loads answer from the loader thread, which
// does not wake the main loop, so each turn is short.
bool spinUntil(const std::function<bool()>& predicate) {
    for (int i = 0; i < 4000; ++i) {
        if (predicate()) return true;
        kit::RunLoop::current()->runOnce(0.005);
    }
    return predicate();
}

using test::RecordingDelegate;

class DownloadManagerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { kit::URLProtocol::registerClass<HeldProtocol>("HeldProtocol"); }
    static void TearDownTestSuite() { kit::URLProtocol::unregisterClass("HeldProtocol"); }

    void SetUp() override {
        kit::Application::resetShared();
        kit::Device::setSystemVersion("7.1");
        {
            std::lock_guard lock(held().mutex);
            held().open.clear();
            held().started.clear();
        }
    }
    void TearDown() override {
        kit::Application::resetShared();
        kit::Device::setSystemVersion(version_);
    }

    // A manager made after the user defaults are set, with a recording delegate and sound.
    std::shared_ptr<DownloadManager> makeManager() {
        auto manager = std::make_shared<DownloadManager>();
        manager->addDelegate(std::make_shared<RecordingDelegate>("d", log_));
        manager->setKeepAliveSound([this] { sound_.push_back("play silently"); },
                                   [this] { sound_.push_back("stop"); });
        return manager;
    }

    static std::shared_ptr<Download> download(const std::string& name,
                                              const std::string& url = {}) {
        return Download::downloadWithTitle(kit::Sandbox::documentsDirectory() + "/" + name, name,
                                           *kit::URL::URLWithString(url.empty() ? "held://o/" + name : url));
    }

    // Answers every load still held, so that every operation ends.
    void answerAll(const std::shared_ptr<DownloadManager>& manager) {
        while (manager->operationQueue()->operationCount() > 0) {
            std::vector<std::string> urls;
            {
                std::lock_guard lock(held().mutex);
                for (const auto& [url, protocol] : held().open) urls.push_back(url);
            }
            for (const auto& url : urls) answer(url, "body");
            kit::RunLoop::current()->runOnce(0.005);
        }
    }

    kit::test::TemporarySandbox sandbox_;
    std::string version_ = kit::Device::systemVersion();
    std::vector<std::string> log_;
    std::vector<std::string> sound_;
};

TEST_F(DownloadManagerTest, TheSettingGivesTheNumberOfTransfersAtOnce) {
    struct Case {
        std::optional<std::string> setting;
        std::size_t width;
    };
    for (const Case& c : {Case{std::nullopt, 1}, Case{"3", 3}, Case{"0", 1}, Case{"-2", 1}}) {
        SCOPED_TRACE(c.setting.value_or("absent"));
        {
            std::lock_guard lock(held().mutex);
            held().started.clear();
        }
        auto defaults = kit::UserDefaults::standard();
        if (c.setting) {
            defaults->setObject(kit::Value(*c.setting), kConcurrentDownloadsKey);
        } else {
            defaults->removeObject(kConcurrentDownloadsKey);
        }
        auto manager = makeManager();
        std::vector<std::shared_ptr<Download>> downloads;
        for (int i = 0; i < 4; ++i) {
            downloads.push_back(download("w" + std::to_string(i) + (c.setting.value_or("x"))));
            manager->queueDownload(downloads.back());
        }
        EXPECT_EQ(manager->width(), int(c.width));
        ASSERT_TRUE(spinUntil([&] { return startedCount() == c.width; }));
        // The queue starts no more than its width: the others wait untouched.
        auto operations = manager->operationQueue()->operations();
        std::size_t executing = 0;
        for (const auto& op : operations) executing += op->isExecuting() ? 1 : 0;
        EXPECT_EQ(executing, c.width);
        for (std::size_t i = c.width; i < downloads.size(); ++i) {
            EXPECT_EQ(downloads[i]->size(), 0);
            EXPECT_EQ(downloads[i]->progress(), 0);
            EXPECT_TRUE(downloads[i]->isExecuting()) << "marked when queued";
        }
        EXPECT_EQ(manager->arrDownloads().size(), 4u);
        answerAll(manager);
        EXPECT_TRUE(manager->arrDownloads().empty());
        EXPECT_EQ(startedCount(), 4u);
    }
}

TEST_F(DownloadManagerTest, AQueuedDownloadOrItsFileIsNotQueuedTwice) {
    auto manager = makeManager();
    auto first = download("same.bin");
    manager->queueDownload(first);
    manager->queueDownload(first);
    manager->queueDownload(download("same.bin", "held://other/same.bin"));
    EXPECT_EQ(manager->arrDownloads().size(), 1u);
    EXPECT_EQ(log_, std::vector<std::string>{"d queue same.bin"});
    EXPECT_EQ(manager->operationQueue()->operationCount(), 1u);
    answerAll(manager);
}

TEST_F(DownloadManagerTest, StoppingCancelsEveryOperationOfTheSourceAndOnlyAQueuedDownload) {
    auto manager = makeManager();
    auto a = download("a.bin", "held://o/shared");
    auto b = download("b.bin", "held://o/shared");
    manager->queueDownload(a);
    manager->queueDownload(b);
    ASSERT_TRUE(spinUntil([] { return startedCount() == 1; }));
    log_.clear();

    manager->stopDownload(download("never.bin"));
    EXPECT_TRUE(log_.empty()) << "a download that is not queued tells nobody";
    EXPECT_EQ(manager->arrDownloads().size(), 2u);

    manager->stopDownload(a);
    EXPECT_EQ(log_, std::vector<std::string>{"d cancel a.bin"});
    ASSERT_EQ(manager->arrDownloads().size(), 1u);
    EXPECT_EQ(manager->arrDownloads()[0], b) << "the other stays queued";
    for (const auto& op : manager->operationQueue()->operations()) EXPECT_TRUE(op->isCancelled());

    log_.clear();
    manager->stopDownload(a);
    EXPECT_TRUE(log_.empty()) << "a second stop tells nobody";
    // The running one ends at its next chunk, the waiting one without connecting; nothing reports.
    answerAll(manager);
    kit::test::drain();
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(startedCount(), 1u) << "the cancelled waiting operation never connected";
    EXPECT_EQ(manager->arrDownloads().size(), 1u);
}

TEST_F(DownloadManagerTest, DelegatesAreToldInTheOrderAdded) {
    auto manager = makeManager();
    manager->addDelegate(std::make_shared<RecordingDelegate>("e", log_));
    auto removed = std::make_shared<RecordingDelegate>("gone", log_);
    manager->addDelegate(removed);
    manager->removeDelegate(removed);
    auto d = download("ordered.bin");
    manager->queueDownload(d);
    ASSERT_TRUE(spinUntil([] { return startedCount() == 1; }));
    answer("held://o/ordered.bin", "0123");
    ASSERT_TRUE(spinUntil([&] { return manager->arrDownloads().empty(); }));
    EXPECT_EQ(log_, (std::vector<std::string>{"d queue ordered.bin", "e queue ordered.bin",
                                              "d update ordered.bin", "e update ordered.bin",
                                              "d finish ordered.bin", "e finish ordered.bin"}));
    EXPECT_EQ(d->size(), 4);
    EXPECT_EQ(d->progress(), 1);
}

// The end of a transfer as the manager hears it, without a network.
class DownloadManagerEndTest : public DownloadManagerTest {
  protected:
    void end(const std::shared_ptr<DownloadManager>& manager, const std::shared_ptr<Download>& d,
             bool finished) {
        DownloadOperation operation(d, manager);
        if (finished) {
            manager->downloadOperationDidFinish(operation);
        } else {
            manager->downloadOperationDidFail(operation);
        }
    }
};

TEST_F(DownloadManagerEndTest, NotificationsAndBadgeFollowTheSystemVersionAndPermission) {
    struct Case {
        const char* version;
        unsigned granted;
        bool notifies;
    };
    for (const Case& c : {Case{"7.1", kit::UserNotificationTypeNone, true},
                          Case{"8.4", kit::UserNotificationTypeNone, false},
                          Case{"8.4", kit::UserNotificationTypeSound, false},
                          Case{"8.4", kit::UserNotificationTypeBadge, true}}) {
        SCOPED_TRACE(std::string(c.version) + " granted " + std::to_string(c.granted));
        kit::Application::resetShared();
        kit::test::ManualClockScope clock(1000.0);
        kit::Device::setSystemVersion(c.version);
        auto& app = kit::Application::shared();
        app.registerUserNotificationSettings(kit::UserNotificationTypeBadge |
                                             kit::UserNotificationTypeSound);
        app.setUserGrantedNotificationTypes(c.granted);
        app.setApplicationIconBadgeNumber(7);
        log_.clear();
        auto manager = makeManager();
        auto done = download("done.bin");
        auto failed = download("failed.bin");
        auto left = download("left.bin");
        failed->setErrorMsg("404 - (URL is not longer valid) held://o/failed.bin");
        std::ofstream(done->localFilepath()) << "x";
        manager->setArrDownloads({done, failed, left});

        end(manager, done, true);
        EXPECT_EQ(kit::FileManager::defaultManager()->protectionOfItemAtPath(done->localFilepath()),
                  std::string(kit::NSFileProtectionComplete));
        end(manager, failed, false);
        EXPECT_EQ(log_, (std::vector<std::string>{"d finish done.bin", "d error failed.bin"}));
        EXPECT_EQ(manager->arrDownloads(), std::vector<std::shared_ptr<Download>>{left});
        if (c.notifies) {
            ASSERT_EQ(app.scheduledLocalNotifications().size(), 1u);
            const auto& scheduled = app.scheduledLocalNotifications()[0];
            EXPECT_EQ(scheduled.alertBody, "done.bin download completed.");
            EXPECT_EQ(scheduled.soundName, "sound_bestof.aif");
            ASSERT_TRUE(scheduled.fireDate);
            EXPECT_DOUBLE_EQ(*scheduled.fireDate,
                             kit::Date::now().timeIntervalSinceReferenceDate() + 5);
            ASSERT_EQ(app.deliveredLocalNotifications().size(), 1u);
            const auto& delivered = app.deliveredLocalNotifications()[0];
            EXPECT_EQ(delivered.alertBody,
                      "failed.bin 404 - (URL is not longer valid) held://o/failed.bin");
            EXPECT_EQ(delivered.soundName, "sound_marked.aif");
            EXPECT_FALSE(delivered.fireDate);
            EXPECT_EQ(app.applicationIconBadgeNumber(), 1);
        } else {
            EXPECT_TRUE(app.scheduledLocalNotifications().empty());
            EXPECT_TRUE(app.deliveredLocalNotifications().empty());
            EXPECT_EQ(app.applicationIconBadgeNumber(), 7);
        }
    }
}

TEST_F(DownloadManagerEndTest, AnEndAfterAStopNotifiesNobody) {
    auto manager = makeManager();
    auto d = download("stopped.bin");
    manager->setArrDownloads({d});
    manager->stopDownload(d);
    log_.clear();
    auto& app = kit::Application::shared();
    app.setApplicationIconBadgeNumber(3);
    for (bool finished : {true, false}) {
        end(manager, d, finished);
        EXPECT_TRUE(log_.empty());
        EXPECT_TRUE(app.scheduledLocalNotifications().empty());
        EXPECT_TRUE(app.deliveredLocalNotifications().empty());
        EXPECT_EQ(app.applicationIconBadgeNumber(), 3);
        EXPECT_TRUE(sound_.empty());
    }
}

TEST_F(DownloadManagerEndTest, TheKeepAliveSoundRunsWhileDownloadsRemainAndTheAppIsAway) {
    struct Case {
        const char* name;
        std::function<void()> state;
        std::vector<bool> finishes;  // the ends, in order, of three queued downloads
        std::vector<std::string> sound;
    };
    auto& app = kit::Application::shared();
    std::vector<Case> cases = {
        {"active", [&] { app.finishLaunching(); }, {true, true, true}, {}},
        {"background, all finish", [&] { app.finishLaunching(); app.enterBackground(); },
         {true, true, true}, {"play silently", "play silently", "stop"}},
        {"background, the last fails", [&] { app.finishLaunching(); app.enterBackground(); },
         {true, true, false}, {"play silently", "play silently", "stop"}},
        {"inactive, a failure leaves others", [&] { app.finishLaunching(); app.resignActive(); },
         {false, true, true}, {"play silently", "stop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Application::resetShared();
        c.state();
        sound_.clear();
        auto manager = makeManager();
        std::vector<std::shared_ptr<Download>> downloads = {download("1"), download("2"),
                                                            download("3")};
        manager->setArrDownloads(downloads);
        for (std::size_t i = 0; i < downloads.size(); ++i) end(manager, downloads[i], c.finishes[i]);
        EXPECT_EQ(sound_, c.sound);
    }
}

}  // namespace
}  // namespace tavrin
