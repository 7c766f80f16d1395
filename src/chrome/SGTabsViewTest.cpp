// The iPad tab strip on its own and in the container: tab slots, selection, each tab's title and
// close button, the shapes, reordering by drag, taps and the close button through touches.
#include "chrome/SGTabsView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "browser/SGPageTab.h"
#include "chrome/ContainerTestSupport.h"
#include "chrome/SGAddButton.h"
#include "chrome/SGBlankController.h"
#include "chrome/SGTabView.h"
#include "chrome/SGTabsViewController.h"
#include "kit/device/Device.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Button.h"
#include "kit/ui/Font.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/Label.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/ViewController.h"

namespace tavrin {
namespace {

using test::Strings;
constexpr double kPi = std::numbers::pi;

// Returns the one strong reference, so the caller decides how long the controller lives. A tab
// does not keep its controller alive.
std::shared_ptr<kit::ViewController> titled(const std::string& title) {
    auto controller = std::make_shared<SGPageTab>();
    controller->setTitle(title);
    return controller;
}

// A strip on its own (no container), with tabs titled "0".."n-1"; the controllers are kept here.
struct LoneStrip {
    // The strip is 35 points high, one more than the tabs it lays out. The default width of 400
    // gives four tabs a round 100 points each.
    explicit LoneStrip(int n, double width = 400) {
        strip = std::make_shared<SGTabsView>(kit::Rect{0, 0, width, 35});
        for (int i = 0; i < n; ++i) {
            controllers.push_back(titled(std::to_string(i)));
            // The controller is stored in the vector first, so it has an owner that lasts as long
            // as the strip.
            strip->addTab(controllers.back());
        }
    }
    // Reads the labels and not the controllers, so it also works for a tab whose controller is
    // gone.
    Strings order() const {
        Strings out;
        for (const auto& tab : strip->tabs()) out.push_back(tab->titleLabel()->text());
        return out;
    }
    std::shared_ptr<SGTabsView> strip;
    std::vector<std::shared_ptr<kit::ViewController>> controllers;
};

class TabsViewTest : public test::ContainerTestFixture {
  protected:
    // No container is built here. Tests that need one make it themselves, and the others use a
    // strip or a single tab alone.
    void SetUp() override {
        kit::Device::resetToDefaults();
        kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::pad);
    }
};

TEST_F(TabsViewTest, TabsShareTheWidthEqually) {
    LoneStrip lone(0, 728);
    // The count is passed in and is not taken from the strip, which is empty here. Zero is a case
    // of its own, since dividing by it would give no usable width.
    EXPECT_EQ(lone.strip->tabWidth(0), 728) << "no tab: the whole width";
    // 72.8 has no exact binary form, so this comparison allows for rounding, while 728 / 4 = 182
    // is exact.
    EXPECT_DOUBLE_EQ(lone.strip->tabWidth(10), 72.8);
    EXPECT_EQ(lone.strip->tabWidth(4), 182);
}

TEST_F(TabsViewTest, AddingPutsEveryTabInItsSlotWithTheSelectedInFront) {
    LoneStrip lone(3, 300);
    auto& strip = *lone.strip;
    ASSERT_EQ(strip.tabs().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Three tabs share 300 points, so the slots begin at 0, 100 and 200. The tabs are 34
        // points high in a strip of 35.
        EXPECT_EQ(strip.tabs()[i]->frame(), (kit::Rect{100.0 * i, 0, 100, 34}));
        EXPECT_TRUE(strip.tabs()[i]->closeButton()->isHidden()) << "a new tab shows none";
        EXPECT_EQ(strip.viewControllerAtIndex(i), lone.controllers[i]);
    }
    // The last subview is drawn in front. Adding a tab appends a view, so the selected one has to
    // be brought forward again for its shape to lie over its neighbours.
    EXPECT_EQ(strip.subviews().back(), strip.tabs()[0]) << "the selected tab, not the new one";

    strip.setSelected(1);
    // The returned number is the index of the new tab. Four tabs now share 300 points, so the
    // slots are 75 wide and the fourth begins at 3 * 75 = 225.
    EXPECT_EQ(strip.addTab(titled("3")), 3u);
    EXPECT_EQ(strip.tabs()[3]->frame(), (kit::Rect{225, 0, 75, 34}));
    EXPECT_EQ(strip.subviews().back(), strip.tabs()[1]);
    EXPECT_EQ(strip.indexOfViewController(lone.controllers[2]), 2u);
    EXPECT_EQ(strip.indexOfViewController(titled("stranger")), std::nullopt);
    // Index 4 equals the count, the first value out of range, and yields null.
    EXPECT_EQ(strip.viewControllerAtIndex(4), nullptr);

    strip.removeTab(0);
    EXPECT_EQ(lone.order(), (Strings{"1", "2", "3"}));
    // Three tabs are left, so the width returns to 100 and the tab titled "3" moves from 225 to
    // 200.
    EXPECT_EQ(strip.tabs()[2]->frame(), (kit::Rect{200, 0, 100, 34})) << "the rest widen";
    // The number stays 1 but now means the tab titled "2", as the tabs moved down by one. Whoever
    // removes a tab has to choose the selection afterwards.
    EXPECT_EQ(strip.selected(), 1u) << "removing leaves the selection to the caller";
}

TEST_F(TabsViewTest, SelectingAtOrBeyondTheCountChangesNothing) {
    LoneStrip lone(3);
    auto& strip = *lone.strip;
    strip.setSelected(2);
    // Three is the first index out of range for three tabs. The selected number, the tabs' own
    // flags and the front view must agree after the refused call.
    for (std::size_t index : {3u, 4u, 100u}) {
        strip.setSelected(index);
        EXPECT_EQ(strip.selected(), 2u);
        EXPECT_TRUE(strip.tabs()[2]->isSelected());
        EXPECT_FALSE(strip.tabs()[0]->isSelected());
        EXPECT_EQ(strip.subviews().back(), strip.tabs()[2]);
    }
}

// Whether the button shows depends on the selection and on what the tab holds. A lone new-tab page
// has none, while a lone page in the same slot does, since closing it leaves a new-tab page
// behind.
TEST_F(TabsViewTest, TheCloseButtonShowsOnTheSelectedTabWhenItMayBeClosed) {
    auto tabs = std::make_shared<SGTabsViewController>();
    showInNewWindow(tabs);
    auto strip = tabs->tabsView();
    auto blank = std::make_shared<SGBlankController>();
    tabs->addViewController(blank);
    settle();
    EXPECT_TRUE(strip->tabs()[0]->closeButton()->isHidden()) << "the only new-tab page stays";

    auto page = titled("page");
    tabs->swapCurrentViewControllerWith(page);
    settle();
    EXPECT_FALSE(strip->tabs()[0]->closeButton()->isHidden()) << "a page may be closed";

    // Adding leaves the selection at index 0, so the new tab stays without a button until
    // showIndex moves the selection, and the button with it.
    tabs->addViewController(titled("second"));
    settle();
    EXPECT_TRUE(strip->tabs()[1]->closeButton()->isHidden()) << "not selected: no button";
    tabs->showIndex(1);
    settle();
    EXPECT_TRUE(strip->tabs()[0]->closeButton()->isHidden());
    EXPECT_FALSE(strip->tabs()[1]->closeButton()->isHidden());
}

// A title is centred in the tab and moves right by 6.5 points when the close button shows. A title
// that is too long gets a fixed width of 137 and is cut at its end.
TEST_F(TabsViewTest, TheTitleSitsCentredAndNarrowsForLongTitles) {
    const kit::Font font = *kit::Font::withName("HelveticaNeue-Bold", 12);
    const std::string shortTitle = "Short";
    const std::string longTitle = "A title far too long for a tab of two hundred points, truncated";
    const double shortWidth = font.widthOfText(shortTitle);
    // The table counts on one title being at most 150 points wide and the other wider. If the font
    // measured differently, the cases would test the wrong branch, so the test stops here.
    ASSERT_LE(shortWidth, 150);
    ASSERT_GT(font.widthOfText(longTitle), 150);
    struct Case {
        std::string title;
        bool closeVisible;
        bool selected;
        double width, x;
    };
    // Selection and close button vary separately to show that the first affects the colour and the
    // second the position. For the long title x is (200 - 137) / 2 = 31.5 without the button and
    // 38 with it.
    const std::vector<Case> cases = {
        {shortTitle, false, true, shortWidth, (200 - shortWidth) / 2},
        {shortTitle, true, false, shortWidth, (200 - shortWidth) / 2 + 6.5},
        {longTitle, false, false, 137, (200 - 137) / 2.0},
        {longTitle, true, true, 137, (200 - 137) / 2.0 + 6.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + (c.closeVisible ? ", with the close button" : ""));
        auto controller = titled(c.title);
        auto tab = std::make_shared<SGTabView>(kit::Rect{0, 0, 200, 34}, controller);
        // Layout depends on whether the button is hidden, so this is set before layoutSubviews is
        // called.
        tab->closeButton()->setHidden(!c.closeVisible);
        tab->setSelected(c.selected);
        tab->layoutSubviews();
        auto label = tab->titleLabel();
        EXPECT_EQ(label->font().name(), "HelveticaNeue-Bold");
        EXPECT_EQ(label->font().pointSize(), 12);
        EXPECT_EQ(label->lineBreakMode(), kit::LineBreakMode::truncateTail);
        // The measured size is that of the full title, even where the label's frame is narrower.
        EXPECT_EQ(tab->textSize(), font.sizeOfText(c.title));
        const double height = font.sizeOfText(c.title).height;
        EXPECT_DOUBLE_EQ(label->frame().width(), c.width);
        EXPECT_DOUBLE_EQ(label->frame().x(), c.x);
        EXPECT_DOUBLE_EQ(label->frame().y(), (34 - height) / 2);
        EXPECT_DOUBLE_EQ(label->frame().height(), height);
        EXPECT_EQ(label->textColor(),
                  c.selected ? kit::Color::blackColor() : kit::Color::lightGrayColor());
        // The button keeps its frame while hidden. It ends at 6.5 + 25 = 31.5, so a long title
        // starting at 38 leaves a gap of 6.5 beside it.
        EXPECT_EQ(tab->closeButton()->frame(), (kit::Rect{6.5, 0, 25, 34}));
    }
}

TEST_F(TabsViewTest, TheCloseButtonAndThePlusHaveTheirPressedPictures) {
    auto tab = std::make_shared<SGTabView>(kit::Rect{0, 0, 200, 34}, titled("t"));
    auto close = tab->closeButton();
    auto normal = close->imageForState(kit::ControlState::normal);
    auto pressed = close->imageForState(kit::ControlState::highlighted);
    ASSERT_TRUE(normal && pressed);
    EXPECT_EQ(normal->name(), "CloseTab");
    // Equal sizes keep the picture from jumping or scaling when the button is pressed.
    EXPECT_EQ(pressed->size(), normal->size());
    EXPECT_TRUE(close->showsTouchWhenHighlighted());

    SGAddButton add({0, 0, 40, 34});
    // The button starts 6.5 points in, past the curved left edge of the shape, and reaches the
    // right edge: 6.5 + 33.5 = 40.
    EXPECT_EQ(add.button()->frame(), (kit::Rect{6.5, 0, 33.5, 34}));
    auto plus = add.button()->imageForState(kit::ControlState::normal);
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->name(), "Plus");
    // A template image is drawn in the tint colour, so the picture's own colours do not count.
    EXPECT_TRUE(plus->isTemplate());
    EXPECT_TRUE(add.button()->imageForState(kit::ControlState::highlighted));
}

