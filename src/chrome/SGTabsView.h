#pragma once

// The iPad tab strip: the row of tabs under the toolbar, and the one record of the tabs' display
// order and of the selected tab. The container asks it for the controller at an index, the index
// of a controller, the count and the selection, and it tells the container when a tab is tapped,
// starts being dragged or has its close button pressed.
//
// Tabs share the strip's width equally (no minimum or maximum: the container's limit of ten
// bounds them). A drag moves the tab with the finger and swaps it with a neighbour once it is
// more than half a tab from its slot; the end of the drag puts every tab back into its slot.
// Main thread only.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Geometry.h"
#include "kit/ui/View.h"

namespace kit {
class Control;
class GestureRecognizer;
class ViewController;
}  // namespace kit

namespace tavrin {

class SGTabView;
class SGTabsViewController;

class SGTabsView : public kit::View {
  public:
    // How long a neighbour takes to move into the freed slot, and the end of a drag.
    static constexpr double kPanAnimationDuration = 0.5;
    // How far the end of a drag throws the tab: seconds of its velocity.
    static constexpr double kThrowSeconds = 0.025;

    explicit SGTabsView(const kit::Rect& frame);
    std::string className() const override { return "SGTabsView"; }

    // The tabs, left to right.
    const std::vector<std::shared_ptr<SGTabView>>& tabs() const { return tabs_; }
    // The selected tab's index.
    std::size_t selected() const { return selected_; }
    std::shared_ptr<SGTabsViewController> tabsController() const { return controller_.lock(); }
    void setTabsController(const std::shared_ptr<SGTabsViewController>& controller);

    // Appends a tab for `controller`, narrows every tab to its slot and brings the selected tab
    // to the front; returns the new tab's index.
    std::size_t addTab(const std::shared_ptr<kit::ViewController>& controller);
    // Removes the tab at `index` and widens the rest; the selection is the caller's to set.
    void removeTab(std::size_t index);
    // Selects the tab at `index`; nothing at or beyond the count.
    void setSelected(std::size_t index);
    // The index of the tab that shows `controller`; empty when none does.
    std::optional<std::size_t> indexOfViewController(
        const std::shared_ptr<kit::ViewController>& controller) const;
    // The controller of the tab at `index` (empty past the end, or when it is gone).
    std::shared_ptr<kit::ViewController> viewControllerAtIndex(std::size_t index) const;
    // The width of each of `count` tabs: the strip's width shared, or all of it for none.
    double tabWidth(std::size_t count) const;
    // Every tab into its slot.
    void resizeTabs();

    void layoutSubviews() override;

    // The steps of dragging `tab` (what its pan recognizer calls): the start selects it; a move
    // by `translation` (in the strip, since the last move taken) returns whether it was taken;
    // a move that would put the tab's centre outside the strip is not, and carries over; the end
    // throws the tab by `velocity` and puts every tab into its slot.
    void dragBegan(const SGTabView& tab);
    bool dragMoved(const std::shared_ptr<SGTabView>& tab, double translation);
    void dragEnded(const std::shared_ptr<SGTabView>& tab, double velocity);

  private:
    kit::Rect slot(std::size_t index, double width) const;
    std::optional<std::size_t> indexOfTab(const kit::View* tab) const;
    void handleTap(kit::GestureRecognizer& recognizer);
    void handlePan(kit::GestureRecognizer& recognizer);
    void handleRemove(kit::Control& sender);

    std::vector<std::shared_ptr<SGTabView>> tabs_;
    std::size_t selected_ = 0;
    std::weak_ptr<SGTabsViewController> controller_;
};

}  // namespace tavrin
