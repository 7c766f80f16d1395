/*
 * These tests drive real libVLC playback and parsing with media files generated on the spot, plus
 * a local HTTP server for a stream that stalls. A test builds a `VLCMedia`, hands it to a player
 * or parses it, then turns the main run loop in `waitFor` until the awaited result has arrived
 * there. What happened is read from the recorder, from the player's own history, from values read
 * back through libVLC and from pixels of the rendered view. The remaining-time formatting is
 * checked as a pure function, with no player involved.
 */
#include "kit/media/VLCMediaPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <limits>

#include "kit/foundation/Clock.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/media/MediaFixtureTestSupport.h"
#include "kit/media/PlayerStateRecorderTestSupport.h"
#include "kit/media/VLCVideoView.h"
#include "kit/net/HTTPServer.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Image.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/View.h"

namespace kit {
namespace {

// Packs four characters with the first in the lowest byte, the layout of libVLC's codec numbers.
// The array reference accepts only literals of four characters plus the terminator, and the cast
// to an unsigned byte keeps a negative `char` from spreading its sign into the higher bytes.
constexpr std::uint32_t fourcc(const char (&text)[5]) {
    return std::uint32_t(std::uint8_t(text[0])) | std::uint32_t(std::uint8_t(text[1])) << 8 |
           std::uint32_t(std::uint8_t(text[2])) << 16 | std::uint32_t(std::uint8_t(text[3])) << 24;
}

using StateRecorder = test::PlayerStateRecorder;

class VLCMediaPlayerTest : public ::testing::Test {
  protected:
    // A failed generation is recorded with EXPECT, because gtest's ASSERT cannot be used in a
    // function that returns a value. The path comes back either way, so the test carries on and
    // its later checks may fail as well.
    std::string fixture(const std::string& name, const test::MediaFixtureShape& shape) {
        std::string path = sandbox_.path() + "/" + name;
        std::string error;
        EXPECT_TRUE(test::makeMediaFixture(path, shape, &error)) << error;
        return path;
    }
    // Turns the main run loop rather than sleeping: player callbacks are delivered on that loop,
    // so a blocked main thread would never see the state it waits for. False means the limit of 60
    // ran out first, which callers turn into a failure with ASSERT_TRUE.
    static bool waitFor(const std::function<bool()>& predicate) {
        return RunLoop::main()->runUntil(predicate, 60);
    }
    // gtest builds a new fixture object for each test, so file names need to be unique only within
    // one test. Media and players local to a test body are released before this directory is.
    test::TemporarySandbox sandbox_;
};

TEST_F(VLCMediaPlayerTest, OptionsReachTheMediaAsTextsAndAreRecorded) {
    auto media = VLCMedia::mediaWithPath(fixture("a.mp4", {}));
    ASSERT_TRUE(media);
    // Covers each kind of value: text is taken as it is, an integer in decimal, and a
    // whole-numbered double without its fraction (3.0 becomes "3").
    media->addOptions({{"socks", Value("127.0.0.1:9150")},
                       {"network-caching", Value(999)},
                       {"avcodec-skiploopfilter", Value(3.0)},
                       {"http-user-agent", Value("Agent/1.0 (x; y)")}});
    // A null value gives the bare option name with no "=". The second call must append to the
    // first call's options, keeping their order.
    media->addOptions({{"no-audio", Value()}});
    EXPECT_EQ(media->optionTexts(),
              (std::vector<std::string>{"socks=127.0.0.1:9150", "network-caching=999",
                                        "avcodec-skiploopfilter=3",
                                        "http-user-agent=Agent/1.0 (x; y)", "no-audio"}));
}

TEST_F(VLCMediaPlayerTest, TrackInformationAfterAParse) {
    test::MediaFixtureShape shape;
    shape.format = "matroska";
    // The names given here are the encoder's; the expectations below use libVLC's codes for the
    // same formats, "a52 " for ac3 and "mpga" for mp2.
    shape.audioCodecs = {"ac3", "mp2"};
    shape.subtitleLanguages = {"eng", "fra"};
    auto media = VLCMedia::mediaWithPath(fixture("tracks.mkv", shape));
    ASSERT_TRUE(media);
    std::optional<bool> parsed;
    media->parse([&](bool done) { parsed = done; });
    ASSERT_TRUE(waitFor([&] { return parsed.has_value(); }));
    ASSERT_TRUE(*parsed);
    EXPECT_TRUE(media->isParsed());

    std::vector<std::pair<std::string, std::int64_t>> seen;
    // A set drops duplicates, so its size of five at the end shows that the video, two audio and
    // two subtitle tracks all have different ids.
    std::set<std::int64_t> ids;
    for (const auto& track : media->tracksInformation()) {
        seen.emplace_back(*track["type"].string(), track["codec"].integerValue());
        ids.insert(track["id"].integerValue());
        for (const char* key : {"profile", "level", "bitrate"}) EXPECT_TRUE(track.contains(key)) << key;
    }
    // Sorted by type and then by codec number, so the comparison does not depend on the order in
    // which libVLC lists the tracks.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::int64_t>>{
                        {"audio", fourcc("a52 ")},  // the listed AC-3 value 0x20323561
                        {"audio", fourcc("mpga")},
                        {"text", fourcc("subt")},
                        {"text", fourcc("subt")},
                        {"video", fourcc("mp4v")}}));
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(fourcc("a52 "), 0x20323561u);
}

