#include "kit/ui/TestDriver.h"

#include <gtest/gtest.h>

#include "kit/device/Device.h"
#include "kit/foundation/TestDrain.h"
#include "kit/ui/Control.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/LongPressGestureRecognizer.h"
#include "kit/ui/PanGestureRecognizer.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

using Log = std::vector<std::string>;

class TestDriverTest : public test::KeyWindowTest {
  protected:
    Log log;
};

// A tile as the new-tab page has them: a tap and a long press on one view.
TEST_F(TestDriverTest, TapAndLongPressReachOnlyTheirOwnRecognizer) {
    auto tile = std::make_shared<Control>(Rect{100, 100, 200, 150});
    tile->addTarget([&](Control&) { log.push_back("touchUpInside"); }, ControlEvent::touchUpInside);
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& r) {
        if (r.state() == GestureRecognizerState::ended) log.push_back("tap");
    });
    auto press = std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& r) {
        if (r.state() == GestureRecognizerState::began) log.push_back("longPress began");
        if (r.state() == GestureRecognizerState::ended) log.push_back("longPress ended");
    });
    tile->addGestureRecognizer(tap);
    tile->addGestureRecognizer(press);
    root->view()->addSubview(tile);

    EXPECT_TRUE(test::tap(tile));
    EXPECT_EQ(log, Log{"tap"}) << "the recognizer took the touch away from the control";
    log.clear();
    EXPECT_TRUE(test::longPress(tile, 1.0));
    EXPECT_EQ(log, (Log{"longPress began", "longPress ended"}));
    log.clear();
    EXPECT_TRUE(test::tap(tile)) << "recognizers are ready again after a gesture";
    EXPECT_EQ(log, Log{"tap"});
}

TEST_F(TestDriverTest, APanMovesThroughItsStatesAndEndsAtTheGivenSpeed) {
    auto strip = std::make_shared<View>(Rect{0, 0, 768, 300});
    Point translation, velocity;
    std::vector<GestureRecognizerState> states;
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) {
        auto& p = static_cast<PanGestureRecognizer&>(r);
        if (states.empty() || states.back() != r.state()) states.push_back(r.state());
        translation = p.translationInView(strip.get());
        velocity = p.velocityInView(strip.get());
    });
    strip->addGestureRecognizer(pan);
    root->view()->addSubview(strip);
    EXPECT_TRUE(test::pan({100, 100}, {400, 100}, 10, {1500, 0}));
    EXPECT_EQ(states, (std::vector<GestureRecognizerState>{GestureRecognizerState::began,
                                                           GestureRecognizerState::changed,
                                                           GestureRecognizerState::ended}));
    EXPECT_NEAR(translation.x, 300, 1e-9);
    EXPECT_NEAR(translation.y, 0, 1e-9);
    EXPECT_NEAR(velocity.x, 1500, 1e-6);
}

TEST_F(TestDriverTest, ARecognizerWhoseDelegateDeclinesTheTouchLeavesItToTheControl) {
    auto panel = std::make_shared<View>(Rect{0, 0, 768, 500});
    auto button = std::make_shared<Control>(Rect{10, 10, 50, 50});
    button->addTarget([&](Control&) { log.push_back("button"); }, ControlEvent::touchUpInside);
    panel->addSubview(button);
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& r) {
        if (r.state() == GestureRecognizerState::ended) log.push_back("panel tap");
    });
    GestureRecognizer::Delegate d;
    d.shouldReceiveTouch = [](GestureRecognizer&, const Touch& t) {
        return !std::dynamic_pointer_cast<Control>(t.view.lock());
    };
    tap->setDelegate(d);
    panel->addGestureRecognizer(tap);
    root->view()->addSubview(panel);

    EXPECT_TRUE(test::tap(button));
    EXPECT_TRUE(test::tapAt({300, 300}));
    EXPECT_EQ(log, (Log{"button", "panel tap"}));
}

