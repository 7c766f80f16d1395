// The upright navigation controller's answers to the platform.
#include "chrome/SGNavViewController.h"

#include <gtest/gtest.h>

#include "kit/ui/InterfaceOrientation.h"

namespace tavrin {
namespace {

// The numbers are compared raw, so a renumbered enum fails too: portrait is 1 as an orientation
// and 2 as a mask, which is 1 shifted left by 1.
TEST(SGNavViewControllerTest, NeverTurnsAndStaysInPortrait) {
    auto root = std::make_shared<kit::ViewController>();
    auto nav = SGNavViewController::withRootViewController(root);
    EXPECT_FALSE(nav->shouldAutorotate());
    EXPECT_EQ(nav->supportedInterfaceOrientations(), 2u);
    EXPECT_EQ(static_cast<int>(nav->preferredInterfaceOrientationForPresentation()), 1);
    EXPECT_EQ(nav->topViewController(), root);
}

}  // namespace
}  // namespace tavrin