// A tab listens to one controller at a time. Giving it another must end the listening to the
// first, or a page that left the tab could still write its title there.
TEST_F(TabsViewTest, TheTitleFollowsTheControllerShownOnly) {
    auto first = titled("first");
    auto second = titled("second");
    auto tab = std::make_shared<SGTabView>(kit::Rect{0, 0, 200, 34}, first);
    auto label = tab->titleLabel();
    EXPECT_EQ(label->text(), "first");
    first->setTitle("renamed");
    EXPECT_EQ(label->text(), "renamed");
    // The measured size has to change together with the text, since the layout of the title
    // depends on it.
    EXPECT_EQ(tab->textSize(), label->font().sizeOfText("renamed"));

    tab->setViewController(second);
    EXPECT_EQ(label->text(), "second");
    first->setTitle("no longer shown");
    EXPECT_EQ(label->text(), "second");
    second->setTitle("loaded");
    EXPECT_EQ(label->text(), "loaded");

    // The label was fetched as a shared pointer, so it can still be read once the tab is
    // destroyed.
    tab.reset();
    second->setTitle("after the tab");
    EXPECT_EQ(label->text(), "loaded") << "a tab that is gone hears nothing";
}

// The tab does not own its controller, so the controller may die first. The tab then reports null
// and keeps the last title until it is given another controller.
TEST_F(TabsViewTest, AControllerThatGoesFirstDoesNoHarm) {
    auto controller = titled("short-lived");
    auto tab = std::make_shared<SGTabView>(kit::Rect{0, 0, 200, 34}, controller);
    controller.reset();
    EXPECT_EQ(tab->viewController(), nullptr);
    EXPECT_EQ(tab->titleLabel()->text(), "short-lived");
    auto next = titled("next");
    // Changing controllers involves letting go of the old one, which no longer exists here, so
    // this path must not touch it.
    tab->setViewController(next);
    EXPECT_EQ(tab->titleLabel()->text(), "next");
    tab.reset();  // under ASan: no use of the controller that went first
}

