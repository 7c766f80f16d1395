#pragma once
// kit::LongPressGestureRecognizer: a continuous gesture that begins when a
// finger has stayed down, within a few points of where it landed, for the
// minimum press duration (0.5 s by default, on the run loop's clock), then
// changes as the finger moves and ends when it lifts. Lifting or wandering
// off before the duration fails it. Main thread only.

#include <memory>

#include "kit/ui/GestureRecognizer.h"

namespace kit {

class LongPressGestureRecognizer : public GestureRecognizer {
  public:
    explicit LongPressGestureRecognizer(Action action = {});
    ~LongPressGestureRecognizer() override;
    std::string className() const override { return "LongPressGestureRecognizer"; }

    double minimumPressDuration() const { return duration_; }
    void setMinimumPressDuration(double d) { duration_ = d < 0 ? 0 : d; }
    double allowableMovement() const { return movement_; }
    void setAllowableMovement(double m) { movement_ = m; }
    using GestureRecognizer::numberOfTouchesRequired;
    using GestureRecognizer::setNumberOfTouchesRequired;

    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;
    void reset() override;

  private:
    void cancelTimer();

    double duration_ = 0.5;
    double movement_ = 10;
    Point start_;
    bool down_ = false;
    // Identifies the pending begin on the run loop.
    std::shared_ptr<int> timerToken_ = std::make_shared<int>(0);
};

}  // namespace kit
