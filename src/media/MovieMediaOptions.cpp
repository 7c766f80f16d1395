/*
 * Builds the options a media gets before playing, then may switch its audio off according to the
 * tracks its parse found. addOptions() needs only the context, whereas
 * disableAudioOfPatentedCodecs() depends on track information and so belongs after the parse has
 * ended. isStreamableFile() stands apart and works on address text alone.
 */
#include "media/MovieMediaOptions.h"

#include <algorithm>

#include "kit/foundation/Log.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/SystemTimeZone.h"
#include "settings/UserAgentTable.h"

namespace tavrin {

namespace {

// Both endings are needed, since a text ending in ".m3u8" does not end in ".m3u".
bool endsWithPlaylistExtension(const std::string& text) {
    const std::string lower = kit::lowercase(text);
    return lower.ends_with(".m3u8") || lower.ends_with(".m3u");
}

}  // namespace

std::string MovieMediaOptions::userAgent(std::int64_t uaspoof, bool padIdiom) {
    if (uaspoof == 0) return padIdiom ? kPadMediaUserAgent : kPhoneMediaUserAgent;
    if (uaspoof >= 1 && uaspoof <= 5) return UserAgentTable::userAgentForSetting(uaspoof);
    return std::string();
}

std::vector<std::pair<std::string, kit::Value>> MovieMediaOptions::options(
    const MovieMediaContext& context) {
    // A page gives 3 whatever the speed. Without one, category 3 gives 1 and category 2 gives 3.
    int skipLoopFilter = context.hasPage ? 3 : (context.speedCategory > 2 ? 1 : 3);
    return {{"socks", kit::Value("127.0.0.1:" + std::to_string(context.socksPort))},
            {"http-user-agent", kit::Value(userAgent(context.uaspoof, context.padIdiom))},
            {"network-caching", kit::Value(999)},
            {"avcodec-skiploopfilter", kit::Value(skipLoopFilter)}};
}

int MovieMediaOptions::patentedAudioTrackCount(const std::vector<kit::Value>& tracks) {
    int count = 0;
    for (const auto& track : tracks) {
        // The type is checked before the codec, so a video track carrying a listed number is not
        // counted.
        if (track["type"].string() != "audio") continue;
        auto codec = track["codec"].integerValue();
        KIT_LOG("%d", static_cast<int>(codec));
        if (std::find(kPatentedAudioCodecList.begin(), kPatentedAudioCodecList.end(), codec) !=
            kPatentedAudioCodecList.end())
            ++count;
    }
    return count;
}

void MovieMediaOptions::addOptions(kit::VLCMedia& media, const MovieMediaContext& context) {
    media.addOptions(options(context));
}

bool MovieMediaOptions::disableAudioOfPatentedCodecs(kit::VLCMedia& media, bool parsed,
                                                     const std::string& timeZoneName) {
    // Returns before the tracks are read, leaving the media's options as they were.
    if (timeZoneName == kUncheckedTimeZone) return false;
    if (!parsed) {
        KIT_LOG("the media's parse did not finish: the audio-codec check is skipped");
        return false;
    }
    int count = patentedAudioTrackCount(media.tracksInformation());
    // One valueless option is added per counted track, so two listed tracks append "no-audio"
    // twice.
    for (int i = 0; i < count; ++i) {
        media.addOptions({{"no-audio", kit::Value()}});
        KIT_LOG("audio playback disabled because an unsupported codec was found");
    }
    return count > 0;
}

bool MovieMediaOptions::disableAudioOfPatentedCodecs(kit::VLCMedia& media, bool parsed) {
    // The reset has to come before name(), otherwise a name cached earlier could decide the check
    // after the zone has changed.
    kit::SystemTimeZone::reset();
    return disableAudioOfPatentedCodecs(media, parsed, kit::SystemTimeZone::name());
}

bool MovieMediaOptions::isStreamableFile(const std::optional<std::string>& text) {
    if (!text) return false;
    // The whole text is tried first, so "a?b=1.m3u8" passes on its query. Only then is the part
    // from the last "?" dropped, which lets "master.M3U8?x=1" pass.
    if (endsWithPlaylistExtension(*text)) return true;
    auto query = text->rfind('?');
    return query != std::string::npos && endsWithPlaylistExtension(text->substr(0, query));
}

}  // namespace tavrin
