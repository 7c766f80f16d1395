#include "kit/media/VLCMediaPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/media/MediaFixtureTestSupport.h"

namespace kit {
namespace {

using State = VLCMediaPlayerState;

// Records the states with the time each stood at, and every time reported.
class TimedRecorder : public VLCMediaPlayerDelegate {
  public:
    void mediaPlayerStateChanged(VLCMediaPlayer& p) override {
        states.push_back(p.state());
        if (p.state() == State::stopped) timeAtStop = p.time();
    }
    void mediaPlayerTimeChanged(VLCMediaPlayer& p) override { times.push_back(p.time()); }
    std::vector<State> states;
    std::vector<long long> times;
    long long timeAtStop = -1;
};

bool waitFor(const std::function<bool()>& predicate) {
    return RunLoop::main()->runUntil(predicate, 60);
}

void writePrefix(const std::string& path, const std::string& bytes, std::size_t length) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(length));
}

// A file still being written: libVLC plays the bytes that are there and, where they run out,
// reports the end of the media (no endless buffering), then stops by itself; the player reports
// one stop for both and for a stop asked for afterwards. Reopened after the file grew, the media
// resumes at the time it had reached, not at the same fraction of the larger file.
TEST(VLCMediaPlayerGrowingFileTest, TheEndOfThePresentDataIsOneStopAndTheReopeningResumesByTime) {
    test::TemporarySandbox sandbox;
    std::string whole = sandbox.path() + "/whole.ts";
    test::MediaFixtureShape shape;
    shape.format = "mpegts";
    shape.seconds = 10;
    std::string error;
    ASSERT_TRUE(test::makeMediaFixture(whole, shape, &error)) << error;
    std::string bytes = test::readFile(whole);
    std::string growing = sandbox.path() + "/growing.ts";
    writePrefix(growing, bytes, bytes.size() * 3 / 10);

    auto player = VLCMediaPlayer::create();
    ASSERT_TRUE(player);
    auto recorder = std::make_shared<TimedRecorder>();
    player->setDelegate(recorder);
    player->setMedia(VLCMedia::mediaWithPath(growing));
    player->play();
    ASSERT_TRUE(waitFor([&] { return recorder->timeAtStop >= 0; }));
    EXPECT_NE(std::find(recorder->states.begin(), recorder->states.end(), State::playing),
              recorder->states.end());
    EXPECT_EQ(std::count(recorder->states.begin(), recorder->states.end(), State::error), 0);
    long long stoppedAt = recorder->timeAtStop;
    float fraction = player->position();
    // Most of the present 3 s played.
    EXPECT_GT(stoppedAt, 1500);
    EXPECT_GT(fraction, 0.5f);
    player->stop();

    writePrefix(growing, bytes, bytes.size() * 7 / 10);
    player->setMedia(VLCMedia::mediaWithPath(growing));
    std::size_t before = recorder->times.size();
    player->playResuming(stoppedAt, fraction);
    // Everything posted by the old media came before the new one's opening.
    ASSERT_TRUE(waitFor([&] {
        return std::count(recorder->states.begin(), recorder->states.end(), State::opening) == 2;
    }));
    auto firstOpening = std::find(recorder->states.begin(), recorder->states.end(), State::opening);
    auto secondOpening = std::find(firstOpening + 1, recorder->states.end(), State::opening);
    EXPECT_EQ(std::count(firstOpening, secondOpening, State::stopped), 1);

    ASSERT_TRUE(waitFor([&] {
        return std::any_of(recorder->times.begin() + long(before), recorder->times.end(),
                           [&](long long t) { return t >= stoppedAt - 500; });
    }));
    std::vector<long long> after(recorder->times.begin() + long(before), recorder->times.end());
    auto resumed = std::find_if(after.begin(), after.end(), [&](long long t) { return t >= stoppedAt - 500; });
    // Near the time it stood at: the same fraction of the larger file lies seconds later, and
    // playing on from the start would have reported the times on the way.
    EXPECT_LE(*resumed, stoppedAt + 1500);
    EXPECT_LT(resumed - after.begin(), 3);
    EXPECT_GT(fraction * float(player->length()), float(stoppedAt + 1500));
    player->stop();
}

}  // namespace
}  // namespace kit
