#include "kit/ui/TestDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/device/Application.h"
#include "kit/foundation/Clock.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TestDrain.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/OverlayStack.h"
#include "kit/ui/PopoverController.h"
#include "kit/ui/PopoverView.h"
#include "kit/ui/ProgressAlert.h"
#include "kit/ui/RemoteControlEventDelivery.h"
#include "kit/ui/SwipeGestureRecognizer.h"
#include "kit/ui/UIThread.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit::test {

// ---- time

void wait(double seconds) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (auto manual = std::dynamic_pointer_cast<ManualClock>(Clock::current())) {
        manual->advance(seconds);
    } else {
        RunLoop::main()->runFor(seconds);
    }
}

void settle() {
    drain(5);
    if (auto w = keyWindow()) w->layoutIfNeeded();
}

// ---- finding views

std::shared_ptr<Window> keyWindow() {
    return Window::keyWindow();
}

bool isVisible(const View& view) {
    if (!view.window()) return false;
    for (const View* v = &view; v; v = v->superview().get()) {
        if (v->isHidden() || v->alpha() < 0.01) return false;
    }
    return true;
}

namespace {

// Visits the visible views under `v`, frontmost first; stops when `fn` answers true.
bool visitFrontmostFirst(const std::shared_ptr<View>& v,
                         const std::function<bool(const std::shared_ptr<View>&)>& fn) {
    if (v->isHidden() || v->alpha() < 0.01) return false;
    auto& subs = v->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        if (visitFrontmostFirst(*it, fn)) return true;
    }
    return fn(v);
}

std::shared_ptr<View> findWhere(const std::function<bool(const View&)>& match) {
    auto w = keyWindow();
    if (!w) return {};
    w->layoutIfNeeded();
    std::shared_ptr<View> found;
    visitFrontmostFirst(w, [&](const std::shared_ptr<View>& v) {
        if (match(*v)) found = v;
        return static_cast<bool>(found);
    });
    return found;
}

// The recognizers that see a touch on `hit`: its own, then its ancestors'.
std::vector<std::shared_ptr<GestureRecognizer>> recognizersFor(const std::shared_ptr<View>& hit,
                                                               const Touch& touch) {
    std::vector<std::shared_ptr<GestureRecognizer>> list;
    for (auto v = hit; v; v = v->superview()) {
        for (auto& r : v->gestureRecognizers()) {
            if (r->shouldReceive(touch)) list.push_back(r);
        }
    }
    return list;
}

bool allowedTogether(GestureRecognizer& a, GestureRecognizer& b) {
    auto& da = a.delegate();
    auto& db = b.delegate();
    return (da.shouldRecognizeSimultaneously && da.shouldRecognizeSimultaneously(a, b)) ||
           (db.shouldRecognizeSimultaneously && db.shouldRecognizeSimultaneously(b, a));
}

// One finger's gesture: a sequence of window points with the time between them.
class Gesture {
  public:
    // `fingers` touch together, side by side a little apart, and move as one.
    explicit Gesture(std::shared_ptr<Window> window, int fingers = 1)
        : window_(std::move(window)), start_(monotonicNow()), fingers_(std::max(1, fingers)) {}

    bool begin(Point p) {
        window_->layoutIfNeeded();
        hit_ = window_->hitTest(p);
        if (!hit_) return false;
        last_ = p;
        auto touch = make(TouchPhase::began, p);
        recognizers_ = recognizersFor(hit_, touch);
        for (auto& r : recognizers_) r->touchesBegan(all(touch));
        checkWinner();
        deliver(TouchPhase::began, all(touch));
        return true;
    }

    void move(Point p, double dt) {
        time_ += dt;
        auto touch = make(TouchPhase::moved, p);
        last_ = p;
        for (auto& r : active()) r->touchesMoved(all(touch));
        checkWinner();
        deliver(TouchPhase::moved, all(touch));
    }

    void hold(double seconds) {
        time_ += seconds;
        wait(seconds);
        checkWinner();
    }

    void end(double dt = 0) {
        time_ += dt;
        auto touch = make(TouchPhase::ended, last_);
        for (auto& r : active()) r->touchesEnded(all(touch));
        checkWinner();
        deliver(TouchPhase::ended, all(touch));
        // A finished gesture starts over for the next touch.
        for (auto& r : recognizers_) r->reset();
    }

  private:
    Touch make(TouchPhase phase, Point p) {
        Touch t;
        t.phase = phase;
        t.windowLocation = p;
        t.previousWindowLocation = last_;
        // The gesture's own time line: the same gesture gives the same
        // speeds however slowly the machine runs it.
        t.timestamp = start_ + time_;
        t.view = hit_;
        t.window = window_;
        return t;
    }

