#pragma once

// The iPad's new-tab button beside the strip: a plus drawn in the tint colour on the left half of
// a tab shape. Its container wires the button to opening a new-tab page. Main thread only.

#include <memory>
#include <string>

#include "kit/ui/Color.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/View.h"

namespace kit {
class Button;
class GraphicsContext;
}  // namespace kit

namespace tavrin {

class SGAddButton : public kit::View {
  public:
    explicit SGAddButton(const kit::Rect& frame);
    std::string className() const override { return "SGAddButton"; }

    // The button, covering the view but for the shape's left curve.
    std::shared_ptr<kit::Button> button() const { return button_; }
    kit::Color tabColor() const { return tabColor_; }

    void drawRect(kit::GraphicsContext& context, const kit::Rect& rect) override;

  private:
    std::shared_ptr<kit::Button> button_;
    kit::Color tabColor_;
};

}  // namespace tavrin
