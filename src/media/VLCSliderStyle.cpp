#include "media/VLCSliderStyle.h"

#include "kit/device/Device.h"
#include "kit/ui/Button.h"
#include "kit/ui/Image.h"

namespace tavrin {

void styleVLCSlider(kit::Slider& slider, bool highlightedKnob) {
    using kit::ControlState;
    using kit::Image;
    if (kit::Device::systemMajorVersion() >= 7) {
        slider.setThumbImage(Image::named("modernSliderKnob"), ControlState::normal);
        return;
    }
    slider.setMinimumValueImage(Image::named("sliderminiValue"));
    slider.setMaximumValueImage(Image::named("slidermaxValue"));
    slider.setMinimumTrackImage(Image::named("sliderminimumTrack"), ControlState::normal);
    slider.setMaximumTrackImage(Image::named("slidermaximumTrack"), ControlState::normal);
    slider.setThumbImage(Image::named("ballSlider"), ControlState::normal);
    if (highlightedKnob) slider.setThumbImage(Image::named("knobSlider"), ControlState::highlighted);
}

kit::Rect vlcSliderTrackRect(const kit::Rect& bounds, const kit::Rect& track) {
    if (kit::Device::systemMajorVersion() >= 7) return track;
    return {5, 7, bounds.width() - 10, track.height()};
}

}  // namespace tavrin