// Accepts the request and never answers, until the server stops.
class SilentConnection : public HTTPServerConnection {
  public:
    // Static because the server creates the connections itself and the test holds none of them;
    // atomic because the stream handler and the waiting main thread both use it. The handler wakes
    // the main loop after counting, so that the waiting predicate is checked again.
    static inline std::atomic<int> requests{0};
    std::optional<HTTPServerResponse> responseForRequest(const HTTPServerRequest&) override {
        HTTPServerResponse response;
        response.stream = [](HTTPResponseChannel& channel) {
            ++requests;
            RunLoop::main()->wake();
            bool gone = false;
            auto watch = channel.watchClient([&] { gone = true; });
            // Keeps the request open without sending a byte, until the client goes away or the
            // limit of 120 passes. `gone` is a local captured by reference, so the handler has to
            // stay in this frame while the watch can still fire.
            RunLoop::current()->runUntil([&] { return gone; }, 120);
        };
        return response;
    }
};

TEST_F(VLCMediaPlayerTest, AParseOfAStalledStreamTimesOutAfterTenSeconds) {
    HTTPServer server([] { return std::make_unique<SilentConnection>(); });
    ASSERT_TRUE(server.start());
    auto clock = std::make_shared<ManualClock>();
    // Installed before the parse starts, so that the parse's timeout is measured on the manual
    // clock and the test need not wait ten real seconds.
    Clock::install(clock);
    auto media = VLCMedia::mediaWithLocation("http://127.0.0.1:" + std::to_string(server.port()) +
                                             "/stalled.ts");
    ASSERT_TRUE(media);
    std::optional<bool> parsed;
    media->parse([&](bool done) { parsed = done; });
    // The clock moves only once the request has reached the server, so the timeout strikes a parse
    // that is really waiting for data.
    ASSERT_TRUE(waitFor([] { return SilentConnection::requests > 0; }));
    // Stops half a second short of the limit, where nothing may be reported yet; the next half
    // second lands exactly on it. The result is expected as soon as `advance` returns, without
    // turning the run loop.
    clock->advance(VLCMedia::kParseTimeout - 0.5);
    EXPECT_FALSE(parsed.has_value());
    clock->advance(0.5);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_FALSE(*parsed);
    EXPECT_TRUE(media->parseTimedOut());
    Clock::install(nullptr);
    server.stop();
}

