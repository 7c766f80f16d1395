/*
 * Runs the history store against real SQLite files in a temporary sandbox and checks both what it
 * hands out and what it leaves on disk. The helpers build records shaped like sync data; a test
 * passes them to an update call, then compares the store's ready-made lists with those of a second
 * store opened from the same file, which shows that the write was committed and loads back alike.
 * The shared store is dropped before and after a test, because it outlives a single fixture. A
 * manual clock makes the recorded timestamps exact. Later tests damage the file, drop the store
 * while it is held, and write from several threads at once.
 */
#include "store/Store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "kit/data/SQLiteStatement.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Queue.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Thread.h"

namespace tavrin {
namespace {

using kit::Value;

// 2024-01-01 00:00:00 UTC, in seconds since 2001 and since 1970.
constexpr double kWallStart = 725846400;
// Adds the seconds between the starts of 1970 and 2001, giving 1704153600. Whole numbers of this
// size are exact in a double, so the tests can compare timestamps with EXPECT_EQ and no tolerance.
constexpr double kWallStart1970 = kWallStart + 978307200;

// Builds a complete, well-formed history record; tests of fallbacks and bad shapes write their
// dictionaries out instead. The Value converts to a HistoryItem where an update call takes it.
Value historyItem(const std::string& id, const std::string& url, int sortindex) {
    return Value::dictionary({{"id", id},
                              {"histUri", url},
                              {"title", "Title " + id},
                              {"modified", 1000.5},
                              {"sortindex", sortindex}});
}

// An empty predecessor makes the record the first of its folder. The rank is a double here, unlike
// in historyItem, so that a test can pass a fraction and see what is stored.
Value bookmark(const std::string& id, const std::string& parent, const std::string& predecessor,
               const std::string& type = "bookmark", double sortindex = 0) {
    return Value::dictionary({{"id", id},
                              {"bmkUri", "http://" + id + ".example/"},
                              {"title", "Bookmark " + id},
                              {"type", type},
                              {"parentid", parent},
                              {"predecessorid", predecessor},
                              {"sortindex", sortindex}});
}

std::vector<std::string> idsOf(const std::vector<BookmarkEntry>& entries) {
    std::vector<std::string> ids;
    for (const auto& entry : entries) ids.push_back(entry.id);
    return ids;
}

// Binary mode keeps the bytes as they are on disk, which the comparison of a moved file with its
// original needs. A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// GoogleTest makes a new fixture for each test, so each gets its own sandbox and clock. Both
// members exist before SetUp and outlast TearDown, which matters because deleteStore works out the
// file's path from the current sandbox.
class StoreTest : public ::testing::Test {
  protected:
    // A shared store left from earlier would still point into another sandbox, so it is dropped
    // before the test asks for one.
    void SetUp() override { Store::deleteStore(); }
    void TearDown() override { Store::deleteStore(); }

    // Runs SQL on a second connection to the store's file, as a damaged or older file would hold.
    void execOnFile(const char* sql) {
        // The connection closes when this helper returns, so the change is committed before the
        // caller goes on. It bypasses the store, whose lists are not rebuilt by it; use reopen to
        // see the new rows. A failed ASSERT here ends the helper, not the test that called it.
        auto db =
            kit::SQLiteDatabase::open(Store::storePath(), kit::SQLiteDatabase::OpenMode::readWrite);
        ASSERT_TRUE(db);
        ASSERT_EQ(db->exec(sql), SQLITE_OK) << db->errorMessage();
    }

    // A store opened afresh from the file, so its lists come from the loaders.
    std::shared_ptr<Store> reopen() { return Store::openStore(Store::storePath(), ""); }

