// The phone form: where a new tab goes, which tab a closing leaves shown, the pages kept in the
// scroll view and their scale, the tab limit, overview mode, the start and rotation.
#include "chrome/SGPageViewController.h"

#include <gtest/gtest.h>

#include <thread>

#include "browser/BrowserNotifications.h"
#include "browser/SGPageTab.h"
#include "chrome/ContainerTestSupport.h"
#include "chrome/RecordingPageTab.h"
#include "chrome/SGBlankController.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/PageControl.h"
#include "kit/ui/ProgressAlert.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/TextField.h"
#include "kit/ui/View.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {
namespace {

using test::Strings;

constexpr double kW = 320;       // the phone's page width
// With its top at 65 and a height of 523, the scroll view ends at 588, which is 20 past the
// 568-point root view.
constexpr double kH = 568 - 45;  // the scroll view reaches 20 points below the screen

// Each test starts with a new pager that holds no tabs, shown in its own window. The helpers
// identify tabs by title, so expectations compare lists of names and a failure prints readable
// text.
class PagesTest : public test::ContainerTestFixture {
  protected:
    // The phone idiom is set after the device reset, which could otherwise undo it, and before the
    // pager is built and shown. The last step lets pending work finish so that a test starts from
    // a pager at rest.
    void SetUp() override {
        kit::Device::resetToDefaults();
        kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::phone);
        pages = std::make_shared<SGPageViewController>();
        showInNewWindow(pages);
        // Taps reach the pager, not the connecting phase's alert.
        pages->downloadProgressAlert()->dismiss(false);
        settle();
    }
    std::shared_ptr<SGPageTab> named(const std::string& name) {
        auto page = std::make_shared<SGPageTab>();
        page->setTitle(name);
        return page;
    }
    // Tabs of these names, in this order, tab 0 current.
    void tabsNamed(const Strings& order) {
        // A new tab goes right after the current page, so the names after the first are added from
        // last to first: for A, B, C the list grows as A, then A C, then A B C. The order comes
        // out right only in an empty pager, and at least one name is required. The unsigned index
        // stops at 1 and so cannot wrap below zero.
        pages->addViewController(named(order.front()));
        for (std::size_t i = order.size() - 1; i > 0; --i) pages->addViewController(named(order[i]));
        settle();
    }
    // The index is not checked and must be below the tab count. Settling afterwards lets the
    // scroll reach the page before a test reads the offset.
    void show(std::size_t index) {
        pages->showViewController(pages->tabs()[index]);
        settle();
    }
    Strings names() const { return test::tabTitles(pages->tabs()); }
    // With no tab the result is "(none)", so a test can compare the name without checking for nil
    // first.
    std::string selected() const {
        auto tab = pages->selectedViewController();
        return tab ? tab->title() : "(none)";
    }
    // The tabs whose views are in the paging scroll view.
    Strings inScrollView() const {
        Strings out;
        // The loaded check comes before the call to view(), because asking for the view would load
        // it and the helper would then change what it measures.
        for (const auto& tab : pages->tabs()) {
            if (tab->isViewLoaded() && tab->view()->superview() == pages->scrollView()) {
                out.push_back(tab->title());
            }
        }
        return out;
    }
    // The tab whose page lies under the scroll view's visible rectangle.
    std::string visible() const {
        const double x = pages->scrollView()->contentOffset().x;
        // The centre is compared, not the frame, because scaling a page about its centre leaves
        // the centre where it is. At offset 640 the match is the page centred at 640 + 160 = 800,
        // which is page 2. The comparison is exact, so an offset between two pages gives "(none)".
        // It assumes the upright page width and is no use after a rotation.
        for (const auto& tab : pages->tabs()) {
            if (tab->isViewLoaded() && tab->view()->superview() == pages->scrollView() &&
                tab->view()->center().x == x + kW / 2) {
                return tab->title();
            }
        }
        return "(none)";
    }
    // The transform's a component is the horizontal scale, 1 for a page at full size.
    double scaleOf(std::size_t index) const { return pages->tabs()[index]->view()->transform().a; }

    std::shared_ptr<SGPageViewController> pages;
};

