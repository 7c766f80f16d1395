/*
 * Exercises opening, replacing and checking database files on real files in a temporary sandbox.
 * The tests plant a file at the fixture's path, open it through `SQLiteDatabase`, then compare
 * bytes, permissions, log lines and row counts to see whether it was kept or moved aside.
 * Connections used for set-up sit in inner blocks, so they are closed before the file is read as
 * raw bytes or opened again.
 */
#include "kit/data/SQLiteDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "kit/data/SQLiteStatement.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/TemporarySandbox.h"

namespace kit {
namespace {

// IF NOT EXISTS lets the same text run again on a database that already has the table. WAL mode
// gives the tests a "-wal" file to look at.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS items (name TEXT PRIMARY KEY, body BLOB);"
    "PRAGMA journal_mode=WAL;";

// A missing file reads as an empty string, not as an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The mask keeps just the read, write and execute bits, so the result can be compared with an
// exact set of permissions.
std::filesystem::perms modeOf(const std::string& path) {
    return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
}

// The name is the primary key, so inserting the same name twice gives false.
bool insertItem(SQLiteDatabase& db, const std::string& name) {
    SQLiteStatement insert(db, "INSERT INTO items (name, body) VALUES (?1, ?2)");
    insert.bind(1, name);
    insert.bindBlob(2, std::vector<std::uint8_t>{1, 2, 3});
    return insert.step() == SQLITE_DONE;
}

// The -1 keeps a failed query, such as one on a missing table, apart from an empty table's 0.
std::int64_t countItems(SQLiteDatabase& db) {
    SQLiteStatement count(db, "SELECT count(*) FROM items");
    return count.step() == SQLITE_ROW ? count.int64Value(0) : -1;
}

// A real database whose table pages were then overwritten: the header reads, the contents do not.
void writeDamagedDatabase(const std::string& path) {
    {
        // A failed ASSERT leaves this helper only, not the test that called it.
        auto db = SQLiteDatabase::open(path, SQLiteDatabase::OpenMode::readWriteCreate);
        ASSERT_TRUE(db);
        ASSERT_EQ(db->exec("CREATE TABLE filler (text TEXT)"), SQLITE_OK);
        // The 400 rows of 200 characters come to at least 80,000 bytes, well past the 32,768 that
        // the size check below requires.
        ASSERT_EQ(db->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                           " WHERE i < 400) INSERT INTO filler SELECT printf('%0200d', i) FROM n"),
                  SQLITE_OK);
    }
    std::string bytes = readFile(path);
    ASSERT_GT(bytes.size(), 8u * 4096);
    // Bytes 4096 to 32767 are overwritten. With 4096-byte pages that spares page one, which holds
    // the header and the schema, and ruins the seven pages after it.
    std::fill(bytes.begin() + 4096, bytes.begin() + 8 * 4096, '\xAB');
    writeFile(path, bytes);
}

class SQLiteDatabaseTest : public ::testing::Test {
  protected:
    // Tests that plant a file here make the parent directories first; the first test leaves that
    // to `openRecreatingCorrupt`.
    std::string path() const { return sandbox_.path() + "/Library/Things/Things.db"; }

