// The synced bookmarks page over a real store in a temporary sandbox that the test fills: the
// root folders' sections, a folder's own page, and the pick on both idioms.

#include "Weave/BookmarkPage.h"

#include <gtest/gtest.h>

#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/RecordingURLStringHandler.h"
#include "Weave/URLStringHandler.h"
#include "kit/device/Device.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TableViewCell.h"
#include "kit/ui/TestDriverControls.h"
#include "store/Store.h"

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;
using kit::Value;

using RecordingHandler = test::RecordingURLStringHandler;

// Builds one synced record. The title follows from the id, so "b1" is titled "title b1". An empty
// predecessor or address leaves its key out altogether instead of storing an empty string.
Value record(const char* id, const char* type, const char* parent, const char* predecessor,
             const char* url) {
    Value r = Value::dictionary({{"id", id},
                                 {"type", type},
                                 {"title", std::string("title ") + id},
                                 {"parentid", parent},
                                 {"modified", 100},
                                 {"sortindex", 1}});
    if (*predecessor) r.set("predecessorid", predecessor);
    if (*url) r.set("bmkUri", url);
    return r;
}

// Gives each test the same small tree: "menu" holds the folder f1 and the bookmark b1, f1 holds b2
// and b3, and "mobile" holds m1. The toolbar and unfiled folders stay empty, which gives the
// header test sections with nothing in them.
class BookmarkPageTest : public kit::test::KeyWindowTest {
  protected:
    void SetUp() override {
        kit::test::KeyWindowTest::SetUp();
        kit::Bundle::setMainBundlePath(TAVRIN_BUNDLE_DIR);
        Value folder = record("f1", "folder", "menu", "", "");
        // Replaces the "title f1" that record() made, so the tests look for "Work" both in the
        // folder's row and as the title of its page.
        folder.set("title", "Work");
        folder.set("children", Value::array({Value("b2"), Value("b3")}));
        // b1 names f1 as its predecessor and b3 names b2, which matches the row order the tests
        // expect. b3 gets no address and serves the test of a pick that is not handed on.
        Store::getStore()->updateBookmarksAdding(
            {folder, record("b1", "bookmark", "menu", "f1", "https://b1.test/"),
             record("b2", "bookmark", "f1", "", "https://b2.test/"),
             record("b3", "bookmark", "f1", "b2", ""),
             record("m1", "bookmark", "mobile", "", "https://m1.test/")},
            {});
    }
    // Takes things down before the base class does, in the reverse of SetUp(). Deleting the store
    // keeps one test's records from reaching the next.
    void TearDown() override {
        kit::test::clearOverlays();
        Store::deleteStore();
        kit::Bundle::resetMainBundle();
        kit::test::KeyWindowTest::TearDown();
    }
    // A top-level page in a navigation controller presented from the root.
    void present() {
        // A new page for each call, so one test can present once per idiom. The idiom has to be
        // set before the call, because viewDidLoad() decides by it whether to add the Cancel
        // button.
        page = std::make_shared<BookmarkPage>();
        page->setBrowser(handler);
        navigation = std::make_shared<kit::NavigationController>(page);
        root->presentViewController(navigation, false);
        kit::test::drain();
    }
    void dismissPage() {
        root->dismissViewController(false);
        kit::test::drain();
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_FALSE(root->presentedViewController());
    }
    static Strings headers(BookmarkPage& shown) {
        Strings out;
        auto table = shown.tableView();
        for (int s = 0; s < table->numberOfSections(); ++s) {
            out.push_back(shown.titleForHeaderInSection(*table, s).value_or("<none>"));
        }
        return out;
    }
    // Asks the page for each cell directly, so rows that are not on screen are included.
    static Strings texts(BookmarkPage& shown, int section) {
        Strings out;
        auto table = shown.tableView();
        for (int r = 0; r < table->numberOfRowsInSection(section); ++r) {
            out.push_back(shown.cellForRowAtIndexPath(*table, {section, r})->textLabel()->text());
        }
        return out;
    }

    // Built with the fixture, before SetUp() first asks for the store, and destroyed after
    // TearDown() has deleted it.
    kit::test::TemporarySandbox sandbox;
    // The page keeps only a weak reference to its browser, so the fixture has to own the handler;
    // otherwise browser() would return null.
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    std::shared_ptr<BookmarkPage> page;
    std::shared_ptr<kit::NavigationController> navigation;
};

