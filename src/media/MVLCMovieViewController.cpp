/*
 * Runs one movie screen from loading its view to dismissal, with libVLC doing the playback.
 * viewDidLoad creates the player, registers the observers and activates audio. viewWillAppear
 * needs url_ to be set by then and goes through loadMedia, prepareMedia and disableAudioUSA to
 * play, which waits for the asynchronous parse. After that the player's callbacks drive the
 * spinner, buttons and slider. bDone_ marks the end: showPlaybackError and dismiss set it, and the
 * parse answer, the state callback, the play toggle and the app closing and opening handlers check
 * it.
 */
#include "media/MVLCMovieViewController.h"

#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/device/RemoteControlEvents.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Timer.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/media/AudioSession.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Animation.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Toast.h"
#include "kit/ui/View.h"
#include "media/MediaRelay.h"
#include "media/MovieAppearance.h"
#include "media/MovieMediaOptions.h"
#include "media/PlayerMedia.h"
#include "media/SpeedCategory.h"
#include "media/VLCScrubbingSlider.h"

namespace tavrin {
namespace {

// One set of services for every player, built on first use. Its functions start out empty, so
// callers test each one before calling it and fall back to 0 or do nothing.
MoviePlayerServices& services() {
    static MoviePlayerServices s;
    return s;
}

// Null until setRelay is called; loadMedia then falls back to the shared relay.
std::shared_ptr<MediaRelay>& relayOverride() {
    static std::shared_ptr<MediaRelay> relay;
    return relay;
}

// One flag for the whole process, not per controller. Besides answering moviePlayerActive, it
// tells appOpening whether appClosing left playback running.
bool gMoviePlayerActive = false;

void endAudioSession() {
    auto& session = kit::AudioSession::shared();
    session.setActive(false);
    session.setDelegate({});
}

}  // namespace

std::shared_ptr<MVLCMovieViewController> MVLCMovieViewController::create() {
    bool pad = kit::Device::userInterfaceIdiom() == kit::UserInterfaceIdiom::pad;
    return std::make_shared<MVLCMovieViewController>(pad ? kPadNib : kPhoneNib);
}

MVLCMovieViewController::MVLCMovieViewController(std::string nibName)
    : kit::ViewController(std::move(nibName)) {}

// The delegate is cleared before stop, so a state change caused by stopping cannot call back into
// an object that is being destroyed. After a normal dismissal most of this has already been done,
// and the relay session is not closed twice because endRelaySession clears its id.
MVLCMovieViewController::~MVLCMovieViewController() {
    kit::RemoteControlEvents::endReceiving();
    if (holdTimer_) holdTimer_->invalidate();
    observers_.clear();
    if (mediaPlayer_) {
        mediaPlayer_->setDelegate({});
        mediaPlayer_->stop();
    }
    endRelaySession();
}

void MVLCMovieViewController::setServices(MoviePlayerServices s) { services() = std::move(s); }

// A controller picks its relay at its first loadMedia and keeps it, so a change here reaches
// players that have not loaded a media yet.
void MVLCMovieViewController::setRelay(std::shared_ptr<MediaRelay> relay) {
    relayOverride() = std::move(relay);
}

bool MVLCMovieViewController::moviePlayerActive() { return gMoviePlayerActive; }

bool MVLCMovieViewController::isPlaying() const {
    return mediaPlayer_ && mediaPlayer_->isPlaying();
}

void MVLCMovieViewController::viewDidLoad() {
    isToastVisible_ = false;
    bufferSize_ = 0;

    mediaPlayer_ = kit::VLCMediaPlayer::create();
    // Creation can yield null, which is why the methods here test mediaPlayer_ before using it.
    // The cast from shared() needs the controller to be owned by a shared_ptr, as create()
    // arranges.
    if (mediaPlayer_)
        mediaPlayer_->setDelegate(std::static_pointer_cast<MVLCMovieViewController>(shared()));

    // Full screen: the movie fills the screen, the top bar sits below the status bar strip.
    kit::ScreenBounds bounds = kit::Device::screenBounds();
    kit::Rect screen{0, 0, bounds.width, bounds.height};
    if (movieView) movieView->setFrame(screen);
    if (statusBarView) {
        // Twice the screen height is wide enough in both orientations: with bounds of 375 by 667
        // the strip is 1334 wide and still covers the long side after a rotation.
        statusBarView->setFrame({0, 0, 2 * bounds.height, 20});
        statusBarView->setHidden(false);
        statusBarView->setAlpha(0.9);
    }
    if (topView) {
        kit::Rect frame = topView->frame();
        // The 20 matches the height of the strip above, so the bar starts where the strip ends.
        // Only the origin changes; the size from the interface file stays.
        frame.origin = {0, 20};
        topView->setFrame(frame);
        topView->setAlpha(0.9);
    }

    if (mediaPlayer_ && movieView) mediaPlayer_->setDrawable(movieView);
    if (positionSlider) {
        auto handle = kit::Image::named(kSliderHandleImage);
        positionSlider->setThumbImage(handle, kit::ControlState::normal);
        positionSlider->setThumbImage(handle, kit::ControlState::highlighted);
    }
    loadControls();
    installHUDGestures();

    hudVisibility_ = true;
    bDone_ = false;
    gMoviePlayerActive = true;

    auto center = kit::NotificationCenter::defaultCenter();
    std::weak_ptr<MVLCMovieViewController> weak =
        std::static_pointer_cast<MVLCMovieViewController>(shared());
    // Each observer holds a weak pointer, so a registration does not keep the player alive. The
    // lock keeps the controller alive while its handler runs, and a notification arriving after
    // its destruction does nothing.
    auto observe = [&](const char* name, void (MVLCMovieViewController::*handler)()) {
        observers_.push_back(center->addObserver(name, nullptr, [weak, handler](const auto&) {
            if (auto self = weak.lock()) ((*self).*handler)();
        }));
    };
    observe("appClosing", &MVLCMovieViewController::appClosing);
    observe("appOpening", &MVLCMovieViewController::appOpening);
    observe("movieBuffered", &MVLCMovieViewController::movieBuffered);

    auto& session = kit::AudioSession::shared();
    kit::Error error("", 0);
    // A refused category is logged and not fatal: the session is still activated and the movie can
    // still be played.
    if (!session.setCategory("AVAudioSessionCategoryPlayback", &error))
        KIT_LOG("Audio Session error %s, %s", error.localizedDescription().c_str(), error.domain().c_str());
    session.setActive(true);

    kit::RemoteControlEvents::beginReceiving();

    if (topView) topView->setBackgroundColor(kit::Color::clearColor());
    kit::Application::shared().setStatusBarStyle(kit::StatusBarStyle::lightContent);
}

// Makes url_ the player's media without starting it. False means either that there was nothing to
// load, which stays silent, or that the media was refused, in which case the error has been shown
// and bDone_ is set. Callers must not go on to prepareMedia after false.
bool MVLCMovieViewController::loadMedia() {
    if (!url_ || !mediaPlayer_) return false;
    // The session is opened once, with a user agent fixed at that moment, and later loads by this
    // controller reuse it. dismiss clears url_, so no load gets this far once the session has been
    // closed there.
    if (!relay_) {
        relay_ = relayOverride() ? relayOverride() : MediaRelay::shared();
        bool pad = kit::Device::userInterfaceIdiom() == kit::UserInterfaceIdiom::pad;
        std::int64_t uaspoof = services().uaspoof ? services().uaspoof() : 0;
        relaySession_ = relay_->openSession(MovieMediaOptions::userAgent(uaspoof, pad));
    }
    auto media = PlayerMedia::mediaForURL(*url_, *relay_, relaySession_);
    if (!media) {
        KIT_LOG("refused media %s", url_->absoluteString().c_str());
        showPlaybackError();
        return false;
    }
    mediaPlayer_->setMedia(std::move(media));
    return true;
}

// Must run for each new media before it is played, because the options are added to the media
// object itself and a reload brings a new one. They are added whether or not the parse ended;
// `parsed` matters to the codec check alone. Without a player or media it returns false, the same
// answer as for audio left on.
bool MVLCMovieViewController::disableAudioUSA(bool parsed) {
    if (!mediaPlayer_ || !mediaPlayer_->media()) return false;
    MovieMediaContext context;
    context.padIdiom = kit::Device::userInterfaceIdiom() == kit::UserInterfaceIdiom::pad;
    context.uaspoof = services().uaspoof ? services().uaspoof() : 0;
    context.socksPort = services().socksPort ? services().socksPort() : 0;
    context.hasPage = returnView() != nullptr;
    context.speedCategory = speedCategory();
    auto& media = *mediaPlayer_->media();
    MovieMediaOptions::addOptions(media, context);
    return MovieMediaOptions::disableAudioOfPatentedCodecs(media, parsed);
}

// Needs a media in the player, since it is used without a null check; a loadMedia that returned
// true provides it. The work finishes in the parse callback, so code that depends on the options
// or the codec check belongs in `then`, not after the call.
void MVLCMovieViewController::prepareMedia(std::function<void(bool)> then) {
    auto media = mediaPlayer_->media();
    // The codec check needs the tracks: the parse runs first with the busy spinner shown, and a
    // media that changed meanwhile (a reload) drops the older answer.
    unsigned generation = ++mediaGeneration_;
    // The flag keeps a second spinner from being stacked on one already shown, for example when a
    // reload starts while the first parse is still running.
    if (view() && !isToastVisible_) {
        isToastVisible_ = true;
        kit::Toast::makeToastActivity(topView ? *topView : *view());
    }
    std::weak_ptr<MVLCMovieViewController> weak =
        std::static_pointer_cast<MVLCMovieViewController>(shared());
    media->parse([weak, generation, then = std::move(then)](bool parsed) {
        auto self = weak.lock();
        // In these cases `then` is not called at all. If the first load took generation 1 and a
        // reload raised the counter to 2, the answer carrying 1 stops here and the one carrying 2
        // goes on; after dismissal or an error both stop.
        if (!self || self->bDone_ || generation != self->mediaGeneration_) return;
        // An unfinished parse does not block playback: the options are still added and `then`
        // still runs.
        if (!parsed) KIT_LOG("the media's parse did not finish: the codec check is skipped");
        bool disabled = self->disableAudioUSA(parsed);
        then(disabled);
    });
}

void MVLCMovieViewController::viewWillAppear(bool animated) {
    navigationController_ = navigationController();
    if (navigationController_) navigationController_->setNavigationBarHidden(true, animated);
    // Without a URL the navigation bar is hidden but nothing is loaded, so setUrl has to come
    // before the screen appears.
    if (!url_) return;
    if (!loadMedia()) return;
    auto page = returnView();
    // Records how much of the file was there at this opening, the base for measuring later
    // download progress. It is 0 when no page is attached.
    bufferSize_ = page ? page->fileSize() : 0;
    auto jumps = MovieAppearance::jumpButtons(isCached_, url_->absoluteString());
    // The buttons are only ever switched off here, so an enabled result leaves them as they were.
    if (jumpBackwardButton && !jumps.backwardEnabled) jumpBackwardButton->setEnabled(false);
    if (jumpForwardButton && !jumps.forwardEnabled) jumpForwardButton->setEnabled(false);
    std::weak_ptr<MVLCMovieViewController> weak =
        std::static_pointer_cast<MVLCMovieViewController>(shared());
    prepareMedia([weak](bool audioDisabled) {
        auto self = weak.lock();
        if (!self) return;
        // The message is informational: the movie starts right after it, without sound.
        if (audioDisabled) {
            kit::Toast::makeToast(*self->view(), MovieAppearance::kPatentedAudioMessage,
                                               MovieAppearance::kPatentedAudioToastDuration,
                                               kit::Toast::Position::center);
        }
        self->mediaPlayer_->play();
        self->updateControls();
    });
}

void MVLCMovieViewController::viewDidAppear(bool) {
    // The remote-control events go to the first responder.
    becomeFirstResponder();
    if (!url_) return;
    std::string suffix;
    auto value = kit::Bundle::main()->objectForInfoDictionaryKey("StreamingCDNHostSuffix");
    if (value.string()) suffix = *value.string();
    auto toast = MovieAppearance::appearanceToast(returnView() != nullptr, isCached_,
                                                  url_->absoluteString(), suffix);
    if (!toast) return;
    // An empty title would otherwise leave a blank first line in the toast.
    std::string text = toast->title.empty() ? toast->message : toast->title + "\n" + toast->message;
    kit::Toast::makeToast(*view(), text, toast->duration, kit::Toast::Position::center);
}

// Undoes what viewWillAppear, viewDidLoad and updateControls changed outside this screen:
// navigation bar, status bar and idle timer. The bar is restored on the controller remembered in
// viewWillAppear, the one on which it was hidden, and that reference is then released.
void MVLCMovieViewController::viewWillDisappear(bool animated) {
    if (isPlaying()) mediaPlayer_->pause();
    kit::Application::shared().setIdleTimerDisabled(false);
    kit::Application::shared().setStatusBarStyle(kit::StatusBarStyle::defaultStyle);
    kit::Application::shared().setStatusBarHidden(false);
    if (navigationController_) navigationController_->setNavigationBarHidden(false, animated);
    navigationController_.reset();
}

void MVLCMovieViewController::viewDidDisappear(bool) {
    if (mediaPlayer_) mediaPlayer_->stop();
}

// Keeps the device from sleeping while a movie is on. It is called whenever playback is started
// from the screen, and viewWillDisappear turns the idle timer back on.
void MVLCMovieViewController::updateControls() {
    kit::Application::shared().setIdleTimerDisabled(true);
    updateBrightnessSlider();
}

// The button image is not touched here; it follows from the state callback, so it shows what the
// player does and not what was asked of it.
void MVLCMovieViewController::togglePlayOrPause() {
    if (bDone_ || !mediaPlayer_) return;
    if (mediaPlayer_->isPlaying())
        mediaPlayer_->pause();
    else {
        mediaPlayer_->play();
        updateControls();
    }
}

void MVLCMovieViewController::hideBusySpinner() {
    // Must pick the same view as the places that show the spinner, topView if there is one, or the
    // spinner would stay up. The flag is cleared even when the view is not loaded.
    if (isViewLoaded()) kit::Toast::hideToastActivity(topView ? *topView : *view());
    isToastVisible_ = false;
}

// Ends this player for good: with bDone_ set, later state changes no longer reload or report, so
// one failure gives one alert.
void MVLCMovieViewController::showPlaybackError() {
    hideBusySpinner();
    bDone_ = true;
    gMoviePlayerActive = false;
    endAudioSession();
    std::string message = kPlaybackErrorMessage;
    // Relies on "%@" being in the message: without it find returns npos and replace throws
    // std::out_of_range. The two characters give way to the URL, or to nothing when url_ is empty.
    message.replace(message.find("%@"), 2, url_ ? url_->absoluteString() : std::string());
    auto alert = std::make_shared<kit::AlertView>(MovieAppearance::kPlaybackErrorTitle, message,
                                                  kit::AlertView::Delegate{}, "OK");
    alert->show();
}

// Chooses the button image first, then acts on the state, and finally refreshes the buttons from
// the player. The refresh also runs for states that the switch ignores, since track lists can fill
// in at different moments.
void MVLCMovieViewController::mediaPlayerStateChanged(kit::VLCMediaPlayer& player) {
    using State = kit::VLCMediaPlayerState;
    State state = player.state();
    KIT_LOG("%s", kit::nameOfState(state));
    const char* image =
        (state == State::paused || state == State::stopped) ? kPlayImage : kPauseImage;
    switch (state) {
    case State::playing:
        hideBusySpinner();
        break;
    case State::stopped:
        // dismiss sets bDone_ before it stops the player, so that stop ends here and does not load
        // the media again.
        if (bDone_) break;
        if (!isCached_) {
            if (!hudVisibility_) setHudVisibility(true);
            // Reloaded without playing: play starts it again from the beginning.
            reloadWithoutPlaying();
            hideBusySpinner();
        } else {
            cachedPlaybackStopped();
        }
        break;
    case State::buffering:
        // Cached playback is left out because its waiting spinner belongs to the buffering check.
        if (!isToastVisible_ && !isCached_ && isViewLoaded()) {
            isToastVisible_ = true;
            kit::Toast::makeToastActivity(topView ? *topView : *view());
        }
        break;
    case State::error:
        if (!bDone_) showPlaybackError();
        break;
    default:
        break;
    }
    // Audio needs at least three names and subtitles at least two: lists of 2 and 2 leave the
    // audio button off and the subtitle button on.
    if (audioTrackButton) audioTrackButton->setEnabled(player.audioTrackNames().size() > 2);
    if (ccOnOffButton) ccOnOffButton->setEnabled(player.videoSubTitlesNames().size() > 1);
    if (playOrPauseButton) playOrPauseButton->setImage(kit::Image::named(image));
}

void MVLCMovieViewController::mediaPlayerTimeChanged(kit::VLCMediaPlayer& player) {
    // Advancing time shows that a stream is playing again, even if no playing state was reported
    // after the buffering. For a cached file the spinner may mean waiting for more data, so it
    // stays.
    if (isToastVisible_ && !isCached_) hideBusySpinner();
    if (positionSlider) positionSlider->setValue(player.position());
    if (remainingTimeLabel) remainingTimeLabel->setTitle(player.remainingTime());
}

void MVLCMovieViewController::appClosing() {
    KIT_LOG("appClosing");
    if (bDone_ || !mediaPlayer_) return;
    if (kit::UserDefaults::standard()->boolForKey("backgroundAudioPlayback")) {
        gMoviePlayerActive = true;
        // No video track: only the audio goes on decoding.
        mediaPlayer_->setCurrentVideoTrackIndex(-1);
    } else {
        togglePlayOrPause();
        mediaPlayer_->stop();
        gMoviePlayerActive = false;
    }
}

void MVLCMovieViewController::appOpening() {
    KIT_LOG("appOpening");
    if (bDone_) return;
    if (services().clearScreen) services().clearScreen();
    // The flag is false when appClosing stopped playback, and then no track is restored.
    if (gMoviePlayerActive && mediaPlayer_) {
        auto tracks = mediaPlayer_->videoTrackIndexes();
        // Negative indexes do not select a picture, as appClosing uses -1 to switch video off.
        // From -1, 0, 1 the loop skips -1, selects 0 and stops.
        for (int track : tracks) {
            if (track < 0) continue;
            mediaPlayer_->setCurrentVideoTrackIndex(track);
            break;
        }
    }
}

void MVLCMovieViewController::movieBuffered() {
    if (mediaPlayer_) mediaPlayer_->play();
}

// May be called repeatedly: the id is cleared after closing, so the destructor's call after
// dismiss does nothing.
void MVLCMovieViewController::endRelaySession() {
    if (relay_ && !relaySession_.empty()) relay_->closeSession(relaySession_);
    relaySession_.clear();
}

// The order matters. bDone_ is set first so that the stop below is not taken for the end of a
// stream. The relay session is closed after the player has stopped, because the media is read
// through it. url_ is reset last of these because removing the cached file still needs its path.
void MVLCMovieViewController::dismiss() {
    bDone_ = true;
    gMoviePlayerActive = false;
    endAudioSession();
    kit::RemoteControlEvents::endReceiving();
    resignFirstResponder();
    if (mediaPlayer_) {
        if (mediaPlayer_->isPlaying()) mediaPlayer_->pause();
        mediaPlayer_->stop();
        mediaPlayer_->setDelegate({});
    }
    endRelaySession();
    auto page = returnView();
    if (page) {
        page->setBFileDownload(false);
        page->setIsDownloadReady(false);
        page->setActionSheetIsShowing(false);
        page->cancelConnection();
        // Deletion needs a living page, the cached mode and a URL. A file opened without a page is
        // left on disk.
        if (isCached_ && url_) kit::FileManager::defaultManager()->removeItemAtPath(url_->path());
    }
    stopBufferingTimer();
    url_.reset();
    // The completion holds the page weakly and does not capture the controller, so it neither
    // prolongs their lives nor depends on them when the animation ends.
    std::weak_ptr<MoviePlayerPage> weakPage = returnView_;
    auto completion = [weakPage] {
        if (kit::Device::userInterfaceIdiom() == kit::UserInterfaceIdiom::pad) return;
        kit::NotificationCenter::defaultCenter()->post("hideNavigationBarAtFullHeight");
        if (auto page = weakPage.lock()) page->resetChildViewControllers();
    };
    // The navigation controller is asked first, then the parent, then this controller itself, so
    // dismissal works however the player was presented.
    if (auto nav = navigationController())
        nav->dismissViewController(true, completion);
    else if (auto parent = parentViewController())
        parent->dismissViewController(true, completion);
    else
        dismissViewController(true, completion);
}

std::optional<std::string> MVLCMovieViewController::getLockOrientation() const {
    return kit::UserDefaults::standard()->stringForKey("lockorientation");
}

unsigned MVLCMovieViewController::supportedInterfaceOrientations() const {
    return MovieAppearance::supportedOrientations(getLockOrientation());
}

bool MVLCMovieViewController::shouldAutorotateToInterfaceOrientation(
    kit::InterfaceOrientation o) const {
    // The mask has one bit per orientation, numbered by the enum's value: for value 3, a mask of 8
    // shifted right by 3 gives 1 and is allowed, while a mask of 2 gives 0 and is refused.
    return (supportedInterfaceOrientations() >> static_cast<unsigned>(o)) & 1U;
}

void MVLCMovieViewController::willRotateToInterfaceOrientation(kit::InterfaceOrientation, double) {
    if (mediaPlayer_ && movieView) mediaPlayer_->setDrawable(movieView);
}

}  // namespace tavrin
