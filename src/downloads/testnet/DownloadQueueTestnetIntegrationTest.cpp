// A 5 MiB file from the private test network's web site, downloaded by the app's download queue
// through SGHTTPURLProtocol and a real in-process tor: the file arrives byte for byte, the queue
// reports its progress and its finish, and the process's connections went only to tor's ports
// (its SOCKS port from the protocol, the relays' ports from tor itself), never to the site.
//
// Run as the command of tools/testnet/testnet.sh (CTest does so), inside a network namespace whose
// only interface is loopback. The network serves its web site from $TESTNET_DIR/www and logs its
// requests to $TESTNET_DIR/http.log. tor can run only once per process, so this binary holds one
// test.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "browser/testnet/TestnetBrowserSupport.h"
#include "downloads/Download.h"
#include "downloads/DownloadManager.h"
#include "downloads/DownloadManagerDelegate.h"
#include "downloads/DownloadTestSupport.h"
#include "kit/device/Application.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Sandbox.h"
#include "tor/RecordingTorBrowserContainer.h"
#include "tor/TorController.h"
#include "tor/testnet/TestnetTestSupport.h"

namespace tavrin {
namespace {

using test::readFile;

constexpr std::int64_t kFileLength = 5 * 1024 * 1024;
constexpr std::int64_t kSampleEvery = 256 * 1024;

// What the queue told, and the process's connections while the body came in.
class Watcher : public DownloadManagerDelegate {
  public:
    void didQueueDownload(const std::shared_ptr<Download>&) override { calls.push_back("queue"); }
    void didCancelDownload(const std::shared_ptr<Download>&) override { calls.push_back("cancel"); }
    void didFinishDownload(const std::shared_ptr<Download>&) override { calls.push_back("finish"); }
    void didErrorDownload(const std::shared_ptr<Download>& d) override {
        calls.push_back("error " + d->errorMsg());
    }
    void didUpdateDownload(const std::shared_ptr<Download>& d) override {
        if (calls.empty() || calls.back() != "update") calls.push_back("update");
        progress.push_back(d->progress());
        // The transfer's connection is open while its chunks arrive.
        if (d->bytesReceived() >= nextSample_) {
            nextSample_ = d->bytesReceived() + kSampleEvery;
            for (const auto& c : test::processConnections()) connections.push_back(c);
        }
    }
    bool ended() const {
        return !calls.empty() && (calls.back() == "finish" || calls.back().rfind("error", 0) == 0);
    }

    std::vector<std::string> calls;  // consecutive updates as one "update"
    std::vector<float> progress;
    std::vector<test::ProcessConnection> connections;

  private:
    std::int64_t nextSample_ = 0;
};

TEST(DownloadQueueTestnetIntegrationTest, AFileFromTheSiteArrivesWholeThroughTorAlone) {
    const char* network = std::getenv("TESTNET_DIR");
    const char* torrcLines = std::getenv("TESTNET_TORRC");
    const char* siteURL = std::getenv("TESTNET_HTTP_URL");
    ASSERT_TRUE(network && torrcLines && siteURL)
        << "run through tools/testnet/testnet.sh DIR -- ...";
    ASSERT_TRUE(test::onlyLoopbackInterface());
    const std::string site = siteURL;
    const std::string body = test::bodyOfLength(kFileLength);
    std::ofstream(std::string(network) + "/www/five.bin", std::ios::binary) << body;
    const auto siteAddress = kit::URL::URLWithString(site + "five.bin");
    ASSERT_TRUE(siteAddress);
    const int sitePort = siteAddress->port().value_or(0);
    ASSERT_GT(sitePort, 0);

    const std::string home = std::string(network) + "/download-app";
    ASSERT_TRUE(test::installTestnetHome(home, torrcLines));
    auto delegate = std::make_shared<test::RecordingTorAppDelegate>();
    auto controller = test::startTorForTheProtocol(delegate);
    ASSERT_TRUE(controller);
    // As the app asks at launch: notifications with a badge.
    kit::Application::shared().registerUserNotificationSettings(kit::UserNotificationTypeBadge |
                                                                kit::UserNotificationTypeSound |
                                                                kit::UserNotificationTypeAlert);

    auto manager = std::make_shared<DownloadManager>();
    auto watcher = std::make_shared<Watcher>();
    manager->addDelegate(watcher);
    const std::string destination = kit::Sandbox::documentsDirectory() + "/five.bin";
    auto download = Download::downloadWithTitle(destination, "five.bin", *siteAddress);
    manager->queueDownload(download);
    ASSERT_TRUE(kit::RunLoop::main()->runUntil([&] { return watcher->ended(); }, 240))
        << "the download did not end";

    EXPECT_EQ(watcher->calls, (std::vector<std::string>{"queue", "update", "finish"}));
    const std::string file = readFile(destination);
    EXPECT_EQ(file.size(), body.size());
    EXPECT_TRUE(file == body) << "the file differs from the site's";
    EXPECT_EQ(download->size(), float(kFileLength));
    EXPECT_EQ(download->bytesReceived(), kFileLength);
    EXPECT_EQ(download->errorMsg(), "");
    EXPECT_TRUE(manager->arrDownloads().empty());

    // Progress rose chunk by chunk to the whole file.
    ASSERT_GT(watcher->progress.size(), 1u);
    for (std::size_t i = 1; i < watcher->progress.size(); ++i) {
        EXPECT_GT(watcher->progress[i], watcher->progress[i - 1]) << "report " << i;
    }
    EXPECT_EQ(watcher->progress.back(), 1.0f);

    // The finish is announced five seconds on, with its sound; no download is left on the badge.
    const auto& application = kit::Application::shared();
    ASSERT_EQ(application.scheduledLocalNotifications().size(), 1u);
    EXPECT_EQ(application.scheduledLocalNotifications()[0].alertBody,
              "five.bin download completed.");
    EXPECT_EQ(application.scheduledLocalNotifications()[0].soundName, "sound_bestof.aif");
    EXPECT_TRUE(application.deliveredLocalNotifications().empty());
    EXPECT_EQ(application.applicationIconBadgeNumber(), 0);

    // The site served it once, to tor's exit.
    const std::string siteLog = readFile(std::string(network) + "/http.log");
    EXPECT_NE(siteLog.find("\"GET /five.bin HTTP/1.1\" 200"), std::string::npos) << siteLog;

    // Every connection of this process while the body came in ended at one of tor's ports: the
    // in-process tor's SOCKS and control ports (either end), or the relays' OR and directory
    // ports, which the network numbers below its web site's (relays from P, directories from
    // P+100, the site at P+202).
    const int socks = int(controller->torSocksPort());
    const int control = int(controller->torControlPort());
    const int relaysFrom = sitePort - 202;
    ASSERT_FALSE(watcher->connections.empty());
    int toSocks = 0;
    for (const auto& c : watcher->connections) {
        SCOPED_TRACE("local port " + std::to_string(c.localPort) + ", remote port " +
                     std::to_string(c.remotePort));
        EXPECT_TRUE(c.loopback);
        EXPECT_NE(c.remotePort, sitePort) << "a direct connection to the site";
        bool torsOwn = c.remotePort == socks || c.remotePort == control || c.localPort == socks ||
                       c.localPort == control ||
                       (c.remotePort >= relaysFrom && c.remotePort < relaysFrom + 200);
        EXPECT_TRUE(torsOwn) << "a connection that is not tor's";
        toSocks += c.remotePort == socks ? 1 : 0;
    }
    EXPECT_GT(toSocks, 0) << "the download did not go to tor's SOCKS port";
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
    tavrin::test::runTestsAndExit(argc, argv);
}
