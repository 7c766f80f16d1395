#pragma once

// The keep-alive sound: a silent loop that keeps the app running while downloads are queued and
// the app is away from the front.
//
// The app's lifecycle starts it at volume 0 on resigning active and stops it on becoming active.
// The audio player behind it has not been built yet: until it is, the controller only records
// what it was told (its volume, whether it is active, and every call in order), which is what the
// lifecycle's tests read. Main thread.

#include <memory>
#include <string>
#include <vector>

namespace tavrin {

class BDAmbientMusicController {
  public:
    // The one keep-alive sound controller, made once.
    static std::shared_ptr<BDAmbientMusicController> sharedAmbientMusicController();

    // Sets the volume of the player (the callers pass 0).
    void setVolume(double volume);
    // Marks the controller active and starts the looping sound unless it plays already.
    void play();
    // Marks the controller inactive and stops the sound.
    void stop();

    double volume() const { return volume_; }
    bool isActive() const { return active_; }
    // The calls so far, in order ("setVolume 0", "play", "stop").
    const std::vector<std::string>& calls() const { return calls_; }
    // Forgets the calls and goes back to inactive at volume 1 (for tests).
    void reset();

  private:
    double volume_ = 1;
    bool active_ = false;
    std::vector<std::string> calls_;
};

}  // namespace tavrin
