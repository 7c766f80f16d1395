#pragma once
// kit::ScrollViewDelegate: what a scroll view tells its delegate as it
// moves. Every call is optional (the defaults do nothing). A scroll view
// holds its delegate weakly; one without a delegate tells no one, so
// removing the delegate silences every call. Main thread only.

#include "kit/ui/Geometry.h"

namespace kit {

class ScrollView;

class ScrollViewDelegate {
  public:
    virtual ~ScrollViewDelegate() = default;

    // The content offset changed (by a drag, a deceleration or code).
    virtual void scrollViewDidScroll(ScrollView& scrollView) { (void)scrollView; }
    // A finger starts to drag the content.
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) { (void)scrollView; }
    // The finger lifts with `velocity` (points per millisecond); the
    // delegate may change where the content comes to rest.
    virtual void scrollViewWillEndDragging(ScrollView& scrollView, Point velocity,
                                           Point& targetOffset) {
        (void)scrollView, (void)velocity, (void)targetOffset;
    }
    // The finger lifted; `decelerate` tells whether the content moves on.
    virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool decelerate) {
        (void)scrollView, (void)decelerate;
    }
    virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) { (void)scrollView; }
    // The content came to rest after a drag.
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) { (void)scrollView; }
    // An animated setContentOffset (or scroll to top) finished.
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) { (void)scrollView; }
    // Whether a tap on the status bar may scroll to the top.
    virtual bool scrollViewShouldScrollToTop(ScrollView& scrollView) {
        (void)scrollView;
        return true;
    }
    virtual void scrollViewDidScrollToTop(ScrollView& scrollView) { (void)scrollView; }
};

}  // namespace kit
