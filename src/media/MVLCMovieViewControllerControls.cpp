// The movie player's controls: play and pause, the position slider, the 30 s jumps, the speeds,
// the audio and subtitle menus and their swipe steps, the aspect-ratio and crop cycle, the
// picture adjustments and the time texts. The HUD, the gestures and the remote control live
// beside the screen's set-up.

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "kit/device/Device.h"
#include "kit/device/ScreenBrightness.h"
#include "kit/foundation/Log.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/Image.h"
#include "kit/ui/Label.h"
#include "kit/ui/Toast.h"
#include "media/MVLCMovieViewController.h"
#include "media/VLCFrostedGlasView.h"
#include "media/VLCScrubbingSlider.h"
#include "media/VLCSlider.h"

namespace tavrin {
namespace {

// Seconds, shared by both jump directions.
constexpr int kJumpSeconds = 30;
constexpr float kSpeedStep = 0.25f;
// A marker in the aspect-ratio list rather than a ratio: toggleFullScreen compares entries with it
// to choose the cropping branch.
constexpr const char* kFillToScreen = "FILL_TO_SCREEN";

// The crop that fills a screen of `width` x `height` points, by the screen's shape; none for a
// shape not known (and for any screen wider than high).
std::optional<std::string> cropForScreen(double width, double height) {
    // The comparisons below are exact, so only the shape counts, not the size: 320 x 568 gives the
    // same float as 640 / 1136, while 375 x 667 gives about 0.5622, matches nothing and ends in
    // the log line.
    float ratio = float(width / height);
    if (ratio == 640.0f / 1136.0f) return "16:9";
    if (ratio == 2.0f / 3.0f) return "16:10";
    if (ratio == 0.75f) return "4:3";
    if (ratio == 0.5625f) return "16:9";
    KIT_LOG("unknown screen format %f, can't crop", double(ratio));
    return std::nullopt;
}

// `seconds` as "H:MM:SS" from an hour on, else in `underAnHour` (minutes, seconds).
std::string clockText(long long seconds, const char* underAnHour) {
    // The format passed in must consume exactly two long long values, minutes then seconds. 3599
    // takes that branch and gives 59 and 59; 3661 takes the hour branch and gives "1:01:01".
    // Callers pass no negative value, as nothing here clamps it.
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof(text), "%01lld:%02lld:%02lld", seconds / 3600, (seconds / 60) % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof(text), underAnHour, seconds / 60, seconds % 60);
    return text;
}

}  // namespace

void MVLCMovieViewController::loadControls() {
    // toggleFullScreen walks this list by index. Entry 0 stands for the player's own choice and is
    // never handed over as text, so it has to stay first; the mask starts there to match.
    aspectRatios_ = {"DEFAULT", "4:3", "16:9", "16:10", "2.21:1", kFillToScreen};
    currentAspectRatioMask_ = 0;
    if (fullScreenButton) {
        fullScreenButton->setBackgroundImage(kit::Image::named(kRatioButtonImage),
                                             kit::ControlState::normal);
        fullScreenButton->setBackgroundImage(kit::Image::named(kRatioButtonHighlightImage),
                                             kit::ControlState::highlighted);
        fullScreenButton->setImage(kit::Image::named(kRatioIconImage), kit::ControlState::normal);
    }
    // The table holds the addresses of the label members, so a label that was not connected is
    // seen as null in the loop and skipped.
    const std::pair<std::shared_ptr<kit::Label>*, const char*> labels[] = {
        {&hueLabel, "Hue"},
        {&contrastLabel, "Contrast"},
        {&brightnessLabel, "Brightness"},
        {&saturationLabel, "Saturation"},
        {&gammaLabel, "Gamma"},
    };
    for (const auto& [label, text] : labels)
        if (*label) (*label)->setText(text);
    if (videoFilterView) videoFilterView->setHidden(true);
    // Kept in step with the view's hidden state, and set even when there is no filter view.
    videoFiltersHidden_ = true;
}

// Inverse of the halving in videoFilterSliderAction: a screen brightness of 0.25 puts the slider
// at 0.5. The two factors must change together.
void MVLCMovieViewController::updateBrightnessSlider() {
    if (brightnessSlider) brightnessSlider->setValue(float(kit::ScreenBrightness::brightness() * 2));
}

// Seeks to the slider's fraction of the media. With a cached file the slider's movement is not
// passed on to the player.
void MVLCMovieViewController::position() {
    if (isCached_ || !mediaPlayer_ || !positionSlider) return;
    mediaPlayer_->setPosition(positionSlider->value());
}

