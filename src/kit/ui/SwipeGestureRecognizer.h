#pragma once
// kit::SwipeGestureRecognizer: a discrete gesture that ends when the required
// number of fingers have moved far enough in one of the permitted directions,
// mostly along it. It fails when another number of fingers touches, when the
// fingers lift first, or when they go mostly another way. Main thread only.

#include "kit/ui/GestureRecognizer.h"

namespace kit {

// Directions as the platform's bits; a recognizer may permit several.
struct SwipeDirection {
    static constexpr unsigned right = 1u << 0;
    static constexpr unsigned left = 1u << 1;
    static constexpr unsigned up = 1u << 2;
    static constexpr unsigned down = 1u << 3;
};

class SwipeGestureRecognizer : public GestureRecognizer {
  public:
    // How far the fingers move along the direction before the swipe is recognized, in window
    // points.
    static constexpr double minimumDistance = 50;

    explicit SwipeGestureRecognizer(Action action = {});
    std::string className() const override { return "SwipeGestureRecognizer"; }

    unsigned direction() const { return direction_; }
    void setDirection(unsigned direction) { direction_ = direction ? direction : SwipeDirection::right; }
    using GestureRecognizer::numberOfTouchesRequired;
    using GestureRecognizer::setNumberOfTouchesRequired;

    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;

  private:
    unsigned direction_ = SwipeDirection::right;
    Point start_;
};

}  // namespace kit
