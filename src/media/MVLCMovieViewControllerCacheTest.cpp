#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Timer.h"
#include "kit/media/MediaFixtureTestSupport.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/Toast.h"
#include "kit/ui/View.h"
#include "media/MVLCMovieViewController.h"
#include "media/MediaRelay.h"
#include "media/MoviePlayerTestSupport.h"
#include "media/VLCScrubbingSlider.h"

namespace tavrin {
namespace {

using State = kit::VLCMediaPlayerState;
constexpr std::int64_t kMegabyte = 1000000;

// The page writing the file: its byte counts are what the test sets.
class GrowingPage : public MoviePlayerPage {
  public:
    std::int64_t fileSize() const override { return written; }
    std::int64_t totalSize() const override { return total; }
    void setBFileDownload(bool) override {}
    void setIsDownloadReady(bool) override {}
    void setActionSheetIsShowing(bool) override {}
    void cancelConnection() override { ++cancels; }
    void resetChildViewControllers() override {}
    std::int64_t written = 0;
    std::int64_t total = 1;
    int cancels = 0;
};

// Stands between libVLC's player and the controller: records the times and the time at each stop,
// and can set the position slider just before a stop reaches the controller.
class PlayerTap : public kit::VLCMediaPlayerDelegate {
  public:
    void mediaPlayerStateChanged(kit::VLCMediaPlayer& p) override {
        auto c = controller.lock();
        if (!c) return;
        if (p.state() == State::stopped) {
            ++stops;
            timeAtStop = p.time();
            if (sliderAtStop) c->positionSlider->setValue(*sliderAtStop);
        }
        c->mediaPlayerStateChanged(p);
    }
    void mediaPlayerTimeChanged(kit::VLCMediaPlayer& p) override {
        times.push_back(p.time());
        if (auto c = controller.lock()) c->mediaPlayerTimeChanged(p);
    }
    std::weak_ptr<MVLCMovieViewController> controller;
    std::optional<float> sliderAtStop;
    std::vector<long long> times;
    long long timeAtStop = -1;
    int stops = 0;
};

class MVLCMovieViewControllerCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::setUpMoviePlayerTest(relay_, [] {});
        root_ = std::make_shared<kit::ViewController>();
        window_ = kit::test::showInKeyWindow(root_);
    }
    void TearDown() override { test::tearDownMoviePlayerTest(); }

    std::string transportStream(const std::string& name, double seconds) {
        kit::test::MediaFixtureShape shape;
        shape.format = "mpegts";
        shape.seconds = seconds;
        std::string path = sandbox_.path() + "/" + name;
        std::string error;
        EXPECT_TRUE(kit::test::makeMediaFixture(path, shape, &error)) << error;
        return path;
    }
    static void writePrefix(const std::string& path, const std::string& bytes, std::size_t length) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(length));
    }
    static bool waitFor(const std::function<bool()>& predicate) {
        return kit::RunLoop::main()->runUntil(predicate, 60);
    }
    // The cached player on `path`, its libVLC events passing through `tap_`.
    std::shared_ptr<MVLCMovieViewController> present(const std::string& path) {
        auto player = MVLCMovieViewController::create();
        player->setUrl(kit::URL::fileURLWithPath(path));
        player->setReturnView(page_);
        player->setIsCached(true);
        player->view();
        tap_ = std::make_shared<PlayerTap>();
        tap_->controller = player;
        player->mediaPlayer()->setDelegate(tap_);
        root_->presentViewController(player, false);
        return player;
    }
    static bool spinnerShown(const MVLCMovieViewController& player) {
        return kit::Toast::toastActivity(*player.topView) != nullptr;
    }
    // Playback waits for more data: the spinner is up and the 5 s check runs.
    static bool waiting(const MVLCMovieViewController& player) {
        return player.bufferingTimer() != nullptr;
    }

    kit::test::ManualClockScope clock_;
    kit::test::TemporarySandbox sandbox_;
    std::shared_ptr<MediaRelay> relay_ = std::make_shared<MediaRelay>();
    std::shared_ptr<GrowingPage> page_ = std::make_shared<GrowingPage>();
    std::shared_ptr<PlayerTap> tap_;
    std::shared_ptr<kit::ViewController> root_;
    std::shared_ptr<kit::Window> window_;
};