    kit::test::TemporarySandbox sandbox_;
    // Time stands still at kWallStart until a test calls setWallNow, so two updates without such a
    // call record the same timestamp.
    kit::test::ManualClockScope clock_{kWallStart};
};

// Pins the column order as well as the names: a template with the same columns in another order
// fails here, before a loader reading by position could mix up its fields.
TEST_F(StoreTest, TemplateDeclaresTheColumnsInTheOrderTheLoadersRead) {
    auto db =
        kit::SQLiteDatabase::open(Store::templatePath(), kit::SQLiteDatabase::OpenMode::readWrite);
    ASSERT_TRUE(db);
    const std::pair<const char*, std::vector<std::string>> tables[] = {
        {"tabs", {"url", "title", "favicon", "client", "modified", "sortindex"}},
        {"history", {"id", "url", "title", "favicon", "modified", "sortindex"}},
        {"bookmarks",
         {"id", "url", "title", "favicon", "type", "parentid", "predecessorid", "description",
          "modified", "sortindex"}},
        {"timestamps", {"timestamp", "type"}},
    };
    for (const auto& [table, columns] : tables) {
        kit::SQLiteStatement statement(*db, "SELECT name FROM pragma_table_info(?)");
        statement.bind(1, std::string_view(table));
        std::vector<std::string> found;
        while (statement.step() == SQLITE_ROW) found.push_back(statement.textOrEmpty(0));
        EXPECT_EQ(found, columns) << table;
    }
}

TEST_F(StoreTest, FirstUseCopiesTheTemplateProtectedAndStartsEmpty) {
    auto store = Store::getStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->path(), sandbox_.path() + "/Library/Caches/ffhomeDB.sq3");
    EXPECT_EQ(kit::FileManager::defaultManager()->protectionOfItemAtPath(store->path()),
              std::string(kit::NSFileProtectionCompleteUnlessOpen));
    // 0600 means that the owner may read and write and nobody else has access.
    EXPECT_EQ(
        kit::FileManager::defaultManager()->attributesOfItemAtPath(store->path())->posixPermissions,
        0600u);
    EXPECT_TRUE(store->getHistory()->empty());
    EXPECT_TRUE(store->getBookmarks()->empty());
    EXPECT_TRUE(store->getTabs()->empty());
    EXPECT_TRUE(store->getBookmarksWithParent("toolbar")->empty());
    EXPECT_EQ(Store::getStore(), store);

