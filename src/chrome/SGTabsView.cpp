/*
 * Lays out a row of equal-width tabs and turns touches on them into requests to the container. A
 * tap, the start of a drag or a close press looks up the tab's current index and hands it to the
 * controller, which calls back setSelected or removeTab; a tap does not change the selection
 * directly. A drag reorders tabs_ here, and selected_ follows the dragged tab. Since a tab's
 * position in tabs_ decides its slot, an index kept across a drag or a removal may be stale.
 */
#include "chrome/SGTabsView.h"

#include <cmath>
#include <utility>

#include "chrome/SGTabView.h"
#include "chrome/SGTabsViewController.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Button.h"
#include "kit/ui/Color.h"
#include "kit/ui/Control.h"
#include "kit/ui/Event.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/PanGestureRecognizer.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/ViewController.h"

namespace tavrin {

SGTabsView::SGTabsView(const kit::Rect& frame) : kit::View(frame) {
    setBackgroundColor(kit::Color::clearColor());
    setOpaque(false);
    setAutoresizingMask(kit::Autoresizing::flexibleWidth);
    setAutoresizesSubviews(true);
    tabs_.reserve(SGTabsViewController::kMaxCount);
}

void SGTabsView::setTabsController(const std::shared_ptr<SGTabsViewController>& controller) {
    // Held weakly: the container owns the strip, and a strong pointer back would keep both alive.
    controller_ = controller;
}

// Slots run from the left without gaps, one point short of the strip's height. In a strip 400 wide
// with four tabs, slot 2 starts at x 200 and is 100 wide.
kit::Rect SGTabsView::slot(std::size_t index, double width) const {
    return {static_cast<double>(index) * width, 0, width, bounds().height() - 1};
}

double SGTabsView::tabWidth(std::size_t count) const {
    const double width = bounds().width();
    return count == 0 ? width : width / static_cast<double>(count);
}

std::size_t SGTabsView::addTab(const std::shared_ptr<kit::ViewController>& controller) {
    const double width = tabWidth(tabs_.size() + 1);
    // Just beyond the right edge, so that in an animation it slides in.
    auto tab = std::make_shared<SGTabView>(
        kit::Rect{bounds().width(), 0, width, bounds().height() - 1}, controller);
    tab->closeButton()->setHidden(true);

    // The recognizers and the button reach the strip weakly: the strip owns its tabs.
    std::weak_ptr<kit::View> weak = shared();
    // Wraps a member function as a handler that does nothing once the strip is gone. The generic
    // parameter lets it serve both recognizers and the button, whose senders differ in type.
    auto onStrip = [weak](auto member) {
        return [weak, member](auto& sender) {
            if (auto self = std::static_pointer_cast<SGTabsView>(weak.lock())) {
                ((*self).*member)(sender);
            }
        };
    };
    kit::GestureRecognizer::Delegate delegate;
    // A tab's tap and drag never run together.
    delegate.shouldRecognizeSimultaneously = [](kit::GestureRecognizer&, kit::GestureRecognizer&) {
        return false;
    };
    auto tap = std::make_shared<kit::TapGestureRecognizer>(onStrip(&SGTabsView::handleTap));
    tap->setNumberOfTapsRequired(1);
    tap->setNumberOfTouchesRequired(1);
    // A tap on the close button is the button's, as a control's own tap wins over a tap
    // recognizer of a view around it.
    kit::GestureRecognizer::Delegate tapDelegate = delegate;
    // Set on the tap's own copy of the delegate, so the pan does not get this filter.
    tapDelegate.shouldReceiveTouch = [](kit::GestureRecognizer&, const kit::Touch& touch) {
        return !std::dynamic_pointer_cast<kit::Control>(touch.view.lock());
    };
    tap->setDelegate(tapDelegate);
    auto pan = std::make_shared<kit::PanGestureRecognizer>(onStrip(&SGTabsView::handlePan));
    pan->setDelegate(delegate);
    tab->addGestureRecognizer(tap);
    tab->addGestureRecognizer(pan);
    tab->closeButton()->addTarget(onStrip(&SGTabsView::handleRemove),
                                  kit::ControlEvent::touchUpInside);

    tabs_.push_back(tab);
    addSubview(tab);
    // Run inside the container's animation, this slides the new tab in while the others shrink.
    // The tab must already be in tabs_ to get a slot.
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        tabs_[i]->setFrame(slot(i, width));
        tabs_[i]->setNeedsDisplay();
    }
    // addSubview puts the new tab on top, so the selected one is raised again.
    if (selected_ < tabs_.size()) bringSubviewToFront(tabs_[selected_]);
    return tabs_.size() - 1;
}

void SGTabsView::removeTab(std::size_t index) {
    if (index >= tabs_.size()) return;
    // The local pointer keeps the tab alive past the erase, so it can still leave the view tree.
    // selected_ is not adjusted and may now equal the count or name another tab until the caller
    // runs setSelected.
    auto tab = tabs_[index];
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(index));
    tab->removeFromSuperview();
    resizeTabs();
}

