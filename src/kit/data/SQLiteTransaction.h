#pragma once

// One all-or-nothing write on an SQLite connection.
//
// Made, it begins an immediate transaction (the write lock is taken at once, so a conflict shows
// before anything is written). The owner runs its statements, marks the transaction failed when
// one of them fails, and commits at the end; a transaction that is not committed, because it
// failed, because commit itself failed, or because its owner returned early, is rolled back as a
// whole, so no statement of it stays written. Each failure is logged and kept in `error()`. Used
// on the thread that owns the connection, like the connection itself.

#include <string>

namespace kit {

class SQLiteDatabase;

class SQLiteTransaction {
  public:
    // Begins the transaction; isOpen() says whether it began.
    explicit SQLiteTransaction(SQLiteDatabase& database);
    // Rolls back unless committed.
    ~SQLiteTransaction();
    SQLiteTransaction(const SQLiteTransaction&) = delete;
    SQLiteTransaction& operator=(const SQLiteTransaction&) = delete;

    // True while begun and neither committed nor rolled back.
    bool isOpen() const { return open_; }
    // Marks the write as failed: commit() will roll it back.
    void fail() { failed_ = true; }
    bool failed() const { return failed_; }
    // Commits when open and nothing failed, else rolls back (also when the commit fails); true
    // when everything was committed.
    bool commit();
    // What went wrong (SQLite's message, or that a statement failed); empty while nothing did.
    const std::string& error() const { return error_; }

  private:
    void rollback();

    SQLiteDatabase& database_;
    bool open_ = false;
    bool failed_ = false;
    std::string error_;
};

}  // namespace kit