    // The first finger's touch and the others beside it.
    Touches all(const Touch& first) const {
        Touches touches{first};
        for (int i = 1; i < fingers_; ++i) {
            Touch t = first;
            const Point offset{kFingerGap * i, kFingerGap * i};
            t.windowLocation = {first.windowLocation.x + offset.x, first.windowLocation.y + offset.y};
            t.previousWindowLocation = {first.previousWindowLocation.x + offset.x,
                                        first.previousWindowLocation.y + offset.y};
            touches.push_back(t);
        }
        return touches;
    }

    std::vector<std::shared_ptr<GestureRecognizer>> active() const {
        std::vector<std::shared_ptr<GestureRecognizer>> list;
        for (auto& r : recognizers_) {
            if (!winner_ || r == winner_ || allowedTogether(*winner_, *r)) list.push_back(r);
        }
        return list;
    }

    // The first recognizer that recognizes wins; the others stop unless allowed together.
    void checkWinner() {
        if (winner_) return;
        for (auto& r : recognizers_) {
            if (r->hasRecognized()) {
                winner_ = r;
                Touch t = make(TouchPhase::cancelled, last_);
                for (auto& other : recognizers_) {
                    if (other != r && !allowedTogether(*r, *other) &&
                        other->state() == GestureRecognizerState::possible)
                        other->touchesCancelled({t});
                }
                return;
            }
        }
    }

    void deliver(TouchPhase phase, const Touches& touches) {
        bool cancelled = winner_ && winner_->cancelsTouchesInView();
        if (cancelled && !viewCancelled_) {
            viewCancelled_ = true;
            if (viewBegan_) {
                Touches c = touches;
                for (auto& t : c) t.phase = TouchPhase::cancelled;
                hit_->touchesCancelled(c);
            }
        }
        if (viewCancelled_) return;
        switch (phase) {
            case TouchPhase::began:
                viewBegan_ = true;
                hit_->touchesBegan(touches);
                break;
            case TouchPhase::moved:
                hit_->touchesMoved(touches);
                break;
            case TouchPhase::ended:
                hit_->touchesEnded(touches);
                break;
            default:
                break;
        }
    }

    std::shared_ptr<Window> window_;
    std::shared_ptr<View> hit_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::shared_ptr<GestureRecognizer> winner_;
    Point last_;
    double start_;
    double time_ = 0;
    int fingers_ = 1;
    static constexpr double kFingerGap = 12;
    bool viewBegan_ = false;
    bool viewCancelled_ = false;
};

Point centerInWindow(const View& v) {
    return v.convertPointToView(v.bounds().center(), nullptr);
}

}  // namespace

std::shared_ptr<View> findView(const std::string& label) {
    return findWhere([&](const View& v) { return v.accessibilityLabel() == label; });
}

std::shared_ptr<View> findViewWithTag(int tag) {
    return findWhere([&](const View& v) { return v.tag() == tag; });
}

// ---- touches

bool tapAt(Point p) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto w = keyWindow();
    if (!w) return false;
    Gesture g(w);
    if (!g.begin(p)) return false;
    g.end(0.05);
    return true;
}

bool tap(const std::shared_ptr<View>& view) {
    if (!view || !view->window()) return false;
    return tapAt(centerInWindow(*view));
}

bool longPressAt(Point p, double seconds) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto w = keyWindow();
    if (!w) return false;
    Gesture g(w);
    if (!g.begin(p)) return false;
    g.hold(seconds);
    g.end();
    return true;
}

bool longPress(const std::shared_ptr<View>& view, double seconds) {
    if (!view || !view->window()) return false;
    return longPressAt(centerInWindow(*view), seconds);
}

bool pan(Point from, Point to, int steps, Point finalVelocity) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto w = keyWindow();
    if (!w) return false;
    steps = std::max(1, steps);
    Gesture g(w);
    if (!g.begin(from)) return false;
    double dx = (to.x - from.x) / steps, dy = (to.y - from.y) / steps;
    double speed = std::hypot(finalVelocity.x, finalVelocity.y);
    double step = std::hypot(dx, dy);
    double dt = speed > 0 && step > 0 ? step / speed : 0.016;
    for (int i = 1; i <= steps; ++i) g.move({from.x + dx * i, from.y + dy * i}, dt);
    g.end(speed > 0 ? 0 : 0.1);
    return true;
}

