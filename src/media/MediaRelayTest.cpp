/*
 * Drives a running relay over raw HTTP and checks what comes back. A remote address becomes a path
 * on the relay through relayPath(), get() sends it to the relay's port, the relay's own fetch
 * reaches serve() on the loopback origin, and head() and body() split the answer for comparison.
 * The relay has to be started and a session opened before a path can be built, which SetUp() does
 * in that order.
 */
#include "media/MediaRelay.h"

#include <gtest/gtest.h>


#include "browser/BrowserNotifications.h"
#include "kit/foundation/Data.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/LoopbackClientTestSupport.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "media/ProtocolTestSupport.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {
namespace {

using kit::test::LoopbackHTTPServer;
using kit::test::ReceivedRequest;
using kit::test::ServerConnection;

// Holds one line of each kind the rewriting must tell apart: a relative key address inside a tag,
// a tag that contains both an address and URI="..." yet must come back unchanged, a relative
// segment with a query, a blank line, an absolute address on another host, and one that is not
// HTTP. The CRLF line ends have to survive as well.
const std::string kPlaylist =
    "#EXTM3U\r\n"
    "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\",IV=0x01\r\n"
    "#EXT-X-PROGRAM-DATE-TIME see http://example.test/ for URI=\"notes\"\r\n"
    "#EXTINF:2.0,\r\n"
    "seg1.ts?part=1&q=2\r\n"
    "\r\n"
    "#EXTINF:2.0,\r\n"
    "http://other.test:81/abs/seg2.ts\r\n"
    "rtsp://camera.test/live\r\n";

class MediaRelayTest : public test::ProtocolThroughSocksTest {
  protected:
    // Names the hosts the tests expect to reach. "gone.test" is left out on purpose: the case that
    // asks for it expects a 502.
    MediaRelayTest() : ProtocolThroughSocksTest({"origin.test", "other.test"}) {}
    void SetUp() override {
        ProtocolThroughSocksTest::SetUp();
        // playlists the pages load would go to the video-link offer; the relay's never do
        kit::UserDefaults::standard()->setBool(true, kShouldStreamM3U8Key);
        // A fatal failure here leaves SetUp() at once and the test body is not run, so no test
        // goes on with an empty session.
        ASSERT_TRUE(relay_.start());
        session_ = relay_.openSession("Relay Agent/1.0");
        // Counts the offers posted during a test. With the setting above turned on, a count of
        // zero shows that the relay's playlists were kept out of the offer, not that the offer was
        // switched off.
        offers_ = kit::NotificationCenter::defaultCenter()->addObserver(
            kShowVideoLinksNotification, nullptr, [this](const kit::Notification&) { ++offered_; });
    }