TEST_F(VLCMediaPlayerTest, PlaysAFileToItsEndDrawingIntoTheViewAndTakesItsSettings) {
    test::MediaFixtureShape shape;
    shape.seconds = 3;
    auto media = VLCMedia::mediaWithPath(fixture("play.mp4", shape));
    auto player = VLCMediaPlayer::create();
    ASSERT_TRUE(player);
    auto recorder = std::make_shared<StateRecorder>();
    player->setDelegate(recorder);
    auto view = std::make_shared<View>();
    // The same size as the movie, so the picture fills the view without scaling or bars and the
    // row sampled later lies inside it.
    view->setFrame(Rect(Point(0, 0), Size(160, 120)));
    player->setDrawable(view);
    player->setMedia(media);
    player->play();
    // libVLC goes on reporting buffering while it plays: the history says whether it played
    auto reached = [&](VLCMediaPlayerState state) {
        const auto& states = player->stateHistory();
        return std::find(states.begin(), states.end(), state) != states.end();
    };
    ASSERT_TRUE(waitFor([&] { return reached(VLCMediaPlayerState::playing); }));
    // A frame and a time change together show that both drawing and playback are under way before
    // the settings are tried on the running player.
    ASSERT_TRUE(waitFor([&] { return player->videoView()->hasFrame() && recorder->times > 0; }));

    // what the controls set reads back through libVLC
    player->setRate(1.5);
    EXPECT_FLOAT_EQ(player->rate(), 1.5);
    player->setVideoAspectRatio("4:3");
    EXPECT_EQ(player->videoAspectRatio(), "4:3");
    player->setVideoAspectRatio(std::nullopt);
    EXPECT_EQ(player->videoAspectRatio(), std::nullopt);
    player->setVideoCropGeometry("16:9");
    EXPECT_EQ(player->videoCropGeometry(), "16:9");
    player->setVideoCropGeometry(std::nullopt);
    EXPECT_EQ(player->videoCropGeometry(), std::nullopt);
    player->setHue(180);
    player->setContrast(1.5);
    player->setBrightness(0.5);
    player->setSaturation(2.5);
    player->setGamma(4);
    // outside the ranges: ignored
    player->setHue(361);
    player->setContrast(2.5);
    player->setSaturation(-1);
    player->setGamma(11);
    EXPECT_FLOAT_EQ(player->hue(), 180);
    // the controls' hue of 0 to 360 is libVLC's -180 to 180
    for (auto [hue, read] : {std::pair{270, -90.0f}, {360, 0.0f}, {181, -179.0f}, {90, 90.0f}, {0, 0.0f}}) {
        // Values above 180 have 360 taken off: 270 reads -90 and 181 reads -179, while 180 itself
        // stays 180. The last pair leaves the hue at 0, which the rejected -1 below must not
        // change.
        player->setHue(hue);
        EXPECT_FLOAT_EQ(player->hue(), read) << hue;
    }
    player->setHue(-1);
    EXPECT_FLOAT_EQ(player->hue(), 0);
    player->setHue(180);
    // These still read the first values set, which shows that the out-of-range calls above were
    // dropped rather than clamped to the nearest limit.
    EXPECT_FLOAT_EQ(player->contrast(), 1.5);
    EXPECT_FLOAT_EQ(player->brightness(), 0.5);
    EXPECT_FLOAT_EQ(player->saturation(), 2.5);
    EXPECT_FLOAT_EQ(player->gamma(), 4);
    EXPECT_TRUE(player->isSeekable());
    EXPECT_FALSE(player->videoTrackIndexes().empty());

    // the drawn frame is the movie, not a blank surface
    auto [width, height] = player->videoView()->frameSize();
    EXPECT_EQ(width, 160u);
    EXPECT_EQ(height, 120u);
    auto context = GraphicsContext::makeImage(Size(160, 120), true, 1);
    view->layer().renderInContext(*context);
    auto image = Image::fromContext(*context);
    std::set<int> shades;
    // Ten samples, 16 pixels apart, along the middle row. A blank surface would give a single
    // shade.
    for (int x = 0; x < 160; x += 16) shades.insert(int(image->pixel(x, 60).red * 255));
    EXPECT_GT(shades.size(), 3u) << "a gradient has many shades";

    // A new player's state is already `stopped`, so this wait means the end of the movie only
    // because `playing` was seen earlier.
    ASSERT_TRUE(waitFor([&] { return player->state() == VLCMediaPlayerState::stopped; }));
    ASSERT_GE(recorder->states.size(), 3u);
    EXPECT_EQ(recorder->states.front(), VLCMediaPlayerState::opening);
    EXPECT_EQ(recorder->states.back(), VLCMediaPlayerState::stopped);
    EXPECT_NE(std::find(recorder->states.begin(), recorder->states.end(),
                        VLCMediaPlayerState::playing),
              recorder->states.end());
    // The delegate must have been told once for each entry of the history, in the same order.
    EXPECT_EQ(recorder->states, player->stateHistory());
}

