/*
 * Sets up the audio session and runs two separate players on it: a looping bundle sound and a
 * network stream, whose opening drops the loop. Whether the loop is wanted is held in active_,
 * which play sets, stop clears and pause leaves alone; restarts delayed on the main loop read it
 * when they run. A stream goes from asset to relay session to media, and the outcome of the parse
 * passes through streamStatusChanged, which either starts playback or shows an alert. Delayed and
 * stream callbacks use shared_from_this or weak_from_this, so the instance has to be owned by a
 * shared_ptr.
 */
#include "media/BDAmbientMusicController.h"

#include <cstdio>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Localization.h"
#include "kit/media/AudioSession.h"
#include "kit/media/URLAsset.h"
#include "kit/ui/AlertView.h"
#include "media/MediaRelay.h"
#include "media/PlayerMedia.h"

namespace tavrin {

namespace {

// In seconds, and shared by the three deferred starts: after an interruption, after an item's end
// and in playInBackground.
constexpr double kRestartDelay = 2;

// The resource name split into name and type ("LongBeep10.mp3" -> "LongBeep10", "mp3").
std::optional<std::string> bundlePath(const std::string& resource) {
    // The last dot decides, so "a.b.mp3" gives "a.b" and "mp3"; a name without a dot is looked up
    // whole with an empty type.
    std::size_t dot = resource.rfind('.');
    std::string name = dot == std::string::npos ? resource : resource.substr(0, dot);
    std::string type = dot == std::string::npos ? std::string() : resource.substr(dot + 1);
    return kit::Bundle::main()->pathForResource(name, type);
}

}  // namespace

std::shared_ptr<BDAmbientMusicController> BDAmbientMusicController::sharedAmbientMusicController() {
    // A function-local static is made once, under the language's own lock.
    static const auto controller = [] {
        auto made = std::make_shared<BDAmbientMusicController>();
        // Done here and not in the constructor, where no shared_ptr owns the object yet. An
        // instance made directly is therefore not the session's delegate.
        kit::AudioSession::shared().setDelegate(made);
        return made;
    }();
    return controller;
}

BDAmbientMusicController::BDAmbientMusicController() {
    auto& session = kit::AudioSession::shared();
    kit::Error error("", 0);
    // A session that refuses the category or activation is logged and set-up goes on, so a
    // constructed controller does not prove that the session is active.
    if (!session.setCategory(kit::AudioSessionCategoryPlayback, &error)) {
        KIT_LOG("setCategory error %s", error.localizedDescription().c_str());
    }
    if (!session.setActive(true, &error)) {
        KIT_LOG("setActive error %s", error.localizedDescription().c_str());
    }
    setSessionProperties();
    loadSound("LongBeep10.mp3");
}

void BDAmbientMusicController::setSessionProperties() {
    auto& session = kit::AudioSession::shared();
    // The route and the mixing flag override parts of the category, so they are set after it.
    session.setProperty(kit::AudioSessionProperty_AudioCategory,
                        kit::AudioSessionCategory_MediaPlayback);
    session.setProperty(kit::AudioSessionProperty_OverrideAudioRoute,
                        kit::AudioSessionOverrideAudioRoute_Speaker);
    setMixWithOthers();
}

void BDAmbientMusicController::setMixWithOthers() {
    kit::AudioSession::shared().setProperty(kit::AudioSessionProperty_OverrideCategoryMixWithOthers,
                                            1);
}

// audioPlayer_ is assigned only at the end, so a failure leaves it as it was. The constructor and
// setNewSound both call this with no player held, which is why failure means no loop at all.
void BDAmbientMusicController::loadSound(const std::string& name) {
    auto path = bundlePath(name);
    if (!path) {
        KIT_LOG("no sound %s in the bundle", name.c_str());
        return;
    }
    kit::Error error("", 0);
    auto player = kit::AudioPlayer::create(kit::URL::fileURLWithPath(*path), &error);
    if (!player) {
        KIT_LOG("%s", error.localizedDescription().c_str());
        return;
    }
    player->prepareToPlay();
    player->setNumberOfLoops(-1);
    // A volume set while there was no player was only stored, so the new player has to be given it
    // here.
    player->setVolume(float(volume_));
    audioPlayer_ = std::move(player);
}

std::optional<std::string> BDAmbientMusicController::soundPath() const {
    if (!audioPlayer_) return std::nullopt;
    return audioPlayer_->path();
}

void BDAmbientMusicController::startLoop() {
    if (audioPlayer_) audioPlayer_->play();
}

bool BDAmbientMusicController::isPlaying() const {
    return audioPlayer_ && audioPlayer_->isPlaying();
}

void BDAmbientMusicController::setVolume(double volume) {
    volume_ = volume;
    if (audioPlayer_) audioPlayer_->setVolume(float(volume));
    char text[32];
    // Fits the buffer: 10 characters of text, at most 13 from %g (as in -1.23457e-308) and the
    // terminator make 24 of 32.
    std::snprintf(text, sizeof(text), "setVolume %g", volume);
    calls_.emplace_back(text);
}

void BDAmbientMusicController::play() {
    KIT_LOG("play...");
    active_ = true;
    calls_.emplace_back("play");
    playFadeIn(true);
}

void BDAmbientMusicController::playFadeIn(bool) {
    // Leaves a running loop undisturbed. play() has already set active_ by this point, so
    // returning early loses nothing for it.
    if (isPlaying()) return;
    active_ = true;
    setMixWithOthers();
    startLoop();
}

void BDAmbientMusicController::stop() {
    active_ = false;
    KIT_LOG("stop...");
    calls_.emplace_back("stop");
    stopFadeOut(true);
}

void BDAmbientMusicController::stopFadeOut(bool) {
    active_ = false;
    if (audioPlayer_) audioPlayer_->stop();
}

// Unlike stop, this leaves active_ set, so a loop paused by an interruption still counts as wanted
// when the delayed restart looks.
void BDAmbientMusicController::pause() {
    if (audioPlayer_) audioPlayer_->pause();
}

void BDAmbientMusicController::beginInterruption() {
    KIT_LOG("beginInterruption");
    pause();
}

void BDAmbientMusicController::endInterruptionWithFlags(unsigned flags) {
    KIT_LOG("endInterruptionWithFlags");
    if ((flags & kit::AudioSessionInterruptionFlagShouldResume) == 0) return;
    auto self = shared_from_this();  // kept alive until the restart runs
    kit::RunLoop::main()->performAfter(nullptr, kRestartDelay, [self] {
        KIT_LOG("endInterruptionWithFlags play");
        setMixWithOthers();
        // Read when the timer fires, not when it was set: a stop() during the 2 seconds cancels
        // the restart, and a play() makes it valid.
        if (self->active_) self->startLoop();
    });
}

void BDAmbientMusicController::handleAVPlayerItemDidPlayToEndTimeNotification() {
    auto self = shared_from_this();
    kit::RunLoop::main()->performAfter(nullptr, kRestartDelay, [self] {
        KIT_LOG("handleAVPlayerItemDidPlayToEndTimeNotification");
        if (!self->active_) return;
        setMixWithOthers();
        // The loop may have been stopped or have run out since it was made, so it is prepared
        // again before it starts.
        if (self->audioPlayer_) self->audioPlayer_->prepareToPlay();
        self->startLoop();
    });
}

void BDAmbientMusicController::remoteControlReceivedWithEvent(const kit::Event& event) {
    if (event.type != kit::EventType::remoteControl) return;
    KIT_LOG("remoteControlReceivedWithEvent");
    switch (event.subtype) {
        case kit::EventSubtype::remoteControlPlay:
            play();
            break;
        case kit::EventSubtype::remoteControlPause:
            pause();
            break;
        case kit::EventSubtype::remoteControlStop:
            stop();
            break;
        case kit::EventSubtype::remoteControlTogglePlayPause:
            // Goes by what is heard and not by active_: after an interruption active_ is still
            // true but the loop is silent, and a toggle has to play.
            if (isPlaying()) {
                pause();
            } else {
                play();
            }
            break;
        default:
            break;
    }
}

void BDAmbientMusicController::setNewSound(const std::string& name) {
    if (audioPlayer_) audioPlayer_->stop();
    // The old player goes before the new one is loaded, so a missing sound leaves silence and not
    // the previous loop. The new loop waits for play(), and volume_ carries over to it.
    audioPlayer_.reset();
    setSessionProperties();
    loadSound(name);
}

void BDAmbientMusicController::playInBackground() {
    auto self = shared_from_this();
    kit::RunLoop::main()->performAfter(nullptr, kRestartDelay, [self] {
        KIT_LOG("play queue");
        if (self->isPlaying()) return;
        KIT_LOG("trying to play queue");
        self->setNewSound("Hypnotic.wav");
        // Comes between loading and playing because the new player starts with volume_, which may
        // still be 1; in the other order the sound could be heard.
        self->setVolume(0);
        self->play();
    });
}

// Touches the loop's state only: the loaded player stays in place, and so does any stream.
void BDAmbientMusicController::reset() {
    if (audioPlayer_) audioPlayer_->stop();
    volume_ = 1;
    active_ = false;
    calls_.clear();
}

// ---- The stream player ----------------------------------------------------------------------

// Watches the stream player for its controller (while the controller observes its status).
class BDAmbientMusicController::StreamObserver : public kit::VLCMediaPlayerDelegate {
  public:
    explicit StreamObserver(std::weak_ptr<BDAmbientMusicController> owner) : owner_(std::move(owner)) {}
    void mediaPlayerStateChanged(kit::VLCMediaPlayer& player) override {
        // Errors are the only player state passed on; readiness comes from the parse callback in
        // setNewStream.
        if (player.state() != kit::VLCMediaPlayerState::error) return;
        if (auto owner = owner_.lock()) owner->streamStatusChanged(StreamStatus::failed);
    }

