#include "kit/ui/TapGestureRecognizer.h"

#include <cmath>

namespace kit {

TapGestureRecognizer::TapGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {}

void TapGestureRecognizer::touchesBegan(const Touches& touches) {
    GestureRecognizer::touchesBegan(touches);
    if (!goesOnWithTouches(touches, /*fewerMayFollow=*/true)) return;
    start_ = touches.front().windowLocation;
}

void TapGestureRecognizer::touchesMoved(const Touches& touches) {
    GestureRecognizer::touchesMoved(touches);
    if (state() != GestureRecognizerState::possible || touches.empty()) return;
    const Point p = touches.front().windowLocation;
    if (std::hypot(p.x - start_.x, p.y - start_.y) > allowableMovement) {
        setState(GestureRecognizerState::failed);
    }
}

void TapGestureRecognizer::touchesEnded(const Touches& touches) {
    GestureRecognizer::touchesEnded(touches);
    if (state() != GestureRecognizerState::possible || touches.empty()) return;
    const Point p = touches.front().windowLocation;
    if (std::hypot(p.x - start_.x, p.y - start_.y) > allowableMovement) {
        setState(GestureRecognizerState::failed);
        return;
    }
    if (static_cast<int>(touches.size()) < numberOfTouchesRequired()) {
        setState(GestureRecognizerState::failed);
        return;
    }
    // Earlier taps of a multi-tap gesture leave it possible.
    if (touches.front().tapCount >= taps_) setState(GestureRecognizerState::ended);
}

}  // namespace kit
