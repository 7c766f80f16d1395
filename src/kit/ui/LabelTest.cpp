/*
 * Checks a label's sizing, wrapping, font shrinking and drawing against measurements taken
 * straight from the same font, so no glyph metrics are hard-coded. The first two tests compare
 * sizeToFit and sizeThatFits with the font's own results, and the third asks fittingFont for a
 * size between bounds. The last one renders into an image and reads the pixels back.
 */
#include "kit/ui/Label.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kit/ui/GraphicsContext.h"

namespace kit {
namespace {

TEST(LabelTest, SizeToFitMeasuresWithTheFontRoundedUp) {
    auto label = std::make_shared<Label>(Rect{5, 65, 10, 10});
    label->setFont(*Font::withName("HelveticaNeue-UltraLight", 19));
    label->setText("3 Failed Passcode Attempts");
    label->sizeToFit();
    const Size s = label->font().sizeOfText("3 Failed Passcode Attempts");
    // The origin must survive while the 10 by 10 size is replaced. A measured width of 200.3 would
    // have to give 201.
    EXPECT_EQ(label->frame(), (Rect{5, 65, std::ceil(s.width), std::ceil(s.height)}));

    label->setText("");
    label->sizeToFit();
    EXPECT_EQ(label->frame().size, (Size{0, 0}));
}

TEST(LabelTest, MultipleLinesWrapWithinTheWidth) {
    auto label = std::make_shared<Label>(Rect{0, 0, 120, 10});
    const Font font = *Font::withName("HelveticaNeue", 17);
    label->setFont(font);
    label->setNumberOfLines(0);
    label->setText("Enter your old passcode to change it");
    // The proposed height of 0 is no limit: the result must still hold all the wrapped lines.
    const Size fit = label->sizeThatFits({120, 0});
    const auto lines = font.lines(label->text(), 120, LineBreakMode::truncateTail, 0);
    // With a single line the height check below would pass without any wrapping.
    ASSERT_GT(lines.size(), 1u);
    EXPECT_EQ(fit.height, std::ceil(font.lineHeight() * static_cast<double>(lines.size())));
    EXPECT_LE(fit.width, 120);
    label->setNumberOfLines(1);
    EXPECT_EQ(label->sizeThatFits({120, 0}).width, std::ceil(font.widthOfText(label->text())));
}

TEST(LabelTest, AdjustingToFitShrinksDownToTheMinimum) {
    auto label = std::make_shared<Label>(Rect{0, 0, 100, 30});
    label->setFont(Font::systemFont(20));
    label->setText("a rather long title for a tab");
    EXPECT_EQ(label->fittingFont(100).pointSize(), 20);  // off: the font stays
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(5);
    const Font fitted = label->fittingFont(100);
    EXPECT_LT(fitted.pointSize(), 20);
    EXPECT_GE(fitted.pointSize(), 5);
    EXPECT_LE(fitted.widthOfText(label->text()), 100);
    // The minimum wins over the fit: the font stops at 15 even if the text is then still wider
    // than 100.
    label->setMinimumFontSize(15);
    EXPECT_EQ(label->fittingFont(100).pointSize(), 15);
}

TEST(LabelTest, TakesNoTouchesAndDrawsItsShadowAtTheOffset) {
    auto parent = std::make_shared<View>(Rect{0, 0, 100, 40});
    auto label = std::make_shared<Label>(Rect{0, 0, 100, 40});
    parent->addSubview(label);
    EXPECT_EQ(parent->hitTest({10, 10}), parent);

    label->setFont(Font::boldSystemFont(30));
    label->setText("I");
    label->setTextColor(Color::whiteColor());
    label->setShadowColor(Color::blackColor());
    label->setShadowOffset({0, 8});
    auto c = GraphicsContext::makeImage({100, 40}, false, 1);
    label->render(*c);
    // The lowest inked row is black shadow, the highest white text.
    int top = -1, bottom = -1;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 20; ++x) {
            // The threshold skips faint, antialiased edge pixels, whose colour would blur the
            // comparison of white and black.
            if (c->pixel(x, y).alpha > 0.9) {
                if (top < 0) top = y;
                bottom = y;
            }
        }
    }
    ASSERT_GE(top, 0);
    auto inkAt = [&](int y) {
        for (int x = 0; x < 20; ++x) {
            if (c->pixel(x, y).alpha > 0.9) return c->pixel(x, y);
        }
        return Color::clearColor();
    };
    // Red alone tells white (1) from black (0). The offset of 8 puts the shadow's last row below
    // the text's, so the bottom row is pure shadow.
    EXPECT_NEAR(inkAt(top).red, 1, 0.05);
    EXPECT_NEAR(inkAt(bottom).red, 0, 0.05);
}

}  // namespace
}  // namespace kit
