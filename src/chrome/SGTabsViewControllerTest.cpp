// The iPad form: adding, selecting, closing and swapping tabs, the screen it shows, the header's
// address field and title, and the captured-media hand-off.
#include "chrome/SGTabsViewController.h"

#include <gtest/gtest.h>

#include <thread>

#include "browser/SGPageTab.h"
#include "chrome/ContainerTestSupport.h"
#include "chrome/RecordingPageTab.h"
#include "chrome/SGAddButton.h"
#include "chrome/SGBlankController.h"
#include "chrome/SGTabView.h"
#include "chrome/SGTabsToolbar.h"
#include "chrome/SGTabsView.h"
#include "kit/device/Device.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/OverlayStack.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/TestDriverControls.h"
#include "kit/ui/TextField.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

namespace tavrin {
namespace {

using test::Strings;

// Fixture for the container on a pad. The tests keep their own references to the controllers they
// add, so a controller that has left the container can still be examined afterwards.
class TabsTest : public test::ContainerTestFixture {
  protected:
    // The device is reset and made a pad before the container is built, so whatever the container
    // reads from it during construction already describes a pad and not the state a previous test
    // left.
    void SetUp() override {
        kit::Device::resetToDefaults();
        kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::pad);
        showNewContainer();
    }
    // A fresh container as the key window's root, on screen.
    void showNewContainer() {
        // Overlays live in shared state and not in the container, so an alert raised for an
        // earlier container would still lie over the new one. This matters where one test builds
        // several containers in a loop.
        kit::OverlayStack::clear();
        tabs = std::make_shared<SGTabsViewController>();
        showInNewWindow(tabs);
    }
    // Tabs named "0".."n-1" (their titles), the first one selected.
    std::vector<std::shared_ptr<SGPageTab>> addNamed(int n) {
        // The returned pointers keep the pages alive after their tabs are closed. Without them a
        // test could not check that a closed page lost its parent, or retitle it later.
        std::vector<std::shared_ptr<SGPageTab>> out;
        for (int i = 0; i < n; ++i) {
            auto page = std::make_shared<SGPageTab>();
            page->setTitle(std::to_string(i));
            tabs->addViewController(page);
            out.push_back(page);
        }
        // One settle after the last add is enough, because adding does not move the selection: tab
        // "0" is still the selected one when the screen is brought up to date.
        settle();
        return out;
    }
    // Titles in strip order, which a swap or a drag can make different from the order of the child
    // controllers.
    Strings names() const { return test::tabTitles(tabs->tabs()); }
    // What the selected tab of the strip shows.
    std::string selectedTitle() const {
        auto strip = tabs->tabsView();
        // With an empty strip no index is valid, so the guard yields an empty string instead of
        // reading past the end.
        if (strip->selected() >= strip->tabs().size()) return {};
        return strip->tabs()[strip->selected()]->titleLabel()->text();
    }
    // The tabs whose views are in the container's view.
    Strings onScreen() const { return test::titlesOnScreen(tabs->tabs(), *tabs); }

