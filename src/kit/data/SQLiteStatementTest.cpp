/*
 * Checks prepared statements against real database files: blobs and texts must come back as they
 * were bound, and a statement that could not be prepared must answer with a result code. The
 * fixture opens a database with one table, and its tests write through one statement and read back
 * through another. The last test opens its own database because it needs no table.
 */
#include "kit/data/SQLiteStatement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "kit/data/SQLiteDatabase.h"
#include "kit/foundation/TemporarySandbox.h"

namespace kit {
namespace {

class SQLiteStatementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = SQLiteDatabase::open(sandbox_.path() + "/statement.sqlite",
                                           SQLiteDatabase::OpenMode::readWriteCreate);
        ASSERT_TRUE(opened);
        db_.emplace(std::move(*opened));
        // The value column has no declared type, so SQLite applies no conversion and stores what
        // was bound.
        ASSERT_EQ(db_->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, value)"), SQLITE_OK);
    }

    // Declared before the connection, so it is destroyed after it.
    test::TemporarySandbox sandbox_;
    std::optional<SQLiteDatabase> db_;
};

TEST_F(SQLiteStatementTest, BlobsComeBackByteForByteAndEmptyIsNotNull) {
    std::vector<std::uint8_t> large(70000);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
    // The empty case matters because SQLite binds NULL when given a null data pointer, which an
    // empty vector may have.
    const std::vector<std::uint8_t> cases[] = {{}, {0x00}, {'a', 0x00, 0xff, 'b'}, large};
    for (const auto& bytes : cases) {
        ASSERT_EQ(db_->exec("DELETE FROM t"), SQLITE_OK);
        SQLiteStatement insert(*db_, "INSERT INTO t (value) VALUES (?1)");
        ASSERT_EQ(insert.bindBlob(1, bytes), SQLITE_OK);
        ASSERT_EQ(insert.step(), SQLITE_DONE);

        SQLiteStatement select(*db_, "SELECT value, typeof(value) FROM t");
        ASSERT_EQ(select.step(), SQLITE_ROW) << bytes.size();
        EXPECT_FALSE(select.isNull(0)) << bytes.size();
        EXPECT_EQ(select.textOrEmpty(1), "blob") << bytes.size();
        EXPECT_EQ(select.blob(0), bytes) << bytes.size();
    }
}

TEST_F(SQLiteStatementTest, BlobOfNullIsEmptyAndTextsBindWholeStrings) {
    SQLiteStatement insert(*db_, "INSERT INTO t (id, value) VALUES (?1, ?2)");
    insert.bind(1, std::int64_t{1});
    insert.bindNull(2);
    ASSERT_EQ(insert.step(), SQLITE_DONE);
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    insert.reset();
    const std::string withZero("a\0b", 3);  // bound by its length, not up to the zero
    insert.bind(1, std::int64_t{2});
    insert.bind(2, withZero);
    ASSERT_EQ(insert.step(), SQLITE_DONE);

    SQLiteStatement select(*db_, "SELECT value FROM t ORDER BY id");
    ASSERT_EQ(select.step(), SQLITE_ROW);
    EXPECT_TRUE(select.isNull(0));
    EXPECT_TRUE(select.blob(0).empty());
    ASSERT_EQ(select.step(), SQLITE_ROW);
    EXPECT_EQ(select.text(0), withZero);
}

TEST(SQLiteStatementUnpreparedTest, ReportsMisuseInsteadOfTouchingANullHandle) {
    test::TemporarySandbox sandbox;
    auto db = SQLiteDatabase::open(sandbox.path() + "/x.sqlite",
                                   SQLiteDatabase::OpenMode::readWriteCreate);
    ASSERT_TRUE(db);
    // The unknown table makes preparation itself fail, so there is no handle behind the calls
    // below.
    SQLiteStatement statement(*db, "SELECT nothing FROM nowhere");
    EXPECT_FALSE(statement.ok());
    EXPECT_EQ(statement.bindBlob(1, std::vector<std::uint8_t>{1, 2}), SQLITE_MISUSE);
    EXPECT_EQ(statement.step(), SQLITE_MISUSE);
    EXPECT_TRUE(statement.blob(0).empty());
}

}  // namespace
}  // namespace kit