// The numbers of every recorded operation named `name`.
std::vector<std::vector<double>> valuesOf(const kit::GraphicsContext& context,
                                          const std::string& name) {
    std::vector<std::vector<double>> out;
    for (const auto& op : context.operationsNamed(name)) out.push_back(op.values);
    return out;
}

void expectNear(const std::vector<std::vector<double>>& got,
                const std::vector<std::vector<double>>& expected) {
    // The lengths are compared before any indexing. A failed ASSERT returns from this helper
    // alone, and the calling test goes on with its next check.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].size(), expected[i].size()) << "operation " << i;
        for (std::size_t j = 0; j < got[i].size(); ++j) {
            // The tolerance absorbs the rounding in angles computed from pi and in coordinates
            // derived from the radius.
            EXPECT_NEAR(got[i][j], expected[i][j], 1e-9) << "operation " << i << " value " << j;
        }
    }
}

// Checks the outline through the recorded operations, so the order of the points matters as well
// as their values. The selected tab and the others have the same outline and differ in the fill
// colour.
TEST_F(TabsViewTest, TheTabAndTheAddButtonDrawTheirShapes) {
    auto tab = std::make_shared<SGTabView>(kit::Rect{0, 0, 100, 34}, titled("t"));
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "not selected");
        auto context = kit::GraphicsContext::makeRecording({100, 34});
        tab->setSelected(selected);
        tab->drawRect(*context, tab->bounds());
        EXPECT_EQ(valuesOf(*context, "moveTo"), (std::vector<std::vector<double>>{{0, 0}}));
        // Concave top-left, convex bottom-left, convex bottom-right, concave top-right.
        expectNear(valuesOf(*context, "arc"), {{0, 6.5, 6.5, -kPi / 2, 0, 0},
                                               {13, 27.5, 6.5, kPi, kPi / 2, 1},
                                               {87, 27.5, 6.5, kPi / 2, 0, 1},
                                               {100, 6.5, 6.5, kPi, 3 * kPi / 2, 0}});
        // Each line begins where the arc before it ended. The third, for example, rises from
        // (93.5, 27.5) to (93.5, 6.5), with 93.5 = 100 - 6.5, and the last runs back along the top
        // from (100, 0).
        expectNear(valuesOf(*context, "lineTo"), {{6.5, 27.5}, {87, 34}, {93.5, 6.5}, {0, 0}});
        expectNear(valuesOf(*context, "shadow"), {{0, -1, 5}});
        auto fills = context->operationsNamed("fillPath");
        // A single fill means the whole shape is painted in one go, so its one colour can be
        // compared.
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].color, selected ? tab->tabColor() : tab->tabDarkerColor());
        // The shape is drawn: its middle differs from the clear background.
        EXPECT_GT(context->pixel(50, 20).alpha, 0.9);
    }
    EXPECT_EQ(tab->tabColor(), kit::Color::white(247.0 / 255));
    EXPECT_EQ(tab->tabDarkerColor(), kit::Color::white(222.0 / 255));

    SGAddButton add({0, 0, 40, 34});
    auto context = kit::GraphicsContext::makeRecording({40, 34});
    add.drawRect(*context, add.bounds());
    // The add button shares the tab's left side, with the same two arcs. Its right side is
    // straight, going down the button's edge at x = 40 with no curve.
    expectNear(valuesOf(*context, "arc"),
               {{0, 6.5, 6.5, -kPi / 2, 0, 0}, {13, 27.5, 6.5, kPi, kPi / 2, 1}});
    expectNear(valuesOf(*context, "lineTo"), {{6.5, 27.5}, {40, 34}, {40, 0}, {0, 0}});
    expectNear(valuesOf(*context, "shadow"), {{0, -1, 5}});
    auto fills = context->operationsNamed("fillPath");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].color, add.tabColor());
}

