/*
 * Turns a touch sequence into a long press with one delayed request on the main run loop. A touch
 * down records the start point and schedules the request, which moves the state from possible to
 * began if the finger is still down. Later touches then drive changed and ended, while a lift,
 * cancel or long move before that cancels the request and fails the gesture.
 */
#include "kit/ui/LongPressGestureRecognizer.h"

#include <cmath>

#include "kit/foundation/RunLoop.h"

namespace kit {

LongPressGestureRecognizer::LongPressGestureRecognizer(Action action)
    : GestureRecognizer(std::move(action)) {}

LongPressGestureRecognizer::~LongPressGestureRecognizer() {
    // Runs while timerToken_ is still alive: its address identifies the request, and a freed
    // address could be reused by another token.
    cancelTimer();
}

void LongPressGestureRecognizer::cancelTimer() {
    RunLoop::main()->cancelPreviousPerformRequests(timerToken_.get());
}

void LongPressGestureRecognizer::touchesBegan(const Touches& touches) {
    GestureRecognizer::touchesBegan(touches);
    if (!goesOnWithTouches(touches)) return;
    start_ = touches.front().windowLocation;
    down_ = true;
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    // A repeated touch down restarts the wait, so two requests never run side by side.
    cancelTimer();
    RunLoop::main()->performAfter(timerToken_.get(), duration_, [weak] {
        auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
        // Checked when the request fires, as the recognizer may have gone or changed state during
        // the wait.
        if (!self || !self->down_ || self->state() != GestureRecognizerState::possible) return;
        if (!self->isEnabled()) return;
        self->setState(GestureRecognizerState::began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const Touches& touches) {
    GestureRecognizer::touchesMoved(touches);
    if (touches.empty()) return;
    const Point p = touches.front().windowLocation;
    if (state() == GestureRecognizerState::possible) {
        // Measures from the landing point, not the last position. A move of (6, 8) is exactly 10
        // and passes by default; (8, 8) is about 11.3 and fails.
        if (std::hypot(p.x - start_.x, p.y - start_.y) > movement_) {
            cancelTimer();
            down_ = false;
            setState(GestureRecognizerState::failed);
        }
    } else if (state() == GestureRecognizerState::began ||
               state() == GestureRecognizerState::changed) {
        setState(GestureRecognizerState::changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const Touches& touches) {
    GestureRecognizer::touchesEnded(touches);
    down_ = false;
    cancelTimer();
    // Still possible here means the finger lifted before the request fired.
    if (state() == GestureRecognizerState::possible) {
        setState(GestureRecognizerState::failed);
    } else if (state() == GestureRecognizerState::began ||
               state() == GestureRecognizerState::changed) {
        setState(GestureRecognizerState::ended);
    }
}

void LongPressGestureRecognizer::touchesCancelled(const Touches& touches) {
    down_ = false;
    cancelTimer();
    if (state() == GestureRecognizerState::possible) {
        setState(GestureRecognizerState::failed);
        return;
    }
    GestureRecognizer::touchesCancelled(touches);
}

void LongPressGestureRecognizer::reset() {
    down_ = false;
    cancelTimer();
    GestureRecognizer::reset();
}

}  // namespace kit
