// kit::Toast: the activity indicator shown and hidden on a view, and a message that goes away
// after its duration on the run loop's clock.
#include "kit/ui/Toast.h"

#include <gtest/gtest.h>

#include "kit/foundation/TestDrain.h"

namespace kit {
namespace {

TEST(ToastTest, ActivityIndicatorIsShownOnceAndHidden) {
    auto view = std::make_shared<View>(Rect{0, 0, 320, 480});
    EXPECT_FALSE(Toast::toastActivity(*view));
    Toast::makeToastActivity(*view);
    Toast::makeToastActivity(*view);
    auto shown = Toast::toastActivity(*view);
    ASSERT_TRUE(shown);
    EXPECT_EQ(view->subviews().size(), 1u);
    EXPECT_EQ(shown->className(), "ToastActivity");
    EXPECT_EQ(shown->frame().x() + shown->frame().width() / 2, 160);
    Toast::hideToastActivity(*view);
    EXPECT_FALSE(Toast::toastActivity(*view));
    EXPECT_TRUE(view->subviews().empty());
    Toast::hideToastActivity(*view);  // nothing to hide
}

TEST(ToastTest, MessageStaysForItsDurationAtItsPosition) {
    test::ManualClockScope clock;
    auto view = std::make_shared<View>(Rect{0, 0, 320, 480});
    struct Case {
        Toast::Position position;
        bool inUpperHalf;
    };
    for (const Case& c : {Case{Toast::Position::top, true}, Case{Toast::Position::bottom, false}}) {
        auto toast = Toast::makeToast(*view, "Saved", 2.0, c.position);
        EXPECT_EQ(toast->message(), "Saved");
        EXPECT_EQ(toast->frame().y() < 240, c.inUpperHalf);
        EXPECT_EQ(toast->superview(), view);
        clock.advance(1.9);
        test::drain();
        EXPECT_EQ(toast->superview(), view);
        clock.advance(0.2);
        test::drain();
        EXPECT_FALSE(toast->superview());
    }
}

}  // namespace
}  // namespace kit