// A drag of one tab in a 400-point strip of four 100-point tabs.
TEST_F(TabsViewTest, DraggingMovesTheTabAndSwapsItPastHalfATab) {
    // One step of a drag. The translation is relative to the step before, and `taken` is whether
    // the strip accepted it.
    struct Step {
        double translation;
        bool taken;
    };
    struct Case {
        std::string name;
        std::size_t dragged;
        std::vector<Step> steps;
        Strings order;
        double centre;  // the dragged tab's centre before the end
    };
    const std::vector<Case> cases = {
        {"below the threshold", 1, {{40, true}}, {"0", "1", "2", "3"}, 190},
        {"beyond it to the right", 1, {{60, true}}, {"0", "2", "1", "3"}, 210},
        {"beyond it to the left", 2, {{-60, true}}, {"0", "2", "1", "3"}, 190},
        {"two slots at once, then a reversed step swaps on its own side",
         0,
         {{250, true}, {-10, true}},
         {"0", "1", "2", "3"},
         290},
        {"the first tab moved left only moves", 0, {{-45, true}}, {"0", "1", "2", "3"}, 5},
        {"the last tab moved right only moves", 3, {{45, true}}, {"0", "1", "2", "3"}, 395},
        {"a step outside the strip waits", 0, {{-60, false}, {20, true}}, {"0", "1", "2", "3"}, 70},
        {"and beyond the right edge", 3, {{60, false}, {-70, true}}, {"0", "1", "3", "2"}, 280},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoneStrip lone(4);
        auto& strip = *lone.strip;
        strip.setSelected(c.dragged);
        // The tab is held by pointer because its index can change with a step.
        auto tab = strip.tabs()[c.dragged];
        for (const Step& step : c.steps) {
            EXPECT_EQ(strip.dragMoved(tab, step.translation), step.taken);
        }
        EXPECT_EQ(lone.order(), c.order);
        EXPECT_DOUBLE_EQ(tab->center().x, c.centre);
        // The selected number has to follow the tab through a swap, or the selection would pass to
        // the neighbour that took its old slot.
        EXPECT_EQ(strip.tabs()[strip.selected()], tab) << "the dragged tab stays selected";
        // Every other tab sits in its slot.
        for (std::size_t i = 0; i < 4; ++i) {
            // The dragged tab is left out, as it stays where the drag put it until the drag ends.
            if (strip.tabs()[i] != tab) {
                EXPECT_EQ(strip.tabs()[i]->frame(), (kit::Rect{100.0 * i, 0, 100, 34}));
            }
        }

        strip.dragEnded(tab, 400);
        EXPECT_EQ(kit::Animation::recorded().back().duration, 0.5);
        for (std::size_t i = 0; i < 4; ++i) {
            // The frames are read without waiting for the animation, so they have to hold their
            // final values as soon as the drag has ended.
            EXPECT_EQ(strip.tabs()[i]->frame(), (kit::Rect{100.0 * i, 0, 100, 34}))
                << "the end puts every tab into its slot";
        }
    }
}

