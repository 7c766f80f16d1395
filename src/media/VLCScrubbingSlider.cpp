#include "media/VLCScrubbingSlider.h"

#include "media/VLCSliderStyle.h"

namespace tavrin {

void VLCScrubbingSlider::awakeFromNib() { styleVLCSlider(*this, true); }

kit::Rect VLCScrubbingSlider::trackRectForBounds(const kit::Rect& bounds) const {
    return vlcSliderTrackRect(bounds, kit::ScrubbingSlider::trackRectForBounds(bounds));
}

}  // namespace tavrin
