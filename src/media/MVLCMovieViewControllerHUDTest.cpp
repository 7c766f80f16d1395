// The player's HUD, gestures, remote controls and hold-to-seek, on real libVLC (dummy outputs)
// with movies made by FFmpeg at test time, on the manual clock.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "kit/device/Application.h"
#include "kit/device/RemoteControlEvents.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/Timer.h"
#include "kit/foundation/UniqueFd.h"
#include "kit/media/MediaFixtureTestSupport.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Button.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/SwipeGestureRecognizer.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/TestDriver.h"
#include "media/MVLCMovieViewController.h"
#include "media/MediaRelay.h"
#include "media/MoviePlayerTestSupport.h"
#include "media/VLCFrostedGlasView.h"

namespace tavrin {
namespace {

using State = kit::VLCMediaPlayerState;
using C = MVLCMovieViewController;

class MVLCMovieViewControllerHUDTest : public kit::test::KeyWindowTest {
  protected:
    void SetUp() override {
        kit::test::KeyWindowTest::SetUp();
        test::setUpMoviePlayerTest(relay_, [] {});
        kit::RemoteControlEvents::reset();
    }
    void TearDown() override {
        if (player_ && !player_->isDone()) player_->dismiss();
        kit::test::wait(1);
        test::tearDownMoviePlayerTest();
        kit::RemoteControlEvents::reset();
        kit::test::KeyWindowTest::TearDown();
    }

    // A 30 s movie from the file manager (no page), playing.
    std::shared_ptr<C> playMovie() {
        kit::test::MediaFixtureShape shape;
        shape.seconds = 30;
        std::string path = sandbox_.path() + "/movie.mp4";
        std::string error;
        EXPECT_TRUE(kit::test::makeMediaFixture(path, shape, &error)) << error;
        player_ = C::create();
        player_->setUrl(kit::URL::fileURLWithPath(path));
        root->presentViewController(player_, false);
        kit::test::settle();
        EXPECT_TRUE(arrives(State::playing, 0));
        return player_;
    }
    // Waits until `state` arrives after the first `from` states of the history (libVLC may
    // report buffering after it: the state itself is what counts).
    bool arrives(State state, std::size_t from) {
        return waitFor([&] {
            const auto& history = player_->mediaPlayer()->stateHistory();
            return std::find(history.begin() + std::min(from, history.size()), history.end(),
                             state) != history.end();
        });
    }
    static bool waitFor(const std::function<bool()>& predicate) {
        return kit::RunLoop::main()->runUntil(predicate, 60);
    }
    // Waits until libVLC's time is within a fraction of a jump of `ms`.
    bool timeReaches(long long ms) {
        return waitFor([&] { return std::llabs(player_->mediaPlayer()->time() - ms) < 500; });
    }
    void pauseAndSettle() {
        auto from = player_->mediaPlayer()->stateHistory().size();
        player_->mediaPlayer()->pause();
        ASSERT_TRUE(arrives(State::paused, from));
    }

