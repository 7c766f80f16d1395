// The phone toolbar in the real pager: its layout, collapse and expansion, search mode, and the
// downloads badge.
#include "chrome/SGPageToolbar.h"

#include <gtest/gtest.h>

#include "browser/BrowserNotifications.h"
#include "chrome/ContainerTestSupport.h"
#include "chrome/RecordingPageTab.h"
#include "chrome/SGPageViewController.h"
#include "chrome/SGSearchField.h"
#include "chrome/SGSearchViewController.h"
#include "downloads/Download.h"
#include "downloads/DownloadManager.h"
#include "downloads/DownloadRecords.h"
#include "files/DirectoryViewController.h"
#include "kit/device/Device.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/Animation.h"
#include "kit/ui/BadgeView.h"
#include "kit/ui/Button.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/ProgressAlert.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/TestDriverControls.h"
#include "kit/ui/Window.h"
#include "settings/EncryptedDefaults.h"
#include "settings/PAPasscodeViewController.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {
namespace {

using test::RecordingPageTab;
using test::Strings;

// Hosts a real pager in a window and checks how its phone toolbar lays out, collapses, searches
// and reports downloads. A test first calls showPage() to add a recording tab, then taps, types or
// posts a notification, lets the run settle and compares frames and flags with worked-out points.
// The download manager, the user defaults and the device settings are shared between tests, so
// SetUp and TearDown put the device and the download list back to a known state around each one.
class PhoneToolbarTest : public test::ContainerTestFixture {
  protected:
    void SetUp() override {
        // The reset has to come before the phone idiom is set, or it would undo it. It also drops
        // a system version that an earlier test chose.
        kit::Device::resetToDefaults();
        kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::phone);
        // Emptied before the pager exists, so the toolbar it builds finds no downloads in the
        // manager.
        DownloadManager::sharedDownloadManager()->setArrDownloads({});
        pages = std::make_shared<SGPageViewController>();
        showInNewWindow(pages);
        pages->downloadProgressAlert()->dismiss(false);
        settle();
        toolbar = pages->pageToolbar();
        // A fatal failure in SetUp keeps the test body from running, which is why the tests use
        // the toolbar without checking it again.
        ASSERT_TRUE(toolbar);
        field = toolbar->searchField();
    }
    void TearDown() override {
        // The shared manager outlives this test, so the toolbar is taken off it here. Otherwise a
        // later test's downloads could still be reported to a toolbar whose pager has left the
        // screen.
        DownloadManager::sharedDownloadManager()->removeDelegate(toolbar);
        DownloadManager::sharedDownloadManager()->setArrDownloads({});
        test::ContainerTestFixture::TearDown();
    }
    // Adds a tab after the current one, selects it and refreshes the chrome. The forward flag is
    // set before updateChrome(), because the toolbar takes the button's state from the page at
    // that point. Earlier pages stay in the pager, so repeated calls build up a row of tabs.
    std::shared_ptr<RecordingPageTab> showPage(const std::string& address, bool forward = false) {
        auto page = std::make_shared<RecordingPageTab>();
        page->openURL(kit::URL::URLWithString(address));
        page->setTitle("Page");
        page->forward = forward;
        pages->addViewController(page);
        pages->showViewController(page);
        pages->updateChrome();
        settle();
        return page;
    }
    // Puts a record straight into the defaults and leaves the manager's list alone, so the toolbar
    // sees a known download while none is running. The array is replaced as a whole, so a second
    // call still leaves one record.
    static void writeOneRecord() {
        kit::Value record = kit::Value::dictionary();
        record.set("URL", kit::Value("http://127.0.0.1:9/f"));
        record.set("PathToFile", kit::Value(kit::Sandbox::documentsDirectory() + "/f"));
        record.set("Progress", kit::Value(DownloadRecords::kProgressNew));
        kit::Value all = kit::Value::array();
        all.append(record);
        kit::UserDefaults::standard()->setObject(all, DownloadRecords::kDefaultsKey);
    }
    // Uses the same path and address as writeOneRecord(), so the object and the record describe
    // one and the same download.
    static std::shared_ptr<Download> download() {
        return Download::downloadWithTitle(kit::Sandbox::documentsDirectory() + "/f", "f",
                                           kit::URL::URLWithString("http://127.0.0.1:9/f").value());
    }
    // Asks for both the hidden flag and zero alpha, so a button that is only faded out, or hidden
    // but left opaque, does not count. The cancel button is not part of the check.
    bool allButtonsHidden() const {
        for (const auto& b : {toolbar->optionsButton(), toolbar->tabsButton(),
                              toolbar->filesButtons(), toolbar->downloadsButton(),
                              toolbar->forwardButton(), toolbar->backButton()}) {
            if (!b->isHidden() || b->alpha() != 0) return false;
        }
        return true;
    }
    static void post(const char* name) { kit::NotificationCenter::defaultCenter()->post(name); }

