#pragma once

// The main screen's brightness, 0 to 1 (0.5 at start). A value outside the range is clamped, one
// that is not a number ignored;
// every value set is recorded so that a test can read it. Nothing here changes a real screen.
// Main thread.

#include <vector>

namespace kit {

class ScreenBrightness {
  public:
    static double brightness();
    static void setBrightness(double brightness);
    // The values set, oldest first (after clamping).
    static const std::vector<double>& recordedValues();
    // Back to 0.5, nothing recorded (for tests).
    static void reset();
};

}  // namespace kit
