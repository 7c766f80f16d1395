/*
 * Turns a finger's window positions and timestamps into a translation, a velocity and gesture
 * states. Each touch callback runs the base class first, then updates the stored window-space
 * values, then moves the state on. Views come in only when a value is read or set, so one gesture
 * can be read in several coordinate systems.
 */
#include "kit/ui/PanGestureRecognizer.h"

#include <cmath>

#include "kit/ui/View.h"

namespace kit {

namespace {
// Seconds of stillness after which lifting the finger carries no speed.
constexpr double kRestBeforeLift = 0.05;
}  // namespace

PanGestureRecognizer::PanGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {}

Point PanGestureRecognizer::vectorInView(Point v, const View* view) {
    if (!view) return v;
    // A vector has no position, so both its ends are converted and subtracted. This cancels the
    // view's offset and keeps only effects such as scaling.
    const Point a = view->convertPointFromView({0, 0}, nullptr);
    const Point b = view->convertPointFromView(v, nullptr);
    return {b.x - a.x, b.y - a.y};
}

Point PanGestureRecognizer::vectorInWindow(Point v, const View* view) {
    if (!view) return v;
    const Point a = view->convertPointToView({0, 0}, nullptr);
    const Point b = view->convertPointToView(v, nullptr);
    return {b.x - a.x, b.y - a.y};
}

Point PanGestureRecognizer::translationInView(const View* view) const {
    return vectorInView({current_.x - origin_.x, current_.y - origin_.y}, view);
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    const Point w = vectorInWindow(translation, view);
    // Only the origin moves. With the finger at x = 150, setting a translation of 20 puts the
    // origin at 130, and later moves add to the 20.
    origin_ = {current_.x - w.x, current_.y - w.y};
}

Point PanGestureRecognizer::velocityInView(const View* view) const {
    return vectorInView(velocity_, view);
}

void PanGestureRecognizer::touchesBegan(const Touches& touches) {
    GestureRecognizer::touchesBegan(touches);
    if (state() != GestureRecognizerState::possible || touches.empty()) return;
    origin_ = current_ = touches.front().windowLocation;
    velocity_ = {};
    lastTime_ = touches.front().timestamp;
}

void PanGestureRecognizer::touchesMoved(const Touches& touches) {
    GestureRecognizer::touchesMoved(touches);
    if (touches.empty()) return;
    const Touch& t = touches.front();
    const double dt = t.timestamp - lastTime_;
    // Two moves with the same timestamp would divide by zero, so the earlier velocity stays.
    if (dt > 0) {
        velocity_ = {(t.windowLocation.x - current_.x) / dt,
                     (t.windowLocation.y - current_.y) / dt};
    }
    lastTime_ = t.timestamp;
    current_ = t.windowLocation;
    const int n = static_cast<int>(touches.size());
    if (state() == GestureRecognizerState::possible) {
        // The touch count matters only before the pan begins; a running pan does not check it
        // again.
        if (n < minTouches_ || n > maxTouches_) return;
        // The distance is a straight line: 6 points across and 8 down make 10, which is enough.
        if (std::hypot(current_.x - origin_.x, current_.y - origin_.y) >= hysteresis) {
            setState(GestureRecognizerState::began);
        }
    } else if (state() == GestureRecognizerState::began ||
               state() == GestureRecognizerState::changed) {
        setState(GestureRecognizerState::changed);
    }
}

void PanGestureRecognizer::touchesEnded(const Touches& touches) {
    GestureRecognizer::touchesEnded(touches);
    if (!touches.empty()) {
        const Touch& t = touches.front();
        const double dt = t.timestamp - lastTime_;
        // A lift at a new place counts as a last move. A lift at the same place within 0.05
        // seconds keeps the last move's velocity.
        if (dt > 0 && t.windowLocation != current_) {
            velocity_ = {(t.windowLocation.x - current_.x) / dt,
                         (t.windowLocation.y - current_.y) / dt};
        } else if (dt >= kRestBeforeLift) {
            velocity_ = {};  // the finger rested before lifting
        }
        // Stored before the state changes, so code that setState runs reads the final translation.
        current_ = t.windowLocation;
    }
    if (state() == GestureRecognizerState::possible) {
        setState(GestureRecognizerState::failed);
    } else if (state() == GestureRecognizerState::began ||
               state() == GestureRecognizerState::changed) {
        setState(GestureRecognizerState::ended);
    }
}

}  // namespace kit
