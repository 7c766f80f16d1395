/*
 * Keeps a page index within a page count and draws it as a centred row of dots. Both setters clamp
 * the index and ask for a redraw, and drawRect works out the dots' positions afresh from the count
 * and bounds. A lifted finger goes through setCurrentPage too, so a tap beyond either end is
 * absorbed by the same clamp and sends no event.
 */
#include "kit/ui/PageControl.h"

#include <algorithm>

#include "kit/ui/GraphicsContext.h"
#include "kit/ui/UIThread.h"

namespace kit {

namespace {
constexpr double kDot = 7;
constexpr double kSpacing = 9;
}  // namespace

PageControl::PageControl(const Rect& frame) : Control(frame) {
    setOpaque(false);
}

std::vector<std::string> PageControl::debugDetails() const {
    auto d = Control::debugDetails();
    d.insert(d.begin(),
             "page=" + std::to_string(currentPage_) + "/" + std::to_string(numberOfPages_));
    return d;
}

void PageControl::setNumberOfPages(int n) {
    KIT_UI_ASSERT_MAIN_THREAD();
    numberOfPages_ = std::max(0, n);
    // The inner max keeps the upper bound at 0 when there are no pages, since std::clamp needs its
    // bounds in order.
    currentPage_ = std::clamp(currentPage_, 0, std::max(0, numberOfPages_ - 1));
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int page) {
    KIT_UI_ASSERT_MAIN_THREAD();
    currentPage_ = std::clamp(page, 0, std::max(0, numberOfPages_ - 1));
    setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool h) {
    hidesForSinglePage_ = h;
    setNeedsDisplay();
}

Size PageControl::sizeForNumberOfPages(int pages) {
    pages = std::max(0, pages);
    // Gaps lie only between dots: three pages need 3 * 7 + 2 * 9 = 39 points.
    return {pages > 0 ? pages * kDot + (pages - 1) * kSpacing : 0, 37};
}

void PageControl::touchesEnded(const Touches& touches) {
    // Read before the base class handles the touch, which may change the tracking state.
    const bool wasTracking = isTracking();
    bool inside = false;
    if (!touches.empty()) inside = pointInside(touches.front().locationInView(this));
    Control::touchesEnded(touches);
    // An empty touch list leaves `inside` false, so front() below is not reached without a touch.
    if (!wasTracking || !inside || !isEnabled()) return;
    const Point p = touches.front().locationInView(this);
    const int before = currentPage_;
    setCurrentPage(p.x >= bounds().midX() ? currentPage_ + 1 : currentPage_ - 1);
    if (currentPage_ != before) sendActionsForControlEvents(ControlEvent::valueChanged);
}

void PageControl::drawRect(GraphicsContext& context, const Rect& rect) {
    (void)rect;
    if (numberOfPages_ == 0 || (hidesForSinglePage_ && numberOfPages_ == 1)) return;
    const Size need = sizeForNumberOfPages(numberOfPages_);
    const Rect b = bounds();
    // With three pages in a 320 point wide control the first dot starts at 160 - 19.5 = 140.5.
    double x = b.midX() - need.width / 2;
    const double y = b.midY() - kDot / 2;
    for (int i = 0; i < numberOfPages_; ++i) {
        const Color c = i == currentPage_ ? currentTint_.value_or(Color::whiteColor())
                                          : indicatorTint_.value_or(Color::white(1, 0.2));
        context.setFillColor(c);
        context.fillEllipseInRect({x, y, kDot, kDot});
        x += kDot + kSpacing;
    }
}

}  // namespace kit
