// kit::Slider and kit::ScrubbingSlider: the value's range, the images by state, the track
// between the value images, and drags that follow the finger at the band's speed.
#include "kit/ui/Slider.h"

#include <gtest/gtest.h>

#include "kit/ui/Button.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/ScrubbingSlider.h"

namespace kit {
namespace {

// A single touch that went from `from` to `to`. The slider reads both places, so each step of a
// drag carries its own previous location and need not continue the last one.
Touches touchAt(Point from, Point to, TouchPhase phase) {
    Touch touch;
    touch.phase = phase;
    touch.previousWindowLocation = from;
    touch.windowLocation = to;
    return {touch};
}

// Checks clamping from both sides, then the choice of images, then the track's geometry, all on
// one slider whose state carries over from step to step.
TEST(SliderTest, TheValueStaysInItsRangeAndImagesFallBackToTheNormalState) {
    Slider slider(Rect{0, 0, 200, 40});
    slider.setMaximumValue(10);
    slider.setValue(12);
    EXPECT_EQ(slider.value(), 10);
    slider.setValue(-1);
    EXPECT_EQ(slider.value(), 0);
    slider.setValue(7);
    // Lowering the maximum below the current 7 must pull the value down with it.
    slider.setMaximumValue(5);
    EXPECT_EQ(slider.value(), 5);

    auto normal = Image::filled(10, 10, Color::redColor());
    auto highlighted = Image::filled(12, 12, Color::blueColor());
    slider.setThumbImage(normal, ControlState::normal);
    slider.setThumbImage(highlighted, ControlState::highlighted);
    // No image was stored for the disabled state, so the normal one answers.
    EXPECT_EQ(slider.thumbImageForState(ControlState::disabled), normal);
    EXPECT_EQ(slider.currentThumbImage(), normal);
    slider.setHighlighted(true);
    EXPECT_EQ(slider.currentThumbImage(), highlighted);
    // With neither a state's own image nor a normal one the answer is null, and drawing falls back
    // to plain fills.
    EXPECT_FALSE(slider.minimumTrackImageForState(ControlState::normal));

    // The track lies between the value images.
    EXPECT_EQ(slider.trackRectForBounds(slider.bounds()), (Rect{0, 18, 200, 4}));
    slider.setMinimumValueImage(Image::filled(15, 15, Color::greenColor()));
    slider.setMaximumValueImage(Image::filled(20, 20, Color::greenColor()));
    // 15 + 5 points go on the left and 20 + 5 on the right, which leaves 200 - 45 = 155;
    // vertically (40 - 4) / 2 = 18.
    EXPECT_EQ(slider.trackRectForBounds(slider.bounds()), (Rect{20, 18, 155, 4}));
    auto context = GraphicsContext::makeRecording({200, 40});
    slider.drawRect(*context, slider.bounds());
    // Two end images and the thumb; the track parts have no images and are filled.
    EXPECT_EQ(context->operationsNamed("drawImage").size(), 3u);
}

TEST(SliderTest, ADragFollowsTheFingerAtTheSpeedOfItsBand) {
    struct Case {
        double fingerOffTrack;  // points from the track's centre line
        float moved;            // value moved by a 20-point drag (range 0-100 over 200 points)
    };
    const std::vector<Case> plain = {{0, 10}, {60, 10}, {400, 10}};
    // The cases sit on both sides of the band limits at 50, 100 and 150 points. The expected moves
    // are the full 10, then a half, a quarter and a tenth of it, and negative offsets show that
    // above and below count alike.
    const std::vector<Case> scrubbing = {{0, 10},     {-49, 10},  {50, 5},    {99, 5},
                                         {100, 2.5f}, {-149, 2.5f}, {150, 1}, {400, 1}};
    auto check = [](Slider& slider, const std::vector<Case>& cases) {
        slider.setMaximumValue(100);
        for (const Case& c : cases) {
            SCOPED_TRACE(slider.className() + " " + std::to_string(c.fingerOffTrack));
            slider.setValue(50);
            int changes = 0;
            auto id = slider.addTarget([&](Control&) { ++changes; }, ControlEvent::valueChanged);
            const double y = 20 + c.fingerOffTrack;
            // The touch begins on the centre line and the next one is already at `y`. The vertical
            // jump must not change the value, as only the horizontal part is used.
            slider.touchesBegan(touchAt({100, 20}, {100, 20}, TouchPhase::began));
            slider.touchesMoved(touchAt({100, y}, {120, y}, TouchPhase::moved));
            EXPECT_FLOAT_EQ(slider.value(), 50 + c.moved);
            // The way back at the same height must undo the move exactly.
            slider.touchesMoved(touchAt({120, y}, {100, y}, TouchPhase::moved));
            EXPECT_FLOAT_EQ(slider.value(), 50);
            slider.touchesEnded(touchAt({100, y}, {100, y}, TouchPhase::ended));
            // One event for each of the two moves, and none for lifting the finger.
            EXPECT_EQ(changes, 2);
            // The action refers to this round's `changes`, so it must go before the next round
            // starts.
            slider.removeTarget(id);
        }
    };
    Slider slider(Rect{0, 0, 200, 40});
    check(slider, plain);
    ScrubbingSlider scrubber(Rect{0, 0, 200, 40});
    check(scrubber, scrubbing);
}

TEST(SliderTest, ANonContinuousSliderTellsOnceAtTheEndOfTheDrag) {
    Slider slider(Rect{0, 0, 200, 40});
    slider.setContinuous(false);
    int changes = 0;
    slider.addTarget([&](Control&) { ++changes; }, ControlEvent::valueChanged);
    slider.touchesBegan(touchAt({10, 20}, {10, 20}, TouchPhase::began));
    slider.touchesMoved(touchAt({10, 20}, {50, 20}, TouchPhase::moved));
    slider.touchesMoved(touchAt({50, 20}, {90, 20}, TouchPhase::moved));
    // The value has already moved twice here, but the event is held back until the finger lifts.
    EXPECT_EQ(changes, 0);
    slider.touchesEnded(touchAt({90, 20}, {90, 20}, TouchPhase::ended));
    EXPECT_EQ(changes, 1);
    // 80 points of a 200-point track on the default range of 0 to 1.
    EXPECT_FLOAT_EQ(slider.value(), 0.4f);
    // A touch that moved nothing tells nothing.
    slider.touchesBegan(touchAt({90, 20}, {90, 20}, TouchPhase::began));
    slider.touchesEnded(touchAt({90, 20}, {90, 20}, TouchPhase::ended));
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace kit
