#pragma once

// The phone form of the browser container: the tabs lie side by side as full-width pages of a
// horizontally paging scroll view, with a page control at the bottom and the toolbar at the top.
// The page control's current page is the selected tab. Only the current page and its two
// neighbours keep their views in the scroll view; the others keep their controllers.
//
// A new tab goes right after the current page and the current page stays. Closing a tab takes
// it out of the tab list at once and out of the container when the 0.25 s slide ends: closing
// the shown tab lets the following one slide into its place (the new last page comes into view
// when the last one went); closing a tab before the shown one keeps the shown one on screen (the
// page number drops and the offset follows at once); the last tab may go.
//
// The overview mode shrinks every page to 0.76 on a dark blue-grey background, hides the
// toolbar, and shows the tabs button (the count; it leaves overview), "New Tab", the option
// menu's grip, the current tab's title and a close button on the current page's corner; a tap
// on the current page leaves it. Outside overview a page shrinks as it is scrolled away from
// the centre, to 0.76 at most.
//
// Main thread only; the captured-media notifications may be posted on any thread and reach the
// selected page on the main thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/SGPhoneChrome.h"
#include "chrome/SGBrowserViewController.h"
#include "files/FileManagerReturnView.h"
#include "kit/foundation/ObserverToken.h"
#include "kit/foundation/Value.h"
#include "kit/ui/Color.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/ScrollViewDelegate.h"

namespace kit {
class Button;
class GestureRecognizer;
class Label;
class PageControl;
class TapGestureRecognizer;
}  // namespace kit

namespace tavrin {

class SGPageScrollView;
class SGPageToolbar;

class SGPageViewController : public SGBrowserViewController,
                             public SGPhoneChrome,
                             public kit::ScrollViewDelegate,
                             public FileManagerReturnView {
  public:
    // The phone's tab limit.
    static constexpr std::size_t kMaxCount = 50;
    // The toolbar below the status bar, and where the paging scroll view starts below it (it
    // reaches 20 points below the screen).
    static constexpr double kToolbarTop = 20;
    static constexpr double kToolbarHeight = 44;
    static constexpr double kPagesTop = 65;
    static constexpr double kPagesHeightInset = 45;
    static constexpr double kPageControlHeight = 25;
    // What the overview shrinks a page to, and how long its changes and a closing's slide take.
    static constexpr double kExposeScale = 0.76;
    static constexpr double kAnimationDuration = 0.25;
    static constexpr double kCloseButtonSide = 35;
    // The root view's colours outside and inside overview mode.
    static kit::Color normalBackground() { return kit::Color::rgb255(248, 248, 248); }
    static kit::Color exposeBackground() { return kit::Color::rgb255(45, 57, 72); }

    SGPageViewController() = default;
    ~SGPageViewController() override;
    std::string className() const override { return "SGPageViewController"; }

    // ---- The container's tab operations
    // Inserts a tab right after the current page (the first tab becomes page 0).
    void addViewController(const std::shared_ptr<kit::ViewController>& controller) override;
    // Makes the tab of `controller` the current page and scrolls to it; nothing for one no tab
    // holds.
    void showViewController(const std::shared_ptr<kit::ViewController>& controller) override;
    // Closes the tab of `controller`; nothing for one no tab holds.
    void removeViewController(const std::shared_ptr<kit::ViewController>& controller) override;
    // Closes the tab at `index`; nothing past the last tab.
    void removeIndex(std::size_t index) override;
    // Closes `controller`, the tab at `index`: out of the list at once, out of the container
    // when the slide ends. Nothing for nil or an index past the last tab.
    void removeViewControllerWithIndex(const std::shared_ptr<kit::ViewController>& controller,
                                       std::size_t index);
    // Puts `controller` in the current page's place (with no tab, adds it).
    void swapCurrentViewControllerWith(const std::shared_ptr<kit::ViewController>& c) override;
    // The activity indicator, the title label, the tabs button's count and state, the toolbar.
    void updateChrome() override;
    // Nothing: the phone has no popover.
    void closePopover() override {}
    // The current page's controller; nil with no tab.
    std::shared_ptr<kit::ViewController> selectedViewController() const override;
    // The page control's current page, the number of tabs, the limit.
    std::size_t selectedIndex() const override;
    std::size_t count() const override { return viewControllers_.size(); }
    std::size_t maxCount() const override { return kMaxCount; }
    // The page number of the tab holding `controller`.
    std::size_t indexOfViewController(
        const std::shared_ptr<kit::ViewController>& controller) const override;
    // The tabs' controllers in page order.
    const std::vector<std::shared_ptr<kit::ViewController>>& tabs() const {
        return viewControllers_;
    }

    // ---- Overview mode and the pages' layout
    bool exposeMode() const { return exposeMode_; }
    // Enters or leaves overview mode, over 0.25 s when animated.
    void setExposeMode(bool on, bool animated);
    void setExposeMode(bool on) { setExposeMode(on, false); }
    // Keeps the views of the current page and its neighbours in the scroll view, laid out at
    // their pages, and asks the toolbar back to full height.
    void arrangeChildViewControllers();
    // The same re-layout without the notification, then the content size and offset from the
    // scroll view's bounds (after a full-screen screen covered the pager).
    void resetChildViewControllers() override;
    // The pager as the controller a screen it presented returns to.
    std::shared_ptr<kit::ViewController> returnViewController() override { return shared(); }
    // Scales each page by its distance from the centre (0.76 in overview).
    void scaleChildViewControllers();
    // Puts the close button on the current page's corner; it shows only in overview mode.
    void setCloseButtonHidden(bool hidden);
    // Only the current page's web view answers the status-bar tap, or none.
    void enableScrollsToTop();
    void disableScrollsToTop();
    // The page control's page changed: scroll to it.
    void updatePage();
    // The overview's tap: on the current page it leaves overview mode.
    void tappedViewController(kit::GestureRecognizer& recognizer);
    // The tabs button: leaves overview mode when a tab is there.
    void pressedTabsButton();
    // The close button: closes the selected tab.
    void closeTabButton();
    // Reopens the saved tabs.
    void showSavedTabs() { addSavedTabs(); }

    // ---- The phone chrome the pages lay out
    std::shared_ptr<kit::View> toolbar() const override;
    std::shared_ptr<kit::ScrollView> scrollView() const override;
    std::shared_ptr<kit::TextField> searchField() const override;
    // The toolbar as what it is; nil before the view loaded.
    std::shared_ptr<SGPageToolbar> pageToolbar() const { return toolbar_; }
    std::shared_ptr<kit::PageControl> pageControl() const { return pageControl_; }
    std::shared_ptr<kit::Button> closeButton() const { return closeButton_; }
    std::shared_ptr<kit::Button> tabsButton() const { return tabsButton_; }
    std::shared_ptr<kit::Button> addButton() const { return addButton_; }
    std::shared_ptr<kit::Button> gripButton() const { return gripButton_; }
    std::shared_ptr<kit::Label> titleLabel() const { return titleLabel_; }
    // The overview's tap recognizer while it is on the root view.
    std::shared_ptr<kit::TapGestureRecognizer> exposeTapRecognizer() const { return tap_; }

    // ---- The scroll view's delegate answers
    void scrollViewWillBeginDragging(kit::ScrollView& scrollView) override;
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(kit::ScrollView& scrollView) override;

    // ---- View lifecycle and rotation
    // The base's, then the page control, toolbar, scroll view, close button and the overview
    // controls, the observers of the captured media, and (below system version 8, when no
    // saved tabs are to come back) a new-tab page.
    void viewDidLoad() override;
    // Every orientation but upside down.
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) const override;
    std::shared_ptr<kit::View> rotatingHeaderView() override { return toolbar(); }
    void viewWillTransitionToSize(kit::Size size, kit::TransitionCoordinator& coordinator) override;
    void willRotateToInterfaceOrientation(kit::InterfaceOrientation o, double duration) override;
    void willAnimateRotationToInterfaceOrientation(kit::InterfaceOrientation o,
                                                   double duration) override;
    void didRotateFromInterfaceOrientation(kit::InterfaceOrientation from) override;

