/*
 * Opens SQLite files, tells a bad file from a passing obstacle, and wraps the basic calls on the
 * handle. `openRecreatingCorrupt` makes the file and hands its path to `openMovingAsideUnusable`,
 * then runs the schema on the connection it gets back. In between, the file is opened, put through
 * `checkIntegrity` and the caller's own check, and on a bad result moved aside for one more try.
 * The sorting relies on the plain result codes that `open` sets up, and `db_` has one owner at a
 * time because a move empties its source.
 */
#include "kit/data/SQLiteDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <utility>

#include "kit/foundation/CorruptFile.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/UniqueFd.h"

namespace kit {

namespace {

// Makes `path` as an empty file only its owner may read and write, unless something is there;
// SQLite then keeps that mode, and its journal files take it from the database.
void createPrivateFile(const std::string& path) {
    // O_EXCL makes the call fail when the path exists, so a file already there keeps its bytes and
    // mode. The empty file made otherwise counts as a new, empty database to SQLite.
    UniqueFd made(::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
}

// Results that prove the file's contents bad, as opposed to a lock or an I/O fault of the moment.
bool isCorruption(int rc) {
    return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

}  // namespace

std::optional<SQLiteDatabase> SQLiteDatabase::open(const std::string& path, OpenMode mode,
                                                   std::string* error) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (mode == OpenMode::readWriteCreate) flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still return a handle, which holds the message, so the text is copied
        // before the close frees it.
        if (error) *error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return std::nullopt;
    }
    // With extended codes off, variants of SQLITE_CORRUPT or SQLITE_BUSY arrive as the primary
    // code, which is what `isCorruption` compares against.
    sqlite3_extended_result_codes(db, 0);
    return SQLiteDatabase(db);
}

std::optional<SQLiteDatabase> SQLiteDatabase::openRecreatingCorrupt(const std::string& path,
                                                                    const char* schema,
                                                                    std::string* error) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    createPrivateFile(path);
    auto db = openMovingAsideUnusable(
        path, {},
        [](const std::string& fresh) {
            createPrivateFile(fresh);
            return true;
        },
        error);
    if (!db) return std::nullopt;
    // The schema runs on every successful open, not just for a new file, so its statements must
    // tolerate tables that exist. A failure here leaves the file in place.
    if (db->exec(schema) == SQLITE_OK) return db;
    if (error) *error = db->errorMessage();
    return std::nullopt;
}

std::optional<SQLiteDatabase> SQLiteDatabase::openMovingAsideUnusable(
    const std::string& path, const UsabilityCheck& check, const FreshFileMaker& makeFresh,
    std::string* error) {
    // The first pass tests the file as found, the second its replacement. Every path through the
    // second pass returns, so one call moves at most one database aside.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string message;
        auto db = open(path, OpenMode::readWriteCreate, &message);
        if (!db) {
            if (error) *error = message.empty() ? "cannot open " + path : message;
            return std::nullopt;
        }
        // Set before the check, so another connection's lock has two seconds to clear before it
        // ends the open.
        db->setBusyTimeout(2000);
        std::string unusable;
        const int rc = db->checkIntegrity();
        if (rc == SQLITE_OK) {
            auto problem = check ? check(*db) : std::nullopt;
            if (!problem) return db;
            unusable = *problem;
        } else if (isCorruption(rc)) {
            unusable = sqlite3_errstr(rc);
        } else {
            if (error) *error = "cannot open " + path + ": " + sqlite3_errstr(rc);
            return std::nullopt;
        }
        if (attempt > 0) {
            if (error) *error = "the fresh " + path + " is unusable too: " + unusable;
            return std::nullopt;
        }
        // The connection must close before the rename, or it would keep the file open under its
        // new name.
        db.reset();
        auto aside = moveCorruptFileAside(path);
        if (!aside) {
            if (error) *error = "cannot move the unusable " + path + " aside: " + unusable;
            return std::nullopt;
        }
        KIT_LOG("Unreadable database %s moved to %s (%s)", path.c_str(), aside->c_str(),
                unusable.c_str());
        std::error_code ignored;
        // For `Things.db` moved to `Things.db.corrupt`, `Things.db-wal` becomes
        // `Things.db.corrupt-wal`, the name SQLite expects beside the moved file. A journal that
        // does not exist just fails to rename, which is ignored.
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            std::filesystem::rename(path + suffix, *aside + suffix, ignored);
        }
        if (!makeFresh || !makeFresh(path)) {
            if (error) *error = "cannot make a fresh " + path;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

SQLiteDatabase::SQLiteDatabase(SQLiteDatabase&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)) {}

SQLiteDatabase& SQLiteDatabase::operator=(SQLiteDatabase&& other) noexcept {
    // Without this test, self-assignment would close the handle and then keep nothing.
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
        // A count yields a row even for an empty schema, so SQLITE_ROW means the header was
        // readable.
        if (rc == SQLITE_ROW) rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    return rc;
}

int SQLiteDatabase::checkIntegrity() {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            // One row "ok" when sound; otherwise one row per problem found.
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            // The first row settles the answer. The comparison comes before the finalize because
            // the text belongs to the statement.
            rc = text && std::string_view(reinterpret_cast<const char*>(text)) == "ok"
                     ? SQLITE_OK
                     : SQLITE_CORRUPT;
        } else if (rc == SQLITE_DONE) {
            rc = SQLITE_CORRUPT;
        }
    }
    sqlite3_finalize(stmt);
    return rc;
}

int SQLiteDatabase::setBusyTimeout(int milliseconds) {
    return sqlite3_busy_timeout(db_, milliseconds);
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
