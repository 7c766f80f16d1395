#include "media/VLCSlider.h"

#include "media/VLCSliderStyle.h"

namespace tavrin {

void VLCSlider::awakeFromNib() { styleVLCSlider(*this, false); }

kit::Rect VLCSlider::trackRectForBounds(const kit::Rect& bounds) const {
    return vlcSliderTrackRect(bounds, kit::Slider::trackRectForBounds(bounds));
}

}  // namespace tavrin
