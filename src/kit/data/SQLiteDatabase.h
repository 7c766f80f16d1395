#pragma once

// One open connection to an SQLite database file.
//
// A small owner of the `sqlite3` handle: it opens the file, closes it when it goes away, and
// answers the connection's error state. Statements are made with `SQLiteStatement`, which takes
// every value as a bound parameter; `exec` is only for fixed text the code itself holds (schema,
// pragmas, transaction control), never for anything built from input. A connection is used by one
// thread at a time: its owner serialises the calls (the history store with its lock, the object
// store by confinement to the main thread, the URL cache and the cookie jar with theirs).
//
// `openRecreatingCorrupt` is for files that hold only what can be fetched or made again (caches,
// cookies): a file that is not a SQLite database, or fails its integrity check, is moved aside
// with ".corrupt" added to its name (never deleted), the move is logged, and a fresh database
// takes its place, so a bad file costs its own contents only. A lock held elsewhere or an I/O
// fault is reported and leaves the file where it is. Files it creates get mode 0600.
// `openMovingAsideUnusable` is the same step for a store whose fresh file is made another way (a
// copy of a template) and whose owner has a check of its own (its tables are there).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct sqlite3;

namespace kit {

class SQLiteDatabase {
  public:
    enum class OpenMode { readWrite, readWriteCreate };

    // Opens `path`; nil when SQLite cannot, with `error` set to its message.
    static std::optional<SQLiteDatabase> open(const std::string& path, OpenMode mode,
                                              std::string* error = nullptr);
    // Opens (creating, with its directory) the database at `path`, moving a corrupt or foreign
    // file aside for a fresh one, then runs the fixed `schema`; nil when that cannot be done even
    // with a fresh file, with `error` set.
    static std::optional<SQLiteDatabase> openRecreatingCorrupt(const std::string& path,
                                                               const char* schema,
                                                               std::string* error = nullptr);

    // The owner's own test of an opened, sound file: nil when usable, else why not.
    using UsabilityCheck = std::function<std::optional<std::string>(SQLiteDatabase&)>;
    // Puts a fresh file at the path; false when it cannot.
    using FreshFileMaker = std::function<bool(const std::string& path)>;
    // Opens the database file at `path` for reading and writing. A file that is not a database,
    // fails its integrity check or that `check` (may be empty) rejects is moved aside (to
    // "<path>.corrupt", or ".corrupt.2" and on when that is taken, with its journal files), the
    // move and its reason are logged, and `makeFresh` puts a new file in its place, which is opened
    // and checked once more. Nil, with `error` set, when the file cannot be opened for another
    // reason (left where it is), cannot be moved, or its fresh replacement fails too.
    static std::optional<SQLiteDatabase> openMovingAsideUnusable(const std::string& path,
                                                                 const UsabilityCheck& check,
                                                                 const FreshFileMaker& makeFresh,
                                                                 std::string* error = nullptr);

    SQLiteDatabase(SQLiteDatabase&& other) noexcept;
    SQLiteDatabase& operator=(SQLiteDatabase&& other) noexcept;
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;
    ~SQLiteDatabase();

    // Runs fixed SQL text that takes no values; the SQLite result code.
    int exec(const char* sql);
    // Reads the file's header: SQLITE_OK for a database, SQLITE_NOTADB for anything else.
    int verify();
    // Runs SQLite's quick integrity check: SQLITE_OK when it finds nothing wrong, SQLITE_CORRUPT
    // when it reports damage, or the code that stopped it (SQLITE_NOTADB, SQLITE_BUSY...).
    int checkIntegrity();
    // How long a call waits for another connection's lock before it answers SQLITE_BUSY.
    int setBusyTimeout(int milliseconds);
    // The message of the last failed call on this connection.
    std::string errorMessage() const;
    // The rowid of the last inserted row.
    std::int64_t lastInsertRowId() const;
    // "PRAGMA user_version": the schema version the owner recorded.
    std::optional<int> userVersion();
    // Records the schema version.
    int setUserVersion(int version);
    // The raw handle, for SQLiteStatement.
    sqlite3* handle() const { return db_; }

  private:
    explicit SQLiteDatabase(sqlite3* db) : db_(db) {}
    void close();

    sqlite3* db_ = nullptr;
};

}  // namespace kit
