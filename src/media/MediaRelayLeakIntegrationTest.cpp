// libVLC plays a progressive file and HLS sets through the media relay, the URL protocol and a
// SOCKS proxy, and never reaches the origin by itself: the origin has an address of its own and
// the proxy leaves from another, so a connection to the origin from anywhere but the proxy is a
// leak.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "browser/BrowserNotifications.h"
#include "browser/ProtocolThroughSocksTestSupport.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/UniqueFd.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/media/MediaFixtureTestSupport.h"
#include "kit/media/PlayerStateRecorderTestSupport.h"
#include "kit/media/VLCMediaPlayer.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/net/MicrosocksTestSupport.h"
#include "kit/net/URLCache.h"
#include "kit/security/TestCertificates.h"
#include "kit/security/TrustedCAScope.h"
#include "media/MediaRelay.h"
#include "media/PlayerMedia.h"
#include "settings/SettingsFile.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {
namespace {

using kit::test::LoopbackHTTPServer;
using kit::test::ReceivedRequest;
using kit::test::ServerConnection;

constexpr const char* kProxyAddress = "127.0.0.3";
// 16 characters, the key length AES-128 needs. The origin serves it as a file, and the segments
// are encrypted with it.
const std::string kKey = "0123456789abcdef";
// Has to stay equal to the IV attribute written in low.m3u8, or the segments would not decrypt.
const std::string kIV(16, '\0');

// A port nothing listens on.
int deadPort() {
    // The port field stays 0, so the bind picks a free port and getsockname reads it back. The
    // socket never listens and is closed on return, so a connection to that port is refused unless
    // another program takes it meanwhile.
    kit::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

struct Files {
    std::map<std::string, std::string> byPath;  // origin path -> body
};

// The proxy, both origins and their files are made once for the suite, as static members. Each
// test opens its own relay session, and TearDown checks every test for leaks, whatever the test
// itself looked at.
class MediaRelayLeakTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // libVLC's http module must not follow the environment's proxy to the relay
        proxyPort_ = deadPort();
        // Playing is expected to clear these: the progressive test checks afterwards that
        // http_proxy and HTTPS_PROXY are gone. If one were still followed, the request would end
        // at a dead port.
        for (const char* name : {"http_proxy", "HTTPS_PROXY", "all_proxy"}) {
            ::setenv(name, ("http://127.0.0.1:" + std::to_string(proxyPort_)).c_str(), 1);
        }
        sandbox_ = new kit::test::TemporarySandbox();
        hostsFile_ = new std::string(sandbox_->path() + "/hosts");
        // The origin's name is written only into this file, which is given to the proxy. Code that
        // resolves names by itself does not learn the address from here.
        std::ofstream(*hostsFile_) << "127.0.0.1 localhost\n127.0.0.2 origin.test\n";
        socks_ = new kit::test::Microsocks(*hostsFile_, kProxyAddress);
        certificates_ = new kit::test::TestCertificates();
        // The origin's certificate is signed for this run only, so its authority has to be trusted
        // before anything is fetched over https.
        trusted_ = new kit::test::TrustedCAScope(certificates_->ca(), "tavrin-media-leak-ca-");
        auto certificate = certificates_->server({"origin.test"});
        // Made before the servers, because serve() reads it through this pointer.
        files_ = new Files();
        // The two origins share one address and one set of files and differ in port and scheme, so
        // a playlist can mix both.
        plain_ = new LoopbackHTTPServer("127.0.0.2", &MediaRelayLeakTest::serve);
        secure_ = new LoopbackHTTPServer(&MediaRelayLeakTest::serve, certificate.certificatePEM,
                                         certificate.keyPEM, "127.0.0.2");
        // Has to come after both servers are made: the playlists contain absolute addresses with
        // their ports.
        makeFiles();
        test::ProtocolThroughSocks::registerProtocol();
    }
    // The protocol goes first, so that no new load uses it while the rest is taken down. The
    // servers go before the files they serve, and the sandbox goes last because the hosts file
    // lies in it.
    static void TearDownTestSuite() {
        test::ProtocolThroughSocks::unregisterProtocol();
        delete plain_;
        delete secure_;
        delete files_;
        delete trusted_;
        delete certificates_;
        delete socks_;
        delete hostsFile_;
        delete sandbox_;
    }

