#pragma once
// kit::PanGestureRecognizer: a continuous gesture that begins once a finger
// has moved a few points from where it landed, changes with every move and
// ends when the finger lifts (it fails when the finger lifts first).
//
// The translation is the finger's movement since the gesture started (or
// since `setTranslation`), and the velocity its speed over the last move in
// points per second (zero when the finger rested before lifting), both as
// vectors in a view's coordinates. Time comes
// from the touches' timestamps. Main thread only.

#include "kit/ui/GestureRecognizer.h"

namespace kit {

class PanGestureRecognizer : public GestureRecognizer {
  public:
    // How far the finger moves before the pan begins, in window points.
    static constexpr double hysteresis = 10;

    explicit PanGestureRecognizer(Action action = {});
    std::string className() const override { return "PanGestureRecognizer"; }

    int minimumNumberOfTouches() const { return minTouches_; }
    void setMinimumNumberOfTouches(int n) { minTouches_ = n < 1 ? 1 : n; }
    int maximumNumberOfTouches() const { return maxTouches_; }
    void setMaximumNumberOfTouches(int n) { maxTouches_ = n < 1 ? 1 : n; }

    // The movement in `view`'s coordinates (the window's when null).
    Point translationInView(const View* view) const;
    // Makes the current translation read `translation` in `view`'s coordinates.
    void setTranslation(Point translation, const View* view);
    // The speed in points per second in `view`'s coordinates.
    Point velocityInView(const View* view) const;

    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;

  private:
    // A window-space vector in `view`'s coordinates.
    static Point vectorInView(Point v, const View* view);
    static Point vectorInWindow(Point v, const View* view);

    int minTouches_ = 1;
    int maxTouches_ = 1 << 30;
    Point origin_;    // where the translation counts from (window)
    Point current_;   // the finger now (window)
    Point velocity_;  // window points per second
    double lastTime_ = 0;
};

}  // namespace kit
