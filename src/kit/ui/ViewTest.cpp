#include "kit/ui/View.h"

#include <gtest/gtest.h>

#include "kit/foundation/TestDrain.h"
#include "kit/ui/Control.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

// ---- autoresizing: the delta of the superview's size goes to the flexible
// parts in proportion to their lengths.

struct AutoresizeCase {
    const char* name;
    unsigned mask;
    Rect expected;  // child (20,30,100,40) in a 200x100 superview grown to 300x160
};

class AutoresizeTest : public ::testing::TestWithParam<AutoresizeCase> {};

TEST_P(AutoresizeTest, DistributesTheSizeChange) {
    auto parent = std::make_shared<View>(Rect{0, 0, 200, 100});
    auto child = std::make_shared<View>(Rect{20, 30, 100, 40});
    child->setAutoresizingMask(GetParam().mask);
    parent->addSubview(child);
    parent->setFrame({0, 0, 300, 160});
    Rect f = child->frame();
    Rect e = GetParam().expected;
    EXPECT_NEAR(f.x(), e.x(), 1e-9);
    EXPECT_NEAR(f.y(), e.y(), 1e-9);
    EXPECT_NEAR(f.width(), e.width(), 1e-9);
    EXPECT_NEAR(f.height(), e.height(), 1e-9);
}

// Horizontal: left 20, width 100, right 80, delta +100. Vertical: top 30,
// height 40, bottom 30, delta +60.
INSTANTIATE_TEST_SUITE_P(
    AllMaskBits, AutoresizeTest,
    ::testing::Values(
        AutoresizeCase{"none", Autoresizing::none, {20, 30, 100, 40}},
        AutoresizeCase{"leftMargin", Autoresizing::flexibleLeftMargin, {120, 30, 100, 40}},
        AutoresizeCase{"width", Autoresizing::flexibleWidth, {20, 30, 200, 40}},
        AutoresizeCase{"rightMargin", Autoresizing::flexibleRightMargin, {20, 30, 100, 40}},
        AutoresizeCase{"topMargin", Autoresizing::flexibleTopMargin, {20, 90, 100, 40}},
        AutoresizeCase{"height", Autoresizing::flexibleHeight, {20, 30, 100, 100}},
        AutoresizeCase{"bottomMargin", Autoresizing::flexibleBottomMargin, {20, 30, 100, 40}},
        // both margins: 100 split 20:80, 60 split 30:30 — the view stays centred
        AutoresizeCase{"leftAndRight",
                       Autoresizing::flexibleLeftMargin | Autoresizing::flexibleRightMargin,
                       {40, 30, 100, 40}},
        AutoresizeCase{"topAndBottom",
                       Autoresizing::flexibleTopMargin | Autoresizing::flexibleBottomMargin,
                       {20, 60, 100, 40}},
        // left margin and width: 100 split 20:100
        AutoresizeCase{"leftAndWidth",
                       Autoresizing::flexibleLeftMargin | Autoresizing::flexibleWidth,
                       {20 + 100.0 * 20 / 120, 30, 100 + 100.0 * 100 / 120, 40}},
        AutoresizeCase{"widthAndHeight",
                       Autoresizing::flexibleWidth | Autoresizing::flexibleHeight,
                       {20, 30, 200, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ViewAutoresize, ShrinkingNeverGivesANegativeSize) {
    auto parent = std::make_shared<View>(Rect{0, 0, 200, 100});
    auto child = std::make_shared<View>(Rect{0, 0, 200, 100});
    child->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    parent->addSubview(child);
    parent->setFrame({0, 0, 100, 50});
    EXPECT_EQ(child->frame(), (Rect{0, 0, 100, 50}));
    parent->setFrame({0, 0, 0, 0});
    EXPECT_EQ(child->frame().size, (Size{0, 0}));
}

TEST(ViewAutoresize, OffWhenTheSuperviewDoesNotAutoresize) {
    auto parent = std::make_shared<View>(Rect{0, 0, 200, 100});
    parent->setAutoresizesSubviews(false);
    auto child = std::make_shared<View>(Rect{20, 30, 100, 40});
    child->setAutoresizingMask(Autoresizing::flexibleWidth);
    parent->addSubview(child);
    parent->setFrame({0, 0, 300, 100});
    EXPECT_EQ(child->frame(), (Rect{20, 30, 100, 40}));
}

TEST(ViewAutoresize, NestedViewsFollowTheirOwnSuperview) {
    auto parent = std::make_shared<View>(Rect{0, 0, 200, 100});
    auto middle = std::make_shared<View>(Rect{0, 0, 200, 100});
    middle->setAutoresizingMask(Autoresizing::flexibleWidth);
    auto inner = std::make_shared<View>(Rect{10, 0, 50, 10});
    inner->setAutoresizingMask(Autoresizing::flexibleLeftMargin);
    parent->addSubview(middle);
    middle->addSubview(inner);
    parent->setFrame({0, 0, 250, 100});
    EXPECT_EQ(inner->frame(), (Rect{60, 0, 50, 10}));
}

// ---- layout

class CountingView : public View {
  public:
    using View::View;
    int layouts = 0;
    void layoutSubviews() override { ++layouts; }
};

TEST(ViewLayout, ABoundsSizeChangeRunsLayoutSubviewsOnTheNextTurn) {
    test::ManualClockScope clock;
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    window->makeKeyAndVisible();
    auto bar = std::make_shared<CountingView>(Rect{0, 0, 320, 44});
    window->addSubview(bar);
    test::drain();
    bar->layouts = 0;

    bar->setFrame({0, 0, 320, 88});
    EXPECT_EQ(bar->layouts, 0) << "layout waits for the run loop";
    test::drain();
    EXPECT_EQ(bar->layouts, 1);

    bar->setFrame({10, 10, 320, 88});  // moved, same size
    bar->setCenter({100, 100});
    test::drain();
    EXPECT_EQ(bar->layouts, 1) << "a move alone needs no layout";
}

TEST(ViewLayout, LayoutIfNeededRunsPendingLayoutsAtOnceAndOnlyOnce) {
    auto view = std::make_shared<CountingView>(Rect{0, 0, 100, 100});
    auto sub = std::make_shared<CountingView>(Rect{0, 0, 10, 10});
    view->addSubview(sub);
    view->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 1);
    EXPECT_EQ(sub->layouts, 1);
    view->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 1);
    view->setBounds({0, 0, 50, 50});
    view->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 2);
    EXPECT_EQ(sub->layouts, 1);
}

