#pragma once

// One prepared SQLite statement with its bound values.
//
// Made from a connection and fixed SQL text with "?" places; every value goes in through `bind`
// (texts and bytes are copied at binding), so nothing a user or a peer sends can change what the
// statement does. `step` runs it a row at a time; the column readers take the current row by
// position. The statement is finalised when it goes away, or earlier by `finalize`, which reports
// the result code. It must not outlive its connection and is used by the thread that uses the
// connection.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace kit {

class SQLiteDatabase;

class SQLiteStatement {
  public:
    // Prepares `sql` on `db`; check `ok()` (or `prepareResult()`) before using it.
    SQLiteStatement(SQLiteDatabase& db, const char* sql);
    SQLiteStatement(SQLiteStatement&& other) noexcept;
    SQLiteStatement& operator=(SQLiteStatement&& other) = delete;
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;
    ~SQLiteStatement();

    // True when the statement was prepared.
    bool ok() const { return stmt_ != nullptr; }
    // The result code of the preparation.
    int prepareResult() const { return prepareResult_; }

    // Binds a value to the 1-based place `index`; the SQLite result code.
    int bind(int index, std::string_view text);
    int bind(int index, const std::string& text);
    int bind(int index, double value);
    int bind(int index, std::int64_t value);
    int bindInt(int index, int value);
    int bindNull(int index);
    // Binds text, or NULL for nil.
    int bind(int index, const std::optional<std::string>& text);
    // Binds bytes as a blob (copied); no bytes make an empty blob, not NULL.
    int bindBlob(int index, std::span<const std::uint8_t> bytes);

    // Runs to the next row: SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // Makes the statement ready to run again with new bindings.
    int reset();
    // Finalises now; the result code of the last step (SQLITE_OK when it succeeded).
    int finalize();

    // Readers of the current row, by 0-based column.
    int columnCount() const;
    int columnType(int column) const;
    bool isNull(int column) const;
    // The column's text; nil for NULL.
    std::optional<std::string> text(int column) const;
    // The column's text, "" for NULL.
    std::string textOrEmpty(int column) const;
    double doubleValue(int column) const;
    std::int64_t int64Value(int column) const;
    // The column's bytes; empty for NULL or an empty blob.
    std::vector<std::uint8_t> blob(int column) const;

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int prepareResult_ = 0;
};

}  // namespace kit
