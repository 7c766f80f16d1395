// How long the movie player takes from its view appearing to the first picture of a local file:
// the player is presented on a key window, and the time runs from `viewWillAppear` (just before
// the present call) until its video view holds a frame. A two-second MPEG-4 fixture is made once
// with FFmpeg's libraries; libVLC plays it with its dummy audio output, as in the tests.
//
//   tavrin_movie_player_start_bench [RUNS]
//
// Prints "TABLE|figure|ours|-|-|runs|spread" rows like the other benchmarks (median and range in
// milliseconds).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/Thread.h"
#include "kit/media/MediaFixtureTestSupport.h"
#include "kit/media/VLCMediaPlayer.h"
#include "kit/media/VLCVideoView.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/TestDriver.h"
#include "media/MVLCMovieViewController.h"
#include "media/MediaRelay.h"
#include "media/MovieViewNibs.h"

using namespace tavrin;

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    kit::setMainThread();
    kit::test::TemporarySandbox sandbox;
    const std::string path = sandbox.path() + "/start.mp4";
    std::string error;
    if (!kit::test::makeMediaFixture(path, {}, &error)) {
        std::fprintf(stderr, "no fixture: %s\n", error.c_str());
        return 1;
    }
    registerMovieViewNibs();
    MVLCMovieViewController::setServices(
        {[] { return 9150; }, [] { return std::int64_t(0); }, [] {}});
    MVLCMovieViewController::setRelay(std::make_shared<MediaRelay>());
    auto root = std::make_shared<kit::ViewController>();
    auto window = kit::test::showInKeyWindow(root);

    std::vector<double> millis;
    for (int run = 0; run < runs; ++run) {
        auto player = MVLCMovieViewController::create();
        player->setUrl(kit::URL::fileURLWithPath(path));
        const auto start = std::chrono::steady_clock::now();
        root->presentViewController(player, false);
        const bool framed = kit::RunLoop::main()->runUntil(
            [&] {
                auto media = player->mediaPlayer();
                return media && media->videoView() && media->videoView()->hasFrame();
            },
            30);
        const auto end = std::chrono::steady_clock::now();
        if (!framed) {
            std::printf("TABLE|movie player: first frame of a local file (ms)|failed|-|-|%d|-\n",
                        run);
            return 1;
        }
        millis.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        player->dismiss();
        kit::RunLoop::main()->runUntil([&] { return !root->presentedViewController(); }, 30);
        kit::test::settle();
    }
    std::sort(millis.begin(), millis.end());
    std::printf("TABLE|movie player: first frame of a local file (ms)|%.1f|-|-|%d|%.1f-%.1f\n",
                millis[millis.size() / 2], runs, millis.front(), millis.back());
    MVLCMovieViewController::setRelay(nullptr);
    MVLCMovieViewController::setServices({});
    kit::test::clearOverlays();
    return 0;
}
