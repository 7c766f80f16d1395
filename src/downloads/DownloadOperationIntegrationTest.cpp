#include "downloads/DownloadOperation.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "browser/ProtocolThroughSocksTestSupport.h"
#include "downloads/DownloadManager.h"
#include "settings/UserAgentTable.h"
#include "downloads/DownloadRecords.h"
#include "downloads/DownloadTestSupport.h"
#include "media/ProtocolTestSupport.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/GateTestSupport.h"
#include "kit/foundation/OperationQueue.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/net/MicrosocksTestSupport.h"
#include "kit/net/Reachability.h"
#include "kit/net/URLCache.h"
#include "settings/SettingsFile.h"

namespace tavrin {
namespace {

using kit::test::LoopbackHTTPServer;
using kit::test::ReceivedRequest;
using kit::test::ServerConnection;

using test::bodyOfLength;
using test::fileContents;
using test::FixedReachability;
using test::gzipCoded;

// What an operation reported, in order.
class RecordingOperationDelegate : public DownloadOperationDelegate {
  public:
    void downloadOperationDidFinish(DownloadOperation&) override { reports.push_back("finish"); }
    void downloadOperationDidFail(DownloadOperation&) override { reports.push_back("fail"); }
    void downloadOperationDidMakeProgress(DownloadOperation&) override { ++progress; }
    bool ended() const {
        return !reports.empty() && (reports.back() == "finish" || reports.back() == "fail");
    }
    std::vector<std::string> reports;
    int progress = 0;
};

// Holds the rest of the "/halfway" body until the test lets it go; the origin's threads wait at
// most 30 s of real time there, so that a failing test cannot hang.
kit::test::Gate& gate() {
    static kit::test::Gate g;
    return g;
}


constexpr std::size_t kFileLength = 4000;
const std::size_t kBigLength = 16 * 1024 * 1024 + 1 + 3000;

class DownloadOperationTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        hostsFile_ = new std::string(std::filesystem::temp_directory_path() /
                                     ("tavrin-dl-hosts-" + std::to_string(::getpid())));
        // The origin has an address of its own and the proxy leaves from another: a connection
        // to the origin from anywhere but the proxy is a leak.
        std::ofstream(*hostsFile_) << "127.0.0.1 localhost\n127.0.0.2 origin.test\n";
        socks_ = new kit::test::Microsocks(*hostsFile_, kProxyAddress);
        test::ProtocolThroughSocks::registerProtocol();
        kit::Reachability::setBackendFactory(
            [](const auto&) { return std::make_unique<FixedReachability>(); });
        origin_ = new LoopbackHTTPServer("127.0.0.2", &DownloadOperationTest::serve);
    }
    static void TearDownTestSuite() {
        test::ProtocolThroughSocks::unregisterProtocol();
        kit::Reachability::setBackendFactory({});
        delete origin_;
        delete socks_;
        std::filesystem::remove(*hostsFile_);
        delete hostsFile_;
    }

