/*
 * Keeps an ordered stack of child controllers and shows the last one's view between an optional
 * bar and toolbar. Push, pop and replacement edit stack_ first and then call showTop, which
 * refreshes the bar items, swaps the views and sends the appearance calls, finishing in an
 * Animation completion. The parent and child notices are sent around that step by the methods that
 * change the stack. Frames are set in layoutContent, which runs from loadView, the hidden setters,
 * showTop and the container view's own layout pass.
 */
#include "kit/ui/NavigationController.h"

#include <algorithm>

#include "kit/ui/Animation.h"
#include "kit/ui/DeviceProfile.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/Toolbar.h"
#include "kit/ui/UILog.h"
#include "kit/ui/UIThread.h"
#include "kit/ui/View.h"

namespace kit {

namespace {
const double kBarHeight = 44;
const double kPushDuration = 0.3;

// The navigation controller's own view: it places the bar and the top view.
class NavigationContainerView : public View {
  public:
    NavigationContainerView(const Rect& frame, std::weak_ptr<NavigationController> owner)
        : View(frame), owner_(std::move(owner)) {}
    std::string className() const override { return "NavigationTransitionView"; }
    void layoutSubviews() override {
        if (auto o = owner_.lock()) o->layoutContent();
    }

  private:
    // Weak because the controller holds this view; a shared pointer back would form a cycle and
    // neither would be freed.
    std::weak_ptr<NavigationController> owner_;
};
}  // namespace

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // The walk starts at this controller itself, so a navigation controller returns itself and a
    // nested child finds the nearest one above it.
    for (const ViewController* c = this; c; c = c->parentViewController().get()) {
        if (dynamic_cast<const NavigationController*>(c)) {
            return std::static_pointer_cast<NavigationController>(
                const_cast<ViewController*>(c)->weak_from_this().lock());
        }
    }
    return {};
}

std::shared_ptr<NavigationController> NavigationController::withRootViewController(
    const std::shared_ptr<ViewController>& root) {
    // Adoption needs a shared pointer to this controller, which does not exist while the
    // constructor runs, so it is a second step here.
    auto n = std::make_shared<NavigationController>(root);
    n->adoptStack();
    return n;
}

NavigationController::NavigationController() = default;

// Makes each stack entry a child, skipping those whose parent is already this controller. That
// makes it harmless to call repeatedly, as the factory, loadView, push and setViewControllers do.
void NavigationController::adoptStack() {
    for (auto& c : stack_) {
        if (c->parentViewController().get() != this) {
            addChildViewController(c);
            c->didMoveToParentViewController(shared());
        }
    }
}

NavigationController::NavigationController(const std::shared_ptr<ViewController>& root) {
    if (root) stack_.push_back(root);  // becomes a child once this controller is owned
}

void NavigationController::setRootViewController(const std::shared_ptr<ViewController>& root) {
    setViewControllers({root}, false);
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    auto top = topViewController();
    if (auto p = presentedViewController()) return p;
    return top;
}

// Creates the bar on first use. The controller must already be owned by a shared pointer, because
// the back action needs a weak reference to it.
std::shared_ptr<NavigationBar> NavigationController::navigationBar() {
    if (!bar_) {
        bar_ = std::make_shared<NavigationBar>(Rect{0, 0, ui::screenBounds().width(), kBarHeight});
        std::weak_ptr<NavigationController> weak =
            std::static_pointer_cast<NavigationController>(shared());
        // The bar belongs to the controller and stores this closure, so a strong capture would
        // keep both alive forever.
        bar_->setBackAction([weak] {
            if (auto n = weak.lock()) n->popViewController(true);
        });
    }
    return bar_;
}

std::shared_ptr<Toolbar> NavigationController::toolbar() {
    if (!toolbar_)
        toolbar_ = std::make_shared<Toolbar>(Rect{0, 0, ui::screenBounds().width(), kBarHeight});
    return toolbar_;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    navigationBarHidden_ = hidden;
    // Before the view loads only the flag changes; loadView ends with a layout that applies it.
    if (isViewLoaded()) layoutContent();
}

void NavigationController::setToolbarHidden(bool hidden, bool) {
    toolbarHidden_ = hidden;
    if (isViewLoaded()) layoutContent();
}

void NavigationController::loadView() {
    auto v = std::make_shared<NavigationContainerView>(
        ui::screenBounds(), std::static_pointer_cast<NavigationController>(shared()));
    v->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    // Set before anything else is added, since layoutContent returns early while no view is
    // loaded.
    setView(v);
    v->addSubview(navigationBar());
    adoptStack();
    // Index 0 puts the content beneath the bar that was added just above.
    if (auto top = topViewController()) v->insertSubview(top->view(), 0);
    syncBar();
    layoutContent();
}

// Gives the top view what the visible bars leave. In bounds of 320 by 480 with both bars shown,
// top is 44 and bottom is 436, so the content is 392 high; with both hidden it gets the full 480.
void NavigationController::layoutContent() {
    if (!isViewLoaded()) return;
    auto v = view();
    Rect b = v->bounds();
    double top = 0, bottom = b.height();
    if (bar_) {
        bar_->setHidden(navigationBarHidden_);
        bar_->setFrame({0, 0, b.width(), kBarHeight});
        if (!navigationBarHidden_) top = kBarHeight;
    }
    if (!toolbarHidden_) {
        auto t = toolbar();
        // Layout runs often, so the toolbar is added only when it is not already in this view.
        if (t->superview() != v) v->addSubview(t);
        t->setFrame({0, b.height() - kBarHeight, b.width(), kBarHeight});
        bottom -= kBarHeight;
    } else if (toolbar_) {
        toolbar_->removeFromSuperview();
    }
    // Checking isViewLoaded first keeps a layout pass from loading the controller's view as a side
    // effect. The height is held at zero when the bars need more room than there is.
    if (auto c = topViewController(); c && c->isViewLoaded()) {
        c->view()->setFrame({0, top, b.width(), std::max(0.0, bottom - top)});
    }
}

