// The video-site lookups against the fake of their services: over TLS (the run's test CA),
// through the URL protocol and a real SOCKS proxy, with the manual clock.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "browser/DailyMotionFetcher.h"
#include "browser/FakeServiceTestSupport.h"
#include "browser/FileSonicFetcher.h"
#include "browser/ProtocolThroughSocksTestSupport.h"
#include "browser/SGHTTPURLProtocol.h"
#include "browser/SGWebViewController.h"
#include "browser/YouTubeFetcher.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/UniqueFd.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/MicrosocksTestSupport.h"
#include "kit/net/URLConnection.h"
#include "kit/security/TestCertificates.h"
#include "kit/web/ScriptedWebEngine.h"
#include "kit/web/WebView.h"
#include "settings/BrowserSettings.h"
#include "settings/SettingsFile.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {
namespace {

// One delegate call: the method and what it was given.
struct Call {
    std::string method;
    kit::Value value;  // the object, or the failure's description as a string
};

// Records every call into a list the test owns, so that the test need not keep the delegate.
class RecordingDelegate : public AsyncFetcherDelegate {
  public:
    // The list is shared because the lookup lets the delegate go when it ends; the calls stay
    // readable through the test's own reference.
    explicit RecordingDelegate(std::shared_ptr<std::vector<Call>> calls)
        : calls_(std::move(calls)) {}

    void fetchReceivedFromYouTube(const kit::Value& v) override { add("receivedYouTube", v); }
    void fetchFailedFromYouTube(const std::string& d) override { add("failedYouTube", d); }
    void fetchReceivedFromDailyMotion(const kit::Value& v) override {
        add("receivedDailyMotion", v);
    }
    void fetchFailedFromDailyMotion(const std::string& d) override { add("failedDailyMotion", d); }
    void fetchReceivedFromFileSonic(const kit::Value& v) override { add("receivedFileSonic", v); }
    void fetchFailedFromFileSonic(const std::string& d) override { add("failedFileSonic", d); }

  private:
    // Takes a Value, so a failure's std::string is converted on the way in. That is why the tests
    // compare descriptions with kit::Value("...") and not with plain strings.
    void add(const char* method, kit::Value value) {
        calls_->push_back({method, std::move(value)});
    }
    std::shared_ptr<std::vector<Call>> calls_;
};

// The number shows up in failure messages: the first test prints youTube as 0 and fileSonicCheck
// as 3.
enum class Service { youTube, dailyMotion, fileSonic, fileSonicCheck };

// A lookup the test no longer holds: what its delegate heard, and whether both are gone.
struct Lookup {
    std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
    std::weak_ptr<AsyncFetcher> fetcher;
    std::weak_ptr<AsyncFetcherDelegate> delegate;

    // An empty weak_ptr counts as expired, so a Lookup whose pointers were not yet set would
    // already read as over. start() therefore fills in both before returning it.
    bool over() const { return fetcher.expired() && delegate.expired(); }
};

class VideoLookupTest : public ::testing::Test {
  protected:
    // The order matters. Each temporary ofstream closes at the end of its statement, so the hosts
    // file is complete before the proxy is given its path, and the CA file is complete before
    // SSL_CERT_FILE names it.
    static void SetUpTestSuite() {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        directory_ = new std::string(std::filesystem::temp_directory_path() /
                                     ("tavrin-lookups-" + std::to_string(::getpid())));
        std::filesystem::create_directories(*directory_);
        std::ofstream(*directory_ + "/hosts") << "127.0.0.1 localhost lookup.test\n";
        socks_ = new kit::test::Microsocks(*directory_ + "/hosts");
        certificates_ = new kit::test::TestCertificates();
        std::ofstream(*directory_ + "/ca.pem") << certificates_->ca().certificatePEM;
        // The certificate is made out to lookup.test, the host that pointSettingsAt() puts in
        // every lookup URL. fake() picks the pair up as lookup.crt and lookup.key.
        certificates_->server({"lookup.test"}).write(*directory_, "lookup");
        ::setenv("SSL_CERT_FILE", (*directory_ + "/ca.pem").c_str(), 1);
        ::setenv("SSL_CERT_DIR", "/nonexistent", 1);
        test::ProtocolThroughSocks::registerProtocol();
    }
    // Undoes the setup, with the protocol unregistered before the proxy behind it goes. The
    // directory_ string is deleted last because remove_all still needs the path.
    static void TearDownTestSuite() {
        test::ProtocolThroughSocks::unregisterProtocol();
        delete socks_;
        delete certificates_;
        std::filesystem::remove_all(*directory_);
        delete directory_;
    }

