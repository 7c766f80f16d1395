#include "kit/media/VLCMediaPlayer.h"

#include <vlc/vlc.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "kit/foundation/Log.h"
#include "kit/foundation/Once.h"
#include "kit/foundation/RunLoop.h"
#include "kit/media/VLCLibrary.h"
#include "kit/media/VLCVideoView.h"
#include "kit/ui/AlertView.h"

namespace kit {

namespace {

const libvlc_event_type_t kEvents[] = {
    libvlc_MediaPlayerOpening, libvlc_MediaPlayerBuffering,        libvlc_MediaPlayerPlaying,
    libvlc_MediaPlayerPaused,  libvlc_MediaPlayerStopped,          libvlc_MediaPlayerEndReached,
    libvlc_MediaPlayerEncounteredError, libvlc_MediaPlayerTimeChanged,
    libvlc_MediaPlayerLengthChanged,
};

// libVLC's dialogs: an error is shown, anything that asks is cancelled at once.
void installDialogHandlers(libvlc_instance_t* instance) {
    static libvlc_dialog_cbs callbacks = {
        // error: shown as an alert on the main thread
        [](void*, const char* title, const char* text) {
            std::string t = title ? title : "";
            std::string m = text ? text : "";
            RunLoop::main()->perform([t, m] {
                auto alert = std::make_shared<AlertView>(t, m, AlertView::Delegate{}, "OK");
                alert->show();
            });
        },
        // login
        [](void*, libvlc_dialog_id* id, const char* title, const char*, const char*, bool) {
            KIT_LOG("libVLC login dialog cancelled: %s", title ? title : "");
            libvlc_dialog_dismiss(id);
        },
        // question
        [](void*, libvlc_dialog_id* id, const char* title, const char*,
           libvlc_dialog_question_type, const char*, const char*, const char*) {
            KIT_LOG("libVLC question cancelled: %s", title ? title : "");
            libvlc_dialog_dismiss(id);
        },
        // progress: not shown
        nullptr,
        // cancel: nothing is left open to close
        [](void*, libvlc_dialog_id*) {},
        // progress updates
        nullptr,
    };
    libvlc_dialog_set_callbacks(instance, &callbacks, nullptr);
}

std::string copyAndFree(char* text) {
    std::string out = text;
    libvlc_free(text);
    return out;
}

// A track list of libVLC as parallel lists of identifiers and names (the list is released).
struct Tracks {
    std::vector<int> ids;
    std::vector<std::string> names;
};
Tracks tracksOf(libvlc_track_description_t* list) {
    Tracks tracks;
    for (auto* t = list; t; t = t->p_next) {
        tracks.ids.push_back(t->i_id);
        tracks.names.emplace_back(t->psz_name ? t->psz_name : "");
    }
    if (list) libvlc_track_description_list_release(list);
    return tracks;
}

}  // namespace

const char* nameOfState(VLCMediaPlayerState state) {
    switch (state) {
        case VLCMediaPlayerState::stopped: return "stopped";
        case VLCMediaPlayerState::opening: return "opening";
        case VLCMediaPlayerState::buffering: return "buffering";
        case VLCMediaPlayerState::ended: return "ended";
        case VLCMediaPlayerState::error: return "error";
        case VLCMediaPlayerState::playing: return "playing";
        case VLCMediaPlayerState::paused: return "paused";
    }
    return "unknown";
}

// What the event callback shares with the player.
struct VLCMediaPlayer::Events {
    std::weak_ptr<VLCMediaPlayer> player;
};

// Where libVLC renders: one buffer, handed to the surface after each picture.
struct VLCMediaPlayer::VideoSink {
    std::mutex mutex;
    std::vector<std::uint8_t> buffer;
    unsigned width = 0, height = 0, pitch = 0;
    std::weak_ptr<VLCVideoView> view;
    libvlc_media_player_t* player = nullptr;
};

namespace {

// The shown size of the playing media's picture. libVLC offers the decoder's buffer, whose
// lines (and columns) are rounded up to whole blocks; pictures asked for at that size come out
// stretched. The media's video track knows the size the movie is meant to be seen at. Only the
// media's own lock is taken here: the player's input lock may be held by a stop that waits for
// this very thread.
std::optional<std::pair<unsigned, unsigned>> shownVideoSize(libvlc_media_player_t* player,
                                                            unsigned bufferWidth,
                                                            unsigned bufferHeight) {
    libvlc_media_t* media = libvlc_media_player_get_media(player);
    if (!media) return std::nullopt;
    std::optional<std::pair<unsigned, unsigned>> shown;
    libvlc_media_track_t** tracks = nullptr;
    unsigned count = libvlc_media_tracks_get(media, &tracks);
    for (unsigned i = 0; i < count && !shown; ++i) {
        const libvlc_media_track_t* track = tracks[i];
        if (track->i_type != libvlc_track_video || !track->video) continue;
        unsigned w = track->video->i_width, h = track->video->i_height;
        if (w > 0 && h > 0 && w <= bufferWidth && h <= bufferHeight) shown.emplace(w, h);
    }
    if (tracks) libvlc_media_tracks_release(tracks, count);
    libvlc_media_release(media);
    return shown;
}

}  // namespace

std::shared_ptr<VLCMediaPlayer> VLCMediaPlayer::create() {
    libvlc_instance_t* instance = VLCLibrary::instance();
    if (!instance) return nullptr;
    static std::once_flag dialogs;
    std::call_once(dialogs, [instance] { installDialogHandlers(instance); });
    libvlc_media_player_t* player = libvlc_media_player_new(instance);
    if (!player) return nullptr;
    auto made = std::make_shared<VLCMediaPlayer>(Passkey{}, player);
    // The callback's weak reference is in place before the first event can come.
    made->events_->player = made;
    libvlc_event_manager_t* manager = libvlc_media_player_event_manager(player);
    for (auto type : kEvents) {
        libvlc_event_attach(manager, type, &VLCMediaPlayer::eventCallback, made->events_.get());
    }
    return made;
}

VLCMediaPlayer::VLCMediaPlayer(Passkey, libvlc_media_player_t* player)
    : player_(player), events_(std::make_shared<Events>()), sink_(std::make_shared<VideoSink>()) {
    sink_->player = player_;
    // Pictures always go to memory: the player never opens a window of its own.
    libvlc_video_set_format_callbacks(
        player_,
        [](void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
           unsigned* lines) -> unsigned {
            auto* sink = static_cast<VideoSink*>(*opaque);
            std::memcpy(chroma, "RV32", 4);
            // libVLC scales into whatever size is answered here: answer the shown size.
            if (auto shown = shownVideoSize(sink->player, *width, *height)) {
                *width = shown->first;
                *height = shown->second;
            }
            std::lock_guard lock(sink->mutex);
            sink->width = *width;
            sink->height = *height;
            // libVLC wants rows a multiple of 32 bytes apart.
            sink->pitch = (*width * 4 + 31) / 32 * 32;
            sink->buffer.assign(std::size_t(sink->pitch) * *height, 0);
            pitches[0] = sink->pitch;
            lines[0] = *height;
            return 1;
        },
        nullptr);
    libvlc_video_set_callbacks(
        player_,
        [](void* opaque, void** planes) -> void* {
            auto* sink = static_cast<VideoSink*>(opaque);
            sink->mutex.lock();
            planes[0] = sink->buffer.data();
            return nullptr;
        },
        [](void* opaque, void*, void* const*) {
            static_cast<VideoSink*>(opaque)->mutex.unlock();
        },
        [](void* opaque, void*) {
            auto* sink = static_cast<VideoSink*>(opaque);
            std::lock_guard lock(sink->mutex);
            if (auto view = sink->view.lock()) {
                view->takeFrame(sink->buffer.data(), sink->width, sink->height, sink->pitch);
            }
        },
        sink_.get());
}

VLCMediaPlayer::~VLCMediaPlayer() {
    libvlc_event_manager_t* manager = libvlc_media_player_event_manager(player_);
    for (auto type : kEvents) libvlc_event_detach(manager, type, &VLCMediaPlayer::eventCallback, events_.get());
    libvlc_media_player_stop(player_);
    libvlc_media_player_release(player_);
}

// On a libVLC thread: records nothing of the player, only posts to the main loop.
void VLCMediaPlayer::eventCallback(const libvlc_event_t* event, void* opaque) {
    std::weak_ptr<VLCMediaPlayer> player = static_cast<Events*>(opaque)->player;
    std::optional<VLCMediaPlayerState> state;
    switch (event->type) {
        case libvlc_MediaPlayerOpening: state = VLCMediaPlayerState::opening; break;
        case libvlc_MediaPlayerBuffering: state = VLCMediaPlayerState::buffering; break;
        case libvlc_MediaPlayerPlaying: state = VLCMediaPlayerState::playing; break;
        case libvlc_MediaPlayerPaused: state = VLCMediaPlayerState::paused; break;
        case libvlc_MediaPlayerStopped:
        case libvlc_MediaPlayerEndReached: state = VLCMediaPlayerState::stopped; break;
        case libvlc_MediaPlayerEncounteredError: state = VLCMediaPlayerState::error; break;
        case libvlc_MediaPlayerTimeChanged:
            RunLoop::main()->perform([player] {
                if (auto p = player.lock()) p->timeArrived();
            });
            return;
        case libvlc_MediaPlayerLengthChanged:
            RunLoop::main()->perform([player] {
                if (auto p = player.lock()) p->lengthArrived();
            });
            return;
        default: return;
    }
    RunLoop::main()->perform([player, s = *state] {
        if (auto p = player.lock()) p->stateArrived(s);
    });
}

void VLCMediaPlayer::stateArrived(VLCMediaPlayerState state) {
    // The end, libVLC's own stop after it and a stop asked for later are one stop.
    if (state == VLCMediaPlayerState::stopped && state_ == VLCMediaPlayerState::stopped &&
        !history_.empty())
        return;
    state_ = state;
    history_.push_back(state);
    if (resume_ && (state == VLCMediaPlayerState::opening || state == VLCMediaPlayerState::playing))
        resume_->opened = true;
    if (state == VLCMediaPlayerState::playing) resumeIfReady(false);
    if (auto delegate = delegate_.lock()) delegate->mediaPlayerStateChanged(*this);
}

void VLCMediaPlayer::timeArrived() {
    resumeIfReady(true);
    time();  // a reported time becomes the last known one
    if (auto delegate = delegate_.lock()) delegate->mediaPlayerTimeChanged(*this);
}

void VLCMediaPlayer::lengthArrived() { resumeIfReady(false); }

void VLCMediaPlayer::resumeIfReady(bool lastChance) {
    // Events of the media before are not this one's.
    if (!resume_ || !resume_->opened) return;
    if (length() > 0 && isSeekable())
        setTime(resume_->milliseconds);
    else if (lastChance)
        setPosition(resume_->position);
    else
        return;
    resume_.reset();
}

void VLCMediaPlayer::setDrawable(const std::shared_ptr<View>& view) {
    if (!view) return;
    if (!videoView_) videoView_ = std::make_shared<VLCVideoView>();
    if (videoView_->superview() != view) {
        videoView_->removeFromSuperview();
        view->addSubview(videoView_);
    }
    videoView_->setFrame(view->bounds());
    std::lock_guard lock(sink_->mutex);
    sink_->view = videoView_;
}

void VLCMediaPlayer::setMedia(std::shared_ptr<VLCMedia> media) {
    media_ = std::move(media);
    lastTime_ = 0;
    resume_.reset();
    libvlc_media_player_set_media(player_, media_ ? media_->handle() : nullptr);
}

void VLCMediaPlayer::play() { libvlc_media_player_play(player_); }
void VLCMediaPlayer::playResuming(long long milliseconds, float position) {
    resume_ = Resume{std::max(0LL, milliseconds), position, false};
    libvlc_media_player_play(player_);
}
void VLCMediaPlayer::pause() { libvlc_media_player_set_pause(player_, 1); }
void VLCMediaPlayer::stop() {
    resume_.reset();
    libvlc_media_player_stop(player_);
}
bool VLCMediaPlayer::isPlaying() const { return libvlc_media_player_is_playing(player_) == 1; }

float VLCMediaPlayer::position() const { return std::max(0.0f, libvlc_media_player_get_position(player_)); }
void VLCMediaPlayer::setPosition(float position) { libvlc_media_player_set_position(player_, position); }
long long VLCMediaPlayer::time() const {
    long long time = libvlc_media_player_get_time(player_);
    if (time > 0) return lastTime_ = time;
    // Paused during its buffering (after a seek, or on a loaded machine) libVLC can answer no
    // time until it decodes again; the player still stands where it paused, and a jump from
    // there must not start from 0.
    if (libvlc_media_player_get_state(player_) == libvlc_Paused) return lastTime_;
    return std::max<long long>(0, time);
}
long long VLCMediaPlayer::length() const { return std::max<long long>(0, libvlc_media_player_get_length(player_)); }
void VLCMediaPlayer::setTime(long long milliseconds) {
    if (!isSeekable()) return;
    lastTime_ = std::max(0LL, milliseconds);
    libvlc_media_player_set_time(player_, lastTime_);
}
bool VLCMediaPlayer::isSeekable() const { return libvlc_media_player_is_seekable(player_) == 1; }

void VLCMediaPlayer::jumpForward(int seconds) { setTime(time() + seconds * 1000LL); }

void VLCMediaPlayer::jumpBackward(int seconds) { setTime(time() - seconds * 1000LL); }

std::string VLCMediaPlayer::remainingTimeText(long long elapsed, float position) {
    // Live streams report position 0; an estimate that is not a finite number of milliseconds
    // (a position too close to 0, or not a number) has no text either.
    if (elapsed <= 0 || !(position > 0)) return "--:--";
    double estimate = double(elapsed) / position * (1 - double(position));
    if (!std::isfinite(estimate) || std::fabs(estimate) >= 9e15) return "--:--";
    long long remaining = std::llround(estimate);
    long seconds = long(remaining / 1000);
    char text[32];
    if (seconds <= 3600) {
        std::snprintf(text, sizeof(text), "%02ld:%02ld", (seconds / 60) % 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof(text), "%01ld:%02ld:%02ld", seconds / 3600, (seconds / 60) % 60,
                      seconds % 60);
    }
    return (remaining >= 1000 ? "-" : "") + std::string(text);
}

std::string VLCMediaPlayer::remainingTime() const { return remainingTimeText(time(), position()); }

float VLCMediaPlayer::rate() const { return libvlc_media_player_get_rate(player_); }
void VLCMediaPlayer::setRate(float rate) { libvlc_media_player_set_rate(player_, rate); }

std::vector<int> VLCMediaPlayer::videoTrackIndexes() const {
    return tracksOf(libvlc_video_get_track_description(player_)).ids;
}
std::vector<std::string> VLCMediaPlayer::videoTrackNames() const {
    return tracksOf(libvlc_video_get_track_description(player_)).names;
}
void VLCMediaPlayer::setCurrentVideoTrackIndex(int index) { libvlc_video_set_track(player_, index); }
int VLCMediaPlayer::currentVideoTrackIndex() const { return libvlc_video_get_track(player_); }

std::vector<std::string> VLCMediaPlayer::audioTrackNames() const {
    return tracksOf(libvlc_audio_get_track_description(player_)).names;
}
std::vector<int> VLCMediaPlayer::audioTrackIndexes() const {
    return tracksOf(libvlc_audio_get_track_description(player_)).ids;
}
int VLCMediaPlayer::currentAudioTrackIndex() const { return libvlc_audio_get_track(player_); }
void VLCMediaPlayer::setCurrentAudioTrackIndex(int index) { libvlc_audio_set_track(player_, index); }

std::vector<std::string> VLCMediaPlayer::videoSubTitlesNames() const {
    return tracksOf(libvlc_video_get_spu_description(player_)).names;
}
std::vector<int> VLCMediaPlayer::videoSubTitlesIndexes() const {
    return tracksOf(libvlc_video_get_spu_description(player_)).ids;
}
int VLCMediaPlayer::currentVideoSubTitleIndex() const { return libvlc_video_get_spu(player_); }
void VLCMediaPlayer::setCurrentVideoSubTitleIndex(int index) { libvlc_video_set_spu(player_, index); }

void VLCMediaPlayer::setVideoAspectRatio(const std::optional<std::string>& ratio) {
    libvlc_video_set_aspect_ratio(player_, ratio ? ratio->c_str() : nullptr);
}
std::optional<std::string> VLCMediaPlayer::videoAspectRatio() const {
    char* text = libvlc_video_get_aspect_ratio(player_);
    if (!text) return std::nullopt;
    return copyAndFree(text);
}
void VLCMediaPlayer::setVideoCropGeometry(const std::optional<std::string>& geometry) {
    libvlc_video_set_crop_geometry(player_, geometry ? geometry->c_str() : nullptr);
}
std::optional<std::string> VLCMediaPlayer::videoCropGeometry() const {
    char* text = libvlc_video_get_crop_geometry(player_);
    if (!text) return std::nullopt;
    return copyAndFree(text);
}

void VLCMediaPlayer::setAdjustment(unsigned option, float value, float low, float high) {
    if (!(value >= low && value <= high)) return;
    libvlc_video_set_adjust_int(player_, libvlc_adjust_Enable, 1);
    libvlc_video_set_adjust_float(player_, option, value);
}

// libVLC 3.0 reads the hue as a float from -180 to 180 (an integer is ignored): the controls' 0 to
// 360 turns the upper half into its negative side.
void VLCMediaPlayer::setHue(int hue) {
    if (hue < 0 || hue > 360) return;
    setAdjustment(libvlc_adjust_Hue, float(hue > 180 ? hue - 360 : hue), -180, 180);
}
void VLCMediaPlayer::setContrast(float v) { setAdjustment(libvlc_adjust_Contrast, v, 0, 2); }
void VLCMediaPlayer::setBrightness(float v) { setAdjustment(libvlc_adjust_Brightness, v, 0, 2); }
void VLCMediaPlayer::setSaturation(float v) { setAdjustment(libvlc_adjust_Saturation, v, 0, 3); }
void VLCMediaPlayer::setGamma(float v) { setAdjustment(libvlc_adjust_Gamma, v, 0, 10); }
float VLCMediaPlayer::hue() const { return libvlc_video_get_adjust_float(player_, libvlc_adjust_Hue); }
float VLCMediaPlayer::contrast() const { return libvlc_video_get_adjust_float(player_, libvlc_adjust_Contrast); }
float VLCMediaPlayer::brightness() const { return libvlc_video_get_adjust_float(player_, libvlc_adjust_Brightness); }
float VLCMediaPlayer::saturation() const { return libvlc_video_get_adjust_float(player_, libvlc_adjust_Saturation); }
float VLCMediaPlayer::gamma() const { return libvlc_video_get_adjust_float(player_, libvlc_adjust_Gamma); }

}  // namespace kit
