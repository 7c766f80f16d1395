#pragma once

// The movie player's progress marker: an orange downward triangle whose tip sits at the progress
// (0 to 1) across the view's width. Setting the progress asks for no redraw. Main thread.

#include "kit/ui/View.h"

namespace tavrin {

class VLCLinearProgressIndicator : public kit::View {
  public:
    explicit VLCLinearProgressIndicator(const kit::Rect& frame = {});
    std::string className() const override { return "VLCLinearProgressIndicator"; }

    double progress() const { return progress_; }
    void setProgress(double progress) { progress_ = progress; }

    void drawRect(kit::GraphicsContext& context, const kit::Rect& rect) override;

  private:
    double progress_ = 0;
};

}  // namespace tavrin