    // Runs before each test because tests change shared state:
    // RefusedSocksPortFailsWithTheErrorsDescription leaves the protocol on a dead port, and the
    // next test needs the real one back. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(socks_->isRunning()) << socks_->failure();
        test::ProtocolThroughSocks::useSocksPort(socks_->port());
        kit::UserDefaults::standard()->setBool(true, kValidateSSLCertKey);
        SettingsFile::save(BrowserSettings::defaultSettings());
    }
    // Pending work is drained while the test's bundle is still the main one; after that the bundle
    // is reset so that its URLs don't carry over into the next test.
    void TearDown() override {
        kit::test::drain();
        kit::Bundle::resetMainBundle();
    }

    // The fake serving `scenario` over TLS; its lookup settings point the app at it.
    test::FakeService& fake(const std::string& scenario) {
        // The first use of a scenario creates a null slot, and later uses in the same test find
        // the running fake. Its request log keeps growing, so callers that reuse a scenario
        // compare against an earlier count. Map elements don't move, so the returned reference
        // stays valid when other scenarios are added.
        auto& slot = fakes_[scenario];
        if (!slot) {
            slot = std::make_unique<test::FakeService>(
                "video_lookup.py", sandbox_.path() + "/" + scenario + ".jsonl",
                std::vector<std::string>{"--cert", *directory_ + "/lookup.crt", "--key",
                                         *directory_ + "/lookup.key", "--scenario", scenario});
            // ASSERT can't be used in a function that returns a value, so a fake that didn't start
            // is recorded here and the test goes on.
            EXPECT_TRUE(slot->isRunning()) << slot->failure();
        }
        // Done on every call, also for a fake that already runs, because the previous call may
        // have pointed the settings at another one.
        pointSettingsAt(slot->port());
        return *slot;
    }
    // A bundle whose Info.plist sends the lookups to lookup.test:`port`.
    void pointSettingsAt(int port) {
        // The port is part of the directory name, so each running fake has its own bundle. The
        // DailyMotion base ends in a slash and the other two don't; the paths checked in the
        // escaping test depend on these shapes.
        const std::string base = "https://lookup.test:" + std::to_string(port);
        const std::string bundle = sandbox_.path() + "/bundle-" + std::to_string(port);
        std::filesystem::create_directories(bundle);
        kit::PropertyList::write(
            kit::Value::dictionary(
                {{SGHTTPURLProtocol::kDailyMotionDomainKey, "dailymotion.com"},
                 {YouTubeFetcher::kLookupURLKey, base},
                 {DailyMotionFetcher::kLookupURLKey, base + "/"},
                 {FileSonicFetcher::kLookupURLKey, base},
                 {FileSonicFetcher::kCheckURLKey, base + "/filesonic-check.json"}}),
            bundle + "/Info.plist");
        kit::Bundle::setMainBundlePath(bundle);
    }

