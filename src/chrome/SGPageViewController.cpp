/*
 * Shows browser tabs side by side in a horizontal scroll view and keeps the number of the selected
 * one in the page control. Adding, removing or swapping a tab changes the list, then
 * arrangeChildViewControllers() places the pages near the selected one and updateChrome()
 * refreshes the title, the count and the toolbar. Scrolling works the other way round: the
 * delegate methods turn the offset into a page number. Overview mode, held in exposeMode_, shrinks
 * the pages, slides the toolbar off the top and shows a few extra buttons. The subviews exist only
 * once viewDidLoad() has run, so methods that may come earlier load the view first or return.
 */
#include "chrome/SGPageViewController.h"

#include <algorithm>
#include <cmath>

#include "browser/BrowserNotifications.h"
#include "browser/SGPageTab.h"
#include "browser/SGWebViewController.h"
#include "chrome/SGPageScrollView.h"
#include "chrome/SGPageToolbar.h"
#include "chrome/SGSearchField.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Queue.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Button.h"
#include "kit/ui/Control.h"
#include "kit/ui/Event.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/InterfaceOrientation.h"
#include "kit/ui/Label.h"
#include "kit/ui/PageControl.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/TextField.h"
#include "kit/ui/View.h"
#include "kit/web/WebView.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {

namespace {

// Falls back to the system font of the same size when the named one is not available.
kit::Font helveticaNeue(double size) {
    return kit::Font::withName("HelveticaNeue", size).value_or(kit::Font::systemFont(size));
}

std::shared_ptr<kit::Button> clearButton(const kit::Rect& frame, unsigned resizing) {
    auto button = std::make_shared<kit::Button>(frame, kit::ButtonType::custom);
    button->setBackgroundColor(kit::Color::clearColor());
    button->setAutoresizingMask(resizing);
    return button;
}

}  // namespace

SGPageViewController::~SGPageViewController() = default;

std::shared_ptr<kit::ScrollView> SGPageViewController::scrollView() const { return scrollView_; }

std::shared_ptr<kit::View> SGPageViewController::toolbar() const { return toolbar_; }

// Null until the view has loaded, because the toolbar is made in viewDidLoad().
std::shared_ptr<kit::TextField> SGPageViewController::searchField() const {
    return toolbar_ ? toolbar_->searchField() : nullptr;
}

// This is also the distance between neighbouring pages. It is 0 before the view has loaded, so
// code that divides by it has to check first.
double SGPageViewController::pageWidth() const {
    return scrollView_ ? scrollView_->frame().width() : 0;
}

double SGPageViewController::pageHeight() const {
    return scrollView_ ? scrollView_->frame().height() : 0;
}

// The page control is the only place the selection is kept. The answer is 0 both for the first tab
// and when there is no view or no tab, so a caller also has to look at the list.
std::size_t SGPageViewController::currentPage() const {
    return pageControl_ ? static_cast<std::size_t>(pageControl_->currentPage()) : 0;
}

// Changes the number only. The caller still has to move the scroll view and lay the pages out.
void SGPageViewController::setCurrentPage(std::size_t page) {
    view();  // the page control comes with the view
    pageControl_->setCurrentPage(static_cast<int>(page));
}

std::size_t SGPageViewController::selectedIndex() const { return currentPage(); }

std::size_t SGPageViewController::indexOfViewController(
    const std::shared_ptr<kit::ViewController>& controller) const {
    return indexIn(viewControllers_, controller);
}

std::shared_ptr<kit::ViewController> SGPageViewController::selectedViewController() const {
    const std::size_t page = currentPage();
    // Covers the empty list, where the page number is 0 and there is no tab 0, as well as a number
    // past the last tab.
    if (page >= viewControllers_.size()) return {};
    return viewControllers_[page];
}

// ---- Tab operations