    // The origin: every path says how it answers.
    static void serve(const ReceivedRequest& request, ServerConnection& out) {
        const std::string& path = request.target;
        std::string range = request.field("Range").value_or("");
        auto ranged = [&](const std::string& body, bool honour) {
            if (honour && kit::hasPrefix(range, "bytes=")) {
                std::size_t from = std::stoull(range.substr(6));
                out.respond(206,
                            {{"Accept-Ranges", "bytes"},
                             {"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                   std::to_string(body.size() - 1) + "/" +
                                                   std::to_string(body.size())}},
                            body.substr(from));
            } else {
                out.respond(200, {{"Accept-Ranges", "bytes"}}, body);
            }
        };
        if (path == "/file") {
            ranged(bodyOfLength(kFileLength), true);
        } else if (path == "/whole") {
            ranged(bodyOfLength(kFileLength), false);
        } else if (path == "/big") {
            ranged(bodyOfLength(kBigLength), true);
        } else if (path == "/wrongrange") {
            out.respond(206, {{"Content-Range", "bytes 0-3999/4000"}}, bodyOfLength(kFileLength));
        } else if (path == "/closed") {
            out.write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" +
                      bodyOfLength(kFileLength));
            out.closeAfter();
        } else if (path == "/chunked") {
            std::string body = bodyOfLength(kFileLength);
            out.respondChunked(200, {}, {body.substr(0, 1000), body.substr(1000)});
        } else if (path == "/missing") {
            out.respond(404, {{"Content-Type", "text/html"}}, "<html>gone</html>");
        } else if (path == "/broken") {
            out.respond(500, {{"Content-Type", "text/html"}}, "<html>broken</html>");
        } else if (path == "/coded") {
            std::string body = bodyOfLength(kFileLength);
            if (request.field("Accept-Encoding").value_or("") == "identity") {
                out.respond(200, {}, body);
            } else {
                out.respond(200, {{"Content-Encoding", "gzip"}}, gzipCoded(body));
            }
        } else if (path == "/alwayscoded") {
            out.respond(200, {{"Content-Encoding", "gzip"}}, gzipCoded(bodyOfLength(kFileLength)));
        } else if (path == "/silent") {
            // reads the request and says nothing until the test lets go
            gate().waitFor(std::chrono::seconds(30));
            out.closeAfter();
        } else if (path == "/form") {
            out.respond(200, {}, request.method + " " + request.body);
        } else if (path == "/cut") {
            std::string body = bodyOfLength(kFileLength);
            if (!range.empty()) {
                ranged(body, true);
            } else {
                out.write("HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 4000\r\n\r\n" +
                          body.substr(0, 1000));
                gate().waitFor(std::chrono::seconds(30));
                out.write(body.substr(1000));
            }
        } else if (path == "/dropped") {
            // a quarter of the body, then the connection is gone
            out.write("HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n" +
                      bodyOfLength(kFileLength).substr(0, 1000));
            out.closeAfter();
        } else if (path == "/halfway") {
            std::string body = bodyOfLength(kFileLength);
            out.write("HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n" + body.substr(0, 1000));
            gate().waitFor(std::chrono::seconds(30));
            out.write(body.substr(1000));
        } else {
            out.respond(404, {}, "");
        }
    }

    void SetUp() override {
        ASSERT_TRUE(socks_->isRunning()) << socks_->failure();
        test::ProtocolThroughSocks::useSocksPort(socks_->port());
        SettingsFile::save(kit::Value::dictionary({{"homepage", "tavrinbrowser:home"},
                                                   {"cookies", 1},
                                                   {"uaspoof", 0},
                                                   {"pipelining", 1},
                                                   {"dnt", 0},
                                                   {"javascript", 1}}));
        kit::URLCache::shared()->removeAllCachedResponses();
        kit::Application::resetShared();
        FixedReachability::status_ = kit::NetworkStatus::ReachableViaWiFi;
        queue_->setMaxConcurrentOperationCount(1);
    }
    void TearDown() override {
        kit::Application::resetShared();
        std::size_t leaks = 0;
        for (const auto& peer : origin_->peerAddresses()) leaks += peer != kProxyAddress ? 1 : 0;
        EXPECT_EQ(leaks, 0u) << "connections to the origin that did not come through the proxy";
    }

    static std::string url(const std::string& path) {
        return "http://origin.test:" + std::to_string(origin_->port()) + path;
    }
    static std::string documents(const std::string& name) {
        return kit::Sandbox::documentsDirectory() + "/" + name;
    }
    static std::shared_ptr<Download> download(const std::string& path, const std::string& name) {
        return Download::downloadWithTitle(documents(name), name, *kit::URL::URLWithString(url(path)));
    }
    // Records a paused download of `d` with `received` bytes on disk out of `size`.
    static void pause(const std::shared_ptr<Download>& d, const std::string& partial, float size) {
        std::ofstream(d->localFilepath(), std::ios::binary) << partial;
        d->setSize(size);
        d->setProgress(float(partial.size()) / size);
        kit::UserDefaults::standard()->setObject(
            kit::Value::array({kit::Value::dictionary(
                {{"URL", d->url().absoluteString()},
                 {"Filename", d->title()},
                 {"Title", d->title()},
                 {"TotalBytes", double(partial.size())},
                 {"FileSize", double(size)},
                 {"PathToFile", d->localFilepath()}})}),
            DownloadRecords::kDefaultsKey);
    }

    // Runs the download's operation to its end.
    std::shared_ptr<RecordingOperationDelegate> run(const std::shared_ptr<Download>& d) {
        auto delegate = std::make_shared<RecordingOperationDelegate>();
        auto operation = std::make_shared<DownloadOperation>(d, delegate);
        queue_->addOperation(operation);
        EXPECT_TRUE(kit::RunLoop::current()->runUntil(
            [&] { return delegate->ended() && operation->isFinished(); }, 60));
        return delegate;
    }

    std::size_t requestsFor(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : origin_->requests()) n += r.target == path ? 1 : 0;
        return n;
    }
    std::optional<ReceivedRequest> lastRequestFor(const std::string& path) const {
        std::optional<ReceivedRequest> last;
        for (const auto& r : origin_->requests()) {
            if (r.target == path) last = r;
        }
        return last;
    }

    kit::test::TemporarySandbox sandbox_;
    std::shared_ptr<kit::OperationQueue> queue_ = std::make_shared<kit::OperationQueue>();
    static constexpr const char* kProxyAddress = "127.0.0.3";
    static inline std::string* hostsFile_ = nullptr;
    static inline kit::test::Microsocks* socks_ = nullptr;
    static inline LoopbackHTTPServer* origin_ = nullptr;
};