// The pager has no tabs here, so the tabs button counts "0" and the overview controls are still in
// their starting state. The two 36-point buttons start at 240 and 280, which leaves 4 points
// between them and 4 to the right edge.
TEST_F(PagesTest, TheLayoutTable) {
    auto root = pages->view();
    EXPECT_EQ(root->frame(), (kit::Rect{0, 0, 320, 568}));
    EXPECT_EQ(pages->pageControl()->frame(), (kit::Rect{0, 568 - 25, 320, 25}));
    EXPECT_EQ(pages->toolbar()->frame(), (kit::Rect{0, 20, 320, 44}));
    EXPECT_EQ(pages->scrollView()->frame(), (kit::Rect{0, 65, 320, kH}));
    EXPECT_EQ(pages->gripButton()->frame(), (kit::Rect{320 - 80, 24, 36, 36}));
    EXPECT_EQ(pages->tabsButton()->frame(), (kit::Rect{320 - 40, 24, 36, 36}));
    // Just the size is fixed; the position follows the current page's corner.
    EXPECT_EQ(pages->closeButton()->frame().size, (kit::Size{35, 35}));
    EXPECT_EQ(pages->titleLabel()->frame().origin, (kit::Point{5, 65}));
    EXPECT_EQ(pages->titleLabel()->frame().width(), 315);
    EXPECT_EQ(pages->addButton()->frame().origin, (kit::Point{5, 30}));
    EXPECT_EQ(pages->tabsButton()->currentTitle(), std::optional<std::string>("0"));
    EXPECT_EQ(pages->addButton()->currentTitle(), std::optional<std::string>("New Tab"));
    EXPECT_EQ(root->backgroundColor(), SGPageViewController::normalBackground());

    // In order: page control, toolbar, scroll view, close button; the buttons below the
    // toolbar, the title below the scroll view.
    auto at = [&](const std::shared_ptr<kit::View>& v) {
        // A lower index means further back in the drawing order. A view that is not a subview of
        // the root gets the number of subviews, which is above every real index.
        const auto& subviews = root->subviews();
        return std::find(subviews.begin(), subviews.end(), v) - subviews.begin();
    };
    EXPECT_LT(at(pages->pageControl()), at(pages->toolbar()));
    EXPECT_LT(at(pages->tabsButton()), at(pages->toolbar()));
    EXPECT_LT(at(pages->addButton()), at(pages->toolbar()));
    EXPECT_LT(at(pages->gripButton()), at(pages->toolbar()));
    EXPECT_LT(at(pages->toolbar()), at(pages->titleLabel()));
    EXPECT_LT(at(pages->titleLabel()), at(pages->scrollView()));
    EXPECT_LT(at(pages->scrollView()), at(pages->closeButton()));
    for (const auto& hidden : std::vector<std::shared_ptr<kit::View>>{
             pages->closeButton(), pages->tabsButton(), pages->addButton(),
             pages->gripButton(), pages->titleLabel()}) {
        EXPECT_TRUE(hidden->isHidden());
    }

    auto scroll = pages->scrollView();
    EXPECT_EQ(scroll->className(), "SGPageScrollView");
    EXPECT_TRUE(scroll->isPagingEnabled());
    // The pager's own scroll view stays out of the status-bar tap, which is meant for the current
    // page's web view.
    EXPECT_FALSE(scroll->scrollsToTop());
    EXPECT_FALSE(scroll->showsHorizontalScrollIndicator());
    EXPECT_FALSE(scroll->showsVerticalScrollIndicator());
    EXPECT_FALSE(scroll->delaysContentTouches());
    EXPECT_TRUE(scroll->clipsToBounds());
    // The pager has several base classes, so its delegate base can have a different address from
    // the object itself; the cast gives the pointer to compare with.
    EXPECT_EQ(scroll->delegate().get(), static_cast<kit::ScrollViewDelegate*>(pages.get()));
    EXPECT_EQ(pages->rotatingHeaderView(), pages->toolbar());
    EXPECT_EQ(pages->searchField()->superview(), pages->toolbar());
    EXPECT_EQ(pages->maxCount(), 50u);
}

