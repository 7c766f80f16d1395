/*
 * Holds the current brightness and a log of the values applied, both in one process-wide record.
 */
#include "kit/device/ScreenBrightness.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

struct State {
    double brightness = 0.5;
    std::vector<double> values;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

double ScreenBrightness::brightness() { return state().brightness; }

void ScreenBrightness::setBrightness(double brightness) {
    // NaN has to be turned away first, since clamping cannot bring it into range; it is not logged
    // either.
    if (std::isnan(brightness)) return;
    state().brightness = std::clamp(brightness, 0.0, 1.0);
    state().values.push_back(state().brightness);
}

const std::vector<double>& ScreenBrightness::recordedValues() { return state().values; }

void ScreenBrightness::reset() { state() = State{}; }

}  // namespace kit