    static void serve(const ReceivedRequest& request, ServerConnection& out) {
        const std::string& path = request.target;
        if (path == "/range") {
            std::string body = "0123456789";
            // Both ends of the range are inclusive, so bytes 2-5 of "0123456789" are the four
            // characters "2345". Other requests get all ten with a 200, which would expose a relay
            // that dropped the Range field.
            if (request.field("Range") == "bytes=2-5") {
                out.respond(206, {{"Content-Type", "video/mp4"}, {"Accept-Ranges", "bytes"},
                                  {"Content-Range", "bytes 2-5/10"}},
                            body.substr(2, 4));
            } else {
                out.respond(200, {{"Content-Type", "video/mp4"}}, body);
            }
        } else if (path == "/coded") {
            // The test expects the decoded text without Content-Encoding or Content-Length, since
            // both describe the gzip bytes and would be wrong for the decoded body.
            out.respond(200, {{"Content-Type", "video/mp2t"}, {"Content-Encoding", "gzip"}},
                        test::gzipCoded("decoded body"));
        } else if (path == "/live/list.m3u8") {
            // A ranged request gets just "#EXT". If the relay passed the player's Range on for a
            // playlist and used the answer, the test would see a cut body instead of the whole
            // rewritten list.
            if (request.field("Range")) {
                out.respond(206, {{"Content-Range", "bytes 0-3/100"}}, kPlaylist.substr(0, 4));
            } else {
                // Served as text/plain, so the content type does not announce a playlist.
                out.respond(200, {{"Content-Type", "text/plain"}}, kPlaylist);
            }
        } else if (path == "/moved") {
            // The target lies in another directory, so the base address matters: "seg1.ts" must
            // become /live/seg1.ts, whereas resolving against /moved would give /seg1.ts.
            out.respond(302, {{"Location", "/live/list.m3u8"}}, "");
        } else if (path == "/agent") {
            // Echoes two request fields as the body, with "-" for a missing one. The expected
            // "identity|-" therefore means the relay asked for an uncoded answer and did not pass
            // on the client's Cookie.
            std::string seen = request.field("Accept-Encoding").value_or("-") + "|" +
                               request.field("Cookie").value_or("-");
            out.respond(200, {{"Content-Type", "text/plain"}}, seen);
        } else if (path == "/endless") {
            // writes until the reader goes away
            out.write("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\nfirst part");
            std::string chunk(16 * 1024, 'x');
            // Ends only when a write fails, so this handler stays busy for as long as something
            // reads the connection.
            while (out.write(chunk)) {
            }
            out.closeAfter();
        } else {
            out.respond(404, {}, "");
        }
    }
    std::string originURL(const std::string& path, const std::string& host = "origin.test") const {
        return "http://" + host + ":" + std::to_string(origin_.port()) + path;
    }
    std::string relayPath(const std::string& remote) const {
        std::string address = relay_.relayURL(session_, *kit::URL::URLWithString(remote)).absoluteString();
        return address.substr(address.find('/', 7));
    }
    // `extra` is pasted between header lines, so it must be empty or consist of whole lines that
    // each end in CRLF.
    std::string get(const std::string& path, const std::string& extra = "") const {
        return kit::test::exchange(relay_.port(),
                                   "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra +
                                       "Connection: close\r\n\r\n");
    }
    // Without a blank line the search gives npos and the whole answer counts as head, while body()
    // gives an empty string.
    static std::string head(const std::string& answer) { return answer.substr(0, answer.find("\r\n\r\n")); }
    static std::string body(const std::string& answer) {
        auto at = answer.find("\r\n\r\n");
        return at == std::string::npos ? "" : answer.substr(at + 4);
    }