TEST_F(BookmarkPageTest, TheTopLevelHeadsOnlyTheRootFoldersThatHoldSomething) {
    for (auto idiom : {kit::UserInterfaceIdiom::pad, kit::UserInterfaceIdiom::phone}) {
        kit::Device::setUserInterfaceIdiom(idiom);
        present();
        bool pad = idiom == kit::UserInterfaceIdiom::pad;
        SCOPED_TRACE(pad ? "pad" : "phone");
        EXPECT_EQ(page->title(), kit::localized("Bookmarks"));
        EXPECT_EQ(page->contentSizeForViewInPopover(), (kit::Size{320, 660}));
        EXPECT_EQ(page->view()->autoresizingMask(),
                  kit::Autoresizing::flexibleWidth | kit::Autoresizing::flexibleHeight);
        auto cancel = page->navigationItem()->rightBarButtonItem();
        EXPECT_EQ(bool(cancel), !pad);
        if (cancel) {
            EXPECT_EQ(cancel->systemItem(), kit::BarButtonSystemItem::cancel);
        }
        EXPECT_EQ(page->supportedInterfaceOrientations(),
                  pad ? kit::InterfaceOrientationMask::all
                      : kit::InterfaceOrientationMask::allButUpsideDown);
        // Landscape is the telling case, as portrait is accepted on both idioms.
        EXPECT_EQ(page->shouldAutorotateToInterfaceOrientation(
                      kit::InterfaceOrientation::landscapeLeft),
                  pad);

        // Sections 0 and 3 are empty and have no header, yet they still count, which keeps the
        // menu at 1 and the mobile folder at 2.
        EXPECT_EQ(headers(*page), (Strings{"<none>", kit::localized("Bookmarks Menu"),
                                           kit::localized("Mobile Bookmarks"), "<none>"}));
        EXPECT_EQ(texts(*page, 1), (Strings{"Work", "title b1"}));
        auto table = page->tableView();
        auto folder = page->cellForRowAtIndexPath(*table, {1, 0});
        EXPECT_EQ(folder->reuseIdentifier(), "URL_CELL");
        EXPECT_EQ(folder->style(), kit::TableViewCellStyle::subtitle);
        EXPECT_EQ(folder->accessoryType(), kit::TableViewCellAccessoryType::disclosureIndicator);
        // Checked before the comparison, because two missing images would compare equal and the
        // next check would pass without a picture.
        ASSERT_TRUE(folder->imageView()->image());
        EXPECT_EQ(folder->imageView()->image(), kit::Image::named("folder.png"));
        // The folder's record carries no address, so the second line of its cell is empty.
        EXPECT_EQ(folder->detailTextLabel()->text(), "");
        auto mark = page->cellForRowAtIndexPath(*table, {1, 1});
        EXPECT_EQ(mark->accessoryType(), kit::TableViewCellAccessoryType::none);
        EXPECT_EQ(mark->detailTextLabel()->text(), "https://b1.test/");
        ASSERT_TRUE(mark->imageView()->image());
        // The records name no icon, so this picture's name comes with the entry that the store
        // returns.
        EXPECT_EQ(mark->imageView()->image(), kit::Image::named("bookmark.png"));
        // The next idiom needs a root that presents nothing.
        dismissPage();
    }
}

TEST_F(BookmarkPageTest, AFolderOpensItsOwnPage) {
    present();
    // Row 0 of the menu section is the folder f1.
    ASSERT_TRUE(kit::test::selectRow(*page->tableView(), {1, 0}));
    kit::test::drain();
    auto inner = std::dynamic_pointer_cast<BookmarkPage>(navigation->topViewController());
    ASSERT_TRUE(inner);
    // The folder must open in a second instance, pushed over the first page, and not by changing
    // the page already shown.
    ASSERT_NE(inner, page);
    EXPECT_EQ(inner->title(), "Work");
    EXPECT_EQ(inner->parent(), "f1");
    EXPECT_EQ(inner->browser(), handler);
    EXPECT_EQ(headers(*inner), (Strings{"<none>"}));
    EXPECT_EQ(texts(*inner, 0), (Strings{"title b2", "title b3"}));
}

TEST_F(BookmarkPageTest, APickClosesThePageOnThePhoneAndKeepsThePopoverOnThePad) {
    kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::pad);
    present();
    ASSERT_TRUE(kit::test::selectRow(*page->tableView(), {1, 1}));
    kit::test::drain();
    // The handler notes each opened entry as one string, the address followed by the title in
    // quotes.
    EXPECT_EQ(handler->opened, (Strings{"https://b1.test/ \"title b1\""}));
    EXPECT_EQ(root->presentedViewController(), navigation);
    // The popover stays open, so the row must not remain selected.
    EXPECT_FALSE(page->tableView()->indexPathForSelectedRow());
    dismissPage();

    // Both halves share the handler; without this the iPad's pick would still be in the list
    // compared below.
    handler->opened.clear();
    kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::phone);
    present();
    // Section 2 is the mobile folder, whose only row is m1.
    ASSERT_TRUE(kit::test::selectRow(*page->tableView(), {2, 0}));
    clock.advance(1);  // the animated dismissal
    kit::test::drain();
    EXPECT_EQ(handler->opened, (Strings{"https://m1.test/ \"title m1\""}));
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(BookmarkPageTest, ABookmarkWithoutAnAddressIsNotHandedOn) {
    kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::phone);
    present();
    ASSERT_TRUE(kit::test::selectRow(*page->tableView(), {1, 0}));
    kit::test::drain();
    auto inner = std::dynamic_pointer_cast<BookmarkPage>(navigation->topViewController());
    ASSERT_TRUE(inner);
    // Row 1 of the folder is b3, the bookmark without an address.
    ASSERT_TRUE(kit::test::selectRow(*inner->tableView(), {0, 1}));
    kit::test::drain();
    EXPECT_TRUE(handler->opened.empty());
    // On the phone a successful pick would have closed the page, so a page that is still
    // presented, with its row deselected, shows that the pick was treated as not opened.
    EXPECT_EQ(root->presentedViewController(), navigation);
    EXPECT_FALSE(inner->tableView()->indexPathForSelectedRow());
}

}  // namespace
}  // namespace tavrin
