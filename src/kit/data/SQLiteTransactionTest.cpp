/*
 * Checks that a transaction's writes stay only after a successful commit, using real database
 * files and real lock conflicts. The fixture keeps one connection and can open further ones on the
 * same file to play another user of the database. Each test runs its inserts inside a transaction,
 * ends it in some way, then counts the rows that are left.
 */
#include "kit/data/SQLiteTransaction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "kit/data/SQLiteDatabase.h"
#include "kit/data/SQLiteStatement.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/TemporarySandbox.h"

namespace kit {
namespace {

class SQLiteTransactionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db_ = open();
        ASSERT_TRUE(db_);
        ASSERT_EQ(db_->exec("CREATE TABLE items (name TEXT PRIMARY KEY)"), SQLITE_OK);
    }

    std::optional<SQLiteDatabase> open() {
        return SQLiteDatabase::open(sandbox_.path() + "/items.sqlite",
                                    SQLiteDatabase::OpenMode::readWriteCreate);
    }
    // The statement is finalised on return, so no insert is still pending when a transaction
    // commits or rolls back.
    static bool insert(SQLiteDatabase& db, const std::string& name) {
        SQLiteStatement statement(db, "INSERT INTO items (name) VALUES (?)");
        statement.bind(1, name);
        return statement.step() == SQLITE_DONE;
    }
    static std::int64_t count(SQLiteDatabase& db) {
        SQLiteStatement statement(db, "SELECT count(*) FROM items");
        // A failed query gives -1, so it can't be mistaken for an empty table.
        return statement.step() == SQLITE_ROW ? statement.int64Value(0) : -1;
    }

    test::TemporarySandbox sandbox_;
    std::optional<SQLiteDatabase> db_;
};

// What is left of two inserts after each way a transaction can end.
TEST_F(SQLiteTransactionTest, OnlyACommitWithoutFailureKeepsTheWrites) {
    const struct Case {
        const char* name;
        bool markFailed;
        bool commit;
        std::int64_t rowsAfter;
    } cases[] = {
        {"committed", false, true, 2},
        {"dropped without commit", false, false, 0},
        {"marked failed, then committed", true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(db_->exec("DELETE FROM items"), SQLITE_OK);
        bool committed = false;
        std::string error;
        {
            // The inner block makes the destructor run before the rows are counted; that is where
            // the dropped case is rolled back.
            SQLiteTransaction transaction(*db_);
            ASSERT_TRUE(transaction.isOpen());
            ASSERT_TRUE(insert(*db_, "one"));
            ASSERT_TRUE(insert(*db_, "two"));
            if (c.markFailed) transaction.fail();
            if (c.commit) committed = transaction.commit();
            // Calling commit closes the transaction whether it succeeds or rolls back, so only the
            // dropped case is still open here.
            EXPECT_EQ(transaction.isOpen(), !c.commit);
            error = transaction.error();
        }
        EXPECT_EQ(committed, c.rowsAfter > 0);
        // Dropping a transaction is not an error: only the case marked failed leaves a message.
        EXPECT_EQ(error.empty(), !c.markFailed);
        EXPECT_EQ(count(*db_), c.rowsAfter);
    }
}

// A statement that a real trigger makes fail: the statements before it go too.
TEST_F(SQLiteTransactionTest, AFailedStatementTakesTheWholeTransactionBack) {
    // RAISE(ABORT) undoes just the failing insert and leaves the transaction open, so "good" would
    // still be committed if fail() were not called.
    ASSERT_EQ(db_->exec("CREATE TRIGGER refuse BEFORE INSERT ON items WHEN NEW.name = 'bad' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              SQLITE_OK);
    SQLiteTransaction transaction(*db_);
    ASSERT_TRUE(transaction.isOpen());
    ASSERT_TRUE(insert(*db_, "good"));
    if (!insert(*db_, "bad")) transaction.fail();
    EXPECT_TRUE(transaction.failed());
    test::LogCapture log;
    EXPECT_FALSE(transaction.commit());
    EXPECT_TRUE(log.contains("Rolled back the update"));
    EXPECT_EQ(count(*db_), 0);
}

// An exclusive transaction on a second connection makes BEGIN IMMEDIATE fail in the constructor.
// The transaction then never opens, so commit() returns false without running any SQL.
TEST_F(SQLiteTransactionTest, ABeginThatFindsTheWriteLockTakenIsReported) {
    auto holder = open();
    ASSERT_TRUE(holder);
    ASSERT_EQ(holder->exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    test::LogCapture log;
    SQLiteTransaction transaction(*db_);
    EXPECT_FALSE(transaction.isOpen());
    EXPECT_NE(transaction.error().find("locked"), std::string::npos) << transaction.error();
    EXPECT_TRUE(log.contains("Could not open transaction"));
    EXPECT_FALSE(transaction.commit());
    ASSERT_EQ(holder->exec("COMMIT"), SQLITE_OK);
}

// A reader in the middle of a query holds its lock: the commit cannot take the file, fails, and
// the transaction is rolled back rather than left open on the connection.
TEST_F(SQLiteTransactionTest, ACommitThatFailsRollsBack) {
    // The table needs a row so that the reader's first step stops on it and keeps its shared lock.
    ASSERT_TRUE(insert(*db_, "before"));
    auto reader = open();
    ASSERT_TRUE(reader);
    SQLiteStatement reading(*reader, "SELECT name FROM items");
    ASSERT_EQ(reading.step(), SQLITE_ROW);
    {
        SQLiteTransaction transaction(*db_);
        ASSERT_TRUE(transaction.isOpen());
        // The insert succeeds beside the reader because SQLite needs the file to itself only when
        // committing.
        ASSERT_TRUE(insert(*db_, "during"));
        EXPECT_FALSE(transaction.commit());
        EXPECT_TRUE(transaction.failed());
        EXPECT_FALSE(transaction.isOpen());
        EXPECT_NE(transaction.error().find("Could not commit"), std::string::npos);
    }
    // Resetting ends the read and releases its lock; otherwise the later commit would fail as
    // well.
    reading.reset();
    EXPECT_EQ(count(*db_), 1);
    // The connection is free for the next transaction.
    SQLiteTransaction next(*db_);
    ASSERT_TRUE(next.isOpen());
    ASSERT_TRUE(insert(*db_, "after"));
    EXPECT_TRUE(next.commit());
    // Counting through the other connection shows that "before" and "after" reached the file.
    EXPECT_EQ(count(*reader), 2);
}

}  // namespace
}  // namespace kit
