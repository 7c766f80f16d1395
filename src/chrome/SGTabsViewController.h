#pragma once

// The iPad form of the browser container: a header at the top of the screen and, below it, the
// content of the selected tab.
//
// The header (0, 20, width, 99) holds the toolbar (`SGTabsToolbar`, 44 points high, with the
// address field), the tab strip under it and, at the strip's right end, the add button. The
// strip is the one record of the tabs' display order and of the selected tab: the container keeps
// no list of its own. The header's lower 20 points are empty: the selected tab's view starts 99
// points below the top, right under the strip. Every tab's content controller is also a child of
// the container, in the order the controllers became children (a controller swapped into a tab
// is the newest child); that order, not the display order, is what the saved tabs keep. At most
// 10 tabs; closing the only tab leaves a new-tab page in its place, closing another moves the
// selection to the closed tab's neighbour (its left one when it was the last) in a 0.3 s
// transition, and the screen always shows the selected tab.
//
// Main thread only; the captured-media notifications may be posted on any thread and reach the
// selected page on the main thread.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "chrome/SGBrowserViewController.h"
#include "chrome/SGSearchField.h"
#include "kit/foundation/ObserverToken.h"
#include "kit/foundation/Value.h"
#include "kit/ui/Geometry.h"

namespace kit {
class TextField;
class View;
}  // namespace kit

namespace tavrin {

class SGAddButton;
class SGTabsToolbar;
class SGTabsView;

class SGTabsViewController : public SGBrowserViewController {
  public:
    // The iPad's tab limit.
    static constexpr std::size_t kMaxCount = 10;
    // The header's top and height.
    static constexpr double kHeaderTop = 20;
    static constexpr double kHeaderHeight = 99;
    // How long a new tab takes to join the strip, and a closing.
    static constexpr double kTabAnimationDuration = 0.3;

    SGTabsViewController() = default;
    ~SGTabsViewController() override;
    std::string className() const override { return "SGTabsViewController"; }

    // ---- The container's tab operations
    // Adds a tab at the end; the selection stays, except for the very first tab.
    void addViewController(const std::shared_ptr<kit::ViewController>& controller) override;
    // Selects the tab of `controller`; nothing for the selected one or one no tab holds.
    void showViewController(const std::shared_ptr<kit::ViewController>& controller) override;
    // Selects the tab at `index`.
    void showIndex(std::size_t index);
    // The transition to the tab at `index` holding `controller`.
    void showViewController(const std::shared_ptr<kit::ViewController>& controller,
                            std::size_t index);
    // Closes the tab of `controller`; nothing for one no tab holds.
    void removeViewController(const std::shared_ptr<kit::ViewController>& controller) override;
    // Closes the tab at `index`; nothing past the last tab.
    void removeIndex(std::size_t index) override;
    // The closing of the tab at `index` holding `controller`.
    void removeViewController(const std::shared_ptr<kit::ViewController>& controller,
                              std::size_t index);
    // Puts `controller` into the selected tab in place of its content.
    void swapCurrentViewControllerWith(const std::shared_ptr<kit::ViewController>& c) override;
    // The network-activity indicator follows isLoading; then the toolbar's refresh.
    void updateChrome() override;
    // Closes the toolbar's popover and option sheet.
    void closePopover() override;
    // The selected tab's controller; nil with no tab.
    std::shared_ptr<kit::ViewController> selectedViewController() const override;
    // The selected tab's index (0 with no tab), the number of tabs, the limit.
    std::size_t selectedIndex() const override;
    std::size_t count() const override;
    std::size_t maxCount() const override { return kMaxCount; }
    // The strip index of the tab holding `controller`.
    std::size_t indexOfViewController(
        const std::shared_ptr<kit::ViewController>& controller) const override;

    // The tabs' controllers in display order.
    std::vector<std::shared_ptr<kit::ViewController>> tabs() const;
    // The view above the content that holds the toolbar, the strip and the add button.
    std::shared_ptr<kit::View> headerView() const { return headerView_; }
    // The rectangle of the container's view that the selected tab's view fills.
    kit::Rect contentFrame();
    // The toolbar at the header's top, and its address field.
    std::shared_ptr<SGTabsToolbar> toolbar() const { return toolbar_; }
    std::shared_ptr<SGSearchField> addressField() const;
    // The tab strip and the add button beside it.
    std::shared_ptr<SGTabsView> tabsView() const { return tabsView_; }
    std::shared_ptr<SGAddButton> addButton() const { return addButton_; }

    // ---- Captured media, heard from any thread: "DownloadURL" of `userInfo` goes to the
    // main thread.
    void downloadVideoLink(const kit::Value& userInfo);
    void showVideoLinks(const kit::Value& userInfo);
    // The main-thread halves are the base's callDownloadVideoLink and callShowVideoLink.

    // ---- View lifecycle and rotation
    // The container's view with the header on top.
    void loadView() override;
    // The base's, then the observers of the captured media.
    void viewDidLoad() override;
    // The selected tab's view fills the content frame again.
    void viewWillAppear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(kit::InterfaceOrientation orientation,
                                                   double duration) override;
    // The header turns with the screen.
    std::shared_ptr<kit::View> rotatingHeaderView() override { return headerView_; }
    // All four orientations.
    unsigned supportedInterfaceOrientations() const override;

  private:
    void fitSelectedView();

    std::shared_ptr<kit::View> headerView_;
    std::shared_ptr<SGTabsToolbar> toolbar_;
    std::shared_ptr<SGTabsView> tabsView_;
    std::shared_ptr<SGAddButton> addButton_;
    kit::ObserverToken downloadVideoLinkObservation_;
    kit::ObserverToken showVideoLinksObservation_;
};

// The iPad container that holds `controller` as a direct child; nil otherwise.
std::shared_ptr<SGTabsViewController> tabsViewController(const kit::ViewController& controller);

}  // namespace tavrin