    // Usable only once the plain server exists, since its port is part of the address; https()
    // needs the secure one in the same way.
    static std::string http(const std::string& path) {
        return "http://origin.test:" + std::to_string(plain_->port()) + path;
    }
    static std::string https(const std::string& path) {
        return "https://origin.test:" + std::to_string(secure_->port()) + path;
    }

    // A failed assertion here leaves only this function. The suite's setup goes on, and the
    // missing files then show as 404 answers.
    static void makeFiles() {
        std::string error;
        kit::test::MediaFixtureShape movie;
        movie.seconds = 2;
        std::string path = sandbox_->path() + "/movie.mp4";
        ASSERT_TRUE(kit::test::makeMediaFixture(path, movie, &error)) << error;
        files_->byPath["/movie.mp4"] = kit::test::readFile(path);
        ASSERT_TRUE(kit::test::makeTransportSegments(sandbox_->path(), 4, &error)) << error;
        // Each segment is stored twice: plain for high.m3u8 and encrypted for low.m3u8. The
        // encrypted set plays only when the key has also come through the relay.
        for (int i = 0; i < 4; ++i) {
            std::string plain = kit::test::readFile(sandbox_->path() + "/seg" + std::to_string(i) + ".ts");
            files_->byPath["/hls/seg" + std::to_string(i) + ".ts"] = plain;
            files_->byPath["/hls/enc" + std::to_string(i) + ".ts"] =
                kit::test::encryptSegment(plain, kKey, kIV);
        }
        files_->byPath["/keys/k1"] = kKey;
        // The variant is a relative reference with a query, so it has to be resolved against the
        // master's address and keep "?variant=low".
        files_->byPath["/hls/master.m3u8"] =
            "#EXTM3U\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=160x120\n"
            "low.m3u8?variant=low\n";
        // Each reference takes another form: an https key in an attribute, a relative segment with
        // a query, absolute http and https segments, and a relative one that the origin redirects.
        // A form the rewriting missed would be absent from the expected paths or come from a wrong
        // peer.
        files_->byPath["/hls/low.m3u8"] =
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
            "#EXT-X-KEY:METHOD=AES-128,URI=\"" + https("/keys/k1?session=7") +
            "\",IV=0x00000000000000000000000000000000\n"
            "#EXTINF:1.0,\nenc0.ts?part=0&x=y\n"
            "#EXTINF:1.0,\n" + http("/hls/enc1.ts") + "\n"
            "#EXTINF:1.0,\n" + https("/hls/enc2.ts") + "\n"
            "#EXTINF:1.0,\nmoved/enc3.ts\n"
            "#EXT-X-ENDLIST\n";
        // The plain counterpart, meant to be opened over https: its middle segment inherits that
        // scheme, while the last one changes to http.
        files_->byPath["/hls/high.m3u8"] =
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n"
            "#EXTINF:1.0,\n" + https("/hls/seg0.ts") + "\n"
            "#EXTINF:1.0,\nseg1.ts?q=1\n"
            "#EXTINF:1.0,\n" + http("/hls/seg2.ts") + "\n"
            "#EXT-X-ENDLIST\n";
    }

    // The origin: the files, ranges honoured, and one redirect.
    static void serve(const ReceivedRequest& request, ServerConnection& out) {
        // Files are found without the query: "/hls/enc0.ts?part=0&x=y" serves "/hls/enc0.ts".
        // Without a question mark the whole target is taken.
        std::string path = request.target.substr(0, request.target.find('?'));
        if (kit::hasPrefix(path, "/hls/moved/")) {
            // The prefix "/hls/moved/" has 11 characters, so "/hls/moved/enc3.ts" is sent on to
            // "/hls/enc3.ts". The Location has no host and must be resolved against the request's
            // address.
            out.respond(302, {{"Location", "/hls/" + path.substr(11)}}, "");
            return;
        }
        auto found = files_->byPath.find(path);
        if (found == files_->byPath.end()) {
            out.respond(404, {}, "");
            return;
        }
        const std::string& body = found->second;
        // The key has none of the known endings and goes out as "application/octet-stream".
        std::string type = kit::hasSuffix(path, ".m3u8") ? "application/vnd.apple.mpegurl"
                           : kit::hasSuffix(path, ".ts") ? "video/mp2t"
                           : kit::hasSuffix(path, ".mp4") ? "video/mp4"
                                                          : "application/octet-stream";
        std::string range = request.field("Range").value_or("");
        if (kit::hasPrefix(range, "bytes=")) {
            // Parsing stops at the dash: "bytes=100-199" gives 100 here and 199 below, hence 100
            // bytes. "bytes=100-" keeps the end at the last byte, and an end beyond the body is
            // cut to it.
            std::size_t from = std::stoull(range.substr(6));
            std::size_t to = body.size() - 1;
            auto dash = range.find('-');
            if (dash != std::string::npos && dash + 1 < range.size()) {
                to = std::min<std::size_t>(to, std::stoull(range.substr(dash + 1)));
            }
            // A start at or after the end has no bytes to send. This also catches an empty body,
            // for which the last index above has wrapped around.
            if (from >= body.size()) {
                out.respond(416, {{"Content-Range", "bytes */" + std::to_string(body.size())}}, "");
                return;
            }
            out.respond(206,
                        {{"Content-Type", type},
                         {"Accept-Ranges", "bytes"},
                         {"Content-Range", "bytes " + std::to_string(from) + "-" +
                                               std::to_string(to) + "/" + std::to_string(body.size())}},
                        body.substr(from, to - from + 1));
            return;
        }
        out.respond(200, {{"Content-Type", type}, {"Accept-Ranges", "bytes"}}, body);
    }