void SGPageViewController::addViewController(
    const std::shared_ptr<kit::ViewController>& controller) {
    // The new tab goes right after the current one, not at the end. With three tabs and page 1
    // shown it gets index 2, and the old tab 2 moves one page to the right. It is not selected
    // here; showViewController() does that. A null controller or one already in the list is
    // ignored.
    if (!controller || indexOfViewController(controller) != kNotFound) return;
    // Has to come before the index is worked out: loading the view creates the controls used
    // below, and viewDidLoad() may itself call openBlankTab().
    view();
    const double W = pageWidth(), H = pageHeight();
    std::size_t index = 0;
    if (viewControllers_.empty()) {
        closeButton_->setHidden(!exposeMode_);
    } else {
        index = currentPage() + 1;
    }
    addChildViewController(controller);
    auto page = controller->view();
    page->setClipsToBounds(true);
    // The frame is set while the transform is the identity. The overview's scale is applied
    // afterwards and shrinks the page about its centre, so it stays in the middle of its slot.
    page->setTransform(kit::AffineTransform::identity());
    page->setFrame({static_cast<double>(index) * W, 0, W, H});
    if (exposeMode_) {
        page->setUserInteractionEnabled(false);
        page->setTransform(kit::AffineTransform::makeScale(kExposeScale, kExposeScale));
    }
    // The index is within the list only as long as the current page is, so removals have to leave
    // a valid page number behind.
    viewControllers_.insert(viewControllers_.begin() + static_cast<std::ptrdiff_t>(index),
                            controller);
    pageControl_->setNumberOfPages(static_cast<int>(viewControllers_.size()));
    // Three tabs 320 wide give 960 by 1. The height of 1 keeps the pager from scrolling
    // vertically.
    scrollView_->setContentSize({static_cast<double>(viewControllers_.size()) * W, 1});
    // Moves the centre and not the frame, because a page may be scaled at this moment. Tabs whose
    // view was never loaded are skipped; layOutPages() places them once they come near the current
    // page.
    for (std::size_t i = index + 1; i < viewControllers_.size(); ++i) {
        const auto& later = viewControllers_[i];
        if (!later->isViewLoaded()) continue;
        const kit::Point c = later->view()->center();
        later->view()->setCenter({c.x + W, c.y});
    }
    controller->didMoveToParentViewController(shared());
    // The page's view enters the scroll view here. Its index is at most one past the current page,
    // so layOutPages() is sure to include it.
    arrangeChildViewControllers();
    // The new tab is not the shown one yet, so it must not compete for the tap on the status bar.
    if (viewControllers_.size() >= 2) setScrollsToTop(controller, false);
}

void SGPageViewController::showViewController(
    const std::shared_ptr<kit::ViewController>& controller) {
    const std::size_t index = indexOfViewController(controller);
    if (index == kNotFound) return;
    setCurrentPage(index);
    // With a single tab there is nothing to scroll to, so in overview the close button has to
    // appear now. With more tabs it waits for scrollViewDidEndScrollingAnimation(), when the page
    // has reached its place.
    setCloseButtonHidden(viewControllers_.size() != 1);
    scrollView_->setContentOffset({static_cast<double>(index) * pageWidth(), 0}, true);
    if (!exposeMode_) enableScrollsToTop();
}

void SGPageViewController::removeViewController(
    const std::shared_ptr<kit::ViewController>& controller) {
    // A controller that is not in the list is turned away by the checks in
    // removeViewControllerWithIndex().
    removeViewControllerWithIndex(controller, indexOfViewController(controller));
}

void SGPageViewController::removeIndex(std::size_t index) {
    if (index >= viewControllers_.size()) return;
    removeViewControllerWithIndex(viewControllers_[index], index);
}

