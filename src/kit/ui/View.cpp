#include "kit/ui/View.h"

#include <algorithm>
#include <cmath>

#include "kit/ui/Animation.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/UIThread.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit {

View::View(const Rect& frame) {
    KIT_UI_ASSERT_MAIN_THREAD();
    Rect f = frame.standardized();
    bounds_ = {0, 0, f.size.width, f.size.height};
    center_ = f.center();
}

View::~View() {
    for (auto& r : gestureRecognizers_) r->setView({});
    for (auto& v : subviews_) v->superview_ = nullptr;
}

// ---- geometry

Rect View::frame() const {
    Size s = bounds_.size;
    Rect local{-s.width / 2, -s.height / 2, s.width, s.height};
    Rect r = transform_.isIdentity() ? local : transform_.apply(local);
    return r.offsetBy(center_.x, center_.y);
}

void View::setFrame(const Rect& frame) {
    KIT_UI_ASSERT_MAIN_THREAD();
    Rect f = frame.standardized();
    Size size = f.size;
    if (!transform_.isIdentity()) {
        Size s = transform_.inverted().apply(size);
        size = {std::fabs(s.width), std::fabs(s.height)};
    }
    center_ = f.center();
    setBounds({bounds_.origin, size});
}

void View::setBounds(const Rect& bounds) {
    KIT_UI_ASSERT_MAIN_THREAD();
    Size old = bounds_.size;
    bounds_ = bounds;
    if (old == bounds_.size) return;
    boundsSizeDidChange(old);
    if (autoresizesSubviews_) resizeSubviews(old);
    setNeedsLayout();
    setNeedsDisplay();
}

void View::resizeSubviews(Size oldSize) {
    auto subviews = subviews_;
    for (auto& v : subviews) v->autoresize(oldSize, bounds_.size);
}

namespace {
// Spreads `delta` over the flexible parts of one axis in proportion to their
// present lengths (evenly when they are all zero), as the platform does.
void distribute(double delta, double& lead, double& length, double& trail, bool flexLead,
                bool flexLength, bool flexTrail) {
    int count = flexLead + flexLength + flexTrail;
    if (count == 0 || delta == 0) return;
    double total = (flexLead ? std::fabs(lead) : 0) + (flexLength ? std::fabs(length) : 0) +
                   (flexTrail ? std::fabs(trail) : 0);
    auto share = [&](double part) {
        return total > 0 ? delta * std::fabs(part) / total : delta / count;
    };
    double dLead = flexLead ? share(lead) : 0;
    double dLength = flexLength ? share(length) : 0;
    double dTrail = flexTrail ? share(trail) : 0;
    lead += dLead, length += dLength, trail += dTrail;
}
}  // namespace

void View::autoresize(Size oldSuper, Size newSuper) {
    unsigned m = autoresizingMask_;
    if (m == Autoresizing::none) return;
    Rect f = frame();
    double left = f.origin.x, width = f.size.width, right = oldSuper.width - left - width;
    double top = f.origin.y, height = f.size.height, bottom = oldSuper.height - top - height;
    distribute(newSuper.width - oldSuper.width, left, width, right,
               m & Autoresizing::flexibleLeftMargin, m & Autoresizing::flexibleWidth,
               m & Autoresizing::flexibleRightMargin);
    distribute(newSuper.height - oldSuper.height, top, height, bottom,
               m & Autoresizing::flexibleTopMargin, m & Autoresizing::flexibleHeight,
               m & Autoresizing::flexibleBottomMargin);
    setFrame({left, top, std::max(0.0, width), std::max(0.0, height)});
}

// ---- display

void View::setAlpha(double a) {
    alpha_ = std::clamp(a, 0.0, 1.0);
    Animation::noteAlphaChange(this);
}

void View::setBackgroundColor(std::optional<Color> c) {
    backgroundColor_ = c;
    setNeedsDisplay();
}

Color View::tintColor() const {
    for (const View* v = this; v; v = v->superview_) {
        if (v->tintColor_) return *v->tintColor_;
    }
    return Color::defaultTint();
}

