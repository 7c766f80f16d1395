#pragma once

// A slider of the player in its theme (see styleVLCSlider), as the interface files make it.
// Main thread.

#include "kit/ui/Slider.h"

namespace tavrin {

class VLCSlider : public kit::Slider {
  public:
    explicit VLCSlider(const kit::Rect& frame = {}) : kit::Slider(frame) {}
    std::string className() const override { return "VLCSlider"; }

    // Takes the theme's images for the system version.
    void awakeFromNib();
    kit::Rect trackRectForBounds(const kit::Rect& bounds) const override;
};

}  // namespace tavrin