// ---- hit testing

TEST(ViewHitTest, SkipsHiddenTransparentAndNonInteractiveViews) {
    struct Case {
        const char* name;
        std::function<void(View&)> change;
        bool reachesTop;
    };
    std::vector<Case> cases = {
        {"plain", [](View&) {}, true},
        {"hidden", [](View& v) { v.setHidden(true); }, false},
        {"alphaBelowThreshold", [](View& v) { v.setAlpha(0.009); }, false},
        {"alphaAtThreshold", [](View& v) { v.setAlpha(0.01); }, true},
        {"interactionOff", [](View& v) { v.setUserInteractionEnabled(false); }, false},
    };
    for (auto& c : cases) {
        auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
        auto bottom = std::make_shared<View>(Rect{0, 0, 100, 100});
        auto top = std::make_shared<View>(Rect{10, 10, 50, 50});
        root->addSubview(bottom);
        root->addSubview(top);
        c.change(*top);
        auto hit = root->hitTest({20, 20});
        EXPECT_EQ(hit == top, c.reachesTop) << c.name;
        if (!c.reachesTop) {
            EXPECT_EQ(hit, bottom) << c.name;
        }
    }
}

TEST(ViewHitTest, ANonTouchableBadgeLetsTheTapReachTheButtonUnderIt) {
    auto root = std::make_shared<View>(Rect{0, 0, 200, 100});
    auto button = std::make_shared<Control>(Rect{10, 10, 40, 40});
    auto badge =
        std::make_shared<View>(Rect{30, 0, 20, 20});  // a subview of the button, over its corner
    badge->setUserInteractionEnabled(false);
    button->addSubview(badge);
    root->addSubview(button);
    EXPECT_EQ(root->hitTest({45, 15}), button);
    badge->setUserInteractionEnabled(true);
    EXPECT_EQ(root->hitTest({45, 15}), badge);
}

TEST(ViewHitTest, SubviewsOutsideTheirSuperviewAreNotHit) {
    auto root = std::make_shared<View>(Rect{0, 0, 200, 200});
    auto small = std::make_shared<View>(Rect{0, 0, 50, 50});
    auto overhang = std::make_shared<View>(Rect{40, 40, 50, 50});
    small->addSubview(overhang);
    root->addSubview(small);
    EXPECT_EQ(root->hitTest({45, 45}), overhang);
    EXPECT_EQ(root->hitTest({70, 70}), root) << "the point is outside the parent";
}

TEST(ViewHitTest, ADisabledControlTakesNoTouch) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto control = std::make_shared<Control>(Rect{0, 0, 50, 50});
    root->addSubview(control);
    control->setEnabled(false);
    EXPECT_EQ(root->hitTest({10, 10}), root);
}

// ---- geometry and conversion