void NavigationController::syncBar() {
    std::vector<std::shared_ptr<NavigationItem>> items;
    // The bar receives the whole stack, not just the top item, because its back button is titled
    // after the item below.
    for (auto& c : stack_) items.push_back(c->navigationItem());
    navigationBar()->setItems(std::move(items));
    // The toolbar shows the top controller's items.
    auto top = topViewController();
    // A toolbar is created only once a top controller has items for it. After that it is updated
    // even with an empty list, so the previous controller's items do not linger.
    if (top && (toolbar_ || !top->toolbarItems().empty())) toolbar()->setItems(top->toolbarItems());
}

// Expects stack_ to hold its new contents already, with from being the controller that was on top
// before. The bar items are updated even when the view is not loaded; the rest waits for loadView.
void NavigationController::showTop(const std::shared_ptr<ViewController>& from, bool animated,
                                   bool popping) {
    auto to = topViewController();
    syncBar();
    if (!isViewLoaded()) return;
    auto v = view();
    bool onScreen = static_cast<bool>(v->window());
    if (to && to != from) {
        auto tv = to->view();
        if (onScreen) to->beginAppearanceTransition(true, animated);
        if (from && from->isViewLoaded() && onScreen)
            from->beginAppearanceTransition(false, animated);
        // Raised only around the insertion, because this method makes the appearance calls itself.
        // A counter rather than a flag lets such sections nest.
        ++suppressWindowAppearance_;
        // The new view goes to the bottom, so the old one stays above it until the completion
        // removes it.
        v->insertSubview(tv, 0);
        --suppressWindowAppearance_;
        layoutContent();
    }
    auto self = std::static_pointer_cast<NavigationController>(shared());
    Animation::complete(popping ? "pop" : "push", animated ? kPushDuration : 0, 0,
                        [self, from, to, onScreen](bool) {
                            // When the top did not change, its view must stay in place.
                            if (from && from != to && from->isViewLoaded()) {
                                ++self->suppressWindowAppearance_;
                                from->view()->removeFromSuperview();
                                --self->suppressWindowAppearance_;
                            }
                            if (onScreen) {
                                if (from && from != to) from->endAppearanceTransition();
                                if (to) to->endAppearanceTransition();
                            }
                        });
}

// Replaces the whole stack. Going from [A, B, C] to [A, D], B's view is removed at once, C's is
// left for showTop to remove on completion, A stays a child throughout and D is adopted.
void NavigationController::setViewControllers(
    const std::vector<std::shared_ptr<ViewController>>& controllers, bool animated) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto from = topViewController();
    // Loops over a copy, so a controller that changes the stack from its notice cannot invalidate
    // the iteration.
    for (auto& c : std::vector(stack_)) {
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) {
            c->willMoveToParentViewController(nullptr);
            if (c != from && c->isViewLoaded()) c->view()->removeFromSuperview();
            c->removeFromParentViewController();
        }
    }
    stack_ = controllers;
    if (weak_from_this().expired()) return;  // not owned yet: children join at loadView
    adoptStack();
    showTop(from, animated, false);
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller,
                                              bool animated) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (!controller) return;
    // A controller has one parent and one view, so it can hold only one place in the stack; a
    // repeat is logged and ignored.
    if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
        uiLog("Pushing the same view controller instance more than once is not supported");
        return;
    }
    // A root given to the constructor may not be a child yet, so it is adopted before anything is
    // stacked on it.
    adoptStack();
    auto from = topViewController();
    addChildViewController(controller);
    stack_.push_back(controller);
    showTop(from, animated, false);
    controller->didMoveToParentViewController(shared());
}

// Returns empty with fewer than two entries, so the root is never popped. The local from keeps the
// popped controller alive through the transition and is handed to the caller.
std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (stack_.size() < 2) return {};
    auto from = stack_.back();
    from->willMoveToParentViewController(nullptr);
    stack_.pop_back();
    showTop(from, animated, true);
    from->removeFromParentViewController();
    return from;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(
    bool animated) {
    std::vector<std::shared_ptr<ViewController>> popped;
    if (stack_.size() < 2) return popped;
    auto from = stack_.back();
    // From [A, B, C, D] this takes B, C, D in stack order. B and C lose their views right away,
    // while D, the one on top, goes through showTop.
    popped.assign(stack_.begin() + 1, stack_.end());
    for (auto& c : popped) c->willMoveToParentViewController(nullptr);
    stack_.resize(1);
    for (auto& c : popped) {
        if (c != from && c->isViewLoaded()) c->view()->removeFromSuperview();
    }
    showTop(from, animated, true);
    for (auto& c : popped) c->removeFromParentViewController();
    return popped;
}

// The top controller decides; the base class answers only for an empty stack.
unsigned NavigationController::supportedInterfaceOrientations() const {
    auto top = topViewController();
    return top ? top->supportedInterfaceOrientations()
               : ViewController::supportedInterfaceOrientations();
}

bool NavigationController::shouldAutorotate() const {
    auto top = topViewController();
    return top ? top->shouldAutorotate() : true;
}

}  // namespace kit
