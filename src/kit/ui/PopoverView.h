#pragma once
// The view of a visible popover: it covers the window to catch taps outside
// its box (letting pass-through views have theirs) and holds the content
// controller's view inside the box. Made and owned by PopoverController;
// main thread only.

#include <memory>

#include "kit/ui/View.h"

namespace kit {

class PopoverController;

class PopoverView : public View {
  public:
    PopoverView(const Rect& frame, std::weak_ptr<PopoverController> owner);
    std::string className() const override { return "Popover"; }

    std::shared_ptr<PopoverController> controller() const { return owner_.lock(); }
    // The box in this view's (the window's) coordinates.
    Rect box() const { return box_; }
    void setBox(const Rect& box);

    // After the window's size changed: the box is placed again from its anchor.
    void layoutSubviews() override;
    std::shared_ptr<View> hitTest(Point p) override;
    void touchesEnded(const Touches& touches) override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

  private:
    std::weak_ptr<PopoverController> owner_;
    Rect box_;
};

}  // namespace kit