    kit::test::TemporarySandbox sandbox_;
    std::shared_ptr<MediaRelay> relay_ = std::make_shared<MediaRelay>();
    std::shared_ptr<C> player_;
};

std::string describe(const kit::GestureRecognizer& r) {
    std::ostringstream out;
    out << r.className();
    if (auto* tap = dynamic_cast<const kit::TapGestureRecognizer*>(&r))
        out << " taps " << tap->numberOfTapsRequired() << " fingers " << tap->numberOfTouchesRequired();
    if (auto* swipe = dynamic_cast<const kit::SwipeGestureRecognizer*>(&r))
        out << " direction " << swipe->direction() << " fingers " << swipe->numberOfTouchesRequired();
    return out.str();
}

// The gestures are there once the view loaded, each reached by its own fingers; a tap toggles
// the HUD through its two named animations, whose views are hidden only once the fade-out has
// finished, and the picture panel goes with the HUD.
TEST_F(MVLCMovieViewControllerHUDTest, ATapFadesTheHUDOutAndInWithItsNamedAnimations) {
    auto player = playMovie();
    ASSERT_TRUE(player->hudVisibility());
    EXPECT_EQ(player->volumeSlider->className(), "VolumeView");

    std::vector<std::string> onMovie, onRoot;
    for (const auto& r : player->movieView->gestureRecognizers()) onMovie.push_back(describe(*r));
    for (const auto& r : player->view()->gestureRecognizers()) onRoot.push_back(describe(*r));
    EXPECT_EQ(onMovie, (std::vector<std::string>{
                           "TapGestureRecognizer taps 1 fingers 1",
                           "SwipeGestureRecognizer direction 1 fingers 2",  // right: faster
                           "SwipeGestureRecognizer direction 2 fingers 2",  // left: back to normal
                           "SwipeGestureRecognizer direction 4 fingers 2",  // up: next audio track
                           "SwipeGestureRecognizer direction 8 fingers 2",  // down: previous one
                           "SwipeGestureRecognizer direction 1 fingers 3",  // right: next subtitle
                           "SwipeGestureRecognizer direction 2 fingers 3",  // left: previous one
                       }));
    EXPECT_EQ(onRoot, (std::vector<std::string>{"TapGestureRecognizer taps 2 fingers 2"}));
    // Each swipe of the table reaches its own recognizer and no other.
    auto& swipes = player->movieView->gestureRecognizers();
    std::vector<int> fired(swipes.size(), 0);
    for (std::size_t i = 1; i < swipes.size(); ++i)
        swipes[i]->addTarget([&fired, i](kit::GestureRecognizer&) { ++fired[i]; });
    for (std::size_t i = 1; i < swipes.size(); ++i) {
        auto& swipe = static_cast<kit::SwipeGestureRecognizer&>(*swipes[i]);
        ASSERT_TRUE(kit::test::swipe(player->movieView, swipe.direction(), swipe.numberOfTouchesRequired()));
        std::vector<int> expected(swipes.size(), 0);
        for (std::size_t j = 1; j <= i; ++j) expected[j] = 1;
        EXPECT_EQ(fired, expected) << describe(swipe);
    }
    EXPECT_TRUE(player->hudVisibility()) << "swipes leave the HUD alone";
    // And the two-finger swipes step the speed.
    ASSERT_TRUE(kit::test::swipe(player->movieView, kit::SwipeDirection::right, 2));
    EXPECT_FLOAT_EQ(player->mediaPlayer()->rate(), 1.25f);
    ASSERT_TRUE(kit::test::swipe(player->movieView, kit::SwipeDirection::left, 2));
    EXPECT_FLOAT_EQ(player->mediaPlayer()->rate(), 1.0f);

    // The panel is up when the tap comes.
    player->videoFilterView->setHidden(false);
    kit::Animation::clearRecorded();
    ASSERT_TRUE(kit::test::tap(player->movieView));
    EXPECT_FALSE(player->hudVisibility());
    ASSERT_FALSE(kit::Animation::recorded().empty());
    EXPECT_EQ(kit::Animation::recorded().back().name, C::kHUDFadeOutAnimation);
    for (const auto& v : {player->HUDView, player->topView, player->statusBarView}) EXPECT_EQ(v->alpha(), 0);
    EXPECT_TRUE(player->videoFilterView->isHidden());
    EXPECT_TRUE(player->videoFiltersHidden());
    EXPECT_TRUE(kit::Application::shared().isStatusBarHidden());
    EXPECT_EQ(kit::Application::shared().statusBarAnimation(), kit::StatusBarAnimation::fade);
    clock.advance(kit::Animation::kDefaultDuration - 0.01);
    EXPECT_FALSE(player->HUDView->isHidden()) << "still fading";
    EXPECT_FALSE(player->topView->isHidden());
    clock.advance(0.01);
    EXPECT_TRUE(player->HUDView->isHidden());
    EXPECT_TRUE(player->topView->isHidden());

    ASSERT_TRUE(kit::test::tap(player->movieView));
    EXPECT_TRUE(player->hudVisibility());
    EXPECT_EQ(kit::Animation::recorded().back().name, C::kHUDFadeInAnimation);
    EXPECT_EQ(player->HUDView->alpha(), 1);
    EXPECT_EQ(player->topView->alpha(), 0.9);
    EXPECT_EQ(player->statusBarView->alpha(), 0.9);
    EXPECT_FALSE(kit::Application::shared().isStatusBarHidden());
    EXPECT_TRUE(player->HUDView->isHidden()) << "unhidden as the fade-in starts";
    clock.advance(0);
    EXPECT_FALSE(player->HUDView->isHidden());
    EXPECT_FALSE(player->topView->isHidden());
    EXPECT_TRUE(player->videoFilterView->isHidden()) << "the panel stays down until asked for";

    // A fade-out that a fade-in cuts short hides nothing.
    player->toggleHUDVisibility();
    player->toggleHUDVisibility();
    clock.advance(1);
    EXPECT_TRUE(player->hudVisibility());
    EXPECT_FALSE(player->HUDView->isHidden());
    EXPECT_EQ(player->HUDView->alpha(), 1);

    player->hideHUDAfterDelay();
    EXPECT_FALSE(player->hudVisibility());
    clock.advance(1);
    EXPECT_TRUE(player->HUDView->isHidden());
    EXPECT_TRUE(kit::Application::shared().isStatusBarHidden());

    // The status bar comes back with the screen behind the player.
    player->dismiss();
    clock.advance(1);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(kit::Application::shared().isStatusBarHidden());
    EXPECT_EQ(kit::Application::shared().statusBarAnimation(), kit::StatusBarAnimation::none);
}

// The remote controls toggle play and pause (a pause while paused plays), start and end
// hold-to-seek, are logged, and act no more once the player is done.
TEST_F(MVLCMovieViewControllerHUDTest, RemoteEventsToggleAndSeekUntilThePlayerIsDone) {
    auto player = playMovie();
    ASSERT_TRUE(player->isFirstResponder());
    kit::test::LogCapture log;
    struct Step {
        kit::EventSubtype subtype;
        State after;
    };
    const Step steps[] = {
        {kit::EventSubtype::remoteControlPause, State::paused},
        {kit::EventSubtype::remoteControlPause, State::playing},  // a pause while paused plays
        {kit::EventSubtype::remoteControlStop, State::paused},
        {kit::EventSubtype::remoteControlTogglePlayPause, State::playing},
        {kit::EventSubtype::remoteControlPlay, State::paused},
        {kit::EventSubtype::remoteControlPlay, State::playing},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.subtype));
        auto from = player->mediaPlayer()->stateHistory().size();
        ASSERT_TRUE(kit::test::remoteControl(step.subtype));
        ASSERT_TRUE(arrives(step.after, from));
        EXPECT_TRUE(log.contains("MVLCMovieViewController::remoteControlReceivedWithEvent [Line ") &&
                    log.contains("UIEventTypeRemoteControl: 2 - " +
                                 std::to_string(static_cast<int>(step.subtype))));
    }
    for (auto [begin, end] : {std::pair{kit::EventSubtype::remoteControlBeginSeekingForward,
                                        kit::EventSubtype::remoteControlEndSeekingForward},
                              std::pair{kit::EventSubtype::remoteControlBeginSeekingBackward,
                                        kit::EventSubtype::remoteControlEndSeekingBackward}}) {
        ASSERT_TRUE(kit::test::remoteControl(begin));
        ASSERT_TRUE(player->holdTimer());
        auto timer = player->holdTimer();
        ASSERT_TRUE(kit::test::remoteControl(end));
        EXPECT_FALSE(player->holdTimer());
        EXPECT_FALSE(timer->isValid());
    }
    // Next and previous do nothing, nor does an event of another type.
    auto history = player->mediaPlayer()->stateHistory();
    ASSERT_TRUE(kit::test::remoteControl(kit::EventSubtype::remoteControlNextTrack));
    ASSERT_TRUE(kit::test::remoteControl(kit::EventSubtype::remoteControlPreviousTrack));
    player->remoteControlReceivedWithEvent({kit::EventType::motion, kit::EventSubtype::remoteControlPause});
    EXPECT_TRUE(player->mediaPlayer()->isPlaying());

