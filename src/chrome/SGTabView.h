#pragma once

// One tab of the iPad strip: the tab shape, the title of the controller it shows and a close
// button at its left end.
//
// The tab holds its controller weakly (the container owns it as a child) and follows its title
// for as long as it shows it: given another controller, or destroyed, it stops listening; a
// controller that goes first leaves the tab with its last title. The selected tab is drawn in a
// lighter grey with a black title, the others darker with a light grey title. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "kit/ui/Color.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/Observable.h"
#include "kit/ui/View.h"

namespace kit {
class Button;
class GraphicsContext;
class Label;
class ViewController;
}  // namespace kit

namespace tavrin {

class SGTabView : public kit::View {
  public:
    // The corner radius of the shape and the close button's inset.
    static constexpr double kRadius = 6.5;
    // The close button's width.
    static constexpr double kCloseButtonWidth = 25;
    // The title's font.
    static constexpr const char* kFontName = "HelveticaNeue-Bold";
    static constexpr double kFontSize = 12;

    SGTabView(const kit::Rect& frame, const std::shared_ptr<kit::ViewController>& controller);
    ~SGTabView() override;
    std::string className() const override { return "SGTabView"; }
    // "selected" for the selected tab.
    std::vector<std::string> debugDetails() const override;

    // Shows `controller`: its title now and whenever it changes.
    void setViewController(const std::shared_ptr<kit::ViewController>& controller);
    std::shared_ptr<kit::ViewController> viewController() const { return controller_.lock(); }

    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }
    std::shared_ptr<kit::Label> titleLabel() const { return titleLabel_; }
    std::shared_ptr<kit::Button> closeButton() const { return closeButton_; }
    // The fill of the selected tab and of the others.
    kit::Color tabColor() const { return tabColor_; }
    kit::Color tabDarkerColor() const { return tabDarkerColor_; }
    // The title's measured size in the label's font.
    kit::Size textSize() const { return textSize_; }

    void layoutSubviews() override;
    void drawRect(kit::GraphicsContext& context, const kit::Rect& rect) override;

    // The tab's outline in `bounds`: the concave top corners of the strip's shapes, the convex
    // bottom ones (the add button draws the left half of it).
    static void addLeftHalf(kit::GraphicsContext& context, const kit::Rect& bounds);
    // The shadow both shapes fill with.
    static void setShapeShadow(kit::GraphicsContext& context);

  private:
    void showTitle(const std::string& title);

    std::weak_ptr<kit::ViewController> controller_;
    kit::ObservationToken titleObservation_;
    std::shared_ptr<kit::Label> titleLabel_;
    std::shared_ptr<kit::Button> closeButton_;
    bool selected_ = false;
    kit::Color tabColor_;
    kit::Color tabDarkerColor_;
    kit::Size textSize_;
};

}  // namespace tavrin
