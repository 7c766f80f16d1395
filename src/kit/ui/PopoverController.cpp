/*
 * Places a content controller's view in a box next to an anchor rect and manages the overlay view
 * that carries both. Presenting computes the box with boxFor, creates a PopoverView as large as
 * the window and adds the content view to it. The anchor is remembered in its own view's
 * coordinates, so placeAgain can repeat the computation when the overlay is laid out. Programmatic
 * dismissal and outside taps both end in hideView, but only taps consult the delegate.
 */
#include "kit/ui/PopoverController.h"

#include <algorithm>

#include "kit/ui/BarButtonItem.h"
#include "kit/ui/BarItemButton.h"
#include "kit/ui/DeviceProfile.h"
#include "kit/ui/OverlayStack.h"
#include "kit/ui/PopoverView.h"
#include "kit/ui/UIThread.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {
const double kMargin = 10;
const double kArrow = 13;

// The bar button showing `item` somewhere inside `root`, if any.
std::shared_ptr<View> findBarButton(const std::shared_ptr<View>& root, const BarButtonItem* item) {
    // Matches by identity, so another item with the same title is not taken for this one.
    if (auto b = std::dynamic_pointer_cast<BarItemButton>(root); b && b->item().get() == item)
        return b;
    for (auto& v : root->subviews()) {
        if (auto f = findBarButton(v, item)) return f;
    }
    return {};
}
}  // namespace

PopoverController::PopoverController(std::shared_ptr<ViewController> content)
    : content_(std::move(content)) {
    KIT_UI_ASSERT_MAIN_THREAD();
}

PopoverController::~PopoverController() {
    // The overlay stack is told to drop the view here, because a popover may still be up when its
    // controller goes away.
    if (view_) OverlayStack::hide(view_.get());
}

void PopoverController::setContentViewController(std::shared_ptr<ViewController> content, bool) {
    if (content == content_) return;
    if (visible_ && content_ && content_->isViewLoaded()) content_->view()->removeFromSuperview();
    content_ = std::move(content);
    if (visible_ && content_ && view_) {
        auto v = content_->view();
        v->setFrame(view_->box());
        view_->addSubview(v);
    }
}

void PopoverController::setPassthroughViews(const std::vector<std::shared_ptr<View>>& views) {
    // Held weakly: the list does not keep the views alive, and its readers must lock each entry.
    passthrough_.assign(views.begin(), views.end());
}

Size PopoverController::popoverContentSize() const {
    if (contentSize_) return *contentSize_;
    return content_ ? content_->preferredContentSize() : Size{320, 480};
}

void PopoverController::setPopoverContentSize(Size s, bool) {
    contentSize_ = s;
}

Rect PopoverController::boxFor(const Rect& anchor, const Rect& wb, unsigned arrowDirections) const {
    Size s = popoverContentSize();
    // Leaves a margin at both sides: a 768 point wide window allows at most 748.
    s.width = std::min(s.width, wb.width() - 2 * kMargin);
    double below = wb.height() - anchor.maxY() - kArrow - kMargin;
    double above = anchor.minY() - kArrow - kMargin;
    // Without `up` or `down` in the mask, the box is treated as if `up` were allowed.
    bool down = (arrowDirections & PopoverArrowDirection::up) ||
                !(arrowDirections & PopoverArrowDirection::down);
    // The arrow points up (box below the anchor) when there is more room below.
    bool placeBelow = down ? below >= std::min(s.height, above) : false;
    double room = std::max(0.0, placeBelow ? below : above);
    s.height = std::min(s.height, room);
    // Centres the box on the anchor, then pushes it inside the margins: a 320 point wide box for
    // an anchor at x = 740 in a 768 point wide window moves from 580 to 438.
    double x = std::clamp(anchor.midX() - s.width / 2, kMargin,
                          std::max(kMargin, wb.width() - kMargin - s.width));
    double y = placeBelow ? anchor.maxY() + kArrow : anchor.minY() - kArrow - s.height;
    return {x, y, s.width, s.height};
}

void PopoverController::presentPopoverFromRect(const Rect& rect, const std::shared_ptr<View>& view,
                                               unsigned arrowDirections, bool) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto window = view ? view->window() : Window::keyWindow();
    if (!window) window = Window::keyWindow();
    Rect wb = window ? window->bounds() : ui::screenBounds();
    Rect anchor = view ? view->convertRectToView(rect, nullptr) : rect;
    // Presenting again first takes down the old overlay and detaches the content view, without
    // telling the delegate.
    if (visible_) hideView();
    anchorView_ = view;
    anchorRect_ = rect;
    arrowDirections_ = arrowDirections;

    Rect box = boxFor(anchor, wb, arrowDirections);
    // The overlay gets a weak reference, so controller and view do not keep each other alive.
    view_ = std::make_shared<PopoverView>(wb, weak_from_this());
    view_->setBox(box);
    visible_ = true;
    OverlayStack::show(view_);
    if (content_) {
        auto v = content_->view();
        v->setFrame(box);
        view_->addSubview(v);
    }
    view_->layoutIfNeeded();
}

void PopoverController::placeAgain() {
    auto view = anchorView_.lock();
    // Without a living anchor view in a window there is nothing to measure from, so the box stays
    // where it is.
    if (!visible_ || !view_ || !view || !view->window()) return;
    // The anchor stands where the layout now pending puts it.
    view->window()->layoutIfNeeded();
    Rect box = boxFor(view->convertRectToView(anchorRect_, nullptr), view->window()->bounds(),
                      arrowDirections_);
    // The overlay's own layout calls this method, so an unchanged box ends the work here.
    if (box == view_->box()) return;
    view_->setBox(box);
    if (content_ && content_->isViewLoaded() && content_->view()->superview() == view_)
        content_->view()->setFrame(box);
}

void PopoverController::presentPopoverFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item,
                                                        unsigned arrowDirections, bool animated) {
    auto window = Window::keyWindow();
    std::shared_ptr<View> button = window && item ? findBarButton(window, item.get()) : nullptr;
    if (button) return presentPopoverFromRect(button->bounds(), button, arrowDirections, animated);
    Rect wb = window ? window->bounds() : ui::screenBounds();
    presentPopoverFromRect({wb.midX(), 0, 1, 44}, window, arrowDirections, animated);
}

void PopoverController::hideView() {
    if (!view_) return;
    // The local reference keeps the overlay alive until the end, while the members already say the
    // popover is gone when views are removed.
    auto v = view_;
    view_.reset();
    visible_ = false;
    // The content view is detached only if it still sits in this overlay; it may have been moved
    // elsewhere.
    if (content_ && content_->isViewLoaded() && content_->view()->superview() == v)
        content_->view()->removeFromSuperview();
    OverlayStack::hide(v.get());
}

void PopoverController::dismissPopoverAnimated(bool) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (!visible_) return;
    hideView();
}

bool PopoverController::tapOutside() {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (!visible_) return false;
    // Keeps the controller alive if a delegate call releases its last outside reference.
    auto self = shared_from_this();
    // A missing shouldDismissPopover counts as consent.
    if (delegate_.shouldDismissPopover && !delegate_.shouldDismissPopover(*this)) return false;
    hideView();
    if (delegate_.didDismissPopover) delegate_.didDismissPopover(*this);
    return true;
}

Rect PopoverController::popoverFrame() const {
    return view_ ? view_->box() : Rect{};
}

}  // namespace kit