  private:
    // Weak because the controller owns this observer, and a strong pointer back would keep both
    // alive for good.
    std::weak_ptr<BDAmbientMusicController> owner_;
};

// The observer goes first, so that an error raised by stopping is ignored in streamStatusChanged.
// The player is released before its relay session is closed, as it reads from that session's
// address. An empty session id means that none is open, so repeated calls do no harm.
void BDAmbientMusicController::closeStream() {
    streamObserver_.reset();
    if (streamPlayer_) {
        streamPlayer_->setDelegate({});
        streamPlayer_->stop();
    }
    streamPlayer_.reset();
    if (!streamSession_.empty()) {
        if (auto relay = MediaRelay::shared()) relay->closeSession(streamSession_);
        streamSession_.clear();
    }
}

void BDAmbientMusicController::setNewStream(const std::string& url) {
    if (audioPlayer_) audioPlayer_->stop();
    audioPlayer_.reset();
    setSessionProperties();
    closeStream();
    // Cleared after the old stream is closed, so the list holds only what belongs to the new one.
    streamStatuses_.clear();
    // Through the platform's asset initializer: the capture, when on, takes the address here.
    auto asset = kit::URLAsset::create(kit::URL::URLWithString(url));
    // Ends without a status or an alert, and with no player, since closeStream has dropped the old
    // one.
    if (!asset) return;
    streamPlayer_ = kit::VLCMediaPlayer::create();
    if (!streamPlayer_) return;
    // Has to exist before the first status is reported: without an observer, streamStatusChanged
    // would drop even the failure for a refused address below.
    streamObserver_ = std::make_shared<StreamObserver>(weak_from_this());
    streamPlayer_->setDelegate(streamObserver_);
    auto relay = MediaRelay::shared();
    std::shared_ptr<kit::VLCMedia> media;
    if (relay && asset->url()) {
        // The id is stored before the media is made, so closeStream can close the session even
        // when the address is refused.
        streamSession_ = relay->openSession("");
        media = PlayerMedia::mediaForURL(*asset->url(), *relay, streamSession_);
    }
    if (!media) {
        streamStatusChanged(StreamStatus::failed);
        return;
    }
    streamPlayer_->setMedia(media);
    std::weak_ptr<BDAmbientMusicController> weak = weak_from_this();
    // The callback is handed to the media itself, so a strong pointer to it could keep the media
    // alive through its own callback.
    std::weak_ptr<kit::VLCMedia> weakMedia = media;
    media->parse([weak, weakMedia](bool parsed) {
        auto self = weak.lock();
        auto m = weakMedia.lock();
        // A parse can end after its stream was stopped or replaced. Comparing the media keeps a
        // late result of the old stream from starting or failing the new one.
        if (!self || !m || !self->streamObserver_ || !self->streamPlayer_ ||
            self->streamPlayer_->media() != m) {
            return;
        }
        if (parsed) {
            self->streamStatusChanged(StreamStatus::readyToPlay);
        } else {
            self->streamStatusChanged(m->parseTimedOut() ? StreamStatus::unknown : StreamStatus::failed);
        }
    });
}

void BDAmbientMusicController::streamStatusChanged(StreamStatus status) {
    if (!streamObserver_) return;  // no longer observed
    // One stream can add more than one entry: readyToPlay after the parse, then failed if the
    // player meets an error while playing.
    streamStatuses_.push_back(status);
    auto alert = [](const char* message) {
        auto view = std::make_shared<kit::AlertView>(kit::localized("Error"), kit::localized(message),
                                                     kit::AlertView::Delegate{}, kit::localized("OK"));
        view->show();
    };
    switch (status) {
        case StreamStatus::failed:
            alert("Could not connect to stream.");
            break;
        case StreamStatus::readyToPlay:
            playStream();
            break;
        case StreamStatus::unknown:
            alert("Temporary outage. Sorry for inconvenience.");
            break;
    }
}

void BDAmbientMusicController::playStream() {
    if (streamPlayer_) streamPlayer_->play();
}

// Keeps the player and its relay session, so playStream can resume; they are released by the next
// setNewStream. With the observer gone, a parse still running can no longer start playback or
// raise an alert.
void BDAmbientMusicController::stopStream() {
    try {
        if (streamPlayer_) streamPlayer_->pause();
        if (streamPlayer_) streamPlayer_->setDelegate({});
        streamObserver_.reset();
    } catch (const std::exception& exception) {
        KIT_LOG("stopStream Exception:%s", exception.what());
    }
}

bool BDAmbientMusicController::isPlayingStream() const {
    return streamPlayer_ && streamPlayer_->isPlaying() && streamPlayer_->rate() != 0;
}

}  // namespace tavrin
