/*
 * Draws a bar as two filled rectangles, the whole track first and the done part over it. The
 * setters store a value and ask for a redraw; drawRect later turns the stored fraction into a
 * width.
 */
#include "kit/ui/ProgressView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/ui/GraphicsContext.h"
#include "kit/ui/UIThread.h"

namespace kit {

// A height of exactly 0 becomes kDefaultHeight, so Rect{0, 0, 80, 0} ends up 80 by 2 with its
// origin kept.
ProgressView::ProgressView(const Rect& frame)
    : View(frame.height() == 0 ? Rect(frame.origin, {frame.width(), kDefaultHeight}) : frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

std::vector<std::string> ProgressView::debugDetails() const {
    char text[32];
    std::snprintf(text, sizeof text, "progress=%.2f", double(progress_));
    return {text};
}

// NaN has to be caught before the clamp: it compares false with both limits, so std::clamp would
// hand it back unchanged.
void ProgressView::setProgress(float progress, bool animated) {
    KIT_UI_ASSERT_MAIN_THREAD();
    (void)animated;
    // (NaN is taken as nothing done)
    progress_ = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
    setNeedsDisplay();
}

void ProgressView::setProgressTintColor(const Color& c) {
    progressTint_ = c;
    setNeedsDisplay();
}

void ProgressView::setTrackTintColor(const Color& c) {
    trackTint_ = c;
    setNeedsDisplay();
}

void ProgressView::drawRect(GraphicsContext& context, const Rect& rect) {
    (void)rect;
    const Rect b = bounds();
    context.setFillColor(trackTint_);
    context.fillRect(b);
    context.setFillColor(progressTint_);
    // At progress 0.25 a bar 100 wide gets a fill 25 wide; the track shows in the rest.
    context.fillRect({b.x(), b.y(), b.width() * progress_, b.height()});
}

}  // namespace kit
