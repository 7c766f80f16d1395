#pragma once

// kit::ScrubbingSlider: a slider whose drag slows as the finger moves away from the track, so
// that a long media can be placed finely: within 50 points of the track the value follows the
// finger at full speed, then at half speed up to 100 points, a quarter up to 150 points, and a
// tenth beyond. Main thread.

#include <array>

#include "kit/ui/Slider.h"

namespace kit {

class ScrubbingSlider : public Slider {
  public:
    struct Band {
        // The band reaches this far from the track's centre line (points, vertically).
        double upToDistance;
        double speed;
    };
    static constexpr std::array<Band, 3> kBands = {{{50, 1.0}, {100, 0.5}, {150, 0.25}}};
    static constexpr double kFarthestSpeed = 0.1;

    explicit ScrubbingSlider(const Rect& frame = {}) : Slider(frame) {}
    std::string className() const override { return "ScrubbingSlider"; }

    double scrubbingSpeedAt(Point point) const override;
};

}  // namespace kit
