// The iPad toolbar: its layout and drawing, the chrome refresh, the address field with its
// suggestion popover, the list popovers, the badge and the download records it keeps.
#include "chrome/SGTabsToolbar.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "chrome/ContainerTestSupport.h"
#include "chrome/OptionMenuActions.h"
#include "chrome/RecordingPageTab.h"
#include "chrome/SGSearchField.h"
#include "chrome/SGSearchViewController.h"
#include "chrome/SGTabsViewController.h"
#include "chrome/ToolbarBadge.h"
#include "downloads/DownloadManager.h"
#include "downloads/DownloadRecords.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/BadgeView.h"
#include "kit/ui/Button.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/OverlayStack.h"
#include "kit/ui/PopoverController.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TableViewController.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/TestDriverControls.h"
#include "kit/ui/Window.h"
#include "settings/BookmarkTableViewController.h"

namespace tavrin {
namespace {

using test::RecordingPageTab;

// Each test runs against a real container in its own window, so the toolbar and its field are the
// ones the container built and wired, not stand-alone copies. A fatal assertion in the setup skips
// the test body, which is why the tests use `toolbar` and `field` without checking them again.
class ToolbarTest : public test::ContainerTestFixture {
  protected:
    void SetUp() override {
        // The reset comes before the idiom is chosen, and both come before the container is made,
        // so that the container is built for the iPad and carries a toolbar at all.
        kit::Device::resetToDefaults();
        kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::pad);
        tabs = std::make_shared<SGTabsViewController>();
        showInNewWindow(tabs);
        // The "Connecting..." alert is modal: a person closes it before reaching the bar.
        ASSERT_TRUE(kit::test::tapAlertButton("Close"));
        toolbar = tabs->toolbar();
        ASSERT_TRUE(toolbar);
        field = toolbar->searchField();
    }
    void TearDown() override {
        // The download manager is shared by the whole process and outlives a test. This toolbar is
        // unregistered first, so nothing done to the queue afterwards can reach it, and the queue
        // is then emptied so the next test does not start with this one's downloads.
        DownloadManager::sharedDownloadManager()->removeDelegate(toolbar);
        DownloadManager::sharedDownloadManager()->setArrDownloads({});
        test::ContainerTestFixture::TearDown();
    }
    // A recording page at `address` as the selected tab.
    std::shared_ptr<RecordingPageTab> showPage(const std::string& address) {
        // The page gets its address and title before it becomes a tab. The chrome is refreshed
        // once the container has settled, so the field already shows the address when this
        // returns. The log is cleared last, so a test finds in it only what its own steps caused.
        auto page = std::make_shared<RecordingPageTab>(log);
        page->openURL(kit::URL::URLWithString(address));
        page->setTitle("Page");
        tabs->addViewController(page);
        tabs->showViewController(page);
        settle();
        tabs->updateChrome();
        log->clear();
        return page;
    }
    // The popover now made, whether it shows.
    bool suggestionsShow() const {
        // The toolbar keeps suggestions and lists in the same `popoverController`, so a visible
        // popover alone proves nothing. Its content must also be the search controller, otherwise
        // an open bookmarks list would count as suggestions.
        auto popover = toolbar->popoverController();
        return popover && popover->isPopoverVisible() &&
               popover->contentViewController() == toolbar->searchController();
    }