    // Starts a lookup the way the page does: make, set the delegate, go, drop both.
    static Lookup start(Service service, const std::string& query) {
        // The local shared pointers end with this function, so from then on the fetcher and
        // delegate live just as long as something in the running lookup holds them. The weak
        // pointers make that moment visible to finish().
        Lookup lookup;
        std::shared_ptr<AsyncFetcher> fetcher;
        switch (service) {
            case Service::youTube:
                fetcher = YouTubeFetcher::initWithQuery(query);
                break;
            case Service::dailyMotion:
                fetcher = DailyMotionFetcher::initWithQuery(query);
                break;
            case Service::fileSonic:
                fetcher = FileSonicFetcher::initWithQuery(query);
                break;
            case Service::fileSonicCheck:
                fetcher = FileSonicFetcher::initCheck();
                break;
        }
        auto delegate = std::make_shared<RecordingDelegate>(lookup.calls);
        // The delegate has to be in place before go(), or an outcome reported straight away would
        // go unrecorded.
        fetcher->setDelegate(delegate);
        fetcher->go();
        lookup.fetcher = fetcher;
        lookup.delegate = delegate;
        return lookup;
    }
    // Runs the main loop until the lookup let its fetcher and delegate go.
    static bool finish(const Lookup& lookup) {
        // Callers assert on the result, since the recorded calls are final only when the lookup
        // has let go of both objects.
        return kit::RunLoop::current()->runUntil([&] { return lookup.over(); }, 30);
    }

    // Members are destroyed in reverse order, so the fakes go before the sandbox that holds their
    // request logs.
    kit::test::TemporarySandbox sandbox_;
    kit::test::ManualClockScope clock_;
    std::map<std::string, std::unique_ptr<test::FakeService>> fakes_;

    // Shared by all tests of the suite: created once in SetUpTestSuite and deleted in
    // TearDownTestSuite. The tests themselves only read them.
    static inline std::string* directory_ = nullptr;
    static inline kit::test::Microsocks* socks_ = nullptr;
    static inline kit::test::TestCertificates* certificates_ = nullptr;
};

TEST_F(VideoLookupTest, EachAnswerGivesOneCallOrNone) {
    using Check = std::function<void(const kit::Value&)>;
    // One row is one lookup against one scenario. A row that expects no call has an empty check,
    // which would throw if it were called, so the loop moves on before reaching it.
    struct Case {
        const char* scenario;
        Service service;
        const char* expected;  // the one call, or nullptr for none
        Check check;
    };
    // The id and title are looked up at the top level of the value the YouTube delegate is handed.
    const Check youTubeData = [](const kit::Value& data) {
        EXPECT_EQ(data["id"], kit::Value("clip1"));
        EXPECT_EQ(data["title"], kit::Value("A clip"));
    };
    // Five entries match the five stream fields that a DailyMotion request names in its query.
    const Check wholeWithStream = [](const kit::Value& answer) {
        EXPECT_EQ(answer["stream_h264_url"],
                  kit::Value("https://127.0.0.1/clip1-stream_h264_url.mp4"));
        EXPECT_EQ(answer.size(), 5u);
    };
    // An answer without a stream is still handed over as a dictionary, so the receiver has to look
    // for the key itself.
    const Check wholeWithoutStream = [](const kit::Value& answer) {
        EXPECT_TRUE(answer.isDictionary());
        EXPECT_FALSE(answer.contains("stream_h264_url"));
    };
    // DailyMotion reports an unreadable answer as received, with a null value, whereas YouTube and
    // FileSonic make no call at all for it.
    const Check null = [](const kit::Value& answer) { EXPECT_TRUE(answer.isNull()); };
    const Check options = [](const kit::Value& options) {
        EXPECT_TRUE(options.isDictionary());
        EXPECT_TRUE(options.contains("links"));
    };
    // The error-500 rows expect the same data as the entries rows: an error status with a usable
    // body counts as received, not as failed.
    const Case cases[] = {
        {"entries", Service::youTube, "receivedYouTube", youTubeData},
        {"empty", Service::youTube, nullptr, {}},
        {"missing", Service::youTube, nullptr, {}},
        {"not-json", Service::youTube, nullptr, {}},
        {"error-500", Service::youTube, "receivedYouTube", youTubeData},
        {"entries", Service::dailyMotion, "receivedDailyMotion", wholeWithStream},
        {"empty", Service::dailyMotion, "receivedDailyMotion", wholeWithoutStream},
        {"not-json", Service::dailyMotion, "receivedDailyMotion", null},
        {"error-500", Service::dailyMotion, "receivedDailyMotion", wholeWithStream},
        {"entries", Service::fileSonic, "receivedFileSonic", options},
        {"empty", Service::fileSonic, nullptr, {}},
        {"not-json", Service::fileSonic, nullptr, {}},
        {"entries", Service::fileSonicCheck, "receivedFileSonic", options},
    };
    for (const auto& c : cases) {
        const std::string what =
            std::string(c.scenario) + " / service " + std::to_string(static_cast<int>(c.service));
        auto& service = fake(c.scenario);
        // The four entries rows share one fake, so the count before them runs 0, 1, 2, 3, and each
        // row must add exactly one.
        const std::size_t before = service.loggedRequests().size();
        // A new capture for each row, opened before the lookup starts, so that a line logged by an
        // earlier row can't satisfy this one.
        kit::test::LogCapture log;
        auto lookup = start(c.service, "clip1");
        ASSERT_TRUE(finish(lookup)) << what;
        if (c.service != Service::fileSonicCheck) {
            EXPECT_TRUE(log.contains("fetch url:https://lookup.test:")) << what;
        }
        if (c.service == Service::fileSonic || c.service == Service::fileSonicCheck) {
            EXPECT_TRUE(log.contains("filesonic:")) << what;
        }
        // Checked for the silent rows too: it shows that the missing call follows from the answer
        // and not from a request that was never sent.
        EXPECT_EQ(service.loggedRequests().size(), before + 1) << what;
        if (!c.expected) {
            EXPECT_TRUE(lookup.calls->empty()) << what;
            continue;
        }
        // ASSERT, because the next lines index the first call.
        ASSERT_EQ(lookup.calls->size(), 1u) << what;
        EXPECT_EQ((*lookup.calls)[0].method, c.expected) << what;
        c.check((*lookup.calls)[0].value);
    }
}

