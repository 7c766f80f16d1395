/*
 * Checks the fraction the bar keeps, then renders a bar into an image and reads single pixels to
 * see where the fill ends.
 */
#include "kit/ui/ProgressView.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kit/ui/GraphicsContext.h"

namespace kit {
namespace {

TEST(ProgressViewTest, KeepsItsProgressBetweenEmptyAndFull) {
    ProgressView bar({0, 0, 100, 4});
    EXPECT_EQ(bar.progress(), 0.0f);
    EXPECT_FALSE(bar.isUserInteractionEnabled());
    // The cases run in order on one bar, so the last one, 0.25, is the value debugDetails() must
    // print below.
    const std::pair<float, float> cases[] = {
        {0.5f, 0.5f}, {1.0f, 1.0f}, {1.5f, 1.0f}, {-0.25f, 0.0f}, {std::nanf(""), 0.0f}, {0.25f, 0.25f}};
    for (const auto& [given, kept] : cases) {
        // Asking for animation must not delay the new value: progress() is read straight after.
        bar.setProgress(given, true);
        EXPECT_EQ(bar.progress(), kept) << given;
    }
    EXPECT_EQ(bar.debugDetails(), std::vector<std::string>{"progress=0.25"});
    bar.setHidden(true);
    EXPECT_TRUE(bar.isHidden());

    // Without a height of its own it is a thin bar.
    EXPECT_EQ(ProgressView(Rect{0, 0, 80, 0}).frame().height(), ProgressView::kDefaultHeight);
}

TEST(ProgressViewTest, FillsFromTheLeftAsFarAsItsProgress) {
    ProgressView bar({0, 0, 100, 4});
    bar.setProgressTintColor(Color::redColor());
    bar.setTrackTintColor(Color::whiteColor());
    bar.setProgress(0.25f);
    auto c = GraphicsContext::makeImage(bar.bounds().size, false, 1);
    bar.render(*c);
    // A quarter of 100 fills x from 0 to 25, so x = 10 lies in the fill and x = 60 in the bare
    // track. Red is 1 in both colours; green, 0 against 1, tells them apart.
    const Color done = c->pixel(10, 2);
    const Color rest = c->pixel(60, 2);
    EXPECT_NEAR(done.red, 1, 0.05);
    EXPECT_NEAR(done.green, 0, 0.05);
    EXPECT_NEAR(rest.green, 1, 0.05);
}

}  // namespace
}  // namespace kit