    auto from = player->mediaPlayer()->stateHistory().size();
    player->dismiss();
    ASSERT_TRUE(arrives(State::stopped, from));
    EXPECT_FALSE(kit::test::remoteControl(kit::EventSubtype::remoteControlPlay))
        << "the app no longer receives them";
    history = player->mediaPlayer()->stateHistory();
    for (auto subtype : {kit::EventSubtype::remoteControlPlay, kit::EventSubtype::remoteControlTogglePlayPause,
                         kit::EventSubtype::remoteControlBeginSeekingForward})
        player->remoteControlReceivedWithEvent({kit::EventType::remoteControl, subtype});
    EXPECT_FALSE(player->holdTimer());
    kit::test::settle();
    EXPECT_EQ(player->mediaPlayer()->stateHistory(), history);
    EXPECT_FALSE(player->mediaPlayer()->isPlaying());
}

// Hold-to-seek jumps 2 s at once and again every 0.4 s until it ends; a second begin replaces
// the running timer, so the jumps do not double.
TEST_F(MVLCMovieViewControllerHUDTest, HoldToSeekJumpsEveryFewTenthsUntilItEnds) {
    auto player = playMovie();
    pauseAndSettle();
    auto& mp = *player->mediaPlayer();
    ASSERT_TRUE(mp.isSeekable());
    long long t = mp.time() + 10000;
    mp.jumpForward(10);  // away from the start, so that the backward jumps have room
    ASSERT_TRUE(timeReaches(t));

    player->beginSeekingForward();
    ASSERT_TRUE(timeReaches(t + 2000)) << "the first jump comes at once";
    clock.advance(C::kHoldSeekInterval - 0.01);
    EXPECT_LT(std::llabs(mp.time() - (t + 2000)), 500) << "no jump before the interval";
    clock.advance(0.01);
    ASSERT_TRUE(timeReaches(t + 4000));
    clock.advance(C::kHoldSeekInterval);
    ASSERT_TRUE(timeReaches(t + 6000));

    auto first = player->holdTimer();
    player->beginSeekingForward();
    ASSERT_TRUE(timeReaches(t + 8000));
    EXPECT_FALSE(first->isValid()) << "the second begin stopped the running timer";
    EXPECT_NE(player->holdTimer(), first);
    clock.advance(C::kHoldSeekInterval);
    ASSERT_TRUE(timeReaches(t + 10000));
    EXPECT_LT(std::llabs(mp.time() - (t + 10000)), 500) << "one jump per interval, not two";

    player->endSeeking();
    EXPECT_FALSE(player->holdTimer());
    clock.advance(2);
    EXPECT_LT(std::llabs(mp.time() - (t + 10000)), 500) << "no jump after the end";

    player->beginSeekingBackward();
    ASSERT_TRUE(timeReaches(t + 8000));
    clock.advance(C::kHoldSeekInterval);
    ASSERT_TRUE(timeReaches(t + 6000));
    player->endSeeking();
}

