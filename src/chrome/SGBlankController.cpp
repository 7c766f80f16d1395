/*
 * Builds the page from a full-size sideways scroll view, which holds the tile panel and the
 * synced-tabs child, and a bar laid over its bottom edge. Loading creates the views, but the
 * content size waits until the page has appeared and is set again after each turn. Taps on tiles
 * arrive as delegate calls and go on to the parent container, while scroll offsets go to the bar's
 * marker. The views are held weakly and are null before loading, so the methods that use them
 * check first.
 */
#include "chrome/SGBlankController.h"

#include "Weave/NetworkAndStorage/WeaveService.h"
#include "chrome/SGBrowserViewController.h"
#include "chrome/SGFavouritesManager.h"
#include "chrome/SGPreviewPanel.h"
#include "chrome/SGPreviewTile.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/Color.h"
#include "kit/ui/DeviceProfile.h"
#include "kit/ui/Image.h"
#include "kit/ui/InterfaceOrientation.h"
#include "kit/ui/Label.h"
#include "kit/ui/ScrollView.h"
#include "Weave/TabBrowserController.h"
#include "kit/ui/TableViewController.h"
#include "kit/ui/View.h"
#include "settings/SGBottomView.h"

namespace tavrin {

SGBlankController::SGBlankController(std::shared_ptr<SGFavouritesManager> manager)
    : manager_(manager ? std::move(manager) : SGFavouritesManager::sharedManager()) {
    setTitle(kit::localized("Untitled"));
}

SGBlankController::~SGBlankController() = default;

void SGBlankController::viewDidLoad() {
    auto self = std::static_pointer_cast<SGBlankController>(shared());
    auto page = view();
    page->setBackgroundColor(kit::Color::whiteColor());
    const kit::Rect bounds = page->bounds();

    auto scroll = std::make_shared<kit::ScrollView>(bounds);
    scroll->setAutoresizingMask(kit::Autoresizing::flexibleWidth |
                                kit::Autoresizing::flexibleHeight);
    scroll->setBackgroundColor(kit::Color::clearColor());
    scroll->setScrollsToTop(false);
    scroll->setBounces(false);
    scroll->setShowsHorizontalScrollIndicator(false);
    scroll->setShowsVerticalScrollIndicator(false);
    scroll->setDecelerationRate(kit::ScrollView::decelerationRateFast);
    scroll->setPagingEnabled(!kit::ui::isPad());
    scroll->setDelegate(self);
    page->addSubview(scroll);
    // The member is weak: once this method returns, the superview is what keeps the view alive.
    // The same holds for the panel and the bar.
    scrollView_ = scroll;

    auto panel = std::make_shared<SGPreviewPanel>(kit::Rect{{0, 0}, bounds.size}, manager_);
    panel->setDelegate(self);
    scroll->addSubview(panel);
    previewPanel_ = panel;

    // The synced tabs' page keeps its place to the right of the tiles.
    auto tabs = std::make_shared<TabBrowserController>(kit::TableViewStyle::plain);
    // The containment steps keep their order: adopt the child, place its view, then tell it that
    // the move is done.
    addChildViewController(tabs);
    tabs->view()->setFrame({bounds.width(), 0, kSecondPageWidth, bounds.height()});
    // The flexible left margin takes up a change of width, so the page stays 320 wide: when the
    // scroll view grows from 768 to 1024, x moves from 768 to 1024.
    tabs->view()->setAutoresizingMask(kit::Autoresizing::flexibleLeftMargin |
                                      kit::Autoresizing::flexibleHeight);
    scroll->addSubview(tabs->view());
    tabs->didMoveToParentViewController(self);
    tabBrowser_ = tabs;

    auto bar = std::make_shared<SGBottomView>(
        std::vector<std::string>{kit::localized("Most popular")},
        std::vector<std::shared_ptr<kit::Image>>{kit::Image::named("dialpad")});
    const double barHeight = bar->frame().height();
    // The bar keeps the height it gave itself. It goes into the page, not the scroll view, so it
    // stays put while the content moves beneath it.
    bar->setFrame({0, bounds.height() - barHeight, bounds.width(), barHeight});
    bar->setContainer(self);
    page->addSubview(bar);
    bottomView_ = bar;
}

void SGBlankController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    // The weak pointer keeps the observer from prolonging the page's life; a notification after
    // its end does nothing.
    std::weak_ptr<kit::ViewController> weak = shared();
    refreshObservation_ = kit::NotificationCenter::defaultCenter()->addObserver(
        kWeaveDataRefreshNotification, nullptr, [weak](const kit::Notification&) {
            if (auto self = std::static_pointer_cast<SGBlankController>(weak.lock())) {
                self->refresh();
            }
        });
}

void SGBlankController::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    updateContentSize();
    if (auto container = browserViewController()) container->updateChrome();
}

void SGBlankController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    refreshObservation_.remove();
}

void SGBlankController::didRotateFromInterfaceOrientation(kit::InterfaceOrientation from) {
    kit::ViewController::didRotateFromInterfaceOrientation(from);
    updateContentSize();
}

void SGBlankController::viewWillTransitionToSize(kit::Size size,
                                                 kit::TransitionCoordinator& coordinator) {
    kit::ViewController::viewWillTransitionToSize(size, coordinator);
    std::weak_ptr<kit::ViewController> weak = shared();
    // Only the completion is used, because the scroll view has its new bounds once the transition
    // ends.
    coordinator.animateAlongsideTransition({}, [weak] {
        if (auto self = std::static_pointer_cast<SGBlankController>(weak.lock())) {
            self->updateContentSize();
        }
    });
}

unsigned SGBlankController::supportedInterfaceOrientations() const {
    return kit::InterfaceOrientationMask::all;
}

std::shared_ptr<SGBrowserViewController> SGBlankController::browserViewController() const {
    return std::dynamic_pointer_cast<SGBrowserViewController>(parentViewController());
}

void SGBlankController::refresh() {
    if (auto panel = previewPanel()) panel->refresh();
}

void SGBlankController::open(SGPreviewTile& tile) {
    // A tile without an address ignores the tap; otherwise its label goes along as the title.
    if (!tile.url()) return;
    if (auto container = browserViewController()) container->openURL(tile.url(), tile.label()->text());
}

void SGBlankController::openNewTab(SGPreviewTile& tile) {
    if (!tile.url()) return;
    if (auto container = browserViewController()) {
        container->addTabWithURL(tile.url(), tile.label()->text());
    }
}

void SGBlankController::scrollViewDidScroll(kit::ScrollView& scrollView) {
    // The content is 320 points wider than the view, so offsets from 0 to 320 give marker
    // positions from 0 to 1; an offset of 160 gives 0.5.
    if (auto bar = bottomView()) bar->setMarkerPosititon(scrollView.contentOffset().x / kSecondPageWidth);
}

void SGBlankController::updateContentSize() {
    auto scroll = scrollView();
    if (!scroll) return;
    const kit::Size size = scroll->bounds().size;
    // A view 768 wide gets 1088 points of content. The height equals the view's own, so nothing
    // scrolls vertically.
    scroll->setContentSize({size.width + kSecondPageWidth, size.height});
}

}  // namespace tavrin
