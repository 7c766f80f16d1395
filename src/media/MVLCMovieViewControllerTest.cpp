/*
 * Plays small generated movies through the player controller and checks what it does to the media
 * player, the page behind it, the relay session and the screen. A playback test writes a movie
 * into the sandbox, presents a new player over the root controller, waits on the main run loop
 * until the media player's state history shows what it needs, and then acts on the player. The
 * fixture owns the state that the rounds of a looped test share: the page's call log and the
 * clear-screen counter have to be reset between rounds, and a player is dismissed and given time
 * to leave before the next is presented.
 */
#include "media/MVLCMovieViewController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/device/Device.h"
#include "kit/device/RemoteControlEvents.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/SystemTimeZone.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/media/MediaFixtureTestSupport.h"
#include "kit/device/Application.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Button.h"
#include "kit/ui/Image.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/Toast.h"
#include "media/MediaRelay.h"
#include "media/MoviePlayerTestSupport.h"
#include "media/MovieAppearance.h"
#include "media/MovieMediaOptions.h"
#include "media/MovieViewNibs.h"
#include "media/VLCFrostedGlasView.h"
#include "media/VLCScrubbingSlider.h"
#include "media/VLCSlider.h"
#include "kit/media/VLCVideoView.h"

namespace tavrin {
namespace {

using State = kit::VLCMediaPlayerState;

// A page that writes down what the player tells it instead of acting on it. Setters include the
// value in the text, so one comparison with a list of strings checks the calls, their arguments
// and their order together.
class RecordingPage : public MoviePlayerPage {
  public:
    std::int64_t fileSize() const override { return 10; }
    std::int64_t totalSize() const override { return 20; }
    void setBFileDownload(bool v) override { calls.push_back(v ? "download YES" : "download NO"); }
    void setIsDownloadReady(bool v) override { calls.push_back(v ? "ready YES" : "ready NO"); }
    void setActionSheetIsShowing(bool v) override { calls.push_back(v ? "sheet YES" : "sheet NO"); }
    void cancelConnection() override { calls.push_back("cancel"); }
    void resetChildViewControllers() override { calls.push_back("reset"); }
    // In order of arrival. The fixture has one page for the whole test, so a test that loops over
    // several players has to clear this before each round.
    std::vector<std::string> calls;
};

// Sets up the relay, a root controller in the key window and a page for each test. Tests that need
// a playing movie go through fixture() and present(), and those that look at the controller alone
// create it directly.
class MVLCMovieViewControllerTest : public ::testing::Test {
  protected:
    // The callback given to the set-up counts the player's requests to clear the screen, which
    // lets a test check how many were made. The root has to be in the key window before present()
    // can put a player over it.
    void SetUp() override {
        test::setUpMoviePlayerTest(relay_, [this] { ++clearScreens_; });
        root_ = std::make_shared<kit::ViewController>();
        window_ = kit::test::showInKeyWindow(root_);
    }
    void TearDown() override { test::tearDownMoviePlayerTest(); }

    // A movie that cannot be made is recorded as a failure with the maker's error text, but the
    // path is still returned, so the test runs on and is likely to fail again at its first wait.
    std::string fixture(const std::string& name, kit::test::MediaFixtureShape shape = {}) {
        std::string path = sandbox_.path() + "/" + name;
        std::string error;
        EXPECT_TRUE(kit::test::makeMediaFixture(path, shape, &error)) << error;
        return path;
    }
    // Serves the main run loop while waiting, and returns false if the predicate still does not
    // hold at the limit of 60. Callers wrap it in ASSERT_TRUE, since the checks after a wait that
    // ran out would mean nothing. The predicate runs repeatedly, so any side effect in it must
    // bear repetition.
    static bool waitFor(const std::function<bool()>& predicate) {
        return kit::RunLoop::main()->runUntil(predicate, 60);
    }
    // Hands over the address, the page and the cached flag before presenting, so that they are in
    // place when the player comes on screen. It returns without waiting for playback: callers wait
    // for the state they need.
    std::shared_ptr<MVLCMovieViewController> present(const kit::URL& url, bool withPage,
                                                     bool cached = false) {
        auto player = MVLCMovieViewController::create();
        player->setUrl(url);
        if (withPage) player->setReturnView(page_);
        player->setIsCached(cached);
        root_->presentViewController(player, false);
        kit::test::settle();
        return player;
    }
    // Searches the whole history and not the current state, so a state that came and went between
    // two polls still counts. For the same reason it cannot tell a second arrival from the first:
    // once a player has played, asking for playing is true at once.
    static bool reached(const MVLCMovieViewController& player, State state) {
        const auto& history = player.mediaPlayer()->stateHistory();
        return std::find(history.begin(), history.end(), state) != history.end();
    }