TEST(ViewGeometry, AScaleTransformShrinksTheFrameAroundTheCenter) {
    auto v = std::make_shared<View>(Rect{0, 0, 100, 200});
    v->setTransform(AffineTransform::makeScale(0.76, 0.76));
    EXPECT_NEAR(v->frame().x(), 12, 1e-9);
    EXPECT_NEAR(v->frame().y(), 24, 1e-9);
    EXPECT_NEAR(v->frame().width(), 76, 1e-9);
    EXPECT_EQ(v->bounds().size, (Size{100, 200}));
    v->setTransform(AffineTransform::identity());
    EXPECT_EQ(v->frame(), (Rect{0, 0, 100, 200}));
}

TEST(ViewGeometry, ConvertRectThroughAScaledSuperview) {
    auto root = std::make_shared<View>(Rect{0, 0, 1000, 1000});
    auto page = std::make_shared<View>(Rect{100, 100, 200, 200});
    page->setTransform(AffineTransform::makeScale(0.5, 0.5));  // frame (150,150,100,100)
    auto close = std::make_shared<View>(Rect{0, 0, 40, 40});
    page->addSubview(close);
    root->addSubview(page);
    Rect r = root->convertRectFromView(close->frame(), page.get());
    EXPECT_NEAR(r.x(), 150, 1e-9);
    EXPECT_NEAR(r.y(), 150, 1e-9);
    EXPECT_NEAR(r.width(), 20, 1e-9);
    Rect back = page->convertRectFromView(r, root.get());
    EXPECT_NEAR(back.width(), 40, 1e-9);
    EXPECT_NEAR(back.x(), 0, 1e-9);
    // and bounds origins shift what lies inside
    auto scroller = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto content = std::make_shared<View>(Rect{0, 50, 10, 10});
    scroller->addSubview(content);
    scroller->setBounds({0, 40, 100, 100});
    EXPECT_EQ(scroller->convertPointToView({0, 50}, nullptr), (Point{0, 10}));
}

// ---- the tree and its hooks

class HookView : public View {
  public:
    explicit HookView(std::vector<std::string>& log, std::string name)
        : log_(log), name_(std::move(name)) {}
    void willMoveToSuperview(const std::shared_ptr<View>& s) override {
        log_.push_back(name_ + ".willMoveToSuperview(" + (s ? "view" : "null") + ")");
    }
    void didMoveToSuperview() override { log_.push_back(name_ + ".didMoveToSuperview"); }
    void willMoveToWindow(const std::shared_ptr<Window>& w) override {
        log_.push_back(name_ + ".willMoveToWindow(" + (w ? "window" : "null") + ")");
    }
    void didMoveToWindow() override { log_.push_back(name_ + ".didMoveToWindow"); }

  private:
    std::vector<std::string>& log_;
    std::string name_;
};

TEST(ViewTree, HooksComeInOrderAndReachSubviews) {
    std::vector<std::string> log;
    auto window = std::make_shared<Window>(Rect{0, 0, 100, 100});
    auto a = std::make_shared<HookView>(log, "a");
    auto b = std::make_shared<HookView>(log, "b");
    a->addSubview(b);
    log.clear();
    window->addSubview(a);
    EXPECT_EQ(log,
              (std::vector<std::string>{"a.willMoveToSuperview(view)", "a.willMoveToWindow(window)",
                                        "b.willMoveToWindow(window)", "a.didMoveToSuperview",
                                        "a.didMoveToWindow", "b.didMoveToWindow"}));
    EXPECT_EQ(b->window(), window);
    log.clear();
    a->removeFromSuperview();
    EXPECT_EQ(log,
              (std::vector<std::string>{"a.willMoveToSuperview(null)", "a.willMoveToWindow(null)",
                                        "b.willMoveToWindow(null)", "a.didMoveToSuperview",
                                        "a.didMoveToWindow", "b.didMoveToWindow"}));
    EXPECT_EQ(b->window(), nullptr);
}

TEST(ViewTree, OrderingTagsAndCycles) {
    auto root = std::make_shared<View>();
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
    a->setTag(1), b->setTag(2), c->setTag(3);
    root->addSubview(a);
    root->addSubview(b);
    root->insertSubviewBelow(c, a);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{c, a, b}));
    root->bringSubviewToFront(c);
    EXPECT_EQ(root->subviews().back(), c);
    root->addSubview(a);  // already a subview: moves to the front
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{b, c, a}));
    EXPECT_EQ(root->viewWithTag(3), c);
    EXPECT_EQ(root->viewWithTag(9), nullptr);

    a->addSubview(root);  // an ancestor cannot become a subview
    EXPECT_EQ(root->superview(), nullptr);
    EXPECT_TRUE(a->subviews().empty());

    auto other = std::make_shared<View>();
    other->addSubview(b);  // moving takes it from its old superview
    EXPECT_EQ(b->superview(), other);
    EXPECT_EQ(root->subviews().size(), 2u);
}

}  // namespace
}  // namespace kit