    std::shared_ptr<SGPageViewController> pages;
    std::shared_ptr<SGPageToolbar> toolbar;
    std::shared_ptr<SGSearchField> field;
};

// Traces the field's edges. With no extras it runs from 40 to 197. The forward button pushes the
// left edge 35 points to 75, and the downloads button pulls the right edge in by 36 to 161, so the
// width falls by 71 from 157 to 86. In search mode the field runs from 5 to 223, and the cancel
// button starts at 240.
TEST_F(PhoneToolbarTest, TheFieldTakesTheRoomTheButtonsLeave) {
    struct Case {
        const char* what;
        bool forward, records, search;
        double x, width;
    };
    const Case cases[] = {
        {"forward disabled, no records", false, false, false, 40, 157},
        {"forward enabled, records", true, true, false, 75, 86},
        {"search mode", false, false, true, 5, 218},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The second case leaves its record in the defaults, so without this the third would start
        // with one.
        kit::UserDefaults::standard()->removeObject(DownloadRecords::kDefaultsKey);
        if (c.records) writeOneRecord();
        showPage("http://127.0.0.1:15202/", c.forward);
        if (c.search) {
            ASSERT_TRUE(kit::test::tap(field));
            settle();
        }
        // Lays out directly, so the frames read below match the present state even if no layout
        // pass is pending.
        toolbar->layoutSubviews();
        EXPECT_EQ(field->frame().minX(), c.x);
        EXPECT_EQ(field->frame().width(), c.width);
        // In search mode the flag is expected to be clear even without records. The options button
        // is the one checked as hidden there.
        EXPECT_EQ(toolbar->downloadsButton()->isHidden(), !c.records && !c.search);
        if (c.search) {
            EXPECT_EQ(toolbar->cancelButton()->frame().minX(), 240);
            EXPECT_FALSE(toolbar->cancelButton()->isHidden());
            EXPECT_TRUE(toolbar->optionsButton()->isHidden());
            ASSERT_TRUE(kit::test::tap(toolbar->cancelButton()));
            settle();
            EXPECT_FALSE(toolbar->searchMaskVisible());
            EXPECT_TRUE(toolbar->cancelButton()->isHidden());
        }
    }
}

TEST_F(PhoneToolbarTest, TheFieldSlidesWhenForwardTurnsOnOrOffAndBackOnlyChangesItsState) {
    auto page = showPage("http://127.0.0.1:15202/");
    toolbar->layoutSubviews();
    ASSERT_EQ(field->frame().minX(), 40);
    page->forward = true;
    // Forgets the animations of the setup, so what is recorded afterwards comes from this one
    // update.
    kit::Animation::clearRecorded();
    pages->updateChrome();
    ASSERT_FALSE(kit::Animation::recorded().empty());
    EXPECT_EQ(kit::Animation::recorded().back().duration, 0.2);
    EXPECT_TRUE(toolbar->forwardButton()->isEnabled());
    EXPECT_EQ(field->frame().minX(), 75);

    // Forward is already on, so back is the one thing that differs in this update and an empty
    // recording shows that it starts no animation.
    page->back = true;
    kit::Animation::clearRecorded();
    pages->updateChrome();
    EXPECT_TRUE(toolbar->backButton()->isEnabled());
    EXPECT_TRUE(kit::Animation::recorded().empty()) << "no slide for the back button";
    EXPECT_EQ(field->frame().minX(), 75);

    // A tap on the expanded bar changes nothing visible.
    const kit::Rect bar = toolbar->frame(), at = field->frame();
    ASSERT_TRUE(kit::test::tapAt({180, 40})) << "between the field and the options button";
    settle();
    EXPECT_EQ(toolbar->frame(), bar);
    EXPECT_EQ(field->frame(), at);
}