    // Members are destroyed in reverse order of declaration, so the clock and the sandbox,
    // declared first, outlast the page, the root controller and the window.
    kit::test::ManualClockScope clock_;
    kit::test::TemporarySandbox sandbox_;
    std::shared_ptr<MediaRelay> relay_ = std::make_shared<MediaRelay>();
    std::shared_ptr<RecordingPage> page_ = std::make_shared<RecordingPage>();
    std::shared_ptr<kit::ViewController> root_;
    std::shared_ptr<kit::Window> window_;
    // Raised by the callback installed in SetUp. A test that loops has to set it back to 0 for
    // each round.
    int clearScreens_ = 0;
};

TEST_F(MVLCMovieViewControllerTest, TheInterfaceFileFollowsTheIdiomAndConnectsTheOutlets) {
    // The idiom is set before the controller is created, because the name of the interface file is
    // checked before the view is loaded.
    for (auto idiom : {kit::UserInterfaceIdiom::pad, kit::UserInterfaceIdiom::phone}) {
        kit::Device::setUserInterfaceIdiom(idiom);
        auto player = MVLCMovieViewController::create();
        EXPECT_EQ(player->nibName(), idiom == kit::UserInterfaceIdiom::pad
                                         ? MVLCMovieViewController::kPadNib
                                         : MVLCMovieViewController::kPhoneNib);
        // Loads the view, which connects the outlets. The player is never presented here, so the
        // checks below hold from loading alone.
        player->view();
        // A braced list needs one element type, hence the casts of the sliders, the buttons and
        // the panel to a plain view pointer.
        for (const auto& outlet :
             {player->movieView, player->HUDView, player->topView, player->statusBarView,
              std::shared_ptr<kit::View>(player->positionSlider), std::shared_ptr<kit::View>(player->videoFilterView),
              std::shared_ptr<kit::View>(player->playOrPauseButton),
              std::shared_ptr<kit::View>(player->gammaSlider),
              std::shared_ptr<kit::View>(player->resetVideoFilterButton)})
            EXPECT_TRUE(outlet);
        EXPECT_TRUE(player->remainingTimeLabel);
        EXPECT_TRUE(player->hudVisibility());
        EXPECT_TRUE(MVLCMovieViewController::moviePlayerActive());
        EXPECT_EQ(player->positionSlider->thumbImageForState(kit::ControlState::normal),
                  kit::Image::named(MVLCMovieViewController::kSliderHandleImage));
        EXPECT_EQ(player->mediaPlayer()->videoView() != nullptr, true);
    }
}

// A page's media plays with the per-media options, to its end; the HUD is shown with the play
// image, the media reloaded, and play starts it again from the beginning.
TEST_F(MVLCMovieViewControllerTest, APageMediaGetsItsOptionsPlaysToItsEndAndIsReloaded) {
    auto path = fixture("a.mp4");
    auto player = present(kit::URL::fileURLWithPath(path), true);
    ASSERT_TRUE(waitFor([&] { return reached(*player, State::playing); }));
    // Kept so that the wait below can tell the reloaded media from this one.
    auto first = player->mediaPlayer()->media();
    // Compares the whole list, so an extra option or a different order fails too.
    EXPECT_EQ(first->optionTexts(),
              (std::vector<std::string>{"socks=127.0.0.1:9150",
                                        std::string("http-user-agent=") +
                                            MovieMediaOptions::kPadMediaUserAgent,
                                        "network-caching=999", "avcodec-skiploopfilter=3"}));
    EXPECT_TRUE(kit::Application::shared().isIdleTimerDisabled());
    // The toast is looked for among the direct subviews of the player's view and told from other
    // toasts by its message.
    bool slowToast = false;
    for (const auto& sub : player->view()->subviews())
        if (auto t = std::dynamic_pointer_cast<kit::Toast>(sub))
            slowToast |= t->message() == MovieAppearance::kSlowStreamMessage;
    EXPECT_TRUE(slowToast);

    // Hidden on purpose: the HUD found visible after the wait was then brought up by the end of
    // the movie and not left over from the start.
    player->setHudVisibility(false);
    // Both conditions are needed. A stop alone could be seen before the media is replaced, and a
    // new media alone before the player has come to rest.
    ASSERT_TRUE(waitFor([&] {
        return player->mediaPlayer()->media() != first &&
               player->mediaPlayer()->state() == State::stopped;
    }));
    EXPECT_TRUE(player->hudVisibility());
    EXPECT_EQ(player->playOrPauseButton->imageForState(kit::ControlState::normal),
              kit::Image::named(MVLCMovieViewController::kPlayImage));
    // As many options as the first media had, so the reload applied them again.
    EXPECT_EQ(player->mediaPlayer()->media()->optionTexts().size(), 4u);
    EXPECT_FALSE(player->isToastVisible());

    // The history already holds the first playback, so reached() would be true at once. The wait
    // is for the count to rise: with 1 so far, it ends at 2.
    auto playsSoFar = std::count(player->mediaPlayer()->stateHistory().begin(),
                                 player->mediaPlayer()->stateHistory().end(), State::playing);
    player->togglePlayOrPause();
    ASSERT_TRUE(waitFor([&] {
        return std::count(player->mediaPlayer()->stateHistory().begin(),
                          player->mediaPlayer()->stateHistory().end(),
                          State::playing) > playsSoFar;
    }));
    // Playback resumed at the end would report a position close to 1.
    EXPECT_LT(player->mediaPlayer()->position(), 0.9f);
}

// An AC-3 track switches the audio off with its toast; the unchecked time zone leaves it on.
TEST_F(MVLCMovieViewControllerTest, APatentedAudioCodecSwitchesTheAudioOff) {
    kit::test::MediaFixtureShape shape;
    shape.format = "matroska";
    // Two tracks of the same codec show what is repeated for them: in the checked zone the
    // no-audio option is expected twice, but the toast once.
    shape.audioCodecs = {"ac3", "ac3"};
    auto path = fixture("ac3.mkv", shape);
    for (const char* zone : {"Europe/Berlin", "Asia/Karachi"}) {
        SCOPED_TRACE(zone);
        // Set before the player exists, so that the zone is in force when the media gets its
        // options.
        kit::SystemTimeZone::setNameForTesting(std::string(zone));
        auto player = present(kit::URL::fileURLWithPath(path), false);
        ASSERT_TRUE(waitFor([&] { return reached(*player, State::playing); }));
        const auto& texts = player->mediaPlayer()->media()->optionTexts();
        bool checked = std::string(zone) != MovieMediaOptions::kUncheckedTimeZone;
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "no-audio"), checked ? 2 : 0);
        int toasts = 0;
        for (const auto& sub : player->view()->subviews())
            if (auto t = std::dynamic_pointer_cast<kit::Toast>(sub))
                toasts += t->message() == MovieAppearance::kPatentedAudioMessage;
        EXPECT_EQ(toasts, checked ? 1 : 0);
        // Lets the dismissal finish, so that the next round presents over a root that is free
        // again.
        player->dismiss();
        kit::test::wait(1);
    }
}