// Takes the tab out of the list at once, but its view goes during the animation and its parent
// link in the completion. The index and the controller must name the same tab, otherwise nothing
// happens.
void SGPageViewController::removeViewControllerWithIndex(
    const std::shared_ptr<kit::ViewController>& controller, std::size_t index) {
    if (!controller || index >= viewControllers_.size() || viewControllers_[index] != controller) {
        return;
    }
    const double W = pageWidth();
    const std::size_t shown = currentPage();
    closeButton_->setHidden(true);
    // A child is told before it leaves its parent; the matching removeFromParentViewController()
    // follows when the animation is over.
    controller->willMoveToParentViewController(nullptr);
    viewControllers_.erase(viewControllers_.begin() + static_cast<std::ptrdiff_t>(index));
    const std::size_t left = viewControllers_.size();

    // A tab before the shown one went: the shown one keeps its place on screen, as the page
    // number and the offset move back one page together with it.
    if (index < shown) {
        // With pages 320 wide and page 2 shown at offset 640, removing tab 0 gives page 1 and
        // offset 320. The number is set first, so if the offset change reaches
        // scrollViewDidScroll(), the page found there already matches and no second layout starts
        // in the middle of the removal.
        setCurrentPage(shown - 1);
        const kit::Point offset = scrollView_->contentOffset();
        scrollView_->setContentOffset({offset.x - W, offset.y});
    }
    // The shown last tab went: the new last page comes into view with the slide.
    const bool lastShownWent = index == shown && index == left && left > 0;

    std::weak_ptr<SGPageViewController> weak =
        std::static_pointer_cast<SGPageViewController>(shared());
    kit::Animation::animate(
        kAnimationDuration,
        [this, controller, index, left, W, lastShownWent] {
            // The list has already closed up, so this index is now the first tab that stood after
            // the removed one.
            for (std::size_t i = index; i < viewControllers_.size(); ++i) {
                const auto& later = viewControllers_[i];
                if (!later->isViewLoaded()) continue;
                const kit::Point c = later->view()->center();
                later->view()->setCenter({c.x - W, c.y});
            }
            if (controller->isViewLoaded()) controller->view()->removeFromSuperview();
            pageControl_->setNumberOfPages(static_cast<int>(left));
            scrollView_->setContentSize({static_cast<double>(left) * W, 1});
            if (lastShownWent) {
                scrollView_->setContentOffset({static_cast<double>(left - 1) * W, 0});
            }
        },
        [weak, controller](bool) {
            // Done before the pager is checked, so the tab leaves its parent even if the pager has
            // gone in the meantime.
            controller->removeFromParentViewController();
            auto self = weak.lock();
            if (!self) return;
            self->arrangeChildViewControllers();
            self->updateChrome();
            if (!self->exposeMode_) {
                self->enableScrollsToTop();
            } else {
                // The removal hid the close button. In overview it comes back on the tab now
                // shown, unless that was the last one.
                self->setCloseButtonHidden(self->viewControllers_.empty());
            }
        });
}

// Puts a new controller in the shown tab's place. The number of tabs and the index stay the same,
// so neither the content size nor the other pages have to move. With no tab selected it simply
// adds the controller.
void SGPageViewController::swapCurrentViewControllerWith(
    const std::shared_ptr<kit::ViewController>& controller) {
    auto present = selectedViewController();
    if (!present) {
        addViewController(controller);
        return;
    }
    if (!controller || indexOfViewController(controller) != kNotFound) return;
    addChildViewController(controller);
    controller->view()->setFrame(present->view()->frame());
    transitionToSwappedTab(
        present, controller,
        [this, present, controller] {
            // The list changes in this callback, so until it runs selectedViewController() still
            // returns the old tab.
            std::replace(viewControllers_.begin(), viewControllers_.end(), present, controller);
        },
        [this] {
            arrangeChildViewControllers();
            if (!exposeMode_) enableScrollsToTop();
        });
}

void SGPageViewController::updateChrome() {
    // Set before the check for a loaded view, so the indicator is right even when there is no
    // chrome to update.
    kit::Application::shared().setNetworkActivityIndicatorVisible(isLoading());
    if (!isViewLoaded()) return;
    auto selected = selectedViewController();
    titleLabel_->setText(selected ? selected->title() : std::string());
    tabsButton_->setEnabled(!viewControllers_.empty());
    tabsButton_->setTitle(std::to_string(viewControllers_.size()));
    toolbar_->updateChrome();
}

// ---- The pages' layout

void SGPageViewController::layOutPages() {
    // Keeps the current page and its two neighbours in the scroll view and takes the others out.
    // With page 2 of six shown, tabs 1 to 3 are placed and 0, 4 and 5 are removed. Removed tabs
    // stay in the list and keep their loaded views.
    const double W = pageWidth(), H = pageHeight();
    const std::size_t c = currentPage();
    for (std::size_t i = 0; i < viewControllers_.size(); ++i) {
        const auto& tab = viewControllers_[i];
        // Written as i + 1 < c because c is unsigned: c - 1 would wrap round to a huge number on
        // page 0.
        if (i + 1 < c || i > c + 1) {
            if (tab->isViewLoaded() && tab->view()->superview()) tab->view()->removeFromSuperview();
            continue;
        }
        // This loads the view of a tab that has come near for the first time.
        auto page = tab->view();
        page->setTransform(kit::AffineTransform::identity());
        page->setFrame({static_cast<double>(i) * W, 0, W, H});
        if (exposeMode_) {
            page->setTransform(kit::AffineTransform::makeScale(kExposeScale, kExposeScale));
        }
        if (!page->superview()) scrollView_->addSubview(page);
    }
}

