#pragma once
// kit::TapGestureRecognizer: a discrete gesture that ends when the required
// number of fingers lift after the required number of taps, without having
// moved more than a few points. It fails when more fingers touch or the
// finger wanders. Main thread only.

#include "kit/ui/GestureRecognizer.h"

namespace kit {

class TapGestureRecognizer : public GestureRecognizer {
  public:
    // How far a finger may move and still tap, in window points.
    static constexpr double allowableMovement = 10;

    explicit TapGestureRecognizer(Action action = {});
    std::string className() const override { return "TapGestureRecognizer"; }

    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int n) { taps_ = n < 1 ? 1 : n; }
    using GestureRecognizer::numberOfTouchesRequired;
    using GestureRecognizer::setNumberOfTouchesRequired;

    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;

  private:
    int taps_ = 1;
    Point start_;
};

}  // namespace kit