bool swipe(const std::shared_ptr<View>& view, unsigned direction, int fingers) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto w = keyWindow();
    if (!w || !view || !view->window()) return false;
    const Point from = centerInWindow(*view);
    Point step{0, 0};
    if (direction & SwipeDirection::right) step.x = 1;
    else if (direction & SwipeDirection::left) step.x = -1;
    else if (direction & SwipeDirection::up) step.y = -1;
    else if (direction & SwipeDirection::down) step.y = 1;
    else return false;
    Gesture g(w, fingers);
    if (!g.begin(from)) return false;
    const double distance = 2 * SwipeGestureRecognizer::minimumDistance;
    const int steps = 5;
    for (int i = 1; i <= steps; ++i)
        g.move({from.x + step.x * distance * i / steps, from.y + step.y * distance * i / steps}, 0.016);
    g.end(0.016);
    return true;
}

bool remoteControl(EventSubtype subtype) {
    return deliverRemoteControlEvent(subtype);
}

// ---- modality

std::string modalCover() {
    auto w = keyWindow();
    auto modal = w ? w->modalView() : nullptr;
    return modal ? modal->modalName() : std::string();
}

bool isCovered(const View& view) {
    auto w = view.window();
    return w && w->isBehindModalView(view);
}

// ---- overlays

namespace {
// The frontmost overlay that is one of `Types`.
template <typename... Types>
std::shared_ptr<View> topOverlayOf() {
    auto& list = OverlayStack::overlays();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if ((std::dynamic_pointer_cast<Types>(*it) || ...)) return *it;
    }
    return {};
}
}  // namespace

std::shared_ptr<View> topAlertView() {
    return topOverlayOf<AlertView, ProgressAlert>();
}

std::shared_ptr<View> topSheetOrPopover() {
    return topOverlayOf<ActionSheet, PopoverView>();
}

std::shared_ptr<AlertView> topAlert() {
    return OverlayStack::top<AlertView>();
}
std::shared_ptr<ProgressAlert> topProgressAlert() {
    return OverlayStack::top<ProgressAlert>();
}
std::shared_ptr<ActionSheet> topActionSheet() {
    return OverlayStack::top<ActionSheet>();
}

std::shared_ptr<PopoverController> topPopover() {
    auto v = OverlayStack::top<PopoverView>();
    return v ? v->controller() : nullptr;
}

bool tapAlertButton(const std::string& title) {
    auto top = topAlertView();
    if (!top || isCovered(*top)) return false;
    if (auto a = std::dynamic_pointer_cast<AlertView>(top)) {
        auto i = a->indexOfButtonTitled(title);
        return i && a->tapButtonAtIndex(*i);
    }
    auto p = std::static_pointer_cast<ProgressAlert>(top);
    auto i = p->indexOfButtonTitled(title);
    return i && p->tapButtonAtIndex(*i);
}

bool tapAlertButton(int index) {
    auto top = topAlertView();
    if (!top || isCovered(*top)) return false;
    if (auto a = std::dynamic_pointer_cast<AlertView>(top)) return a->tapButtonAtIndex(index);
    return std::static_pointer_cast<ProgressAlert>(top)->tapButtonAtIndex(index);
}

bool tapSheetButton(const std::string& title) {
    auto s = topActionSheet();
    if (!s || isCovered(*s)) return false;
    auto i = s->indexOfButtonTitled(title);
    return i && s->tapButtonAtIndex(*i);
}

bool tapSheetButton(int index) {
    auto s = topActionSheet();
    return s && !isCovered(*s) && s->tapButtonAtIndex(index);
}

bool tapOutside() {
    auto top = topSheetOrPopover();
    if (!top || isCovered(*top)) return false;
    if (auto s = std::dynamic_pointer_cast<ActionSheet>(top)) return s->tapOutside();
    auto c = std::static_pointer_cast<PopoverView>(top)->controller();
    return c && c->tapOutside();
}

// ---- device

bool rotate(InterfaceOrientation orientation) {
    auto w = keyWindow();
    return w && w->rotateTo(orientation);
}

bool rotate() {
    auto w = keyWindow();
    if (!w) return false;
    return w->rotateTo(isLandscape(w->interfaceOrientation())
                           ? InterfaceOrientation::portrait
                           : InterfaceOrientation::landscapeLeft);
}

// ---- readers