// The container with tabs "0".."n-1", on screen, the first one selected and the modal
// "Connecting..." alert closed as a person would.
class StripInContainerTest : public TabsViewTest {
  protected:
    // The base class goes first, because the pad has to be set before the container is made.
    void SetUp() override {
        TabsViewTest::SetUp();
        tabs = std::make_shared<SGTabsViewController>();
        showInNewWindow(tabs);
        for (int i = 0; i < 3; ++i) {
            added.push_back(titled(std::to_string(i)));
            tabs->addViewController(added.back());
        }
        settle();
        // A modal alert would take the taps and drags meant for the strip, so it is closed first.
        // The second settle lets it finish going away.
        ASSERT_TRUE(kit::test::tapAlertButton("Close"));
        settle();
    }
    Strings names() const { return test::tabTitles(tabs->tabs()); }
    // The centre of the strip's tab `i` in the window.
    kit::Point centreOf(std::size_t i) const {
        // The tab's own bounds are converted, with null standing for the window, because touches
        // are given in window coordinates.
        auto tab = tabs->tabsView()->tabs()[i];
        return tab->convertPointToView(tab->bounds().center(), nullptr);
    }
    std::shared_ptr<SGTabsViewController> tabs;
    std::vector<std::shared_ptr<kit::ViewController>> added;
};

