/*
 * Keeps the container's child controllers, the strip's order and selection, and the content on
 * screen in step. loadView builds the header and the strip; until then the queries report no tabs.
 * A request to show or close a tab, by index or by controller, ends in a two-argument form that
 * checks that both name the same tab, then runs a transition whose block changes the strip and
 * whose completion refreshes the toolbar. Links from notifications hop to the main thread before
 * they are used.
 */
#include "chrome/SGTabsViewController.h"

#include "browser/BrowserNotifications.h"
#include "browser/SGPageTab.h"
#include "chrome/SGAddButton.h"
#include "chrome/SGBlankController.h"
#include "chrome/SGSearchField.h"
#include "chrome/SGTabView.h"
#include "chrome/SGTabsToolbar.h"
#include "chrome/SGTabsView.h"
#include "kit/device/Application.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Queue.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Button.h"
#include "kit/ui/Color.h"
#include "kit/ui/InterfaceOrientation.h"
#include "kit/ui/TextField.h"
#include "kit/ui/View.h"

namespace tavrin {

SGTabsViewController::~SGTabsViewController() = default;

std::size_t SGTabsViewController::indexOfViewController(
    const std::shared_ptr<kit::ViewController>& controller) const {
    if (!tabsView_) return kNotFound;
    return tabsView_->indexOfViewController(controller).value_or(kNotFound);
}

std::size_t SGTabsViewController::selectedIndex() const {
    return tabsView_ ? tabsView_->selected() : 0;
}

std::size_t SGTabsViewController::count() const {
    return tabsView_ ? tabsView_->tabs().size() : 0;
}

std::vector<std::shared_ptr<kit::ViewController>> SGTabsViewController::tabs() const {
    std::vector<std::shared_ptr<kit::ViewController>> out;
    for (std::size_t i = 0; i < count(); ++i) out.push_back(tabsView_->viewControllerAtIndex(i));
    return out;
}

kit::Rect SGTabsViewController::contentFrame() {
    // The view is asked for first because that loads it when needed, and loadView makes
    // headerView_. A view of 768 by 1024 gives a content area of 768 by 925, starting at y 99.
    kit::Rect bounds = view()->bounds();
    double header = headerView_ ? headerView_->frame().height() : kHeaderHeight;
    return {bounds.x(), bounds.y() + header, bounds.width(), bounds.height() - header};
}

void SGTabsViewController::fitSelectedView() {
    if (auto selected = selectedViewController()) selected->view()->setFrame(contentFrame());
}

std::shared_ptr<SGSearchField> SGTabsViewController::addressField() const {
    return toolbar_ ? toolbar_->searchField() : nullptr;
}

// ---- Tab operations

std::shared_ptr<kit::ViewController> SGTabsViewController::selectedViewController() const {
    // Also covers the time before loadView, when there is no strip to ask.
    if (count() == 0) return {};
    return tabsView_->viewControllerAtIndex(tabsView_->selected());
}

void SGTabsViewController::addViewController(
    const std::shared_ptr<kit::ViewController>& controller) {
    if (!controller) return;
    controller->view()->setFrame(contentFrame());  // loads the container's view and strip
    if (indexOfViewController(controller) != kNotFound) return;
    // Both paths below must finish this step with didMoveToParentViewController, once the tab is
    // in the strip.
    addChildViewController(controller);
    auto self = shared();
    // With a tab already present just the strip changes: the new controller's view is not added
    // here, but by the transition that later selects its tab.
    if (count() > 0) {
        auto strip = tabsView_;
        kit::Animation::animate(
            kTabAnimationDuration, [strip, controller] { strip->addTab(controller); },
            [controller, self](bool) { controller->didMoveToParentViewController(self); });
        return;
    }
    controller->view()->setNeedsLayout();
    tabsView_->addTab(controller);
    view()->addSubview(controller->view());
    // The first tab has nothing to switch from, so it is selected without a transition. It must be
    // in the strip by now, since setSelected ignores an index at or past the count.
    tabsView_->setSelected(0);
    controller->didMoveToParentViewController(self);
}

void SGTabsViewController::showViewController(
    const std::shared_ptr<kit::ViewController>& controller) {
    // For a controller without a tab the index is kNotFound, and the two-argument form turns it
    // away.
    showViewController(controller, indexOfViewController(controller));
}

void SGTabsViewController::showIndex(std::size_t index) {
    if (index >= count()) return;
    showViewController(tabsView_->viewControllerAtIndex(index), index);
}

void SGTabsViewController::showViewController(
    const std::shared_ptr<kit::ViewController>& controller, std::size_t index) {
    // Index and controller must name the same tab, so an index gone stale after a drag or a
    // closing changes nothing. The tab already selected is left alone, so a drag that starts on it
    // causes no transition.
    auto current = selectedViewController();
    if (!controller || controller == current || index >= count() ||
        tabsView_->viewControllerAtIndex(index) != controller) {
        return;
    }
    controller->view()->setFrame(contentFrame());
    controller->view()->setNeedsLayout();
    std::weak_ptr<SGTabsViewController> weak =
        std::static_pointer_cast<SGTabsViewController>(shared());
    auto strip = tabsView_;
    transitionFromViewController(
        current, controller, 0, kit::AnimationOptions::none,
        [strip, controller] {
            // Looked up again: a drag may have moved the tab since.
            if (auto at = strip->indexOfViewController(controller)) strip->setSelected(*at);
        },
        [weak](bool) {
            if (auto self = weak.lock()) self->updateChrome();
        });
}

void SGTabsViewController::removeViewController(
    const std::shared_ptr<kit::ViewController>& controller) {
    removeViewController(controller, indexOfViewController(controller));
}

void SGTabsViewController::removeIndex(std::size_t index) {
    if (index >= count()) return;
    removeViewController(tabsView_->viewControllerAtIndex(index), index);
}

void SGTabsViewController::removeViewController(
    const std::shared_ptr<kit::ViewController>& controller, std::size_t index) {
    const std::size_t n = count();
    if (!controller || index >= n || tabsView_->viewControllerAtIndex(index) != controller) {
        return;
    }
    // Closing the only tab swaps its content instead, so the strip does not become empty.
    if (n == 1) {
        swapCurrentViewControllerWith(std::make_shared<SGBlankController>());
        return;
    }
    const bool last = index == n - 1;
    // The selection is counted in the strip after the removal. With four tabs, closing tab 1
    // brings in old tab 2, which is then at index 1; closing tab 3 brings in tab 2, which stays at
    // 2.
    auto neighbour = tabsView_->viewControllerAtIndex(last ? index - 1 : index + 1);
    const std::size_t selectionAfter = last ? index - 1 : index;

    neighbour->view()->setFrame(contentFrame());
    // Announces the leaving before the transition; removeFromParentViewController completes it
    // afterwards. The completion holds the controller, so it lives until then.
    controller->willMoveToParentViewController(nullptr);
    // The neighbour takes the place of the tab on screen: the closed one when it was selected,
    // else the selected one, so that the content shown is always the selected tab's.
    auto shown = selectedViewController();
    // When the neighbour is already on screen, the closed controller stands as the source, so that
    // the transition does not run from a controller to itself. With A, B, C and B selected,
    // closing A goes from A to B; with C selected, it goes from C to B.
    auto from = shown && shown != neighbour ? shown : controller;
    std::weak_ptr<SGTabsViewController> weak =
        std::static_pointer_cast<SGTabsViewController>(shared());
    auto strip = tabsView_;
    transitionFromViewController(
        from, neighbour, kTabAnimationDuration, kit::AnimationOptions::allowAnimatedContent,
        [strip, index, selectionAfter] {
            // The removal comes first: selectionAfter is an index in the shortened strip, and
            // removeTab leaves the strip's own selection for setSelected to put right.
            strip->removeTab(index);
            strip->setSelected(selectionAfter);
        },
        [weak, controller](bool) {
            controller->removeFromParentViewController();
            if (auto self = weak.lock()) self->updateChrome();
        });
}

void SGTabsViewController::swapCurrentViewControllerWith(
    const std::shared_ptr<kit::ViewController>& controller) {
    auto present = selectedViewController();
    if (!present) {
        addViewController(controller);
        return;
    }
    // A controller that is already a child has its place in the container, and taking it again
    // could put it into two tabs.
    if (!controller || controller->parentViewController() == shared()) return;
    controller->view()->setFrame(contentFrame());
    addChildViewController(controller);
    auto strip = tabsView_;
    transitionToSwappedTab(present, controller, [this, strip, present, controller] {
        // Finds the tab by its old controller, since its place may have changed by the time the
        // block runs; if it is gone, nothing is swapped. The tab view keeps its place and
        // recognizers, and just its controller changes.
        auto at = strip->indexOfViewController(present);
        if (!at) return;
        auto tab = strip->tabs()[*at];
        tab->setViewController(controller);
        // Only the selected tab shows a close button, and only one that may be closed.
        const bool selected = *at == strip->selected();
        tab->closeButton()->setHidden(!(selected && canRemoveTab(controller)));
        tab->setNeedsLayout();
    });
}

void SGTabsViewController::updateChrome() {
    kit::Application::shared().setNetworkActivityIndicatorVisible(isLoading());
    if (toolbar_) toolbar_->updateChrome();
}

void SGTabsViewController::closePopover() {
    if (toolbar_) toolbar_->closePopover();
}

// ---- Captured media

void SGTabsViewController::downloadVideoLink(const kit::Value& userInfo) {
    // Runs on the posting thread. User info that is no dictionary gives an empty value, which is
    // still passed on.
    kit::Value link = userInfo.isDictionary() ? userInfo[kDownloadURLKey] : kit::Value();
    KIT_LOG("getURL: %s", link.description().c_str());
    std::weak_ptr<SGTabsViewController> weak =
        std::static_pointer_cast<SGTabsViewController>(shared());
    // The block has its own copy of the link, as userInfo is a reference that may not outlive this
    // call. A container gone by then gets no call.
    kit::mainQueue()->async([weak, link] {
        if (auto self = weak.lock()) self->callDownloadVideoLink(link);
    });
}

void SGTabsViewController::showVideoLinks(const kit::Value& userInfo) {
    kit::Value link = userInfo.isDictionary() ? userInfo[kDownloadURLKey] : kit::Value();
    std::weak_ptr<SGTabsViewController> weak =
        std::static_pointer_cast<SGTabsViewController>(shared());
    kit::mainQueue()->async([weak, link] {
        if (auto self = weak.lock()) self->callShowVideoLink(link);
    });
}

// ---- View lifecycle and rotation

void SGTabsViewController::loadView() {
    SGBrowserViewController::loadView();
    const double width = view()->bounds().width();
    headerView_ = std::make_shared<kit::View>(kit::Rect{0, kHeaderTop, width, kHeaderHeight});
    headerView_->setAutoresizingMask(kit::Autoresizing::flexibleWidth);
    headerView_->setBackgroundColor(kit::Color::clearColor());

    std::weak_ptr<SGTabsViewController> weak =
        std::static_pointer_cast<SGTabsViewController>(shared());
    toolbar_ = SGTabsToolbar::make({0, 0, width, 44},
                                   std::static_pointer_cast<SGBrowserViewController>(shared()));

    // The strip under the toolbar's row, the add button at its right end.
    tabsView_ = std::make_shared<SGTabsView>(kit::Rect{0, 44, width - 40, 35});
    addButton_ = std::make_shared<SGAddButton>(kit::Rect{width - 40, 44, 40, 34});
    addButton_->setAutoresizingMask(kit::Autoresizing::flexibleLeftMargin);
    // The handler holds the container weakly: the container owns the button, and a strong pointer
    // would close a cycle.
    addButton_->button()->addTarget(
        [weak](kit::Control&) {
            if (auto self = weak.lock()) self->addTab();
        },
        kit::ControlEvent::touchUpInside);

    headerView_->addSubview(tabsView_);
    headerView_->addSubview(addButton_);
    headerView_->addSubview(toolbar_);
    view()->addSubview(headerView_);
}

void SGTabsViewController::viewDidLoad() {
    SGBrowserViewController::viewDidLoad();
    // Until this call the strip has no container: its taps are dropped and its close buttons stay
    // hidden.
    tabsView_->setTabsController(std::static_pointer_cast<SGTabsViewController>(shared()));
    // The notifications come on the posting thread, which the observer must not hold up: it
    // only reads the user info and sends the link to the main thread.
    std::weak_ptr<SGTabsViewController> weak =
        std::static_pointer_cast<SGTabsViewController>(shared());
    auto center = kit::NotificationCenter::defaultCenter();
    downloadVideoLinkObservation_ = center->addObserver(
        kDownloadVideoLinkNotification, nullptr, [weak](const kit::Notification& note) {
            if (auto self = weak.lock()) self->downloadVideoLink(note.userInfo());
        });
    showVideoLinksObservation_ = center->addObserver(kShowVideoLinksNotification, nullptr,
                                                     [weak](const kit::Notification& note) {
                                                         if (auto self = weak.lock())
                                                             self->showVideoLinks(note.userInfo());
                                                     });
}

void SGTabsViewController::viewWillAppear(bool animated) {
    SGBrowserViewController::viewWillAppear(animated);
    fitSelectedView();
}

void SGTabsViewController::willAnimateRotationToInterfaceOrientation(
    kit::InterfaceOrientation orientation, double duration) {
    SGBrowserViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    // Refits the selected view alone; the others get their frame when they are next brought on
    // screen.
    fitSelectedView();
}

unsigned SGTabsViewController::supportedInterfaceOrientations() const {
    return kit::InterfaceOrientationMask::all;
}

std::shared_ptr<SGTabsViewController> tabsViewController(const kit::ViewController& controller) {
    // The cast gives null both for no parent and for a parent of another kind.
    return std::dynamic_pointer_cast<SGTabsViewController>(controller.parentViewController());
}

}  // namespace tavrin