namespace {
std::string styleName(ModalPresentationStyle s) {
    switch (s) {
        case ModalPresentationStyle::fullScreen:
            return "fullScreen";
        case ModalPresentationStyle::pageSheet:
            return "pageSheet";
        case ModalPresentationStyle::formSheet:
            return "formSheet";
        case ModalPresentationStyle::currentContext:
            return "currentContext";
        case ModalPresentationStyle::overFullScreen:
            return "overFullScreen";
    }
    return "fullScreen";
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
}  // namespace

std::vector<std::string> presentedChain() {
    std::vector<std::string> chain;
    auto w = keyWindow();
    if (!w || !w->rootViewController()) return chain;
    auto c = w->rootViewController();
    chain.push_back(c->className() + (c->title().empty() ? "" : " \"" + c->title() + "\""));
    for (c = c->presentedViewController(); c; c = c->presentedViewController()) {
        chain.push_back(c->className() + (c->title().empty() ? "" : " \"" + c->title() + "\"") +
                        " (" + styleName(c->effectivePresentationStyle()) + ")");
    }
    return chain;
}

std::vector<std::string> overlayLines() {
    std::vector<std::string> lines;
    for (auto& o : OverlayStack::overlays()) {
        std::string line;
        if (auto a = std::dynamic_pointer_cast<AlertView>(o)) {
            line = "alert \"" + a->title() + "\" \"" + a->message() + "\" buttons:";
            for (int i = 0; i < a->numberOfButtons(); ++i)
                line += " [" + std::to_string(i) + "] " + a->buttonTitleAtIndex(i);
        } else if (auto p = std::dynamic_pointer_cast<ProgressAlert>(o)) {
            line = "alert \"" + p->title() + "\" \"" + p->message() + "\" progress " +
                   number(p->progress()) + " buttons:";
            for (int i = 0; i < p->numberOfButtons(); ++i)
                line += " [" + std::to_string(i) + "] " + p->buttonTitleAtIndex(i);
        } else if (auto s = std::dynamic_pointer_cast<ActionSheet>(o)) {
            line = "sheet \"" + s->title() + "\" buttons:";
            for (int i = 0; i < s->numberOfButtons(); ++i)
                line += " [" + std::to_string(i) + "] " + s->buttonTitleAtIndex(i);
        } else if (auto v = std::dynamic_pointer_cast<PopoverView>(o)) {
            auto c = v->controller();
            auto content = c ? c->contentViewController() : nullptr;
            line = "popover " + (content ? content->className() : std::string("(empty)")) + " " +
                   toString(v->box());
        } else {
            line = o->className();
        }
        lines.push_back(line);
    }
    return lines;
}

namespace {
void dump(const View& v, int depth, bool includeHidden, std::vector<std::string>& lines) {
    if (!includeHidden && (v.isHidden() || v.alpha() < 0.01)) return;
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += v.className() + " " + toString(v.frame());
    if (v.isHidden()) line += " hidden";
    if (v.alpha() < 1) line += " alpha=" + number(v.alpha());
    if (v.tag() != 0) line += " #" + std::to_string(v.tag());
    if (!v.isUserInteractionEnabled()) line += " noTouch";
    for (auto& d : v.debugDetails()) line += " " + d;
    lines.push_back(line);
    for (auto& s : v.subviews()) dump(*s, depth + 1, includeHidden, lines);
}
}  // namespace

std::vector<std::string> dumpViewTree(const View* root, bool includeHidden) {
    std::vector<std::string> lines;
    std::shared_ptr<Window> w;
    if (!root) {
        w = keyWindow();
        if (!w) return lines;
        w->layoutIfNeeded();
        root = w.get();
    }
    dump(*root, 0, includeHidden, lines);
    return lines;
}

std::vector<std::string> openedURLs() {
    std::vector<std::string> urls;
    for (auto& u : Application::shared().openedURLs()) urls.push_back(u.absoluteString());
    return urls;
}

namespace {
std::unique_ptr<GraphicsContext> renderView(const View& cview) {
    auto& view = const_cast<View&>(cview);
    view.layoutIfNeeded();
    Size s = view.bounds().size;
    auto g = GraphicsContext::makeImage(s, false, 0);
    if (!g) return nullptr;
    if (dynamic_cast<Window*>(&view)) {
        g->setFillColor(Color::blackColor());
        g->fillRect({0, 0, s.width, s.height});
    }
    view.render(*g);
    return g;
}
}  // namespace

bool writeScreenshot(const std::string& path, std::string& error, const View* view) {
    KIT_UI_ASSERT_MAIN_THREAD();
    std::shared_ptr<Window> w;
    if (!view) {
        w = keyWindow();
        if (!w) {
            error = "no window on screen";
            return false;
        }
        view = w.get();
    }
    auto g = renderView(*view);
    if (!g) {
        error = "the view has no pixels to render";
        return false;
    }
    auto image = g->makeImageSnapshot();
    if (!image || !image->writePNG(path)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

std::optional<Color> pixelOf(const View& view, Point p) {
    auto g = renderView(view);
    if (!g) return std::nullopt;
    int x = static_cast<int>(std::floor(p.x * g->scale())),
        y = static_cast<int>(std::floor(p.y * g->scale()));
    if (x < 0 || y < 0 || x >= g->pixelWidth() || y >= g->pixelHeight()) return std::nullopt;
    return g->pixel(x, y);
}

}  // namespace kit::test
