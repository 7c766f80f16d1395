#include "media/CHHTTPRequestRelayConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "browser/BrowserNotifications.h"
#include "kit/foundation/GateTestSupport.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/HTTPServer.h"
#include "kit/net/LoopbackClientTestSupport.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "media/ProtocolTestSupport.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {
namespace {

using kit::test::LoopbackHTTPServer;
using kit::test::ReceivedRequest;
using kit::test::ServerConnection;

const std::string kToken = "b3c0ffee";
const std::string kSegment("\x47\x00\xff\x10 segment bytes\r\n\x47", 22);

class CHHTTPRequestRelayConnectionTest : public test::ProtocolThroughSocksTest {
  protected:
    CHHTTPRequestRelayConnectionTest() : ProtocolThroughSocksTest({"origin.test", "h"}) {}
    void SetUp() override {
        ProtocolThroughSocksTest::SetUp();
        // playlists that pages load would go to the video-link offer; the relay's never do
        kit::UserDefaults::standard()->setBool(true, kShouldStreamM3U8Key);
        ASSERT_TRUE(server_.start());
        offers_ = kit::NotificationCenter::defaultCenter()->addObserver(
            kShowVideoLinksNotification, nullptr, [this](const kit::Notification&) { ++offered_; });
    }
    void TearDown() override {
        stall_.open();
        server_.stop();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.port()) + "/" + kToken; }
    std::string origin(const std::string& path, const std::string& host = "origin.test") const {
        return "http://" + host + ":" + std::to_string(origin_.port()) + path;
    }
    // The local path that relays `remote`.
    static std::string local(const std::string& remote) { return "/" + kToken + "/" + remote; }