    // Shared with every recording page a test makes. The pages write their calls here as lines
    // such as "search word" or "progress 1.000000", and the tests look those lines up.
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<SGTabsViewController> tabs;
    std::shared_ptr<SGTabsToolbar> toolbar;
    std::shared_ptr<SGSearchField> field;
};

TEST_F(ToolbarTest, TheHeaderCarriesTheToolbarWithItsButtonsAroundTheField) {
    EXPECT_EQ(toolbar->superview(), tabs->headerView());
    EXPECT_EQ(field->superview(), toolbar);
    EXPECT_EQ(tabs->addressField(), field);
    EXPECT_EQ(toolbar->browser(), tabs);
    EXPECT_EQ(kit::test::findView("Search or enter an address"), field);
    // Left to right, the same order as `buttonXs` below, because the layout loop pairs the two by
    // index.
    const std::vector<std::pair<std::shared_ptr<kit::Button>, std::string>> buttons = {
        {toolbar->backItem(), "Previous"},      {toolbar->forwardItem(), "Next"},
        {toolbar->bookmarksItem(), "Bookmarks"}, {toolbar->systemItem(), "List"},
        {toolbar->downloadsItem(), "Download"},  {toolbar->filesItem(), "Filing_Double"},
    };
    for (const auto& [button, name] : buttons) {
        EXPECT_EQ(kit::test::findView(name), button) << name;
        auto normal = button->imageForState(kit::ControlState::normal);
        auto pressed = button->imageForState(kit::ControlState::highlighted);
        ASSERT_TRUE(normal && pressed) << name << ": our own picture is in the bundle";
        EXPECT_TRUE(normal->isTemplate()) << name;
        EXPECT_NE(pressed, normal) << name;
    }

    // Expected positions for one bar width, in points. The two ends of the field are given rather
    // than its width, as the field takes whatever room the buttons leave.
    struct Case {
        double width;
        std::vector<double> buttonXs;  // back, forward, bookmarks, options, downloads, files
        double fieldX, fieldMaxX;
    };
    // The left group stays put and the right group hangs from the right edge: 1024 - 140 = 884 and
    // 768 - 140 = 628, with the last button ending 10 short of the edge. The field keeps 5 free on
    // both sides: bookmarks end at 100 + 40 = 140, so it starts at 145, and it stops at 884 - 5 =
    // 879.
    const Case cases[] = {
        {1024, {5, 50, 100, 884, 929, 974}, 145, 879},
        {768, {5, 50, 100, 628, 673, 718}, 145, 623},
    };
    for (const auto& c : cases) {
        toolbar->setFrame({0, 0, c.width, 44});
        // Setting the frame does not promise that the subviews have moved yet, so the layout is
        // forced before the frames are read.
        toolbar->layoutIfNeeded();
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            // A button of 40 in a bar of 44 leaves 4, split evenly, hence the y of 2. The field is
            // checked by its middle, 22, so its height is free to change.
            EXPECT_EQ(buttons[i].first->frame(), (kit::Rect{c.buttonXs[i], 2, 40, 40}))
                << c.width << " " << buttons[i].second;
        }
        EXPECT_EQ(field->frame().minX(), c.fieldX) << c.width;
        EXPECT_EQ(field->frame().maxX(), c.fieldMaxX) << c.width;
        EXPECT_EQ(field->frame().midY(), 22) << c.width;
    }

}

