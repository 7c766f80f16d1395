// The downloads list's resume against a real origin on 127.0.0.2, reached only through a real
// SOCKS proxy (microsocks, a process) by the app's own URL protocol: a paused record's row
// queues a new download that asks for the missing bytes and completes the file exactly.
#include "downloads/DownloadsViewController.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "browser/ProtocolThroughSocksTestSupport.h"
#include "downloads/DownloadRecords.h"
#include "downloads/DownloadTableViewCell.h"
#include "downloads/DownloadTestSupport.h"
#include "kit/device/Application.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/net/MicrosocksTestSupport.h"
#include "kit/net/Reachability.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TestDriver.h"

namespace tavrin {
namespace {

using kit::test::LoopbackHTTPServer;
using kit::test::ReceivedRequest;
using kit::test::ServerConnection;

using test::bodyOfLength;
using test::fileContents;
using test::FixedReachability;

// One test drives a pause-and-resume round trip. It seeds a sandbox with a partial file and two
// records, taps a row's button, and lets the run loop turn until this delegate hears an ending.
// The delegate keeps the queued downloads for inspection and notes endings as text, so a failure
// reads "error file.bin" where "finish file.bin" is expected. The origin answers through serve,
// which builds its body from the same bodyOfLength call as the test, so both sides compare equal
// bytes. Proxy, protocol and reachability are set up before the list exists and undone at the end.
class Finishes : public DownloadManagerDelegate {
  public:
    void didQueueDownload(const std::shared_ptr<Download>& d) override { queued.push_back(d); }
    void didCancelDownload(const std::shared_ptr<Download>&) override {}
    void didFinishDownload(const std::shared_ptr<Download>& d) override { ended.push_back("finish " + d->title()); }
    void didUpdateDownload(const std::shared_ptr<Download>&) override {}
    void didErrorDownload(const std::shared_ptr<Download>& d) override { ended.push_back("error " + d->title()); }
    std::vector<std::shared_ptr<Download>> queued;
    std::vector<std::string> ended;
};

// 3145745 bytes in all, with 1234567 on disk, leaves 1911178 to fetch. The length is below 2^24,
// so a float holds it exactly and the size check further down can use plain equality.
constexpr std::size_t kLength = 3 * 1024 * 1024 + 17;
constexpr std::size_t kPartial = 1234567;
constexpr const char* kProxyAddress = "127.0.0.3";

// The origin: "/file.bin", honouring a "Range" start.
void serve(const ReceivedRequest& request, ServerConnection& out) {
    if (request.target != "/file.bin") {
        out.respond(404, {}, "");
        return;
    }
    const std::string body = bodyOfLength(kLength);
    const std::string range = request.field("Range").value_or("");
    if (kit::hasPrefix(range, "bytes=")) {
        // For "bytes=1234567-" the text after the prefix is "1234567-", and stoull stops at the
        // dash. A start equal to the length gives an empty body, and a greater one makes substr
        // throw.
        const std::size_t from = std::stoull(range.substr(6));
        // The end of a Content-Range is inclusive, hence the minus one: the resume here gets
        // "bytes 1234567-3145744/3145745".
        out.respond(206,
                    {{"Accept-Ranges", "bytes"},
                     {"Content-Range", "bytes " + std::to_string(from) + "-" +
                                           std::to_string(kLength - 1) + "/" +
                                           std::to_string(kLength)}},
                    body.substr(from));
    } else {
        out.respond(200, {{"Accept-Ranges", "bytes"}}, body);
    }
}

TEST(DownloadsViewControllerIntegrationTest, AResumeAsksForTheMissingBytesAndCompletesTheFile) {
    // The process id keeps test processes that run at the same time from sharing a hosts file.
    const std::string hosts =
        std::filesystem::temp_directory_path() / ("tavrin-list-hosts-" + std::to_string(::getpid()));
    // The stream is a temporary, so it is flushed and closed at the semicolon, before the proxy is
    // given the path.
    std::ofstream(hosts) << "127.0.0.1 localhost\n127.0.0.2 origin.test\n";
    kit::test::Microsocks socks(hosts, kProxyAddress);
    ASSERT_TRUE(socks.isRunning()) << socks.failure();
    LoopbackHTTPServer origin("127.0.0.2", &serve);
    kit::test::TemporarySandbox sandbox;
    ASSERT_TRUE(test::ProtocolThroughSocks::registerProtocol());
    test::ProtocolThroughSocks::useSocksPort(socks.port());
    kit::Reachability::setBackendFactory([](const auto&) { return std::make_unique<FixedReachability>(); });
    kit::Application::resetShared();
    // What a pause left: the partial file and its record, then a second record of the same
    // address (another name) below it.
    const std::string url = "http://origin.test:" + std::to_string(origin.port()) + "/file.bin";
    const std::string documents = kit::Sandbox::documentsDirectory();
    std::filesystem::create_directories(documents);
    const std::string body = bodyOfLength(kLength);
    // Again a temporary stream: the partial bytes are on disk before any download looks at them.
    std::ofstream(documents + "/file.bin", std::ios::binary) << body.substr(0, kPartial);
    auto paused = [&](const std::string& name) {
        return kit::Value::dictionary({{"URL", url},
                                       {"Filename", name},
                                       {"Title", name},
                                       {"TotalBytes", std::int64_t(kPartial)},
                                       {"FileSize", std::int64_t(kLength)},
                                       {"PathToFile", documents + "/" + name}});
    };
    auto defaults = kit::UserDefaults::standard();
    // Stored before the list is created, so that the list finds both rows when it first loads.
    defaults->setObject(kit::Value::array({paused("file.bin"), paused("other.bin")}),
                        DownloadRecords::kDefaultsKey);
    defaults->synchronize();

    auto manager = std::make_shared<DownloadManager>();
    auto finishes = std::make_shared<Finishes>();
    manager->addDelegate(finishes);
    auto root = std::make_shared<kit::ViewController>();
    auto window = kit::test::showInKeyWindow(root);
    auto list = std::make_shared<DownloadsViewController>(manager);
    root->presentViewController(std::make_shared<kit::NavigationController>(list), false);
    kit::test::settle();

    // The second row's resume acts on the first record of its address.
    auto row = std::dynamic_pointer_cast<DownloadTableViewCell>(
        list->tableView()->cellForRowAtIndexPath(kit::IndexPath::forRow(1, 0)));
    ASSERT_TRUE(row);
    // Neither record has a download in the new manager's queue, so the row must offer a resume,
    // not a pause.
    ASSERT_EQ(row->startStopButton()->imageForState(kit::ControlState::normal)->name(),
              DownloadTableViewCell::kResumeImage);
    ASSERT_TRUE(kit::test::tap(row->startStopButton()));
    // Checked with no settling in between: the tap itself must queue the download.
    ASSERT_EQ(finishes->queued.size(), 1u);
    const auto& resumed = finishes->queued.front();
    EXPECT_EQ(resumed->localFilepath(), documents + "/file.bin");
    EXPECT_EQ(resumed->title(), "file.bin");
    EXPECT_EQ(resumed->size(), float(kLength));
    // The new download starts at the partial file's share, 1234567 / 3145745 or about 0.39, not at
    // zero.
    EXPECT_FLOAT_EQ(resumed->progress(), float(double(kPartial) / double(kLength)));

    // An error also ends the wait, so a failed transfer is reported by the next check without
    // using up the limit.
    EXPECT_TRUE(kit::RunLoop::current()->runUntil([&] { return !finishes->ended.empty(); }, 60));
    EXPECT_EQ(finishes->ended, std::vector<std::string>{"finish file.bin"});
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of file content.
    EXPECT_TRUE(fileContents(documents + "/file.bin") == body) << "the file differs from the origin's";
    EXPECT_FALSE(std::filesystem::exists(documents + "/other.bin"));
    const auto requests = origin.requests();
    // A single request rules out a first attempt for the whole file followed by a ranged one.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].field("Range"), "bytes=" + std::to_string(kPartial) + "-");
    for (const auto& peer : origin.peerAddresses()) EXPECT_EQ(peer, kProxyAddress);

    // The registered protocol, the reachability factory and the shared application are
    // process-wide, so they are put back for whatever test runs next.
    root->dismissViewController(false);
    kit::test::clearOverlays();
    test::ProtocolThroughSocks::unregisterProtocol();
    kit::Reachability::setBackendFactory({});
    kit::Application::resetShared();
    std::filesystem::remove(hosts);
}

}  // namespace
}  // namespace tavrin