TEST_F(VideoLookupTest, IdsArriveEscapedAndThePathAndQueryKeepTheirShape) {
    struct Case {
        Service service;
        const char* id;
        const char* path;
        const char* query;
    };
    // Kept in a named string because the DailyMotion row stores its c_str(), which must stay valid
    // through the loop.
    const std::string fields =
        "fields=stream_h264_url,stream_h264_ld_url,stream_h264_hq_url,stream_h264_hd_url,"
        "stream_h264_hd1080_url";
    // In "x&y=1#z/.." the characters become %26, %3D, %23 and %2F, while the dots stay. Unescaped,
    // the & would start another parameter, the # would cut off the rest as a fragment, and the /..
    // would alter the path. The two bytes \xC3\xBC are escaped one by one.
    const Case cases[] = {
        {Service::youTube, "a b", "/feeds/api/videos/a%20b", "v=2&alt=jsonc"},
        {Service::youTube, "\xC3\xBC", "/feeds/api/videos/%C3%BC", "v=2&alt=jsonc"},
        {Service::youTube, "x&y=1#z/..", "/feeds/api/videos/x%26y%3D1%23z%2F..", "v=2&alt=jsonc"},
        {Service::dailyMotion, "x&y=1#z/..", "/json/video/x%26y%3D1%23z%2F..", fields.c_str()},
        {Service::fileSonic, "x&y=1#z/..", "/link",
         "method=getInfo&ids=x%26y%3D1%23z%2F..&format=json"},
    };
    auto& service = fake("entries");
    for (const auto& c : cases) {
        auto lookup = start(c.service, c.id);
        ASSERT_TRUE(finish(lookup)) << c.id;
        // All rows share one fake, so the last log entry is the one that belongs to this lookup.
        const auto logged = service.loggedRequests();
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back()["method"], kit::Value("GET")) << c.id;
        EXPECT_EQ(logged.back()["path"], kit::Value(c.path)) << c.id;
        EXPECT_EQ(logged.back()["query"], kit::Value(c.query)) << c.id;
    }
}

