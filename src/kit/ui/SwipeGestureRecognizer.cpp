/*
 * Recognizes a swipe from the first touch's path: `touchesBegan` stores the start, and
 * `touchesMoved` measures from there and decides once the distance is long enough.
 */
#include "kit/ui/SwipeGestureRecognizer.h"

#include <cmath>

namespace kit {

SwipeGestureRecognizer::SwipeGestureRecognizer(Action action)
    : GestureRecognizer(std::move(action)) {}

void SwipeGestureRecognizer::touchesBegan(const Touches& touches) {
    GestureRecognizer::touchesBegan(touches);
    if (!goesOnWithTouches(touches)) return;
    start_ = touches.front().windowLocation;
}

void SwipeGestureRecognizer::touchesMoved(const Touches& touches) {
    GestureRecognizer::touchesMoved(touches);
    if (!goesOnWithTouches(touches)) return;
    const Point p = touches.front().windowLocation;
    const double dx = p.x - start_.x, dy = p.y - start_.y;
    // The straight distance in any direction counts: 30 across and 40 down make exactly 50, enough
    // to decide, and the larger 40 makes it a swipe down.
    if (std::hypot(dx, dy) < minimumDistance) return;
    // The way the fingers went, by the larger part of the movement.
    unsigned went = std::fabs(dx) >= std::fabs(dy) ? (dx > 0 ? SwipeDirection::right : SwipeDirection::left)
                                                   : (dy > 0 ? SwipeDirection::down : SwipeDirection::up);
    setState((direction_ & went) ? GestureRecognizerState::ended : GestureRecognizerState::failed);
}

void SwipeGestureRecognizer::touchesEnded(const Touches& touches) {
    GestureRecognizer::touchesEnded(touches);
    // Lifting the fingers fails a gesture that is still undecided; one already ended keeps its
    // state.
    if (state() == GestureRecognizerState::possible) setState(GestureRecognizerState::failed);
}

}  // namespace kit