void SGTabsView::setSelected(std::size_t index) {
    if (index >= tabs_.size()) return;
    selected_ = index;
    auto controller = controller_.lock();
    // Goes over all the tabs, so that a close button shown for an earlier selection is hidden.
    // Without a container the button stays hidden, as nothing could carry out the closing.
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const auto& tab = tabs_[i];
        if (i == index) {
            tab->setSelected(true);
            const bool removable = controller && controller->canRemoveTab(tab->viewController());
            tab->closeButton()->setHidden(!removable);
            tab->setNeedsLayout();
            bringSubviewToFront(tab);
        } else {
            tab->setSelected(false);
            tab->closeButton()->setHidden(true);
            tab->setNeedsLayout();
        }
        tab->setNeedsDisplay();
    }
}

std::optional<std::size_t> SGTabsView::indexOfViewController(
    const std::shared_ptr<kit::ViewController>& controller) const {
    // A tab whose controller is gone reports null, so a null argument could otherwise match it.
    if (!controller) return std::nullopt;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i]->viewController() == controller) return i;
    }
    return std::nullopt;
}

std::shared_ptr<kit::ViewController> SGTabsView::viewControllerAtIndex(std::size_t index) const {
    return index < tabs_.size() ? tabs_[index]->viewController() : nullptr;
}

std::optional<std::size_t> SGTabsView::indexOfTab(const kit::View* tab) const {
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].get() == tab) return i;
    }
    return std::nullopt;
}

void SGTabsView::resizeTabs() {
    const double width = tabWidth(tabs_.size());
    for (std::size_t i = 0; i < tabs_.size(); ++i) tabs_[i]->setFrame(slot(i, width));
}

void SGTabsView::layoutSubviews() {
    resizeTabs();
}

void SGTabsView::handleTap(kit::GestureRecognizer& recognizer) {
    if (recognizer.state() != kit::GestureRecognizerState::ended) return;
    auto index = indexOfTab(recognizer.view().get());
    auto controller = controller_.lock();
    if (index && controller) controller->showIndex(*index);
}

void SGTabsView::handleRemove(kit::Control& sender) {
    // Relies on the close button being a direct child of its tab; from inside another view the
    // lookup would find no index.
    auto tab = sender.superview();
    auto index = indexOfTab(tab.get());
    auto controller = controller_.lock();
    if (index && controller) controller->removeIndex(*index);
}

void SGTabsView::handlePan(kit::GestureRecognizer& recognizer) {
    auto& pan = static_cast<kit::PanGestureRecognizer&>(recognizer);
    auto tab = std::dynamic_pointer_cast<SGTabView>(pan.view());
    if (!tab) return;
    switch (pan.state()) {
        case kit::GestureRecognizerState::began:
            dragBegan(*tab);
            break;
        case kit::GestureRecognizerState::changed:
            // Zeroed when the step was taken, so the next one counts from here. A refused step
            // keeps adding up, which brings the tab back under the finger once it returns to the
            // strip.
            if (dragMoved(tab, pan.translationInView(this).x)) pan.setTranslation({0, 0}, this);
            break;
        case kit::GestureRecognizerState::ended:
            dragEnded(tab, pan.velocityInView(this).x);
            break;
        default:
            break;
    }
}

void SGTabsView::dragBegan(const SGTabView& tab) {
    auto index = indexOfTab(&tab);
    auto controller = controller_.lock();
    if (index && controller) controller->showIndex(*index);
}

bool SGTabsView::dragMoved(const std::shared_ptr<SGTabView>& tab, double t) {
    auto found = indexOfTab(tab.get());
    if (!found) return false;
    const std::size_t i = *found;
    const double c = tab->center().x + t;
    // Outside the strip the step waits: its movement is carried into the next one.
    if (c <= 0 || c >= bounds().width()) return false;
    tab->setCenter({c, tab->center().y});
    const double w = tabWidth(tabs_.size());
    // Signed distance from the middle of the slot, in whole points. With 100-point tabs, tab 1 has
    // its middle at 150: a centre at 200.9 gives 50 and no swap, one at 201 gives 51 and a swap
    // with tab 2. The tab then belongs to slot 2, middle 250, at distance -49, so it does not swap
    // straight back.
    const double d = std::trunc(c - static_cast<double>(i) * w - w / 2);
    if (std::fabs(d) <= w / 2) return true;
    // The side of this step's movement, not of the distance from the slot.
    if (t > 0 ? i + 1 >= tabs_.size() : i == 0) return true;
    const std::size_t neighbour = t > 0 ? i + 1 : i - 1;
    if (selected_ == i) selected_ = neighbour;
    std::swap(tabs_[i], tabs_[neighbour]);
    // After the swap, index i holds the neighbour. It alone is animated; the dragged tab stays
    // where the finger put it.
    auto moved = tabs_[i];
    const kit::Rect freed = slot(i, w);
    kit::Animation::animate(kPanAnimationDuration, [moved, freed] { moved->setFrame(freed); });
    return true;
}

void SGTabsView::dragEnded(const std::shared_ptr<SGTabView>& tab, double velocity) {
    const double throwBy = velocity * kThrowSeconds;
    std::weak_ptr<kit::View> weak = shared();
    // The moves have already settled the order of tabs_, so no swap happens here. The slots are
    // set last and decide where the tabs come to rest.
    kit::Animation::animate(kPanAnimationDuration, [tab, throwBy, weak] {
        tab->setCenter({tab->center().x + throwBy, tab->center().y});
        if (auto self = std::static_pointer_cast<SGTabsView>(weak.lock())) self->resizeTabs();
    });
}

}  // namespace tavrin