    void SetUp() override {
        ASSERT_TRUE(socks_->isRunning()) << socks_->failure();
        test::ProtocolThroughSocks::useSocksPort(socks_->port());
        SettingsFile::save(kit::Value::dictionary({{"cookies", 1}, {"uaspoof", 0}, {"javascript", 1}}));
        kit::UserDefaults::standard()->setBool(true, kShouldStreamM3U8Key);
        // An answer stored by an earlier test would keep a request from reaching the origin, and
        // the checks read the origin's log.
        kit::URLCache::shared()->removeAllCachedResponses();
        // Counts the offers made to the page while a test runs; TearDown expects none.
        offers_ = kit::NotificationCenter::defaultCenter()->addObserver(
            kShowVideoLinksNotification, nullptr, [this](const kit::Notification&) { ++offered_; });
        // The shared relay outlives the single test, so its list of fetched URLs also holds those
        // of earlier tests.
        relay_ = MediaRelay::shared();
        ASSERT_TRUE(relay_);
        session_ = relay_->openSession("AppleCoreMedia/1.0.0.11D257 (iPad; U; CPU OS 7_1_2 like Mac OS X; en_us)");
    }
    void TearDown() override {
        relay_->closeSession(session_);
        std::size_t leaks = 0;
        for (auto* origin : {plain_, secure_}) {
            for (const auto& peer : origin->peerAddresses()) leaks += peer != kProxyAddress ? 1 : 0;
        }
        EXPECT_EQ(leaks, 0u) << "connections to the origin that did not come through the proxy";
        EXPECT_EQ(offered_, 0) << "the relay's playlists are never offered to the page";
    }

    // Plays `address` to its end through the relay; every origin path asked for so far.
    std::set<std::string> playToEnd(const std::string& address) {
        auto media = PlayerMedia::mediaForURL(*kit::URL::URLWithString(address), *relay_, session_);
        EXPECT_TRUE(media);
        // The function returns a value, so a fatal assertion cannot be used; an empty set makes
        // the caller's path checks fail instead.
        if (!media) return {};
        // What the movie player adds. The SOCKS port here is dead, a strict stand-in for Tor's,
        // which refuses loopback destinations: a libVLC module that sent a relay fetch into it
        // would fail the playback.
        media->addOptions({{"socks", kit::Value("127.0.0.1:" + std::to_string(deadPort()))},
                           {"network-caching", kit::Value(999)}});
        auto player = kit::VLCMediaPlayer::create();
        auto recorder = std::make_shared<kit::test::PlayerStateRecorder>();
        // Set before play(), so that the first state, opening, is recorded as well.
        player->setDelegate(recorder);
        player->setMedia(media);
        player->play();
        EXPECT_TRUE(recorder->waitForTheEnd(120)) << address;
        EXPECT_FALSE(recorder->states.empty());
        // front() and back() below need at least one state.
        if (recorder->states.empty()) return {};
        EXPECT_EQ(recorder->states.front(), kit::VLCMediaPlayerState::opening);
        EXPECT_TRUE(recorder->reached(kit::VLCMediaPlayerState::playing)) << address;
        // Reaching the end is not enough by itself: the recorder must have seen playing on the way
        // and stopped as the last state.
        EXPECT_EQ(recorder->states.back(), kit::VLCMediaPlayerState::stopped) << address;
        // Targets of both origins go into one set with their queries, so a caller cannot tell from
        // it which scheme was used; fetched() compares the full URL for that.
        std::set<std::string> targets;
        for (const auto& r : plain_->requests()) targets.insert(r.target);
        for (const auto& r : secure_->requests()) targets.insert(r.target);
        return targets;
    }