TEST_F(VideoLookupTest, RefusedSocksPortFailsWithTheErrorsDescription) {
    auto& service = fake("entries");
    // a port on which nothing listens
    int port = 0;
    {
        // Binding to port 0 lets the system choose a free port, and getsockname reads back which
        // one. The socket never listens and is closed at the end of the block, so a connection to
        // that port is refused.
        kit::UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    // Only the proxy port changes. The fake keeps running, which gives the empty request log at
    // the end its meaning.
    test::ProtocolThroughSocks::useSocksPort(port);
    const std::string url = "https://lookup.test:" + std::to_string(service.port()) + "/";
    std::optional<kit::Error> direct;
    // A direct load through the same dead port supplies the expected error text, so the test
    // doesn't depend on its wording.
    kit::URLConnection::contentsOfURL(*kit::URL::URLWithString(url), &direct);
    ASSERT_TRUE(direct);

    const struct {
        Service service;
        const char* failure;
    } cases[] = {{Service::youTube, "failedYouTube"},
                 {Service::dailyMotion, "failedDailyMotion"},
                 {Service::fileSonic, "failedFileSonic"}};
    for (const auto& c : cases) {
        kit::test::LogCapture log;
        auto lookup = start(c.service, "clip1");
        ASSERT_TRUE(finish(lookup)) << c.failure;
        ASSERT_EQ(lookup.calls->size(), 1u) << c.failure;
        EXPECT_EQ((*lookup.calls)[0].method, c.failure);
        EXPECT_EQ((*lookup.calls)[0].value, kit::Value(direct->localizedDescription()));
        EXPECT_TRUE(log.contains("[error localizedDescription]:" + direct->localizedDescription()));
    }
    EXPECT_TRUE(service.loggedRequests().empty());
}

TEST_F(VideoLookupTest, AStalledAnswerFailsOnceTheTimeoutHasRun) {
    auto& service = fake("stall");
    auto lookup = start(Service::dailyMotion, "clip1");
    // The request must have reached the fake before the clock moves; otherwise the time could pass
    // before the lookup is under way.
    ASSERT_TRUE(service.waitForRequests(1));
    // Stops 0.5 short of the timeout. The later step of 1 takes the clock to 0.5 past it, so the
    // two steps enclose the limit.
    clock_.advance(AsyncFetcher::kTimeoutInterval - 0.5);
    kit::test::drain();
    EXPECT_TRUE(lookup.calls->empty());
    // The test holds no strong reference, so a live fetcher means that the lookup is still
    // running.
    EXPECT_FALSE(lookup.fetcher.expired());

    clock_.advance(1);
    ASSERT_TRUE(finish(lookup));
    ASSERT_EQ(lookup.calls->size(), 1u);
    EXPECT_EQ((*lookup.calls)[0].method, "failedDailyMotion");
    EXPECT_EQ((*lookup.calls)[0].value, kit::Value("The request timed out."));
}

TEST_F(VideoLookupTest, GoAgainAfterTheEndStartsANewRequestForTheSameURL) {
    auto& service = fake("entries");
    auto fetcher = DailyMotionFetcher::initWithQuery("clip1");
    auto calls = std::make_shared<std::vector<Call>>();
    // The test keeps the fetcher here, so finish() would not do: the delegate's release marks the
    // end of a round. The fetcher drops its delegate each time, so every round has to set a new
    // one before go().
    for (int round = 1; round <= 2; ++round) {
        auto delegate = std::make_shared<RecordingDelegate>(calls);
        std::weak_ptr<AsyncFetcherDelegate> weak = delegate;
        fetcher->setDelegate(std::move(delegate));
        fetcher->go();
        ASSERT_TRUE(kit::RunLoop::current()->runUntil([&] { return weak.expired(); }, 30));
        EXPECT_EQ(fetcher->delegate(), nullptr);
        // Both rounds record into the same list, so it holds one call after the first and two
        // after the second.
        ASSERT_EQ(calls->size(), std::size_t(round));
    }
    const auto logged = service.loggedRequests();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0]["path"], logged[1]["path"]);
    EXPECT_EQ(logged[0]["query"], logged[1]["query"]);
}

