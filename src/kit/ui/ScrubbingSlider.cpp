/*
 * Picks a drag speed from the finger's vertical distance to the track's centre line; the first
 * matching band wins, so exactly 50 points gives 0.5.
 */
#include "kit/ui/ScrubbingSlider.h"

#include <cmath>

namespace kit {

double ScrubbingSlider::scrubbingSpeedAt(Point point) const {
    const Rect track = trackRectForBounds(bounds());
    const double distance = std::fabs(point.y - (track.y() + track.height() / 2));
    for (const Band& band : kBands)
        if (distance < band.upToDistance) return band.speed;
    return kFarthestSpeed;
}

}  // namespace kit