    // The capture starts after the store has been opened, so the message found comes from the
    // timestamp read. With no row stored, the read logs its step result and answers 0.
    kit::test::LogCapture log;
    EXPECT_EQ(store->getTimestamp("history"), 0);
    EXPECT_TRUE(log.contains("getTimestamp (history) step:"));
}

TEST_F(StoreTest, MissingTemplateGivesNoStoreAndTheNextCallTriesAgain) {
    kit::test::LogCapture log;
    // Nothing exists at the store path yet, so the open depends on a template that is not there
    // and gives up. The getStore call below uses the same store path with the bundle's template
    // and succeeds.
    EXPECT_FALSE(Store::openStore(Store::storePath(), sandbox_.path() + "/nothing.sq3"));
    EXPECT_TRUE(log.contains("Could not create database!"));
    EXPECT_TRUE(Store::getStore());
}

TEST_F(StoreTest, HistoryIsStoredWithFallbacksAndListedByRank) {
    auto store = Store::getStore();
    ASSERT_TRUE(store);
    // Record b has no title and c has a null one; both take their address as title. The rank of c
    // arrives as the text "7" and is read as a number, which places it between 9 and 5.
    store->updateHistoryAdding(
        {historyItem("a", "http://a.example/", 5),
         Value::dictionary({{"id", "b"}, {"histUri", "http://b.example/"}, {"sortindex", 9}}),
         Value::dictionary({{"id", "c"},
                            {"histUri", "http://c.example/"},
                            {"title", nullptr},
                            {"modified", "12.5"},
                            {"sortindex", "7"}})},
        {}, false);

    for (const auto& loaded : {store, reopen()}) {
        ASSERT_TRUE(loaded);
        const std::vector<HistoryEntry> expected = {
            {"b", "http://b.example/", "http://b.example/", 9, "history.png"},
            {"c", "http://c.example/", "http://c.example/", 7, "history.png"},
            {"a", "http://a.example/", "Title a", 5, "history.png"},
        };
        EXPECT_EQ(*loaded->getHistory(), expected);
    }
    EXPECT_EQ(store->getTimestamp("history"), kWallStart1970);
    // Without fullRefresh the update leaves "fullhistory" alone, so it still reads 0.
    EXPECT_EQ(store->getTimestamp("fullhistory"), 0);
}

TEST_F(StoreTest, MalformedRecordsAreSkippedAndLoggedWhileTheOthersAreStored) {
    auto store = Store::getStore();
    ASSERT_TRUE(store);
    const std::pair<const char*, Value> malformed[] = {
        {"no id", Value::dictionary({{"histUri", "http://x.example/"}})},
        {"number id", Value::dictionary({{"id", 42}, {"histUri", "http://x.example/"}})},
        {"number title",
         Value::dictionary({{"id", "t"}, {"histUri", "http://x.example/"}, {"title", 3}})},
        {"array modified", Value::dictionary({{"id", "m"}, {"modified", Value::array({1})}})},
        {"not a dictionary", Value("just text")},
    };
    // The store is kept across the rounds, and "good" is written again in each. The size stays 1
    // because a record with a known id replaces its row instead of adding another.
    for (const auto& [name, record] : malformed) {
        kit::test::LogCapture log;
        store->updateHistoryAdding({historyItem("good", "http://good.example/", 1), record}, {},
                                   false);
        EXPECT_TRUE(log.contains("Malformed history item data: NSInvalidArgumentException, "))
            << name;
        ASSERT_EQ(store->getHistory()->size(), 1u) << name;
        EXPECT_EQ(store->getHistory()->front().id, "good") << name;
    }
}

TEST_F(StoreTest, RemovalFullRefreshAndURLDeletion) {
    auto store = Store::getStore();
    ASSERT_TRUE(store);
    store->updateHistoryAdding(
        {historyItem("a", "http://same.example/", 1), historyItem("b", "http://same.example/", 2),
         historyItem("c", "http://other.example/", 3),
         historyItem("d", "http://fourth.example/", 4)},
        {}, false);

    // A removal record needs nothing but its id. Of the ranks 1 to 4 the row with 4 goes, leaving
    // c, b, a in descending order.
    store->updateHistoryAdding({}, {Value::dictionary({{"id", "d"}})}, false);
    std::vector<std::string> ids;
    for (const auto& entry : *store->getHistory()) ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "b", "a"}));

    // Holding this pointer keeps the three-entry list alive. The deletion below removes both rows
    // with the shared address and gives the store a new list, leaving this one as it was.
    auto before = store->getHistory();
    store->deleteURLHistory("http://same.example/");
    ASSERT_EQ(store->getHistory()->size(), 1u);
    EXPECT_EQ(store->getHistory()->front().id, "c");
    EXPECT_EQ(before->size(), 3u) << "a reader's snapshot must not change under it";

    // Moving the clock by 60 seconds separates the timestamps of the full refresh from the one the
    // earlier updates recorded.
    clock_.clock().setWallNow(kWallStart + 60);
    // With nothing to add or remove, fullRefresh alone empties the table, and it still advances
    // both timestamps.
    store->updateHistoryAdding({}, {}, true);
    EXPECT_TRUE(store->getHistory()->empty());
    EXPECT_TRUE(reopen()->getHistory()->empty());
    EXPECT_EQ(store->getTimestamp("fullhistory"), kWallStart1970 + 60);
    EXPECT_EQ(store->getTimestamp("history"), kWallStart1970 + 60);
}