TEST_F(PagesTest, ANewTabGoesRightAfterTheCurrentPageWhichStaysOnScreen) {
    tabsNamed({"A", "B", "C"});
    EXPECT_EQ(names(), (Strings{"A", "B", "C"}));
    pages->addViewController(named("D"));
    settle();
    EXPECT_EQ(names(), (Strings{"A", "D", "B", "C"}));
    EXPECT_EQ(selected(), "A");
    EXPECT_EQ(visible(), "A");
    EXPECT_EQ(pages->pageControl()->numberOfPages(), 4);
    // The content is 4 * 320 = 1280 wide for four tabs. A height of 1 is less than the view's own
    // height, which leaves nothing to scroll vertically.
    EXPECT_EQ(pages->scrollView()->contentSize(), (kit::Size{4 * kW, 1}));
    // The loop stops after two tabs because page 0 has just one neighbour, D at page 1. B and C,
    // at pages 2 and 3, have no view in the scroll view to lay out.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(pages->tabs()[i]->view()->frame(),
                  (kit::Rect{static_cast<double>(i) * kW, 0, kW, kH}));
    }
    EXPECT_EQ(SGPhoneChrome::of(*pages->tabs()[0]), pages);
    EXPECT_EQ(pageViewController(*pages->tabs()[0]), pages);
}

