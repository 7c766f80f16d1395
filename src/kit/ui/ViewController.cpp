#include "kit/ui/ViewController.h"

#include <algorithm>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/Animation.h"
#include "kit/ui/DeviceProfile.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/NibRegistry.h"
#include "kit/ui/Toolbar.h"
#include "kit/ui/UILog.h"
#include "kit/ui/UIThread.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {
const double kPresentationDuration = 0.3;
const Size kFormSheetSize{540, 620};

std::string describe(const ViewController* c) {
    if (!c) return "(null)";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(c));
    return "<" + c->className() + ": " + buf + ">";
}
}  // namespace

// ---- TransitionCoordinator

void TransitionCoordinator::animateAlongsideTransition(Block alongside, Block completion) {
    if (alongside) alongside_.push_back(std::move(alongside));
    if (completion) completions_.push_back(std::move(completion));
}

void TransitionCoordinator::run() {
    auto alongside = std::move(alongside_);
    for (auto& b : alongside) b();
    auto completions = std::move(completions_);
    Animation::complete("sizeTransition", duration_, 0, [completions](bool) {
        for (auto& b : completions) b();
    });
}

// ---- ViewController

ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) {
    KIT_UI_ASSERT_MAIN_THREAD();
}

ViewController::~ViewController() {
    if (view_) view_->viewController_.reset();
}

std::shared_ptr<View> ViewController::view() {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (!view_) {
        loadView();
        if (!view_) setView(std::make_shared<View>(ui::screenBounds()));
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(const std::shared_ptr<View>& view) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (view_ == view) return;
    if (view_) view_->viewController_.reset();
    view_ = view;
    if (view_)
        view_->viewController_ = std::static_pointer_cast<ViewController>(weak_from_this().lock());
}

void ViewController::loadView() {
    if (!nibName_.empty()) {
        if (auto v = NibRegistry::instantiate(nibName_, *this)) {
            setView(v);
            return;
        }
        uiLog("Could not load the interface layout named '" + nibName_ + "'; using an empty view");
    }
    auto v = std::make_shared<View>(ui::screenBounds());
    v->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    setView(v);
}

// ---- title

void ViewController::setTitle(const std::string& title) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (navigationItem_) navigationItem_->setTitle(title);
    title_.set(title);
}

ObservationToken ViewController::observeTitle(std::function<void(const std::string&)> observer) {
    return title_.observe(std::move(observer));
}

std::shared_ptr<NavigationItem> ViewController::navigationItem() {
    if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>(title());
    return navigationItem_;
}

void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items,
                                     bool animated) {
    toolbarItems_ = std::move(items);
    auto navigation = navigationController();
    if (navigation && navigation.get() != this && navigation->topViewController().get() == this)
        navigation->toolbar()->setItems(toolbarItems_, animated);
}

// ---- containment

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (!child || child.get() == this) return;
    if (child->parent_.lock().get() == this) return;
    if (child->parent_.lock()) child->removeFromParentViewController();
    auto self = shared();
    child->willMoveToParentViewController(self);
    children_.push_back(child);
    child->parent_ = self;
}

void ViewController::removeFromParentViewController() {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto parent = parent_.lock();
    if (!parent) return;
    auto keep = shared();
    auto& list = parent->children_;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    parent_.reset();
    didMoveToParentViewController(nullptr);
}

void ViewController::transitionFromViewController(const std::shared_ptr<ViewController>& from,
                                                  const std::shared_ptr<ViewController>& to,
                                                  double duration, unsigned options,
                                                  const std::function<void()>& animations,
                                                  std::function<void(bool)> completion) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto self = shared();
    if (!from || !to || from->parentViewController() != self ||
        to->parentViewController() != self) {
        uiLog(
            "Children view controllers " + describe(from.get()) + " and " + describe(to.get()) +
            " must have a common parent view controller when calling transitionFromViewController");
        return;
    }
    auto fromView = from->view();
    auto toView = to->view();
    auto superview = fromView->superview();
    bool onScreen = static_cast<bool>(fromView->window());
    bool animated = duration > 0;

    ++from->suppressWindowAppearance_;
    ++to->suppressWindowAppearance_;
    if (onScreen) {
        from->beginAppearanceTransition(false, animated);
        to->beginAppearanceTransition(true, animated);
    }
    // The to-view takes the from-view's place; with the from-view off screen
    // there is no place to take, and the to-view stays off screen too.
    if (superview && fromView != toView) superview->insertSubviewAbove(toView, fromView);
    --to->suppressWindowAppearance_;
    if (animations) animations();

    Animation::complete(
        "controllerTransition", duration, options,
        [from, to, fromView, toView, onScreen, completion = std::move(completion)](bool finished) {
            if (fromView != toView && fromView->superview() &&
                fromView->superview() == toView->superview()) {
                fromView->removeFromSuperview();
            }
            --from->suppressWindowAppearance_;
            if (onScreen) {
                from->endAppearanceTransition();
                to->endAppearanceTransition();
            }
            if (completion) completion(finished);
        });
}

