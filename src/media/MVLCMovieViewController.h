#pragma once

// The full-screen movie player on libVLC.
//
// It plays what a page offered (a remote stream or playlist, through the loopback media relay, so
// that libVLC never opens a network connection itself), a file the page is still downloading
// (cached), or a file from the file manager. Every media gets the per-media options before it is
// played; the audio-codec check runs once the media's parse ended, with the busy spinner shown
// meanwhile (a stalled stream never freezes the app). The state and time callbacks drive the HUD,
// the busy spinner and the playback error; "appClosing" and "appOpening" keep audio going in the
// background or stop playback. Dismissal resets the page's download flags, stops its transfer,
// removes a cached file, ends the relay session and, on the phone, has the pager lay its pages
// out again. After dismissal or a playback error the controls and notifications do nothing.
//
// What lies above the media folder (Tor's SOCKS port, the "uaspoof" setting, the privacy cover)
// comes through `MoviePlayerServices`, which the app installs. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/URL.h"
#include "kit/media/VLCMediaPlayer.h"
#include "kit/media/VLCMediaPlayerDelegate.h"
#include "kit/ui/ViewController.h"
#include "media/MoviePlayerPage.h"

namespace kit {
class ActionSheet;
class BarButtonItem;
class Button;
class Control;
class Label;
class Timer;
class View;
}  // namespace kit

namespace tavrin {

class MediaRelay;
class VLCFrostedGlasView;
class VLCScrubbingSlider;
class VLCSlider;

struct MoviePlayerServices {
    // Tor's SOCKS port.
    std::function<int()> socksPort;
    // The settings value "uaspoof".
    std::function<std::int64_t()> uaspoof;
    // Removes the app's privacy cover.
    std::function<void()> clearScreen;
};

class MVLCMovieViewController : public kit::ViewController, public kit::VLCMediaPlayerDelegate {
  public:
    static constexpr const char* kPadNib = "MVLCMovieView_iPad";
    static constexpr const char* kPhoneNib = "MVLCMovieView_iPhone";
    static constexpr const char* kPauseImage = "immpc-button-pause.png";
    static constexpr const char* kPlayImage = "immpc-button-play.png";
    static constexpr const char* kSliderHandleImage = "media_progress_slider_handle.png";
    static constexpr const char* kPlaybackErrorMessage = "Could not play the specified URL: %@";

    // The player from the interface file of the device's idiom.
    static std::shared_ptr<MVLCMovieViewController> create();
    explicit MVLCMovieViewController(std::string nibName);
    ~MVLCMovieViewController() override;

    std::string className() const override { return "MVLCMovieViewController"; }

    static void setServices(MoviePlayerServices services);
    // The relay the players use (tests give their own; default the shared one).
    static void setRelay(std::shared_ptr<MediaRelay> relay);

    // A player screen keeps playing (set at loading and when audio goes on in the background).
    static bool moviePlayerActive();

    void setUrl(std::optional<kit::URL> url) { url_ = std::move(url); }
    const std::optional<kit::URL>& url() const { return url_; }
    void setReturnView(const std::shared_ptr<MoviePlayerPage>& page) { returnView_ = page; }
    std::shared_ptr<MoviePlayerPage> returnView() const { return returnView_.lock(); }
    void setIsCached(bool cached) { isCached_ = cached; }
    bool isCached() const { return isCached_; }
    bool isDone() const { return bDone_; }
    bool isToastVisible() const { return isToastVisible_; }

    const std::shared_ptr<kit::VLCMediaPlayer>& mediaPlayer() const { return mediaPlayer_; }
    bool isPlaying() const;

    // Adds the per-media options to the current media and runs the codec check (`parsed`: the
    // media's parse ended); true when audio was switched off.
    bool disableAudioUSA(bool parsed);

    bool hudVisibility() const { return hudVisibility_; }
    void setHudVisibility(bool visible);
    void updateControls();
    void togglePlayOrPause();
    // The Done action.
    void dismiss();

    // Cached playback of a file the page is still writing: where its present data runs out the
    // player waits with the busy spinner up and measures the download every 5 s; once enough
    // arrived it opens the file again and goes back to where playback stood. Each reopening
    // demands more new data than the one before.
    static constexpr double kBufferingCheckInterval = 5;
    // The buffering check (the timer's action).
    void checkBuffering();
    // Bytes of the file at the last opening.
    std::int64_t bufferSize() const { return bufferSize_; }
    // 1 at first; one more with every reopening.
    int iBuffered() const { return iBuffered_; }
    // The position (0 to 1) at which playback stopped for lack of data.
    double currentDuration() const { return currentDuration_; }
    // The running buffering check; null when none runs.
    const std::shared_ptr<kit::Timer>& bufferingTimer() const { return bufferingTimer_; }