TEST_F(TestDriverTest, FindsViewsByLabelAndTagFrontmostFirstAndSkipsHiddenOnes) {
    auto back = std::make_shared<View>(Rect{0, 0, 10, 10});
    back->setAccessibilityLabel("Edit");
    back->setTag(7);
    auto front = std::make_shared<View>(Rect{0, 0, 10, 10});
    front->setAccessibilityLabel("Edit");
    auto hidden = std::make_shared<View>(Rect{0, 0, 10, 10});
    hidden->setAccessibilityLabel("Secret");
    hidden->setHidden(true);
    root->view()->addSubview(back);
    root->view()->addSubview(front);
    root->view()->addSubview(hidden);
    EXPECT_EQ(test::findView("Edit"), front);
    EXPECT_EQ(test::findViewWithTag(7), back);
    EXPECT_EQ(test::findView("Secret"), nullptr);
    EXPECT_EQ(test::findView("Missing"), nullptr);

    auto lines = test::dumpViewTree();
    ASSERT_EQ(lines.size(), 4u) << "window, root view and two visible views";
    EXPECT_EQ(lines[0], "Window (0,0,768,1024)");
    EXPECT_EQ(lines[2], "    View (0,0,10,10) #7");
    EXPECT_EQ(test::dumpViewTree(nullptr, true).size(), 5u);
    EXPECT_NE(test::dumpViewTree(nullptr, true)[4].find("hidden"), std::string::npos);
}

TEST_F(TestDriverTest, RendersTheScreenToPixels) {
    root->view()->setBackgroundColor(Color::whiteColor());
    auto red = std::make_shared<View>(Rect{100, 100, 50, 50});
    red->setBackgroundColor(Color::redColor());
    auto faded = std::make_shared<View>(Rect{200, 100, 50, 50});
    faded->setBackgroundColor(Color::blueColor());
    faded->setAlpha(0.5);
    auto hidden = std::make_shared<View>(Rect{300, 100, 50, 50});
    hidden->setBackgroundColor(Color::blackColor());
    hidden->setHidden(true);
    for (auto& v : {red, faded, hidden}) root->view()->addSubview(v);

    auto at = [&](Point p) { return test::pixelOf(*window, p).value_or(Color::clearColor()); };
    EXPECT_EQ(at({120, 120}), Color::redColor());
    EXPECT_EQ(at({10, 10}), Color::whiteColor());
    EXPECT_EQ(at({320, 120}), Color::whiteColor()) << "a hidden view draws nothing";
    Color half = at({220, 120});
    EXPECT_NEAR(half.red, 0.5, 0.01);
    EXPECT_NEAR(half.blue, 1.0, 0.01);
    EXPECT_FALSE(test::pixelOf(*window, {-1, 0}));
}

TEST_F(TestDriverTest, RotationFollowsWhatTheTopControllerAllows) {
    struct PortraitOnly : ViewController {
        unsigned supportedInterfaceOrientations() const override {
            return InterfaceOrientationMask::portrait;
        }
    };
    EXPECT_TRUE(test::rotate());
    EXPECT_EQ(window->bounds().size, (Size{1024, 768}));
    EXPECT_EQ(root->view()->frame(), (Rect{0, 0, 1024, 768}));
    EXPECT_TRUE(test::rotate());
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::portrait);

    auto modal = std::make_shared<PortraitOnly>();
    root->presentViewController(modal, false);
    clock.advance(0);
    EXPECT_FALSE(test::rotate());
    EXPECT_EQ(window->bounds().size, (Size{768, 1024}));
}

TEST_F(TestDriverTest, TheChainNamesEveryPresentedController) {
    auto sheet = std::make_shared<ViewController>();
    sheet->setTitle("Settings");
    sheet->setModalPresentationStyle(ModalPresentationStyle::formSheet);
    root->presentViewController(sheet, false);
    clock.advance(0);
    EXPECT_EQ(
        test::presentedChain(),
        (std::vector<std::string>{"ViewController", "ViewController \"Settings\" (formSheet)"}));
}

}  // namespace
}  // namespace kit