// All four cases start from A, B, C, D and leave three tabs. In the first, C moves into page 1 and
// the offset stays 320. In the second, C drops from page 2 to 1 and the offset from 640 to 320. In
// the last, page 3 no longer exists, so the page becomes 2 and the offset 640.
TEST_F(PagesTest, ClosingATab) {
    struct Case {
        const char* what;
        std::size_t shown, closed;
        Strings left;
        const char* selected;
        int page;
    };
    const Case cases[] = {
        {"the shown tab: the following one slides in", 1, 1, {"A", "C", "D"}, "C", 1},
        {"a tab before the shown one: it stays shown", 2, 0, {"B", "C", "D"}, "C", 1},
        {"a tab after the shown one: nothing shown changes", 1, 3, {"A", "B", "C"}, "B", 1},
        {"the shown last tab: the new last page comes", 3, 3, {"A", "B", "C"}, "C", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        while (pages->count()) pages->removeIndex(0);
        // A closed tab leaves the list at once, so the loop above ends without waiting. This wait
        // lets the slides finish, so that no closing of the previous case runs into the next one.
        settle();
        tabsNamed({"A", "B", "C", "D"});
        show(c.shown);
        pages->removeIndex(c.closed);
        settle();
        EXPECT_EQ(names(), c.left);
        EXPECT_EQ(selected(), c.selected);
        EXPECT_EQ(pages->selectedIndex(), static_cast<std::size_t>(c.page));
        EXPECT_EQ(pages->pageControl()->currentPage(), c.page);
        EXPECT_EQ(pages->scrollView()->contentOffset().x, c.page * kW);
        EXPECT_EQ(visible(), c.selected);
        EXPECT_EQ(pages->scrollView()->contentSize(), (kit::Size{3 * kW, 1}));
    }
}

TEST_F(PagesTest, ClosingATabBeforeTheShownOneMovesTheOffsetAtOnce) {
    tabsNamed({"A", "B", "C"});
    show(2);
    // Nothing is settled between the closing and the checks. C moves from page 2 to page 1, and
    // the offset has to drop from 640 to 320 within this same call, or the screen would show the
    // empty space after the last page.
    pages->removeIndex(0);
    EXPECT_EQ(selected(), "C") << "no visible jump, before the slide ends";
    EXPECT_EQ(visible(), "C");
}

// The local pointer keeps the closed controller alive, so its parent can still be read after the
// list has dropped it. The view is out of the scroll view at once, while the parent link lasts
// until the slide ends.
TEST_F(PagesTest, TheTabLeavesTheListAtOnceAndTheContainerAfterTheSlide) {
    tabsNamed({"A", "B"});
    auto b = pages->tabs()[1];
    pages->removeViewController(b);
    EXPECT_EQ(pages->count(), 1u);
    EXPECT_FALSE(b->view()->superview());
    EXPECT_EQ(b->parentViewController(), pages);
    // The clock is moved by hand in two steps, since settling would run past the moment of
    // interest: at 0.2 s the slide is still going, and 0.2 + 0.05 reaches its 0.25 s.
    clock.advance(0.2);
    kit::test::drain();
    EXPECT_EQ(b->parentViewController(), pages);
    clock.advance(0.05);
    kit::test::drain();
    EXPECT_EQ(b->parentViewController(), nullptr);

    // A controller that no tab holds is ignored, and the count stays as it was.
    pages->removeViewController(named("not a tab"));
    EXPECT_EQ(pages->count(), 1u);
}

TEST_F(PagesTest, ClosingTheOnlyTabInOverviewLeavesNoneUntilNewTab) {
    tabsNamed({"A"});
    pages->setExposeMode(true, true);
    settle();
    EXPECT_FALSE(pages->closeButton()->isHidden());
    ASSERT_TRUE(kit::test::tap(pages->closeButton()));
    settle();
    EXPECT_EQ(pages->count(), 0u);
    EXPECT_EQ(pages->selectedViewController(), nullptr);
    EXPECT_TRUE(pages->closeButton()->isHidden());
    EXPECT_FALSE(pages->tabsButton()->isEnabled());
    // The handler is called directly because a disabled button would not pass on a tap. Even then
    // overview mode has to stay on, with no page to return to.
    pages->pressedTabsButton();
    settle();
    EXPECT_TRUE(pages->exposeMode()) << "no tab to go back to";

    ASSERT_TRUE(kit::test::tap(pages->addButton()));
    settle();
    EXPECT_EQ(pages->count(), 1u);
    EXPECT_EQ(pages->tabsButton()->currentTitle(), std::optional<std::string>("1"));
    // This tap works only if adding the tab has enabled the button again.
    ASSERT_TRUE(kit::test::tap(pages->tabsButton()));
    settle();
    EXPECT_FALSE(pages->exposeMode());
}

TEST_F(PagesTest, APageShrinksWithItsDistanceFromTheCentre) {
    struct Case {
        double off;  // in pages
        double scale;
    };
    // The expected scale is 1 minus the distance in pages, with 0.76 as the floor. At 0.1 pages it
    // is 0.9; at 0.25 it would be 0.75, so the floor applies, as it does at 0.5.
    const Case cases[] = {{0, 1}, {0.1, 0.9}, {0.25, 0.76}, {0.5, 0.76}};
    tabsNamed({"A", "B", "C"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.off);
        // B is at page 1, so an offset of 320 centres it and 0.1 pages further is 352. The scaling
        // is then called directly, so the result does not depend on a scroll callback.
        pages->scrollView()->setContentOffset({kW + c.off * kW, 0});
        pages->scaleChildViewControllers();
        EXPECT_NEAR(scaleOf(1), c.scale, 1e-9);
    }
}

TEST_F(PagesTest, OnlyTheCurrentPageAndItsNeighboursAreInTheScrollView) {
    Strings order;
    for (int i = 0; i < 10; ++i) order.push_back(std::to_string(i));
    tabsNamed(order);
    show(5);
    EXPECT_EQ(inScrollView(), (Strings{"4", "5", "6"}));
    // Page 0 has no left neighbour, so two views remain. The jump from page 5 also shows that the
    // views of pages 4 to 6 are taken out again.
    show(0);
    EXPECT_EQ(inScrollView(), (Strings{"0", "1"}));
    EXPECT_EQ(pages->tabs()[9]->parentViewController(), pages) << "the controllers stay";
}

TEST_F(PagesTest, ScrollingToAnotherPageSelectsIt) {
    tabsNamed({"A", "B", "C"});
    auto scroll = pages->scrollView();
    ASSERT_TRUE(scroll->beginDragging());
    // The drag covers 192 of 320 points, more than half a page, so paging carries on to page 1
    // when the finger lifts. The page is selected by the scroll coming to rest, without a call to
    // show it.
    scroll->dragBy(kW * 0.6, 0);
    scroll->endDragging();
    settle();
    EXPECT_EQ(selected(), "B");
    EXPECT_EQ(scroll->contentOffset().x, kW);
    EXPECT_EQ(inScrollView(), (Strings{"A", "B", "C"}));
    EXPECT_EQ(scaleOf(1), 1);
}

// The new tab brings 49 tabs to the limit of 50, and one is closed, which leaves 49. In these
// cases the closed tab is the first that is neither the new one nor the one left selected. In the
// background with tab 0 current the order is 0, new, 1, so "1" goes; in front with tab 0 current,
// the new tab is selected and "0" may go.
TEST_F(PagesTest, TheTabLimitNeverClosesTheNewTabAndKeepsItSelectedInFront) {
    struct Case {
        bool foreground;
        std::size_t current;
        const char* closed;
        const char* selected;
    };
    const Case cases[] = {
        {true, 0, "0", "new"},   {true, 5, "0", "new"},
        {false, 0, "1", "0"},    {false, 5, "0", "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.foreground ? "foreground" : "background") + " current " +
                     std::to_string(c.current));
        while (pages->count()) pages->removeIndex(0);
        settle();
        Strings order;
        for (int i = 0; i < 49; ++i) order.push_back(std::to_string(i));
        tabsNamed(order);
        show(c.current);
        // This setting decides whether the new tab becomes the selected one, so it has to be in
        // place before the tab is added.
        kit::UserDefaults::standard()->setBool(c.foreground, kTabsForegroundKey);
        pages->addTabWithURL(kit::URL::URLWithString("http://new.example/"), "new");
        settle();
        const Strings left = names();
        EXPECT_EQ(left.size(), 49u);
        EXPECT_EQ(std::count(left.begin(), left.end(), c.closed), 0) << "closed";
        EXPECT_EQ(std::count(left.begin(), left.end(), "new"), 1);
        EXPECT_EQ(selected(), c.selected);
        EXPECT_EQ(visible(), c.selected);
    }
}

TEST_F(PagesTest, VideoLinksReachOnlyASelectedPageOnTheMainThread) {
    auto post = [] {
        std::thread poster([] {
            kit::NotificationCenter::defaultCenter()->post(
                kShowVideoLinksNotification, nullptr,
                kit::Value::dictionary({{kDownloadURLKey, kit::Value("http://m.example/a.m3u8")}}));
        });
        // Joining the thread means the post has returned before any check runs, and the recorded
        // calls can be read without a race.
        poster.join();
    };
    pages->openBlankTab();
    settle();
    post();
    settle();
    // A blank page is not a page tab, so the notification has to pass it by and leave it selected.
    EXPECT_TRUE(std::dynamic_pointer_cast<SGBlankController>(pages->selectedViewController()));

    auto page = std::make_shared<test::RecordingPageTab>();
    pages->swapCurrentViewControllerWith(page);
    settle();
    ASSERT_EQ(pages->selectedViewController(), page);
    post();
    auto videoCalls = [&] {
        Strings out;
        for (const auto& call : page->calls()) {
            // A search from position 0 that must match at 0 is a prefix test; it leaves out other
            // calls the page may have recorded.
            if (call.rfind("showVideoLinks", 0) == 0) out.push_back(call);
        }
        return out;
    };
    EXPECT_TRUE(videoCalls().empty()) << "not on the posting thread";
    settle();
    EXPECT_EQ(videoCalls(), (Strings{"showVideoLinks http://m.example/a.m3u8"}));
}

TEST_F(PagesTest, OverviewMode) {
    tabsNamed({"A", "B"});
    pages->updateChrome();
    auto root = pages->view();
    pages->setExposeMode(true, true);
    EXPECT_EQ(root->backgroundColor(), SGPageViewController::exposeBackground());
    // The toolbar moves up to minus its own height of 44, just out of sight. The frame, colour and
    // scale already have their final values here, before the animation has run.
    EXPECT_EQ(pages->toolbar()->frame(), (kit::Rect{0, -44, 320, 44}));
    EXPECT_FALSE(pages->tabsButton()->isHidden());
    EXPECT_FALSE(pages->addButton()->isHidden());
    EXPECT_FALSE(pages->gripButton()->isHidden());
    EXPECT_FALSE(pages->titleLabel()->isHidden());
    EXPECT_EQ(pages->titleLabel()->text(), "A");
    EXPECT_EQ(scaleOf(0), 0.76);
    EXPECT_EQ(scaleOf(1), 0.76);
    EXPECT_FALSE(pages->tabs()[0]->view()->isUserInteractionEnabled());
    EXPECT_FALSE(pages->exposeTapRecognizer()) << "added when the animation ends";
    settle();
    ASSERT_TRUE(pages->exposeTapRecognizer());
    EXPECT_EQ(root->gestureRecognizers().size(), 1u);
    // The close button sits on the shrunken page's top-left corner.
    EXPECT_FALSE(pages->closeButton()->isHidden());
    // A page scaled to 0.76 about its centre leaves (1 - 0.76) / 2 = 0.12 of its size free on each
    // side. That puts the corner at x = 38.4 and y = 65 + 62.76 = 127.76 in the root view.
    EXPECT_NEAR(pages->closeButton()->center().x, kW * 0.12, 1e-9);
    EXPECT_NEAR(pages->closeButton()->center().y, 65 + kH * 0.12, 1e-9);

    pages->setExposeMode(false, true);
    EXPECT_EQ(root->backgroundColor(), SGPageViewController::normalBackground());
    EXPECT_EQ(pages->toolbar()->frame(), (kit::Rect{0, 20, 320, 44}));
    EXPECT_TRUE(pages->closeButton()->isHidden());
    EXPECT_TRUE(pages->tabsButton()->isHidden());
    EXPECT_EQ(scaleOf(0), 1);
    // Leaving takes the tap recognizer off at once, unlike entering, which adds it when the
    // animation ends.
    EXPECT_TRUE(root->gestureRecognizers().empty());
    settle();

    // A tap on the current page leaves overview mode.
    pages->setExposeMode(true, true);
    // The recognizer exists only after the animation, so the tap has to wait for it. The point
    // (160, 300) lies inside the shrunken page, which spans about 38 to 282 across and 128 to 525
    // down.
    settle();
    ASSERT_TRUE(kit::test::tapAt({160, 300}));
    settle();
    EXPECT_FALSE(pages->exposeMode());
    EXPECT_TRUE(root->gestureRecognizers().empty());

    pages->setExposeMode(true);
    EXPECT_TRUE(pages->exposeMode());
    settle();
}

TEST_F(PagesTest, TheStartBelowSystemVersionEightShowsANewTabPageWithoutSavedTabsToCome) {
    struct Case {
        const char* version;
        bool openSavedTabs;
        std::size_t tabs;
    };
    const Case cases[] = {{"7.1", false, 1}, {"7.1", true, 0}, {"8.4", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.openSavedTabs ? " restore" : " no restore"));
        // Version and setting go in before the pager is built, because the choice is made when its
        // view loads. The view() call below triggers that load.
        kit::Device::setSystemVersion(c.version);
        kit::UserDefaults::standard()->setBool(c.openSavedTabs, kOpenSavedTabsKey);
        auto fresh = std::make_shared<SGPageViewController>();
        fresh->view();
        EXPECT_EQ(fresh->count(), c.tabs);
        if (c.tabs) {
            EXPECT_TRUE(std::dynamic_pointer_cast<SGBlankController>(fresh->tabs()[0]));
        }
    }
}