// The page writes the file in pieces while the player plays it: where the present data runs out
// the spinner shows and the 5 s check runs; once enough arrived the file is reopened and playback
// goes on near the time it had reached, also after a stop that the app's going to the background
// asked for.
TEST_F(MVLCMovieViewControllerCacheTest, AGrowingFilePlaysWaitsAndResumesByTime) {
    std::string bytes = kit::test::readFile(transportStream("whole.ts", 10));
    std::string path = sandbox_.path() + "/growing.ts";
    page_->total = std::int64_t(bytes.size());
    page_->written = page_->total * 3 / 10;
    writePrefix(path, bytes, std::size_t(page_->written));

    auto player = present(path);
    EXPECT_EQ(player->bufferSize(), page_->written);
    ASSERT_TRUE(waitFor([&] { return waiting(*player); }));
    auto timer = player->bufferingTimer();
    EXPECT_TRUE(timer->isValid());
    EXPECT_TRUE(timer->repeats());
    EXPECT_EQ(timer->timeInterval(), MVLCMovieViewController::kBufferingCheckInterval);
    EXPECT_TRUE(player->isToastVisible());
    EXPECT_TRUE(spinnerShown(*player));
    EXPECT_GT(player->currentDuration(), 0.5);
    EXPECT_FLOAT_EQ(float(player->currentDuration()), player->positionSlider->value());
    long long stoppedAt = tap_->timeAtStop;
    EXPECT_GT(stoppedAt, 1500);

    // A tick without new data: the check logs its measure and goes on waiting.
    {
        kit::test::LogCapture log;
        clock_.advance(MVLCMovieViewController::kBufferingCheckInterval);
        kit::test::settle();
        EXPECT_TRUE(log.contains("newProgress: 0.300000"));
        EXPECT_TRUE(log.contains("] progress: 0.300000"));
        EXPECT_TRUE(log.contains("0.000000 > 0.100000"));
    }
    EXPECT_EQ(player->bufferingTimer(), timer);
    EXPECT_EQ(player->iBuffered(), 1);
    EXPECT_TRUE(spinnerShown(*player));

    // More data, then the next tick reopens the file.
    auto stalled = player->mediaPlayer()->media();
    page_->written = page_->total * 7 / 10;
    writePrefix(path, bytes, std::size_t(page_->written));
    std::size_t timesBefore = tap_->times.size();
    clock_.advance(MVLCMovieViewController::kBufferingCheckInterval);
    EXPECT_FALSE(timer->isValid());
    EXPECT_FALSE(player->bufferingTimer());
    EXPECT_EQ(player->iBuffered(), 2);
    EXPECT_EQ(player->bufferSize(), page_->written);
    EXPECT_NE(player->mediaPlayer()->media(), stalled);

    // Playing again near the time it had reached; the spinner is gone.
    auto resumesNear = [&](long long reached, std::size_t from) {
        auto resumed = [&] {
            return std::find_if(tap_->times.begin() + long(from), tap_->times.end(),
                                [&](long long t) { return t >= reached - 500; });
        };
        EXPECT_TRUE(waitFor([&] { return resumed() != tap_->times.end(); }));
        if (resumed() == tap_->times.end()) return;
        EXPECT_LE(*resumed(), reached + 1500);
        // Playing on from the start would have reported the times on the way.
        EXPECT_LT(resumed() - (tap_->times.begin() + long(from)), 3);
        EXPECT_FALSE(player->isToastVisible());
        EXPECT_FALSE(spinnerShown(*player));
    };
    resumesNear(stoppedAt, timesBefore);
    ASSERT_FALSE(testing::Test::HasFailure());

    // The app goes to the background: playback stops (which sets libVLC's time back to 0) and
    // waits; the rest of the file arrives, and it resumes where it had got to.
    long long reached = tap_->times.back();
    player->appClosing();
    ASSERT_TRUE(waitFor([&] { return waiting(*player); }));
    EXPECT_TRUE(spinnerShown(*player));
    page_->written = page_->total;
    writePrefix(path, bytes, bytes.size());
    timesBefore = tap_->times.size();
    clock_.advance(MVLCMovieViewController::kBufferingCheckInterval);
    EXPECT_EQ(player->iBuffered(), 3);
    resumesNear(reached, timesBefore);

    // Done stops playback and deletes the file.
    player->dismiss();
    EXPECT_FALSE(player->bufferingTimer());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(page_->cancels, 1);
}

