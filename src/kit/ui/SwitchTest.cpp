// The switch: flipped by a tap (the driver's and the console's), drawn by its state.
#include "kit/ui/Switch.h"

#include <gtest/gtest.h>

#include <sstream>

#include "kit/ui/Console.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/TestDriver.h"

namespace kit {
namespace {

// Puts a tagged switch into the root view and records the state that each valueChanged action
// sees, so `seen` shows both how often the event came and with which value.
class SwitchTest : public test::KeyWindowTest {
  protected:
    void SetUp() override {
        test::KeyWindowTest::SetUp();
        // The size of 200 x 200 is deliberately not the switch's own; the first test expects only
        // the origin to survive.
        control = std::make_shared<Switch>(Rect{100, 100, 200, 200});
        control->setTag(77);
        control->addTarget([this](Control& c) { seen.push_back(static_cast<Switch&>(c).isOn()); },
                           ControlEvent::valueChanged);
        root->view()->addSubview(control);
    }
    std::shared_ptr<Switch> control;
    std::vector<bool> seen;
};

TEST_F(SwitchTest, KeepsItsSizeAndOnlyATapSendsTheChange) {
    EXPECT_EQ(control->frame(), (Rect{100, 100, Switch::kWidth, Switch::kHeight}));
    control->setOn(true);
    EXPECT_TRUE(control->isOn());
    EXPECT_TRUE(seen.empty());
    // The switch was set on from code, so the first tap turns it off and the second on again.
    ASSERT_TRUE(test::tap(control));
    ASSERT_TRUE(test::tap(control));
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    // A disabled switch must neither flip nor send, so `seen` stays at two entries.
    control->setEnabled(false);
    test::tap(control);
    EXPECT_TRUE(control->isOn());
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(SwitchTest, TheConsoleTapsItByItsTag) {
    // Three taps from off must end at on, with each step seen by the action.
    std::istringstream in("tap #77\ntap #77\ntap #77\n");
    std::ostringstream out;
    Console console(out);
    EXPECT_EQ(console.run(in), 0) << out.str();
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(control->isOn());
}

TEST_F(SwitchTest, IsDrawnGreenWithTheKnobRightWhenOnAndGreyWithItLeftWhenOff) {
    struct Case {
        bool on;
        double knobX;   // a point inside the knob
        double trackX;  // a point of the track beside the knob
    };
    // The knob covers 22 to 49 when on and 2 to 29 when off, so each `trackX` lies on bare track
    // at the other side.
    for (const Case& c : {Case{true, 38, 10}, Case{false, 13, 40}}) {
        control->setOn(c.on);
        auto image = GraphicsContext::makeImage({Switch::kWidth, Switch::kHeight}, false, 1);
        control->render(*image);
        const Color knob = image->pixel(c.knobX, 15);
        const Color track = image->pixel(c.trackX, 15);
        EXPECT_NEAR(knob.red, 1, 0.01) << c.on;
        EXPECT_NEAR(knob.green, 1, 0.01) << c.on;
        if (c.on) {
            // Green must clearly outweigh red when on; when off the two must match, as in a grey,
            // and stay darker than the white knob.
            EXPECT_GT(track.green, track.red + 0.3);
        } else {
            EXPECT_NEAR(track.green, track.red, 0.01);
            EXPECT_LT(track.red, 0.9);
        }
    }
}

}  // namespace
}  // namespace kit