TEST_F(StoreTest, AFailedStatementRollsTheWholeUpdateBackAndKeepsItsTimestamp) {
    auto store = Store::getStore();
    ASSERT_TRUE(store);
    store->updateHistoryAdding({historyItem("old", "http://old.example/", 1)}, {}, false);
    // The trigger lives in the file, so it also applies to the store's own connection. It refuses
    // one id only, which lets the insert of "new" succeed before "poison" fails.
    execOnFile(
        "CREATE TRIGGER refuse BEFORE INSERT ON history WHEN NEW.id = 'poison' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");

    clock_.clock().setWallNow(kWallStart + 100);
    kit::test::LogCapture log;
    // Removals come before additions, so by the time "poison" is refused, "old" has been deleted
    // and "new" inserted inside the transaction. The rollback has to undo both.
    store->updateHistoryAdding({historyItem("new", "http://new.example/", 2),
                                historyItem("poison", "http://poison.example/", 3)},
                               {Value::dictionary({{"id", "old"}})}, false);
    // 19 is SQLITE_CONSTRAINT, the result code that RAISE(ABORT) produces.
    EXPECT_TRUE(log.contains("Error storing history item: 19)"));

    // The file and the open store's list are checked separately: a rollback on disk would not help
    // readers if the list in memory already showed the failed update.
    auto fromFile = reopen();
    ASSERT_TRUE(fromFile);
    ASSERT_EQ(fromFile->getHistory()->size(), 1u);
    EXPECT_EQ(fromFile->getHistory()->front().id, "old");
    EXPECT_EQ(store->getHistory()->front().id, "old");
    // The clock stood 100 seconds later during the failed update, so a timestamp that had advanced
    // would differ here.
    EXPECT_EQ(store->getTimestamp("history"), kWallStart1970)
        << "a sync must fetch the lost records again";
}

TEST_F(StoreTest, BookmarkRecordsFallBackToEmptyTextsAndListOnlyBookmarksByRank) {
    auto store = Store::getStore();
    ASSERT_TRUE(store);
    // The five records form one chain: bare, low, high, sep, folder. "bare" lacks address, title,
    // predecessor and rank, and sorts below "low", whose 1.5 is stored as 1.
    store->updateBookmarksAdding(
        {Value::dictionary({{"id", "bare"}, {"type", "bookmark"}, {"parentid", "menu"}}),
         bookmark("low", "menu", "bare", "bookmark", 1.5),
         bookmark("high", "menu", "low", "bookmark", 8.25),
         bookmark("sep", "menu", "high", "separator", 99),
         bookmark("folder", "menu", "sep", "folder", 50)},
        {});

    // The reopened store is gone at the end of this statement, but the list is owned jointly and
    // lives on through `flat`, which also keeps the references taken from it valid.
    auto flat = reopen()->getBookmarks();
    EXPECT_EQ(idsOf(*flat), (std::vector<std::string>{"high", "low", "bare"}));
    EXPECT_EQ(flat->front().sortindex, 8) << "sortindex is stored as an integer";
    const BookmarkEntry& bare = flat->back();
    EXPECT_EQ(bare.url, "");
    EXPECT_EQ(bare.title, "");
    EXPECT_EQ(bare.predecessorid, "");
    EXPECT_EQ(bare.icon, "bookmark.png");
    EXPECT_EQ(store->getTimestamp("bookmarks"), kWallStart1970);

    // The separator is stored and keeps its place in the chain, but is listed nowhere.
    EXPECT_EQ(idsOf(*store->getBookmarksWithParent("menu")),
              (std::vector<std::string>{"bare", "low", "high", "folder"}));

    // Removing the top entry leaves the order of the others unchanged, and neither the folder nor
    // the separator moves up into the list.
    store->updateBookmarksAdding({}, {Value::dictionary({{"id", "high"}})});
    EXPECT_EQ(idsOf(*store->getBookmarks()), (std::vector<std::string>{"low", "bare"}));
}