// Both directions are read right after the post, without settling, so the toolbar has to apply the
// whole change while it handles the notification.
TEST_F(PhoneToolbarTest, CollapsingShowsTheHostOnlyAndExpandingBringsEverythingBack) {
    struct Case {
        const char* address;
        const char* collapsedText;
    };
    const Case cases[] = {
        {"https://secure.example/a", "\xF0\x9F\x94\x92 secure.example"},
        {"http://plain.example/b", "plain.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        showPage(c.address);
        post(kHideNavigationBarAtFullHeightNotification);
        EXPECT_TRUE(toolbar->isScrolling());
        // The bar keeps its top at 20 and shrinks from 44 to 20 points. The pages move up with its
        // lower edge, from 64 to 40, and gain the 24 points, growing from 504 to 528 high.
        EXPECT_EQ(toolbar->frame(), (kit::Rect{0, 20, 320, 20}));
        EXPECT_EQ(pages->scrollView()->frame(), (kit::Rect{0, 40, 320, 568 - 40}));
        // The path is dropped in both cases, and only the https address gets a prefix before its
        // host.
        EXPECT_EQ(field->text(), c.collapsedText);
        EXPECT_EQ(field->font().pointSize(), 12);
        EXPECT_EQ(field->textAlignment(), kit::TextAlignment::center);
        // The field keeps 5 points at each side, 320 - 10 = 310, and sits 5 points above the bar's
        // own top edge.
        EXPECT_EQ(field->frame(), (kit::Rect{5, -5, 310, 20}));
        EXPECT_FALSE(field->isEnabled());
        EXPECT_TRUE(allButtonsHidden());

        post(kShowNavigationBarAtFullHeightNotification);
        EXPECT_FALSE(toolbar->isScrolling());
        EXPECT_EQ(toolbar->frame(), (kit::Rect{0, 20, 320, 44}));
        EXPECT_EQ(pages->scrollView()->frame(), (kit::Rect{0, 64, 320, 568 - 64}));
        EXPECT_EQ(field->font().pointSize(), 17);
        EXPECT_EQ(field->textAlignment(), kit::TextAlignment::left);
        EXPECT_TRUE(field->isEnabled());
        EXPECT_FALSE(toolbar->optionsButton()->isHidden());
        EXPECT_FALSE(toolbar->backButton()->isHidden());
        // Expanding must not simply show all the buttons: this one depends on whether there are
        // downloads.
        EXPECT_TRUE(toolbar->downloadsButton()->isHidden()) << "no downloads";
    }
}

TEST_F(PhoneToolbarTest, ATapOnTheCollapsedBarExpandsIt) {
    auto page = showPage("http://plain.example/");
    post(kHideNavigationBarAtFullHeightNotification);
    // The point is inside the collapsed bar, which spans 20 to 40 down, and also over the disabled
    // field, which spans 5 to 315 across and 15 to 35 down. A tap on the host text therefore has
    // to expand the bar too.
    ASSERT_TRUE(kit::test::tapAt({300, 30}));
    settle();
    EXPECT_FALSE(toolbar->isScrolling());
    EXPECT_EQ(toolbar->frame(), (kit::Rect{0, 20, 320, 44}));
    // Looks for the call anywhere in the page's log, so neither its position nor its count is
    // fixed by this test.
    EXPECT_NE(std::find(page->calls().begin(), page->calls().end(), "resetWebView"),
              page->calls().end());
}

TEST_F(PhoneToolbarTest, ADownloadQueuedWhileCollapsedExpandsTheBarThenShowsTheBadge) {
    showPage("http://plain.example/");
    post(kHideNavigationBarAtFullHeightNotification);
    auto manager = DownloadManager::sharedDownloadManager();
    // The list is filled before the toolbar is told, because the badge is expected to show how
    // many downloads the manager holds.
    manager->setArrDownloads({download()});
    // Calls the delegate method directly, so no transfer has to be started for the test.
    toolbar->didQueueDownload(manager->arrDownloads()[0]);
    settle();
    EXPECT_FALSE(toolbar->isScrolling());
    auto badge = std::dynamic_pointer_cast<kit::BadgeView>(toolbar->downloadsButton()->attachedView());
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text(), "1");
    EXPECT_FALSE(toolbar->downloadsButton()->isHidden());
    EXPECT_EQ(DownloadRecords::all().size(), 1u) << "the record was written";

    // Paused: the record stays, nothing runs: the button shows without a badge.
    manager->setArrDownloads({});
    toolbar->didCancelDownload(download());
    settle();
    toolbar->layoutSubviews();
    EXPECT_FALSE(toolbar->downloadsButton()->isHidden());
    auto after = std::dynamic_pointer_cast<kit::BadgeView>(toolbar->downloadsButton()->attachedView());
    // The badge object may stay attached to the button as long as it has been taken out of the
    // view tree.
    EXPECT_TRUE(!after || !after->superview()) << "no badge";
}