void SGPageViewController::arrangeChildViewControllers() {
    layOutPages();
    // The toolbar answers this notification by expanding, so on these systems a change of tabs or
    // of page also brings a collapsed bar back.
    if (kit::Device::isPhone() && kit::Device::systemMajorVersion() >= 7) {
        kit::NotificationCenter::defaultCenter()->post(
            kShowNavigationBarAtFullHeightNotification, nullptr);
    }
}

void SGPageViewController::fitContentToPages() {
    // Works the offset out from the page number and not the other way round. After a turn from 320
    // to 568 points wide, page 1 has to move from offset 320 to 568, while the old offset would
    // fall between two pages.
    const double W = scrollView_->bounds().width();
    scrollView_->setContentSize({W * static_cast<double>(viewControllers_.size()), 1});
    scrollView_->setContentOffset({W * static_cast<double>(currentPage()), 0});
}

void SGPageViewController::resetChildViewControllers() {
    if (!isViewLoaded()) return;
    // Calls layOutPages() and not arrangeChildViewControllers(), so the pages are put back without
    // the notification that expands the bar.
    layOutPages();
    fitContentToPages();
}

// Outside overview a page shrinks with its distance from the offset. With pages 320 wide and an
// offset of 80, page 0 gets 0.75 and page 1 gets 0.25, and values below kExposeScale are raised to
// it. At rest the shown page gets exactly 1.
void SGPageViewController::scaleChildViewControllers() {
    const double x = scrollView_->contentOffset().x;
    const double W = pageWidth();
    for (std::size_t i = 0; i < viewControllers_.size(); ++i) {
        const auto& tab = viewControllers_[i];
        if (!tab->isViewLoaded()) continue;
        auto page = tab->view();
        if (exposeMode_) {
            // In overview the pages take no touches, so a tap goes to the pager's own recognizer
            // and not to the web content.
            page->setUserInteractionEnabled(false);
            page->setTransform(kit::AffineTransform::makeScale(kExposeScale, kExposeScale));
            continue;
        }
        // Undoes the overview setting, so this method has to run once after exposeMode_ is cleared
        // or the pages would stay dead to touches.
        page->setUserInteractionEnabled(true);
        // Before the first layout the width can be 0, and the scale is then 1 with no division.
        double s = W > 0 ? 1 - std::fabs((x - static_cast<double>(i) * W) / W) : 1;
        s = std::clamp(s, kExposeScale, 1.0);
        page->setTransform(kit::AffineTransform::makeScale(s, s));
    }
}

// Moves the button even when it is to stay hidden. Outside overview the argument has no effect and
// the button is always hidden.
void SGPageViewController::setCloseButtonHidden(bool hidden) {
    auto selected = selectedViewController();
    if (!selected) {
        closeButton_->setHidden(true);
        return;
    }
    const kit::Rect corner =
        scrollView_->convertRectToView(selected->view()->frame(), view().get());
    // The page's frame includes its scale, so this is the corner of the shrunk page. It is
    // converted first, because the button lies in the root view and does not scroll with the
    // pages.
    closeButton_->setCenter({corner.minX(), corner.minY()});
    closeButton_->setHidden(exposeMode_ ? hidden : true);
}

void SGPageViewController::setScrollsToTop(const std::shared_ptr<kit::ViewController>& tab,
                                           bool on) {
    // Only web pages have a scroll view to set here; other tabs, and pages without a web view yet,
    // are left alone.
    auto page = std::dynamic_pointer_cast<SGWebViewController>(tab);
    if (!page) return;
    if (auto web = page->webView()) web->scrollView()->setScrollsToTop(on);
}

// A tap on the status bar scrolls to the top only if a single scroll view on screen accepts it. So
// the current tab's is turned on and the others' are turned off in the same pass.
void SGPageViewController::enableScrollsToTop() {
    const std::size_t c = currentPage();
    for (std::size_t i = 0; i < viewControllers_.size(); ++i) {
        setScrollsToTop(viewControllers_[i], i == c);
    }
}

void SGPageViewController::disableScrollsToTop() {
    for (const auto& tab : viewControllers_) setScrollsToTop(tab, false);
}

// ---- Overview mode

void SGPageViewController::setOverviewControlsHidden(bool hidden) {
    tabsButton_->setHidden(hidden);
    addButton_->setHidden(hidden);
    gripButton_->setHidden(hidden);
    titleLabel_->setHidden(hidden);
}