TEST_F(StoreTest, FolderChildrenArrayOrdersTheFolder) {
    auto store = Store::getStore();
    ASSERT_TRUE(store);
    Value folder = bookmark("f", "places", "", "folder");
    // Storing this order rewrites the children's predecessors: a gets an empty one, b gets a, and
    // c gets b. The reopened store below shows that the new links are in the file and not just in
    // memory.
    folder.set("children", Value::array({"a", "b", "c"}));
    // Stored predecessors say c, b, a; the folder's children array overrides them.
    store->updateBookmarksAdding({bookmark("c", "f", ""), bookmark("b", "f", "c"),
                                  bookmark("a", "f", "b", "folder"), folder},
                                 {});
    for (const auto& loaded : {store, reopen()}) {
        auto children = loaded->getBookmarksWithParent("f");
        EXPECT_EQ(idsOf(*children), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(children->at(0).predecessorid, "");
        EXPECT_EQ(children->at(1).predecessorid, "a");
        EXPECT_EQ(children->at(2).predecessorid, "b");
        // No record with the id "places" was stored. Children are grouped by their parentid, so a
        // folder can be looked up without having a row of its own.
        EXPECT_EQ(idsOf(*loaded->getBookmarksWithParent("places")),
                  (std::vector<std::string>{"f"}));
    }
}

// Each case stores its children in the given row order and reads the folder back. A child is
// listed if a chain from some starting child reaches it, so the result can be shorter than the
// input.
TEST_F(StoreTest, FolderOrderFollowsPredecessorChains) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> children;  // id, predecessorid
        std::vector<std::string> order;
    };
    // With b and c both naming a, c comes later and takes the place after a, so b is not listed. p
    // and q name each other, so neither can start a chain and both are left out. s names itself
    // and counts as a start, with t following it.
    const Case cases[] = {
        {"one chain in any row order", {{"c", "b"}, {"a", ""}, {"b", "a"}}, {"a", "b", "c"}},
        {"a missing predecessor starts a chain", {{"x", "gone"}, {"y", "x"}}, {"x", "y"}},
        {"the later of two claimants takes the slot",
         {{"a", ""}, {"b", "a"}, {"c", "a"}},
         {"a", "c"}},
        {"a loop on its own is left out", {{"a", ""}, {"p", "q"}, {"q", "p"}}, {"a"}},
        {"a child naming itself starts a chain", {{"s", "s"}, {"t", "s"}}, {"s", "t"}},
    };
    for (const auto& c : cases) {
        auto store = Store::getStore();
        ASSERT_TRUE(store);
        std::vector<BookmarkRecord> records;
        for (const auto& [id, predecessor] : c.children) {
            records.push_back(bookmark(id, "folder", predecessor));
        }
        store->updateBookmarksAdding(records, {});
        EXPECT_EQ(idsOf(*store->getBookmarksWithParent("folder")), c.order) << c.name;
        // All cases use the same folder id, so the rows of one would join the chains of the next
        // if the file stayed.
        Store::deleteStore();
    }
}

TEST_F(StoreTest, NullColumnsReadAsEmptyAndANullPredecessorStartsAChainAsHeadN) {
    // Creates the file with the template's tables, which the inserts below need.
    ASSERT_TRUE(Store::getStore());
    execOnFile(
        "INSERT INTO bookmarks (id, url, title, type, parentid, predecessorid, sortindex) VALUES "
        "('r1', 'u1', 't1', 'bookmark', 'p', '', 1), ('r2', 'u2', 't2', 'bookmark', 'p', 'r1', 2),"
        "('r3', NULL, NULL, 'bookmark', 'p', NULL, 3);"
        "INSERT INTO history (id, url, title, sortindex) VALUES ('h', NULL, NULL, 1);");
    auto store = reopen();
    ASSERT_TRUE(store);
    auto children = store->getBookmarksWithParent("p");
    ASSERT_EQ(children->size(), 3u);
    // Searches by id because the place of r3 relative to the chain r1, r2 is not part of what is
    // tested. Its made-up predecessor matches no id in the folder, so r3 starts a chain of its
    // own.
    auto headless = std::find_if(children->begin(), children->end(),
                                 [](const BookmarkEntry& e) { return e.id == "r3"; });
    ASSERT_NE(headless, children->end());
    EXPECT_EQ(headless->predecessorid, "HEAD_3");
    EXPECT_EQ(headless->url, "");
    EXPECT_EQ(headless->title, "");
    ASSERT_EQ(store->getHistory()->size(), 1u);
    EXPECT_EQ(store->getHistory()->front().url, "");
}