// A media libVLC cannot play, and a refused scheme, end in the playback error; from then on the
// controls and the lifecycle notifications change nothing.
TEST_F(MVLCMovieViewControllerTest, APlaybackErrorShowsItsAlertAndEndsTheControls) {
    auto missing = sandbox_.path() + "/missing.mp4";
    for (const auto& url : {kit::URL::fileURLWithPath(missing), *kit::URL::URLWithString("rtsp://127.0.0.1:1/x")}) {
        SCOPED_TRACE(url.absoluteString());
        auto player = present(url, true);
        // libVLC's own dialog may come too: it is taken away until the player's alert is on top.
        ASSERT_TRUE(waitFor([&] {
            auto top = kit::test::topAlert();
            // Runs at each poll, so several foreign alerts are taken away one after the other. The
            // player's own alert is left up for the checks that follow.
            if (top && top->title() != "Playback Error") top->dismissWithClickedButtonIndex(0, false);
            return player->isDone() && top && top->title() == "Playback Error";
        }));
        auto alert = kit::test::topAlert();
        EXPECT_EQ(alert->message(), "Could not play the specified URL: " + url.absoluteString());
        EXPECT_FALSE(MVLCMovieViewController::moviePlayerActive());
        // Taken once the player is done. Comparing it after settling shows that none of the three
        // calls below led to a new state, not even a passing one.
        auto history = player->mediaPlayer()->stateHistory();
        player->togglePlayOrPause();
        player->appClosing();
        player->appOpening();
        kit::test::settle();
        EXPECT_EQ(player->mediaPlayer()->stateHistory(), history);
        // A player that is still active does ask for the screen to be cleared when the app closes
        // and opens again; one that is done must not.
        EXPECT_EQ(clearScreens_, 0);
        // An alert left up could be taken by the next round for its own, since the wait there
        // looks at the title alone and not at the address in the message.
        kit::test::clearOverlays();
        player->dismiss();
        kit::test::wait(1);
    }
}