TEST_F(StripInContainerTest, ATapSelectsTheTabAndItsCloseButtonClosesIt) {
    ASSERT_TRUE(kit::test::tapAt(centreOf(2)));
    settle();
    EXPECT_EQ(tabs->selectedViewController(), added[2]);
    EXPECT_TRUE(added[2]->isVisible());

    // The button is looked up after the tap, once the tab is selected, because it is hidden on the
    // other tabs.
    auto close = tabs->tabsView()->tabs()[2]->closeButton();
    ASSERT_FALSE(close->isHidden());
    ASSERT_TRUE(kit::test::tap(close));
    settle();
    EXPECT_EQ(names(), (Strings{"0", "1"}));
    EXPECT_EQ(tabs->selectedViewController(), added[1]) << "the last tab gives way to its left";
    EXPECT_TRUE(added[1]->isVisible());

    ASSERT_TRUE(kit::test::tap(tabs->addButton()->button()));
    settle();
    // Two tabs were left after the closing, and the new one makes three. Unlike addViewController,
    // the add button also moves the selection to the new tab.
    EXPECT_EQ(tabs->count(), 3u);
    EXPECT_TRUE(std::dynamic_pointer_cast<SGBlankController>(tabs->selectedViewController()))
        << "the add button opens a new-tab page and shows it";
    auto strip = tabs->tabsView();
    // The new-tab page has no title of its own from a load, so the strip shows "Untitled".
    EXPECT_EQ(strip->tabs()[strip->selected()]->titleLabel()->text(), "Untitled");
    EXPECT_EQ(strip->tabs()[strip->selected()]->debugDetails(), Strings{"selected"});
}

TEST_F(StripInContainerTest, DraggingReordersTheStripButNotTheSavedOrder) {
    tabs->showIndex(1);
    settle();
    // A copy taken before the drag, to compare with the children afterwards.
    const auto children = tabs->childViewControllers();
    // The first tab, not the selected one, dragged onto the second's place.
    ASSERT_TRUE(kit::test::pan(centreOf(0), centreOf(1), 10, {300, 0}));
    settle();
    EXPECT_EQ(names(), (Strings{"1", "0", "2"}));
    EXPECT_EQ(tabs->selectedViewController(), added[0]) << "the drag selected the dragged tab";
    // The number is the same as before the drag, but it now stands for "0", which moved into that
    // place and took the selection from "1".
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    EXPECT_TRUE(added[0]->isVisible());
    // A drag reorders the strip and leaves the children alone: they are still "0", "1", "2" while
    // the strip reads "1", "0", "2".
    EXPECT_EQ(tabs->childViewControllers(), children) << "the saved-tabs order stays";
    for (std::size_t i = 0; i < 3; ++i) {
        const kit::Rect frame = tabs->tabsView()->tabs()[i]->frame();
        // The strip in the container is 768 - 40 = 728 points wide, so the slots begin at 0, about
        // 242.7 and about 485.3. Thirds are not exact, hence the tolerance.
        EXPECT_NEAR(frame.x(), 728.0 / 3 * i, 1e-9);
        EXPECT_NEAR(frame.width(), 728.0 / 3, 1e-9);
    }
}

}  // namespace
}  // namespace tavrin
