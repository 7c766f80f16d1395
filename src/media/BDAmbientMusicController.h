#pragma once

// The keep-alive sound: a silent loop, played at volume 0 under a playback audio session that
// mixes with other apps' audio, so that the app goes on running while downloads are queued and
// the app is away from the front.
//
// The app's lifecycle starts it at volume 0 on resigning active and stops it on becoming active;
// the download queue starts or stops it as downloads finish in the background. Creating the one
// instance sets up the audio session (playback category, active, this controller as its
// delegate, and the three C-level properties: media playback, the speaker route, mixing with
// others). An interruption pauses the loop; one that ends with the resume flag starts it again
// 2 s later on the main loop, if the controller is still wanted by then.
//
// The loop plays the bundle's "LongBeep10.mp3" through the kit's audio player, looping for ever
// (a new sound's player takes the controller's volume). A missing or unopenable sound file leaves
// no player: the controller is then inert (it keeps its marks, sets the session and logs, and
// plays nothing). Main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/media/AudioPlayer.h"
#include "kit/media/AudioSessionDelegate.h"
#include "kit/media/VLCMediaPlayer.h"
#include "kit/ui/Event.h"

namespace tavrin {

class BDAmbientMusicController : public kit::AudioSessionDelegate,
                                 public std::enable_shared_from_this<BDAmbientMusicController> {
  public:
    // The one keep-alive sound controller, made once (setting up the audio session).
    static std::shared_ptr<BDAmbientMusicController> sharedAmbientMusicController();

    // Sets up the audio session; use the shared instance in the app.
    BDAmbientMusicController();

    // Sets the volume of the loop (the callers pass 0).
    void setVolume(double volume);
    // Marks the controller wanted and starts the loop unless it plays already.
    void play();
    // Marks the controller not wanted and stops the loop.
    void stop();
    // The same without the log line (there is no fade).
    void playFadeIn(bool fade);
    void stopFadeOut(bool fade);
    // Pauses the loop.
    void pause();
    // Whether the loop plays.
    bool isPlaying() const;

    // Audio-session delegate.
    void beginInterruption() override;
    void endInterruptionWithFlags(unsigned flags) override;

    // Restarts the loop 2 s after a player item ended, when still wanted.
    void handleAVPlayerItemDidPlayToEndTimeNotification();
    // Play, pause, stop and toggle from a remote control; other events are ignored.
    void remoteControlReceivedWithEvent(const kit::Event& event);
    // Swaps the loop for the bundle resource `name`.
    void setNewSound(const std::string& name);
    // 2 s later, swaps to "Hypnotic.wav" and plays it at volume 0 unless a loop plays.
    void playInBackground();

    // The stream player's status, as the platform's player reports it.
    enum class StreamStatus { unknown = 0, readyToPlay = 1, failed = 2 };
    // Drops the loop and opens the network stream at `url`: its asset is made through
    // `kit::URLAsset` (so the video-link capture, when installed, takes it and nothing plays),
    // then a libVLC player plays it from its media-relay address. Parsed: ready, and it plays;
    // not parsed in time: unknown; a failed parse, a refused address or a player error: failed.
    // Unknown and failed show their alerts ("Error", "Temporary outage. Sorry for
    // inconvenience." or "Could not connect to stream.", "OK").
    void setNewStream(const std::string& url);
    // Plays the stream.
    void playStream();
    // Pauses the stream and stops watching its status.
    void stopStream();
    // Whether the stream plays at a rate other than 0.
    bool isPlayingStream() const;
    // The stream's player (none until a stream was set and its asset made).
    const std::shared_ptr<kit::VLCMediaPlayer>& streamPlayer() const { return streamPlayer_; }
    // The stream's statuses so far, in order.
    const std::vector<StreamStatus>& streamStatuses() const { return streamStatuses_; }

    double volume() const { return volume_; }
    bool isActive() const { return active_; }
    // The sound the loop plays, when its player exists.
    std::optional<std::string> soundPath() const;
    // The loop's player (none when the sound is missing).
    const std::shared_ptr<kit::AudioPlayer>& audioPlayer() const { return audioPlayer_; }
    // The calls so far, in order ("setVolume 0", "play", "stop").
    const std::vector<std::string>& calls() const { return calls_; }
    // Forgets the calls, stops the loop and goes back to inactive at volume 1 (for tests).
    void reset();

  private:
    // The C-level session properties of the set-up (set again before each start of the loop).
    static void setSessionProperties();
    static void setMixWithOthers();
    // Makes the loop from the bundle resource `name` (none when it is missing).
    void loadSound(const std::string& name);
    void startLoop();

    class StreamObserver;
    void streamStatusChanged(StreamStatus status);
    void closeStream();

    double volume_ = 1;
    std::shared_ptr<kit::VLCMediaPlayer> streamPlayer_;
    std::shared_ptr<StreamObserver> streamObserver_;
    std::string streamSession_;
    std::vector<StreamStatus> streamStatuses_;
    bool active_ = false;
    std::shared_ptr<kit::AudioPlayer> audioPlayer_;
    std::vector<std::string> calls_;
};

}  // namespace tavrin
