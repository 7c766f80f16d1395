/*
 * Drives the player screen through its own buttons, sliders and swipe methods and checks what
 * arrives in the media player, the screen brightness, the toasts and the log. A test makes its
 * media in the sandbox, shows it with `present`, which waits for playback, and then works in
 * rounds: pause, act, play on, read the time. The players shown are kept in `players_` until
 * `dismissAll` takes them down, in the test itself or in `TearDown`. Expected values sit in tables
 * whose rows often start from the state the row before left, so their order matters. Device idiom,
 * screen bounds and brightness are set through static calls and so are shared beyond a single
 * player.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "kit/device/Device.h"
#include "kit/device/ScreenBrightness.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/media/MediaFixtureTestSupport.h"
#include "kit/media/VLCMedia.h"
#include "kit/net/HTTPServer.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/Image.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/Label.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/Toast.h"
#include "media/MVLCMovieViewController.h"
#include "media/MediaRelay.h"
#include "media/MoviePlayerTestSupport.h"
#include "media/VLCFrostedGlasView.h"
#include "media/VLCScrubbingSlider.h"
#include "media/VLCSlider.h"

namespace tavrin {
namespace {

using State = kit::VLCMediaPlayerState;
using C = MVLCMovieViewController;

// The player screen on real libVLC (dummy outputs), shown from a root controller on the manual
// clock, with media made by FFmpeg at test time.
class MVLCMovieViewControllerControlsTest : public kit::test::KeyWindowTest {
  protected:
    // The base class goes first, since the players are later presented from its root controller.
    // The brightness is reset because it is static state that a test such as the picture one
    // leaves changed.
    void SetUp() override {
        KeyWindowTest::SetUp();
        test::setUpMoviePlayerTest(relay_, {});
        kit::ScreenBrightness::reset();
    }
    // The players are dismissed while the window and the player set-up still exist; the base class
    // and the relay's set-up are undone only after that.
    void TearDown() override {
        dismissAll();
        KeyWindowTest::TearDown();
        test::tearDownMoviePlayerTest();
    }

    // A fixture that cannot be made is recorded as a failure, but the path is returned all the
    // same and the test goes on. The name is the file name in the sandbox, so two fixtures in one
    // test need different names.
    std::string fixture(const std::string& name, kit::test::MediaFixtureShape shape) {
        std::string path = sandbox_.path() + "/" + name;
        std::string error;
        EXPECT_TRUE(kit::test::makeMediaFixture(path, shape, &error)) << error;
        return path;
    }
    static kit::test::MediaFixtureShape seconds(double length) {
        kit::test::MediaFixtureShape shape;
        shape.seconds = length;
        return shape;
    }
    // Runs the main run loop while it waits, so that callbacks queued there are delivered; a plain
    // sleep would hold them back. False means the limit passed without the predicate coming true,
    // so callers have to check the result.
    static bool waitFor(const std::function<bool()>& predicate) {
        return kit::RunLoop::main()->runUntil(predicate, 60);
    }
    // The player on screen, playing `path` (none: no media) until libVLC reports playing.
    std::shared_ptr<C> present(const std::optional<std::string>& path, bool cached = false) {
        auto player = C::create();
        // The URL and the cached flag are set before the screen is presented, so it has both from
        // the moment it is shown.
        if (path) player->setUrl(kit::URL::fileURLWithPath(*path));
        player->setIsCached(cached);
        root->presentViewController(player, false);
        kit::test::settle();
        players_.push_back(player);
        EXPECT_EQ(root->presentedViewController(), player);
        // Without a path nothing starts to play, and waiting would only run into the limit. The
        // wait looks in the history and not at the current state, which may already have moved on
        // from playing.
        if (path && player->mediaPlayer()) {
            EXPECT_TRUE(waitFor([&] { return reached(*player, State::playing); }));
        }
        return player;
    }
    // Dismisses the players shown so far (before the next one is presented).
    void dismissAll() {
        // The test's own references are dropped only after the dismissal had time to run. A second
        // call, as `TearDown` makes after tests that dismissed for themselves, finds an empty list
        // and only waits.
        for (const auto& player : players_) player->dismiss();
        kit::test::wait(1);
        players_.clear();
    }
    // True once the state has occurred at any time, and it stays true for that player. It
    // therefore cannot tell a second pause or start from the first; `pause` counts entries for
    // that reason.
    static bool reached(const C& player, State state) {
        const auto& history = player.mediaPlayer()->stateHistory();
        return std::find(history.begin(), history.end(), state) != history.end();
    }
    // libVLC may report buffering after the pause: the pause itself is what counts.
    static void pause(C& player) {
        // The history is held by reference, so the count inside the wait sees entries added after
        // the toggle. On a player paused once before, `paused` is 1 and the wait ends at 2.
        const auto& history = player.mediaPlayer()->stateHistory();
        auto paused = std::count(history.begin(), history.end(), State::paused);
        // The toggle pauses only a player that is playing; on a paused one it would start
        // playback. A failed assertion leaves just this helper, and the calling test continues.
        ASSERT_TRUE(waitFor([&] { return player.isPlaying(); }));
        player.togglePlayOrPause();
        ASSERT_TRUE(waitFor([&] {
            return std::count(history.begin(), history.end(), State::paused) > paused;
        }));
    }
    // Plays on from the pause until the time passed `after` by half a second, and answers it:
    // whatever an action before moved has been done by then.
    static long long playOnFrom(C& player, long long after) {
        // The player must be paused on entry, or the toggle would stop it and the time would never
        // get there. The answer is read again after the wait, so with `after` at 2000 it is
        // normally a little over 2500; on a timeout it is whatever the time is then.
        player.togglePlayOrPause();
        EXPECT_TRUE(waitFor([&] { return player.mediaPlayer()->time() > after + 500; }));
        return player.mediaPlayer()->time();
    }
    // Plays on from the pause until the time satisfies `reached`.
    template <typename Reached>
    static bool playOnUntil(C& player, Reached reached) {
        // Also needs a paused player. Unlike `playOnFrom` it takes a condition, for seeks whose
        // landing point is only known as a range, and answers false if the time never meets it.
        player.togglePlayOrPause();
        return waitFor([&] { return reached(player.mediaPlayer()->time()); });
    }
    static std::vector<std::string> toasts(C& player) {
        std::vector<std::string> messages;
        // Toasts are looked for among the direct subviews of the player's view. Activity
        // indicators are the same type and are left out, so an empty result means no message is
        // showing.
        for (const auto& sub : player.view()->subviews())
            if (auto toast = std::dynamic_pointer_cast<kit::Toast>(sub); toast && !toast->isActivity())
                messages.push_back(toast->message());
        return messages;
    }

    kit::test::TemporarySandbox sandbox_;
    std::shared_ptr<MediaRelay> relay_ = std::make_shared<MediaRelay>();
    // Holds each presented player until `dismissAll`, which needs them to dismiss what is on
    // screen.
    std::vector<std::shared_ptr<C>> players_;
};

// The jump buttons move 30 s either way; the position slider moves playback unless the file is
// cached.
TEST_F(MVLCMovieViewControllerControlsTest, JumpsAndTheSliderMoveASeekableMedia) {
    // Sixty seconds leave room for a jump of 30 s both ways from the middle.
    auto path = fixture("long.mp4", seconds(60));
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached);
        auto player = present(path, cached);
        pause(*player);
        long long start = player->mediaPlayer()->time();
        // Setting the value does not count as a user's move here; the event sent next is what
        // makes the player act on it.
        player->positionSlider->setValue(0.5f);
        player->positionSlider->sendActionsForControlEvents(kit::ControlEvent::valueChanged);
        if (cached) {
            // The slider asked for the middle, about 30000. Plain playing ends shortly after
            // `start` + 500, so a limit 15 s above `start` tells a player that stayed from one
            // that moved.
            long long now = playOnFrom(*player, start);
            EXPECT_LT(now, start + 15000);
            dismissAll();
            continue;
        }
        // A seek lands a little after it is asked for: until then libVLC reports the old time.
        EXPECT_TRUE(playOnUntil(*player, [](long long t) { return t >= 29000; }));

        // Playback stands near 30 s now. With `before` at 31000 the jump back has to land between
        // 500 and 6000, which playing on from 31000 can never reach. The jump forward then starts
        // from that early time, so its target still lies within the file.
        pause(*player);
        long long before = player->mediaPlayer()->time();
        ASSERT_TRUE(kit::test::tap(player->jumpBackwardButton));
        EXPECT_TRUE(playOnUntil(*player, [&](long long t) { return t > 500 && t < before - 25000; }))
            << "from " << before;
        pause(*player);
        before = player->mediaPlayer()->time();
        ASSERT_TRUE(kit::test::tap(player->jumpForwardButton));
        EXPECT_TRUE(playOnUntil(*player, [&](long long t) { return t >= before + 30000; }))
            << "from " << before;
        dismissAll();
    }
}

// An HTTP stream of unknown length (no ranges) cannot seek: the jumps leave it where it plays.
class UnsizedStream : public kit::HTTPServerConnection {
  public:
    explicit UnsizedStream(std::string body) : body_(std::move(body)) {}
    std::optional<kit::HTTPServerResponse> responseForRequest(const kit::HTTPServerRequest&) override {
        kit::HTTPServerResponse response;
        // The closure takes its own copy of the body, so streaming does not depend on the
        // connection object staying alive. No length is sent with the head, which is what leaves
        // the size unknown to the client.
        response.stream = [body = body_](kit::HTTPResponseChannel& channel) {
            kit::HTTPHeaderFields fields;
            fields.set("Content-Type", "video/mp2t");
            if (!channel.sendHead(200, fields)) return;
            // Sends pieces of 16384 bytes, the last one cut by `substr`: a body of 40000 goes out
            // as 16384, 16384 and 7232. A false answer from the channel ends the stream early.
            for (std::size_t at = 0; at < body.size(); at += 16384)
                if (!channel.sendBody(std::string_view(body).substr(at, 16384))) return;
        };
        return response;
    }

  private:
    std::string body_;
};

TEST_F(MVLCMovieViewControllerControlsTest, JumpsLeaveAMediaThatCannotSeek) {
    kit::test::MediaFixtureShape shape = seconds(40);
    shape.format = "mpegts";
    std::string body = kit::test::readFile(fixture("stream.ts", shape));
    // The factory makes a new connection object with its own copy of the body for each connection,
    // so a client that connects again gets the stream from its beginning.
    kit::HTTPServer server([body] { return std::make_unique<UnsizedStream>(body); });
    ASSERT_TRUE(server.start());
    // The screen comes up without media and the stream is given to its media player directly. The
    // server is started beforehand because the location needs its port.
    auto player = present(std::nullopt);
    auto& mp = *player->mediaPlayer();
    mp.setMedia(kit::VLCMedia::mediaWithLocation("http://127.0.0.1:" + std::to_string(server.port()) +
                                                 "/stream.ts"));
    mp.play();
    // A time above 0 shows that the stream is really being played, so the question whether it can
    // seek is asked of an opened input.
    ASSERT_TRUE(waitFor([&] { return reached(*player, State::playing) && mp.time() > 0; }));
    EXPECT_FALSE(mp.isSeekable());
    pause(*player);
    long long before = mp.time();
    player->forward30();
    long long now = playOnFrom(*player, before);
    // A jump that worked would add 30000, while playing on adds little more than 500; 15000 lies
    // well between the two.
    EXPECT_LT(now, before + 15000);
    pause(*player);
    player->back30();
    EXPECT_GE(playOnFrom(*player, now), now);
    // The player lets go of the stream before the server that feeds it is stopped.
    mp.stop();
    server.stop();
}

// The speed button cycles with its images; the swipes step by a quarter and leave the image.
TEST_F(MVLCMovieViewControllerControlsTest, SpeedsFromTheButtonAndTheSwipes) {
    auto player = present(fixture("speed.mp4", seconds(20)));
    EXPECT_EQ(player->speedButton->imageForState(kit::ControlState::normal),
              kit::Image::named(C::kNormalSpeedImage));
    // The steps stand for the button and three methods. `normal` is `backToNormal`, which returns
    // to 1 from above 1 and, as the table shows, steps down by a quarter from 1 or below.
    enum Step { button, faster, normal, slower };
    struct Case {
        Step step;
        float rate;
        const char* image;
    };
    // The rows run in order on one player, each from the rate the row before left. The button goes
    // 1, 1.5, 2, 0.5, 1. `faster` adds 0.25 from 1 upwards but goes straight to 1 from below, as
    // in 0.5 to 1 and 0.25 to 1. An image changes only in button rows, so the later rows keep
    // "half.png" while the rate runs from 0.25 to 2.25.
    const Case cases[] = {
        {button, 1.5f, "oneandhalf.png"}, {button, 2, "double.png"},
        {button, 0.5f, "half.png"},       {button, 1, "normal.png"},
        {faster, 1.25f, "normal.png"},    {button, 1, "normal.png"},  // any other rate: 1
        {button, 1.5f, "oneandhalf.png"}, {normal, 1, "oneandhalf.png"},
        {button, 1.5f, "oneandhalf.png"}, {button, 2, "double.png"},
        {button, 0.5f, "half.png"},       {faster, 1, "half.png"},
        {faster, 1.25f, "half.png"},      {faster, 1.5f, "half.png"},
        {faster, 1.75f, "half.png"},      {faster, 2, "half.png"},
        {faster, 2.25f, "half.png"},      {normal, 1, "half.png"},
        {normal, 0.75f, "half.png"},      {normal, 0.5f, "half.png"},
        {normal, 0.25f, "half.png"},      {normal, 0.25f, "half.png"},  // stays at 0.25
        {faster, 1, "half.png"},          {slower, 0.75f, "half.png"},
        {slower, 0.5f, "half.png"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        switch (c.step) {
        case button: ASSERT_TRUE(kit::test::tap(player->speedButton)); break;
        case faster: player->toggleSpeedFaster(); break;
        case normal: player->backToNormal(); break;
        case slower: player->toggleSpeedSlower(); break;
        }
        EXPECT_FLOAT_EQ(player->mediaPlayer()->rate(), c.rate);
        EXPECT_EQ(player->speedButton->imageForState(kit::ControlState::normal),
                  kit::Image::named(c.image));
        // Two missing images would compare equal as well, so the image also has to exist.
        EXPECT_TRUE(player->speedButton->imageForState(kit::ControlState::normal));
    }
}

// The menus list the tracks with the current one checked and "Cancel" last; a choice selects
// the identifier at its index, Cancel nothing. The subtitle menu needs two entries or more.
TEST_F(MVLCMovieViewControllerControlsTest, TrackMenusListAndChooseTracks) {
    kit::test::MediaFixtureShape shape = seconds(30);
    shape.format = "matroska";
    shape.audioCodecs = {"aac", "mp2"};
    shape.subtitleLanguages = {"eng", "fra"};
    auto player = present(fixture("tracks.mkv", shape));
    auto& mp = *player->mediaPlayer();
    // Three names each: the "Disable" entry and the two tracks made above. The tracks become known
    // only after playback has started, and the buttons are checked once the screen has caught up.
    ASSERT_TRUE(waitFor([&] {
        return mp.audioTrackNames().size() == 3 && mp.videoSubTitlesNames().size() == 3;
    }));
    kit::test::settle();
    EXPECT_TRUE(player->audioTrackButton->isEnabled());
    EXPECT_TRUE(player->ccOnOffButton->isEnabled());

    // Pointers to members let the same checks run for both menus: the button that opens it, the
    // player's names, identifiers and current track, and the sheet the screen keeps.
    struct Menu {
        std::shared_ptr<kit::Button> C::*button;
        const char* title;
        std::vector<std::string> (kit::VLCMediaPlayer::*names)() const;
        std::vector<int> (kit::VLCMediaPlayer::*ids)() const;
        int (kit::VLCMediaPlayer::*current)() const;
        const std::shared_ptr<kit::ActionSheet>& (C::*sheet)() const;
    };
    const Menu menus[] = {
        {&C::audioTrackButton, "Choose Audio Track", &kit::VLCMediaPlayer::audioTrackNames,
         &kit::VLCMediaPlayer::audioTrackIndexes, &kit::VLCMediaPlayer::currentAudioTrackIndex,
         &C::audioTrackActionSheet},
        {&C::ccOnOffButton, "Choose Subtitle Track", &kit::VLCMediaPlayer::videoSubTitlesNames,
         &kit::VLCMediaPlayer::videoSubTitlesIndexes, &kit::VLCMediaPlayer::currentVideoSubTitleIndex,
         &C::subtitleActionSheet},
    };
    for (const Menu& menu : menus) {
        SCOPED_TRACE(menu.title);
        // Names and identifiers run in parallel, so the button at index i stands for `ids[i]`.
        // Choosing 2 gives audio track 2 but subtitle track 4.
        auto names = (mp.*menu.names)();
        auto ids = (mp.*menu.ids)();
        // Each round starts from the track the round before chose. Index 1 comes last before
        // Cancel, so the loop leaves audio 1 and subtitle 3 current, where the swipe steps below
        // begin.
        for (int choice : {2, 1, -1}) {  // -1: Cancel
            // Read before the menu opens, because it decides which title carries the check mark
            // and what Cancel has to leave in place.
            int current = (mp.*menu.current)();
            ASSERT_TRUE(kit::test::tap(player.get()->*menu.button));
            auto sheet = kit::test::topActionSheet();
            ASSERT_TRUE(sheet);
            EXPECT_EQ(sheet, ((*player).*menu.sheet)());
            EXPECT_EQ(sheet->title(), menu.title);
            std::vector<std::string> expected;
            for (std::size_t i = 0; i < names.size(); ++i)
                expected.push_back((ids[i] == current ? "✔ " : " ") + names[i]);
            expected.push_back("Cancel");
            std::vector<std::string> titles;
            for (int i = 0; i < sheet->numberOfButtons(); ++i) titles.push_back(sheet->buttonTitleAtIndex(i));
            EXPECT_EQ(titles, expected);
            // The entries take the indexes from 0, so Cancel has the number of entries as its
            // index: 3 for three names.
            EXPECT_EQ(sheet->cancelButtonIndex(), int(names.size()));
            ASSERT_TRUE(kit::test::tapSheetButton(choice < 0 ? sheet->cancelButtonIndex() : choice));
            kit::test::wait(0.5);
            // libVLC applies the choice on its input thread.
            const int chosen = choice < 0 ? current : ids[choice];
            EXPECT_TRUE(waitFor([&] { return (mp.*menu.current)() == chosen; }))
                << (mp.*menu.current)() << " for " << chosen;
        }
    }
    // The swipes step the identifier against the number of entries: libVLC lists "Disable" (-1)
    // and then the tracks (audio 1 and 2, subtitles 3 and 4 here), and keeps its track when the
    // step names no track of the kind.
    ASSERT_EQ(mp.audioTrackIndexes(), (std::vector<int>{-1, 1, 2}));
    // The identifiers are pinned down because the table below is written in these numbers; with
    // others its expectations would mean nothing.
    ASSERT_EQ(mp.videoSubTitlesIndexes(), (std::vector<int>{-1, 3, 4}));
    enum Swipe { audioUp, audioDown, subtitleUp, subtitleDown };
    // An empty `start` carries on from the step before; a value is set on the kind the swipe
    // belongs to.
    struct Step {
        std::optional<int> start;  // set first
        Swipe swipe;
        int audio, subtitle;       // then current
    };
    // Worked for audio with three entries: from 1 a swipe up gives 2, and another stays at 2
    // because 3 is not below the count. Down then gives 1 and stays there. Subtitle 3 already
    // stands at the count, so up leaves it, and down asks for 2, which is an audio track.
    const Step steps[] = {
        {1, audioUp, 2, 3},   {{}, audioUp, 2, 3},    // 2 is the last step below the count 3
        {{}, audioDown, 1, 3}, {{}, audioDown, 1, 3},  // below 2: kept
        {-1, audioUp, -1, 3},  {{}, audioDown, -1, 3},  // "Disable" is above any count unsigned
        {3, subtitleUp, -1, 3}, {{}, subtitleDown, -1, 3},  // 2 is no subtitle: libVLC keeps 3
        {-1, subtitleUp, -1, -1}, {{}, subtitleDown, -1, -1},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n++);
        if (step.start) {
            // The same number means different tracks in the two kinds, so the setter follows the
            // kind of the swipe.
            if (step.swipe == audioUp || step.swipe == audioDown)
                mp.setCurrentAudioTrackIndex(*step.start);
            else
                mp.setCurrentVideoSubTitleIndex(*step.start);
        }
        switch (step.swipe) {
        case audioUp: player->changeAudioTrackUp(); break;
        case audioDown: player->changeAudioTrackDown(); break;
        case subtitleUp: player->changeSubtitleTrackUp(); break;
        case subtitleDown: player->changeSubtitleTrackDown(); break;
        }
        // libVLC applies a track change on its input thread, and may choose again among the
        // other kind's tracks meanwhile: each step is checked on the kind it steps, once applied.
        const bool audio = step.swipe == audioUp || step.swipe == audioDown;
        auto current = [&] { return audio ? mp.currentAudioTrackIndex() : mp.currentVideoSubTitleIndex(); };
        const int expected = audio ? step.audio : step.subtitle;
        EXPECT_TRUE(waitFor([&] { return current() == expected; })) << current() << " for " << expected;
    }
}

// One track of sound and no subtitles: the subtitle menu does not open, the audio button is off.
TEST_F(MVLCMovieViewControllerControlsTest, TheSubtitleMenuNeedsTwoEntries) {
    auto player = present(fixture("one.mp4", seconds(10)));
    kit::test::settle();
    // Without subtitle tracks the list is empty or holds a single entry, too few for a menu.
    EXPECT_LE(player->mediaPlayer()->videoSubTitlesNames().size(), 1u);
    EXPECT_FALSE(player->audioTrackButton->isEnabled());
    EXPECT_FALSE(player->ccOnOffButton->isEnabled());
    // Called directly, since a disabled button would not pass on a tap: the method itself has to
    // refuse, with no sheet kept and none on screen.
    player->toggleCCOnOff();
    EXPECT_FALSE(player->subtitleActionSheet());
    EXPECT_FALSE(kit::test::topActionSheet());
}

// Six presses pass the ratios, fill to screen and back to default, read back from libVLC, with
// their toasts; the fill crops by the screen's shape.
TEST_F(MVLCMovieViewControllerControlsTest, TheAspectCycleAndTheCropByScreen) {
    struct Screen {
        kit::UserInterfaceIdiom idiom;
        kit::ScreenBounds bounds;
        std::optional<std::string> crop;
    };
    // The ratio alone does not give the crop: 375 by 667 is about 1.779, as close to 16:9 as 320
    // by 568 at 1.775, and yet has none. The expected crops belong to these sizes as listed, and
    // turning the first one round loses its crop too.
    const Screen screens[] = {
        {kit::UserInterfaceIdiom::phone, {320, 568}, "16:9"},
        {kit::UserInterfaceIdiom::pad, {768, 1024}, "4:3"},
        {kit::UserInterfaceIdiom::phone, {320, 480}, "16:10"},
        {kit::UserInterfaceIdiom::phone, {375, 667}, std::nullopt},
        {kit::UserInterfaceIdiom::phone, {568, 320}, std::nullopt},  // wider than high
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.bounds.width);
        // The idiom comes first and only a phone gets its bounds set. For the pad the assertion
        // checks that the idiom alone brings 768 by 1024.
        kit::Device::setUserInterfaceIdiom(screen.idiom);
        if (screen.idiom == kit::UserInterfaceIdiom::phone) kit::Device::setPhoneScreenBounds(screen.bounds);
        ASSERT_EQ(kit::Device::screenBounds(), screen.bounds);
        // A new player for each screen starts the cycle at the default ratio. No media is needed,
        // as the settings are read back from the media player itself.
        auto player = present(std::nullopt);
        auto& mp = *player->mediaPlayer();
        EXPECT_EQ(player->fullScreenButton->backgroundImageForState(kit::ControlState::normal),
                  kit::Image::named(C::kRatioButtonImage));
        EXPECT_EQ(player->fullScreenButton->backgroundImageForState(kit::ControlState::highlighted),
                  kit::Image::named(C::kRatioButtonHighlightImage));
        EXPECT_EQ(player->fullScreenButton->imageForState(kit::ControlState::normal),
                  kit::Image::named(C::kRatioIconImage));
        for (const char* image : {C::kRatioButtonImage, C::kRatioButtonHighlightImage, C::kRatioIconImage})
            EXPECT_TRUE(kit::Image::named(image)) << image << " is in the bundle";
        struct Press {
            std::optional<std::string> aspect, crop;
            std::string toast;
        };
        // The presses build on each other, and the sixth returns to no ratio and no crop. A crop
        // appears only with the fill: on the first screen it reads "16:9" in row five and is gone
        // again in row six.
        const Press presses[] = {
            {"4:3", std::nullopt, "Aspect Ratio: 4:3"},
            {"16:9", std::nullopt, "Aspect Ratio: 16:9"},
            {"16:10", std::nullopt, "Aspect Ratio: 16:10"},
            {"2.21:1", std::nullopt, "Aspect Ratio: 2.21:1"},
            {"FILL_TO_SCREEN", screen.crop, "Aspect Ration: Crop to fill screen"},
            {std::nullopt, std::nullopt, "Aspect Ration: Default"},
        };
        for (const Press& press : presses) {
            SCOPED_TRACE(press.toast);
            // Created anew for each press, so a message from the fill cannot count for the press
            // after it.
            kit::test::LogCapture log;
            ASSERT_TRUE(kit::test::tap(player->fullScreenButton));
            EXPECT_EQ(mp.videoAspectRatio(), press.aspect);
            EXPECT_EQ(mp.videoCropGeometry(), press.crop);
            EXPECT_EQ(toasts(*player), std::vector<std::string>{press.toast});
            // Both messages belong to a fill on a screen without a known crop, and must be absent
            // after every other press.
            bool unknown = press.aspect == "FILL_TO_SCREEN" && !screen.crop;
            EXPECT_EQ(log.contains("unknown screen format"), unknown);
            EXPECT_EQ(log.contains("can't crop"), unknown);
            // The toast has to be gone before the next press, or `toasts` would return two
            // messages there.
            kit::test::wait(C::kAspectToastDuration);
            kit::test::settle();
            EXPECT_TRUE(toasts(*player).empty());
        }
        dismissAll();
    }
}

// Each slider reaches its picture value through the wrapper (hue 270 is libVLC's -90), the
// brightness slider the screen's brightness at half its value; reset returns everything to the
// neutral picture and the screen to half brightness.
TEST_F(MVLCMovieViewControllerControlsTest, PictureAdjustmentsAndTheirReset) {
    auto player = present(fixture("picture.mp4", seconds(20)));
    auto& mp = *player->mediaPlayer();
    const std::pair<std::shared_ptr<kit::Label>, const char*> labels[] = {
        {player->hueLabel, "Hue"},
        {player->contrastLabel, "Contrast"},
        {player->brightnessLabel, "Brightness"},
        {player->saturationLabel, "Saturation"},
        {player->gammaLabel, "Gamma"},
    };
    for (const auto& [label, text] : labels) EXPECT_EQ(label->text(), text);

    // The view's hidden state and the flag are stored apart and have to agree, so both are checked
    // at each change.
    EXPECT_TRUE(player->videoFilterView->isHidden());
    EXPECT_TRUE(player->videoFiltersHidden());
    ASSERT_TRUE(kit::test::tap(player->videoFilterButton));
    EXPECT_FALSE(player->videoFilterView->isHidden());
    EXPECT_FALSE(player->videoFiltersHidden());

    // Pairs a slider with the getter its value has to reach. The brightness slider has no row
    // because it drives the screen and not the picture.
    struct Case {
        std::shared_ptr<VLCSlider> C::*slider;
        float value;
        float (kit::VLCMediaPlayer::*read)() const;
        float expected;
    };
    const Case cases[] = {
        {&C::hueSlider, 270, &kit::VLCMediaPlayer::hue, -90},
        {&C::hueSlider, 45.7f, &kit::VLCMediaPlayer::hue, 45},  // whole degrees
        {&C::contrastSlider, 1.5f, &kit::VLCMediaPlayer::contrast, 1.5f},
        {&C::saturationSlider, 2.5f, &kit::VLCMediaPlayer::saturation, 2.5f},
        {&C::gammaSlider, 4, &kit::VLCMediaPlayer::gamma, 4},
    };
    for (const Case& c : cases) {
        auto& slider = *(player.get()->*c.slider);
        slider.setValue(c.value);
        slider.sendActionsForControlEvents(kit::ControlEvent::valueChanged);
        EXPECT_FLOAT_EQ((mp.*c.read)(), c.expected) << c.value;
    }
    // Kept to show that moving the brightness slider leaves the picture's own brightness alone.
    float pictureBrightness = mp.brightness();
    player->brightnessSlider->setValue(1.6f);
    player->brightnessSlider->sendActionsForControlEvents(kit::ControlEvent::valueChanged);
    // The `f` matters: half of 1.6f is exactly 0.8f, while the double 0.8 differs from it by more
    // than this comparison allows.
    EXPECT_DOUBLE_EQ(kit::ScreenBrightness::brightness(), 0.8f);
    EXPECT_FLOAT_EQ(mp.brightness(), pictureBrightness);
    // Playing again refreshes the controls: the slider shows twice the screen's brightness.
    kit::ScreenBrightness::setBrightness(0.3);
    pause(*player);
    player->togglePlayOrPause();
    EXPECT_FLOAT_EQ(player->brightnessSlider->value(), 0.6f);

    ASSERT_TRUE(kit::test::tap(player->resetVideoFilterButton));
    EXPECT_DOUBLE_EQ(kit::ScreenBrightness::brightness(), 0.5);
    EXPECT_FLOAT_EQ(player->hueSlider->value(), 0);
    // Neutral is 1 for these four and 0 for the hue. The brightness slider fits in because it
    // shows twice the screen's 0.5.
    for (const auto& slider : {player->contrastSlider, player->brightnessSlider,
                               player->saturationSlider, player->gammaSlider})
        EXPECT_FLOAT_EQ(slider->value(), 1);
    EXPECT_FLOAT_EQ(mp.hue(), 0);
    for (auto read : {&kit::VLCMediaPlayer::contrast, &kit::VLCMediaPlayer::brightness,
                      &kit::VLCMediaPlayer::saturation, &kit::VLCMediaPlayer::gamma})
        EXPECT_FLOAT_EQ((mp.*read)(), 1);

    // A button as the sender matches none of the sliders: the action logs that and changes
    // nothing, which the brightness check after it confirms.
    kit::test::LogCapture log;
    player->videoFilterSliderAction(*player->playOrPauseButton);
    EXPECT_TRUE(log.contains("[Line "));
    EXPECT_TRUE(log.contains("unknown sender for videoFilterSliderAction"));
    EXPECT_DOUBLE_EQ(kit::ScreenBrightness::brightness(), 0.5);

    ASSERT_TRUE(kit::test::tap(player->videoFilterButton));
    EXPECT_TRUE(player->videoFilterView->isHidden());
    EXPECT_TRUE(player->videoFiltersHidden());
}

// The elapsed time of a position, and the slider and remaining time of `mediaPosition`.
TEST_F(MVLCMovieViewControllerControlsTest, TimeTexts) {
    // The text is position times length: 0.5 of 7450000 ms is 3725 s, shown as 1:02:05. The hour
    // appears only from 3600 s on, so 3599 s still reads 59:59.
    const std::tuple<float, long long, std::string> elapsed[] = {
        {0, 60000, "00:00"},
        {0.5f, 118000, "00:59"},
        {1, 3599000, "59:59"},
        {1, 3600000, "1:00:00"},
        {0.5f, 7450000, "1:02:05"},
        {0.5f, 0, "00:00"},  // no length yet
    };
    for (const auto& [position, length, text] : elapsed)
        EXPECT_EQ(C::elapsedTimeText(position, length), text) << position << " " << length;

    auto player = present(fixture("time.mp4", seconds(10)));
    // the time callback writes the remaining time once some time passed
    ASSERT_TRUE(waitFor([&] {
        // The pattern fits "-00:09" but not "-00:10", so with ten seconds of media it matches only
        // after playback has advanced.
        const auto& title = player->remainingTimeLabel->title();
        return title.size() == 6 && title.starts_with("-00:0");
    }));
    ASSERT_TRUE(waitFor([&] { return player->mediaPlayer()->length() >= 9000; }));
    // Paused so that no time callback overwrites the slider and label values set by hand from here
    // on. No event is sent, so playback stays put while the position is read from the slider.
    pause(*player);
    player->positionSlider->setValue(0.5f);
    EXPECT_FLOAT_EQ(player->currentPosition(), 0.5f);
    EXPECT_EQ(player->currentTime(), C::elapsedTimeText(0.5f, player->mediaPlayer()->length()));
    EXPECT_EQ(player->currentTime(), "00:05");

    // A marker text, to show that the label is left untouched.
    player->remainingTimeLabel->setTitle("kept");
    player->mediaPosition(5000);  // no duration: nothing
    EXPECT_EQ(player->remainingTimeLabel->title(), "kept");
    EXPECT_FLOAT_EQ(player->positionSlider->value(), 0.5f);
    // The label shows duration minus time: 3725000 - 125000 leaves 3600 s, or 1:00:00, and one
    // second less gives 59:59 with two spaces before it, which keeps the width of seven
    // characters. The slider gets time divided by duration.
    const std::tuple<std::uint64_t, std::uint64_t, float, std::string> positions[] = {
        {3725000, 0, 0, "1:02:05"},
        {3725000, 65000, 65000.0f / 3725000, "1:01:00"},
        {3725000, 125000, 125000.0f / 3725000, "1:00:00"},
        {3725000, 126000, 126000.0f / 3725000, "  59:59"},
        {60000, 1000, 1.0f / 60, "  00:59"},
    };
    for (const auto& [duration, at, slider, text] : positions) {
        player->setVideoDuration(duration);
        player->mediaPosition(at);
        EXPECT_EQ(player->remainingTimeLabel->title(), text) << at;
        EXPECT_FLOAT_EQ(player->positionSlider->value(), slider) << at;
    }
}

}  // namespace
}  // namespace tavrin
