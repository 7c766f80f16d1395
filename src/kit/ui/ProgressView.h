#pragma once
// kit::ProgressView: a thin horizontal bar that fills from the left with
// how much of a task is done, from 0 (empty) to 1 (full). Values outside
// that range are taken as its nearest end. It only shows; it takes no
// touches. Main thread only.

#include <string>
#include <vector>

#include "kit/ui/Color.h"
#include "kit/ui/View.h"

namespace kit {

class ProgressView : public View {
  public:
    // The bar's height when its frame gives none.
    static constexpr double kDefaultHeight = 2;

    explicit ProgressView(const Rect& frame = {});
    std::string className() const override { return "ProgressView"; }
    std::vector<std::string> debugDetails() const override;

    // The fraction done, 0...1.
    float progress() const { return progress_; }
    // Sets the fraction done (clamped to 0...1); the animation, when asked, ends at once.
    void setProgress(float progress, bool animated = false);

    Color progressTintColor() const { return progressTint_; }
    void setProgressTintColor(const Color& c);
    Color trackTintColor() const { return trackTint_; }
    void setTrackTintColor(const Color& c);

    void drawRect(GraphicsContext& context, const Rect& rect) override;

  private:
    float progress_ = 0;
    Color progressTint_{0, 0.48, 1, 1};
    Color trackTint_{0.72, 0.72, 0.72, 1};
};

}  // namespace kit
