// The bookmark list and its editor on a real "Settings.sqlite" in a temporary sandbox: the two
// sections, the order kept in the store through every add, delete and move, the pick paths of
// both idioms, the bar items, and the editor's fields, save and failure.
#include "settings/BookmarkTableViewController.h"

#include <gtest/gtest.h>

#include "kit/data/ManagedObjectContext.h"
#include "kit/data/ManagedObjectModel.h"
#include "kit/data/PersistentStoreCoordinator.h"
#include "kit/data/SQLiteDatabase.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/TestDriverControls.h"
#include "kit/ui/TextField.h"
#include "settings/BookmarkBrowser.h"
#include "settings/BookmarkEditViewController.h"
#include "settings/BookmarkReturnView.h"
#include "settings/BookmarkStoreTestSupport.h"
#include "settings/SettingsTestSupport.h"

namespace tavrin {
namespace {

using kit::IndexPath;

// The container and the pad's toolbar as the list sees them: what it was asked, in order, and
// whether the list was still presented at that moment.
class RecordingHost : public BookmarkBrowser, public BookmarkReturnView {
  public:
    void handleBookmarkURLString(const std::string& text,
                                 const std::optional<std::string>& title) override {
        bool presented = root && root->presentedViewController();
        events.push_back("open " + text + " \"" + title.value_or("<nil>") + "\"" +
                         (presented ? " (list shown)" : " (list gone)"));
    }
    void destroyPopovers() override { events.push_back("destroyPopovers"); }

    std::shared_ptr<kit::ViewController> root;
    std::vector<std::string> events;
};

class BookmarkTableViewControllerTest : public test::SettingsScreenTest {
  protected:
    void SetUp() override {
        test::SettingsScreenTest::SetUp();
        host = std::make_shared<RecordingHost>();
        host->root = root;
        context = openContext();
    }
    void TearDown() override {
        list.reset();
        test::SettingsScreenTest::TearDown();
    }

    static std::string storePath() { return test::bookmarkStorePath(); }
    // A new context on the store file, as a new launch makes it.
    static std::shared_ptr<kit::ManagedObjectContext> openContext() {
        return test::openBookmarkContext();
    }
    void addStored(const std::string& title, const std::string& url, int order) {
        auto b = std::dynamic_pointer_cast<Bookmark>(context->insertNewObject("Bookmark"));
        b->setTitle(title);
        b->setUrl(url);
        b->setOrder(order);
        ASSERT_TRUE(context->save());
    }
    // The stored bookmarks of a fresh context, by order: "title@order".
    static std::vector<std::string> storedRows() {
        auto fresh = openContext();
        auto request = kit::FetchRequest::fetchRequestWithEntityName("Bookmark");
        request.sortDescriptors.push_back({"order", true});
        std::vector<std::string> rows;
        auto objects = fresh->executeFetchRequest(request).value();
        for (auto& o : objects) {
            auto b = std::dynamic_pointer_cast<Bookmark>(o);
            rows.push_back(b->title().value_or("") + "@" + std::to_string(b->order()));
        }
        return rows;
    }
    // The list as the phone presents it, or as the pad's popover holds it.
    void showList(kit::UserInterfaceIdiom idiom) {
        kit::Device::setUserInterfaceIdiom(idiom);
        list = std::make_shared<BookmarkTableViewController>();
        list->setManagedObjectContext(context);
        list->setBrowser(host);
        if (idiom == kit::UserInterfaceIdiom::pad) list->setReturnView(host);
        navigation = std::make_shared<kit::NavigationController>(list);
        root->presentViewController(navigation, false);
        kit::test::settle();
        table = list->tableView();
    }
    std::vector<std::string> lines() { return kit::test::snapshotTable(*table).lines(); }
    std::vector<std::string> titles(int section) {
        std::vector<std::string> out;
        auto s = kit::test::snapshotTable(*table);
        for (auto& r : s.sections.at(static_cast<std::size_t>(section)).rows) out.push_back(r.text);
        return out;
    }
    // The editor the list presents now.
    std::shared_ptr<BookmarkEditViewController> editor() {
        return std::dynamic_pointer_cast<BookmarkEditViewController>(
            list->presentedViewController());
    }

