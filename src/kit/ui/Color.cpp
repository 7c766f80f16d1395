/*
 * Converts colour components to bytes, clamping and rounding them, for bitmap words and debug
 * text.
 */
#include "kit/ui/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kit {

static unsigned byteOf(double v) {
    return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

// Colour is multiplied by alpha before rounding: red at alpha 0.5 gives 0x80800000.
std::uint32_t Color::argb32() const {
    double a = std::clamp(alpha, 0.0, 1.0);
    return (byteOf(a) << 24) | (byteOf(red * a) << 16) | (byteOf(green * a) << 8) |
           byteOf(blue * a);
}

std::string Color::description() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "rgba(%u,%u,%u,%.2f)", byteOf(red), byteOf(green), byteOf(blue),
                  std::clamp(alpha, 0.0, 1.0));
    return buf;
}

}  // namespace kit
