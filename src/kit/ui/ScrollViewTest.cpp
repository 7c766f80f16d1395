/*
 * Drives a scroll view with simulated drags and offset changes and compares the delegate calls it
 * makes, in order, with an expected log. The fixture wires a fresh scroll view to a recorder for
 * each test, and a hand-moved clock decides when animations end. Tests read the log for the order
 * of calls and the content offset for the resting place, and clear the log between steps so that
 * each step is judged alone.
 */
#include "kit/ui/ScrollView.h"

#include <gtest/gtest.h>

#include "kit/foundation/TestDrain.h"
#include "kit/ui/TestDriverControls.h"

namespace kit {
namespace {

class Recorder : public ScrollViewDelegate {
  public:
    void scrollViewDidScroll(ScrollView& s) override {
        log.push_back("scroll " + toString(s.contentOffset()));
    }
    void scrollViewWillBeginDragging(ScrollView&) override { log.push_back("willBeginDragging"); }
    // The target is logged but left unchanged, so the tests see the resting place the scroll view
    // chose itself.
    void scrollViewWillEndDragging(ScrollView&, Point, Point& target) override {
        log.push_back("willEndDragging " + toString(target));
    }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        log.push_back(decelerate ? "didEndDragging decelerating" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override {
        log.push_back("willBeginDecelerating");
    }
    void scrollViewDidEndDecelerating(ScrollView&) override { log.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override {
        log.push_back("didEndAnimation");
    }
    std::vector<std::string> log;
};

class ScrollViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pager: three pages of 320 points.
        scroll = std::make_shared<ScrollView>(Rect{0, 65, 320, 480});
        // The content is three times the view's width of 320, so offsets run from 0 to 960 - 320 =
        // 640; a height of 1 leaves nothing to scroll vertically.
        scroll->setContentSize({960, 1});
        scroll->setPagingEnabled(true);
        recorder = std::make_shared<Recorder>();
        scroll->setDelegate(recorder);
    }
    // Declared first and so destroyed last: the manual clock outlasts the scroll view that is
    // timed by it.
    test::ManualClockScope clock;
    std::shared_ptr<ScrollView> scroll;
    // The scroll view holds its delegate weakly, so this pointer is what keeps the recorder alive.
    std::shared_ptr<Recorder> recorder;
};

TEST_F(ScrollViewTest, ADragCallsTheDelegateInOrderAndRestsOnAPage) {
    // Two steps to 200 give offsets 100 and 200. Letting go at 200 is past the middle of the first
    // page (160), so the target is 320.
    test::scroll(*scroll, {200, 0}, 2);
    EXPECT_EQ(recorder->log,
              (std::vector<std::string>{
                  "willBeginDragging", "scroll " + toString(Point{100, 0}),
                  "scroll " + toString(Point{200, 0}), "willEndDragging " + toString(Point{320, 0}),
                  "didEndDragging decelerating", "willBeginDecelerating",
                  "scroll " + toString(Point{320, 0}), "didEndDecelerating"}));
    EXPECT_FALSE(scroll->isDragging());

    // A short drag with a flick back returns to the page it started on.
    recorder->log.clear();
    // 300 is nearer to 320 than to 0, yet the backward velocity makes the view settle on 0:
    // direction outweighs distance.
    test::scroll(*scroll, {300, 0}, 1, {-1, 0});
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    // Letting go exactly on a page does not decelerate.
    recorder->log.clear();
    test::scroll(*scroll, {320, 0}, 1);
    EXPECT_EQ(recorder->log.back(), "didEndDragging");
}

TEST_F(ScrollViewTest, RemovingTheDelegateSilencesEveryCall) {
    // The offset moves and is logged at once, but the end of the animation is still pending when
    // the delegate is removed, so that late call must be silenced too.
    scroll->setContentOffset({320, 0}, true);
    scroll->setDelegate({});
    test::scroll(*scroll, {640, 0});
    scroll->setContentOffset({0, 0}, true);
    clock.advance(1);
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"scroll " + toString(Point{320, 0})}));
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));

    // A delegate that went away is not called either.
    auto gone = std::make_shared<Recorder>();
    scroll->setDelegate(gone);
    gone.reset();
    // There is nothing to assert here: the step passes if neither the move nor the animation's end
    // touches the destroyed recorder.
    scroll->setContentOffset({320, 0}, true);
    clock.advance(1);
}

TEST_F(ScrollViewTest, AnimatedOffsetMovesAtOnceAndEndsAfterTheDuration) {
    scroll->setContentOffset({640, 0}, true);
    EXPECT_EQ(scroll->contentOffset(), (Point{640, 0}));
    // Stopping 0.01 short and then moving 0.02 brackets the end of the animation without depending
    // on the exact instant.
    clock.advance(ScrollView::scrollAnimationDuration - 0.01);
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"scroll " + toString(Point{640, 0})}));
    clock.advance(0.02);
    EXPECT_EQ(recorder->log.back(), "didEndAnimation");
    // The same offset again calls nothing.
    recorder->log.clear();
    scroll->setContentOffset({640, 0}, true);
    clock.advance(1);
    EXPECT_TRUE(recorder->log.empty());
}

TEST_F(ScrollViewTest, DragsStayWithinTheContentUnlessBouncing) {
    // With paging off, the resting place comes from the content's edges and not from page
    // snapping.
    scroll->setPagingEnabled(false);
    scroll->beginDragging();
    scroll->dragTo({-100, 0});
    EXPECT_EQ(scroll->contentOffset(), (Point{-50, 0}));  // pulled half as far past the edge
    scroll->endDragging();
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    scroll->setBounces(false);
    scroll->beginDragging();
    // Without bouncing the offset is clamped to the last valid one, 960 - 320 = 640.
    scroll->dragTo({900, 0});
    EXPECT_EQ(scroll->contentOffset(), (Point{640, 0}));
    scroll->endDragging();

    scroll->setScrollsToTop(false);
    scroll->setContentOffset({0, 0});
    EXPECT_FALSE(test::scrollToTop(*scroll));
    scroll->setScrollEnabled(false);
    EXPECT_FALSE(scroll->beginDragging());
}

}  // namespace
}  // namespace kit
