#pragma once

// What a `VLCMediaPlayer` tells its delegate, on the main run loop, never from inside libVLC.

namespace kit {

class VLCMediaPlayer;

class VLCMediaPlayerDelegate {
  public:
    virtual ~VLCMediaPlayerDelegate() = default;
    // The player's state changed (read it with `state()`).
    virtual void mediaPlayerStateChanged(VLCMediaPlayer&) {}
    // The playback time moved (read it with `time()`).
    virtual void mediaPlayerTimeChanged(VLCMediaPlayer&) {}
};

}  // namespace kit