// ---- presentation

std::shared_ptr<ViewController> ViewController::presentationRoot() {
    auto c = shared();
    if (!c) return c;  // not owned yet: nothing to present from
    while (auto p = c->parentViewController()) c = p;
    return c;
}

const ViewController* ViewController::presentationRootPointer() const {
    const ViewController* c = this;
    while (auto p = c->parent_.lock()) c = p.get();  // parents live while their children do
    return c;
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    return presentationRootPointer()->presented_;
}

ModalPresentationStyle ViewController::effectivePresentationStyle() const {
    if (!ui::isPad()) return ModalPresentationStyle::fullScreen;
    switch (presentationStyle_) {
        case ModalPresentationStyle::formSheet:
        case ModalPresentationStyle::pageSheet:
            return presentationStyle_;
        default:
            return ModalPresentationStyle::fullScreen;
    }
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller,
                                           bool animated, Completion completion) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (!controller) return;
    auto presenter = presentationRoot();
    if (!presenter) return;
    if (presenter->presentationBusy_) {
        uiLog("Warning: Attempt to present " + describe(controller.get()) + " on " +
              describe(presenter.get()) + " while a presentation is in progress!");
        return;
    }
    if (presenter->presented_) {
        uiLog("Warning: Attempt to present " + describe(controller.get()) + " on " +
              describe(presenter.get()) + " which is already presenting " +
              describe(presenter->presented_.get()));
        return;
    }
    if (controller == presenter || controller->presenting_.lock() ||
        controller->parentViewController()) {
        uiLog("Application tried to present modally an active controller " +
              describe(controller.get()) + ".");
        return;
    }
    auto window = presenter->isViewLoaded() ? presenter->view()->window() : nullptr;
    if (!window) {
        uiLog("Warning: Attempt to present " + describe(controller.get()) + " on " +
              describe(presenter.get()) + " whose view is not in the window hierarchy!");
        return;
    }

    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    presenter->presentationBusy_ = true;
    auto style = controller->effectivePresentationStyle();
    bool covers = style == ModalPresentationStyle::fullScreen;

    auto v = controller->view();
    Rect wb = window->bounds();
    if (covers) {
        v->setFrame(wb);
    } else {
        Size s = style == ModalPresentationStyle::formSheet
                     ? kFormSheetSize
                     : Size{std::min(wb.width(), ui::screenBounds().width()), wb.height()};
        v->setFrame({(wb.width() - s.width) / 2, (wb.height() - s.height) / 2, s.width, s.height});
        v->setAutoresizingMask(Autoresizing::flexibleLeftMargin |
                               Autoresizing::flexibleRightMargin | Autoresizing::flexibleTopMargin |
                               Autoresizing::flexibleBottomMargin);
        controller->dimmingView_ = std::make_shared<View>(wb);
        controller->dimmingView_->setBackgroundColor(Color::white(0, 0.4));
        controller->dimmingView_->setAutoresizingMask(Autoresizing::flexibleWidth |
                                                      Autoresizing::flexibleHeight);
    }

    controller->beginAppearanceTransition(true, animated);
    if (covers) presenter->beginAppearanceTransition(false, animated);
    ++controller->suppressWindowAppearance_;
    if (controller->dimmingView_) window->addSubview(controller->dimmingView_);
    window->addSubview(v);
    --controller->suppressWindowAppearance_;

    Animation::complete("present", animated ? kPresentationDuration : 0, 0,
                        [presenter, controller, covers, completion = std::move(completion)](bool) {
                            controller->endAppearanceTransition();
                            if (covers) presenter->endAppearanceTransition();
                            presenter->presentationBusy_ = false;
                            if (completion) completion();
                        });
}

void ViewController::tearDownPresentation() {
    // Removes this presented controller and everything above it at once.
    if (presented_) presented_->tearDownPresentation();
    presented_.reset();
    beginAppearanceTransition(false, false);
    ++suppressWindowAppearance_;
    if (view_) view_->removeFromSuperview();
    if (dimmingView_) dimmingView_->removeFromSuperview();
    dimmingView_.reset();
    --suppressWindowAppearance_;
    endAppearanceTransition();
    presenting_.reset();
}