    void appClosing();
    void appOpening();
    void movieBuffered();

    // The controls' actions and what they reach (MVLCMovieViewControllerControls.cpp).
    static constexpr const char* kNormalSpeedImage = "normal.png";
    static constexpr const char* kOneAndHalfSpeedImage = "oneandhalf.png";
    static constexpr const char* kDoubleSpeedImage = "double.png";
    static constexpr const char* kHalfSpeedImage = "half.png";
    static constexpr const char* kRatioButtonImage = "ratioButton";
    static constexpr const char* kRatioButtonHighlightImage = "ratioButtonHighlight";
    static constexpr const char* kRatioIconImage = "ratioIcon";
    static constexpr double kAspectToastDuration = 0.5;
    // The position slider moves playback (not for a cached file, whose end keeps growing).
    void position();
    void goForward();
    void goBackward();
    void forward30();
    void back30();
    // The speed button's cycle 1, 1.5, 2, 0.5 with its image; the swipes' steps of 0.25.
    void toggleSpeedButton();
    void toggleSpeedFaster();
    void backToNormal();
    void toggleSpeedSlower();
    // The track menus, shown from their buttons, and the swipes' steps through the lists.
    void selectAudioTrack();
    void toggleCCOnOff();
    void actionSheetDidDismissWithButtonIndex(kit::ActionSheet& sheet, int buttonIndex);
    void changeAudioTrackUp();
    void changeAudioTrackDown();
    void changeSubtitleTrackUp();
    void changeSubtitleTrackDown();
    const std::shared_ptr<kit::ActionSheet>& audioTrackActionSheet() const { return audiotrackActionSheet_; }
    const std::shared_ptr<kit::ActionSheet>& subtitleActionSheet() const { return subtitleActionSheet_; }
    // The aspect-ratio and crop cycle.
    void toggleFullScreen();
    const std::vector<std::string>& aspectRatios() const { return aspectRatios_; }
    // The picture-adjustment panel and its sliders (`sender`: which one moved).
    void videoFilterToggle();
    void videoFilterSliderAction(const kit::Control& sender);
    bool videoFiltersHidden() const { return videoFiltersHidden_; }
    // The position slider's value; the elapsed time at it as text.
    float currentPosition() const;
    std::string currentTime() const;
    // "H:MM:SS" from an hour on, else "MM:SS", of `position` (0 to 1) of `lengthMs`.
    static std::string elapsedTimeText(float position, long long lengthMs);
    // The slider and the remaining time from a position in ms of `_videoDuration` (nothing while
    // that is 0, as it stays unless set).
    void mediaPosition(std::uint64_t milliseconds);
    void setVideoDuration(std::uint64_t milliseconds) { videoDuration_ = milliseconds; }

