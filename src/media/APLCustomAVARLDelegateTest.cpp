/*
 * Drives APLCustomAVARLDelegate in two ways: its static scheme tests and request handlers, and its
 * instance as a streaming loader, both against a loopback HTTP server known as origin.test.
 * Loading requests are built by hand, given to the delegate and then examined for their finished
 * flag, error, redirect and received bytes. The static handlers have finished their request by the
 * time they return, while the streaming loader answers later, so its tests run the main loop until
 * a condition holds. The server stops in the middle of the song at a gate, which lets a test look
 * at half-loaded requests before it opens the gate for the rest.
 */
#include "media/APLCustomAVARLDelegate.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "kit/foundation/FileTestSupport.h"
#include "kit/foundation/GateTestSupport.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Strings.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "media/ProtocolTestSupport.h"

namespace tavrin {
namespace {

using kit::AssetResourceLoadingDataRequest;
using kit::AssetResourceLoadingRequest;
using kit::test::ReceivedRequest;
using kit::test::ServerConnection;

// The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256 is
// (1792 + 1) & 0xff = 1. A slice delivered from 256 bytes too early or too late therefore compares
// unequal.
std::string songBytes() {
    std::string bytes(10000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

class APLCustomAVARLDelegateTest : public test::ProtocolThroughSocksTest {
  protected:
    APLCustomAVARLDelegateTest() : ProtocolThroughSocksTest({"origin.test"}) {}
    // A failed ASSERT leaves a test before it opens the gate, and the server's wait has no time
    // limit, so the gate is opened here whatever happened.
    void TearDown() override { songGate_.open(); }

    void serve(const ReceivedRequest& request, ServerConnection& out) {
        if (request.target == "/k.key") {
            out.respond(200, {{"Content-Type", "application/octet-stream"}}, "0123456789abcdef");
        } else if (request.target == "/song.mp4") {
            const std::string song = songBytes();
            // The head is written by hand because the body goes out in two writes. The declared
            // 10,000 bytes cover both, so the client knows after 3,000 that 7,000 are still to
            // come.
            out.write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 10000\r\n\r\n" +
                      song.substr(0, 3000));
            songGate_.wait();
            out.write(song.substr(3000));
        } else {
            out.respond(404, {}, "");
        }
    }
    std::string origin(const std::string& path, const std::string& scheme = "http",
                       const std::string& host = "origin.test") const {
        return scheme + "://" + host + ":" + std::to_string(origin_.port()) + path;
    }
    // The address must parse, as the result is dereferenced unchecked. Without a data request the
    // loading request has nowhere to put bytes, which is enough for a redirect.
    static std::shared_ptr<AssetResourceLoadingRequest> loading(
        const std::string& url, std::optional<AssetResourceLoadingDataRequest> data = std::nullopt,
        bool information = false) {
        return std::make_shared<AssetResourceLoadingRequest>(
            kit::URLRequest(*kit::URL::URLWithString(url)), information, std::move(data));
    }
    // Gives up at the limit and returns false, so callers assert the result and a lost answer
    // fails the test instead of hanging it.
    static bool waitFor(const std::function<bool()>& condition) {
        return kit::RunLoop::main()->runUntil(condition, 30);
    }

    kit::test::Gate songGate_;  // holds the song's body after its first 3,000 bytes
    // Declared after the gate and so destroyed before it, because the handler captured here waits
    // on songGate_.
    kit::test::LoopbackHTTPServer origin_{[this](const ReceivedRequest& r, ServerConnection& o) { serve(r, o); }};
};

TEST_F(APLCustomAVARLDelegateTest, SchemesAreTestedExactly) {
    using D = APLCustomAVARLDelegate;
    EXPECT_TRUE(D::isRedirectSchemeValid("rdtp"));
    EXPECT_TRUE(D::isCustomPlaylistSchemeValid("cplp"));
    EXPECT_TRUE(D::isCustomKeySchemeValid("ckey"));
    EXPECT_TRUE(D::isStandardSchemeValid("http"));
    EXPECT_TRUE(D::isTorSchemeValid("tor"));
    for (const char* scheme : {"rdtp", "cplp", "ckey", "http", "tor"}) EXPECT_TRUE(D::schemeSupported(scheme));
    // Each of these catches a looser comparison: "RDTP" one that ignores case, "https" and "torr"
    // one that accepts a known scheme as a prefix.
    for (const char* scheme : {"RDTP", "https", "", "torr", "file"}) EXPECT_FALSE(D::schemeSupported(scheme)) << scheme;
}

// The playlist is kept for the life of the process, so the call in this test has to be the first
// to make one; an earlier call with another address would fix a different text.
TEST_F(APLCustomAVARLDelegateTest, TheGeneratedPlaylistIsMadeOnceWithTheKeyAfterTheFirstEntry) {
    auto request = loading("cplp://h.test/a-cplp/rdtp/name.m3u8", AssetResourceLoadingDataRequest(0, 1 << 20));
    EXPECT_TRUE(APLCustomAVARLDelegate::handleCustomPlaylistRequest(*request));
    ASSERT_TRUE(request->isFinished());
    EXPECT_FALSE(request->error());
    const std::string playlist = request->dataRequest()->received();

    // The name is dropped and cplp becomes rdtp in the path as well as in the scheme. The key's
    // address goes one step further: both the replaced rdtp and the one already in the path become
    // ckey, giving a-ckey/ckey.
    const std::string segments = "rdtp://h.test/a-rdtp/rdtp";
    std::string expected = "#EXTM3U\n#EXT-X-PLAYLIST-TYPE:EVENT\n#EXT-X-TARGETDURATION:10\n"
                           "#EXT-X-VERSION:3\n#EXT-X-MEDIA-SEQUENCE:0\n";
    // 150 entries of 10 seconds each describe 1,500 seconds. The key line is written for entry 0
    // alone and applies to the segments that follow it.
    for (int i = 0; i < 150; ++i) {
        expected += "#EXTINF:10, no desc\n";
        if (i == 0) {
            expected += "#EXT-X-KEY:METHOD=AES-128,URI=\"ckey://h.test/a-ckey/ckey/crypt0.key\", "
                        "IV=0x9d02c7a1f4e6b358d2a0c9e7f1b4a062\n";
        }
        expected += segments + "/fileSequence" + std::to_string(i) + ".ts\n";
    }
    expected += "#EXT-X-ENDLIST";
    EXPECT_EQ(playlist, expected);
    auto lines = kit::split(playlist, "\n");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return kit::hasPrefix(l, "#EXT-X-KEY"); }),
              1);
    EXPECT_TRUE(kit::hasPrefix(lines[6], "#EXT-X-KEY")) << "between the first entry and its segment";
    EXPECT_EQ(lines[7], segments + "/fileSequence0.ts");

