/*
 * Turns drags, flicks and direct requests into changes of the bounds origin. Touches become a
 * velocity and a series of dragBy steps; lifting the finger picks a resting offset and jumps to
 * it. Every change of offset goes through the one-argument setContentOffset, which tells the
 * subclass hook and then the delegate. The flag dragging_ links the touch methods: it is set by
 * the first move, not by the touch down, and endDragging does nothing without it.
 */
#include "kit/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/UIThread.h"

namespace kit {

namespace {
// Seconds of stillness after which lifting the finger is no flick.
constexpr double kRestBeforeLift = 0.05;
}  // namespace

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    setClipsToBounds(true);
}

// The pending calls are filed under the token's address, so they are cancelled while the token
// still exists.
ScrollView::~ScrollView() {
    RunLoop::main()->cancelPreviousPerformRequests(animationToken_.get());
}

std::vector<std::string> ScrollView::debugDetails() const {
    return {"offset=" + toString(contentOffset()), "contentSize=" + toString(contentSize_)};
}

void ScrollView::setContentOffset(Point p) {
    KIT_UI_ASSERT_MAIN_THREAD();
    Rect b = bounds();
    // This also ends the recursion when a delegate sets the same offset again from
    // scrollViewDidScroll.
    if (b.origin == p) return;
    b.origin = p;
    setBounds(b);
    contentOffsetDidChange();
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point p, bool animated) {
    // Compared before the move, since afterwards the two offsets would be equal.
    const bool changed = contentOffset() != p;
    setContentOffset(p);
    if (!animated || !changed) return;
    // The content is already there; the animation's end comes after its duration.
    std::weak_ptr<Responder> weak = weak_from_this();
    // A second animated scroll within the 0.3 seconds replaces the first one's pending call, so
    // the delegate hears of one end, not two.
    RunLoop::main()->cancelPreviousPerformRequests(animationToken_.get());
    // The closure holds the view weakly, so a waiting call does not keep it alive.
    RunLoop::main()->performAfter(animationToken_.get(), scrollAnimationDuration, [weak] {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!self) return;
        if (auto d = self->delegate()) d->scrollViewDidEndScrollingAnimation(*self);
    });
}

Point ScrollView::minimumContentOffset() const {
    return {-contentInset_.left, -contentInset_.top};
}

// With content 300 high, bounds 100 high and insets of 10 above and 20 below, y runs from -10 to
// 300 + 20 - 100 = 220. Content only 50 high would give -30, which is raised to -10; this keeps
// the maximum from falling below the minimum, as std::clamp requires.
Point ScrollView::maximumContentOffset() const {
    const Size b = bounds().size;
    const Point min = minimumContentOffset();
    return {std::max(min.x, contentSize_.width + contentInset_.right - b.width),
            std::max(min.y, contentSize_.height + contentInset_.bottom - b.height)};
}

Point ScrollView::clamped(Point p) const {
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    return {std::clamp(p.x, min.x, max.x), std::clamp(p.y, min.y, max.y)};
}

// With paging only the sign of the velocity counts; without it the speed sets the distance.
Point ScrollView::restingOffset(Point velocity) const {
    Point p = contentOffset();
    if (paging_) {
        // The page the drag started on, or the next one in the direction of
        // the flick, or the nearest one when the finger just let go.
        const Size page = bounds().size;
        // With pages of 100 and a drag from 100 to 130, a forward flick goes to page 2, offset
        // 200, while a plain release rounds 1.3 down and returns to 100. A drag as far as 260
        // rounds to page 3 but is held to page 2, one from the start.
        auto snap = [](double offset, double start, double size, double v) {
            // An empty page would mean dividing by zero, so the offset stays as it is.
            if (size <= 0) return offset;
            const double startPage = std::round(start / size);
            double target = std::round(offset / size);
            // The extra page is added only if the offset is already past the start. After a drag
            // back from 100 to 80, a forward flick returns to page 1 and does not go on to page 2.
            if (v > 0) target = std::max(target, startPage + (offset > start ? 1 : 0));
            if (v < 0) target = std::min(target, startPage - (offset < start ? 1 : 0));
            target = std::clamp(target, startPage - 1, startPage + 1);
            return target * size;
        };
        p = {snap(p.x, dragStartOffset_.x, page.width, velocity.x),
             snap(p.y, dragStartOffset_.y, page.height, velocity.y)};
    } else if (velocity.x != 0 || velocity.y != 0) {
        // The platform's deceleration: distance = v * rate / (1 − rate), v in points per ms.
        const double k = decelerationRate_ / (1 - decelerationRate_);
        p = {p.x + velocity.x * k, p.y + velocity.y * k};
    }
    // This also brings content that was pulled past an edge back to that edge, even at zero
    // velocity.
    return clamped(p);
}