void MVLCMovieViewController::goForward() { forward30(); }
void MVLCMovieViewController::goBackward() { back30(); }

void MVLCMovieViewController::forward30() {
    if (mediaPlayer_) mediaPlayer_->jumpForward(kJumpSeconds);
}

void MVLCMovieViewController::back30() {
    if (mediaPlayer_) mediaPlayer_->jumpBackward(kJumpSeconds);
}

// Cycles 1, 1.5, 2, 0.5 and back to 1. The comparisons are exact, which works because these rates
// are all exact floats; a rate outside the cycle, such as 1.25 from toggleSpeedFaster, falls
// through to the defaults and returns to 1 with the normal image.
void MVLCMovieViewController::toggleSpeedButton() {
    if (!mediaPlayer_) return;
    float rate = mediaPlayer_->rate();
    float next = 1;
    const char* image = kNormalSpeedImage;
    if (rate == 1.0f) {
        next = 1.5f, image = kOneAndHalfSpeedImage;
    } else if (rate == 1.5f) {
        next = 2, image = kDoubleSpeedImage;
    } else if (rate == 2.0f) {
        next = 0.5f, image = kHalfSpeedImage;
    }
    mediaPlayer_->setRate(next);
    if (speedButton) speedButton->setImage(kit::Image::named(image), kit::ControlState::normal);
}

void MVLCMovieViewController::toggleSpeedFaster() {
    if (!mediaPlayer_) return;
    float rate = mediaPlayer_->rate();
    // Any slowed rate goes straight to 1 instead of climbing by steps: 0.5 becomes 1, then 1.25,
    // then 1.5.
    mediaPlayer_->setRate(rate < 1 ? 1 : rate + kSpeedStep);
}

// Above normal speed this returns to 1 at once (1.75 becomes 1); from 1 downwards it slows by one
// step at a time, 1 to 0.75 to 0.5 to 0.25. At 0.25 it does nothing, so it cannot bring the rate
// to 0.
void MVLCMovieViewController::backToNormal() {
    if (!mediaPlayer_) return;
    float rate = mediaPlayer_->rate();
    if (rate > 1)
        mediaPlayer_->setRate(1);
    else if (rate > kSpeedStep)
        mediaPlayer_->setRate(rate - kSpeedStep);
}

void MVLCMovieViewController::toggleSpeedSlower() {
    if (mediaPlayer_) mediaPlayer_->setRate(mediaPlayer_->rate() - kSpeedStep);
}

std::shared_ptr<kit::ActionSheet> MVLCMovieViewController::makeTrackSheet(
    const std::string& title, const std::vector<std::string>& names, const std::vector<int>& ids,
    int current) {
    // The controller keeps the sheet in a member, so a strong reference in the sheet's callback
    // would form a cycle and neither would be freed.
    std::weak_ptr<MVLCMovieViewController> weak =
        std::static_pointer_cast<MVLCMovieViewController>(shared());
    kit::ActionSheet::Delegate delegate;
    delegate.didDismissWithButtonIndex = [weak](kit::ActionSheet& sheet, int index) {
        if (auto self = weak.lock()) self->actionSheetDidDismissWithButtonIndex(sheet, index);
    };
    auto sheet = std::make_shared<kit::ActionSheet>(title, std::move(delegate));
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The identifier list may be shorter than the names; a name without an identifier gets a
        // button but no check mark.
        bool checked = i < ids.size() && ids[i] == current;
        sheet->addButtonWithTitle(std::string(checked ? "✔" : "") + " " + names[i]);
    }
    // Added after the tracks so that a track's button index equals its place in the lists, which
    // the dismissal handler relies on.
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle("Cancel"));
    return sheet;
}

void MVLCMovieViewController::selectAudioTrack() {
    if (!mediaPlayer_) return;
    // Stored before it is shown, because the dismissal handler recognises the sheet by comparing
    // its address with this member.
    audiotrackActionSheet_ =
        makeTrackSheet("Choose Audio Track", mediaPlayer_->audioTrackNames(),
                       mediaPlayer_->audioTrackIndexes(), mediaPlayer_->currentAudioTrackIndex());
    if (audioTrackButton)
        audiotrackActionSheet_->showFromRect(audioTrackButton->bounds(), audioTrackButton, true);
}

