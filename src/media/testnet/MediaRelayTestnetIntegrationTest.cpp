// An HLS set on the private test network's web site plays to its end in libVLC through the media
// relay, the URL protocol and a real in-process tor; while it plays, no socket of this process is
// connected to the web site: every fetch left through tor.
//
// Run as the command of tools/testnet/testnet.sh (CTest does so), which serves the network's web
// site from $TESTNET_DIR/www and logs its requests to $TESTNET_DIR/http.log. tor runs once per
// process: this binary holds one test.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "browser/SGHTTPURLProtocol.h"
#include "browser/testnet/TestnetBrowserSupport.h"
#include "kit/foundation/RunLoop.h"
#include "kit/media/MediaFixtureTestSupport.h"
#include "kit/media/PlayerStateRecorderTestSupport.h"
#include "kit/media/VLCMediaPlayer.h"
#include "media/MediaRelay.h"
#include "media/PlayerMedia.h"
#include "tor/RecordingTorBrowserContainer.h"
#include "tor/TorController.h"
#include "tor/testnet/TestnetTestSupport.h"

namespace tavrin {
namespace {

// The remote ports of this process's connected IPv4 TCP sockets.
std::set<int> connectedRemotePorts() {
    std::set<std::string> inodes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        auto target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::set<int> ports;
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (state != "01" || !inodes.count(inode)) continue;  // established ones of this process
        ports.insert(std::stoi(remote.substr(remote.find(':') + 1), nullptr, 16));
    }
    return ports;
}

// Also notes, at every time change, where the process's sockets are connected.
class StateRecorder : public kit::test::PlayerStateRecorder {
  public:
    void mediaPlayerTimeChanged(kit::VLCMediaPlayer& player) override {
        PlayerStateRecorder::mediaPlayerTimeChanged(player);
        for (int port : connectedRemotePorts()) ports.insert(port);
    }
    std::set<int> ports;
};

TEST(MediaRelayTestnetIntegrationTest, AnHLSSetPlaysToItsEndThroughTorAndTheRelayOnly) {
    const char* network = std::getenv("TESTNET_DIR");
    const char* torrcLines = std::getenv("TESTNET_TORRC");
    const char* siteURL = std::getenv("TESTNET_HTTP_URL");
    ASSERT_TRUE(network && torrcLines && siteURL) << "run through tools/testnet/testnet.sh DIR -- ...";
    const std::string site = siteURL;
    const int sitePort = std::stoi(site.substr(site.rfind(':') + 1));
    const std::string www = std::string(network) + "/www/hls";
    std::filesystem::create_directories(www);
    std::string error;
    ASSERT_TRUE(kit::test::makeTransportSegments(www, 3, &error)) << error;
    std::ofstream(www + "/master.m3u8") << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=400000\nlist.m3u8?v=1\n";
    std::ofstream(www + "/list.m3u8")
        << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n"
           "#EXTINF:1.0,\nseg0.ts\n"
           "#EXTINF:1.0,\n" << site << "hls/seg1.ts?x=1\n"
           "#EXTINF:1.0,\nseg2.ts\n#EXT-X-ENDLIST\n";

    const std::string home = std::string(network) + "/media-relay-app";
    ASSERT_TRUE(test::installTestnetHome(home, torrcLines));
    auto delegate = std::make_shared<test::RecordingTorAppDelegate>();
    auto controller = test::startTorForTheProtocol(delegate);
    ASSERT_TRUE(controller);
    const int socksPort = int(controller->torSocksPort());

    auto relay = MediaRelay::shared();
    ASSERT_TRUE(relay);
    std::string session = relay->openSession("AppleCoreMedia/1.0.0.11D257 (iPhone; U; CPU OS 7_1_2 like Mac OS X; en_us)");
    auto media = PlayerMedia::mediaForURL(*kit::URL::URLWithString(site + "hls/master.m3u8"), *relay, session);
    ASSERT_TRUE(media);
    media->addOptions({{"socks", kit::Value("127.0.0.1:" + std::to_string(socksPort))},
                       {"network-caching", kit::Value(999)}});
    auto player = kit::VLCMediaPlayer::create();
    auto recorder = std::make_shared<StateRecorder>();
    player->setDelegate(recorder);
    player->setMedia(media);
    player->play();
    ASSERT_TRUE(recorder->waitForTheEnd(180));
    EXPECT_EQ(recorder->states.back(), kit::VLCMediaPlayerState::stopped);
    EXPECT_TRUE(recorder->reached(kit::VLCMediaPlayerState::playing));
    for (const auto& url : {site + "hls/master.m3u8", site + "hls/list.m3u8?v=1", site + "hls/seg0.ts",
                            site + "hls/seg1.ts?x=1", site + "hls/seg2.ts"}) {
        auto fetched = relay->fetchedURLs();
        EXPECT_NE(std::find(fetched.begin(), fetched.end(), url), fetched.end()) << url;
    }
    std::string log = test::readFile(std::string(network) + "/http.log");
    EXPECT_NE(log.find("GET /hls/seg2.ts"), std::string::npos);
    EXPECT_FALSE(recorder->ports.empty());
    EXPECT_FALSE(recorder->ports.count(sitePort)) << "this process reached the web site itself";
    EXPECT_TRUE(recorder->ports.count(socksPort) || recorder->ports.count(relay->port()))
        << "the fetches went through the SOCKS port and the relay";
    relay->closeSession(session);
    player->stop();
}

}  // namespace
}  // namespace tavrin
