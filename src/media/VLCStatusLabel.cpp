#include "media/VLCStatusLabel.h"

#include <cmath>

#include "kit/ui/Animation.h"
#include "kit/ui/GraphicsContext.h"

namespace tavrin {

VLCStatusLabel::VLCStatusLabel(const kit::Rect& frame) : Label(frame) {
    setBackgroundColor(kit::Color::clearColor());
}

VLCStatusLabel::~VLCStatusLabel() {
    if (displayTimer_) displayTimer_->invalidate();
}

void VLCStatusLabel::showStatusMessage(const std::string& message) {
    setText(message);
    sizeToFit();
    kit::Rect frame = this->frame();
    frame.size.width += 15;
    if (auto parent = superview()) frame.origin.x = (parent->bounds().width() - frame.width()) / 2;
    setFrame(frame);
    setNeedsDisplay();

    if (displayTimer_)
        displayTimer_->invalidate();
    else
        toggleVisibility(false);
    std::weak_ptr<VLCStatusLabel> weak = std::static_pointer_cast<VLCStatusLabel>(shared_from_this());
    displayTimer_ = kit::Timer::scheduledTimer(kDisplayTime, false, [weak](kit::Timer&) {
        if (auto self = weak.lock()) self->hideAgain();
    });
}

void VLCStatusLabel::hideAgain() {
    toggleVisibility(true);
    displayTimer_.reset();
}

void VLCStatusLabel::toggleVisibility(bool hidden) {
    if (!hidden) {
        setAlpha(0);
        setHidden(false);
    }
    std::weak_ptr<VLCStatusLabel> weak = std::static_pointer_cast<VLCStatusLabel>(shared_from_this());
    kit::Animation::animate(
        kFadeDuration, [weak, hidden] {
            if (auto self = weak.lock()) self->setAlpha(hidden ? 0 : 1);
        },
        [weak, hidden](bool) {
            if (auto self = weak.lock()) self->setHidden(hidden);
        });
}

void VLCStatusLabel::drawRect(kit::GraphicsContext& context, const kit::Rect& rect) {
    context.clearRect(rect);
    const kit::Rect b = bounds();
    const double r = b.height() / 2;
    context.beginPath();
    context.addArc({b.maxX() - r, b.minY() + r}, r, -M_PI / 2, M_PI / 2, false);
    context.addArc({b.minX() + r, b.minY() + r}, r, M_PI / 2, 3 * M_PI / 2, false);
    context.closePath();
    context.setFillColor(kit::Color::white(0.2, 0.7));
    context.fillPath();
    Label::drawRect(context, rect);
}

}  // namespace tavrin
