#pragma once
// kit::PageControl: a row of dots, one per page, the current one marked.
//
// The current page always lies within the page count: setting a smaller
// count lowers it to the last page (0 when there are no pages), as the
// platform's control does. Setting the page or the count in code sends
// nothing; a tap on the right half of the control moves one page forward, on
// the left half one page back, and then sends valueChanged (only when the
// page changed). Main thread only.

#include "kit/ui/Control.h"

namespace kit {

class PageControl : public Control {
  public:
    explicit PageControl(const Rect& frame = {});
    std::string className() const override { return "PageControl"; }
    std::vector<std::string> debugDetails() const override;

    int numberOfPages() const { return numberOfPages_; }
    // Sets the count (negative counts as 0) and clamps the current page.
    void setNumberOfPages(int n);
    int currentPage() const { return currentPage_; }
    // Sets the page, clamped to 0 … count − 1.
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool h);
    std::optional<Color> pageIndicatorTintColor() const { return indicatorTint_; }
    void setPageIndicatorTintColor(std::optional<Color> c) { indicatorTint_ = c; }
    std::optional<Color> currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(std::optional<Color> c) { currentTint_ = c; }

    // The size the dots of `pages` pages need.
    static Size sizeForNumberOfPages(int pages);

    void touchesEnded(const Touches& touches) override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

  private:
    int numberOfPages_ = 0;
    int currentPage_ = 0;
    bool hidesForSinglePage_ = false;
    std::optional<Color> indicatorTint_;
    std::optional<Color> currentTint_;
};

}  // namespace kit