TEST_F(StoreTest, MalformedBookmarksAreSkipped) {
    auto store = Store::getStore();
    ASSERT_TRUE(store);
    Value badChildren = bookmark("f", "places", "", "folder");
    // One number among the children is enough for the folder record to be reported as malformed,
    // although "a" is fine. The other record fails on its numeric title.
    badChildren.set("children", Value::array({"a", 7}));
    Value numberTitle = bookmark("n", "places", "");
    numberTitle.set("title", 12);
    for (const auto& record : {badChildren, numberTitle}) {
        kit::test::LogCapture log;
        store->updateBookmarksAdding({record, bookmark("ok", "places", "")}, {});
        EXPECT_TRUE(log.contains("Malformed bookmark data: NSInvalidArgumentException, "));
    }
    EXPECT_EQ(idsOf(*store->getBookmarks()), (std::vector<std::string>{"ok"}));
}

TEST_F(StoreTest, TabSetsAreGroupedByClientNameAndMalformedTabsSkipped) {
    auto store = Store::getStore();
    ASSERT_TRUE(store);
    // The current address comes first in urlHistory and is the one stored; the older address must
    // not turn up in the result. The title is a Value so that a case can pass null or a number.
    auto tab = [](const std::string& url, Value title, double lastUsed) {
        return Value::dictionary({{"urlHistory", Value::array({url, "http://older.example/"})},
                                  {"title", std::move(title)},
                                  {"lastUsed", lastUsed}});
    };
    // Two clients share the name "Laptop" and end up in one group. The tab with the number 5 as
    // title is skipped without losing its neighbours, the null title falls back to the address,
    // and "Phone" has no tabs and so gets no group.
    Value sets = Value::dictionary({
        {"client-1",
         Value::dictionary({{"clientName", "Laptop"},
                            {"tabs", Value::array({tab("http://one.example/", "One", 1),
                                                   tab("http://bad.example/", 5, 2),
                                                   tab("http://two.example/", nullptr, 3)})}})},
        {"client-2",
         Value::dictionary({{"clientName", "Laptop"},
                            {"tabs", Value::array({tab("http://three.example/", "Three", 4)})}})},
        {"client-3", Value::dictionary({{"clientName", "Phone"}, {"tabs", Value::array()}})},
    });
    kit::test::LogCapture log;
    // The answer is true even though one tab was skipped.
    EXPECT_TRUE(store->installTabSetDictionary(sets));
    EXPECT_TRUE(log.contains("Malformed tab data: NSInvalidArgumentException, "));

    for (const auto& loaded : {store, reopen()}) {
        auto groups = loaded->getTabs();
        ASSERT_EQ(groups->size(), 1u);
        EXPECT_EQ(groups->front().client, "Laptop");
        const std::vector<TabGroup::Tab> expected = {
            {"One", "http://one.example/", 2200, "tab.png"},
            {"http://two.example/", "http://two.example/", 2200, "tab.png"},
            {"Three", "http://three.example/", 2200, "tab.png"},
        };
        EXPECT_EQ(groups->front().tabs, expected);
    }

    // A new install replaces every stored tab; no timestamp is kept for tabs.
    store->installTabSetDictionary(Value::dictionary());
    EXPECT_TRUE(store->getTabs()->empty());
    EXPECT_EQ(store->getTimestamp("tabs"), 0);
}