    // later calls get the first playlist whatever they pass
    EXPECT_EQ(APLCustomAVARLDelegate::getCustomPlaylist("rdtp://other", "ckey://other", 3), expected);
}

TEST_F(APLCustomAVARLDelegateTest, RedirectsAndKeysAndBodiesAreAnswered) {
    auto redirect = loading("rdtp://h.test/rdtp/seg.ts");
    EXPECT_TRUE(APLCustomAVARLDelegate::handleRedirectRequest(*redirect));
    ASSERT_TRUE(redirect->isFinished());
    EXPECT_FALSE(redirect->error());
    ASSERT_TRUE(redirect->redirect());
    // The scheme's text is replaced in the path too, so /rdtp/ turns into /http/.
    EXPECT_EQ(redirect->redirect()->url().absoluteString(), "http://h.test/http/seg.ts");
    auto response = std::dynamic_pointer_cast<const kit::HTTPURLResponse>(redirect->response());
    ASSERT_TRUE(response);
    // The target travels in the request's redirect, not in a Location header, so the response
    // carries little beyond its status.
    EXPECT_EQ(response->statusCode(), 302);
    EXPECT_EQ(response->HTTPVersion(), "");
    EXPECT_TRUE(response->allHeaderFields().empty());

    struct Case {
        std::string url;
        bool (*handler)(AssetResourceLoadingRequest&);
        std::optional<std::string> body;  // nothing: error 400
    };
    // The server speaks plain HTTP, so the ckey and tor addresses succeed only if their handlers
    // turn them into http ones. The fixture names just origin.test as a host, which makes
    // unknown.test the failing case.
    const Case cases[] = {
        {origin("/k.key", "ckey"), &APLCustomAVARLDelegate::handleCustomKeyRequest, "0123456789abcdef"},
        {origin("/k.key", "tor"), &APLCustomAVARLDelegate::handleTorKeyRequest, "0123456789abcdef"},
        {origin("/k.key"), &APLCustomAVARLDelegate::handleStandardRequest, "0123456789abcdef"},
        {origin("/k.key", "http", "unknown.test"), &APLCustomAVARLDelegate::handleStandardRequest,
         std::nullopt},
        {origin("/k.key", "ckey", "unknown.test"), &APLCustomAVARLDelegate::handleCustomKeyRequest,
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto request = loading(c.url, AssetResourceLoadingDataRequest(0, 16));
        // True means that the handler took the request on, not that the fetch worked: the failing
        // cases return true as well and report through error().
        EXPECT_TRUE(c.handler(*request)) << c.url;
        ASSERT_TRUE(request->isFinished()) << c.url;
        if (c.body) {
            EXPECT_FALSE(request->error()) << c.url;
            EXPECT_EQ(request->dataRequest()->received(), *c.body) << c.url;
        } else {
            ASSERT_TRUE(request->error()) << c.url;
            EXPECT_EQ(request->error()->domain(), kit::kURLErrorDomain);
            EXPECT_EQ(request->error()->code(), 400);
        }
    }
    // Of the five cases, the two for unknown.test end before they reach this server.
    EXPECT_EQ(origin_.requests().size(), 3u) << "every fetch went through the protocol to the origin";
}

TEST_F(APLCustomAVARLDelegateTest, TheStreamingLoaderFeedsEachRequestItsOwnBytes) {
    const std::string song = songBytes();
    auto delegate = std::make_shared<APLCustomAVARLDelegate>();
    delegate->setCacheDir(sandbox_.path());
    delegate->setFileName("song.mp4");
    const std::string url = origin("/song.mp4", "tor");
    auto first = loading(url, AssetResourceLoadingDataRequest(0, 100), true);
    auto second = loading(url, AssetResourceLoadingDataRequest(1000, 5000));
    // The third number is the current offset: this request covers bytes 0 to 4,000 but already
    // stands at 2,500, so it is owed 1,500 bytes.
    auto third = loading(url, AssetResourceLoadingDataRequest(0, 4000, 2500));
    // Asks for the whole song so that it is still pending when it is cancelled at 3,000 bytes.
    auto cancelled = loading(url, AssetResourceLoadingDataRequest(0, 10000));
    kit::test::LogCapture log;
    for (const auto& request : {first, second, third, cancelled}) {
        EXPECT_TRUE(delegate->shouldWaitForLoadingOfRequestedResource(request));
    }
    EXPECT_TRUE(log.contains("pendingRequests:"));

    ASSERT_TRUE(waitFor([&] { return delegate->songData().size() >= 3000; }));
    // The first request finishes while the response is still open, since its 100 bytes lie within
    // the 3,000 that have come.
    EXPECT_TRUE(first->isFinished());
    EXPECT_EQ(first->dataRequest()->received(), song.substr(0, 100));
    EXPECT_EQ(first->contentInformationRequest()->contentType, "public.mpeg-4");
    EXPECT_TRUE(first->contentInformationRequest()->byteRangeAccessSupported);
    EXPECT_EQ(first->contentInformationRequest()->contentLength, 10000);
    EXPECT_FALSE(second->isFinished());
    // With 3,000 bytes in, the second has 1,000 to 3,000 and the third 2,500 to 3,000; both keep
    // partial data without being finished.
    EXPECT_EQ(second->dataRequest()->received(), song.substr(1000, 2000));
    EXPECT_FALSE(third->isFinished());
    EXPECT_EQ(third->dataRequest()->received(), song.substr(2500, 500));
    delegate->didCancelLoadingRequest(cancelled);
    // The finished request and the cancelled one are gone, and the others keep the order in which
    // they arrived.
    EXPECT_EQ(delegate->pendingRequests(), (std::vector<APLCustomAVARLDelegate::LoadingRequest>{second, third}));

    songGate_.open();
    ASSERT_TRUE(waitFor([&] { return delegate->pendingRequests().empty(); }));
    EXPECT_TRUE(second->isFinished());
    EXPECT_FALSE(second->error());
    EXPECT_EQ(second->dataRequest()->received(), song.substr(1000, 5000));
    EXPECT_TRUE(third->isFinished());
    EXPECT_EQ(third->dataRequest()->received(), song.substr(2500, 1500));
    // Cancelling drops a request from the list without finishing it, even though all its bytes
    // arrive later.
    EXPECT_FALSE(cancelled->isFinished());

    const std::string kept = sandbox_.path() + "/song.mp4";
    // Needs a wait of its own: the last pending request is satisfied at byte 6,000, before the
    // song ends at 10,000.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(kept); }));
    EXPECT_EQ(kit::test::readText(kept), song);
    EXPECT_EQ(origin_.requests().size(), 1u) << "one fetch serves every request";
    EXPECT_EQ(origin_.requests()[0].target, "/song.mp4");
}

TEST_F(APLCustomAVARLDelegateTest, AFailedFetchFinishesEveryPendingRequestWithAnError) {
    auto delegate = std::make_shared<APLCustomAVARLDelegate>();
    const std::string url = origin("/song.mp4", "tor", "unknown.test");
    auto one = loading(url, AssetResourceLoadingDataRequest(0, 100));
    auto two = loading(url, AssetResourceLoadingDataRequest(500, 100));
    delegate->shouldWaitForLoadingOfRequestedResource(one);
    delegate->shouldWaitForLoadingOfRequestedResource(two);
    // Both requests hang on the same fetch, so its one failure has to reach the two of them
    // whatever range they asked for.
    ASSERT_TRUE(waitFor([&] { return one->isFinished() && two->isFinished(); }));
    for (const auto& request : {one, two}) {
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->domain(), kit::kURLErrorDomain);
    }
    EXPECT_TRUE(delegate->pendingRequests().empty());
}

TEST_F(APLCustomAVARLDelegateTest, WithoutAPlaceTheFinalWriteIsSkipped) {
    const std::string keep = sandbox_.path() + "/keep";
    std::filesystem::create_directory(keep);
    kit::test::LogCapture log;
    // Opened before the request is made, so the song arrives without a pause.
    songGate_.open();
    auto delegate = std::make_shared<APLCustomAVARLDelegate>();
    // Only the directory is set. Without a file name there is no destination, yet the request
    // itself must still be served in full.
    delegate->setCacheDir(keep);
    auto request = loading(origin("/song.mp4"), AssetResourceLoadingDataRequest(0, 10000));
    delegate->shouldWaitForLoadingOfRequestedResource(request);
    // The log line is the one sign that the end of the fetch was handled; checking the directory
    // sooner would prove nothing.
    ASSERT_TRUE(waitFor([&] { return log.contains("the final write is skipped"); }));
    EXPECT_TRUE(request->isFinished());
    EXPECT_TRUE(std::filesystem::is_empty(keep)) << "nothing written";
}

}  // namespace
}  // namespace tavrin