    // Members are destroyed in reverse order, so the relay goes before the origin it fetches from.
    LoopbackHTTPServer origin_{&MediaRelayTest::serve};
    MediaRelay relay_;
    std::string session_;
    int offered_ = 0;
    // Declared after the counter so that it is destroyed first, while the integer its callback
    // increments still exists.
    kit::ObserverToken offers_;
};

// Each case is one request through the relay. The head is searched for texts that must or must not
// occur, while the body is compared in full, so a stray byte in a rewritten playlist fails the
// case.
TEST_F(MediaRelayTest, AnswersPassThroughAndPlaylistsAreRewritten) {
    struct Case {
        std::string path;
        std::string extra;
        std::vector<std::string> inHead;
        std::vector<std::string> notInHead;
        std::string body;
    };
    const std::string list = originURL("/live/list.m3u8");
    auto relayed = [&](const std::string& remote) {
        return relay_.relayURL(session_, *kit::URL::URLWithString(remote)).absoluteString();
    };
    // Built with the relay's own relayURL(), so the test fixes which addresses are replaced and
    // how they are resolved, not the form of a relay address. The key and three address lines
    // change; the other lines stay as in kPlaylist.
    const std::string rewritten =
        "#EXTM3U\r\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"" + relayed(originURL("/live/key.bin")) + "\",IV=0x01\r\n"
        "#EXT-X-PROGRAM-DATE-TIME see http://example.test/ for URI=\"notes\"\r\n"
        "#EXTINF:2.0,\r\n" +
        relayed(originURL("/live/seg1.ts?part=1&q=2")) + "\r\n"
        "\r\n"
        "#EXTINF:2.0,\r\n" +
        relayed("http://other.test:81/abs/seg2.ts") + "\r\n" + relayed("rtsp://camera.test/live") +
        "\r\n";
    const Case cases[] = {
        {relayPath(originURL("/range")), "Range: bytes=2-5\r\n",
         {"HTTP/1.1 206 ", "Content-Range: bytes 2-5/10", "Accept-Ranges: bytes",
          "Content-Length: 4", "Content-Type: video/mp4"},
         {},
         "2345"},
        {relayPath(originURL("/coded")), "",
         {"HTTP/1.1 200 ", "Content-Type: video/mp2t"},
         {"Content-Length", "Content-Encoding"},
         "decoded body"},
        {relayPath(list), "", {"HTTP/1.1 200 "}, {}, rewritten},
        // a playlist is read whole and answered whole, whatever part was asked for
        {relayPath(list), "Range: bytes=0-\r\n", {"HTTP/1.1 200 "}, {"Content-Range"}, rewritten},
        // a redirect is followed, and the playlist's addresses resolve against where it ended
        {relayPath(originURL("/moved")), "", {"HTTP/1.1 200 "}, {}, rewritten},
        {relayPath(originURL("/agent")), "Cookie: a=b\r\n", {"HTTP/1.1 200 "}, {},
         "identity|-"},
        {relayPath(originURL("/range", "gone.test")), "", {"HTTP/1.1 502 "}, {}, ""},
    };
    for (const auto& c : cases) {
        std::string answer = get(c.path, c.extra);
        for (const auto& text : c.inHead) EXPECT_NE(head(answer).find(text), std::string::npos) << c.path << "\n" << answer;
        for (const auto& text : c.notInHead) EXPECT_EQ(head(answer).find(text), std::string::npos) << c.path << "\n" << answer;
        EXPECT_EQ(body(answer), c.body) << c.path;
    }
    EXPECT_EQ(offered_, 0);
    // The mapping has to be reversible: a relay address leads back to exactly the remote address
    // it was made from.
    EXPECT_EQ(relay_.remoteURLOf(relayed(list)), list);
}

// Separates two refusals: a path that does not match a live token, session and address gives 404,
// while a well-formed one whose remote scheme is not relayed gives 403.
TEST_F(MediaRelayTest, ForeignPathsAreRefused) {
    std::string good = relayPath(originURL("/range"));
    std::string token = relay_.token();
    // Opened and closed again, so the id is one the relay really issued but no longer has open.
    std::string other = relay_.openSession("x");
    relay_.closeSession(other);
    // `from` must occur in the text: a failed find gives npos, and replace() then throws
    // std::out_of_range.
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    const std::pair<std::string, std::string> cases[] = {
        {replace(good, token, std::string(token.size(), '0')), "HTTP/1.1 404 "},
        {replace(good, "/" + session_ + "/", "/" + other + "/"), "HTTP/1.1 404 "},
        {good + "zz", "HTTP/1.1 404 "},
        {"/" + token, "HTTP/1.1 404 "},
        {relayPath("rtsp://camera.test/live"), "HTTP/1.1 403 "},
        {relayPath("file:///etc/passwd"), "HTTP/1.1 403 "},
    };
    for (const auto& [path, status] : cases) {
        EXPECT_EQ(get(path).substr(0, status.size()), status) << path;
    }
    // The refusals must come before any fetch, so the origin has not seen a single connection.
    EXPECT_EQ(origin_.connections(), 0);
}

TEST_F(MediaRelayTest, AClientThatGoesAwayCancelsTheFetch) {
    {
        // Uses a bare socket instead of get(), as the endless answer never completes. The
        // descriptor closes at the end of this block, and that is the client going away.
        kit::UniqueFd client = kit::test::connectTo("127.0.0.1", relay_.port());
        ASSERT_TRUE(kit::test::sendText(client.get(), "GET " + relayPath(originURL("/endless")) +
                                                          " HTTP/1.1\r\n\r\n"));
        // Waits for the first bytes so that the fetch is surely under way before the client
        // leaves.
        EXPECT_NE(kit::test::readUntil(client.get(), "first part").find("first part"),
                  std::string::npos);
    }
    // the origin's writes fail: nothing reads its answer any more
    EXPECT_TRUE(origin_.waitForClosedConnections(1, 30));
}

}  // namespace
}  // namespace tavrin
