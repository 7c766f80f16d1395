#include "browser/PageProgressView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/ui/GraphicsContext.h"

namespace tavrin {

PageProgressView::PageProgressView(const kit::Rect& frame) : kit::View(frame) {
    setBackgroundColor(kit::Color::clearColor());
    setOpaque(false);
}

std::vector<std::string> PageProgressView::debugDetails() const {
    char text[32];
    std::snprintf(text, sizeof text, "progress=%.2f", progress_);
    return {text};
}

void PageProgressView::setProgress(double progress, bool animated) {
    (void)animated;
    progress_ = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    setNeedsDisplay();
}

void PageProgressView::drawRect(kit::GraphicsContext& context, const kit::Rect& rect) {
    (void)rect;
    if (progress_ <= 0 || progress_ >= 1) return;
    const kit::Rect bounds = this->bounds();
    context.setFillColor(barColor());
    context.fillRect({bounds.x(), bounds.y(), bounds.width() * progress_, bounds.height()});
}

}  // namespace tavrin