TEST_F(PhoneToolbarTest, SearchModeRefiltersOnEveryChangeButToEmptyAndReturnOpens) {
    showPage("http://plain.example/");
    ASSERT_TRUE(kit::test::tap(field));
    settle();
    ASSERT_TRUE(toolbar->searchMaskVisible());
    auto list = toolbar->searchController()->view();
    // The list belongs to the pager's view, not the toolbar's, and starts at 64 where the bar
    // ends, so it covers the pages and leaves the field free.
    EXPECT_EQ(list->superview(), pages->view());
    EXPECT_EQ(list->frame(), (kit::Rect{0, 64, 320, 568 - 64}));

    // Clears whatever the field held, so the searched string is exactly what is typed next.
    field->setText("");
    ASSERT_TRUE(kit::test::typeText("ab"));
    // Searches run on their own threads. They have to finish first, and settling then lets their
    // results arrive before the string is read.
    SGSearchViewController::waitForSearchThreads();
    settle();
    EXPECT_EQ(toolbar->searchController()->lastSearchString().value_or("(none)"), "ab");
    // The two presses take the text from "ab" to "a" and then to nothing. The last searched string
    // stays "a", so the second press started no search.
    ASSERT_TRUE(kit::test::pressBackspace(*field));
    ASSERT_TRUE(kit::test::pressBackspace(*field));
    SGSearchViewController::waitForSearchThreads();
    settle();
    EXPECT_EQ(toolbar->searchController()->lastSearchString().value_or("(none)"), "a")
        << "the empty text is not searched";

    // An empty return only leaves search mode.
    ASSERT_TRUE(kit::test::pressReturn(*field));
    settle();
    EXPECT_FALSE(toolbar->searchMaskVisible());
    EXPECT_EQ(list->superview(), nullptr);
    EXPECT_EQ(pages->count(), 1u);
    EXPECT_EQ(pages->URL()->absoluteString(), "http://plain.example/");

    ASSERT_TRUE(kit::test::tap(field));
    field->setText("");
    ASSERT_TRUE(kit::test::typeText("opened.example"));
    ASSERT_TRUE(kit::test::pressReturn(*field));
    settle();
    EXPECT_FALSE(toolbar->searchMaskVisible());
    // Only the host is compared, because the typed text had no scheme and the test does not fix
    // which one is added.
    EXPECT_EQ(pages->URL()->host().value_or(""), "opened.example");
}

TEST_F(PhoneToolbarTest, BeforeSystemVersionEightTheCollapsedBarSpansTheLongerSideInLandscape) {
    // Set before the second pager is built, so all of its setup runs under the older version.
    kit::Device::setSystemVersion("7.1");
    auto older = std::make_shared<SGPageViewController>();
    window->setRootViewController(older);
    settle();
    ASSERT_TRUE(kit::test::rotate(kit::InterfaceOrientation::landscapeLeft));
    settle();
    older->pageToolbar()->hideNavigationBarAtFullHeight();
    // On a 320 by 568 screen the bar takes the longer side as its width. The pages below it get
    // the rest of the shorter one, 320 - 40 = 280.
    EXPECT_EQ(older->toolbar()->frame(), (kit::Rect{0, 20, 568, 20}));
    EXPECT_EQ(older->scrollView()->frame(), (kit::Rect{0, 40, 568, 320 - 40}));
    // TearDown takes only the fixture's own toolbar off the manager, so this second one has to be
    // removed here.
    DownloadManager::sharedDownloadManager()->removeDelegate(older->pageToolbar());
}

