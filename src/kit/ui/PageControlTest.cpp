/*
 * Checks that the page stays inside the count and that taps move it. The first test uses the
 * setters alone. The second puts the control in a key window, taps at window positions and records
 * the page each valueChanged handler sees.
 */
#include "kit/ui/PageControl.h"

#include <gtest/gtest.h>

#include "kit/foundation/TestDrain.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

TEST(PageControlTest, CurrentPageIsClampedWhenTheCountDrops) {
    PageControl pc;
    pc.setNumberOfPages(5);
    pc.setCurrentPage(4);
    pc.setNumberOfPages(3);
    EXPECT_EQ(pc.currentPage(), 2);
    pc.setNumberOfPages(0);
    EXPECT_EQ(pc.currentPage(), 0);
    pc.setNumberOfPages(4);
    EXPECT_EQ(pc.currentPage(), 0);  // raising the count keeps the page
    pc.setCurrentPage(9);
    EXPECT_EQ(pc.currentPage(), 3);
    pc.setCurrentPage(-2);
    EXPECT_EQ(pc.currentPage(), 0);
}

TEST(PageControlTest, TapsStepOnePageAndSendValueChangedOnlyOnAChange) {
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 568});
    window->makeKeyAndVisible();
    auto pc = std::make_shared<PageControl>(Rect{0, 543, 320, 25});
    window->addSubview(pc);
    pc->setNumberOfPages(3);
    std::vector<int> pages;
    pc->addTarget([&](Control& c) { pages.push_back(static_cast<PageControl&>(c).currentPage()); },
                  ControlEvent::valueChanged);
    pc->setCurrentPage(1);  // code sends nothing
    struct Step {
        double x;
        int page;
    };
    // The control's middle is x = 160. Starting from page 1, the taps give 2, 2, 1, 0, 0: the
    // second and the last hit an end, so five taps send three events.
    for (const Step& s : {Step{300, 2}, Step{300, 2}, Step{20, 1}, Step{20, 0}, Step{20, 0}}) {
        test::tapAt({s.x, 555});
        EXPECT_EQ(pc->currentPage(), s.page) << s.x;
    }
    EXPECT_EQ(pages, (std::vector<int>{2, 1, 0}));
    test::drain();
}

}  // namespace
}  // namespace kit
