#pragma once

// The look the player gives its sliders when the interface files wake them: before system 7 the
// value and track images and the "ballSlider" thumb (the scrubbing slider's highlighted thumb is
// "knobSlider"), from 7 on only the thumb "modernSliderKnob". Before 7 the track is inset 5
// points at each end and 7 from the top. Main thread.

#include "kit/ui/Slider.h"

namespace tavrin {

// Styles `slider`; `highlightedKnob` for the scrubbing slider.
void styleVLCSlider(kit::Slider& slider, bool highlightedKnob);
// The track for `bounds` given the inherited `track`.
kit::Rect vlcSliderTrackRect(const kit::Rect& bounds, const kit::Rect& track);

}  // namespace tavrin
