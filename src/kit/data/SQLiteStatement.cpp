/*
 * Wraps one prepared statement from preparation through binding, stepping and reading to release.
 * `stmt_` is the state everything turns on: when it is null, after a failed prepare, a move or
 * `finalize`, calls that bind or run answer SQLITE_MISUSE and reads give empty or zero values.
 * Parameters count from 1 and columns from 0, as in SQLite itself.
 */
#include "kit/data/SQLiteStatement.h"

#include <sqlite3.h>

#include <utility>

#include "kit/data/SQLiteDatabase.h"

namespace kit {

SQLiteStatement::SQLiteStatement(SQLiteDatabase& db, const char* sql) {
    // The code is kept in `prepareResult_`, since later calls on a failed statement report only
    // SQLITE_MISUSE. Empty SQL prepares with SQLITE_OK yet gives no statement.
    prepareResult_ = sqlite3_prepare_v2(db.handle(), sql, -1, &stmt_, nullptr);
    if (prepareResult_ != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

SQLiteStatement::SQLiteStatement(SQLiteStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), prepareResult_(other.prepareResult_) {}

SQLiteStatement::~SQLiteStatement() {
    // Finalizing null does nothing, so a moved-from or already finalized object can be destroyed.
    sqlite3_finalize(stmt_);
}

int SQLiteStatement::bind(int index, std::string_view text) {
    if (!stmt_) return SQLITE_MISUSE;
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before the
    // step. The length is passed explicitly, so no terminator is needed.
    return sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
}

// A std::string converts equally well to a string_view and to an optional string; without this
// exact overload the call would be ambiguous.
int SQLiteStatement::bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
}

int SQLiteStatement::bind(int index, double value) {
    if (!stmt_) return SQLITE_MISUSE;
    return sqlite3_bind_double(stmt_, index, value);
}

int SQLiteStatement::bind(int index, std::int64_t value) {
    if (!stmt_) return SQLITE_MISUSE;
    return sqlite3_bind_int64(stmt_, index, value);
}

int SQLiteStatement::bindInt(int index, int value) {
    if (!stmt_) return SQLITE_MISUSE;
    return sqlite3_bind_int(stmt_, index, value);
}

int SQLiteStatement::bindNull(int index) {
    if (!stmt_) return SQLITE_MISUSE;
    return sqlite3_bind_null(stmt_, index);
}

int SQLiteStatement::bind(int index, const std::optional<std::string>& text) {
    // Nil is stored as NULL, while a present but empty string stays an empty text.
    return text ? bind(index, std::string_view(*text)) : bindNull(index);
}

int SQLiteStatement::bindBlob(int index, std::span<const std::uint8_t> bytes) {
    if (!stmt_) return SQLITE_MISUSE;
    // A null pointer would bind NULL; an empty blob needs some valid address.
    static constexpr std::uint8_t kNone = 0;
    return sqlite3_bind_blob64(stmt_, index, bytes.empty() ? &kNone : bytes.data(), bytes.size(),
                               SQLITE_TRANSIENT);
}

int SQLiteStatement::step() {
    if (!stmt_) return SQLITE_MISUSE;
    return sqlite3_step(stmt_);
}

int SQLiteStatement::reset() {
    if (!stmt_) return SQLITE_MISUSE;
    // Resetting allows another run but keeps the bound values; `bindNull` clears one.
    return sqlite3_reset(stmt_);
}

int SQLiteStatement::finalize() {
    if (!stmt_) return SQLITE_MISUSE;
    int rc = sqlite3_finalize(stmt_);
    // Cleared so that the destructor does not release the statement a second time.
    stmt_ = nullptr;
    return rc;
}

int SQLiteStatement::columnCount() const {
    return stmt_ ? sqlite3_column_count(stmt_) : 0;
}

int SQLiteStatement::columnType(int column) const {
    return stmt_ ? sqlite3_column_type(stmt_, column) : SQLITE_NULL;
}

bool SQLiteStatement::isNull(int column) const {
    return columnType(column) == SQLITE_NULL;
}

std::optional<std::string> SQLiteStatement::text(int column) const {
    // The type is asked first because reading a column as text may convert it.
    if (isNull(column)) return std::nullopt;
    const unsigned char* bytes = sqlite3_column_text(stmt_, column);
    // The size is asked after the text, so it counts the UTF-8 bytes just returned. The copy is
    // needed because the next step invalidates the pointer.
    int size = sqlite3_column_bytes(stmt_, column);
    if (!bytes) return std::string();
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::string SQLiteStatement::textOrEmpty(int column) const {
    return text(column).value_or(std::string());
}

double SQLiteStatement::doubleValue(int column) const {
    return stmt_ ? sqlite3_column_double(stmt_, column) : 0.0;
}

std::int64_t SQLiteStatement::int64Value(int column) const {
    return stmt_ ? sqlite3_column_int64(stmt_, column) : 0;
}

std::vector<std::uint8_t> SQLiteStatement::blob(int column) const {
    if (!stmt_) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    int size = sqlite3_column_bytes(stmt_, column);
    // SQLite returns a null pointer for a zero-length blob, so NULL and an empty blob both come
    // back empty; `isNull` tells them apart.
    if (!bytes || size <= 0) return {};
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

}  // namespace kit