void SGPageViewController::setExposeMode(bool on, bool animated) {
    // Loads the view first, since the controls below are used at once.
    view();
    // Set before the animations, because scaleChildViewControllers() and setCloseButtonHidden()
    // choose what to do by this flag.
    exposeMode_ = on;
    // A change without animation takes the same route with a duration of 0, so both cases share
    // the same blocks.
    const double duration = animated ? kAnimationDuration : 0;
    std::weak_ptr<SGPageViewController> weak =
        std::static_pointer_cast<SGPageViewController>(shared());
    if (on) {
        toolbar_->searchField()->resignFirstResponder();
        disableScrollsToTop();
        setOverviewControlsHidden(false);
        kit::Animation::animate(
            duration,
            [this] {
                view()->setBackgroundColor(exposeBackground());
                const kit::Rect bar = toolbar_->frame();
                // A bar 44 points high goes to -44, just above the top edge. Its height and width
                // are kept, and leaving overview needs only to put the top back.
                toolbar_->setFrame({bar.minX(), -bar.height(), bar.width(), bar.height()});
                scaleChildViewControllers();
            },
            [weak](bool) {
                auto self = weak.lock();
                // Overview may have ended before its start finished.
                if (!self || !self->exposeMode_) return;
                // The recognizer is made once for each stay in overview, so turning the mode on
                // twice does not add a second one.
                if (!self->tap_) {
                    self->tap_ = std::make_shared<kit::TapGestureRecognizer>(
                        [weak](kit::GestureRecognizer& recognizer) {
                            if (auto pages = weak.lock()) pages->tappedViewController(recognizer);
                        });
                    // The overview's buttons keep their own taps.
                    kit::GestureRecognizer::Delegate delegate;
                    delegate.shouldReceiveTouch = [](kit::GestureRecognizer&,
                                                     const kit::Touch& touch) {
                        return !std::dynamic_pointer_cast<kit::Control>(touch.view.lock());
                    };
                    self->tap_->setDelegate(std::move(delegate));
                    self->view()->addGestureRecognizer(self->tap_);
                }
                // The pages are laid out before the close button is placed, because its position
                // is read from the shown page's frame.
                self->arrangeChildViewControllers();
                self->setCloseButtonHidden(false);
            });
        return;
    }
    // The reverse of entering. The controls go at once, and only the colour, the bar and the scale
    // are animated.
    enableScrollsToTop();
    closeButton_->setHidden(true);
    setOverviewControlsHidden(true);
    // Without this the pager would go on catching taps meant for the page. The flag is already
    // off, so a late completion from entering overview does not add the recognizer again.
    if (tap_) {
        view()->removeGestureRecognizer(tap_);
        tap_.reset();
    }
    kit::Animation::animate(duration, [this] {
        view()->setBackgroundColor(normalBackground());
        const kit::Rect bar = toolbar_->frame();
        toolbar_->setFrame({0, kToolbarTop, bar.width(), bar.height()});
        scaleChildViewControllers();
    });
}

void SGPageViewController::tappedViewController(kit::GestureRecognizer& recognizer) {
    // Acts once, when the tap is complete, and not on the recognizer's other states.
    if (recognizer.state() != kit::GestureRecognizerState::ended) return;
    auto selected = selectedViewController();
    if (!selected) return;
    auto page = selected->view();
    // The point is taken in the page's own coordinates, so the overview's scale is allowed for.
    // Taps on the background or on a neighbouring page leave the overview open.
    if (!page->bounds().contains(recognizer.locationInView(page.get()))) return;
    setExposeMode(false, true);
}

void SGPageViewController::pressedTabsButton() {
    // With no tabs there is no page to return to, so the overview stays.
    if (!viewControllers_.empty()) setExposeMode(false, true);
}

// With nothing selected this passes null, which the removal ignores.
void SGPageViewController::closeTabButton() { removeViewController(selectedViewController()); }

void SGPageViewController::updatePage() {
    // The page control already holds the new number when it reports a change, so the scroll view
    // only has to follow it.
    scrollView_->setContentOffset({pageWidth() * static_cast<double>(currentPage()), 0}, true);
}

// ---- The scroll view's delegate answers

void SGPageViewController::scrollViewWillBeginDragging(kit::ScrollView&) {
    if (!exposeMode_) disableScrollsToTop();
    // The button lies in the root view and would stay behind while the page moves under the
    // finger.
    closeButton_->setHidden(true);
}