// When the check reopens, by the sizes the page reports (of 100 MB), what a stop does when the
// slider stands at its end, and dismissal while the check waits.
TEST_F(MVLCMovieViewControllerCacheTest, TheChecksThresholdsAndTheFinishedStop) {
    struct Tick {
        double megabytes;
        bool reopens;
        // The check took the page's size as its new measure.
        bool measures;
    };
    struct Case {
        const char* name;
        double atOpening;
        float sliderAtStop;
        bool urlClearedFirst;
        std::vector<Tick> ticks;
    };
    const Case cases[] = {
        // More than 10 % beyond the 12 MB at opening, then more than 15 % beyond that.
        {"a tenth, then 15 %", 12, 0.5f, false,
         {{17, false, false}, {21.9, false, false}, {22.1, true, true}, {37.0, false, false},
          {37.2, true, true}}},
        // Past 99 % every check reopens, whatever the threshold.
        {"99.5 % present", 99, 0.5f, false, {{99.5, true, true}}},
        // Without a url only the measure moves; the check goes on.
        {"url gone", 12, 0.5f, true, {{30, false, true}, {31, false, false}}},
        // The slider past 99 %: the media is finished.
        {"finished", 12, 0.995f, false, {}},
    };
    std::string whole = transportStream("short.ts", 2);
    page_->total = 100 * kMegabyte;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = sandbox_.path() + "/cached.ts";
        std::filesystem::copy_file(whole, path, std::filesystem::copy_options::overwrite_existing);
        page_->written = std::int64_t(c.atOpening * kMegabyte);
        auto player = present(path);
        tap_->sliderAtStop = c.sliderAtStop;

        if (c.sliderAtStop > 0.99f) {
            player->setHudVisibility(false);
            auto played = player->mediaPlayer()->media();
            ASSERT_TRUE(waitFor([&] { return tap_->stops > 0; }));
            EXPECT_NE(player->mediaPlayer()->media(), played);
            EXPECT_TRUE(player->hudVisibility());
            EXPECT_FALSE(player->bufferingTimer());
            clock_.advance(MVLCMovieViewController::kBufferingCheckInterval);
            kit::test::settle();
            EXPECT_FALSE(player->mediaPlayer()->isPlaying());
            EXPECT_EQ(player->mediaPlayer()->state(), State::stopped);
            EXPECT_EQ(player->iBuffered(), 1);
        }

        for (const Tick& tick : c.ticks) {
            SCOPED_TRACE(tick.megabytes);
            ASSERT_TRUE(waitFor([&] { return waiting(*player); }));
            if (c.urlClearedFirst) player->setUrl(std::nullopt);
            auto timer = player->bufferingTimer();
            auto media = player->mediaPlayer()->media();
            int reopenings = player->iBuffered();
            page_->written = std::int64_t(tick.megabytes * kMegabyte);
            clock_.advance(MVLCMovieViewController::kBufferingCheckInterval);
            EXPECT_EQ(player->bufferSize() == page_->written, tick.measures);
            EXPECT_EQ(player->iBuffered(), reopenings + (tick.reopens ? 1 : 0));
            EXPECT_EQ(timer->isValid(), !tick.reopens);
            EXPECT_EQ(player->mediaPlayer()->media() != media, tick.reopens);
            if (tick.reopens) {
                // It plays again, back near its end, and runs out once more.
                ASSERT_TRUE(waitFor([&] { return tap_->stops > reopenings; }));
            }
        }
        // Dismissing while it waits stops the check and deletes the file (which a player
        // without its url cannot name).
        auto timer = player->bufferingTimer();
        EXPECT_EQ(timer != nullptr, c.sliderAtStop < 0.99f);
        player->dismiss();
        if (timer) {
            EXPECT_FALSE(timer->isValid());
        }
        EXPECT_FALSE(player->bufferingTimer());
        EXPECT_EQ(std::filesystem::exists(path), c.urlClearedFirst);
        kit::test::wait(1);
    }
}

}  // namespace
}  // namespace tavrin