// The bundle is an empty directory without an Info.plist, so no lookup URL is set. fake() isn't
// used, as it would point the settings at a service. The failure still arrives through the
// delegate, and the lookup still releases its objects.
TEST_F(VideoLookupTest, AnUnsetServiceFailsWithoutARequest) {
    const std::string bundle = sandbox_.path() + "/bare";
    std::filesystem::create_directories(bundle);
    kit::Bundle::setMainBundlePath(bundle);
    auto lookup = start(Service::youTube, "clip1");
    ASSERT_TRUE(finish(lookup));
    ASSERT_EQ(lookup.calls->size(), 1u);
    EXPECT_EQ((*lookup.calls)[0].method, "failedYouTube");
    EXPECT_EQ((*lookup.calls)[0].value, kit::Value("bad URL"));
}

TEST_F(VideoLookupTest, ADailyMotionPageTakesTheLookedUpStreamAsItsSelectedLink) {
    struct Case {
        const char* scenario;
        const char* location;
        const char* id;
        std::optional<std::string> link;  // the selected link once the lookup ended
    };
    // The first and third locations carry the id in the path and the fragment, the other two in
    // the path alone; both forms must request the same kind of path. An answer without a stream
    // and a timeout both leave the page without a selected link.
    const Case cases[] = {
        {"entries", "http://www.dailymotion.com/video/x7abc#video=x7abc", "x7abc",
         "https://127.0.0.1/x7abc-stream_h264_url.mp4"},
        {"entries", "http://www.dailymotion.com/video/x8def", "x8def",
         "https://127.0.0.1/x8def-stream_h264_url.mp4"},
        {"empty", "http://www.dailymotion.com/video/x7abc#video=x7abc", "x7abc", std::nullopt},
        {"stall", "http://www.dailymotion.com/video/x7abc", "x7abc", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + " " + c.location);
        auto& service = fake(c.scenario);
        const std::size_t before = service.loggedRequests().size();
        auto page = std::make_shared<SGWebViewController>();
        page->view();
        auto engine = std::dynamic_pointer_cast<kit::ScriptedWebEngine>(page->webView()->engine());
        engine->setScriptResult("window.location.href", kit::Value(std::string(c.location)));
        engine->setScriptResult("window.location.toString()", kit::Value(std::string(c.location)));
        engine->setScriptResult("document.title", kit::Value("A video"));
        page->webView()->loadHTMLString("<html></html>", kit::URL::URLWithString(c.location));
        // The load is finished first, so that references it holds for a while don't end up in the
        // count taken below.
        kit::test::drain();
        page->viewDidAppear(false);
        // The baseline for the wait further down: the count returns to this value when the lookup
        // gives up its reference to the page.
        const long alone = page.use_count();

        page->downloadVideoLink(kit::Value(*kit::URL::URLWithString("https://cdn.test/clip.mp4")));
        // The link passed in is not selected while the lookup runs, but the filename is already
        // set: the title "A video" gives A_video.mp4.
        EXPECT_FALSE(page->selectedLinkURL());
        EXPECT_EQ(page->selectedFilename(), "A_video.mp4");
        ASSERT_TRUE(service.waitForRequests(before + 1));
        // The clock moves after the request has arrived, so the stalled lookup is already waiting
        // when its timeout passes.
        if (std::string(c.scenario) == "stall") clock_.advance(AsyncFetcher::kTimeoutInterval + 1);
        // the running lookup holds the page as its delegate until it has answered
        ASSERT_TRUE(kit::RunLoop::current()->runUntil([&] { return page.use_count() == alone; }, 30));
        const auto logged = service.loggedRequests();
        ASSERT_EQ(logged.size(), before + 1);
        EXPECT_EQ(logged.back()["path"], kit::Value(std::string("/json/video/") + c.id));
        // An absent link becomes nullopt, so rows with and without a link go through the same
        // comparison and no null is dereferenced.
        EXPECT_EQ(page->selectedLinkURL() ? std::optional(page->selectedLinkURL()->absoluteString())
                                          : std::nullopt,
                  c.link);
        page->didMoveToParentViewController(nullptr);
    }
}

}  // namespace
}  // namespace tavrin
