#include "kit/ui/Window.h"

#include <algorithm>

#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/DeviceProfile.h"
#include "kit/ui/Keyboard.h"
#include "kit/ui/UIThread.h"
#include "kit/ui/ViewController.h"

namespace kit {

namespace {
std::weak_ptr<Window>& keyWindowSlot() {
    static std::weak_ptr<Window> w;
    return w;
}
}  // namespace

Window::Window(const Rect& frame) : View(frame.isEmpty() ? ui::screenBounds() : frame) {}

Window::~Window() = default;

std::shared_ptr<Window> Window::window() const {
    return std::const_pointer_cast<Window>(
        std::static_pointer_cast<const Window>(weak_from_this().lock()));
}

void Window::makeKeyAndVisible() {
    KIT_UI_ASSERT_MAIN_THREAD();
    keyWindowSlot() = std::static_pointer_cast<Window>(shared());
    if (visible_) return;
    visible_ = true;
    if (rootViewController_) {
        auto v = rootViewController_->view();
        if (!v->superview()) {
            // At the bottom: an alert its controller put up while loading stays in front of it.
            v->setFrame(bounds());
            insertSubview(v, 0);
        }
    }
    layoutIfNeeded();
}

bool Window::isKeyWindow() const {
    return keyWindowSlot().lock().get() == this;
}

std::shared_ptr<Window> Window::keyWindow() {
    return keyWindowSlot().lock();
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (controller == rootViewController_) return;
    if (rootViewController_ && rootViewController_->isViewLoaded())
        rootViewController_->view()->removeFromSuperview();
    rootViewController_ = controller;
    if (controller && visible_) {
        auto v = controller->view();
        v->setFrame(bounds());
        insertSubview(v, 0);
    }
}

bool Window::endEditing(const View* view) {
    auto r = firstResponder();
    if (!r) return true;
    if (view) {
        auto v = std::dynamic_pointer_cast<View>(r);
        if (!v || !v->isDescendantOfView(view)) return true;
    }
    return r->resignFirstResponder();
}

Rect Window::keyboardBounds() const {
    return {0, 0, bounds().width(), keyboardHeight(orientation_)};
}

void Window::keyboardMayHaveChanged() {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (handingOver_) return;
    const bool shown = isKeyboardVisible();
    if (shown == keyboardShown_) return;
    keyboardShown_ = shown;
    auto keep = shared();
    const Rect keyboard = keyboardBounds();
    const double bottom = bounds().height();
    auto center = NotificationCenter::defaultCenter();
    if (shown) {
        // It slides up from just below the window.
        center->post(kKeyboardDidShowNotification, this,
                     keyboardUserInfo(keyboard, Rect{0, bottom, keyboard.width(), keyboard.height()}));
        return;
    }
    const auto info = keyboardUserInfo(
        keyboard, Rect{0, bottom - keyboard.height(), keyboard.width(), keyboard.height()});
    center->post(kKeyboardWillHideNotification, this, info);
    center->post(kKeyboardDidHideNotification, this, info);
}

std::shared_ptr<View> Window::modalView() const {
    auto& layers = subviews();
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        const auto& v = *it;
        if (v->isHidden() || v->alpha() < 0.01) continue;
        if (!v->modalName().empty()) return v;
    }
    return {};
}

bool Window::isBehindModalView(const View& view) const {
    auto modal = modalView();
    if (!modal) return false;
    if (&view == this) return true;
    // The subview of the window that holds `view`: its place among them is the view's depth.
    const View* layer = &view;
    for (auto up = view.superview(); up.get() != this; up = up->superview()) {
        if (!up) return false;  // not in this window
        layer = up.get();
    }
    auto& layers = subviews();
    auto place = [&](const View* v) {
        return std::find_if(layers.begin(), layers.end(), [&](auto& l) { return l.get() == v; });
    };
    return place(layer) < place(modal.get());
}

std::shared_ptr<View> Window::hitTest(Point p) {
    auto hit = View::hitTest(p);
    if (hit && isBehindModalView(*hit)) return {};
    return hit;
}

void Window::scheduleLayout() {
    if (layoutScheduled_) return;
    layoutScheduled_ = true;
    std::weak_ptr<Window> weak = std::static_pointer_cast<Window>(shared());
    RunLoop::main()->perform([weak] {
        if (auto w = weak.lock()) {
            w->layoutScheduled_ = false;
            w->layoutIfNeeded();
        }
    });
}

bool Window::rotateTo(InterfaceOrientation orientation) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (orientation == orientation_) return false;
    // The controller that decides is the topmost presented one, else the root.
    auto top = rootViewController_;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    if (!top) return false;
    bool allowed = (top->supportedInterfaceOrientations() & maskOf(orientation)) != 0 &&
                   top->shouldAutorotate() &&
                   top->shouldAutorotateToInterfaceOrientation(orientation);
    if (!allowed) return false;

    const double duration = 0.4;
    auto from = orientation_;
    Rect screen = ui::screenBounds();
    Size size = isLandscape(orientation) ? Size{screen.height(), screen.width()} : screen.size;
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto c = rootViewController_; c; c = c->presentedViewController()) chain.push_back(c);

    // Every controller in the chain and its children hears about the rotation.
    std::function<void(ViewController&, const std::function<void(ViewController&)>&)> each =
        [&](ViewController& c, const std::function<void(ViewController&)>& fn) {
            fn(c);
            for (auto& child : std::vector(c.childViewControllers())) each(*child, fn);
        };
    auto all = [&](const std::function<void(ViewController&)>& fn) {
        for (auto& c : chain) each(*c, fn);
    };

    // The window takes the new orientation and size; full-screen controllers' views fill it.
    auto turn = [&] {
        orientation_ = orientation;
        setBounds({0, 0, size.width, size.height});
        setCenter({size.width / 2, size.height / 2});
        for (auto& c : chain) {
            if (c->isViewLoaded() &&
                c->effectivePresentationStyle() == ModalPresentationStyle::fullScreen)
                c->view()->setFrame(bounds());
        }
    };

    if (ui::systemMajorVersion() >= 8) {
        TransitionCoordinator coordinator(duration);
        all([&](ViewController& c) { c.viewWillTransitionToSize(size, coordinator); });
        turn();
        coordinator.run();
        layoutIfNeeded();
    } else {
        all([&](ViewController& c) { c.willRotateToInterfaceOrientation(orientation, duration); });
        turn();
        all([&](ViewController& c) {
            c.willAnimateRotationToInterfaceOrientation(orientation, duration);
        });
        layoutIfNeeded();
        std::weak_ptr<Window> weak = std::static_pointer_cast<Window>(shared());
        auto keepChain = chain;
        RunLoop::main()->performAfter(nullptr, duration, [keepChain, from] {
            std::function<void(ViewController&)> done = [&](ViewController& c) {
                c.didRotateFromInterfaceOrientation(from);
                for (auto& child : std::vector(c.childViewControllers())) done(*child);
            };
            for (auto& c : keepChain) done(*c);
        });
    }
    return true;
}

}  // namespace kit