    std::shared_ptr<RecordingHost> host;
    std::shared_ptr<kit::ManagedObjectContext> context;
    std::shared_ptr<BookmarkTableViewController> list;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::TableView> table;
};

TEST_F(BookmarkTableViewControllerTest, WithoutBookmarksOnlyTheThreeFixedLinksShow) {
    showList(kit::UserInterfaceIdiom::phone);
    EXPECT_EQ(list->title(), "Bookmarks");
    auto s = kit::test::snapshotTable(*table);
    ASSERT_EQ(s.sections.size(), 2u);
    EXPECT_TRUE(s.sections[0].rows.empty());
    EXPECT_EQ(s.sections[0].header, std::nullopt);
    EXPECT_EQ(s.sections[1].header, "Tavrin Browser Links");
    ASSERT_EQ(s.sections[1].rows.size(), 3u);
    EXPECT_EQ(s.sections[1].rows[0].text, "checkip.dyndns.org Identity Check");
    EXPECT_EQ(s.sections[1].rows[0].detail, "http://checkip.dyndns.org/");
    EXPECT_EQ(s.sections[1].rows[1].text, "M3U8 Streaming");
    EXPECT_EQ(s.sections[1].rows[1].detail, "tavrinbrowser:streaming");
    EXPECT_EQ(s.sections[1].rows[2].text, "DuckDuckGo");
    EXPECT_TRUE(s.sections[1].rows[2].detail.starts_with("https://"));
    EXPECT_TRUE(s.sections[1].rows[2].detail.ends_with(".onion/"));
}

TEST_F(BookmarkTableViewControllerTest, StoredBookmarksShowByOrderWithTheirAddresses) {
    addStored("B", "http://b.example", 1);
    addStored("A", "http://a.example", 0);
    showList(kit::UserInterfaceIdiom::phone);
    auto s = kit::test::snapshotTable(*table);
    ASSERT_EQ(s.sections[0].rows.size(), 2u);
    EXPECT_EQ(s.sections[0].rows[0].text, "A");
    EXPECT_EQ(s.sections[0].rows[0].detail, "http://a.example");
    EXPECT_EQ(s.sections[0].rows[1].text, "B");
}

TEST_F(BookmarkTableViewControllerTest, TheBarItemsOfBothModesOnBothIdioms) {
    for (auto idiom : {kit::UserInterfaceIdiom::phone, kit::UserInterfaceIdiom::pad}) {
        SCOPED_TRACE(idiom == kit::UserInterfaceIdiom::pad ? "pad" : "phone");
        if (list) {
            root->dismissViewController(false);
            kit::test::settle();
        }
        showList(idiom);
        auto item = list->navigationItem();
        EXPECT_EQ(item->leftBarButtonItem(), list->editButton());
        EXPECT_EQ(list->editButton()->systemItem(), kit::BarButtonSystemItem::edit);
        if (idiom == kit::UserInterfaceIdiom::phone) {
            ASSERT_TRUE(list->backButton());
            EXPECT_EQ(item->rightBarButtonItem(), list->backButton());
            EXPECT_EQ(list->backButton()->title(), "Done");
            EXPECT_EQ(list->backButton()->style(), kit::BarButtonItemStyle::done);
        } else {
            EXPECT_EQ(item->rightBarButtonItem(), nullptr);
        }
        list->editButton()->sendAction();
        EXPECT_TRUE(table->isEditing());
        EXPECT_EQ(item->leftBarButtonItem(), list->editDoneButton());
        EXPECT_EQ(list->editDoneButton()->systemItem(), kit::BarButtonSystemItem::done);
        EXPECT_EQ(item->rightBarButtonItem(), list->addButton());
        EXPECT_EQ(list->addButton()->systemItem(), kit::BarButtonSystemItem::add);
        list->editDoneButton()->sendAction();
        EXPECT_FALSE(table->isEditing());
        EXPECT_EQ(item->leftBarButtonItem(), list->editButton());
        EXPECT_EQ(item->rightBarButtonItem(), list->backButton());
    }
}

TEST_F(BookmarkTableViewControllerTest, AnAddedBookmarkIsTitleWithThePlaceholderAtTheEnd) {
    addStored("A", "http://a.example", 0);
    showList(kit::UserInterfaceIdiom::phone);
    list->startEditing();
    list->addButton()->sendAction();
    kit::test::wait(1);
    ASSERT_TRUE(editor()) << "the editor opens for it";
    EXPECT_EQ(editor()->bookmark()->title(), "Title");
    EXPECT_EQ(editor()->bookmark()->url(), "http://www.example.com");
    EXPECT_EQ(editor()->returnView(), nullptr) << "the phone's list reloads when it appears";
    EXPECT_EQ(storedRows(), (std::vector<std::string>{"A@0", "Title@1"}));
    ASSERT_TRUE(kit::test::selectRow(*editor()->tableView(), {2, 0}));  // "Done", unchanged
    kit::test::wait(1);
    EXPECT_EQ(titles(0), (std::vector<std::string>{"A", "Title"}));
    EXPECT_EQ(storedRows(), (std::vector<std::string>{"A@0", "Title@1"}));
}

TEST_F(BookmarkTableViewControllerTest, OnThePadTheEditorIsAFormSheetThatReloadsTheList) {
    addStored("A", "http://a.example", 0);
    showList(kit::UserInterfaceIdiom::pad);
    list->startEditing();
    for (bool adding : {false, true}) {
        SCOPED_TRACE(adding ? "adding" : "editing");
        if (adding) {
            list->addButton()->sendAction();
        } else {
            ASSERT_TRUE(kit::test::selectRow(*table, {0, 0}));
        }
        kit::test::wait(1);
        ASSERT_TRUE(editor());
        EXPECT_EQ(editor()->modalPresentationStyle(), kit::ModalPresentationStyle::formSheet);
        EXPECT_EQ(editor()->modalTransitionStyle(), kit::ModalTransitionStyle::coverVertical);
        EXPECT_EQ(editor()->returnView(), list);
        editor()->saveAndGoBack();
        kit::test::wait(1);
        EXPECT_EQ(list->presentedViewController(), nullptr);
    }
    EXPECT_EQ(titles(0), (std::vector<std::string>{"A", "Title"})) << "reloaded by the editor";
}

TEST_F(BookmarkTableViewControllerTest, FixedLinksHaveNoEditingControlsAndAreInertWhileEditing) {
    addStored("A", "http://a.example", 0);
    showList(kit::UserInterfaceIdiom::phone);
    list->startEditing();
    EXPECT_FALSE(list->canEditRowAtIndexPath(*table, {1, 0}));
    EXPECT_FALSE(list->canMoveRowAtIndexPath(*table, {1, 0}));
    EXPECT_FALSE(kit::test::deleteRow(*table, {1, 1}));
    EXPECT_EQ(kit::test::moveRow(*table, {1, 0}, {0, 0}), std::nullopt);
    kit::test::selectRow(*table, {1, 1});
    kit::test::wait(1);
    EXPECT_EQ(list->presentedViewController(), nullptr);
    EXPECT_TRUE(host->events.empty());
    EXPECT_EQ(titles(1).size(), 3u);
}

TEST_F(BookmarkTableViewControllerTest, MovesAndDeletionsRenumberTheStoredOrder) {
    addStored("A", "http://a.example", 0);
    addStored("B", "http://b.example", 1);
    addStored("C", "http://c.example", 2);
    showList(kit::UserInterfaceIdiom::phone);
    list->startEditing();
    EXPECT_EQ(kit::test::moveRow(*table, {0, 0}, {0, 2}), (IndexPath{0, 2}));
    EXPECT_EQ(titles(0), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(storedRows(), (std::vector<std::string>{"B@0", "C@1", "A@2"}));

    // A drop among the fixed links keeps the bookmark in its section, at its end.
    EXPECT_EQ(kit::test::moveRow(*table, {0, 0}, {1, 1}), (IndexPath{0, 2}));
    EXPECT_EQ(storedRows(), (std::vector<std::string>{"C@0", "A@1", "B@2"}));
    EXPECT_EQ(titles(1).size(), 3u);

    ASSERT_TRUE(kit::test::deleteRow(*table, {0, 1}));
    EXPECT_EQ(titles(0), (std::vector<std::string>{"C", "B"}));
    EXPECT_EQ(storedRows(), (std::vector<std::string>{"C@0", "B@1"}));
}

TEST_F(BookmarkTableViewControllerTest, PickingOnThePhoneDismissesFirstThenOpens) {
    addStored("Site", "http://site.example", 0);
    struct Case {
        IndexPath row;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{0, 0}, "open http://site.example \"Site\" (list gone)"},
        {{1, 1}, "open tavrinbrowser:streaming \"\" (list gone)"},
        {{1, 0}, "open http://checkip.dyndns.org/ \"\" (list gone)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row.description());
        host->events.clear();
        showList(kit::UserInterfaceIdiom::phone);
        ASSERT_TRUE(kit::test::selectRow(*table, c.row));
        EXPECT_TRUE(host->events.empty()) << "nothing opens before the list is gone";
        kit::test::wait(1);
        EXPECT_EQ(host->events, (std::vector<std::string>{c.expected}));
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

TEST_F(BookmarkTableViewControllerTest, PickingOnThePadOpensThenClosesThePopover) {
    addStored("Site", "http://site.example", 0);
    showList(kit::UserInterfaceIdiom::pad);
    ASSERT_TRUE(kit::test::selectRow(*table, {0, 0}));
    ASSERT_TRUE(kit::test::selectRow(*table, {1, 2}));
    ASSERT_EQ(host->events.size(), 4u);
    EXPECT_EQ(host->events[0], "open http://site.example \"Site\" (list shown)");
    EXPECT_EQ(host->events[1], "destroyPopovers");
    EXPECT_TRUE(host->events[2].starts_with("open https://")) << host->events[2];
    EXPECT_TRUE(host->events[2].ends_with(".onion/ \"\" (list shown)")) << host->events[2];
    EXPECT_EQ(host->events[3], "destroyPopovers");
}

TEST_F(BookmarkTableViewControllerTest, TheListRereadsTheStoreWhenItComesOnScreen) {
    showList(kit::UserInterfaceIdiom::phone);
    EXPECT_TRUE(titles(0).empty());
    addStored("Later", "http://later.example", 0);
    list->viewDidAppear(false);
    EXPECT_EQ(titles(0), (std::vector<std::string>{"Later"}));
}

// ---- The editor

class BookmarkEditViewControllerTest : public BookmarkTableViewControllerTest {
  protected:
    void openEditor(kit::UserInterfaceIdiom idiom) {
        addStored("Old", "http://old.example", 0);
        showList(idiom);
        list->startEditing();
        ASSERT_TRUE(kit::test::selectRow(*table, {0, 0}));
        kit::test::wait(1);
        ASSERT_TRUE(editor());
        edit = editor();
        editTable = edit->tableView();
        kit::test::settle();
    }
    std::shared_ptr<kit::TextField> field(int tag) {
        return std::dynamic_pointer_cast<kit::TextField>(editTable->viewWithTag(tag));
    }

    std::shared_ptr<BookmarkEditViewController> edit;
    std::shared_ptr<kit::TableView> editTable;
};

TEST_F(BookmarkEditViewControllerTest, ThreeSectionsWithTheFieldsOfTheBookmark) {
    for (auto idiom : {kit::UserInterfaceIdiom::phone, kit::UserInterfaceIdiom::pad}) {
        SCOPED_TRACE(idiom == kit::UserInterfaceIdiom::pad ? "pad" : "phone");
        TearDown();
        SetUp();
        openEditor(idiom);
        auto s = kit::test::snapshotTable(*editTable);
        ASSERT_EQ(s.sections.size(), 3u);
        EXPECT_EQ(s.sections[0].header, "Bookmark Title");
        EXPECT_EQ(s.sections[1].header, "Bookmark URL");
        EXPECT_EQ(s.sections[2].header, std::nullopt);
        EXPECT_EQ(s.sections[2].rows.at(0).text, "Done");
        auto title = field(100), url = field(101);
        ASSERT_TRUE(title);
        ASSERT_TRUE(url);
        EXPECT_EQ(title->text(), "Old");
        EXPECT_EQ(url->text(), "http://old.example");
        EXPECT_EQ(title->returnKeyType(), kit::ReturnKeyType::next);
        EXPECT_EQ(title->autocapitalizationType(), kit::TextAutocapitalization::words);
        EXPECT_EQ(title->autocorrectionType(), kit::TextAutocorrection::yes);
        EXPECT_EQ(url->returnKeyType(), kit::ReturnKeyType::done);
        EXPECT_EQ(url->autocapitalizationType(), kit::TextAutocapitalization::none);
        EXPECT_EQ(url->autocorrectionType(), kit::TextAutocorrection::no);
        const double inset = idiom == kit::UserInterfaceIdiom::pad ? 50 : 20;
        auto content = title->superview()->bounds();
        EXPECT_EQ(title->frame(),
                  (kit::Rect{inset, 10, content.width() - 2 * inset, content.height() - 20}));
        EXPECT_FALSE(edit->canEditRowAtIndexPath(*editTable, {0, 0}));
        EXPECT_EQ(edit->shouldAutorotateToInterfaceOrientation(
                      kit::InterfaceOrientation::portraitUpsideDown),
                  idiom == kit::UserInterfaceIdiom::pad);
        EXPECT_TRUE(
            edit->shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation::landscapeLeft));
    }
}

TEST_F(BookmarkEditViewControllerTest, ReturnMovesToTheAddressThenSavesAndCloses) {
    openEditor(kit::UserInterfaceIdiom::phone);
    auto title = field(100), url = field(101);
    ASSERT_TRUE(kit::test::typeText(*title, " Site"));
    ASSERT_TRUE(kit::test::pressReturn(*title));
    EXPECT_TRUE(url->isEditing()) << "the address field takes the keyboard";
    ASSERT_TRUE(kit::test::typeText(*url, "/new"));
    ASSERT_TRUE(kit::test::pressReturn(*url));
    kit::test::wait(1);
    EXPECT_EQ(list->presentedViewController(), nullptr) << "the editor closed";
    // A new context on the same file: what the next launch reads.
    EXPECT_EQ(storedRows(), (std::vector<std::string>{"Old Site@0"}));
    auto fresh = openContext();
    auto all = fresh->executeFetchRequest(kit::FetchRequest::fetchRequestWithEntityName("Bookmark"))
                   .value();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<Bookmark>(all[0])->url(), "http://old.example/new");
    EXPECT_EQ(titles(0), (std::vector<std::string>{"Old Site"})) << "reloaded on appearing";
}

TEST_F(BookmarkEditViewControllerTest, AFieldNeverMadeKeepsItsValue) {
    addStored("Kept", "http://kept.example", 0);
    auto bookmark = std::dynamic_pointer_cast<Bookmark>(
        context->executeFetchRequest(kit::FetchRequest::fetchRequestWithEntityName("Bookmark"))
            .value()
            .at(0));
    auto lone = std::make_shared<BookmarkEditViewController>(bookmark);
    root->presentViewController(lone, false);
    kit::test::settle();
    lone->saveAndGoBack();
    kit::test::wait(1);
    // The fields of the shown rows were made; here neither was changed.
    EXPECT_EQ(storedRows(), (std::vector<std::string>{"Kept@0"}));

    auto unseen = std::make_shared<BookmarkEditViewController>(bookmark);
    unseen->saveAndGoBack();  // never shown: no field was ever made
    EXPECT_EQ(bookmark->title(), "Kept");
    EXPECT_EQ(bookmark->url(), "http://kept.example");
}

TEST_F(BookmarkEditViewControllerTest, AFailedSaveIsLoggedTheListStillReloadsAndTheEditorCloses) {
    openEditor(kit::UserInterfaceIdiom::pad);
    {
        auto db = kit::SQLiteDatabase::open(storePath(), kit::SQLiteDatabase::OpenMode::readWrite);
        ASSERT_TRUE(db);
        ASSERT_EQ(db->exec("CREATE TRIGGER refuse BEFORE UPDATE ON \"Bookmark\" BEGIN "
                           "SELECT RAISE(ABORT, 'refused'); END;"),
                  0);
    }
    field(100)->setText("Edited");
    kit::test::LogCapture log;
    edit->saveAndGoBack();
    kit::test::wait(1);
    EXPECT_TRUE(log.contains("Error updating bookmark order:"))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(list->presentedViewController(), nullptr);
    EXPECT_EQ(titles(0), (std::vector<std::string>{"Edited"}))
        << "the list reloaded; the edit stays in the context";
    EXPECT_EQ(storedRows(), (std::vector<std::string>{"Old@0"}));
}

}  // namespace
}  // namespace tavrin
