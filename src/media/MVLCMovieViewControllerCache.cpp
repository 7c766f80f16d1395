// Cached playback: the movie player on a file that the page is still writing.
//
// libVLC plays the bytes that are there and stops where they run out (the wrapper reports that
// end as one stop). The player then waits with the busy spinner up and, every 5 s, compares the
// page's byte count with the count at the last opening, both as fractions of the expected size.
// When more than (reopenings + 1) x 5 % of the expected size arrived since, or more than 99 % of
// it is there, the file is opened again and playback goes back to the time it had reached (the
// position fraction only when the reopened media cannot seek by time: the same fraction of the
// larger file lies later). A stop with the position slider past 99 % counts as the end: the media
// is reloaded without playing. Main thread.

#include <algorithm>

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Timer.h"
#include "kit/ui/Toast.h"
#include "kit/ui/View.h"
#include "media/MVLCMovieViewController.h"
#include "media/VLCScrubbingSlider.h"

namespace tavrin {

void MVLCMovieViewController::reloadWithoutPlaying() {
    if (loadMedia()) disableAudioUSA(mediaPlayer_->media()->isParsed());
}

void MVLCMovieViewController::cachedPlaybackStopped() {
    float reached = positionSlider ? positionSlider->value() : 0;
    if (reached > 0.99) {
        if (!hudVisibility_) setHudVisibility(true);
        reloadWithoutPlaying();
        return;
    }
    updateControls();
    if (!isToastVisible_ && isViewLoaded()) {
        isToastVisible_ = true;
        kit::Toast::makeToastActivity(topView ? *topView : *view());
    }
    currentDuration_ = reached;
    // A stop asked for (the app went to the background) has already set the time back to 0.
    stoppedTime_ = mediaPlayer_->lastKnownTime();
    stopBufferingTimer();
    std::weak_ptr<MVLCMovieViewController> weak =
        std::static_pointer_cast<MVLCMovieViewController>(shared());
    bufferingTimer_ = kit::Timer::make(kBufferingCheckInterval, true, [weak](kit::Timer&) {
        if (auto self = weak.lock()) self->checkBuffering();
    });
    kit::RunLoop::main()->addTimer(bufferingTimer_);
}

void MVLCMovieViewController::checkBuffering() {
    auto page = returnView();
    // Nobody writes the file without its page.
    if (!page) return;
    std::int64_t fileSize = page->fileSize();
    float total = float(std::max<std::int64_t>(1, page->totalSize()));
    float progress = float(bufferSize_) / total;
    float newProgress = float(fileSize) / total;
    double threshold = iBuffered_ * 0.05 + 0.05;
    KIT_LOG("newProgress: %f", newProgress);
    KIT_LOG("progress: %f", progress);
    KIT_LOG("%f > %f", newProgress - progress, threshold);
    if (!(newProgress - progress > threshold || newProgress > 0.99)) return;

    bufferSize_ = fileSize;
    if (!url_) return;
    ++iBuffered_;
    stopBufferingTimer();
    if (isToastVisible_) hideBusySpinner();
    if (!loadMedia()) return;
    // The options and the codec check come first (the spinner shows while the media is parsed),
    // then play, back where playback stood.
    std::weak_ptr<MVLCMovieViewController> weak =
        std::static_pointer_cast<MVLCMovieViewController>(shared());
    prepareMedia([weak](bool) {
        auto self = weak.lock();
        if (!self) return;
        self->mediaPlayer_->playResuming(self->stoppedTime_, float(self->currentDuration_));
        self->updateControls();
    });
}

void MVLCMovieViewController::stopBufferingTimer() {
    if (bufferingTimer_) bufferingTimer_->invalidate();
    bufferingTimer_.reset();
}

}  // namespace tavrin