TEST_F(DownloadOperationTest, TransfersLandInTheFileAsTheServerSentThem) {
    struct Case {
        const char* name;
        std::string path;
        std::string partial;  // a paused download's bytes on disk (none: a fresh download)
        float pausedSize;
        std::string expectedFile;
        float size;
        float progress;
        std::string errorMsg;
        std::string report;
        std::optional<std::string> range;  // the "Range" the origin saw
    };
    std::string file = bodyOfLength(kFileLength);
    std::string big = bodyOfLength(kBigLength);
    std::string bigPartial = big.substr(0, 16 * 1024 * 1024 + 1);
    std::vector<Case> cases = {
        {"fresh with a length", "/file", "", 0, file, 4000, 1, "", "finish", std::nullopt},
        {"no length, close-delimited", "/closed", "", 0, file, -1, 4000, "", "finish",
         std::nullopt},
        {"no length, chunked", "/chunked", "", 0, file, -1, 4000, "", "finish", std::nullopt},
        {"resume of 1000 of 4000", "/file", file.substr(0, 1000), 4000, file, 4000, 1, "",
         "finish", "bytes=1000-"},
        {"resume answered with the whole body", "/whole", file.substr(0, 1000), 4000, file, 4000,
         1, "", "finish", "bytes=1000-"},
        {"resume answered 404", "/missing", file.substr(0, 1000), 4000, file.substr(0, 1000),
         4000, 0.25, "404 - (URL is not longer valid) " + url("/missing"), "fail",
         "bytes=1000-"},
        {"resume answered from the wrong offset", "/wrongrange", file.substr(0, 1000), 4000,
         file.substr(0, 1000), 4000, 0.25, "", "fail", "bytes=1000-"},
        {"fresh 404 keeps the error page", "/missing", "", 0, "<html>gone</html>", 17, 1,
         "404 - (URL is not longer valid) " + url("/missing"), "fail", std::nullopt},
        {"500", "/broken", "", 0, "<html>broken</html>", 19, 1, "", "fail", std::nullopt},
        {"resume past 16 MiB", "/big", bigPartial, float(kBigLength), big, float(kBigLength), 1,
         "", "finish", "bytes=16777217-"},
        {"a coding origin that honours identity", "/coded", "", 0, file, 4000, 1, "", "finish",
         std::nullopt},
        {"a coded answer all the same: length unknown", "/alwayscoded", "", 0, file, -1, 4000, "",
         "finish", std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::UserDefaults::standard()->removeObject(DownloadRecords::kDefaultsKey);
        auto d = download(c.path, "case" + std::to_string(++n) + ".bin");
        if (!c.partial.empty()) pause(d, c.partial, c.pausedSize);
        std::size_t before = requestsFor(c.path);
        auto delegate = run(d);
        EXPECT_EQ(delegate->reports.back(), c.report);
        EXPECT_TRUE(fileContents(d->localFilepath()) == c.expectedFile)
            << "file of " << fileContents(d->localFilepath()).size() << " bytes";
        EXPECT_EQ(d->size(), c.size);
        EXPECT_FLOAT_EQ(d->progress(), c.progress);
        EXPECT_EQ(d->errorMsg(), c.errorMsg);
        ASSERT_EQ(requestsFor(c.path), before + 1);
        auto seen = lastRequestFor(c.path);
        EXPECT_EQ(seen->field("Range"), c.range);
        EXPECT_EQ(seen->field("Accept-Encoding"), "identity");
        EXPECT_TRUE(kit::Application::shared().deliveredLocalNotifications().empty());
        EXPECT_FALSE(kit::URLCache::shared()->cachedResponseForRequest(kit::URLRequest(d->url())))
            << "a download is never kept in the cache";
    }
}

TEST_F(DownloadOperationTest, AConnectionFailureReportsAndNotifies) {
    // A port where nothing listens: the proxy's connection is refused.
    int closedPort = 0;
    {
        LoopbackHTTPServer gone([](const ReceivedRequest&, ServerConnection&) {});
        closedPort = gone.port();
    }
    struct Case {
        const char* name;
        std::string address;
        std::string errorStart;
        std::string file;  // what is on disk afterwards ("-": no file)
    };
    std::vector<Case> cases = {
        {"refused", "http://origin.test:" + std::to_string(closedPort) + "/",
         "Download failed: Could not connect to the server.", "-"},
        {"dropped in mid-body", url("/dropped"),
         "Download failed: The network connection was lost.",
         bodyOfLength(kFileLength).substr(0, 1000)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Application::resetShared();
        std::string name = "failed" + std::to_string(++n) + ".bin";
        auto d =
            Download::downloadWithTitle(documents(name), name, *kit::URL::URLWithString(c.address));
        auto delegate = run(d);
        EXPECT_EQ(delegate->reports, std::vector<std::string>{"fail"});
        EXPECT_TRUE(kit::hasPrefix(d->errorMsg(), c.errorStart)) << d->errorMsg();
        if (c.file == "-") {
            EXPECT_FALSE(std::filesystem::exists(d->localFilepath()));
        } else {
            // Every byte that came before the drop is on disk, from which a resume continues.
            EXPECT_EQ(fileContents(d->localFilepath()), c.file);
        }
        const auto& delivered = kit::Application::shared().deliveredLocalNotifications();
        ASSERT_EQ(delivered.size(), 1u) << "the operation's own; the manager shows a second";
        EXPECT_EQ(delivered[0].alertBody, d->errorMsg());
        EXPECT_EQ(delivered[0].soundName, "sound_marked.aif");
    }
}

TEST_F(DownloadOperationTest, AStalledTransferTimesOutReportsAndNotifies) {
    // Silent after 1,000 bytes of the body, or silent from the start (no response at all): the
    // connection's timeout is armed either way and ends the download on the run loop's clock.
    struct Case {
        const char* name;
        std::string path;
        std::size_t bytesFirst;
    };
    for (const Case& c : {Case{"stalled in the body", "/halfway", 1000},
                          Case{"no response", "/silent", 0}}) {
        SCOPED_TRACE(c.name);
        kit::test::ManualClockScope clock;
        kit::Application::resetShared();
        gate().close();
        auto d = download(c.path, std::string("stalled") + c.path.substr(1) + ".bin");
        auto delegate = std::make_shared<RecordingOperationDelegate>();
        auto operation = std::make_shared<DownloadOperation>(d, delegate);
        queue_->addOperation(operation);
        ASSERT_TRUE(kit::RunLoop::current()->runUntil(
            [&] { return gate().arrived() > 0 && d->bytesReceived() == std::int64_t(c.bytesFirst); },
            30));
        ASSERT_TRUE(kit::RunLoop::main()->nextFireDate()) << "the connection's timeout is armed";
        clock.advance(59);
        EXPECT_TRUE(delegate->reports.empty()) << "60 s on WiFi";
        clock.advance(1);
        ASSERT_TRUE(
            kit::RunLoop::current()->runUntil([&] { return operation->isFinished(); }, 30));
        gate().open();
        EXPECT_EQ(delegate->reports, std::vector<std::string>{"fail"});
        EXPECT_EQ(d->errorMsg(), "Download failed: The request timed out. / (null)");
        if (c.bytesFirst > 0) {
            EXPECT_EQ(fileContents(d->localFilepath()),
                      bodyOfLength(kFileLength).substr(0, c.bytesFirst))
                << "the partial file stays for a resume";
        }
        const auto& delivered = kit::Application::shared().deliveredLocalNotifications();
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0].alertBody, d->errorMsg());
    }
}