// An unusable store file is kept aside as it was, and the store starts again from the template:
// a later write succeeds, in this session and the next.
TEST_F(StoreTest, AnUnusableFileIsMovedAsideAndTheStoreStartsFromTheTemplate) {
    const std::string templateBytes = readFile(Store::templatePath());
    // Guards the truncated case: half of a tiny or missing template would hardly differ from the
    // empty file.
    ASSERT_GT(templateBytes.size(), 1024u);
    std::string random(8192, '\0');
    unsigned state = 12345;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. Unsigned
    // arithmetic wraps by definition, and the shift takes higher bits because the low bits of such
    // a generator repeat quickly.
    for (auto& c : random) {
        state = state * 1103515245 + 12345;
        c = static_cast<char>(state >> 16);
    }
    const struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"truncated template", templateBytes.substr(0, templateBytes.size() / 2)},
        {"random bytes", random},
    };
    const std::string path = Store::storePath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Closes the store of the previous round and deletes its file, so that the bad bytes are
        // not written under an open connection.
        Store::deleteStore();
        // A leftover from the previous round could otherwise be mistaken for this round's moved
        // file.
        std::filesystem::remove(path + ".corrupt");
        // The temporary stream is flushed and closed at the end of this statement, before getStore
        // looks at the file.
        std::ofstream(path, std::ios::binary) << c.bytes;

        kit::test::LogCapture log;
        auto store = Store::getStore();
        ASSERT_TRUE(store);
        EXPECT_TRUE(log.contains("Unreadable database " + path + " moved to " + path + ".corrupt"));
        EXPECT_TRUE(log.contains("starting again from the app's template"));
        EXPECT_EQ(readFile(path + ".corrupt"), c.bytes) << "the bad file was not kept as it was";
        EXPECT_EQ(
            kit::FileManager::defaultManager()->attributesOfItemAtPath(path)->posixPermissions,
            0600u);

        // Reading empty lists would not show that the new file is usable; storing a row and
        // finding it again after reopening does.
        store->updateHistoryAdding({historyItem("a", "http://a/", 1)}, {}, false);
        ASSERT_EQ(store->getHistory()->size(), 1u) << "the write after the move failed";
        auto next = reopen();
        ASSERT_TRUE(next);
        ASSERT_EQ(next->getHistory()->size(), 1u);
        EXPECT_EQ(next->getHistory()->front().url, "http://a/");
    }
}

// A file that cannot be opened for another reason than its contents is left where it is.
TEST_F(StoreTest, AStoreFileThatCannotBeOpenedIsReportedAndLeftAsItWas) {
    const std::string path = Store::storePath();
    // SQLite cannot open a directory as a database, so the open itself fails and no contents are
    // ever judged. That is the difference from the files above, which are moved aside.
    std::filesystem::create_directories(path);  // a directory where the file should be
    kit::test::LogCapture log;
    EXPECT_FALSE(Store::getStore());
    EXPECT_TRUE(log.contains("Could not open database!"));
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".corrupt"));
    // Clears the path again before TearDown; `remove` takes away the directory because it is
    // empty.
    std::filesystem::remove(path);
}

