#pragma once

// What the movie player adds to every media before it is played, and its playlist test.
//
// The options, in order, each an option of its own: "socks" (Tor's SOCKS port on 127.0.0.1),
// "http-user-agent" (by the "uaspoof" setting: 0 the device's media-framework text, 1 to 5 the
// browser rows of `UserAgentTable`, anything else empty), "network-caching" 999, and
// "avcodec-skiploopfilter" (3 for media from a page; for files without a page 1 on the fastest
// devices and 3 on slower ones). Then the audio-codec check: every audio track whose codec is on
// the patented list adds "no-audio" once more; the check is skipped in the "Asia/Karachi" time
// zone, and when the media's parse did not finish (a stalled stream still plays). Main thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/foundation/Value.h"
#include "kit/media/VLCMedia.h"

namespace tavrin {

struct MovieMediaContext {
    // The device answers the pad idiom.
    bool padIdiom = true;
    // The settings value "uaspoof".
    std::int64_t uaspoof = 0;
    // Tor's SOCKS port.
    int socksPort = 0;
    // The player was opened from a page.
    bool hasPage = false;
    // The device's speed class (see speedCategory()).
    int speedCategory = 3;
};

class MovieMediaOptions {
  public:
    static constexpr const char* kPadMediaUserAgent =
        "AppleCoreMedia/1.0.0.11D257 (iPad; U; CPU OS 7_1_2 like Mac OS X; en_us)";
    static constexpr const char* kPhoneMediaUserAgent =
        "AppleCoreMedia/1.0.0.11D257 (iPhone; U; CPU OS 7_1_2 like Mac OS X; en_us)";
    // The libVLC codecs (FourCC, first character in the lowest byte) whose audio is switched off.
    static constexpr std::array<std::uint32_t, 7> kPatentedAudioCodecList = {
        0x20323561, 0x62323561, 0x332D6361, 0x33636165, 0x33636173, 0x64687274, 0x0020736D};
    // The time zone in which the codec check is skipped.
    static constexpr const char* kUncheckedTimeZone = "Asia/Karachi";

    // The "http-user-agent" value for a "uaspoof" setting.
    static std::string userAgent(std::int64_t uaspoof, bool padIdiom);
    // The four options, in order.
    static std::vector<std::pair<std::string, kit::Value>> options(const MovieMediaContext& context);
    // How many of `tracks` (the media's track information) are audio tracks of a listed codec.
    static int patentedAudioTrackCount(const std::vector<kit::Value>& tracks);

    // Adds the options to `media`.
    static void addOptions(kit::VLCMedia& media, const MovieMediaContext& context);
    // The codec check on `media` after its parse ended (`parsed` false: skipped): adds "no-audio"
    // per listed audio track; true when audio was switched off.
    static bool disableAudioOfPatentedCodecs(kit::VLCMedia& media, bool parsed,
                                             const std::string& timeZoneName);
    // The same in the system's time zone (its cached name reset and read again first).
    static bool disableAudioOfPatentedCodecs(kit::VLCMedia& media, bool parsed);

    // The playlist test: the text ends in ".m3u8" or ".m3u" (any case), or the part before its
    // last "?" does. False for no text.
    static bool isStreamableFile(const std::optional<std::string>& text);
};

}  // namespace tavrin
