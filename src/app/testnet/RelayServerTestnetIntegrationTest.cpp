// The application delegate's relay server, started by `restartServerIfNeeded`, relays a playlist
// and a segment of the private test network's web site through the URL protocol and a real
// in-process tor; while it does, no socket of this process is connected to the web site.
//
// Run as the command of tools/testnet/testnet.sh (CTest does so). tor runs once per process: this
// binary holds one test.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/SGAppDelegate.h"
#include "browser/testnet/TestnetBrowserSupport.h"
#include "kit/net/HTTPServer.h"
#include "kit/net/LoopbackClientTestSupport.h"
#include "tor/RecordingTorBrowserContainer.h"
#include "tor/TorController.h"
#include "tor/testnet/TestnetTestSupport.h"

namespace tavrin {
namespace {

std::string body(const std::string& answer) {
    auto at = answer.find("\r\n\r\n");
    return at == std::string::npos ? "" : answer.substr(at + 4);
}

TEST(RelayServerTestnetIntegrationTest, APlaylistAndASegmentComeThroughTorAndTheRelayOnly) {
    ASSERT_TRUE(test::onlyLoopbackInterface());
    const char* network = std::getenv("TESTNET_DIR");
    const char* torrcLines = std::getenv("TESTNET_TORRC");
    const char* siteURL = std::getenv("TESTNET_HTTP_URL");
    ASSERT_TRUE(network && torrcLines && siteURL) << "run through tools/testnet/testnet.sh DIR -- ...";
    const std::string site = siteURL;  // ends in "/"
    const int sitePort = std::stoi(site.substr(site.rfind(':') + 1));
    const std::string www = std::string(network) + "/www/relay";
    std::filesystem::create_directories(www);
    const std::string segment("\x47\x40\x00\x10 segment \xff\x00 bytes", 22);
    std::ofstream(www + "/seg0.ts", std::ios::binary) << segment;
    std::ofstream(www + "/list.m3u8") << "#EXTM3U\n#EXTINF:1.0,\nseg0.ts\n#EXTINF:1.0,\n"
                                      << site << "relay/seg0.ts\n#EXT-X-ENDLIST\n";

    const std::string home = std::string(network) + "/relay-server-app";
    ASSERT_TRUE(test::installTestnetHome(home, torrcLines));
    auto torDelegate = std::make_shared<test::RecordingTorAppDelegate>();
    auto controller = test::startTorForTheProtocol(torDelegate);
    ASSERT_TRUE(controller);
    const int socksPort = int(controller->torSocksPort());

    SGAppDelegate app;
    ASSERT_TRUE(app.restartServerIfNeeded());
    const std::string base = app.relayBase();
    const std::string prefix = base.substr(base.find('/', 7));

    std::set<int> remotePorts;
    auto relayed = [&](const std::string& remote) {
        std::atomic<bool> done = false;
        std::string answer;
        std::thread client([&] {
            answer = kit::test::exchange(app.port(), "GET " + prefix + "/" + remote +
                                                         " HTTP/1.1\r\nConnection: close\r\n\r\n");
            done = true;
        });
        while (!done) {
            for (const auto& connection : test::processConnections()) {
                if (connection.loopback) remotePorts.insert(connection.remotePort);
                else remotePorts.insert(-1);
            }
            std::this_thread::yield();
        }
        client.join();
        return answer;
    };

    std::string playlist = relayed(site + "relay/list.m3u8");
    EXPECT_EQ(playlist.substr(0, 12), "HTTP/1.1 200") << playlist;
    EXPECT_EQ(body(playlist), "#EXTM3U\n#EXTINF:1.0,\nseg0.ts\n#EXTINF:1.0,\n" + base + "/" + site +
                                  "relay/seg0.ts\n#EXT-X-ENDLIST\n");
    std::string answer = relayed(site + "relay/seg0.ts");
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
    EXPECT_EQ(body(answer), segment);

    std::string log = test::readFile(std::string(network) + "/http.log");
    EXPECT_NE(log.find("GET /relay/list.m3u8"), std::string::npos);
    EXPECT_NE(log.find("GET /relay/seg0.ts"), std::string::npos);
    EXPECT_FALSE(remotePorts.count(-1)) << "a connection left loopback";
    EXPECT_FALSE(remotePorts.count(sitePort)) << "this process reached the web site itself";
    EXPECT_TRUE(remotePorts.count(socksPort)) << "the fetches went through tor's SOCKS port";
    app.httpServer()->stop();
}

}  // namespace
}  // namespace tavrin
