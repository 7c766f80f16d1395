#include "kit/media/TypeIdentifiers.h"

#include <utility>

#include "kit/foundation/Strings.h"

namespace kit {

std::string preferredTypeIdentifierForMIMEType(std::string_view mimeType) {
    static const std::pair<const char*, const char*> kTable[] = {
        {"video/mp4", "public.mpeg-4"},
        {"audio/mp4", "public.mpeg-4-audio"},
        {"audio/mpeg", "public.mp3"},
        {"audio/mp3", "public.mp3"},
        {"audio/aac", "public.aac-audio"},
        {"audio/x-aac", "public.aac-audio"},
        {"audio/wav", "com.microsoft.waveform-audio"},
        {"audio/x-wav", "com.microsoft.waveform-audio"},
        {"video/quicktime", "com.apple.quicktime-movie"},
        {"video/x-m4v", "com.apple.m4v-video"},
        {"video/3gpp", "public.3gpp"},
        {"video/mp2t", "public.mpeg-2-transport-stream"},
        {"application/vnd.apple.mpegurl", "public.m3u-playlist"},
        {"application/x-mpegurl", "public.m3u-playlist"},
        {"audio/mpegurl", "public.m3u-playlist"},
        {"audio/x-mpegurl", "public.m3u-playlist"},
    };
    const std::string type = lowercase(trimWhitespaceAndNewlines(mimeType));
    for (const auto& [mime, identifier] : kTable) {
        if (type == mime) return identifier;
    }
    return {};
}

}  // namespace kit