TEST_F(StoreTest, DeleteStoreWhileAnotherThreadHoldsTheStore) {
    // This pointer keeps the dropped store alive to the end of the test. It also makes the later
    // comparison with the fresh store meaningful, since two living objects cannot share an
    // address.
    auto held = Store::getStore();
    ASSERT_TRUE(held);
    held->updateHistoryAdding({historyItem("a", "http://a.example/", 1)}, {}, false);
    auto snapshot = held->getHistory();

    Store::deleteStore();
    EXPECT_FALSE(kit::FileManager::defaultManager()->fileExistsAtPath(held->path()));

    // The dropped store's holder carries on without harm and without touching the new file.
    std::thread holder([&] {
        held->updateHistoryAdding({historyItem("b", "http://b.example/", 2)}, {}, false);
        held->getTimestamp("history");
    });
    // Joining before the fresh store is created means the late write has already run, so "b" would
    // be found below if it had reached the file.
    holder.join();
    EXPECT_EQ(snapshot->size(), 1u);

    auto fresh = Store::getStore();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, held);
    EXPECT_TRUE(fresh->getHistory()->empty());
    // Checks the file as well as the fresh store's list, since a stray write through another
    // connection would not show in that list.
    EXPECT_TRUE(reopen()->getHistory()->empty());
}

TEST_F(StoreTest, ConcurrentWritersLoseNoUpdate) {
    auto store = Store::getStore();
    ASSERT_TRUE(store);
    constexpr int kRounds = 40;
    constexpr int kPerRound = 5;
    // Ids run from 0 to 199 behind the writer's name (round 39, item 4 gives 39 * 5 + 4 = 199), so
    // no two writers touch the same row and a missing id means a lost update. The rank is the
    // round number, so many entries tie.
    auto writeFrom = [store](const std::string& writer) {
        for (int round = 0; round < kRounds; ++round) {
            std::vector<HistoryItem> items;
            for (int i = 0; i < kPerRound; ++i) {
                std::string id = writer + "-" + std::to_string(round * kPerRound + i);
                items.push_back(historyItem(id, "http://" + id + ".example/", round));
            }
            store->updateHistoryAdding(items, {}, false);
        }
    };

    // The visit recorder's serial queue, the sync worker's thread, suggestion readers and the
    // main thread, all at once.
    auto historyQueue = kit::makeSerialQueue("history");
    historyQueue->async([&] { writeFrom("queue"); });
    // Bookmark updates follow the history ones on this thread, so writes to different tables can
    // also compete for the one connection.
    auto sync = std::make_shared<kit::Thread>([&] {
        writeFrom("sync");
        for (int round = 0; round < kRounds; ++round) {
            store->updateBookmarksAdding({bookmark("b" + std::to_string(round), "menu", "")}, {});
        }
    });
    sync->start();
    std::atomic<bool> stop{false};
    // Reads until told to stop, so snapshots are taken while lists are being replaced. The check
    // starts at index 1 and passes on an empty or one-entry list; it allows equal ranks because
    // the writers produce them. A failed ASSERT ends this thread's function and leaves the join
    // below working.
    std::thread reader([&] {
        while (!stop) {
            auto history = store->getHistory();
            for (std::size_t i = 1; i < history->size(); ++i) {
                ASSERT_GE((*history)[i - 1].sortindex, (*history)[i].sortindex);
            }
            store->getBookmarksWithParent("menu");
            store->getTimestamp("history");
        }
    });
    writeFrom("main");
    // An empty block run with sync on a serial queue returns once the block queued before it has
    // finished. The lambdas capture locals by reference, so the test must not go on to its end
    // before that.
    historyQueue->sync([] {});
    sync->join();
    // Set after the three writers are done, so the reader overlaps all of their work; without it
    // the join would wait forever.
    stop = true;
    reader.join();

    // The set counts distinct ids, expecting 3 * 40 * 5 = 600. The reopened store then counts its
    // entries, so a row missing from the file or stored twice would show there.
    std::set<std::string> ids;
    for (const auto& entry : *store->getHistory()) ids.insert(entry.id);
    EXPECT_EQ(ids.size(), 3u * kRounds * kPerRound);
    EXPECT_EQ(reopen()->getHistory()->size(), 3u * kRounds * kPerRound);
    EXPECT_EQ(store->getBookmarks()->size(), static_cast<std::size_t>(kRounds));
}

}  // namespace
}  // namespace tavrin