// Going to the background keeps the audio (no video track, the first one back on return) or stops
// playback, also from pause.
TEST_F(MVLCMovieViewControllerTest, AppClosingKeepsTheAudioOrStops) {
    kit::test::MediaFixtureShape shape;
    // Long enough that the movie does not end by itself and stop the player during the checks.
    shape.seconds = 30;
    auto path = fixture("long.mp4", shape);
    struct Case {
        bool backgroundAudio;
        bool pausedFirst;
    };
    for (const Case& c : {Case{true, false}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << c.backgroundAudio << c.pausedFirst);
        kit::UserDefaults::standard()->setBool(c.backgroundAudio, "backgroundAudioPlayback");
        auto player = present(kit::URL::fileURLWithPath(path), true);
        auto& mp = *player->mediaPlayer();
        // The track list also has a negative entry that stands for no video, so more than one
        // entry means that a real track has been found. Without this wait there might be no track
        // yet to switch off and back on.
        ASSERT_TRUE(waitFor([&] { return reached(*player, State::playing) && mp.videoTrackIndexes().size() > 1; }));
        if (c.pausedFirst) {
            mp.pause();
            // libVLC may report buffering after the pause: the pause itself is what counts.
            ASSERT_TRUE(waitFor([&] { return reached(*player, State::paused); }));
        }
        player->appClosing();
        if (c.backgroundAudio) {
            EXPECT_TRUE(MVLCMovieViewController::moviePlayerActive());
            EXPECT_EQ(mp.currentVideoTrackIndex(), -1);
            player->appOpening();
            // The first index that is not negative: for a list of -1, 0 it is 0. The player is
            // expected to choose the same one on return.
            int first = -1;
            for (int id : mp.videoTrackIndexes())
                if (id >= 0) { first = id; break; }
            EXPECT_EQ(mp.currentVideoTrackIndex(), first);
            EXPECT_EQ(clearScreens_, 1);
        } else {
            // The flag has to be down as soon as appClosing returns, while the stop itself is
            // reported by libVLC later and is waited for.
            EXPECT_FALSE(MVLCMovieViewController::moviePlayerActive());
            ASSERT_TRUE(waitFor([&] { return mp.state() == State::stopped; }));
            EXPECT_FALSE(mp.isPlaying());
        }
        clearScreens_ = 0;
        player->dismiss();
        kit::test::wait(1);
    }
}

