#include "kit/ui/ImageView.h"

#include <gtest/gtest.h>

namespace kit {
namespace {

TEST(ImageViewTest, ContentModesPlaceTheImage) {
    // A 40 x 20 image in a 100 x 100 view.
    auto view = std::make_shared<ImageView>(Rect{0, 0, 100, 100});
    view->setImage(Image::filled(40, 20, Color::redColor()));
    struct Case {
        ContentMode mode;
        Rect expected;
    };
    for (const Case& k :
         {Case{ContentMode::scaleToFill, {0, 0, 100, 100}},
          Case{ContentMode::scaleAspectFit, {0, 25, 100, 50}},
          Case{ContentMode::scaleAspectFill, {-50, 0, 200, 100}},
          Case{ContentMode::center, {30, 40, 40, 20}}, Case{ContentMode::topLeft, {0, 0, 40, 20}},
          Case{ContentMode::bottomRight, {60, 80, 40, 20}}}) {
        view->setContentMode(k.mode);
        EXPECT_EQ(view->imageRectForBounds(view->bounds()), k.expected) << static_cast<int>(k.mode);
    }
    EXPECT_FALSE(view->isUserInteractionEnabled());
    ImageView sized(Image::filled(6, 4, Color::redColor(), 2));
    EXPECT_EQ(sized.frame(), (Rect{0, 0, 3, 2}));
}

}  // namespace
}  // namespace kit