  private:
    double pageWidth() const;
    double pageHeight() const;
    std::size_t currentPage() const;
    void setCurrentPage(std::size_t page);
    // The tab views' layout of arrangeChildViewControllers, without the notification.
    void layOutPages();
    // Content size and offset from the scroll view's bounds, then the close button.
    void fitContentToPages();
    void setPagesDelegate(bool on);
    void setScrollsToTop(const std::shared_ptr<kit::ViewController>& tab, bool on);
    void setOverviewControlsHidden(bool hidden);
    void buildOverviewControls();
    void observeCapturedMedia();

    std::vector<std::shared_ptr<kit::ViewController>> viewControllers_;
    bool exposeMode_ = false;
    std::shared_ptr<SGPageToolbar> toolbar_;
    std::shared_ptr<SGPageScrollView> scrollView_;
    std::shared_ptr<kit::PageControl> pageControl_;
    std::shared_ptr<kit::Button> closeButton_;
    std::shared_ptr<kit::Button> tabsButton_;
    std::shared_ptr<kit::Button> addButton_;
    std::shared_ptr<kit::Button> gripButton_;
    std::shared_ptr<kit::Label> titleLabel_;
    std::shared_ptr<kit::TapGestureRecognizer> tap_;
    kit::ObserverToken downloadVideoLinkObservation_;
    kit::ObserverToken showVideoLinksObservation_;
};

// The phone container that holds `controller` as a direct child; nil otherwise.
std::shared_ptr<SGPageViewController> pageViewController(const kit::ViewController& controller);

}  // namespace tavrin