void SGPageViewController::scrollViewDidScroll(kit::ScrollView& scrollView) {
    const double W = pageWidth();
    if (W > 0) {
        // The page changes halfway: with pages 320 wide, an offset of 150 gives 310 / 320 and page
        // 0, while 170 gives 330 / 320 and page 1. Pulling past the left end to -200 gives -40 /
        // 320, and taking the absolute value keeps that at page 0 and never casts a negative
        // number to an unsigned one.
        const auto page = static_cast<std::size_t>(
            std::floor(std::fabs((scrollView.contentOffset().x + W / 2) / W)));
        // This runs again and again during a scroll, so the layout and the chrome are redone only
        // when the page number changes. The scale below follows each step.
        if (page != currentPage()) {
            setCurrentPage(page);
            arrangeChildViewControllers();
            updateChrome();
        }
    }
    scaleChildViewControllers();
}

void SGPageViewController::scrollViewDidEndDecelerating(kit::ScrollView&) {
    // A drag hid the button, and now that the page rests its corner can be read again.
    setCloseButtonHidden(false);
    if (!exposeMode_) enableScrollsToTop();
    arrangeChildViewControllers();
    updateChrome();
}

void SGPageViewController::scrollViewDidEndScrollingAnimation(kit::ScrollView&) {
    // Ends a scroll started by code, such as the one in showViewController(). That method has
    // already chosen the tab for the status bar tap, so it is not done again here.
    setCloseButtonHidden(false);
    arrangeChildViewControllers();
}

// ---- Rotation

void SGPageViewController::setPagesDelegate(bool on) {
    // The delegate is taken off while the pager turns. The resize changes width and offset
    // separately, and scrollViewDidScroll() would work out a wrong page from the mix and select
    // another tab.
    if (!on) {
        scrollView_->setDelegate({});
        return;
    }
    std::shared_ptr<kit::ScrollViewDelegate> self =
        std::static_pointer_cast<SGPageViewController>(shared());
    scrollView_->setDelegate(self);
}

void SGPageViewController::viewWillTransitionToSize(kit::Size size,
                                                    kit::TransitionCoordinator& coordinator) {
    SGBrowserViewController::viewWillTransitionToSize(size, coordinator);
    if (!isViewLoaded()) return;
    setPagesDelegate(false);
    std::weak_ptr<SGPageViewController> weak =
        std::static_pointer_cast<SGPageViewController>(shared());
    // The order counts: the pages take their places at the new width, the offset is then set from
    // the unchanged page number, and only then can the close button find its corner.
    coordinator.animateAlongsideTransition(
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->arrangeChildViewControllers();
            self->fitContentToPages();
            self->setCloseButtonHidden(false);
        },
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->arrangeChildViewControllers();
            // Back on only after the turn is over, when offset and width agree again.
            self->setPagesDelegate(true);
            kit::Application::shared().setStatusBarStyle(kit::StatusBarStyle::defaultStyle);
        });
}

void SGPageViewController::willRotateToInterfaceOrientation(kit::InterfaceOrientation o,
                                                            double duration) {
    SGBrowserViewController::willRotateToInterfaceOrientation(o, duration);
    // The older rotation calls do the same work in three steps: the delegate goes here, the pages
    // are laid out during the animation, and the delegate returns in
    // didRotateFromInterfaceOrientation().
    if (isViewLoaded()) setPagesDelegate(false);
}

void SGPageViewController::willAnimateRotationToInterfaceOrientation(kit::InterfaceOrientation o,
                                                                     double duration) {
    SGBrowserViewController::willAnimateRotationToInterfaceOrientation(o, duration);
    if (!isViewLoaded()) return;
    arrangeChildViewControllers();
    fitContentToPages();
    setCloseButtonHidden(false);
}

void SGPageViewController::didRotateFromInterfaceOrientation(kit::InterfaceOrientation from) {
    SGBrowserViewController::didRotateFromInterfaceOrientation(from);
    if (!isViewLoaded()) return;
    arrangeChildViewControllers();
    // Has to match the removal in willRotateToInterfaceOrientation(). Without it the page number
    // would no longer follow the scrolling.
    setPagesDelegate(true);
}

unsigned SGPageViewController::supportedInterfaceOrientations() const {
    return kit::InterfaceOrientationMask::allButUpsideDown;
}

// The older form of the same question. It has to agree with supportedInterfaceOrientations(), so
// that upside down is refused on both routes.
bool SGPageViewController::shouldAutorotateToInterfaceOrientation(
    kit::InterfaceOrientation o) const {
    return o != kit::InterfaceOrientation::portraitUpsideDown;
}

