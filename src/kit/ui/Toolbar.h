#pragma once
// kit::Toolbar: a bar of bar button items laid out left to right, flexible
// spaces sharing the room left over, fixed spaces taking their width, and
// custom views shown as they are (the address field's key row). 44 points
// high. Main thread only.

#include <memory>
#include <optional>
#include <vector>

#include "kit/ui/NavigationBar.h"
#include "kit/ui/View.h"

namespace kit {

class BarButtonItem;

class Toolbar : public View {
  public:
    explicit Toolbar(const Rect& frame = {});
    std::string className() const override { return "Toolbar"; }

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t) { translucent_ = t; }
    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle s) { barStyle_ = s, setNeedsDisplay(); }
    std::optional<Color> barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<Color> c) { barTint_ = c, setNeedsDisplay(); }

    Size sizeThatFits(Size size) const override { return {size.width, 44}; }
    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

  private:
    std::vector<std::shared_ptr<BarButtonItem>> items_;
    bool translucent_ = true;
    BarStyle barStyle_ = BarStyle::defaultStyle;
    std::optional<Color> barTint_;
};

}  // namespace kit