// The four steps run in a fixed order on the same stored settings: cancel while off, set, cancel
// while on, remove. Each starts from what the one before it stored, so they cannot be reordered or
// split without setting that state up again.
TEST_F(PhoneToolbarTest, APasscodeScreensResultsKeepOnlyAVerifierAndCloseTheScreen) {
    // Reads the encrypted store afresh at each check, so the test sees what was saved and not what
    // the toolbar remembers.
    auto protection = [] {
        return EncryptedDefaults::objectEncryptedForKey(kPasscodeProtectionKey).boolean();
    };
    // The toolbar is the screen's delegate, so it is the toolbar's own code that stores the result
    // and closes the screen.
    auto present = [&](PAPasscodeAction action) {
        auto screen = std::make_shared<PAPasscodeViewController>(action);
        screen->setDelegate(std::static_pointer_cast<PAPasscodeViewControllerDelegate>(toolbar));
        pages->presentViewController(screen, false);
        settle();
        return screen;
    };

    // A cancel leaves an unset protection off.
    auto screen = present(PAPasscodeAction::set);
    toolbar->PAPasscodeViewControllerDidCancel(*screen);
    settle();
    EXPECT_EQ(protection(), std::optional<bool>(false));
    EXPECT_EQ(pages->presentedViewController(), nullptr);

    // A new code: on, and only its verifier is stored.
    screen = present(PAPasscodeAction::set);
    // The code is typed once to enter it and once to confirm it. Settling between the two lets the
    // screen move on to its second step.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(kit::test::typeText(*screen->passcodeTextField(), "2468"));
        settle();
    }
    EXPECT_EQ(protection(), std::optional<bool>(true));
    // These two checks belong together: the code is accepted, yet the stored string is not the
    // code itself.
    EXPECT_TRUE(EncryptedDefaults::passcodeMatches("2468"));
    EXPECT_NE(EncryptedDefaults::objectEncryptedForKey("Passcode").string(),
              std::optional<std::string>("2468"));
    EXPECT_EQ(pages->presentedViewController(), nullptr);

    // A cancel leaves a protection that is on as it is.
    screen = present(PAPasscodeAction::set);
    toolbar->PAPasscodeViewControllerDidCancel(*screen);
    settle();
    EXPECT_EQ(protection(), std::optional<bool>(true));

    // A removal: off, and no code is left.
    screen = present(PAPasscodeAction::remove);
    toolbar->PAPasscodeViewControllerDidRemovePasscode(*screen);
    settle();
    EXPECT_EQ(protection(), std::optional<bool>(false));
    EXPECT_FALSE(EncryptedDefaults::passcodeMatches("2468"));
    EXPECT_EQ(pages->presentedViewController(), nullptr);
}

TEST_F(PhoneToolbarTest, TheDownloadsListAndTheFileManagerArePresentedFullScreen) {
    showPage("http://plain.example/");
    struct Case {
        const char* button;
        const char* className;
        const char* title;
    };
    const Case cases[] = {
        {"downloads", "DownloadsViewController", "Downloads"},
        {"files", "DirectoryViewController", "File Manager"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        if (std::string(c.button) == "downloads") {
            // Without records the downloads button is hidden and cannot be tapped, so its action
            // is called directly.
            toolbar->btnShowDownloads();
        } else {
            ASSERT_TRUE(kit::test::tap(toolbar->filesButtons()));
        }
        settle();
        auto shown = std::dynamic_pointer_cast<kit::NavigationController>(
            pages->presentedViewController());
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown, toolbar->navController());
        auto list = shown->topViewController();
        EXPECT_EQ(list->className(), c.className);
        EXPECT_EQ(list->navigationItem()->title(), c.title);
        if (std::string(c.button) == "files") {
            auto files = std::dynamic_pointer_cast<DirectoryViewController>(list);
            ASSERT_TRUE(files);
            EXPECT_EQ(files->directoryPath(), kit::Sandbox::documentsDirectory());
        }
        // The pager has to be free again before the next case presents its own screen.
        pages->dismissViewController(false);
        settle();
        pages->downloadProgressAlert()->dismiss(false);
        settle();
    }
}

TEST_F(PhoneToolbarTest, AfterAFullScreenScreenThePagerLaysItsPagesOutAgain) {
    for (const char* address : {"http://a.example/", "http://b.example/"}) showPage(address);
    ASSERT_EQ(pages->selectedIndex(), 1u);
    auto scroll = pages->scrollView();
    // What a covering screen may leave: the page out of place, the content size lost.
    pages->tabs()[1]->view()->setFrame({0, 0, 10, 10});
    scroll->setContentSize({0, 0});
    pages->resetChildViewControllers();
    // Two pages of 320 make 640, and the height of 1 leaves nothing to scroll vertically. The
    // offset of 320 brings the second page back into view.
    EXPECT_EQ(scroll->contentSize(), (kit::Size{640, 1}));
    EXPECT_EQ(scroll->contentOffset(), (kit::Point{320, 0}));
    // The page takes the scroll view's present height, 568 - 45 = 523. The bar is not collapsed in
    // this test; after a collapse and an expansion the pages' area is 504 high instead.
    EXPECT_EQ(pages->tabs()[1]->view()->frame(), (kit::Rect{320, 0, 320, 568 - 45}));
}

}  // namespace
}  // namespace tavrin
