// The player's heads-up display, its gestures, the remote controls and hold-to-seek.

#include "kit/device/Application.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Timer.h"
#include "kit/ui/Animation.h"
#include "kit/ui/SwipeGestureRecognizer.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/View.h"
#include "media/MVLCMovieViewController.h"
#include "media/VLCFrostedGlasView.h"

namespace tavrin {

namespace {
// The alpha of the top bar and the status-bar strip while the HUD shows: the movie shows
// through them a little.
constexpr double kBarAlpha = 0.9;
}  // namespace

// Fades the HUD in or out. Changes made between begin and commit are animated, and the animation's
// name tells the two callbacks which fade they belong to. Alpha alone is set here;
// `animationWillStart` unhides the views before a fade-in and `animationDidStop` hides them after
// a fade-out.
void MVLCMovieViewController::setHudVisibility(bool visible) {
    auto& app = kit::Application::shared();
    if (visible) {
        kit::Animation::beginAnimations(kHUDFadeInAnimation, nullptr);
        if (HUDView) HUDView->setAlpha(1);
        if (topView) topView->setAlpha(kBarAlpha);
        if (statusBarView) statusBarView->setAlpha(kBarAlpha);
        app.setStatusBarHidden(false, kit::StatusBarAnimation::fade);
    } else {
        kit::Animation::beginAnimations(kHUDFadeOutAnimation, nullptr);
        for (const auto& v : {HUDView, topView, statusBarView})
            if (v) v->setAlpha(0);
        // The filter panel goes at once, without fading, and its flag follows so that both agree.
        // Showing the HUD again does not bring the panel back.
        if (videoFilterView) videoFilterView->setHidden(true);
        videoFiltersHidden_ = true;
        app.setStatusBarHidden(true, kit::StatusBarAnimation::fade);
    }
    // Set when the fade begins, not when it ends, so a toggle in the middle of a fade turns it
    // round.
    hudVisibility_ = visible;
    // The callbacks hold the controller weakly: an animation that is still running neither keeps
    // it alive nor calls into one that is gone.
    std::weak_ptr<MVLCMovieViewController> weak =
        std::static_pointer_cast<MVLCMovieViewController>(shared());
    kit::AnimationDelegate delegate;
    delegate.willStart = [weak](const std::string& name, void* context) {
        if (auto self = weak.lock()) self->animationWillStart(name, context);
    };
    delegate.didStop = [weak](const std::string& name, bool finished, void* context) {
        if (auto self = weak.lock()) self->animationDidStop(name, finished, context);
    };
    // The delegate belongs to the animation opened above, so it has to be set before the commit.
    kit::Animation::setAnimationDelegate(std::move(delegate));
    kit::Animation::commitAnimations();
}

// A hidden view would not be seen fading in, so both are unhidden at the start. The status-bar
// strip is not touched here or in `animationDidStop`: its alpha alone shows and hides it.
void MVLCMovieViewController::animationWillStart(const std::string& animationID, void*) {
    if (animationID != kHUDFadeInAnimation) return;
    if (HUDView) HUDView->setHidden(false);
    if (topView) topView->setHidden(false);
}

void MVLCMovieViewController::animationDidStop(const std::string& animationID, bool finished,
                                               void*) {
    // A fade-out that was cut short reports `finished` as false. Hiding the views then would take
    // away a HUD that a new fade-in is just bringing back.
    if (animationID != kHUDFadeOutAnimation || !finished) return;
    if (HUDView) HUDView->setHidden(true);
    if (topView) topView->setHidden(true);
}

void MVLCMovieViewController::toggleHUDVisibility() { setHudVisibility(!hudVisibility_); }

// Hides at once, whether or not the HUD is showing; there is no waiting in here.
void MVLCMovieViewController::hideHUDAfterDelay() { setHudVisibility(false); }

// Adds new recognizers at each call, so it should run once per view: with two tap recognizers one
// tap would toggle the HUD twice and seem to do nothing.
void MVLCMovieViewController::installHUDGestures() {
    std::weak_ptr<MVLCMovieViewController> weak =
        std::static_pointer_cast<MVLCMovieViewController>(shared());
    // Turns a method without arguments into a gesture handler. The controller is held weakly
    // because its views keep the recognizers, and a strong reference would close a cycle.
    auto action = [weak](void (MVLCMovieViewController::*method)()) {
        return [weak, method](kit::GestureRecognizer&) {
            if (auto self = weak.lock()) ((*self).*method)();
        };
    };
    if (movieView) {
        auto tap = std::make_shared<kit::TapGestureRecognizer>(
            action(&MVLCMovieViewController::toggleHUDVisibility));
        movieView->addGestureRecognizer(tap);
        struct Swipe {
            unsigned direction;
            int fingers;
            void (MVLCMovieViewController::*method)();
        };
        // Direction and finger count together pick the method: to the right, two fingers raise the
        // speed and three step the subtitle track.
        static const Swipe swipes[] = {
            {kit::SwipeDirection::right, 2, &MVLCMovieViewController::toggleSpeedFaster},
            {kit::SwipeDirection::left, 2, &MVLCMovieViewController::backToNormal},
            {kit::SwipeDirection::up, 2, &MVLCMovieViewController::changeAudioTrackUp},
            {kit::SwipeDirection::down, 2, &MVLCMovieViewController::changeAudioTrackDown},
            {kit::SwipeDirection::right, 3, &MVLCMovieViewController::changeSubtitleTrackUp},
            {kit::SwipeDirection::left, 3, &MVLCMovieViewController::changeSubtitleTrackDown},
        };
        for (const auto& s : swipes) {
            auto swipe = std::make_shared<kit::SwipeGestureRecognizer>(action(s.method));
            swipe->setDirection(s.direction);
            swipe->setNumberOfTouchesRequired(s.fingers);
            movieView->addGestureRecognizer(swipe);
        }
    }
    // Goes on the whole view and not on the movie view, so it is installed even when there is no
    // movie view.
    auto doubleTap = std::make_shared<kit::TapGestureRecognizer>(
        action(&MVLCMovieViewController::toggleExpandOnOff));
    doubleTap->setNumberOfTapsRequired(2);
    doubleTap->setNumberOfTouchesRequired(2);
    view()->addGestureRecognizer(doubleTap);
}

void MVLCMovieViewController::remoteControlReceivedWithEvent(const kit::Event& event) {
    KIT_LOG("UIEventTypeRemoteControl: %d - %d", static_cast<int>(event.type),
            static_cast<int>(event.subtype));
    // The log line above is written for ignored events too; from here on only remote-control
    // events count, and none once `bDone_` is set.
    if (bDone_ || event.type != kit::EventType::remoteControl) return;
    using Subtype = kit::EventSubtype;
    switch (event.subtype) {
    case Subtype::remoteControlPlay:
    case Subtype::remoteControlPause:
    case Subtype::remoteControlStop:
    case Subtype::remoteControlTogglePlayPause:
        togglePlayOrPause();
        break;
    case Subtype::remoteControlNextTrack:
        nextButtonAction();
        break;
    case Subtype::remoteControlPreviousTrack:
        prevButtonAction();
        break;
    case Subtype::remoteControlBeginSeekingBackward:
        beginSeekingBackward();
        break;
    case Subtype::remoteControlBeginSeekingForward:
        beginSeekingForward();
        break;
    // Either end event stops the hold, whichever direction it had, since both directions share one
    // timer.
    case Subtype::remoteControlEndSeekingBackward:
    case Subtype::remoteControlEndSeekingForward:
        endSeeking();
        break;
    default:
        break;
    }
}

// One step of a hold. `beginSeeking` calls it once directly and then at each tick; without a media
// player it does nothing.
void MVLCMovieViewController::fastFoward() {
    if (mediaPlayer_) mediaPlayer_->jumpForward(kHoldSeekSeconds);
}

void MVLCMovieViewController::fastRewind() {
    if (mediaPlayer_) mediaPlayer_->jumpBackward(kHoldSeekSeconds);
}

void MVLCMovieViewController::beginSeeking(void (MVLCMovieViewController::*jump)()) {
    // One timer at a time: a second begin replaces the running one rather than leaving it to
    // run on with nothing to stop it.
    if (holdTimer_) holdTimer_->invalidate();
    // The first jump comes at once and not after the first interval, so a short press has an
    // effect too. Holding for three intervals makes four jumps in all.
    beginSeek_ = true;
    (this->*jump)();
    std::weak_ptr<MVLCMovieViewController> weak =
        std::static_pointer_cast<MVLCMovieViewController>(shared());
    // The timer repeats until it is invalidated. It holds the controller weakly, so a tick after
    // the controller is gone does nothing.
    holdTimer_ = kit::Timer::scheduledTimer(kHoldSeekInterval, true, [weak, jump](kit::Timer&) {
        if (auto self = weak.lock()) ((*self).*jump)();
    });
}

void MVLCMovieViewController::beginSeekingForward() {
    beginSeeking(&MVLCMovieViewController::fastFoward);
}

void MVLCMovieViewController::beginSeekingBackward() {
    beginSeeking(&MVLCMovieViewController::fastRewind);
}

// Works without a running hold as well, so an end event that had no begin is harmless.
void MVLCMovieViewController::endSeeking() {
    beginSeek_ = false;
    if (holdTimer_) holdTimer_->invalidate();
    holdTimer_.reset();
}

void MVLCMovieViewController::volume() {}
void MVLCMovieViewController::toggleExpandOnOff() {}
void MVLCMovieViewController::prevButtonAction() {}
void MVLCMovieViewController::nextButtonAction() {}

}  // namespace tavrin