    std::optional<std::string> getLockOrientation() const;
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) const override;
    void willRotateToInterfaceOrientation(kit::InterfaceOrientation o, double duration) override;
    bool canBecomeFirstResponder() const override { return true; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void mediaPlayerStateChanged(kit::VLCMediaPlayer& player) override;
    void mediaPlayerTimeChanged(kit::VLCMediaPlayer& player) override;

    // The HUD, the gestures, remote control and hold-to-seek (MVLCMovieViewControllerHUD.cpp).
    static constexpr const char* kHUDFadeInAnimation = "MVLCMovieViewControllerHUDFadeInAnimation";
    static constexpr const char* kHUDFadeOutAnimation = "MVLCMovieViewControllerHUDFadeOutAnimation";
    // Seconds between the jumps of hold-to-seek, and each jump's length.
    static constexpr double kHoldSeekInterval = 0.4;
    static constexpr int kHoldSeekSeconds = 2;
    // A single tap on the movie.
    void toggleHUDVisibility();
    // Hides the HUD (nothing schedules it).
    void hideHUDAfterDelay();
    // The HUD animations' delegate: the HUD is unhidden as the fade-in starts and hidden once the
    // fade-out finished.
    void animationWillStart(const std::string& animationID, void* context);
    void animationDidStop(const std::string& animationID, bool finished, void* context);
    void remoteControlReceivedWithEvent(const kit::Event& event) override;
    // Hold-to-seek: a 2 s jump at once, then one every 0.4 s until endSeeking.
    void beginSeekingForward();
    void beginSeekingBackward();
    void endSeeking();
    void fastFoward();
    void fastRewind();
    const std::shared_ptr<kit::Timer>& holdTimer() const { return holdTimer_; }
    // The controls that do nothing: the volume view, the two-finger double tap, next and previous.
    void volume();
    void toggleExpandOnOff();
    void prevButtonAction();
    void nextButtonAction();

    // Outlets (the interface files set them).
    std::shared_ptr<kit::View> movieView;
    std::shared_ptr<kit::View> HUDView;
    std::shared_ptr<kit::View> topView;
    std::shared_ptr<kit::View> statusBarView;
    std::shared_ptr<VLCScrubbingSlider> positionSlider;
    std::shared_ptr<kit::Button> playOrPauseButton;
    std::shared_ptr<kit::Button> jumpBackwardButton;
    std::shared_ptr<kit::Button> jumpForwardButton;
    std::shared_ptr<kit::Button> audioTrackButton;
    std::shared_ptr<kit::Button> ccOnOffButton;
    std::shared_ptr<kit::Button> doneButton;
    std::shared_ptr<kit::BarButtonItem> remainingTimeLabel;
    std::shared_ptr<kit::View> volumeSlider;
    std::shared_ptr<kit::Button> speedButton;
    std::shared_ptr<kit::Button> fullScreenButton;
    std::shared_ptr<kit::Button> videoFilterButton;
    std::shared_ptr<VLCFrostedGlasView> videoFilterView;
    std::shared_ptr<kit::Label> hueLabel, contrastLabel, brightnessLabel, saturationLabel, gammaLabel;
    std::shared_ptr<VLCSlider> hueSlider, contrastSlider, brightnessSlider, saturationSlider,
        gammaSlider;
    std::shared_ptr<kit::Button> resetVideoFilterButton;
    std::shared_ptr<kit::Button> nextButton, prevButton, bookmarksButton, notesButton;

  private:
    // A new media from `url` becomes the player's media (false: refused, the error shown).
    bool loadMedia();
    // The options, then (after the parse) the check; `then` runs after.
    void prepareMedia(std::function<void(bool audioDisabled)> then);
    void showPlaybackError();
    void endRelaySession();
    void hideBusySpinner();
    // The controls' part of loading the view, and of `updateControls`.
    void loadControls();
    void updateBrightnessSlider();
    std::shared_ptr<kit::ActionSheet> makeTrackSheet(const std::string& title,
                                                     const std::vector<std::string>& names,
                                                     const std::vector<int>& ids, int current);
    // The single tap, the two-finger double tap and the six swipes of the movie.
    void installHUDGestures();
    // One jump of hold-to-seek now and the timer that repeats it.
    void beginSeeking(void (MVLCMovieViewController::*jump)());
    // A new media from `url` with the per-media options, not played.
    void reloadWithoutPlaying();
    // The stopped state in cached mode: the media finished, or playback waits for more data.
    void cachedPlaybackStopped();
    void stopBufferingTimer();

    std::optional<kit::URL> url_;
    std::weak_ptr<MoviePlayerPage> returnView_;
    bool isCached_ = false;
    bool bDone_ = false;
    bool isToastVisible_ = false;
    bool hudVisibility_ = false;
    std::int64_t bufferSize_ = 0;
    unsigned mediaGeneration_ = 0;
    int iBuffered_ = 1;
    double currentDuration_ = 0;
    // Milliseconds played when playback stopped for lack of data.
    long long stoppedTime_ = 0;
    std::shared_ptr<kit::Timer> bufferingTimer_;
    std::shared_ptr<kit::VLCMediaPlayer> mediaPlayer_;
    std::shared_ptr<MediaRelay> relay_;
    std::string relaySession_;
    std::shared_ptr<kit::NavigationController> navigationController_;
    std::vector<kit::ObserverToken> observers_;
    std::vector<std::string> aspectRatios_;
    std::uint64_t currentAspectRatioMask_ = 0;
    bool videoFiltersHidden_ = true;
    std::shared_ptr<kit::ActionSheet> audiotrackActionSheet_;
    std::shared_ptr<kit::ActionSheet> subtitleActionSheet_;
    std::uint64_t videoDuration_ = 0;
    bool beginSeek_ = false;
    std::shared_ptr<kit::Timer> holdTimer_;
};

}  // namespace tavrin