    void serve(const ReceivedRequest& request, ServerConnection& out) {
        const std::string& path = request.target;
        const std::vector<std::pair<std::string, std::string>> text = {{"Content-Type", "text/plain"}};
        if (path == "/live.m3u8?token=1") {
            out.respond(200, text, "#EXTM3U\nhttp://origin.test/a.ts\n");
        } else if (path == "/http-live/x.m3u8") {
            out.respond(200, text, "#EXTM3U\nseg.ts\n");
        } else if (path == "/one.m3u8" || path == "/two.m3u8") {
            out.respond(200, text, "#EXTM3U\n#" + path + "\n");
        } else if (path == "/based.m3u8") {
            out.respond(200, text, "#EXTM3U\n" + base() + "/http://origin.test/a.ts\nhttp://x/b.ts\n");
        } else if (path == "/mixed.m3u8") {
            out.respond(200, text,
                        "#EXTM3U\r\n"
                        "#EXT-X-KEY:METHOD=AES-128,URI=\"http://keys.test/k\",IV=0x01\r\n"
                        "#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"http\",URI=\"https://a.test/audio.m3u8\"\r\n"
                        "#EXTINF:10, http title\r\n"
                        "http://cdn.test/1.ts\r\n"
                        "#EXTINF:10,\r\n"
                        "https://cdn.test/2.ts?x=http\r\n"
                        "httpchunk.ts\r\n"
                        "\r\n"
                        "relative/3.ts\r\n");
        } else if (path == "/seg.ts") {
            out.respond(200, {{"Content-Type", "video/mp2t"}}, kSegment);
        } else if (path == "/gone.ts") {
            out.respond(404, text, "not here");
        } else if (path == "/empty.ts") {
            out.respond(200, text, "");
        } else if (path == "/latin.m3u8") {
            out.respond(200, text, "#EXTM3U\n\xe9t\xe9.ts\n");
        } else if (path == "/stall.m3u8") {
            stall_.wait();
            out.closeAfter();
        } else {
            out.respond(404, {}, "");
        }
    }
    std::string get(const std::string& path) const {
        return kit::test::exchange(server_.port(), "GET " + path +
                                                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    }
    static std::string head(const std::string& answer) { return answer.substr(0, answer.find("\r\n\r\n")); }
    static std::string body(const std::string& answer) {
        auto at = answer.find("\r\n\r\n");
        return at == std::string::npos ? "" : answer.substr(at + 4);
    }
    // The bodies of the answers to `paths`, asked one after the other on one connection.
    std::vector<std::string> onOneConnection(const std::vector<std::string>& paths) const {
        auto fd = kit::test::connectTo("127.0.0.1", server_.port());
        std::vector<std::string> bodies;
        if (!fd) return bodies;
        std::string pending;
        for (const auto& path : paths) {
            kit::test::sendText(fd.get(), "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            pending += kit::test::readUntil(fd.get(), "\r\n\r\n");
            std::string headText = head(pending);
            auto at = headText.find("Content-Length: ");
            std::size_t length = at == std::string::npos ? 0 : std::stoul(headText.substr(at + 16));
            std::string rest = pending.substr(headText.size() + 4);
            while (rest.size() < length) {
                std::string more = kit::test::readUntil(fd.get(), std::string(1, '\0'), 1 << 30);
                if (more.empty()) break;
                rest += more;
            }
            bodies.push_back(headText.substr(0, 12) + "|" + rest.substr(0, length));
            pending = rest.substr(std::min(length, rest.size()));
        }
        return bodies;
    }

    kit::test::Gate stall_;  // holds "/stall.m3u8" until the test ends
    LoopbackHTTPServer origin_{[this](const ReceivedRequest& r, ServerConnection& out) { serve(r, out); }};
    kit::HTTPServer server_{[this] {
        return std::make_unique<CHHTTPRequestRelayConnection>([this] { return base(); });
    }};
    int offered_ = 0;
    kit::ObserverToken offers_;
};

TEST_F(CHHTTPRequestRelayConnectionTest, RelaysPlaylistsAndSegmentsThroughTheProtocol) {
    const std::string b = base();
    struct Case {
        std::string remote;      // what the client asks for, after the base
        std::string status;      // "200" or "404"
        std::string body;
        std::string fetched;     // the target the origin saw ("" when it saw none)
    };
    const Case cases[] = {
        // qualifies by substring, fetched with its query, answered as a playlist
        {origin("/live.m3u8?token=1"), "200", "#EXTM3U\n" + b + "/http://origin.test/a.ts\n",
         "/live.m3u8?token=1"},
        // only the leading "/" goes: "/http" inside the URL stays
        {origin("/http-live/x.m3u8", "h"), "200", "#EXTM3U\nseg.ts\n", "/http-live/x.m3u8"},
        // a playlist that already holds the base is answered unchanged
        {origin("/based.m3u8"), "200",
         "#EXTM3U\n" + b + "/http://origin.test/a.ts\nhttp://x/b.ts\n", "/based.m3u8"},
        // URI lines and URI attributes are rewritten, no other text
        {origin("/mixed.m3u8"), "200",
         "#EXTM3U\r\n"
         "#EXT-X-KEY:METHOD=AES-128,URI=\"" + b + "/http://keys.test/k\",IV=0x01\r\n"
         "#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"http\",URI=\"" + b + "/https://a.test/audio.m3u8\"\r\n"
         "#EXTINF:10, http title\r\n" +
         b + "/http://cdn.test/1.ts\r\n"
         "#EXTINF:10,\r\n" +
         b + "/https://cdn.test/2.ts?x=http\r\n"
         "httpchunk.ts\r\n"
         "\r\n"
         "relative/3.ts\r\n",
         "/mixed.m3u8"},
        // a segment byte for byte; a non-200 answer's body is served
        {origin("/seg.ts"), "200", kSegment, "/seg.ts"},
        {origin("/gone.ts"), "200", "not here", "/gone.ts"},
        // a playlist that is not UTF-8; a fetch that fails; one that brings no bytes at all
        {origin("/latin.m3u8"), "404", "", "/latin.m3u8"},
        {origin("/seg.ts", "unknown.test"), "404", "", ""},
        {origin("/empty.ts"), "404", "", "/empty.ts"},
        // paths that do not qualify are not fetched
        {origin("/page.html"), "404", "", ""},
    };
    for (const auto& c : cases) {
        std::size_t before = origin_.requests().size();
        std::string answer = get(local(c.remote));
        EXPECT_EQ(head(answer).substr(0, 12), "HTTP/1.1 " + c.status) << c.remote << "\n" << answer;
        EXPECT_EQ(body(answer), c.body) << c.remote;
        auto requests = origin_.requests();
        if (c.fetched.empty()) {
            EXPECT_EQ(requests.size(), before) << c.remote;
        } else {
            ASSERT_EQ(requests.size(), before + 1) << c.remote;
            EXPECT_EQ(requests.back().target, c.fetched);
            EXPECT_EQ(requests.back().field("Accept-Encoding"), "identity");
        }
    }
    // relative entries resolve against the playlist's local address, back through the relay
    auto relative = kit::URL::URLWithString("relative/3.ts",
                                            *kit::URL::URLWithString(b + "/" + origin("/mixed.m3u8")));
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->absoluteString(), b + "/" + origin("/relative/3.ts"));

    // the relay's playlists are loaded, never offered to the page
    kit::test::drain();
    EXPECT_EQ(offered_, 0);
}

TEST_F(CHHTTPRequestRelayConnectionTest, EachRequestOfAConnectionGetsItsOwnBytes) {
    EXPECT_EQ(onOneConnection({local(origin("/one.m3u8")), local(origin("/two.m3u8")),
                               local(origin("/seg.ts")), local(origin("/empty.ts"))}),
              (std::vector<std::string>{"HTTP/1.1 200|#EXTM3U\n#/one.m3u8\n",
                                        "HTTP/1.1 200|#EXTM3U\n#/two.m3u8\n",
                                        "HTTP/1.1 200|" + kSegment,
                                        // the buffer exists now: no bytes is an empty body
                                        "HTTP/1.1 200|"}));
}

TEST_F(CHHTTPRequestRelayConnectionTest, OnlyTheTokenOnLoopbackReachesTheRelay) {
    const std::string paths[] = {
        "/" + origin("/seg.ts"),
        "/other/" + origin("/seg.ts"),
        "/" + kToken + origin("/seg.ts"),
        "/" + kToken + "/Documents/notes.txt",
        "/Documents/notes.txt",
        "/",
    };
    for (const auto& path : paths) {
        std::string answer = get(path);
        EXPECT_EQ(head(answer).substr(0, 12), "HTTP/1.1 404") << path;
    }
    EXPECT_TRUE(origin_.requests().empty());

    // the listener is bound to 127.0.0.1 only: the same port on another loopback address is shut
    EXPECT_TRUE(kit::test::connectTo("127.0.0.1", server_.port()));
    EXPECT_FALSE(kit::test::connectTo("127.0.0.2", server_.port()));
}

TEST_F(CHHTTPRequestRelayConnectionTest, AStalledFetchEndsAfterItsTimeoutWith404) {
    kit::test::ManualClockScope clock;
    kit::test::LogCapture log;
    std::string answer;
    std::thread client([&] { answer = get(local(origin("/stall.m3u8"))); });
    ASSERT_TRUE(stall_.waitForArrivals(1, std::chrono::seconds(30)));
    clock.advance(CHHTTPRequestRelayConnection::kFetchTimeout + 1);
    client.join();
    EXPECT_EQ(head(answer).substr(0, 12), "HTTP/1.1 404");
    EXPECT_TRUE(log.contains("path for request:/" + origin("/stall.m3u8")));
}

TEST_F(CHHTTPRequestRelayConnectionTest, NameTestsLookBeforeTheLastQuery) {
    using C = CHHTTPRequestRelayConnection;
    struct Case {
        std::string name;
        bool m3u8, ts, streamable, playable;
    };
    const Case cases[] = {
        {"/x/live.M3U8?a=1", true, false, true, false},
        {"/x/live.m3u?a=1?b", false, false, false, false},
        {"/x/live.m3u?b", true, false, true, false},
        {"/x/live.m3u8", false, false, true, false},
        {"/x/seg.TS?x", false, true, true, true},
        {"/x/seg.ts", false, false, true, true},
        {"/x/song.mp3", false, false, true, true},
        {"/x/page.html?f=.ts", false, false, false, false},
    };
    for (const auto& c : cases) {
        kit::test::LogCapture log;
        EXPECT_EQ(C::isM3U8(c.name), c.m3u8) << c.name;
        EXPECT_EQ(C::isTS(c.name), c.ts) << c.name;
        EXPECT_EQ(C::isStreamableFile(c.name), c.streamable) << c.name;
        EXPECT_EQ(C::isPlayableFile(c.name), c.playable) << c.name;
        EXPECT_TRUE(log.contains(std::string(c.m3u8 ? "isM3U8=YES:" : "isM3U8=NO:") + c.name));
        EXPECT_TRUE(log.contains(std::string(c.ts ? "isTS=YES:" : "isTS=NO:") + c.name));
    }
}

}  // namespace
}  // namespace tavrin
