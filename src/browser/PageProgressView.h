#pragma once

// The thin bar across the top of a page that shows how far the page's load has come.
//
// It holds one fraction from 0 (nothing loaded) to 1 (done) and draws that share of its width
// in the bar colour; an empty or finished load draws nothing, so the bar is seen only while a
// load runs. The page puts it on top of its web view and keeps it across the view's width.
// Main thread only, like every view.

#include <string>
#include <vector>

#include "kit/ui/Color.h"
#include "kit/ui/View.h"

namespace tavrin {

class PageProgressView : public kit::View {
  public:
    // The colour of the filled part.
    static kit::Color barColor() { return kit::Color::rgb255(0, 122, 255); }

    explicit PageProgressView(const kit::Rect& frame = {});
    std::string className() const override { return "PageProgressView"; }
    std::vector<std::string> debugDetails() const override;

    // The fraction shown (0…1).
    double progress() const { return progress_; }
    // Shows `progress`, limited to 0…1 (a value that is no number counts as 0); animations
    // apply at once here, so `animated` changes nothing of the result.
    void setProgress(double progress, bool animated = false);

    void drawRect(kit::GraphicsContext& context, const kit::Rect& rect) override;

  private:
    double progress_ = 0;
};

}  // namespace tavrin