// Sizes whose lines and columns are not whole blocks of the decoder: its buffer is larger than
// the movie, and only the movie's own size may be drawn, with its own proportions.
TEST_F(VLCMediaPlayerTest, DrawsTheMoviesOwnSizeNotTheDecodersPaddedBuffer) {
    // Rounded up to 16-pixel blocks, 160x120 becomes 160x128, padded in height only, and 200x110
    // becomes 208x112, padded both ways.
    for (auto [width, height] : {std::pair{160, 120}, {200, 110}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        test::MediaFixtureShape shape;
        shape.seconds = 1;
        shape.width = width;
        shape.height = height;
        shape.audioCodecs = {};
        auto media = VLCMedia::mediaWithPath(
            fixture("odd" + std::to_string(width) + ".mp4", shape));
        auto player = VLCMediaPlayer::create();
        ASSERT_TRUE(player);
        // twice the movie's width, three times its height: the picture is scaled by two
        auto view = std::make_shared<View>();
        // For 200x110 the view is 400x330: the width limits the scale to two, the picture takes
        // 400x220, and a bar of 55 rows lies above and below it. Drawing a 208x112 buffer instead
        // would scale by about 1.92 and fill only some 215 rows, outside the tolerance of two.
        view->setFrame(Rect(Point(0, 0), Size(2 * width, 3 * height)));
        player->setDrawable(view);
        player->setMedia(media);
        player->play();
        ASSERT_TRUE(waitFor([&] { return player->videoView()->hasFrame(); }));
        EXPECT_EQ(player->videoView()->frameSize(),
                  (std::pair{unsigned(width), unsigned(height)}));

        auto context = GraphicsContext::makeImage(Size(2 * width, 3 * height), true, 1);
        view->layer().renderInContext(*context);
        auto image = Image::fromContext(*context);
        // the picture's rows and columns are the lit ones; black bars lie above and below
        auto lit = [&](int x, int y) { return image->pixel(x, y).red > 0.1; };
        int litRows = 0, litColumns = 0;
        for (int y = 0; y < 3 * height; ++y) {
            // One lit pixel is enough to count a row, since parts of the picture may themselves be
            // dark; the scan of that row stops there.
            bool any = false;
            for (int x = 0; x < 2 * width && !any; ++x) any = lit(x, y);
            litRows += any;
        }
        for (int x = 0; x < 2 * width; ++x) {
            bool any = false;
            for (int y = 0; y < 3 * height && !any; ++y) any = lit(x, y);
            litColumns += any;
        }
        // (a smoothed edge lights one more row or column on each side)
        EXPECT_NEAR(litRows, 2 * height, 2);
        EXPECT_NEAR(litColumns, 2 * width, 2);
        // At 200x110 this looks at row 53, just above the picture's first row at 55; the two rows
        // of margin allow for the smoothed edge.
        EXPECT_FALSE(lit(width, height / 2 - 2)) << "above the picture is black";
        player->stop();
    }
}

TEST_F(VLCMediaPlayerTest, AMediaThatCannotOpenEndsInErrorAndLibVLCsErrorDialogIsAnAlert) {
    auto player = VLCMediaPlayer::create();
    auto recorder = std::make_shared<StateRecorder>();
    player->setDelegate(recorder);
    player->setMedia(VLCMedia::mediaWithPath(sandbox_.path() + "/missing.mp4"));
    player->play();
    ASSERT_TRUE(waitFor([&] { return test::topAlert() != nullptr; }));
    auto alert = test::topAlert();
    EXPECT_FALSE(alert->title().empty());
    EXPECT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    // Dismissed here so that the alert is not left on top when a later test asks for `topAlert`.
    alert->dismissWithClickedButtonIndex(0, false);
    // the error arrives (libVLC may report the stop after it)
    auto sawError = [&] {
        const auto& states = player->stateHistory();
        return std::find(states.begin(), states.end(), VLCMediaPlayerState::error) != states.end();
    };
    ASSERT_TRUE(waitFor(sawError));
    EXPECT_EQ(recorder->states, player->stateHistory());
}

TEST_F(VLCMediaPlayerTest, RemainingTimeText) {
    // The estimate is elapsed / position - elapsed: 30000 ms at 0.25 means 120000 in total, so
    // 90000 remain, "-01:30". With 1000 ms at 0.999 about one millisecond remains, which comes to
    // zero whole seconds and is shown without the minus sign. 4000000 ms at 0.5 leaves 4000
    // seconds, "-1:06:40", where the hour is not padded.
    const std::tuple<long long, float, std::string> cases[] = {
        {0, 0.5f, "--:--"},
        {30000, 0.25f, "-01:30"},
        {1000, 0.999f, "00:00"},
        {3600000, 0.5f, "-00:00"},  // exactly an hour: minutes within the hour
        {4000000, 0.5f, "-1:06:40"},
        {5000, 0.0f, "--:--"},     // a live stream's position
        {59000, 0.5f, "-00:59"},
        {3725000, 0.5f, "-1:02:05"},
        {1000000000, 1e-30f, "--:--"},  // no integer holds the estimate
        {5000, std::numeric_limits<float>::quiet_NaN(), "--:--"},
    };
    for (const auto& [elapsed, position, text] : cases) {
        EXPECT_EQ(VLCMediaPlayer::remainingTimeText(elapsed, position), text) << elapsed;
    }
}

}  // namespace
}  // namespace kit
