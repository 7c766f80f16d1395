#pragma once

// The new-tab page: what a tab shows before an address is opened in it.
//
// The page scrolls sideways between two pages: the tiles of the most visited pages, and to their
// right a 320-point page for the open tabs of other synced devices (an empty table until those
// are shown). Paging is on the phone only. A bar at the bottom names the sections and moves its
// marker as the content scrolls; a tap on it scrolls to a section. A tap on a tile opens its page
// in this tab, the tile menu's "Open in a new Tab" in another one. While the page is visible a
// sync refresh rebuilds its tiles.
//
// The container treats it as an empty tab: it is never saved, it gives way to a page when an
// address opens in its tab, and the only tab is never closable while it holds one. Main thread
// only.

#include <memory>
#include <string>

#include "chrome/SGPanelDelegate.h"
#include "kit/foundation/ObserverToken.h"
#include "kit/ui/ScrollViewDelegate.h"
#include "kit/ui/ViewController.h"
#include "settings/SGBottomViewContainer.h"

namespace kit {
class ScrollView;
class TableViewController;
}  // namespace kit

namespace tavrin {

class SGBottomView;
class TabBrowserController;
class SGBrowserViewController;
class SGFavouritesManager;
class SGPreviewPanel;

class SGBlankController : public kit::ViewController,
                          public SGPanelDelegate,
                          public SGBottomViewContainer,
                          public kit::ScrollViewDelegate {
  public:
    // The width of the synced-tabs page, and of one page of the bottom bar's marker.
    static constexpr double kSecondPageWidth = 320;

    // Titled with the localized "Untitled" from the start, so that its tab shows it at once; the
    // tiles come from `manager` (the app's own when none is given).
    explicit SGBlankController(std::shared_ptr<SGFavouritesManager> manager = nullptr);
    ~SGBlankController() override;
    std::string className() const override { return "SGBlankController"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // After a turn the content is both pages wide again (the newer systems tell only the new
    // size, so the end of that transition does the same).
    void didRotateFromInterfaceOrientation(kit::InterfaceOrientation from) override;
    void viewWillTransitionToSize(kit::Size size, kit::TransitionCoordinator& coordinator) override;
    unsigned supportedInterfaceOrientations() const override;

    // The container holding this page; nil when it is in none.
    std::shared_ptr<SGBrowserViewController> browserViewController() const;
    // The scrolling view of both pages (nil before the view loads).
    std::shared_ptr<kit::ScrollView> scrollView() const override { return scrollView_.lock(); }
    std::shared_ptr<SGPreviewPanel> previewPanel() const { return previewPanel_.lock(); }
    std::shared_ptr<TabBrowserController> tabBrowser() const { return tabBrowser_.lock(); }
    std::shared_ptr<SGBottomView> bottomView() const { return bottomView_.lock(); }

    // Rebuilds the tiles.
    void refresh();
    void open(SGPreviewTile& tile) override;
    void openNewTab(SGPreviewTile& tile) override;
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;

  private:
    // The content is both pages wide.
    void updateContentSize();

    std::shared_ptr<SGFavouritesManager> manager_;
    std::weak_ptr<kit::ScrollView> scrollView_;
    std::weak_ptr<SGPreviewPanel> previewPanel_;
    std::weak_ptr<TabBrowserController> tabBrowser_;
    std::weak_ptr<SGBottomView> bottomView_;
    kit::ObserverToken refreshObservation_;
};

}  // namespace tavrin