    std::shared_ptr<SGTabsViewController> tabs;
};

TEST_F(TabsTest, TheHeaderSitsAboveTheContentOfTheSelectedTab) {
    ASSERT_TRUE(tabs->headerView());
    // The header spans y 20 to 119, which is 20 points further down than the top of the content at
    // 99. Its height is therefore not the place where the content starts.
    EXPECT_EQ(tabs->headerView()->frame(), (kit::Rect{0, 20, 768, 99}));
    EXPECT_EQ(tabs->rotatingHeaderView(), tabs->headerView());
    // The content takes the rest of the portrait screen: 1024 - 99 = 925 points.
    EXPECT_EQ(tabs->contentFrame(), (kit::Rect{0, 99, 768, 1024 - 99}));
    EXPECT_EQ(tabs->selectedViewController(), nullptr);
    EXPECT_EQ(tabs->count(), 0u);
    EXPECT_EQ(tabs->maxCount(), 10u);

    auto first = addNamed(1)[0];
    EXPECT_EQ(first->view()->frame(), tabs->contentFrame());
    EXPECT_TRUE(first->isVisible());
}

TEST_F(TabsTest, TheHeaderHoldsTheAddressFieldAboveTheStripAndKeepsThemAcrossWhenTurned) {
    auto field = tabs->addressField();
    auto strip = tabs->tabsView();
    auto add = tabs->addButton();
    // The three pointers are dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(field && strip && add);
    EXPECT_EQ(field->superview(), tabs->toolbar());
    EXPECT_EQ(tabs->toolbar()->superview(), tabs->headerView());
    EXPECT_EQ(strip->superview(), tabs->headerView());
    EXPECT_EQ(add->superview(), tabs->headerView());
    EXPECT_EQ(strip->tabsController(), tabs);
    // The field keeps 145 points free on both sides, so its width is 768 - 2 * 145 = 478.
    EXPECT_EQ(field->frame(), (kit::Rect{145, 7, 768 - 290, 30}));
    // The strip gives up 40 points at the right for the add button, which leaves 728 points for
    // the tabs.
    EXPECT_EQ(strip->frame(), (kit::Rect{0, 44, 768 - 40, 35}));
    EXPECT_EQ(add->frame(), (kit::Rect{768 - 40, 44, 40, 34}));
    EXPECT_EQ(field->placeholder(), "Search or enter an address");
    EXPECT_EQ(field->returnKeyType(), kit::ReturnKeyType::go);
    EXPECT_EQ(field->keyboardType(), kit::KeyboardType::asciiCapable);
    EXPECT_EQ(field->autocapitalizationType(), kit::TextAutocapitalization::none);
    EXPECT_EQ(field->autocorrectionType(), kit::TextAutocorrection::no);
    EXPECT_EQ(kit::test::findView("Search or enter an address"), field)
        << "a person finds the empty field by what it shows";
    EXPECT_TRUE(strip->tabs().empty()) << "no tab, no title";

    // The header's visible part ends where the content begins.
    auto header = tabs->headerView()->frame();
    // The strip's frame is relative to the header, so the header's own offset is added: 20 + 44 +
    // 35 = 99.
    EXPECT_EQ(header.y() + strip->frame().maxY(), tabs->contentFrame().y());

    ASSERT_TRUE(kit::test::rotate());
    settle();
    // Turning changes widths and not margins: the field grows to 1024 - 290 = 734 and the strip to
    // 984, which is also where the add button now begins.
    EXPECT_EQ(field->frame(), (kit::Rect{145, 7, 1024 - 290, 30}));
    EXPECT_EQ(strip->frame().width(), 1024 - 40);
    EXPECT_EQ(add->frame(), (kit::Rect{1024 - 40, 44, 40, 34})) << "it keeps to the right edge";
}

// The title must stay tied to a controller and not to a slot. The steps rename controllers while
// their tabs are selected, behind another tab, closed and swapped in, and read the strip's labels
// after the changes.
TEST_F(TabsTest, EachTabShowsItsOwnControllersTitle) {
    auto added = addNamed(3);
    auto strip = tabs->tabsView();
    auto label = [&](std::size_t i) { return strip->tabs()[i]->titleLabel()->text(); };
    EXPECT_EQ(label(0), "0");
    EXPECT_EQ(label(2), "2");
    added[0]->setTitle("renamed");
    EXPECT_EQ(label(0), "renamed");
    EXPECT_EQ(selectedTitle(), "renamed");

    tabs->showIndex(2);
    settle();
    EXPECT_EQ(selectedTitle(), "2");
    added[0]->setTitle("behind");
    EXPECT_EQ(label(0), "behind") << "a tab not selected still follows its own title";

    // Index 2 is the last of three tabs, so the selection falls back to index 1.
    tabs->removeIndex(2);
    settle();
    EXPECT_EQ(selectedTitle(), "1") << "the neighbour took the selection";
    // The closed page is still alive through the vector, so its title really changes. Neither
    // remaining label may pick that up.
    added[2]->setTitle("closed");
    EXPECT_EQ(label(0), "behind");
    EXPECT_EQ(label(1), "1");

    auto swapped = std::make_shared<SGPageTab>();
    swapped->setTitle("swapped");
    // The selection is at index 1, so the new page takes that slot and "0", now called "behind",
    // keeps its place.
    tabs->swapCurrentViewControllerWith(swapped);
    settle();
    EXPECT_EQ(selectedTitle(), "swapped");
    added[1]->setTitle("swapped out");
    swapped->setTitle("loaded");
    EXPECT_EQ(selectedTitle(), "loaded");

    // The window has the container as its root, so dropping the fixture's pointer is not enough to
    // let it go. The window goes too, and then the overlays.
    tabs.reset();
    window.reset();
    kit::OverlayStack::clear();
    settle();
    swapped->setTitle("after the container");  // outlives the container: nothing to write to
}

// A page that is already selected is reused: the test compares the controller before and after
// Return, then follows the typed text into the location, the page title and the strip.
TEST_F(TabsTest, ReturnInTheAddressFieldOpensTheTypedTextInTheSelectedTab) {
    auto page = std::make_shared<test::RecordingPageTab>();
    page->setTitle("first");
    tabs->addViewController(page);
    settle();
    auto field = tabs->addressField();
    // The "Connecting..." alert is modal: a person closes it before reaching the field.
    ASSERT_TRUE(kit::test::tapAlertButton("Close"));

    ASSERT_TRUE(kit::test::tap(kit::test::findView("Search or enter an address")));
    ASSERT_TRUE(field->isEditing());
    ASSERT_TRUE(kit::test::typeText("http://127.0.0.1:15202/"));
    ASSERT_TRUE(kit::test::pressReturn());
    settle();
    EXPECT_FALSE(field->isEditing()) << "the keyboard goes away";
    // Comparing pointers shows that no second page was created and swapped in.
    EXPECT_EQ(tabs->selectedViewController(), page) << "a page takes the address itself";
    ASSERT_TRUE(page->location());
    EXPECT_EQ(page->location()->absoluteString(), "http://127.0.0.1:15202/");
    EXPECT_EQ(page->title(), "127.0.0.1:15202/") << "the text is the title until the page has one";
    EXPECT_EQ(selectedTitle(), "127.0.0.1:15202/");
}

// A new-tab page cannot load an address itself, so Return replaces it with a page. The count stays
// at one because this is a swap in the same slot and not an added tab.
TEST_F(TabsTest, ReturnOnTheNewTabPagePutsAPageInItsPlace) {
    tabs->addTab();
    settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<SGBlankController>(tabs->selectedViewController()));
    auto field = tabs->addressField();
    ASSERT_TRUE(kit::test::tapAlertButton("Close"));  // the modal "Connecting..." alert
    // This form of typeText names the field directly, so no tap is needed first.
    ASSERT_TRUE(kit::test::typeText(*field, "example.org/page"));
    ASSERT_TRUE(kit::test::pressReturn(*field));
    settle();
    auto page = std::dynamic_pointer_cast<SGPageTab>(tabs->selectedViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(tabs->count(), 1u);
    ASSERT_TRUE(page->location());
    EXPECT_EQ(page->location()->absoluteString(), "http://example.org/page");
    EXPECT_EQ(selectedTitle(), "example.org/page");
    EXPECT_EQ(test::titlesOnScreen(tabs->tabs(), *tabs), Strings{"example.org/page"});
}

// Walks the field through blank, loading and loaded. The page's loading values are set by hand, so
// updateChrome has to be called after a change for the field to read them again.
TEST_F(TabsTest, TheAddressFieldFollowsTheSelectedPage) {
    auto field = tabs->addressField();
    tabs->addTab();
    settle();
    tabs->updateChrome();
    EXPECT_EQ(field->state(), SGSearchField::kStateBlank) << "a new-tab page";
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->rightView(), field->reloadItem());
    // The reload item is still the one shown on a new-tab page, but there is no address to reload,
    // so it is disabled.
    EXPECT_FALSE(field->reloadItem()->isEnabled());

