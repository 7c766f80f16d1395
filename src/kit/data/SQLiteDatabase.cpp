#include "kit/data/SQLiteDatabase.h"

#include <sqlite3.h>

#include <utility>

namespace kit {

std::optional<SQLiteDatabase> SQLiteDatabase::open(const std::string& path, OpenMode mode,
                                                   std::string* error) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (mode == OpenMode::readWriteCreate) flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (error) *error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return std::nullopt;
    }
    sqlite3_extended_result_codes(db, 0);
    return SQLiteDatabase(db);
}

SQLiteDatabase::SQLiteDatabase(SQLiteDatabase&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)) {}

SQLiteDatabase& SQLiteDatabase::operator=(SQLiteDatabase&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

SQLiteDatabase::~SQLiteDatabase() {
    close();
}

void SQLiteDatabase::close() {
    if (db_) {
        // sqlite3_close_v2 defers the close while statements are still open, so a stray statement
        // cannot leave the handle half-closed.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

int SQLiteDatabase::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

int SQLiteDatabase::verify() {
    // Reading the schema forces SQLite to read the header, which sqlite3_open does not do.
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    return rc;
}

std::string SQLiteDatabase::errorMessage() const {
    return db_ ? sqlite3_errmsg(db_) : "no database connection";
}

std::int64_t SQLiteDatabase::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(db_);
}

std::optional<int> SQLiteDatabase::userVersion() {
    sqlite3_stmt* stmt = nullptr;
    std::optional<int> version;
    if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        version = sqlite3_column_int(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return version;
}

int SQLiteDatabase::setUserVersion(int version) {
    // A pragma takes no bound parameters; the text is made from an integer only.
    std::string sql = "PRAGMA user_version = " + std::to_string(version);
    return exec(sql.c_str());
}

}  // namespace kit