// Without a delegate no scroll callback reaches the pager while the width changes, so an offset
// that fits the old width cannot be taken for another page. Both sets of rotation callbacks are
// run, and B has to be selected at the end.
TEST_F(PagesTest, RotationTakesTheScrollDelegateAwayUntilItEnds) {
    tabsNamed({"A", "B", "C"});
    show(1);
    const kit::ScrollViewDelegate* pager = pages.get();
    auto scroll = pages->scrollView();

    kit::TransitionCoordinator coordinator(0.3);
    pages->viewWillTransitionToSize({568, 320}, coordinator);
    EXPECT_EQ(scroll->delegate(), nullptr);
    coordinator.run();
    EXPECT_EQ(scroll->delegate(), nullptr) << "still turning";
    // Page 1 starts one page width in, so the offset has to equal the scroll view's current width.
    EXPECT_EQ(scroll->contentOffset().x, scroll->bounds().width());
    settle();
    EXPECT_EQ(scroll->delegate().get(), pager);

    // The older callbacks come in this order: the first removes the delegate, the second fits the
    // content to the new width, and the third puts the delegate back within the call, with no
    // settling needed.
    pages->willRotateToInterfaceOrientation(kit::InterfaceOrientation::landscapeLeft, 0.3);
    EXPECT_EQ(scroll->delegate(), nullptr);
    pages->willAnimateRotationToInterfaceOrientation(kit::InterfaceOrientation::landscapeLeft,
                                                     0.3);
    EXPECT_EQ(scroll->contentSize(), (kit::Size{3 * scroll->bounds().width(), 1}));
    pages->didRotateFromInterfaceOrientation(kit::InterfaceOrientation::portrait);
    EXPECT_EQ(scroll->delegate().get(), pager);
    EXPECT_EQ(selected(), "B");
}

}  // namespace
}  // namespace tavrin
