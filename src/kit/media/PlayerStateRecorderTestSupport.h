#pragma once

// A player delegate for tests: it records every state the player reports, and can wait on the
// main run loop until the player has played to its end (or failed). Tests only.

#include <algorithm>
#include <vector>

#include "kit/foundation/RunLoop.h"
#include "kit/media/VLCMediaPlayer.h"

namespace kit::test {

class PlayerStateRecorder : public VLCMediaPlayerDelegate {
  public:
    void mediaPlayerStateChanged(VLCMediaPlayer& player) override { states.push_back(player.state()); }
    void mediaPlayerTimeChanged(VLCMediaPlayer&) override { ++times; }

    // Whether `state` was reported at some point.
    bool reached(VLCMediaPlayerState state) const {
        return std::find(states.begin(), states.end(), state) != states.end();
    }
    // Runs the main loop until the last state is stopped or error (at most `seconds` of real
    // time); whether it got there.
    bool waitForTheEnd(double seconds) const {
        return RunLoop::main()->runUntil(
            [this] {
                return !states.empty() && (states.back() == VLCMediaPlayerState::stopped ||
                                           states.back() == VLCMediaPlayerState::error);
            },
            seconds);
    }

    std::vector<VLCMediaPlayerState> states;
    int times = 0;
};

}  // namespace kit::test
