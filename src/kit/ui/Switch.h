#pragma once

// kit::Switch: an on/off control of the platform's fixed size (51 x 31). A tap that ends inside
// it flips it and sends valueChanged; setting `on` from code sends nothing. It is drawn as a
// rounded track (green when on, grey when off) with a white knob at the end of its state.
// Main thread.

#include "kit/ui/Control.h"

namespace kit {

class Switch : public Control {
  public:
    static constexpr double kWidth = 51;
    static constexpr double kHeight = 31;

    // A switch whose frame keeps `frame`'s origin and gets the fixed size.
    explicit Switch(const Rect& frame = {});
    std::string className() const override { return "Switch"; }
    std::vector<std::string> debugDetails() const override;

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);

    void touchesEnded(const Touches& touches) override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

  private:
    bool on_ = false;
};

}  // namespace kit
