#pragma once

// The movie player's choices when it appears: the toast it shows (a page's stream warns that Tor
// is slow; a playlist says it is connecting, titled "Playback Error" when its address holds the
// streaming host suffix of the info dictionary), which jump buttons stay enabled (cached media
// cannot jump forward, playlists not at all), and the orientations it allows by the
// "lockorientation" default. Pure functions; main thread.

#include <optional>
#include <string>

namespace tavrin {

struct MovieToast {
    std::string message;
    std::string title;
    double duration = 0;
    bool operator==(const MovieToast&) const = default;
};

struct MovieJumpButtons {
    bool backwardEnabled = true;
    bool forwardEnabled = true;
    bool operator==(const MovieJumpButtons&) const = default;
};

class MovieAppearance {
  public:
    static constexpr const char* kSlowStreamMessage =
        "Tor by it's nature is slow, it might take upto a minute for the video to start playing.  "
        "If you experience delays while streaming then try downloading instead.";
    static constexpr const char* kBlockedPlaylistMessage =
        "Connecting HTTP Live Streaming... Vimeo videos might be blocked over Tor.";
    static constexpr const char* kPlaylistMessage =
        "Connecting HTTP Live Streaming... it might take upto a minute for the video to start "
        "playing.";
    static constexpr const char* kPlaybackErrorTitle = "Playback Error";
    static constexpr const char* kPatentedAudioMessage =
        "Audio playback disabled - patented audio codec was found";
    static constexpr double kToastDuration = 5;
    static constexpr double kPatentedAudioToastDuration = 1.5;
    // The landscape orientations, and every one but upside down.
    static constexpr unsigned kLandscapeMask = 24;
    static constexpr unsigned kAllButUpsideDownMask = 30;

    // The toast of the appearance, if any. `cdnSuffix` is the info dictionary's
    // "StreamingCDNHostSuffix" (an empty one matches nothing).
    static std::optional<MovieToast> appearanceToast(bool hasPage, bool isCached,
                                                     const std::optional<std::string>& url,
                                                     const std::string& cdnSuffix);
    // The jump buttons after the appearance.
    static MovieJumpButtons jumpButtons(bool isCached, const std::optional<std::string>& url);
    // The orientations by the "lockorientation" default ("YES" locks to landscape).
    static unsigned supportedOrientations(const std::optional<std::string>& lockOrientation);
};

}  // namespace tavrin