    auto log = std::make_shared<std::vector<std::string>>();
    auto page = std::make_shared<test::RecordingPageTab>(log);
    // The address and the loading values are in place before the swap, so the first refresh with
    // this page already finds a load in progress.
    page->openURL(kit::URL::URLWithString("http://127.0.0.1:15202/page.html"));
    page->loading = true;
    page->loads = 1;
    tabs->swapCurrentViewControllerWith(page);
    settle();
    tabs->updateChrome();
    EXPECT_EQ(field->state(), SGSearchField::kStateLoading);
    EXPECT_EQ(field->rightView(), field->stopItem());
    EXPECT_EQ(field->text(), "http://127.0.0.1:15202/page.html");

    page->loading = false;
    page->loads = 0;
    // Dropping what the swap and the earlier refresh recorded leaves just the entries made by the
    // change from loading to loaded.
    log->clear();
    tabs->updateChrome();
    EXPECT_EQ(field->state(), SGSearchField::kStateLoaded);
    EXPECT_EQ(field->rightView(), field->reloadItem());
    EXPECT_TRUE(field->reloadItem()->isEnabled());
    EXPECT_EQ(*log, (std::vector<std::string>{"progress 1.000000"})) << "the load finished";

    // The field's buttons reach the page.
    log->clear();
    // The events are sent straight to the items and not as touches, so neither the modal alert nor
    // the stop item being out of view gets in the way.
    field->reloadItem()->sendActionsForControlEvents(kit::ControlEvent::touchUpInside);
    field->stopItem()->sendActionsForControlEvents(kit::ControlEvent::touchUpInside);
    // The first three entries come from the reload item and the last two from the stop item. The
    // order matters: the page is told what to do before the chrome is refreshed.
    EXPECT_EQ(*log, (std::vector<std::string>{"reload", "progress 1.000000", "selectedLink (nil)",
                                              "stopLoading", "progress 1.000000"}))
        << "each refreshes the chrome of a page at rest";