bool ScrollView::beginDragging() {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (!scrollEnabled_) return false;
    // A repeated call keeps the first start offset, which paging measures from, and does not tell
    // the delegate twice.
    if (dragging_) return true;
    dragging_ = true;
    dragStartOffset_ = contentOffset();
    // Taking hold of the content during an animated scroll drops that scroll's end call for good.
    RunLoop::main()->cancelPreviousPerformRequests(animationToken_.get());
    if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
    return true;
}

void ScrollView::dragBy(double dx, double dy) {
    const Point p = contentOffset();
    dragTo({p.x + dx, p.y + dy});
}

void ScrollView::dragTo(Point offset) {
    // Starts the drag itself when the caller has not, and gives up if scrolling is disabled.
    if (!dragging_ && !beginDragging()) return;
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    // An axis bounces only if its content has room to scroll or it is set to bounce regardless.
    const bool canX = bounces_ && (alwaysBounceHorizontal_ || max.x > min.x);
    const bool canY = bounces_ && (alwaysBounceVertical_ || max.y > min.y);
    Point p = offset;
    // Without bouncing the content stops at its edges; with it the finger
    // pulls it half as far past them.
    auto band = [](double v, double lo, double hi, bool bounce) {
        // With limits 0 and 220 and bouncing on, a requested -40 gives -20 and 260 gives 240; with
        // it off they give 0 and 220.
        if (v < lo) return bounce ? lo - (lo - v) / 2 : lo;
        if (v > hi) return bounce ? hi + (v - hi) / 2 : hi;
        return v;
    };
    p.x = band(p.x, min.x, max.x, canX);
    p.y = band(p.y, min.y, max.y, canY);
    setContentOffset(p);
}

void ScrollView::endDragging(Point velocity) {
    if (!dragging_) return;
    Point target = restingOffset(velocity);
    // The delegate is fetched anew for each call, since an earlier call may have replaced or
    // released it.
    if (auto d = delegate()) d->scrollViewWillEndDragging(*this, velocity, target);
    // isDragging() is still true during scrollViewWillEndDragging and false from
    // scrollViewDidEndDragging on.
    dragging_ = false;
    const bool decelerate = target != contentOffset();
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, decelerate);
    if (!decelerate) return;
    // The flag spans one immediate jump, so isDecelerating() is true in
    // scrollViewWillBeginDecelerating and scrollViewDidScroll, and false again in
    // scrollViewDidEndDecelerating.
    decelerating_ = true;
    if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
    setContentOffset(target);
    decelerating_ = false;
    if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
}

bool ScrollView::scrollToTop() {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (!scrollsToTop_) return false;
    if (auto d = delegate(); d && !d->scrollViewShouldScrollToTop(*this)) return false;
    // Only y changes. Being animated, the scroll reports its end later, after
    // scrollViewDidScrollToTop; at the top already, it reports no scrolling at all.
    setContentOffset({contentOffset().x, -contentInset_.top}, true);
    if (auto d = delegate()) d->scrollViewDidScrollToTop(*this);
    return true;
}

void ScrollView::touchesBegan(const Touches& touches) {
    if (touches.empty() || !scrollEnabled_) return View::touchesBegan(touches);
    // Only notes the time for the first velocity; a touch that never moves starts no drag.
    lastTouchTime_ = touches.front().timestamp;
    touchVelocity_ = {};
}

void ScrollView::touchesMoved(const Touches& touches) {
    if (touches.empty() || !scrollEnabled_) return View::touchesMoved(touches);
    // Touches may have begun on a subview (a cell): each move carries its own step.
    const Touch& t = touches.front();
    const double dx = t.windowLocation.x - t.previousWindowLocation.x;
    const double dy = t.windowLocation.y - t.previousWindowLocation.y;
    // Timestamps are in seconds and velocity is in points per millisecond.
    const double dt = (t.timestamp - lastTouchTime_) * 1000;
    // A finger moving up 8 points in 16 ms has dy = -8, giving a velocity of 0.5 and an offset 8
    // larger. Two moves with the same timestamp keep the earlier velocity rather than divide by
    // zero.
    if (dt > 0) touchVelocity_ = {-dx / dt, -dy / dt};
    lastTouchTime_ = t.timestamp;
    // The content follows the finger: the offset moves against it.
    if (!dragging_ && !beginDragging()) return;
    dragBy(-dx, -dy);
}

void ScrollView::touchesEnded(const Touches& touches) {
    // Without a drag this was a tap, which goes on to the view's own handling.
    if (!dragging_) return View::touchesEnded(touches);
    // A finger that rested before lifting lets the content stop where it is.
    if (!touches.empty() && touches.front().timestamp - lastTouchTime_ >= kRestBeforeLift) {
        touchVelocity_ = {};
    }
    endDragging(touchVelocity_);
}

void ScrollView::touchesCancelled(const Touches& touches) {
    if (!dragging_) return View::touchesCancelled(touches);
    // Zero velocity means no flick: the content settles on the nearest page or edge, or stays put.
    endDragging({});
}

}  // namespace kit
