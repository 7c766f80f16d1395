#pragma once
// The button a navigation bar or toolbar shows for one bar button item: it
// draws the item's title (or image) in the item's tint and calls the item's
// action on touch-up-inside. Owned by the bar; main thread only.

#include <memory>

#include "kit/ui/Control.h"

namespace kit {

class BarButtonItem;

class BarItemButton : public Control {
  public:
    explicit BarItemButton(std::shared_ptr<BarButtonItem> item);
    std::string className() const override { return "BarButton"; }
    std::vector<std::string> debugDetails() const override;
    std::string accessibilityLabel() const override;

    std::shared_ptr<BarButtonItem> item() const { return item_; }
    // The width the item's title needs (or its set width).
    double preferredWidth() const;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

  private:
    std::shared_ptr<BarButtonItem> item_;
};

}  // namespace kit