    // While the user edits, a refresh leaves the typed text alone.
    ASSERT_TRUE(kit::test::tapAlertButton("Close"));  // the modal "Connecting..." alert
    ASSERT_TRUE(field->becomeFirstResponder());
    // Typing into the field while it is being edited leaves its text different from the page's
    // address, which is the state a refresh could otherwise overwrite.
    ASSERT_TRUE(kit::test::typeText(*field, "typed"));
    tabs->updateChrome();
    EXPECT_EQ(field->text(), "typed") << "the address was selected: typing replaced it";
}

TEST_F(TabsTest, ANewTabJoinsTheStripWithoutTakingTheSelection) {
    auto added = addNamed(2);
    EXPECT_EQ(tabs->selectedViewController(), added[0]);
    EXPECT_EQ(onScreen(), Strings{"0"}) << "the second tab's view stays off screen";
    // The second tab becomes a child at once, although its view is not on screen until the tab is
    // shown.
    EXPECT_EQ(added[1]->parentViewController(), tabs);
    // The latest recorded animation at this point lasts 0.3 seconds, after both tabs were added.
    EXPECT_EQ(kit::Animation::recorded().back().duration, 0.3);

    tabs->showViewController(added[1]);
    settle();
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    EXPECT_EQ(onScreen(), Strings{"1"});
    EXPECT_EQ(added[1]->view()->frame(), tabs->contentFrame());
}