// ---- View lifecycle

void SGPageViewController::buildOverviewControls() {
    auto root = view();
    const double w = root->bounds().width();
    std::weak_ptr<SGPageViewController> weak =
        std::static_pointer_cast<SGPageViewController>(shared());
    // Turns a method into a button handler that holds the pager weakly. The pager owns the
    // buttons, so a strong reference here would keep both alive for good.
    auto send = [weak](void (SGPageViewController::*call)()) {
        return [weak, call](kit::Control&) {
            if (auto self = weak.lock()) ((*self).*call)();
        };
    };

    const kit::Font addFont = helveticaNeue(20);
    const std::string newTab = kit::localized("New Tab");
    // The button's width follows the translated title, with 40 points added beside the text, so a
    // longer translation is not cut off.
    const kit::Size text = addFont.sizeOfText(newTab);
    addButton_ = clearButton({5, 30, text.width + 40, text.height},
                             kit::Autoresizing::flexibleRightMargin |
                                 kit::Autoresizing::flexibleBottomMargin);
    addButton_->setTitle(newTab);
    addButton_->setTitleColor(kit::Color::whiteColor());
    addButton_->titleLabel()->setFont(addFont);
    addButton_->setImage(kit::Image::named("plus-white"));
    addButton_->setTitleEdgeInsets({0, 10, 0, 0});
    addButton_->setShowsTouchWhenHighlighted(true);
    addButton_->addTarget(send(&SGPageViewController::addTab), kit::ControlEvent::touchUpInside);

    gripButton_ = clearButton({w - 80, 24, 36, 36}, kit::Autoresizing::flexibleLeftMargin);
    gripButton_->setImage(kit::Image::named("grip-white"));
    gripButton_->setImage(kit::Image::named("grip-white-pressed"), kit::ControlState::highlighted);
    gripButton_->addTarget(
        [weak](kit::Control&) {
            if (auto self = weak.lock()) self->toolbar_->showOptions();
        },
        kit::ControlEvent::touchUpInside);

    tabsButton_ = clearButton({w - 40, 24, 36, 36}, kit::Autoresizing::flexibleLeftMargin);
    tabsButton_->setBackgroundImage(kit::Image::named("expose-white"));
    tabsButton_->setBackgroundImage(kit::Image::named("expose-white-pressed"),
                                    kit::ControlState::highlighted);
    // Stands until updateChrome() writes the real number of tabs.
    tabsButton_->setTitle(std::string("0"));
    tabsButton_->setTitleColor(kit::Color::whiteColor());
    tabsButton_->titleLabel()->setFont(kit::Font::systemFont(12.5));
    tabsButton_->setTitleEdgeInsets({5, 5, 0, 0});
    tabsButton_->addTarget(send(&SGPageViewController::pressedTabsButton),
                           kit::ControlEvent::touchUpInside);

    const kit::Font titleFont = helveticaNeue(16);
    titleLabel_ = std::make_shared<kit::Label>(kit::Rect{5, 65, w - 5, titleFont.lineHeight()});
    titleLabel_->setAutoresizingMask(kit::Autoresizing::flexibleWidth |
                                     kit::Autoresizing::flexibleBottomMargin);
    titleLabel_->setFont(titleFont);
    titleLabel_->setTextAlignment(kit::TextAlignment::center);
    titleLabel_->setTextColor(kit::Color::whiteColor());
    titleLabel_->setBackgroundColor(kit::Color::clearColor());
    titleLabel_->setLineBreakMode(kit::LineBreakMode::truncateMiddle);

    // The toolbar and the scroll view must already be in the root view, as these are placed
    // relative to them. The buttons lie under the toolbar and come free when it slides away.
    for (const auto& button : {tabsButton_, addButton_, gripButton_}) {
        root->insertSubviewBelow(button, toolbar_);
    }
    root->insertSubviewBelow(titleLabel_, scrollView_);
    // Hidden until setExposeMode() shows them.
    setOverviewControlsHidden(true);
}

