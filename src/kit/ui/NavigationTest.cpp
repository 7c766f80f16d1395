// Bars and their items: the toolbar's layout, the bar buttons' actions, the
// standalone navigation bar, and the rotation calls a controller hears.
#include <gtest/gtest.h>

#include "kit/device/Device.h"
#include "kit/foundation/TestDrain.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/BarItemButton.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/Toolbar.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

using Log = std::vector<std::string>;

// Device settings are shared by the whole process, so they are reset before and after each test;
// the rotation test, for one, changes the system version. Callbacks append to log, which lets a
// test compare both the calls and their order.
class NavigationTest : public ::testing::Test {
  protected:
    void SetUp() override { Device::resetToDefaults(); }
    void TearDown() override {
        test::drain();
        Device::resetToDefaults();
    }
    // Puts a controller in a visible window and returns the window, which the test keeps in a
    // local so that it lives as long as the test needs it.
    std::shared_ptr<Window> show(const std::shared_ptr<ViewController>& root) {
        auto w = std::make_shared<Window>();
        w->setRootViewController(root);
        w->makeKeyAndVisible();
        // Time comes from the manual clock, so a second is advanced by hand to let the initial
        // display settle.
        clock.advance(1);
        return w;
    }
    test::ManualClockScope clock;
    Log log;
};

// Lays out a 400 point toolbar holding back, a flexible space, a fixed space of 30 and done. With
// a margin of 8 at each end, back starts at 8 and done ends at 392, and the flexible space takes
// up what is left between them.
TEST_F(NavigationTest, ToolbarSpacesShareTheRoomAndButtonsCallTheirItems) {
    auto root = std::make_shared<ViewController>();
    auto window = show(root);
    auto bar = std::make_shared<Toolbar>(Rect{0, 0, 400, 44});
    auto back = BarButtonItem::makeTitled("Back", BarButtonItemStyle::plain,
                                          [&](BarButtonItem&) { log.push_back("back"); });
    auto done = BarButtonItem::makeSystem(BarButtonSystemItem::done,
                                          [&](BarButtonItem&) { log.push_back("done"); });
    auto fixed = BarButtonItem::makeFixedSpace(30);
    bar->setItems({back, BarButtonItem::makeFlexibleSpace(), fixed, done});
    root->view()->addSubview(bar);
    bar->layoutIfNeeded();

    auto backButton = test::findView("Back");
    auto doneButton = test::findView("Done");
    ASSERT_TRUE(backButton && doneButton);
    EXPECT_EQ(backButton->frame().x(), 8);
    EXPECT_EQ(doneButton->frame().maxX(), 400 - 8)
        << "the flexible space pushes the rest to the right edge";
    EXPECT_TRUE(test::tap(doneButton));
    done->setEnabled(false);
    bar->layoutIfNeeded();
    // Compares view pointers, so a button rebuilt during layout would fail here even if it looked
    // the same.
    EXPECT_EQ(test::findView("Done"), doneButton) << "an item keeps its button";
    // The result of this tap is not checked; the log below, with a single "done", is what proves
    // the action did not run.
    test::tap(doneButton);
    EXPECT_TRUE(test::tap(backButton));
    EXPECT_EQ(log, (Log{"done", "back"})) << "a disabled item does nothing";
}

// Uses a bar without any navigation controller, so the bar itself has to pop its item when back is
// tapped.
TEST_F(NavigationTest, AStandaloneBarShowsItsTopItemAndPopsOnBack) {
    auto root = std::make_shared<ViewController>();
    auto window = show(root);
    auto bar = std::make_shared<NavigationBar>(Rect{0, 0, 768, 44});
    root->view()->addSubview(bar);
    auto first = std::make_shared<NavigationItem>("Passcode");
    auto second = std::make_shared<NavigationItem>("Enter Passcode");
    second->setRightBarButtonItem(BarButtonItem::makeSystem(
        BarButtonSystemItem::cancel, [&](BarButtonItem&) { log.push_back("cancel"); }));
    bar->setItems({first, second});
    bar->layoutIfNeeded();
    // Only the second, topmost item's title is reported.
    EXPECT_EQ(bar->debugDetails(), std::vector<std::string>{"title=\"Enter Passcode\""});
    EXPECT_TRUE(test::tap(test::findView("Cancel")));
    EXPECT_EQ(log, Log{"cancel"});

    NavigationBar::Delegate d;
    d.shouldPopItem = [&](NavigationBar&, NavigationItem& item) {
        log.push_back("shouldPop " + item.title());
        // Returning true allows the pop; the logged title shows that the item being removed is the
        // one passed in, not the one below.
        return true;
    };
    bar->setDelegate(d);
    EXPECT_TRUE(test::tap(test::findView("Passcode")))
        << "the back button is titled after the item below";
    EXPECT_EQ(bar->topItem(), first);
    EXPECT_EQ(log.back(), "shouldPop Enter Passcode");
    // The Cancel button belonged to the popped item, and a layout pass is run before checking that
    // it has gone.
    bar->layoutIfNeeded();
    EXPECT_FALSE(test::findView("Cancel"));
}