void ViewController::dismissViewController(bool animated, Completion completion) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto presenter = presentationRoot();
    if (!presenter) return;
    if (!presenter->presented_) {
        // Asked of the presented controller itself: its presenter dismisses it.
        if (auto p = presenter->presenting_.lock())
            return p->dismissViewController(animated, std::move(completion));
        return;
    }
    if (presenter->presentationBusy_) {
        uiLog("Warning: Attempt to dismiss from view controller " + describe(presenter.get()) +
              " while a presentation or dismiss is in progress!");
        return;
    }
    auto controller = presenter->presented_;
    if (controller->presented_)
        controller->presented_->tearDownPresentation(), controller->presented_.reset();
    bool covers = controller->effectivePresentationStyle() == ModalPresentationStyle::fullScreen;
    presenter->presentationBusy_ = true;
    controller->beginAppearanceTransition(false, animated);
    if (covers) presenter->beginAppearanceTransition(true, animated);

    Animation::complete("dismiss", animated ? kPresentationDuration : 0, 0,
                        [presenter, controller, covers, completion = std::move(completion)](bool) {
                            ++controller->suppressWindowAppearance_;
                            if (controller->view_) controller->view_->removeFromSuperview();
                            if (controller->dimmingView_)
                                controller->dimmingView_->removeFromSuperview();
                            controller->dimmingView_.reset();
                            --controller->suppressWindowAppearance_;
                            controller->endAppearanceTransition();
                            presenter->presented_.reset();
                            controller->presenting_.reset();
                            if (covers) presenter->endAppearanceTransition();
                            presenter->presentationBusy_ = false;
                            if (completion) completion();
                        });
}

// ---- rotation

unsigned ViewController::supportedInterfaceOrientations() const {
    return ui::isPad() ? InterfaceOrientationMask::all : InterfaceOrientationMask::allButUpsideDown;
}

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const {
    return (supportedInterfaceOrientations() & maskOf(o)) != 0;
}

InterfaceOrientation ViewController::preferredInterfaceOrientationForPresentation() const {
    return interfaceOrientation();
}

InterfaceOrientation ViewController::interfaceOrientation() const {
    auto w = responderWindow();
    if (!w) w = Window::keyWindow();
    return w ? w->interfaceOrientation() : InterfaceOrientation::portrait;
}

// ---- responder chain

std::shared_ptr<Responder> ViewController::nextResponder() const {
    if (view_) {
        if (auto s = view_->superview()) return s;
    }
    return parentViewController();
}

std::shared_ptr<Window> ViewController::responderWindow() const {
    return view_ ? view_->window() : nullptr;
}

// ---- appearance

bool ViewController::appearanceSuppressed() const {
    for (const ViewController* c = this; c; c = c->parent_.lock().get()) {
        if (c->suppressWindowAppearance_ > 0) return true;
    }
    return false;
}

void ViewController::viewWillMoveToWindow(bool entering) {
    if (appearanceSuppressed()) return;
    beginAppearanceTransition(entering, false);
}

void ViewController::viewDidMoveToWindow(bool entering) {
    if (appearanceSuppressed()) return;
    if ((entering && appearance_ == Appearance::appearing) ||
        (!entering && appearance_ == Appearance::disappearing))
        endAppearanceTransition();
}

void ViewController::forwardToChildren(const std::function<void(ViewController&)>& fn) {
    for (auto& child : std::vector(children_)) {
        if (child->view_ && view_ && child->view_->isDescendantOfView(view_.get())) fn(*child);
    }
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto keep = shared();
    if (appearing) {
        if (appearance_ == Appearance::appearing || appearance_ == Appearance::appeared) return;
        appearance_ = Appearance::appearing;
        appearanceAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::disappearing || appearance_ == Appearance::disappeared)
            return;
        appearance_ = Appearance::disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    forwardToChildren([&](ViewController& c) { c.beginAppearanceTransition(appearing, animated); });
}

void ViewController::endAppearanceTransition() {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto keep = shared();
    if (appearance_ == Appearance::appearing) {
        appearance_ = Appearance::appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == Appearance::disappearing) {
        appearance_ = Appearance::disappeared;
        viewDidDisappear(appearanceAnimated_);
    } else {
        return;
    }
    for (auto& child : std::vector(children_)) child->endAppearanceTransition();
}

}  // namespace kit