    test::TemporarySandbox sandbox_;
};

TEST_F(SQLiteDatabaseTest, ANewFileIsMadeWithItsDirectoryOwnerOnlyAndKeepsItsRows) {
    std::string error;
    {
        auto db = SQLiteDatabase::openRecreatingCorrupt(path(), kSchema, &error);
        ASSERT_TRUE(db) << error;
        ASSERT_TRUE(insertItem(*db, "one"));
        EXPECT_EQ(modeOf(path()),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // Checked while the connection is open, because SQLite normally removes the "-wal" file
        // when the last connection closes.
        EXPECT_EQ(modeOf(path() + "-wal"),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    // Capture starts before the second open, so an empty log shows that a sound file is reopened
    // without being moved.
    test::LogCapture log;
    auto reopened = SQLiteDatabase::openRecreatingCorrupt(path(), kSchema, &error);
    ASSERT_TRUE(reopened) << error;
    EXPECT_EQ(countItems(*reopened), 1);
    EXPECT_FALSE(std::filesystem::exists(path() + ".corrupt"));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SQLiteDatabaseTest, AnUnreadableFileIsMovedAsideLoggedAndReplaced) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"not a database", [](const std::string& p) { writeFile(p, "somebody's own bytes"); }},
        {"damaged pages", [](const std::string& p) { writeDamagedDatabase(p); }},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty directory. A ".corrupt" file left by the first case would
        // push the second to ".corrupt.2" and break the comparison below.
        std::filesystem::remove_all(std::filesystem::path(path()).parent_path());
        std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
        c.make(path());
        // Taken before the open, so the later comparison shows that the moved file kept its bytes
        // exactly.
        const std::string before = readFile(path());
        // A stray journal of the bad file must not leak into the fresh one.
        writeFile(path() + "-wal", "a journal that belongs to the bad file");

        test::LogCapture log;
        std::string error;
        auto db = SQLiteDatabase::openRecreatingCorrupt(path(), kSchema, &error);
        ASSERT_TRUE(db) << c.name << ": " << error;
        EXPECT_TRUE(
            log.contains("Unreadable database " + path() + " moved to " + path() + ".corrupt"))
            << c.name;
        EXPECT_EQ(readFile(path() + ".corrupt"), before) << c.name;
        EXPECT_EQ(modeOf(path()),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << c.name;
        // The replacement has to be sound, empty and writable; a successful open alone would not
        // show that.
        EXPECT_EQ(db->checkIntegrity(), SQLITE_OK) << c.name;
        EXPECT_EQ(countItems(*db), 0) << c.name;
        EXPECT_TRUE(insertItem(*db, "fresh")) << c.name;
    }
}

TEST_F(SQLiteDatabaseTest, AnEarlierBadFileKeptAsideIsNeverReplaced) {
    std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
    // With ".corrupt" taken, the second bad file must go to ".corrupt.2" and leave the first one's
    // bytes alone.
    writeFile(path() + ".corrupt", "the first bad file");
    writeFile(path(), "the second bad file");
    std::string error;
    auto db = SQLiteDatabase::openRecreatingCorrupt(path(), kSchema, &error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(readFile(path() + ".corrupt"), "the first bad file");
    EXPECT_EQ(readFile(path() + ".corrupt.2"), "the second bad file");
    EXPECT_TRUE(insertItem(*db, "fresh"));
}

TEST_F(SQLiteDatabaseTest, AFileTheOwnerFindsUnusableIsMovedAsideForItsFreshFile) {
    std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
    {
        auto other = SQLiteDatabase::open(path(), SQLiteDatabase::OpenMode::readWriteCreate);
        ASSERT_TRUE(other);
        // This is a sound database, so `checkIntegrity` passes and only the caller's check can
        // reject it.
        ASSERT_EQ(other->exec("CREATE TABLE other (x)"), SQLITE_OK);
    }
    const std::string before = readFile(path());
    auto hasItems = [](SQLiteDatabase& db) -> std::optional<std::string> {
        // Preparing a query on a missing table fails, so the result code alone tells whether the
        // table is there.
        if (db.exec("SELECT count(*) FROM items") == SQLITE_OK) return std::nullopt;
        return std::string("no items table");
    };
    test::LogCapture log;
    std::string error;
    auto db = SQLiteDatabase::openMovingAsideUnusable(
        path(), hasItems,
        [](const std::string& fresh) {
            auto made = SQLiteDatabase::open(fresh, SQLiteDatabase::OpenMode::readWriteCreate);
            return made && made->exec(kSchema) == SQLITE_OK;
        },
        &error);
    ASSERT_TRUE(db) << error;
    EXPECT_TRUE(log.contains("no items table"));
    EXPECT_EQ(readFile(path() + ".corrupt"), before);
    EXPECT_TRUE(insertItem(*db, "fresh"));

    // A fresh file that fails the check too is reported, not looped over.
    std::filesystem::remove(path());
    // The open creates an empty file, the check rejects it, and it is moved aside. The maker then
    // only claims success, so the second open creates another empty file, which is rejected in
    // turn and ends the call with the check's reason in `error`.
    auto never = SQLiteDatabase::openMovingAsideUnusable(
        path(), [](SQLiteDatabase&) { return std::optional<std::string>("never good"); },
        [](const std::string&) { return true; }, &error);
    EXPECT_FALSE(never);
    EXPECT_NE(error.find("never good"), std::string::npos) << error;
}

TEST_F(SQLiteDatabaseTest, FailuresThatAreNotAboutTheFileLeaveItWhereItIs) {
    std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
    {
        auto db = SQLiteDatabase::openRecreatingCorrupt(path(), kSchema);
        ASSERT_TRUE(db);
        ASSERT_TRUE(insertItem(*db, "kept"));
    }
    std::string error;
    // Lacking IF NOT EXISTS, this schema fails on the existing table. By then the file has passed
    // its checks, so the error is reported and nothing is moved.
    EXPECT_FALSE(SQLiteDatabase::openRecreatingCorrupt(path(), "CREATE TABLE items (x)", &error));
    EXPECT_NE(error.find("already exists"), std::string::npos) << error;

    // A plain file stands where a directory is needed, so the directory cannot be made and the
    // open fails before any check runs.
    std::string blocked = sandbox_.path() + "/plain-file";
    writeFile(blocked, "x");
    error.clear();
    EXPECT_FALSE(SQLiteDatabase::openRecreatingCorrupt(blocked + "/Things.db", kSchema, &error));
    EXPECT_FALSE(error.empty());

    EXPECT_FALSE(std::filesystem::exists(path() + ".corrupt"));
    auto db = SQLiteDatabase::openRecreatingCorrupt(path(), kSchema);
    ASSERT_TRUE(db);
    // The row inserted at the start shows that neither failure replaced the database.
    EXPECT_EQ(countItems(*db), 1);
}

TEST_F(SQLiteDatabaseTest, IntegrityCheckTellsDamageFromALock) {
    std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
    {
        auto db = SQLiteDatabase::open(path(), SQLiteDatabase::OpenMode::readWriteCreate);
        ASSERT_TRUE(db);
        // No WAL here: in the default journal mode an exclusive transaction also blocks readers,
        // which the busy case below depends on.
        ASSERT_EQ(db->exec("CREATE TABLE items (name TEXT)"), SQLITE_OK);
        EXPECT_EQ(db->checkIntegrity(), SQLITE_OK);

        // Another connection's exclusive lock is a moment's obstacle, not damage.
        auto holder = SQLiteDatabase::open(path(), SQLiteDatabase::OpenMode::readWrite);
        ASSERT_TRUE(holder);
        ASSERT_EQ(holder->exec("BEGIN EXCLUSIVE"), SQLITE_OK);
        // `open` sets no busy timeout, so the answer comes at once instead of after a wait.
        EXPECT_EQ(db->checkIntegrity(), SQLITE_BUSY);
        ASSERT_EQ(holder->exec("COMMIT"), SQLITE_OK);
    }
    writeDamagedDatabase(path() + "-damaged");
    writeFile(path() + "-foreign", std::string(4096, 'Q'));
    auto damaged = SQLiteDatabase::open(path() + "-damaged", SQLiteDatabase::OpenMode::readWrite);
    auto foreign = SQLiteDatabase::open(path() + "-foreign", SQLiteDatabase::OpenMode::readWrite);
    // Both opens succeed although the files are bad, because SQLite does not read the contents
    // until the first query. The checks below are what tell them apart.
    ASSERT_TRUE(damaged && foreign);
    EXPECT_EQ(damaged->checkIntegrity(), SQLITE_CORRUPT);
    EXPECT_EQ(foreign->checkIntegrity(), SQLITE_NOTADB);
}

}  // namespace
}  // namespace kit
