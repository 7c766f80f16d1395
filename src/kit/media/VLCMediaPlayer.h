#pragma once

// A movie player on the process's libVLC instance.
//
// libVLC's player events become the player states below and time changes, delivered to the
// delegate on the main run loop. libVLC reports the end of a media as its end and then stops by
// itself, and a stop asked for afterwards reports a stop once more: the delegate hears one
// `stopped` for all of them. A file still being written ends the same way where its present data
// runs out (libVLC 3.0 neither waits for more nor reports buffering then). The event callback
// only records and posts, it never calls libVLC (libVLC forbids that from inside its callbacks).
// The player draws through memory: libVLC renders each picture as 32-bit RGB into a buffer and
// the drawable's `VLCVideoView` (added over the drawable, filling it) draws the latest one.
//
// libVLC's dialogs reach the app through its dialog callbacks: an error becomes a kit alert with
// "OK"; a login or a question is cancelled at once (nothing answers on the user's behalf, and the
// media then fails or goes on without).
//
// The picture adjustments take the ranges the controls use: hue 0 to 360 (libVLC gets -180 to
// 180: 270 reads back as -90), contrast and brightness 0 to 2, saturation 0 to 3, gamma 0 to 10;
// a value outside its range is ignored. Each switches libVLC's picture-adjust filter on first.
// Main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/media/VLCMedia.h"
#include "kit/media/VLCMediaPlayerDelegate.h"

struct libvlc_media_player_t;
struct libvlc_event_t;

namespace kit {

class View;
class VLCVideoView;

// The player's states, as its delegate reads them.
enum class VLCMediaPlayerState : int {
    stopped = 0,  // also at the end of the media
    opening = 1,
    buffering = 2,
    ended = 3,  // never reported: the end of the media is `stopped`
    error = 4,
    playing = 5,
    paused = 6,
};

// The name of a state for the log ("playing").
const char* nameOfState(VLCMediaPlayerState state);

class VLCMediaPlayer : public std::enable_shared_from_this<VLCMediaPlayer> {
  public:
    // A player; null when libVLC cannot make one.
    static std::shared_ptr<VLCMediaPlayer> create();

    struct Passkey {};
    VLCMediaPlayer(Passkey, libvlc_media_player_t* player);
    ~VLCMediaPlayer();
    VLCMediaPlayer(const VLCMediaPlayer&) = delete;
    VLCMediaPlayer& operator=(const VLCMediaPlayer&) = delete;

    void setDelegate(std::weak_ptr<VLCMediaPlayerDelegate> delegate) { delegate_ = std::move(delegate); }
    // The view the movie is drawn in (again on every rotation; the same view keeps its surface).
    void setDrawable(const std::shared_ptr<View>& view);
    // The surface inside the drawable, once one was set.
    const std::shared_ptr<VLCVideoView>& videoView() const { return videoView_; }

    void setMedia(std::shared_ptr<VLCMedia> media);
    const std::shared_ptr<VLCMedia>& media() const { return media_; }

    // Starts playing; returns at once (the states follow through the delegate).
    void play();
    // Plays and, once the media has opened, goes to `milliseconds` when it reports a length and
    // can seek, else (at its first time change) to the fraction `position`. For a file reopened
    // after it grew: the same fraction of the larger file lies later than where it stood.
    void playResuming(long long milliseconds, float position);
    void pause();
    // Stops (waits for libVLC's input thread).
    void stop();
    bool isPlaying() const;
    VLCMediaPlayerState state() const { return state_; }
    // Every state reported so far, in order (the log of this player).
    const std::vector<VLCMediaPlayerState>& stateHistory() const { return history_; }

    // 0 to 1.
    float position() const;
    void setPosition(float position);
    // Milliseconds.
    long long time() const;
    // The last time known for the current media (reported by libVLC, or set by a seek), kept
    // after a stop (which sets `time` back to 0).
    long long lastKnownTime() const { return lastTime_; }
    // Goes to `milliseconds` from the start; nothing when the media cannot seek.
    void setTime(long long milliseconds);
    long long length() const;
    bool isSeekable() const;
    // Moves by whole seconds; nothing when the media cannot seek.
    void jumpForward(int seconds);
    void jumpBackward(int seconds);
    // "-MM:SS", "-H:MM:SS" above an hour, "--:--" before any time passed, at position 0 (live
    // streams) or when the estimate is not finite.
    std::string remainingTime() const;
    // The remaining-time text for `elapsed` ms at `position` (0 to 1).
    static std::string remainingTimeText(long long elapsed, float position);

    float rate() const;
    void setRate(float rate);

    std::vector<int> videoTrackIndexes() const;
    std::vector<std::string> videoTrackNames() const;
    void setCurrentVideoTrackIndex(int index);
    int currentVideoTrackIndex() const;

    std::vector<std::string> audioTrackNames() const;
    std::vector<int> audioTrackIndexes() const;
    int currentAudioTrackIndex() const;
    void setCurrentAudioTrackIndex(int index);

    std::vector<std::string> videoSubTitlesNames() const;
    std::vector<int> videoSubTitlesIndexes() const;
    int currentVideoSubTitleIndex() const;
    void setCurrentVideoSubTitleIndex(int index);

    // Null for the default.
    void setVideoAspectRatio(const std::optional<std::string>& ratio);
    std::optional<std::string> videoAspectRatio() const;
    void setVideoCropGeometry(const std::optional<std::string>& geometry);
    std::optional<std::string> videoCropGeometry() const;

    void setHue(int hue);
    void setContrast(float contrast);
    void setBrightness(float brightness);
    void setSaturation(float saturation);
    void setGamma(float gamma);
    float hue() const;
    float contrast() const;
    float brightness() const;
    float saturation() const;
    float gamma() const;

  private:
    struct Events;
    struct VideoSink;
    static void eventCallback(const libvlc_event_t* event, void* opaque);
    void stateArrived(VLCMediaPlayerState state);
    void timeArrived();
    void lengthArrived();
    // Goes where `playResuming` asked once the media allows it (`lastChance`: by fraction).
    void resumeIfReady(bool lastChance);
    void setAdjustment(unsigned option, float value, float low, float high);

    libvlc_media_player_t* player_;
    std::shared_ptr<Events> events_;
    std::shared_ptr<VideoSink> sink_;
    std::shared_ptr<VLCMedia> media_;
    std::shared_ptr<VLCVideoView> videoView_;
    std::weak_ptr<VLCMediaPlayerDelegate> delegate_;
    VLCMediaPlayerState state_ = VLCMediaPlayerState::stopped;
    std::vector<VLCMediaPlayerState> history_;
    // The last time libVLC reported (or a seek set): kept for the moments a paused player has
    // none to report, and after a stop.
    mutable long long lastTime_ = 0;
    struct Resume {
        long long milliseconds = 0;
        float position = 0;
        bool opened = false;
    };
    std::optional<Resume> resume_;
};

}  // namespace kit