// Both calls must be harmless: the first names the tab already shown, the second a controller that
// is in no tab and must not be adopted.
TEST_F(TabsTest, ShowingTheSelectedTabOrOneNoTabHoldsChangesNothing) {
    auto added = addNamed(2);
    auto stranger = std::make_shared<SGPageTab>();
    tabs->showViewController(added[0]);
    tabs->showViewController(stranger);
    settle();
    EXPECT_EQ(tabs->selectedIndex(), 0u);
    EXPECT_EQ(onScreen(), Strings{"0"});
    EXPECT_EQ(stranger->parentViewController(), nullptr);
}

// In these cases the selection goes to the index that was closed, or to the new last index if that
// one no longer exists. Closing 3 of four tabs gives min(3, 2) = 2, which is "2".
TEST_F(TabsTest, ClosingATabSelectsItsNeighbourAndShowsIt) {
    struct Case {
        std::size_t selected, closed;
        Strings remaining;
        std::string selectedAfter;
    };
    const std::vector<Case> cases = {
        {3, 3, {"0", "1", "2"}, "2"},  // the last tab: its left neighbour
        {1, 1, {"0", "2", "3"}, "2"},  // the one that followed moves into its place
        {3, 0, {"1", "2", "3"}, "1"},  // another tab than the selected one
        {0, 2, {"0", "1", "3"}, "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("selected " + std::to_string(c.selected) + ", closing " +
                     std::to_string(c.closed));
        // A new container for each case keeps the closings from adding up, so the indices in the
        // table always refer to four tabs.
        showNewContainer();
        auto added = addNamed(4);
        tabs->showIndex(c.selected);
        settle();
        tabs->removeIndex(c.closed);
        // Checked before settle on purpose: the count drops synchronously, while the checks of the
        // screen and the parent wait until the change has settled.
        EXPECT_EQ(tabs->count(), 3u) << "the tab leaves the strip at once";
        settle();
        EXPECT_EQ(names(), c.remaining);
        EXPECT_EQ(tabs->selectedViewController()->title(), c.selectedAfter);
        EXPECT_EQ(onScreen(), Strings{c.selectedAfter}) << "the screen shows the selected tab";
        EXPECT_EQ(added[c.closed]->parentViewController(), nullptr);
        EXPECT_EQ(tabs->childViewControllers().size(), 3u);
    }
}

// The container never ends up without a tab here: closing the last page puts a new-tab page in its
// place, and that page may not be removed while it is the only tab.
TEST_F(TabsTest, ClosingTheOnlyTabLeavesAnEmptyTab) {
    auto page = addNamed(1)[0];
    tabs->removeViewController(page);
    settle();
    EXPECT_EQ(tabs->count(), 1u);
    auto blank = std::dynamic_pointer_cast<SGBlankController>(tabs->selectedViewController());
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->isVisible());
    EXPECT_EQ(page->parentViewController(), nullptr);
    EXPECT_FALSE(tabs->canRemoveTab(blank));

    // A controller in no tab and an index beyond the count are both ignored, so callers need not
    // check first.
    tabs->removeViewController(std::make_shared<SGPageTab>());
    tabs->removeIndex(5);
    settle();
    EXPECT_EQ(tabs->selectedViewController(), blank) << "nothing happens for tabs that are not";
}

// Two orders are kept apart: in the strip the new controller takes index 1, but among the children
// it goes to the end.
TEST_F(TabsTest, SwappingPutsTheControllerInTheSelectedTabsPlaceAsTheNewestChild) {
    auto added = addNamed(3);
    tabs->showIndex(1);
    settle();
    auto swapped = std::make_shared<SGPageTab>();
    swapped->setTitle("swapped");
    tabs->swapCurrentViewControllerWith(swapped);
    settle();
    EXPECT_EQ(names(), (Strings{"0", "swapped", "2"}));
    EXPECT_EQ(tabs->selectedViewController(), swapped);
    EXPECT_EQ(onScreen(), Strings{"swapped"});
    EXPECT_EQ(added[1]->parentViewController(), nullptr);
    EXPECT_EQ(tabs->childViewControllers().back(), swapped);

    // The controller is already the child at index 0. Swapping it in again would give two tabs the
    // same controller, so the call leaves the strip as it is.
    tabs->swapCurrentViewControllerWith(added[0]);
    settle();
    EXPECT_EQ(names(), (Strings{"0", "swapped", "2"})) << "a child already: nothing";
}