TEST_F(DownloadOperationTest, AnUnwritableDestinationFailsTheDownload) {
    // Tests run as root, where permissions prove nothing: the file manager's fault hook refuses.
    struct Case {
        const char* name;
        kit::FileOperation refused;
        std::string errorMsg;
        std::string file;  // what is on disk afterwards ("-": no file)
    };
    const std::string opened = documents("unopenable.bin");
    const std::string written = documents("unwritable.bin");
    std::vector<Case> cases = {
        {"open", kit::FileOperation::openForWriting,
         "Download failed: Could not open " + opened + " / Permission denied", "-"},
        {"write", kit::FileOperation::write,
         "Download failed: Could not write " + written + " / Permission denied", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Application::resetShared();
        auto d = download(
            "/file", c.refused == kit::FileOperation::write ? "unwritable.bin" : "unopenable.bin");
        kit::FileManager::setFaultHookForTesting(
            [&c, path = d->localFilepath()](kit::FileOperation operation, const std::string& p) {
                return operation == c.refused && p == path ? EACCES : 0;
            });
        auto delegate = run(d);
        kit::FileManager::setFaultHookForTesting({});
        EXPECT_EQ(delegate->reports, std::vector<std::string>{"fail"});
        EXPECT_EQ(d->errorMsg(), c.errorMsg);
        if (c.file == "-") {
            EXPECT_FALSE(std::filesystem::exists(d->localFilepath()));
        } else {
            EXPECT_EQ(fileContents(d->localFilepath()), c.file);
        }
        EXPECT_TRUE(kit::Application::shared().deliveredLocalNotifications().empty())
            << "a file failure is shown by the manager, not the operation";
    }
}

TEST_F(DownloadOperationTest, APostReplayKeepsItsMethodAndBodyAndOneUserAgent) {
    kit::URLRequest form(*kit::URL::URLWithString(url("/form")));
    form.setHTTPMethod("PUT");
    form.setHTTPBody(kit::Data(std::string("a=1&b=2")));
    auto d = download("/form", "form.bin");
    d->setPostRequest(form);
    auto delegate = run(d);
    EXPECT_EQ(delegate->reports.back(), "finish");
    EXPECT_EQ(fileContents(d->localFilepath()), "POST a=1&b=2");
    auto seen = lastRequestFor("/form");
    ASSERT_TRUE(seen);
    std::size_t agents = 0;
    for (const auto& [name, value] : seen->fields) {
        if (kit::equalsCaseInsensitive(name, "User-Agent")) {
            ++agents;
            EXPECT_EQ(value, UserAgentTable::deviceUserAgent());
        }
    }
    EXPECT_EQ(agents, 1u);
}

TEST_F(DownloadOperationTest, TheTimeoutFollowsTheMethodAndTheNetwork) {
    struct Case {
        kit::NetworkStatus status;
        bool post;
        double timeout;
    };
    double platformDefault = kit::URLRequest(*kit::URL::URLWithString(url("/"))).timeoutInterval();
    for (const Case& c : {Case{kit::NetworkStatus::ReachableViaWiFi, false, 60},
                          Case{kit::NetworkStatus::ReachableViaWiFi, true, 60},
                          Case{kit::NetworkStatus::ReachableViaWWAN, false, 120},
                          Case{kit::NetworkStatus::ReachableViaWWAN, true, 180},
                          Case{kit::NetworkStatus::NotReachable, false, platformDefault},
                          Case{kit::NetworkStatus::NotReachable, true, platformDefault}}) {
        SCOPED_TRACE(std::to_string(int(c.status)) + (c.post ? " POST" : " GET"));
        FixedReachability::status_ = c.status;
        auto d = download("/file", "timeout.bin");
        if (c.post) d->setPostRequest(kit::URLRequest(d->url()));
        kit::URLRequest request = DownloadOperation::requestForDownload(*d);
        EXPECT_EQ(request.HTTPMethod(), c.post ? "POST" : "GET");
        EXPECT_EQ(request.timeoutInterval(), c.timeout);
    }
}

TEST_F(DownloadOperationTest, ACancelledOperationConnectsOrWritesNothingAndReportsNothing) {
    // Cancelled before it starts: no request at all.
    auto before = download("/file", "early.bin");
    auto delegate = std::make_shared<RecordingOperationDelegate>();
    auto operation = std::make_shared<DownloadOperation>(before, delegate);
    operation->cancel();
    std::size_t seen = requestsFor("/file");
    queue_->addOperation(operation);
    ASSERT_TRUE(kit::RunLoop::current()->runUntil([&] { return operation->isFinished(); }, 30));
    // A later download of the same path shows the origin's order: the cancelled one sent nothing.
    auto later = run(download("/file", "late.bin"));
    EXPECT_EQ(requestsFor("/file"), seen + 1);
    EXPECT_TRUE(delegate->reports.empty());
    EXPECT_FALSE(std::filesystem::exists(before->localFilepath()));

    // Cancelled while running: the next chunk is not written.
    gate().close();
    auto running = download("/halfway", "running.bin");
    auto watcher = std::make_shared<RecordingOperationDelegate>();
    auto transfer = std::make_shared<DownloadOperation>(running, watcher);
    queue_->addOperation(transfer);
    ASSERT_TRUE(kit::RunLoop::current()->runUntil([&] { return watcher->progress > 0; }, 30));
    transfer->cancel();
    gate().open();
    std::uintmax_t written = std::filesystem::file_size(running->localFilepath());
    int reported = watcher->progress;
    ASSERT_TRUE(kit::RunLoop::current()->runUntil([&] { return transfer->isFinished(); }, 30));
    EXPECT_EQ(std::filesystem::file_size(running->localFilepath()), written);
    EXPECT_EQ(watcher->progress, reported);
    EXPECT_TRUE(watcher->reports.empty());
}

TEST_F(DownloadOperationTest, TheDestinationStaysInsideDocuments) {
    std::string outside = kit::Sandbox::libraryDirectory() + "/store.sqlite";
    std::filesystem::create_directories(kit::Sandbox::libraryDirectory());
    std::ofstream(outside) << "precious";
    std::filesystem::create_directories(kit::Sandbox::documentsDirectory() + "/a");
    std::string docs = kit::Sandbox::documentsDirectory();
    for (const std::string& path :
         {docs + "/../Library/store.sqlite", docs + "/a/b", docs + "/.", docs + "/", docs + "/..",
          docs + std::string("/x\0y", 4), outside}) {
        SCOPED_TRACE(path);
        auto d = Download::downloadWithTitle(path, "x", *kit::URL::URLWithString(url("/file")));
        std::size_t seen = requestsFor("/file");
        auto delegate = run(d);
        EXPECT_EQ(delegate->reports, std::vector<std::string>{"fail"});
        EXPECT_TRUE(kit::hasPrefix(d->errorMsg(), "Download failed: ")) << d->errorMsg();
        EXPECT_EQ(requestsFor("/file"), seen) << "refused before any request";
    }
    EXPECT_EQ(fileContents(outside), "precious");
    EXPECT_FALSE(std::filesystem::exists(docs + "/a/b"));

    // A link in Documents to a file outside is not followed.
    std::filesystem::create_symlink(outside, docs + "/link.bin");
    auto linked = Download::downloadWithTitle(docs + "/link.bin", "link.bin",
                                              *kit::URL::URLWithString(url("/file")));
    auto delegate = run(linked);
    EXPECT_EQ(delegate->reports, std::vector<std::string>{"fail"});
    EXPECT_TRUE(kit::hasPrefix(linked->errorMsg(), "Download failed: ")) << linked->errorMsg();
    EXPECT_EQ(fileContents(outside), "precious");
}

// Keeps the download records as the toolbars and the list do, writing the bytes received after
// every chunk, and says on its standard output once 1,000 bytes are on disk.
class RecordKeeper : public DownloadManagerDelegate {
  public:
    void didQueueDownload(const std::shared_ptr<Download>& d) override { write(*d); }
    void didCancelDownload(const std::shared_ptr<Download>&) override {}
    void didFinishDownload(const std::shared_ptr<Download>&) override {}
    void didErrorDownload(const std::shared_ptr<Download>&) override {}
    void didUpdateDownload(const std::shared_ptr<Download>& d) override {
        write(*d);
        if (d->bytesReceived() >= 1000 && !told_) {
            told_ = true;
            std::fputs("cut\n", stdout);
            std::fflush(stdout);
        }
    }

  private:
    static void write(const Download& d) {
        auto defaults = kit::UserDefaults::standard();
        defaults->setObject(
            kit::Value::array({kit::Value::dictionary(
                {{"URL", d.url().absoluteString()},
                 {"Filename", d.title()},
                 {"Title", d.title()},
                 {"TotalBytes", double(d.bytesReceived())},
                 {"FileSize", double(d.expectedBytes())},
                 {"PathToFile", d.localFilepath()}})}),
            DownloadRecords::kDefaultsKey);
        defaults->synchronize();
    }
    bool told_ = false;
};

// The first process of the cut-off test: downloads through the queue, in the sandbox and
// through the proxy of the test that started it, until that test kills it. It starts nothing of
// its own that would outlive it.
TEST(DownloadCutOffChild, DownloadsUntilKilled) {
    const char* home = std::getenv("TAVRIN_DOWNLOAD_CHILD_HOME");
    const char* address = std::getenv("TAVRIN_DOWNLOAD_CHILD_URL");
    const char* socks = std::getenv("TAVRIN_DOWNLOAD_CHILD_SOCKS");
    if (!home || !address || !socks) GTEST_SKIP() << "runs only as the cut-off test's first process";
    ASSERT_TRUE(kit::Sandbox::setHome(home));
    kit::UserDefaults::resetStandardUserDefaults();
    test::ProtocolThroughSocks::registerProtocol();
    test::ProtocolThroughSocks::useSocksPort(std::stoi(socks));
    auto manager = std::make_shared<DownloadManager>();
    manager->addDelegate(std::make_shared<RecordKeeper>());
    manager->queueDownload(Download::downloadWithTitle(
        kit::Sandbox::documentsDirectory() + "/cut.bin", "cut.bin", *kit::URL::URLWithString(address)));
    kit::RunLoop::current()->runUntil([] { return false; }, 60);
    ADD_FAILURE() << "the test should have ended this process";
}

TEST_F(DownloadOperationTest, ADownloadCutOffWithItsProcessResumesInANewOne) {
    gate().close();
    std::string home = kit::Sandbox::home();
    std::string address = url("/cut");
    // Everything the child needs is made before the fork: only exec runs after it.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.push_back("TAVRIN_DOWNLOAD_CHILD_HOME=" + home);
    environment.push_back("TAVRIN_DOWNLOAD_CHILD_URL=" + address);
    environment.push_back("TAVRIN_DOWNLOAD_CHILD_SOCKS=" + std::to_string(socks_->port()));
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=DownloadCutOffChild.DownloadsUntilKilled";
    char* argv[] = {self.data(), filter.data(), nullptr};
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    kit::UniqueFd readEnd(pipeFds[0]);
    kit::UniqueFd writeEnd(pipeFds[1]);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(writeEnd.get(), 1);
        ::execve(self.c_str(), argv, envp.data());
        ::_exit(127);
    }
    writeEnd.reset();
    // The child's test output comes first; its "cut" line follows once 1,000 bytes are on disk.
    std::string said;
    char buffer[4096];
    while (said.find("\ncut\n") == std::string::npos && said.rfind("cut\n", 0) != 0) {
        ssize_t n = ::read(readEnd.get(), buffer, sizeof(buffer));
        if (n <= 0) break;
        said.append(buffer, std::size_t(n));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    gate().open();
    ASSERT_NE(said.find("cut\n"), std::string::npos) << said;

    // The new process: a download made from the record, as the list's resume makes it.
    kit::UserDefaults childDefaults(kit::UserDefaults::standard()->path());
    std::optional<kit::Value> record;
    for (const kit::Value& r : childDefaults.arrayForKey(DownloadRecords::kDefaultsKey).arrayValue()) {
        if (r["PathToFile"].string() == documents("cut.bin")) record = r;
    }
    ASSERT_TRUE(record);
    kit::UserDefaults::standard()->setObject(kit::Value::array({*record}),
                                             DownloadRecords::kDefaultsKey);
    auto resumed = Download::downloadWithTitle(documents("cut.bin"), "cut.bin",
                                               *kit::URL::URLWithString(address));
    float size = float((*record)["FileSize"].doubleValue());
    resumed->setSize(size);
    resumed->setProgress(float((*record)["TotalBytes"].doubleValue()) / size);
    std::uintmax_t partial = std::filesystem::file_size(resumed->localFilepath());
    EXPECT_GE(partial, 1000u);
    auto delegate = run(resumed);
    EXPECT_EQ(delegate->reports.back(), "finish");
    EXPECT_TRUE(fileContents(resumed->localFilepath()) == bodyOfLength(kFileLength));
    EXPECT_EQ(lastRequestFor("/cut")->field("Range"), "bytes=" + std::to_string(partial) + "-");
    EXPECT_EQ(resumed->size(), 4000);
    EXPECT_EQ(resumed->progress(), 1);
}

}  // namespace
}  // namespace tavrin
