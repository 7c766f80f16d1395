/*
 * Drives tap, long press, pan and swipe recognizers with simulated touches and checks which states
 * their actions see. The fixture puts a 40 point high row at y 500 in a window, so touches at
 * window y 520 land on its middle. attach adds a recognizer to that row whose action appends the
 * state's name to states. A gesture that fails leaves no entry there, since failed runs no
 * actions.
 */
#include <gtest/gtest.h>

#include "kit/foundation/TestDrain.h"
#include "kit/ui/LongPressGestureRecognizer.h"
#include "kit/ui/PanGestureRecognizer.h"
#include "kit/ui/SwipeGestureRecognizer.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

const char* name(GestureRecognizerState s) {
    switch (s) {
        case GestureRecognizerState::possible:
            return "possible";
        case GestureRecognizerState::began:
            return "began";
        case GestureRecognizerState::changed:
            return "changed";
        case GestureRecognizerState::ended:
            return "ended";
        case GestureRecognizerState::cancelled:
            return "cancelled";
        case GestureRecognizerState::failed:
            return "failed";
    }
    // Reached only by a value outside the enum; the switch names all six states.
    return "?";
}

class GestureRecognizersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, 320, 568});
        window->makeKeyAndVisible();
        row = std::make_shared<View>(Rect{0, 500, 320, 40});
        window->addSubview(row);
    }
    // R needs a constructor that takes an action. The action reads the state as it runs, so states
    // keeps the order of the changes, and it runs before a target that a test adds later.
    template <typename R>
    std::shared_ptr<R> attach() {
        auto r = std::make_shared<R>(
            [this](GestureRecognizer& g) { states.push_back(name(g.state())); });
        row->addGestureRecognizer(r);
        return r;
    }
    // Declared first and so destroyed last: the clock outlives the window and the row.
    test::ManualClockScope clock;
    std::shared_ptr<Window> window;
    std::shared_ptr<View> row;
    std::vector<std::string> states;
};

TEST_F(GestureRecognizersTest, TapEndsWhereTheFingerLifts) {
    auto tap = attach<TapGestureRecognizer>();
    test::tapAt({250, 520});
    EXPECT_EQ(states, (std::vector<std::string>{"ended"}));
    // The row starts at y 500, so window y 520 is 20 in the row.
    EXPECT_EQ(tap->locationInView(row.get()), (Point{250, 20}));
    // A delegate that refuses the touch keeps the recognizer out of it.
    GestureRecognizer::Delegate d;
    d.shouldReceiveTouch = [](GestureRecognizer&, const Touch&) { return false; };
    tap->setDelegate(d);
    test::tapAt({250, 520});
    // Still the one entry from the first tap.
    EXPECT_EQ(states.size(), 1u);
}

// The two presses bracket the minimum duration: 0.3 is too short, 1.0 is long enough. The second
// can begin only if the failed first one has been reset.
TEST_F(GestureRecognizersTest, LongPressBeginsOnlyAfterTheMinimumDuration) {
    attach<LongPressGestureRecognizer>();
    test::longPressAt({100, 520}, 0.3);
    EXPECT_TRUE(states.empty());  // lifted too early: failed, no action
    test::longPressAt({100, 520}, 1.0);
    EXPECT_EQ(states, (std::vector<std::string>{"began", "ended"}));
}

TEST_F(GestureRecognizersTest, PanReportsTranslationAndVelocityInTheViewsCoordinates) {
    auto pan = attach<PanGestureRecognizer>();
    row->setTransform(AffineTransform::makeScale(2, 2));  // the view's points are two window points
    std::vector<Point> translations;
    Point windowVelocity, viewVelocity;
    pan->addTarget([&](GestureRecognizer& g) {
        auto& p = static_cast<PanGestureRecognizer&>(g);
        translations.push_back(p.translationInView(row.get()));
        windowVelocity = p.velocityInView(nullptr);
        viewVelocity = p.velocityInView(row.get());
    });
    // At scale 2 the 100 window points are 50 row points and the speed of 500 becomes 250, so
    // mixing up the two coordinate spaces would show in the numbers.
    test::pan({100, 520}, {200, 520}, 4, {500, 0});
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), "began");
    EXPECT_EQ(states.back(), "ended");
    // The bounds skip the first and the last entry; the minimum of three above makes sure at least
    // one lies between them.
    for (std::size_t i = 1; i + 1 < states.size(); ++i) EXPECT_EQ(states[i], "changed");
    EXPECT_NEAR(translations.back().x, 50, 1e-9);
    EXPECT_NEAR(windowVelocity.x, 500, 1e-6);
    EXPECT_NEAR(viewVelocity.x, 250, 1e-6);
    // The translation can be set after the drag is over; zero in the row is zero in the window
    // too, whatever the scale.
    pan->setTranslation({0, 0}, row.get());
    EXPECT_EQ(pan->translationInView(nullptr), (Point{0, 0}));

    // A finger that rests before lifting ends the pan without speed.
    test::pan({100, 520}, {200, 520}, 4);
    // Holds what the last action call of the second pan wrote, replacing the 500 of the first.
    EXPECT_EQ(windowVelocity, (Point{0, 0}));

    // A finger that barely moves never begins a pan.
    states.clear();
    test::pan({100, 520}, {104, 520}, 2);
    EXPECT_TRUE(states.empty());
}

// A swipe ends when the required fingers go far enough the permitted way; another number of
// fingers, another way, or a tap, and it fails without its action.
TEST_F(GestureRecognizersTest, SwipeNeedsItsFingersAndItsDirection) {
    // permitted is a mask, so up | down accepts either way; swiped is the single way the fingers
    // move.
    struct Case {
        unsigned permitted;
        int required;
        unsigned swiped;
        int fingers;
        bool recognized;
    };
    const Case cases[] = {
        {SwipeDirection::right, 2, SwipeDirection::right, 2, true},
        {SwipeDirection::right, 2, SwipeDirection::left, 2, false},
        {SwipeDirection::right, 2, SwipeDirection::right, 1, false},
        {SwipeDirection::right, 2, SwipeDirection::right, 3, false},
        {SwipeDirection::left, 3, SwipeDirection::left, 3, true},
        {SwipeDirection::up | SwipeDirection::down, 1, SwipeDirection::down, 1, true},
        {SwipeDirection::up | SwipeDirection::down, 1, SwipeDirection::up, 1, true},
        {SwipeDirection::up, 2, SwipeDirection::right, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.permitted << "/" << c.required << " swiped " << c.swiped
                                        << " with " << c.fingers);
        // Walks a copy, because removal changes the row's list. A recognizer left from the
        // previous case would add its own entries to states.
        for (auto& r : std::vector(row->gestureRecognizers())) row->removeGestureRecognizer(r);
        states.clear();
        auto swipe = attach<SwipeGestureRecognizer>();
        swipe->setDirection(c.permitted);
        swipe->setNumberOfTouchesRequired(c.required);
        // The driver's result is true for the rejected swipes too; recognition shows in states
        // alone.
        EXPECT_TRUE(test::swipe(row, c.swiped, c.fingers));
        EXPECT_EQ(states, c.recognized ? std::vector<std::string>{"ended"} : std::vector<std::string>{});
        EXPECT_EQ(swipe->state(), GestureRecognizerState::possible) << "ready for the next touch";
    }
    for (auto& r : std::vector(row->gestureRecognizers())) row->removeGestureRecognizer(r);
    states.clear();
    attach<SwipeGestureRecognizer>();
    test::tap(row);
    EXPECT_TRUE(states.empty()) << "fingers that lift before moving far do not swipe";
}

}  // namespace
}  // namespace kit
