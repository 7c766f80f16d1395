/*
 * Covers the window behind and around a popover's box and decides who gets each tap. Taps in the
 * box take the normal view search; taps outside go to a pass-through view if one lies there, else
 * to this view, which reports them to the controller. Layout also goes back to the controller,
 * which replaces the box.
 */
#include "kit/ui/PopoverView.h"

#include "kit/ui/GraphicsContext.h"
#include "kit/ui/PopoverController.h"

namespace kit {

PopoverView::PopoverView(const Rect& frame, std::weak_ptr<PopoverController> owner)
    : View(frame), owner_(std::move(owner)) {
    setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
}

void PopoverView::setBox(const Rect& box) {
    box_ = box;
    setNeedsDisplay();
}

void PopoverView::layoutSubviews() {
    View::layoutSubviews();
    if (auto c = controller()) c->placeAgain();
}

std::shared_ptr<View> PopoverView::hitTest(Point p) {
    if (isHidden() || !isUserInteractionEnabled()) return {};
    if (box_.contains(p)) return View::hitTest(p);
    if (auto c = controller()) {
        // Pass-through views live in other parts of the view tree, so the point is compared by way
        // of window coordinates.
        Point inWindow = convertPointToView(p, nullptr);
        for (auto& weak : c->passthroughViews()) {
            auto v = weak.lock();
            if (!v || !v->window() || v->isHidden()) continue;
            if (v->pointInside(v->convertPointFromView(inWindow, nullptr)))
                return {};  // the tap goes through
        }
    }
    // Claiming the touch keeps it from the views beneath and brings it to touchesEnded.
    return shared();
}

void PopoverView::touchesEnded(const Touches& touches) {
    if (touches.empty()) return;
    // A touch that ends in the box does not dismiss, even if it started outside.
    if (box_.contains(touches.front().locationInView(this))) return;
    if (auto c = controller()) c->tapOutside();
}

void PopoverView::drawRect(GraphicsContext& g, const Rect&) {
    g.setShadow({0, 2}, 12, Color::white(0, 0.4));
    g.setFillColor(Color::whiteColor());
    g.fillRect(box_);
    g.clearShadow();
}

}  // namespace kit
