#pragma once

// A slider of the player in its theme (see styleVLCSlider), as the interface files make it.
// Main thread.

#include "kit/ui/ScrubbingSlider.h"

namespace tavrin {

class VLCScrubbingSlider : public kit::ScrubbingSlider {
  public:
    explicit VLCScrubbingSlider(const kit::Rect& frame = {}) : kit::ScrubbingSlider(frame) {}
    std::string className() const override { return "VLCScrubbingSlider"; }

    // Takes the theme's images for the system version.
    void awakeFromNib();
    kit::Rect trackRectForBounds(const kit::Rect& bounds) const override;
};

}  // namespace tavrin
