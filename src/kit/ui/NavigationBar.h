#pragma once
// kit::NavigationBar: the bar at the top of a navigation screen. It shows
// its top item: a back button (titled after the item below) unless hidden,
// the left items, the title (or title view) in the middle and the right
// items, as buttons that call the items' actions. A bar is used inside a
// navigation controller or standalone with an item list of its own (the
// passcode and settings screens). Its height is 44 points.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/ui/View.h"

namespace kit {

class BarButtonItem;
class NavigationItem;

enum class BarStyle { defaultStyle, black };

class NavigationBar : public View {
  public:
    struct Delegate {
        // Asked when the back button pops the top item; an empty member allows it.
        std::function<bool(NavigationBar&, NavigationItem&)> shouldPopItem;
    };

    explicit NavigationBar(const Rect& frame = {});
    std::string className() const override { return "NavigationBar"; }
    std::vector<std::string> debugDetails() const override;

    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);
    void pushNavigationItem(const std::shared_ptr<NavigationItem>& item, bool animated = false);
    // Pops the top item; empty when there is none.
    std::shared_ptr<NavigationItem> popNavigationItem(bool animated = false);
    std::shared_ptr<NavigationItem> topItem() const;
    std::shared_ptr<NavigationItem> backItem() const;

    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle s) { barStyle_ = s, setNeedsDisplay(); }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t) { translucent_ = t; }
    std::optional<Color> barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<Color> c) { barTint_ = c, setNeedsDisplay(); }
    void setDelegate(Delegate d) { delegate_ = std::move(d); }
    // Called when the back button was tapped and the pop allowed (a navigation
    // controller pops its top controller from here).
    void setBackAction(std::function<void()> a) { backAction_ = std::move(a); }

    Size sizeThatFits(Size size) const override { return {size.width, 44}; }
    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

  private:
    void backTapped();

    std::vector<std::shared_ptr<NavigationItem>> items_;
    BarStyle barStyle_ = BarStyle::defaultStyle;
    bool translucent_ = true;
    std::optional<Color> barTint_;
    Delegate delegate_;
    std::function<void()> backAction_;
};

}  // namespace kit
