/*
 * Checks the button from the outside: which value shows in which state, that taps reach its
 * action, where image and title land, and how a template image is coloured. The layout and drawing
 * tests force layout themselves before they read frames or pixels. Expected positions are computed
 * from the same system font the label uses, so they hold whatever the font's metrics are.
 */
#include "kit/ui/Button.h"

#include <gtest/gtest.h>

#include "kit/foundation/TestDrain.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

std::shared_ptr<Image> square(const Color& c, int side = 10) {
    return Image::filled(side, side, c);
}

TEST(ButtonTest, StatesFallBackToNormal) {
    auto b = Button::withType(ButtonType::custom);
    auto plus = square(Color::redColor());
    auto pressed = square(Color::blueColor());
    b->setImage(plus);
    b->setTitle("0");
    b->setTitleColor(Color::whiteColor());
    EXPECT_EQ(b->currentImage(), plus);
    b->setHighlighted(true);
    EXPECT_EQ(b->currentImage(), plus);  // no highlighted image: the normal one
    b->setImage(pressed, ControlState::highlighted);
    EXPECT_EQ(b->currentImage(), pressed);
    // Asks the view as well as the button, to show that the new image was pushed into the subview.
    EXPECT_EQ(b->imageView()->image(), pressed);
    b->setSelected(true);  // highlighted + selected falls back to highlighted
    EXPECT_EQ(b->currentImage(), pressed);
    b->setHighlighted(false);
    b->setSelected(false);
    // Only the disabled state gets "1", so seeing it proves that disabling switched the title from
    // "0".
    b->setTitle("1", ControlState::disabled);
    b->setEnabled(false);
    EXPECT_EQ(b->currentTitle(), "1");
    EXPECT_EQ(b->titleLabel()->text(), "1");
    EXPECT_EQ(b->accessibilityLabel(), "1");
}

TEST(ButtonTest, TouchUpInsideReachesTheActionsAndTheBadgeDoesNotBlockIt) {
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 568});
    window->makeKeyAndVisible();
    auto b = std::make_shared<Button>(Rect{100, 100, 36, 36});
    window->addSubview(b);
    int taps = 0;
    b->addTarget([&](Control&) { ++taps; }, ControlEvent::touchUpInside);
    // A subview that takes no touches, half outside the button.
    auto badge = std::make_shared<View>(Rect{26, -10, 20, 20});
    badge->setUserInteractionEnabled(false);
    b->addSubview(badge);
    EXPECT_TRUE(test::tapAt({130, 105}));  // over the badge, inside the button
    EXPECT_EQ(taps, 1);
    b->setEnabled(false);
    // This point is the button's centre, so the count stays at 1 because the button is disabled
    // and not because the tap missed.
    test::tapAt({118, 118});
    EXPECT_EQ(taps, 1);
    test::drain();
}

TEST(ButtonTest, ContentIsAlignedAndMovedByItsInsets) {
    // The "New Tab" button: image then title, left-aligned, title inset 10 from the left.
    auto b = std::make_shared<Button>(Rect{0, 0, 200, 40});
    b->setImage(square(Color::whiteColor(), 16));
    b->setTitle("New Tab");
    const Font font = Font::systemFont(15);
    // Rounded up as the button does, since the widths are compared exactly.
    const double tw = std::ceil(font.widthOfText("New Tab"));
    const double th = std::ceil(font.lineHeight());

    struct Case {
        ControlContentHorizontalAlignment h;
        EdgeInsets titleInsets;
        double imageX;
        double titleX;
    };
    const double group = 16 + tw;
    // In the centred case with an inset, the title's area starts at 10 and is 190 wide, giving 10
    // + (190 - group) / 2 + 16, while the image stays where it was. On the right, the title ends
    // at 200 and the image begins at 200 - group.
    for (const Case& k :
         {Case{ControlContentHorizontalAlignment::left, {}, 0, 16},
          Case{ControlContentHorizontalAlignment::left, {0, 10, 0, 0}, 0, 26},
          Case{ControlContentHorizontalAlignment::center,
               {},
               (200 - group) / 2,
               (200 - group) / 2 + 16},
          Case{ControlContentHorizontalAlignment::center,
               {0, 10, 0, 0},
               (200 - group) / 2,
               10 + (190 - group) / 2 + 16},
          Case{ControlContentHorizontalAlignment::right, {}, 200 - group, 200 - tw}}) {
        b->setContentHorizontalAlignment(k.h);
        b->setTitleEdgeInsets(k.titleInsets);
        b->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(b->imageView()->frame().x(), k.imageX);
        EXPECT_DOUBLE_EQ(b->titleLabel()->frame().x(), k.titleX);
        EXPECT_DOUBLE_EQ(b->titleLabel()->frame().width(), tw);
        EXPECT_DOUBLE_EQ(b->titleLabel()->frame().y(), (40 - th) / 2);
    }
    b->setContentVerticalAlignment(ControlContentVerticalAlignment::top);
    // Top alignment puts the title at the top of its inset area, so y equals the top inset of 5.
    b->setTitleEdgeInsets({5, 5, 0, 0});
    b->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(b->titleLabel()->frame().y(), 5);
}

TEST(ButtonTest, TemplateImagesTakeTheTint) {
    auto window = std::make_shared<Window>(Rect{0, 0, 40, 40});
    auto b = std::make_shared<Button>(Rect{0, 0, 40, 40});
    window->addSubview(b);
    // A red source makes the check meaningful: as a template it lends only its shape, so no red
    // may remain once the tint is blue.
    b->setImage(
        square(Color::redColor(), 20)->withRenderingMode(ImageRenderingMode::alwaysTemplate));
    b->setTintColor(Color::blueColor());
    b->layoutIfNeeded();
    // The 20 point image is centred in 40 points and covers 10 to 30, so (20, 20) lies inside it
    // and (2, 2) outside.
    auto c = GraphicsContext::makeImage({40, 40}, false, 1);
    b->render(*c);
    const Color centre = c->pixel(20, 20);
    EXPECT_NEAR(centre.blue, 1, 0.01);
    EXPECT_NEAR(centre.red, 0, 0.01);
    EXPECT_NEAR(c->pixel(2, 2).alpha, 0, 0.01);  // outside the image
}

}  // namespace
}  // namespace kit