TEST_F(ToolbarTest, TheGradientRunsDownTheMiddleFromTheTopColourToTheBottomGrey) {
    auto context = kit::GraphicsContext::makeRecording({1024, 44});
    toolbar->setFrame({0, 0, 1024, 44});
    toolbar->drawRect(*context, toolbar->bounds());
    std::vector<std::vector<double>> gradients;
    // Only the gradient operations are collected. Anything else the drawing records is ignored,
    // but a second gradient would fail the count.
    for (const auto& op : context->operations()) {
        if (op.name == "linearGradient") gradients.push_back(op.values);
    }
    ASSERT_EQ(gradients.size(), 1u);
    const double top[] = {244.0 / 255, 245.0 / 255, 247.0 / 255};
    const double grey = 247.0 / 255;
    // The line runs down x = 1024 / 2 = 512 from y 0 to y 44. After those four numbers and the
    // options, each stop takes five values: its position, red, green, blue and alpha, which makes
    // 15 in all. The size is compared first so that the loop cannot read past the end.
    const std::vector<double> expected = {512, 0, 512, 44, 0,  // from, to, options
                                          0, top[0], top[1], top[2], 1,  // the first stop
                                          1, grey, grey, grey, 1};  // the last
    ASSERT_EQ(gradients[0].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(gradients[0][i], expected[i], 1e-9) << "value " << i;
}

TEST_F(ToolbarTest, TheChromeFollowsTheSelectedTabButLeavesTypedTextAlone) {
    // One situation and what the refresh should make of it. When `page` is false the tab is a
    // new-tab page, and `loading` and `finished` have no effect on the setup.
    struct Case {
        const char* what;
        bool page, loading, finished, edited;
        std::uint64_t state;
        bool progressFinished;
    };
    // Each situation comes twice, without and with editing. Within a pair the expected state and
    // progress are the same, which shows that editing protects the text and nothing else. Progress
    // is completed only for a page that is both idle and finished.
    const Case cases[] = {
        {"new-tab page", false, false, false, false, SGSearchField::kStateBlank, false},
        {"new-tab page, edited", false, false, false, true, SGSearchField::kStateBlank, false},
        {"loading page", true, true, false, false, SGSearchField::kStateLoading, false},
        {"loading page, edited", true, true, false, true, SGSearchField::kStateLoading, false},
        {"idle page, finished", true, false, true, false, SGSearchField::kStateLoaded, true},
        {"idle page, finished, edited", true, false, true, true, SGSearchField::kStateLoaded, true},
        {"idle page, not finished", true, false, false, false, SGSearchField::kStateLoaded, false},
        {"idle page, not finished, edited", true, false, false, true, SGSearchField::kStateLoaded,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto blank = std::make_shared<kit::ViewController>();
        // Every round replaces the current tab with a fresh page, so no flag or address is carried
        // over from the round before.
        tabs->swapCurrentViewControllerWith(std::make_shared<RecordingPageTab>(log));
        settle();
        auto page = std::dynamic_pointer_cast<RecordingPageTab>(tabs->selectedViewController());
        ASSERT_TRUE(page);
        if (c.page) {
            page->openURL(kit::URL::URLWithString("http://127.0.0.1:15202/a.html"));
            page->loading = c.loading;
            // `loads` at 1 stands for a page that has not finished. Together with `loading` false
            // it gives the case of an idle page whose progress must be left alone. `back` and
            // `forward` get different values, so a mix-up of the two buttons would show.
            page->loads = c.finished ? 0 : 1;
            page->back = true;
            page->forward = false;
        } else {
            tabs->removeIndex(0);  // the only tab becomes a new-tab page
            settle();
        }
        if (c.edited) {
            ASSERT_TRUE(field->becomeFirstResponder());
            ASSERT_TRUE(kit::test::typeText(*field, "typed"));
        }
        // Setting up the page may have logged progress already. Clearing the log here ties any
        // progress line found below to this one refresh.
        log->clear();
        toolbar->updateChrome();
        EXPECT_EQ(field->state(), c.state);
        const std::string address = c.page ? "http://127.0.0.1:15202/a.html" : "";
        EXPECT_EQ(field->text(), c.edited ? "typed" : address);
        EXPECT_EQ(toolbar->backItem()->isEnabled(), c.page);
        EXPECT_FALSE(toolbar->forwardItem()->isEnabled());
        const bool progressed =
            std::find(log->begin(), log->end(), "progress 1.000000") != log->end();
        EXPECT_EQ(progressed, c.progressFinished);
        // Editing has to end before the next round, or the field would still hold "typed" and
        // count as edited in a case that expects the page's address.
        if (c.edited) {
            ASSERT_TRUE(kit::test::endEditing(*field));
        }
        settle();
    }
}

TEST_F(ToolbarTest, TappingTheFieldSelectsTheAddressSoTypingReplacesIt) {
    showPage("http://127.0.0.1:15202/page.html");
    EXPECT_EQ(field->text(), "http://127.0.0.1:15202/page.html");
    ASSERT_TRUE(kit::test::tap(field));
    ASSERT_TRUE(field->isEditing());
    // Checked before typing, because the selection is what makes the next text replace the
    // address. With only a cursor in the field, the typed text would be joined to it.
    EXPECT_EQ(field->selectedRange(), (kit::TextRange{0, field->length()}));
    ASSERT_TRUE(kit::test::typeText("example.org"));
    EXPECT_EQ(field->text(), "example.org");
}

TEST_F(ToolbarTest, SuggestionsShowWhileThereIsTextAndStayAwayAfterAnOutsideTap) {
    showPage("http://127.0.0.1:15202/page.html");
    ASSERT_TRUE(kit::test::tap(field));
    ASSERT_TRUE(toolbar->popoverController()) << "made when editing begins";
    // The field already holds the page's address at this point, so text being present is not
    // enough to show the popover. It takes a change to the text.
    EXPECT_FALSE(suggestionsShow()) << "not shown yet";

    // This replaces the selected address, so the field holds just "e" and a single backspace
    // empties it.
    ASSERT_TRUE(kit::test::typeText("e"));
    EXPECT_TRUE(suggestionsShow()) << "the first character";
    // An unset string reads as "pending" here, so the check holds as long as no search has
    // recorded its text. The popover is up before the first search has run.
    EXPECT_EQ(toolbar->searchController()->lastSearchString().value_or("pending"), "pending");
    ASSERT_TRUE(kit::test::pressBackspace(*field));
    EXPECT_FALSE(suggestionsShow()) << "the last character went";
    ASSERT_TRUE(kit::test::typeText("x"));
    EXPECT_TRUE(suggestionsShow()) << "typing again";
    ASSERT_TRUE(kit::test::tap(kit::test::findView("/")));
    EXPECT_EQ(field->text(), "x/") << "the keys above the keyboard work under the popover";
    EXPECT_TRUE(suggestionsShow());

    // The clear button closes it.
    field->setClearButtonMode(kit::TextFieldViewMode::whileEditing);
    ASSERT_TRUE(kit::test::tapClearButton(*field));
    EXPECT_FALSE(suggestionsShow());
    ASSERT_TRUE(kit::test::typeText("y"));
    EXPECT_TRUE(suggestionsShow());

    // A tap outside: forgotten, and no suggestions until editing begins again.
    ASSERT_TRUE(kit::test::tapOutside());
    EXPECT_FALSE(toolbar->popoverController());
    // The outside tap closes the popover but leaves the field in editing. The "z" therefore goes
    // through the usual change handling and shows nothing, because a popover is made only when
    // editing begins.
    ASSERT_TRUE(field->isEditing());
    ASSERT_TRUE(kit::test::typeText("z"));
    EXPECT_FALSE(toolbar->popoverController());
    ASSERT_TRUE(kit::test::endEditing(*field));
    EXPECT_EQ(field->text(), "http://127.0.0.1:15202/page.html") << "ending restores the address";
    ASSERT_TRUE(kit::test::tap(field));
    ASSERT_TRUE(kit::test::typeText("a"));
    EXPECT_TRUE(suggestionsShow());

    // Return opens the text with no title, closes the popovers and drops the keyboard.
    ASSERT_TRUE(kit::test::typeText("bc.example"));
    ASSERT_TRUE(kit::test::pressReturn());
    settle();
    EXPECT_FALSE(field->isEditing());
    EXPECT_FALSE(toolbar->popoverController());
    auto page = std::dynamic_pointer_cast<SGPageTab>(tabs->selectedViewController());
    ASSERT_TRUE(page && page->location());
    EXPECT_EQ(page->location()->absoluteString(), "http://abc.example");
    EXPECT_EQ(page->title(), "abc.example") << "no title: the text names the tab";
}

TEST_F(ToolbarTest, TheFindRowFindsInThePage) {
    showPage("http://127.0.0.1:15202/page.html");
    ASSERT_TRUE(kit::test::tap(field));
    ASSERT_TRUE(kit::test::typeText("word"));
    ASSERT_TRUE(suggestionsShow());
    // The delegate method is called directly, as the row would do it. The word must travel through
    // the container to the selected page, whose log line is checked at the end.
    toolbar->finishPageSearch("word");
    EXPECT_FALSE(toolbar->popoverController());
    EXPECT_FALSE(field->isEditing());
    EXPECT_NE(std::find(log->begin(), log->end(), "search word"), log->end());
}

TEST_F(ToolbarTest, ListPopoversOpenOneAtATimeAndKeepTheirLists) {
    showPage("http://127.0.0.1:15202/page.html");
    ASSERT_TRUE(kit::test::tap(toolbar->downloadsItem()));
    // The test keeps its own reference, since the toolbar drops the popover when the next one
    // opens and its visibility is still to be checked then.
    auto downloads = toolbar->popoverController();
    ASSERT_TRUE(downloads && downloads->isPopoverVisible());
    ASSERT_TRUE(toolbar->downloads());
    EXPECT_EQ(downloads->contentViewController(), toolbar->downloads());
    auto list = toolbar->downloads()->topViewController();
    EXPECT_EQ(list->navigationItem()->title(), "Downloads");
    EXPECT_EQ(list->preferredContentSize(), (kit::Size{320, 480}));

    // (a tap outside a popover only closes it: the buttons are worked here directly)
    toolbar->showBookmarks(toolbar->bookmarksItem());
    EXPECT_FALSE(downloads->isPopoverVisible()) << "opening one closes the other";
    auto first = toolbar->popoverController();
    ASSERT_TRUE(first && first->isPopoverVisible());
    auto bookmarks = std::dynamic_pointer_cast<BookmarkTableViewController>(
        toolbar->bookmarks()->topViewController());
    ASSERT_TRUE(bookmarks);
    // Edit mode and a scroll offset of 12 serve as marks. A list built anew for the second opening
    // would have neither.
    bookmarks->setEditing(true, false);
    bookmarks->tableView()->setContentOffset({0, 12});

    toolbar->showFiles(toolbar->filesItem());
    EXPECT_FALSE(first->isPopoverVisible());
    auto files = toolbar->files()->topViewController();
    EXPECT_EQ(files->navigationItem()->title(), "File Manager");
    EXPECT_EQ(files->preferredContentSize(), (kit::Size{320, 480}));

    toolbar->showBookmarks(toolbar->bookmarksItem());
    EXPECT_EQ(toolbar->bookmarks()->topViewController(), bookmarks) << "the same list";
    EXPECT_TRUE(bookmarks->isEditing());
    EXPECT_EQ(bookmarks->tableView()->contentOffset().y, 12);
}

TEST_F(ToolbarTest, APopoverStillPointsAtItsButtonAfterTheScreenTurns) {
    ASSERT_TRUE(kit::test::tap(toolbar->downloadsItem()));
    auto popover = toolbar->popoverController();
    ASSERT_TRUE(popover && popover->isPopoverVisible());
    // Both rectangles are read afresh on each call, because turning the screen moves the button as
    // well as the popover. The popover counts as pointing at the button when the button's middle
    // lies within its width and its top is not above the button's lower edge.
    auto pointsAtButton = [&] {
        auto button = toolbar->downloadsItem();
        kit::Rect at = button->convertRectToView(button->bounds(), nullptr);
        kit::Rect box = popover->popoverFrame();
        return box.minX() <= at.midX() && at.midX() <= box.maxX() && box.minY() >= at.maxY();
    };
    EXPECT_TRUE(pointsAtButton());
    ASSERT_TRUE(kit::test::rotate());
    settle();
    ASSERT_TRUE(popover->isPopoverVisible());
    EXPECT_TRUE(pointsAtButton());

    // The option sheet, too, stays by its button.
    ASSERT_TRUE(kit::test::tapOutside());
    toolbar->showOptions(toolbar->systemItem());
    auto sheet = toolbar->options().actionSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    auto byOptions = [&] {
        auto button = toolbar->systemItem();
        kit::Rect at = button->convertRectToView(button->bounds(), nullptr);
        kit::Rect box = sheet->sheetFrame();
        return box.minX() <= at.midX() && at.midX() <= box.maxX() && box.minY() >= at.maxY();
    };
    EXPECT_TRUE(byOptions());
    ASSERT_TRUE(kit::test::rotate());
    settle();
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_TRUE(byOptions());
}

TEST_F(ToolbarTest, ClosingThePopoversWithTheSheetOpenRunsNoEntry) {
    showPage("tavrinbrowser:about");
    ASSERT_TRUE(kit::test::tap(toolbar->systemItem()));
    // Held by the test so that its visibility can still be read after the toolbar has let go of
    // it.
    auto sheet = toolbar->options().actionSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(sheet->numberOfButtons(), 14);
    toolbar->destroyPopovers();
    EXPECT_FALSE(toolbar->options().actionSheet());
    EXPECT_FALSE(sheet->isVisible());
    settle();  // the sheet's dismissal comes back with -1
    // Checked again after settling, since the late dismissal callback must not bring the sheet
    // back. The checks that follow cover what an entry could leave behind: an alert, an opened URL
    // or a presented screen.
    EXPECT_FALSE(toolbar->options().actionSheet());
    EXPECT_FALSE(kit::test::topAlert()) << "no entry ran";
    EXPECT_TRUE(kit::test::openedURLs().empty());
    EXPECT_EQ(tabs->presentedViewController(), nullptr);
}

TEST_F(ToolbarTest, TheBadgeCountsRunningDownloadsOnTheDownloadsButton) {
    auto button = toolbar->downloadsItem();
    auto manager = DownloadManager::sharedDownloadManager();
    auto download = [](int i) {
        return Download::downloadWithTitle(
            kit::Sandbox::documentsDirectory() + "/f" + std::to_string(i), "",
            kit::URL::URLWithString("http://127.0.0.1:9/f" + std::to_string(i)).value());
    };
    // Starts from a known value, so that finding the idle timer disabled later can only come from
    // the badge update.
    kit::Application::shared().setIdleTimerDisabled(false);
    // The queue is filled directly and the delegate method is then called by hand. The badge takes
    // its number from the queue, here 3, and not from the download passed in.
    manager->setArrDownloads({download(1), download(2), download(3)});
    toolbar->didQueueDownload(manager->arrDownloads()[2]);
    settle();
    auto badge = std::dynamic_pointer_cast<kit::BadgeView>(button->attachedView());
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text(), "3");
    EXPECT_EQ(badge->superview(), button);
    // With its centre on the corner, part of the badge lies outside the button, so the button must
    // not clip its contents. The badge itself takes no touches, which lets a tap on it reach the
    // button below.
    EXPECT_EQ(badge->frame().center(), (kit::Point{button->bounds().width(), 0}))
        << "centred on the top-right corner";
    EXPECT_FALSE(badge->isUserInteractionEnabled());
    EXPECT_FALSE(button->clipsToBounds());
    EXPECT_TRUE(kit::Application::shared().isIdleTimerDisabled());

    // A tap on the badge works the button.
    kit::Point onBadge = badge->convertPointToView(badge->bounds().center(), nullptr);
    // The badge's centre is exactly the button's corner, on the very edge of its bounds. One point
    // left and one down is inside both the badge and the button.
    ASSERT_TRUE(kit::test::tapAt({onBadge.x - 1, onBadge.y + 1}));
    EXPECT_TRUE(toolbar->popoverController() && toolbar->popoverController()->isPopoverVisible());
    toolbar->destroyPopovers();

    manager->setArrDownloads({download(1)});
    toolbar->didCancelDownload(download(2));
    settle();
    auto second = button->attachedView();
    EXPECT_NE(second, badge) << "a new number replaces the badge";
    EXPECT_EQ(badge->superview(), nullptr);
    int badges = 0;
    // Each cast gives 1 for a badge and 0 for any other subview. The sum shows that the old badge
    // has really left the button once the change has settled.
    for (const auto& v : button->subviews()) badges += bool(std::dynamic_pointer_cast<kit::BadgeView>(v));
    EXPECT_EQ(badges, 1);

    manager->setArrDownloads({});
    toolbar->didFinishDownload(download(1));
    settle();
    EXPECT_EQ(second->superview(), nullptr) << "the last one finished";
    EXPECT_TRUE(kit::Application::shared().isIdleTimerDisabled()) << "left as it was";

    // Called directly and without settling in between, so a badge that may still be appearing is
    // removed. The button must forget it at once, not after an animation.
    setBadgeWithNumber(*button, 5);
    setBadgeWithNumber(*button, 0);
    EXPECT_FALSE(button->attachedView()) << "0 removes it";
}

}  // namespace
}  // namespace tavrin
