#pragma once

// A button of the player's menus: its normal background is the image "menuButton", stretched
// between caps of 5 points on every side. Main thread.

#include "kit/ui/Button.h"

namespace tavrin {

class VLCMenuButton : public kit::Button {
  public:
    explicit VLCMenuButton(const kit::Rect& frame = {});
    std::string className() const override { return "VLCMenuButton"; }
};

}  // namespace tavrin