void MVLCMovieViewController::toggleCCOnOff() {
    // With a single entry there is nothing to choose between, so no sheet is made.
    if (!mediaPlayer_ || mediaPlayer_->videoSubTitlesNames().size() <= 1) return;
    subtitleActionSheet_ = makeTrackSheet("Choose Subtitle Track",
                                          mediaPlayer_->videoSubTitlesNames(),
                                          mediaPlayer_->videoSubTitlesIndexes(),
                                          mediaPlayer_->currentVideoSubTitleIndex());
    if (ccOnOffButton) subtitleActionSheet_->showFromRect(ccOnOffButton->bounds(), ccOnOffButton, true);
}

void MVLCMovieViewController::actionSheetDidDismissWithButtonIndex(kit::ActionSheet& sheet,
                                                                   int buttonIndex) {
    // Negative indexes are dropped before the conversion to an unsigned type below.
    if (!mediaPlayer_ || buttonIndex == sheet.cancelButtonIndex() || buttonIndex < 0) return;
    auto index = std::size_t(buttonIndex);
    if (&sheet == subtitleActionSheet_.get()) {
        // The identifiers are read again at dismissal, so the list may have changed while the
        // sheet was up; the bound check covers a shorter one. The button gives a place, not an
        // identifier: with identifiers -1, 3, 5, button 2 selects 5.
        auto ids = mediaPlayer_->videoSubTitlesIndexes();
        if (index < ids.size()) mediaPlayer_->setCurrentVideoSubTitleIndex(ids[index]);
    } else if (&sheet == audiotrackActionSheet_.get()) {
        auto ids = mediaPlayer_->audioTrackIndexes();
        if (index < ids.size()) mediaPlayer_->setCurrentAudioTrackIndex(ids[index]);
    }
}

// The swipes step the identifier itself, against the length of the list (an identifier of -1,
// "disabled", is never raised: as an unsigned number it is above any count).
void MVLCMovieViewController::changeAudioTrackUp() {
    if (!mediaPlayer_) return;
    int current = mediaPlayer_->currentAudioTrackIndex();
    std::size_t count = mediaPlayer_->audioTrackNames().size();
    // The count is tested first because count - 1 would wrap to a huge number for an empty list.
    // With three names, 1 is raised to 2 and 2 stays.
    if (count > 0 && unsigned(current) < count - 1) mediaPlayer_->setCurrentAudioTrackIndex(current + 1);
}

void MVLCMovieViewController::changeAudioTrackDown() {
    if (!mediaPlayer_) return;
    int current = mediaPlayer_->currentAudioTrackIndex();
    // Stops at 1: stepping down never selects 0 or the disabled -1.
    if (current >= 2) mediaPlayer_->setCurrentAudioTrackIndex(current - 1);
}

void MVLCMovieViewController::changeSubtitleTrackUp() {
    if (!mediaPlayer_) return;
    int current = mediaPlayer_->currentVideoSubTitleIndex();
    std::size_t count = mediaPlayer_->videoSubTitlesNames().size();
    if (count > 0 && unsigned(current) < count - 1)
        mediaPlayer_->setCurrentVideoSubTitleIndex(current + 1);
}

void MVLCMovieViewController::changeSubtitleTrackDown() {
    if (!mediaPlayer_) return;
    int current = mediaPlayer_->currentVideoSubTitleIndex();
    if (current >= 2) mediaPlayer_->setCurrentVideoSubTitleIndex(current - 1);
}

// Each call moves one entry on and wraps after the last. With six entries the mask runs 0 to 5; at
// 5, 5 + 1 > 5 holds, so ratio and crop are cleared and the mask returns to 0. The empty check
// above matters because size() - 1 would wrap.
void MVLCMovieViewController::toggleFullScreen() {
    if (!mediaPlayer_ || aspectRatios_.empty()) return;
    std::string toast;
    if (currentAspectRatioMask_ + 1 > aspectRatios_.size() - 1) {
        mediaPlayer_->setVideoAspectRatio(std::nullopt);
        mediaPlayer_->setVideoCropGeometry(std::nullopt);
        currentAspectRatioMask_ = 0;
        toast = "Aspect Ration: Default";
    } else {
        ++currentAspectRatioMask_;
        const std::string& entry = aspectRatios_[currentAspectRatioMask_];
        if (entry == kFillToScreen) {
            kit::ScreenBounds screen = kit::Device::screenBounds();
            if (auto crop = cropForScreen(screen.width, screen.height))
                mediaPlayer_->setVideoCropGeometry(crop);
            mediaPlayer_->setVideoAspectRatio(entry);
            toast = "Aspect Ration: Crop to fill screen";
        } else {
            // A plain ratio must not inherit a crop set earlier, so the crop is cleared before the
            // ratio is applied.
            mediaPlayer_->setVideoCropGeometry(std::nullopt);
            mediaPlayer_->setVideoAspectRatio(entry);
            toast = "Aspect Ratio: " + entry;
        }
    }
    if (isViewLoaded())
        kit::Toast::makeToast(*view(), toast, kAspectToastDuration, kit::Toast::Position::center);
}