TEST_F(NavigationTest, TheNavigationControllersBackButtonPopsTheTopController) {
    auto list = std::make_shared<ViewController>();
    list->setTitle("Bookmarks");
    auto nav = NavigationController::withRootViewController(list);
    // Checked before any window exists, because the factory adopts the root without waiting for
    // the view to load.
    EXPECT_EQ(list->parentViewController(), nav);
    auto window = show(nav);
    auto edit = std::make_shared<ViewController>();
    edit->setTitle("Edit Bookmark");
    nav->pushViewController(edit, true);
    // Matches the push duration of 0.3 seconds, so the transition has completed before back is
    // tapped. The same step follows the pop.
    clock.advance(0.3);
    EXPECT_TRUE(test::tap(test::findView("Bookmarks")));
    clock.advance(0.3);
    EXPECT_EQ(nav->topViewController(), list);
    EXPECT_EQ(edit->parentViewController(), nullptr);
}

// Records both families of rotation callbacks, so one class serves each system version and an
// unexpected call from the other family would show up in the log.
class Rotating : public ViewController {
  public:
    explicit Rotating(Log& log) : log_(log) {}
    void willRotateToInterfaceOrientation(InterfaceOrientation o, double) override {
        log_.push_back("willRotate " + toString(o));
    }
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation o, double) override {
        // Logs the view's actual bounds rather than an argument, which shows that the view already
        // has its new size when this is called.
        log_.push_back("willAnimate " + toString(o) + " " + toString(view()->bounds().size));
    }
    void didRotateFromInterfaceOrientation(InterfaceOrientation o) override {
        log_.push_back("didRotate from " + toString(o));
    }
    void viewWillTransitionToSize(Size size, TransitionCoordinator& c) override {
        log_.push_back("willTransition " + toString(size));
        // The two closures run at different stages of the transition; their log lines pin down
        // that order.
        c.animateAlongsideTransition(
            [this] { log_.push_back("alongside " + toString(view()->bounds().size)); },
            [this] { log_.push_back("completion"); });
    }

  private:
    // A reference to the fixture's log, which must outlive the controller.
    Log& log_;
};

// Runs the same rotation under two versions. 8.4 expects the size transition calls and 7.1 the
// older rotate calls, with 1024x768 as the landscape size in both.
TEST_F(NavigationTest, RotationCallsFollowTheSystemVersion) {
    struct Case {
        const char* version;
        Log expected;
    };
    for (auto& c : {Case{"8.4", {"willTransition 1024x768", "alongside 1024x768", "completion"}},
                    Case{"7.1",
                         {"willRotate landscapeLeft", "willAnimate landscapeLeft 1024x768",
                          "didRotate from portrait"}}}) {
        // Set before the controller and window are made, so the whole case runs under that
        // version.
        Device::setSystemVersion(c.version);
        auto root = std::make_shared<Rotating>(log);
        auto window = show(root);
        // Drops whatever was logged while the window was being shown, leaving only the rotation's
        // calls.
        log.clear();
        EXPECT_TRUE(test::rotate(InterfaceOrientation::landscapeLeft));
        // Lets the rotation finish, so the final call of each family is in the log.
        clock.advance(1);
        EXPECT_EQ(log, c.expected) << c.version;
        EXPECT_EQ(root->interfaceOrientation(), InterfaceOrientation::landscapeLeft);
        log.clear();
    }
}

}  // namespace
}  // namespace kit