void View::setTintColor(std::optional<Color> c) {
    tintColor_ = c;
    setNeedsDisplay();
}

// ---- identity and tree

std::shared_ptr<View> View::viewWithTag(int tag) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (tag_ == tag) return shared();
    for (auto& v : subviews_) {
        if (auto found = v->viewWithTag(tag)) return found;
    }
    return {};
}

std::shared_ptr<Window> View::window() const {
    return window_.lock();
}

bool View::isDescendantOfView(const View* view) const {
    if (!view) return false;
    for (const View* v = this; v; v = v->superview_) {
        if (v == view) return true;
    }
    return false;
}

void View::addSubview(const std::shared_ptr<View>& view) {
    attach(view, subviews_.size());
}

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
    attach(view, index);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view,
                              const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end() || sibling == view) return attach(view, subviews_.size());
    attach(view, static_cast<std::size_t>(it - subviews_.begin()));
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view,
                              const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end() || sibling == view) return attach(view, subviews_.size());
    attach(view, static_cast<std::size_t>(it - subviews_.begin()) + 1);
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    subviews_.erase(it);
    subviews_.push_back(view);
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), view);
}

void View::attach(const std::shared_ptr<View>& view, std::size_t index) {
    KIT_UI_ASSERT_MAIN_THREAD();
    // A view cannot hold itself or one of its ancestors.
    if (!view || isDescendantOfView(view.get())) return;
    auto keep = view;
    auto self = shared();
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        std::size_t old = static_cast<std::size_t>(it - subviews_.begin());
        subviews_.erase(it);
        if (index > old) --index;
        subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())),
                         view);
        return;
    }
    auto newWindow = window();
    auto oldWindow = view->window();
    bool windowChanges = newWindow != oldWindow;
    view->willMoveToSuperview(self);
    if (windowChanges) view->notifyWillMoveToWindow(newWindow);
    if (View* old = view->superview_) {
        old->willRemoveSubview(view);
        auto& list = old->subviews_;
        list.erase(std::find(list.begin(), list.end(), view));
    }
    if (windowChanges && oldWindow) {
        if (auto r = std::dynamic_pointer_cast<View>(oldWindow->firstResponder());
            r && r->isDescendantOfView(view.get())) {
            r->resignFirstResponder();
        }
    }
    subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())),
                     view);
    view->superview_ = this;
    if (windowChanges) view->setWindowRecursively(newWindow);
    view->didMoveToSuperview();
    if (windowChanges) view->notifyDidMoveToWindow();
    didAddSubview(view);
    view->setNeedsLayout();
    setNeedsLayout();
}

void View::removeFromSuperview() {
    detachFromSuperview(true);
}

void View::detachFromSuperview(bool) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto superview = this->superview();
    if (!superview) {
        if (superview_) superview_->removeSubviewDuringConstruction(this);
        return;
    }
    auto keep = shared();
    auto oldWindow = window();
    if (oldWindow) {
        if (auto r = std::dynamic_pointer_cast<View>(oldWindow->firstResponder());
            r && r->isDescendantOfView(this)) {
            r->resignFirstResponder();
        }
    }
    willMoveToSuperview(nullptr);
    if (oldWindow) notifyWillMoveToWindow(nullptr);
    superview->willRemoveSubview(keep);
    auto& list = superview->subviews_;
    list.erase(std::find(list.begin(), list.end(), keep));
    superview_ = nullptr;
    if (oldWindow) setWindowRecursively({});
    didMoveToSuperview();
    if (oldWindow) notifyDidMoveToWindow();
    superview->setNeedsLayout();
}

void View::notifyWillMoveToWindow(const std::shared_ptr<Window>& w) {
    willMoveToWindow(w);
    if (auto vc = viewController_.lock()) vc->viewWillMoveToWindow(w != nullptr);
    auto subviews = subviews_;
    for (auto& v : subviews) v->notifyWillMoveToWindow(w);
}

void View::notifyDidMoveToWindow() {
    didMoveToWindow();
    if (auto vc = viewController_.lock()) vc->viewDidMoveToWindow(!window_.expired());
    auto subviews = subviews_;
    for (auto& v : subviews) v->notifyDidMoveToWindow();
}