    static bool fetched(const std::shared_ptr<MediaRelay>& relay, const std::string& url) {
        auto all = relay->fetchedURLs();
        return std::find(all.begin(), all.end(), url) != all.end();
    }

    // The dead port named in the proxy variables, not the port of the SOCKS proxy.
    static inline int proxyPort_ = 0;
    static inline kit::test::TemporarySandbox* sandbox_ = nullptr;
    static inline std::string* hostsFile_ = nullptr;
    static inline kit::test::Microsocks* socks_ = nullptr;
    static inline kit::test::TestCertificates* certificates_ = nullptr;
    static inline kit::test::TrustedCAScope* trusted_ = nullptr;
    static inline Files* files_ = nullptr;
    static inline LoopbackHTTPServer* plain_ = nullptr;
    static inline LoopbackHTTPServer* secure_ = nullptr;
    std::shared_ptr<MediaRelay> relay_;
    std::string session_;
    int offered_ = 0;
    // Declared after offered_ and so destroyed before it, as the observer's callback counts in
    // that field.
    kit::ObserverToken offers_;
};

// The path must appear both in the origin's log and in the relay's list. Together with the peer
// check in TearDown this shows that the file took the way through relay and proxy.
TEST_F(MediaRelayLeakTest, AProgressiveFilePlaysToItsEndThroughTheRelayOnly) {
    auto targets = playToEnd(http("/movie.mp4"));
    EXPECT_TRUE(targets.count("/movie.mp4"));
    EXPECT_TRUE(fetched(relay_, http("/movie.mp4")));
    EXPECT_EQ(::getenv("http_proxy"), nullptr);
    EXPECT_EQ(::getenv("HTTPS_PROXY"), nullptr);
}

TEST_F(MediaRelayLeakTest, HLSSetsPlayToTheirEndWithEveryPlaylistSegmentAndKeyThroughTheRelay) {
    auto targets = playToEnd(http("/hls/master.m3u8"));
    for (const char* path : {"/hls/master.m3u8", "/hls/low.m3u8?variant=low", "/keys/k1?session=7",
                             "/hls/enc0.ts?part=0&x=y", "/hls/enc1.ts", "/hls/enc2.ts",
                             "/hls/moved/enc3.ts", "/hls/enc3.ts"}) {
        EXPECT_TRUE(targets.count(path)) << path;
    }
    // "/hls/enc3.ts" is absent from this list on purpose: the redirect is followed inside the
    // relay's fetch, which records only the address it was first asked for.
    for (const auto& url : {http("/hls/master.m3u8"), http("/hls/low.m3u8?variant=low"),
                            https("/keys/k1?session=7"), http("/hls/enc0.ts?part=0&x=y"),
                            http("/hls/enc1.ts"), https("/hls/enc2.ts"), http("/hls/moved/enc3.ts")}) {
        EXPECT_TRUE(fetched(relay_, url)) << url;
    }
    // The second set plays in the same session, this time starting from an https playlist.
    targets = playToEnd(https("/hls/high.m3u8"));
    for (const char* path : {"/hls/high.m3u8", "/hls/seg0.ts", "/hls/seg1.ts?q=1", "/hls/seg2.ts"}) {
        EXPECT_TRUE(targets.count(path)) << path;
    }
}

// The refusal comes when the media is made, so no player is created for these addresses.
TEST_F(MediaRelayLeakTest, OtherSchemesAreRefusedAndConnectNowhere) {
    int before = plain_->connections() + secure_->connections();
    for (const char* address : {"rtsp://origin.test/live", "rtmp://origin.test/app/stream",
                                "mms://origin.test/stream", "ftp://origin.test/movie.mp4"}) {
        EXPECT_FALSE(PlayerMedia::mediaForURL(*kit::URL::URLWithString(address), *relay_, session_))
            << address;
    }
    // Compared with the count from before, because the servers are shared with the other tests and
    // may already have had connections.
    EXPECT_EQ(plain_->connections() + secure_->connections(), before);
}

}  // namespace
}  // namespace tavrin