// A movie read from a pipe, as a stream that cannot seek: each time libVLC opens the pipe (the
// parse, then playback) the writer sends the whole movie again.
class PipedMovie {
  public:
    PipedMovie(std::string fifo, std::string data) : fifo_(std::move(fifo)), data_(std::move(data)) {
        if (::mkfifo(fifo_.c_str(), 0600) != 0) return;
        made_ = true;
        writer_ = std::thread([this] {
            // A reader that goes away makes write fail instead of ending the process.
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
            while (!stop_) {
                kit::UniqueFd fd(::open(fifo_.c_str(), O_WRONLY));  // waits for a reader
                if (!fd || stop_) break;
                for (std::size_t done = 0; done < data_.size();) {
                    ssize_t n = ::write(fd.get(), data_.data() + done, data_.size() - done);
                    if (n <= 0) break;
                    done += std::size_t(n);
                }
            }
            finished_ = true;
        });
    }
    ~PipedMovie() {
        if (!made_) return;
        stop_ = true;
        // A reader of our own lets a writer waiting to open or to write go on, and end.
        kit::UniqueFd reader(::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK));
        char buffer[65536];
        while (!finished_) {
            if (reader && ::read(reader.get(), buffer, sizeof buffer) <= 0) std::this_thread::yield();
        }
        writer_.join();
        ::unlink(fifo_.c_str());
    }
    bool made() const { return made_; }

  private:
    std::string fifo_, data_;
    bool made_ = false;
    std::atomic<bool> stop_{false}, finished_{false};
    std::thread writer_;
};

// Hold-to-seek on a stream that cannot seek: nothing moves, though the timer runs.
TEST_F(MVLCMovieViewControllerHUDTest, HoldToSeekLeavesAStreamThatCannotSeekWhereItIs) {
    kit::test::MediaFixtureShape shape;
    shape.format = "mpegts";
    shape.seconds = 20;
    std::string ts = sandbox_.path() + "/movie.ts";
    std::string error;
    ASSERT_TRUE(kit::test::makeMediaFixture(ts, shape, &error)) << error;
    PipedMovie pipe(sandbox_.path() + "/movie.pipe", kit::test::readFile(ts));
    ASSERT_TRUE(pipe.made());
    player_ = C::create();
    player_->setUrl(kit::URL::fileURLWithPath(sandbox_.path() + "/movie.pipe"));
    root->presentViewController(player_, false);
    kit::test::settle();
    ASSERT_TRUE(arrives(State::playing, 0));
    pauseAndSettle();
    auto& mp = *player_->mediaPlayer();
    ASSERT_FALSE(mp.isSeekable());
    const long long t = mp.time();
    for (auto begin : {&C::beginSeekingForward, &C::beginSeekingBackward}) {
        ((*player_).*begin)();
        EXPECT_TRUE(player_->holdTimer());
        clock.advance(3 * C::kHoldSeekInterval);
        EXPECT_LT(std::llabs(mp.time() - t), 100);
        player_->endSeeking();
    }
    player_->dismiss();
    ASSERT_TRUE(waitFor([&] { return mp.state() == State::stopped; }));
}

}  // namespace
}  // namespace tavrin