// Dismissal resets the page; a cached file goes; on the phone the toolbar and the pager hear of it
// after the dismissal completed; the relay session ends.
TEST_F(MVLCMovieViewControllerTest, DismissalResetsThePageAndEndsTheSession) {
    struct Case {
        kit::UserInterfaceIdiom idiom;
        bool cached;
    };
    for (const Case& c : {Case{kit::UserInterfaceIdiom::pad, false},
                          Case{kit::UserInterfaceIdiom::phone, true}}) {
        SCOPED_TRACE(c.cached);
        kit::Device::setUserInterfaceIdiom(c.idiom);
        auto path = fixture(c.cached ? "cached.mp4" : "kept.mp4");
        // Drops the calls of the round before, because the list is compared as a whole below.
        page_->calls.clear();
        int posted = 0;
        // The check inside the observer fixes the order on the phone: when the notification
        // arrives, the page must not have been reset yet.
        auto token = kit::NotificationCenter::defaultCenter()->addObserver(
            "hideNavigationBarAtFullHeight", nullptr, [&](const auto&) {
                ++posted;
                EXPECT_TRUE(std::find(page_->calls.begin(), page_->calls.end(), "reset") ==
                            page_->calls.end());
            });
        auto player = present(kit::URL::fileURLWithPath(path), true, c.cached);
        ASSERT_TRUE(waitFor([&] { return reached(*player, State::playing); }));
        player->dismiss();
        // Checked before any time passes: these four calls are made within dismiss() itself, while
        // the notification and the reset are still to come.
        EXPECT_EQ(page_->calls, (std::vector<std::string>{"download NO", "ready NO", "sheet NO",
                                                          "cancel"}));
        EXPECT_EQ(posted, 0);
        EXPECT_FALSE(kit::RemoteControlEvents::isReceiving());
        EXPECT_FALSE(player->url());
        // Gives the dismissal time to complete, which is when the deferred steps run.
        kit::test::wait(1);
        bool phone = c.idiom == kit::UserInterfaceIdiom::phone;
        EXPECT_EQ(posted, phone ? 1 : 0);
        // On the phone the reset is the last call. On the pad it stays at cancel, so no reset
        // follows there.
        EXPECT_EQ(page_->calls.back(), phone ? "reset" : "cancel");
        // Exactly one of the two holds: with cached true the file must be gone, with cached false
        // it must still exist.
        EXPECT_EQ(std::filesystem::exists(path), !c.cached);
        EXPECT_FALSE(root_->presentedViewController());
        EXPECT_FALSE(player->mediaPlayer()->isPlaying());
    }
}

// The person's taps: play/pause pauses and resumes, Done dismisses the player.
TEST_F(MVLCMovieViewControllerTest, TheDoneAndPlayButtonsAnswerTaps) {
    auto player = present(kit::URL::fileURLWithPath(fixture("tapped.mp4")), true);
    ASSERT_TRUE(waitFor([&] { return reached(*player, State::playing); }));
    ASSERT_TRUE(kit::test::tap(player->playOrPauseButton));
    // The pause takes effect some time after the tap. Tapping again before it has would toggle a
    // player that still counts as playing.
    ASSERT_TRUE(waitFor([&] { return !player->mediaPlayer()->isPlaying(); }));
    ASSERT_TRUE(kit::test::tap(player->playOrPauseButton));
    ASSERT_TRUE(waitFor([&] { return player->mediaPlayer()->isPlaying(); }));
    ASSERT_TRUE(kit::test::tap(player->doneButton));
    // The address is dropped during the tap, whereas the player leaves the screen only after the
    // wait.
    EXPECT_FALSE(player->url());
    kit::test::wait(1);
    EXPECT_FALSE(root_->presentedViewController());
}

TEST_F(MVLCMovieViewControllerTest, OrientationsFollowTheLock) {
    auto player = MVLCMovieViewController::create();
    // The masks are sums of bits: 30 is 2 + 4 + 8 + 16, and 24 is 8 + 16. Locking therefore
    // removes two orientations, portrait among them, and keeps landscape left.
    EXPECT_EQ(player->supportedInterfaceOrientations(), 30u);
    // Stored as the text YES, not as a boolean, and changed after the player was created: the
    // second answer differs, so the setting is read when the question is asked.
    kit::UserDefaults::standard()->setObject(kit::Value("YES"), "lockorientation");
    EXPECT_EQ(player->supportedInterfaceOrientations(), 24u);
    EXPECT_FALSE(player->shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation::portrait));
    EXPECT_TRUE(player->shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation::landscapeLeft));
    // The outlets exist only once the view is loaded, and the rotation check compares against
    // movieView.
    player->view();
    player->willRotateToInterfaceOrientation(kit::InterfaceOrientation::landscapeLeft, 0.3);
    EXPECT_EQ(player->mediaPlayer()->videoView()->superview(), player->movieView);
}

}  // namespace
}  // namespace tavrin