// With nothing selected there is no slot to replace, so the swap acts as an add that also selects
// and shows the page.
TEST_F(TabsTest, SwappingWithNoTabAddsTheFirstSelectedTab) {
    auto page = std::make_shared<SGPageTab>();
    page->setTitle("first");
    tabs->swapCurrentViewControllerWith(page);
    settle();
    EXPECT_EQ(names(), Strings{"first"});
    EXPECT_EQ(tabs->selectedViewController(), page);
    EXPECT_EQ(onScreen(), Strings{"first"});
}

TEST_F(TabsTest, CapturedMediaReachesTheSelectedPageOnTheMainThreadOnly) {
    auto log = std::make_shared<Strings>();
    auto page = std::make_shared<test::RecordingPageTab>(log);
    tabs->addViewController(page);
    settle();
    // The join makes the post finish before the lambda returns. An empty log afterwards therefore
    // means the delivery was put off, not that the thread was still running, and the log is never
    // read while the thread could write to it.
    auto postFromAnotherThread = [](const char* name, kit::Value link) {
        std::thread([name, link] {
            kit::NotificationCenter::defaultCenter()->post(
                name, nullptr, kit::Value::dictionary({{"DownloadURL", link}}));
        }).join();
    };
    postFromAnotherThread("showVideoLinks", kit::Value("http://media.example/list.m3u8"));
    // The link travels as a string in the first post and as a URL object here, so both kinds of
    // value have to get through.
    postFromAnotherThread("downloadVideoLink",
                          kit::Value(*kit::URL::URLWithString("http://media.example/v.mp4")));
    EXPECT_TRUE(log->empty()) << "nothing reaches the page off the main thread";
    // Draining runs the work queued for the main thread, and both messages arrive in the order
    // they were posted.
    kit::test::drain();
    ASSERT_EQ(log->size(), 2u);
    EXPECT_NE((*log)[0].find("showVideoLinks"), std::string::npos);
    EXPECT_NE((*log)[0].find("list.m3u8"), std::string::npos);
    EXPECT_NE((*log)[1].find("downloadVideoLink"), std::string::npos);

    // The recording page stays open behind the new tab, so an empty log shows that media goes to
    // the selected tab and not to a page that merely took it before.
    tabs->addTab();
    settle();
    // Cleared after the tab change has settled, so entries from being covered by another tab do
    // not count.
    log->clear();
    postFromAnotherThread("showVideoLinks", kit::Value("http://media.example/list.m3u8"));
    kit::test::drain();
    EXPECT_TRUE(log->empty()) << "the new-tab page takes no media";
}

// The lookup goes to the direct parent and no further. A page inside a navigation controller has
// that controller as its parent, so it finds no container, while the navigation controller itself
// does.
TEST_F(TabsTest, APageFindsItsIPadContainerOneLevelUpOnly) {
    auto page = addNamed(1)[0];
    EXPECT_EQ(tabsViewController(*page), tabs);
    EXPECT_EQ(SGPageContainer::of(*page), tabs) << "what the page itself asks";
    auto inner = std::make_shared<SGPageTab>();
    auto nav = std::make_shared<kit::NavigationController>(inner);
    tabs->swapCurrentViewControllerWith(nav);
    settle();
    EXPECT_EQ(tabsViewController(*nav), tabs);
    EXPECT_EQ(tabsViewController(*inner), nullptr);
    EXPECT_EQ(SGPageContainer::of(*inner), nullptr);
}

}  // namespace
}  // namespace tavrin
