#pragma once

// The player's frosted panel background: it clips to its bounds and keeps, as its lowest
// subview, a default-style toolbar (system 7 on) or the image "playbackControllerBg" (before),
// laid out to fill it. Main thread.

#include <memory>

#include "kit/ui/ImageView.h"
#include "kit/ui/Toolbar.h"
#include "kit/ui/View.h"

namespace tavrin {

class VLCFrostedGlasView : public kit::View {
  public:
    // A panel as the interface files make it (the background is added when they wake it).
    explicit VLCFrostedGlasView(const kit::Rect& frame = {});
    std::string className() const override { return "VLCFrostedGlasView"; }

    // Adds the background for the system version, unless it has one already.
    void awakeFromNib();
    void layoutSubviews() override;

    std::shared_ptr<kit::Toolbar> toolbar() const { return toolbar_; }
    std::shared_ptr<kit::ImageView> imageview() const { return imageview_; }

  private:
    std::shared_ptr<kit::Toolbar> toolbar_;
    std::shared_ptr<kit::ImageView> imageview_;
};

}  // namespace tavrin
