/*
 * Checks badge sizing by comparing badges that differ in text or scale, then renders one and
 * samples a pixel to confirm the fill colour. Sizes are compared with each other rather than with
 * fixed numbers, so the test does not depend on exact font metrics.
 */
#include "kit/ui/BadgeView.h"

#include <gtest/gtest.h>

#include "kit/ui/GraphicsContext.h"

namespace kit {
namespace {

TEST(BadgeViewTest, IsSizedToItsTextAndScale) {
    auto one = BadgeView::make("3", Color::whiteColor(), Color::redColor(), true,
                               Color::whiteColor(), 0.8, true);
    auto many = BadgeView::make("128", Color::whiteColor(), Color::redColor(), true,
                                Color::whiteColor(), 0.8, true);
    auto big = BadgeView::make("3", Color::whiteColor(), Color::redColor(), true,
                               Color::whiteColor(), 1.6, true);
    EXPECT_EQ(one->frame().width(), one->frame().height());  // never narrower than high
    EXPECT_GT(many->frame().width(), one->frame().width());
    EXPECT_EQ(many->frame().height(), one->frame().height());
    EXPECT_GT(big->frame().height(), one->frame().height());
    EXPECT_EQ(one->font().pointSize(), 12 * 0.8);
    one->setText("42");
    // setText must have resized the badge by itself, since nothing here calls autoSize.
    EXPECT_EQ(one->frame().size, one->sizeThatFits({}));

    // The fill is the inset colour.
    auto c = GraphicsContext::makeImage(many->bounds().size, false, 1);
    many->render(*c);
    // The sample avoids the white parts. At scale 0.8 the frame reaches 2.1 points up from the
    // bottom edge, and the sheen ends at mid-height.
    const Color fill = c->pixel(static_cast<int>(many->bounds().width() / 2) - 8,
                                static_cast<int>(many->bounds().height()) - 5);
    EXPECT_NEAR(fill.red, 1, 0.05);
    EXPECT_NEAR(fill.green, 0, 0.05);
}

}  // namespace
}  // namespace kit