void MVLCMovieViewController::videoFilterToggle() {
    if (!videoFilterView) return;
    videoFilterView->setHidden(!videoFilterView->isHidden());
    // Read back from the view, so the flag follows what is actually hidden.
    videoFiltersHidden_ = videoFilterView->isHidden();
}

// One action serves all the filter controls and tells them apart by address. An outlet that is not
// connected never matches, so each branch can dereference its own slider.
void MVLCMovieViewController::videoFilterSliderAction(const kit::Control& sender) {
    if (!mediaPlayer_) return;
    auto& player = *mediaPlayer_;
    auto is = [&sender](const auto& outlet) { return outlet && outlet.get() == &sender; };
    if (is(hueSlider)) {
        // Hue is passed as a whole number, the fraction cut off: 12.9 becomes 12.
        player.setHue(int(hueSlider->value()));
    } else if (is(contrastSlider)) {
        player.setContrast(contrastSlider->value());
    } else if (is(brightnessSlider)) {
        // The slider spans 0 to 2 over the screen's 0 to 1; the picture's brightness stays.
        kit::ScreenBrightness::setBrightness(brightnessSlider->value() / 2.0);
    } else if (is(saturationSlider)) {
        player.setSaturation(saturationSlider->value());
    } else if (is(gammaSlider)) {
        player.setGamma(gammaSlider->value());
    } else if (is(resetVideoFilterButton)) {
        // Moving a slider here does not by itself change the picture, so each value is written
        // twice, to the slider and to the player. The screen goes to 0.5, which is what the
        // brightness slider's 1 stands for.
        if (hueSlider) hueSlider->setValue(0);
        player.setHue(0);
        if (contrastSlider) contrastSlider->setValue(1);
        player.setContrast(1);
        if (brightnessSlider) brightnessSlider->setValue(1);
        player.setBrightness(1);
        kit::ScreenBrightness::setBrightness(0.5);
        if (saturationSlider) saturationSlider->setValue(1);
        player.setSaturation(1);
        if (gammaSlider) gammaSlider->setValue(1);
        player.setGamma(1);
    } else {
        KIT_LOG("unknown sender for videoFilterSliderAction");
    }
}

float MVLCMovieViewController::currentPosition() const {
    return positionSlider ? positionSlider->value() : 0;
}

std::string MVLCMovieViewController::elapsedTimeText(float position, long long lengthMs) {
    // The product is taken in double because a float holds whole milliseconds exactly only up to
    // 16,777,216, about 4.7 hours. It is cut to whole milliseconds, then to whole seconds: 0.5 of
    // 7,325,000 ms is 3,662,500 ms, 3662 s, shown as "1:01:02". A negative result shows as
    // "00:00".
    auto seconds = static_cast<long long>(double(position) * double(lengthMs)) / 1000;
    return clockText(std::max(0LL, seconds), "%02lld:%02lld");
}

// Derived from the slider, not from the player's clock, so the text agrees with the slider's
// place. Without a player the length is 0 and the text "00:00".
std::string MVLCMovieViewController::currentTime() const {
    return elapsedTimeText(currentPosition(), mediaPlayer_ ? mediaPlayer_->length() : 0);
}

void MVLCMovieViewController::mediaPosition(std::uint64_t milliseconds) {
    // The duration is the divisor below; while it is 0, slider and label keep what they show.
    if (videoDuration_ == 0) return;
    if (positionSlider) positionSlider->setValue(float(double(milliseconds) / double(videoDuration_)));
    // Both values are unsigned, so a time past the duration would wrap to an enormous remainder;
    // it counts as 0 left instead. At 90,000 of 120,000 ms the slider stands at 0.75 and 30 s
    // remain.
    std::uint64_t left = milliseconds < videoDuration_ ? videoDuration_ - milliseconds : 0;
    if (remainingTimeLabel)
        remainingTimeLabel->setTitle(clockText(static_cast<long long>(left / 1000), "  %02lld:%02lld"));
}

}  // namespace tavrin
