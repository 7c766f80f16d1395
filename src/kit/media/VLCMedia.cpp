#include "kit/media/VLCMedia.h"

#include <vlc/vlc.h>

#include <cmath>
#include <mutex>

#include "kit/foundation/RunLoop.h"
#include "kit/media/VLCLibrary.h"

namespace kit {

namespace {

std::string optionText(const std::string& name, const Value& value) {
    if (value.isNull()) return name;
    if (value.isString()) return name + "=" + *value.string();
    if (value.isBool()) return name + "=" + (value.boolValue() ? "1" : "0");
    if (value.isInteger()) return name + "=" + std::to_string(value.integerValue());
    if (value.isReal()) {
        double number = value.doubleValue();
        if (number == std::floor(number) && std::fabs(number) < 1e15) {
            return name + "=" + std::to_string(static_cast<long long>(number));
        }
        char text[64];
        std::snprintf(text, sizeof(text), "%g", number);
        return name + "=" + text;
    }
    return name + "=" + value.description();
}

const char* trackType(libvlc_track_type_t type) {
    switch (type) {
        case libvlc_track_audio: return "audio";
        case libvlc_track_video: return "video";
        case libvlc_track_text: return "text";
        default: return "unknown";
    }
}

}  // namespace

// What libVLC's parse callback shares with the media: the callback only posts to the main loop.
struct VLCMedia::ParseState {
    std::mutex mutex;
    std::weak_ptr<VLCMedia> media;
    unsigned generation = 0;
};

std::shared_ptr<VLCMedia> VLCMedia::mediaWithPath(const std::string& path) {
    libvlc_instance_t* instance = VLCLibrary::instance();
    libvlc_media_t* media = instance ? libvlc_media_new_path(instance, path.c_str()) : nullptr;
    if (!media) return nullptr;
    return std::make_shared<VLCMedia>(Passkey{}, media);
}

std::shared_ptr<VLCMedia> VLCMedia::mediaWithLocation(const std::string& location) {
    libvlc_instance_t* instance = VLCLibrary::instance();
    libvlc_media_t* media = instance ? libvlc_media_new_location(instance, location.c_str()) : nullptr;
    if (!media) return nullptr;
    return std::make_shared<VLCMedia>(Passkey{}, media);
}

VLCMedia::VLCMedia(Passkey, libvlc_media_t* media) : media_(media) {}

VLCMedia::~VLCMedia() {
    if (parseState_) {
        libvlc_event_detach(libvlc_media_event_manager(media_), libvlc_MediaParsedChanged,
                            &VLCMedia::parsedChanged, parseState_.get());
        libvlc_media_parse_stop(media_);
    }
    libvlc_media_release(media_);
}

void VLCMedia::addOptions(const std::vector<std::pair<std::string, Value>>& options) {
    for (const auto& [name, value] : options) {
        std::string text = optionText(name, value);
        libvlc_media_add_option(media_, text.c_str());
        options_.push_back(std::move(text));
    }
}

// On libVLC's parser thread: only hands the end to the main loop.
void VLCMedia::parsedChanged(const libvlc_event_t* event, void* opaque) {
    auto* state = static_cast<ParseState*>(opaque);
    bool parsed = event->u.media_parsed_changed.new_status == libvlc_media_parsed_status_done;
    std::weak_ptr<VLCMedia> media;
    unsigned generation;
    {
        std::lock_guard lock(state->mutex);
        media = state->media;
        generation = state->generation;
    }
    RunLoop::main()->perform([media, generation, parsed] {
        if (auto m = media.lock()) m->parseEnded(generation, parsed);
    });
}

void VLCMedia::parse(std::function<void(bool)> done, TimeInterval timeout) {
    parseDone_ = std::move(done);
    parsed_ = false;
    timedOut_ = false;
    unsigned generation = ++parseGeneration_;
    if (!parseState_) {
        parseState_ = std::make_shared<ParseState>();
        parseState_->media = weak_from_this();
        // The callback runs on libVLC's parser thread: it only hands the end to the main loop.
        libvlc_event_attach(libvlc_media_event_manager(media_), libvlc_MediaParsedChanged,
                            &VLCMedia::parsedChanged, parseState_.get());
    } else {
        libvlc_media_parse_stop(media_);
    }
    {
        std::lock_guard lock(parseState_->mutex);
        parseState_->generation = generation;
    }
    std::weak_ptr<VLCMedia> weak = weak_from_this();
    RunLoop::main()->performAfter(this, timeout, [weak, generation] {
        if (auto m = weak.lock()) m->parseEnded(generation, false, true);
    });
    // libVLC's own timeout is left out (-1): the main loop's clock decides.
    if (libvlc_media_parse_with_options(media_, libvlc_media_parse_network, -1) != 0) {
        RunLoop::main()->perform([weak, generation] {
            if (auto m = weak.lock()) m->parseEnded(generation, false);
        });
    }
}

void VLCMedia::parseEnded(unsigned generation, bool parsed, bool timedOut) {
    if (generation != parseGeneration_ || !parseDone_) return;
    timedOut_ = timedOut;
    RunLoop::main()->cancelPreviousPerformRequests(this);
    if (!parsed) libvlc_media_parse_stop(media_);
    parsed_ = parsed;
    auto done = std::move(parseDone_);
    parseDone_ = nullptr;
    done(parsed);
}

std::vector<Value> VLCMedia::tracksInformation() const {
    std::vector<Value> out;
    libvlc_media_track_t** tracks = nullptr;
    unsigned count = libvlc_media_tracks_get(media_, &tracks);
    for (unsigned i = 0; i < count; ++i) {
        const libvlc_media_track_t* track = tracks[i];
        Value info = Value::dictionary({
            {"type", trackType(track->i_type)},
            {"codec", static_cast<std::int64_t>(track->i_codec)},
            {"id", static_cast<std::int64_t>(track->i_id)},
            {"profile", static_cast<std::int64_t>(track->i_profile)},
            {"level", static_cast<std::int64_t>(track->i_level)},
            {"bitrate", static_cast<std::int64_t>(track->i_bitrate)},
        });
        if (track->psz_language) info.set("language", track->psz_language);
        if (track->psz_description) info.set("description", track->psz_description);
        out.push_back(std::move(info));
    }
    if (tracks) libvlc_media_tracks_release(tracks, count);
    return out;
}

}  // namespace kit