void View::setWindowRecursively(const std::weak_ptr<Window>& w) {
    window_ = w;
    for (auto& v : subviews_) v->setWindowRecursively(w);
}

// ---- coordinates

AffineTransform View::transformToSuperview() const {
    // bounds coordinates -> centred local -> transformed -> superview
    Size s = bounds_.size;
    auto t = AffineTransform::makeTranslation(-bounds_.origin.x - s.width / 2,
                                              -bounds_.origin.y - s.height / 2);
    return t.concat(transform_).concat(AffineTransform::makeTranslation(center_.x, center_.y));
}

AffineTransform View::transformToWindow() const {
    AffineTransform t;
    for (const View* v = this; v; v = v->superview_) {
        if (dynamic_cast<const Window*>(v) && !v->superview_) break;  // a window's own coordinates
        t = t.concat(v->transformToSuperview());
    }
    return t;
}

Point View::convertPointToView(Point p, const View* view) const {
    Point inWindow = transformToWindow().apply(p);
    return view ? view->transformToWindow().inverted().apply(inWindow) : inWindow;
}

Point View::convertPointFromView(Point p, const View* view) const {
    Point inWindow = view ? view->transformToWindow().apply(p) : p;
    return transformToWindow().inverted().apply(inWindow);
}

Rect View::convertRectToView(const Rect& r, const View* view) const {
    auto t = transformToWindow();
    if (view) t = t.concat(view->transformToWindow().inverted());
    return t.apply(r);
}

Rect View::convertRectFromView(const Rect& r, const View* view) const {
    AffineTransform t = view ? view->transformToWindow() : AffineTransform{};
    t = t.concat(transformToWindow().inverted());
    return t.apply(r);
}

// ---- layout

Size View::sizeThatFits(Size) const {
    return bounds_.size;
}

void View::sizeToFit() {
    Size s = sizeThatFits(bounds_.size);
    Rect f = frame();
    setFrame({f.origin, s});
}

void View::setNeedsLayout() {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (inLayout_) return;
    needsLayout_ = true;
    if (auto w = window()) w->scheduleLayout();
}

void View::layoutIfNeeded() {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto keep = shared();
    if (needsLayout_) {
        needsLayout_ = false;
        inLayout_ = true;
        layoutSubviews();
        inLayout_ = false;
    }
    auto subviews = subviews_;
    for (auto& v : subviews) v->layoutIfNeeded();
}

// ---- drawing

void View::drawRect(GraphicsContext&, const Rect&) {}

// ---- hit testing

bool View::pointInside(Point p) const {
    return bounds_.contains(p);
}

std::string View::modalName() const {
    auto controller = viewController_.lock();
    if (!controller || !controller->presentingViewController()) return {};
    const std::string& title = controller->title();
    return "the presented " + controller->className() + (title.empty() ? "" : " \"" + title + "\"");
}

std::shared_ptr<View> View::hitTest(Point p) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return {};
    if (!pointInside(p)) return {};
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto& v = *it;
        Point q = v->transformToSuperview().inverted().apply(p);
        if (auto hit = v->hitTest(q)) return hit;
    }
    return shared();
}

// ---- gesture recognizers

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (!recognizer) return;
    if (auto old = recognizer->view(); old && old.get() != this)
        old->removeGestureRecognizer(recognizer);
    if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer) !=
        gestureRecognizers_.end())
        return;
    gestureRecognizers_.push_back(recognizer);
    recognizer->setView(shared());
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer);
    if (it == gestureRecognizers_.end()) return;
    (*it)->setView({});
    gestureRecognizers_.erase(it);
}

// ---- responder chain

std::shared_ptr<Responder> View::nextResponder() const {
    if (auto vc = viewController_.lock()) return vc;
    return superview();
}

std::shared_ptr<View> View::superview() const {
    return superview_ ? superview_->shared() : nullptr;
}

void View::removeSubviewDuringConstruction(View* view) {
    auto it =
        std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    keep->superview_ = nullptr;
}

}  // namespace kit
