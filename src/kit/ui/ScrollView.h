#pragma once
// kit::ScrollView: a view whose bounds origin is the content offset, so
// that its subviews (the content) move as it scrolls over a content size.
//
// Headless scrolling follows the platform's order of delegate calls. A drag
// (`beginDragging`, `dragBy`/`dragTo`, `endDragging` — also what touches on
// the view and its content do; a finger that rests before lifting is no
// flick) calls willBeginDragging, didScroll for each move,
// willEndDragging with the velocity and the resting offset, didEndDragging,
// and when the content moves on willBeginDecelerating, didScroll and
// didEndDecelerating. The resting offset lies within the content (plus
// insets) and, with paging, on a page boundary in the direction of the
// velocity. An animated setContentOffset moves at once, calls didScroll,
// and calls didEndScrollingAnimation after the animation's 0.3 s on the run
// loop's clock. Setting the same offset again calls nothing.
//
// The delegate is held weakly; without one every call is silent. Main
// thread only.

#include <memory>

#include "kit/ui/ScrollViewDelegate.h"
#include "kit/ui/View.h"

namespace kit {

class ScrollView : public View {
  public:
    // The platform's two deceleration rates.
    static constexpr double decelerationRateNormal = 0.998;
    static constexpr double decelerationRateFast = 0.99;
    // How long an animated scroll takes.
    static constexpr double scrollAnimationDuration = 0.3;

    explicit ScrollView(const Rect& frame = {});
    ~ScrollView() override;
    std::string className() const override { return "ScrollView"; }
    std::vector<std::string> debugDetails() const override;

    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { delegate_ = std::move(d); }

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s) { contentSize_ = s; }
    Point contentOffset() const { return bounds().origin; }
    // Moves the content (calls didScroll when it changed).
    void setContentOffset(Point p);
    void setContentOffset(Point p, bool animated);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& e) { contentInset_ = e; }
    EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(const EdgeInsets& e) { indicatorInsets_ = e; }

    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool p) { paging_ = p; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool s) { showsHorizontal_ = s; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool s) { showsVertical_ = s; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool s) { scrollsToTop_ = s; }
    bool delaysContentTouches() const { return delaysContentTouches_; }
    void setDelaysContentTouches(bool d) { delaysContentTouches_ = d; }
    bool canCancelContentTouches() const { return canCancelContentTouches_; }
    void setCanCancelContentTouches(bool c) { canCancelContentTouches_ = c; }
    bool isDirectionalLockEnabled() const { return directionalLock_; }
    void setDirectionalLockEnabled(bool d) { directionalLock_ = d; }
    double decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(double r) { decelerationRate_ = r; }

    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    bool isTracking() const { return dragging_; }

    // The offsets the content may rest at: from −inset to content − bounds + inset.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    // ---- the user's finger (the driver, and touches on the view)
    // A finger starts dragging; false when scrolling is disabled.
    bool beginDragging();
    // Moves the content by (dx, dy) points of offset (positive scrolls
    // towards the content's end), rubber-banding past the edges when it bounces.
    void dragBy(double dx, double dy);
    void dragTo(Point offset);
    // The finger lifts with `velocity` in points per millisecond.
    void endDragging(Point velocity = {});
    // A tap on the status bar: scrolls to the top when allowed.
    bool scrollToTop();

    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;

  protected:
    // Called after the content offset changed, before the delegate hears of it.
    virtual void contentOffsetDidChange() {}

  private:
    Point clamped(Point p) const;
    Point restingOffset(Point velocity) const;

    std::weak_ptr<ScrollViewDelegate> delegate_;
    Size contentSize_;
    EdgeInsets contentInset_;
    EdgeInsets indicatorInsets_;
    bool paging_ = false;
    bool scrollEnabled_ = true;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool showsHorizontal_ = true;
    bool showsVertical_ = true;
    bool scrollsToTop_ = true;
    bool delaysContentTouches_ = true;
    bool canCancelContentTouches_ = true;
    bool directionalLock_ = false;
    double decelerationRate_ = decelerationRateNormal;
    bool dragging_ = false;
    bool decelerating_ = false;
    Point dragStartOffset_;
    double lastTouchTime_ = 0;
    Point touchVelocity_;
    // Ties the pending end-of-animation calls to this view.
    std::shared_ptr<int> animationToken_ = std::make_shared<int>(0);
};

}  // namespace kit