void SGPageViewController::observeCapturedMedia() {
    std::weak_ptr<SGPageViewController> weak =
        std::static_pointer_cast<SGPageViewController>(shared());
    // Reads the link while the notification is being delivered, then goes to the main queue, so
    // the handlers touch the interface there wherever the post came from. A note without a
    // dictionary still calls the handler, with an empty value.
    auto forward = [weak](void (SGPageViewController::*call)(const kit::Value&)) {
        return [weak, call](const kit::Notification& note) {
            const kit::Value& info = note.userInfo();
            kit::Value link = info.isDictionary() ? info[kDownloadURLKey] : kit::Value();
            kit::mainQueue()->async([weak, call, link] {
                if (auto self = weak.lock()) ((*self).*call)(link);
            });
        };
    };
    auto center = kit::NotificationCenter::defaultCenter();
    downloadVideoLinkObservation_ =
        center->addObserver(kDownloadVideoLinkNotification, nullptr,
                            forward(&SGPageViewController::callDownloadVideoLink));
    showVideoLinksObservation_ = center->addObserver(
        kShowVideoLinksNotification, nullptr, forward(&SGPageViewController::callShowVideoLink));
}

void SGPageViewController::viewDidLoad() {
    SGBrowserViewController::viewDidLoad();
    auto root = view();
    const kit::Rect bounds = root->bounds();
    const double w = bounds.width(), h = bounds.height();
    // Only saves early reallocations; there may be more than ten tabs.
    viewControllers_.reserve(10);

    pageControl_ = std::make_shared<kit::PageControl>(
        kit::Rect{0, h - kPageControlHeight, w, kPageControlHeight});
    pageControl_->setAutoresizingMask(kit::Autoresizing::flexibleWidth |
                                      kit::Autoresizing::flexibleTopMargin);
    root->addSubview(pageControl_);

    // The toolbar is given the pager itself, so a shared pointer must already own the pager when
    // its view is first loaded.
    toolbar_ = SGPageToolbar::make({0, kToolbarTop, w, kToolbarHeight},
                                   std::static_pointer_cast<SGPageViewController>(shared()));
    toolbar_->setAutoresizingMask(kit::Autoresizing::flexibleWidth |
                                  kit::Autoresizing::flexibleBottomMargin);
    root->addSubview(toolbar_);

    scrollView_ =
        std::make_shared<SGPageScrollView>(kit::Rect{0, kPagesTop, w, h - kPagesHeightInset});
    // Added after the toolbar, so the pages lie above it where the two overlap.
    root->addSubview(scrollView_);

    closeButton_ = clearButton({0, 0, kCloseButtonSide, kCloseButtonSide},
                               kit::Autoresizing::flexibleLeftMargin |
                                   kit::Autoresizing::flexibleRightMargin |
                                   kit::Autoresizing::flexibleTopMargin |
                                   kit::Autoresizing::flexibleBottomMargin);
    closeButton_->setImage(kit::Image::named("close_x"));
    std::weak_ptr<SGPageViewController> weak =
        std::static_pointer_cast<SGPageViewController>(shared());
    closeButton_->addTarget(
        [weak](kit::Control&) {
            if (auto self = weak.lock()) self->closeTabButton();
        },
        kit::ControlEvent::touchUpInside);
    closeButton_->setHidden(true);
    // Added after the scroll view, so the button lies on top of the page whose corner it marks.
    root->addSubview(closeButton_);

    root->setBackgroundColor(normalBackground());
    // Set once the toolbar, the page control and the close button exist, because the scroll
    // callbacks use them.
    setPagesDelegate(true);
    pageControl_->addTarget(
        [weak](kit::Control&) {
            if (auto self = weak.lock()) self->updatePage();
        },
        kit::ControlEvent::valueChanged);
    buildOverviewControls();
    observeCapturedMedia();

    // Before system version 8 the pager starts with a new-tab page when no saved tabs are to
    // come back; otherwise the tabs come with tor's first connection.
    auto defaults = kit::UserDefaults::standard();
    // True if either reset setting is on or if reopening saved tabs is off. With both resets off
    // and reopening on it is false, and no blank tab is opened here.
    const bool noRestore = defaults->boolForKey(kNeedsFullResetKey) ||
                           defaults->boolForKey(kAlwaysNeedsFullResetKey) ||
                           !defaults->boolForKey(kOpenSavedTabsKey);
    // Comes last, because a new tab uses the controls built above.
    if (noRestore && kit::Device::systemMajorVersion() < 8) openBlankTab();
}

// Looks at the direct parent only. The result is null if there is none or if it is another kind of
// controller, so callers have to check it.
std::shared_ptr<SGPageViewController> pageViewController(const kit::ViewController& controller) {
    return std::dynamic_pointer_cast<SGPageViewController>(controller.parentViewController());
}

}  // namespace tavrin
