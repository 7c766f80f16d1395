#include "kit/data/SQLiteTransaction.h"

#include <sqlite3.h>

#include "kit/data/SQLiteDatabase.h"
#include "kit/foundation/Log.h"

namespace kit {

SQLiteTransaction::SQLiteTransaction(SQLiteDatabase& database) : database_(database) {
    if (database_.exec("BEGIN IMMEDIATE TRANSACTION") != SQLITE_OK) {
        error_ = "Could not open transaction: " + database_.errorMessage();
        KIT_LOG("%s", error_.c_str());
        return;
    }
    open_ = true;
}

SQLiteTransaction::~SQLiteTransaction() {
    if (open_) rollback();
}

bool SQLiteTransaction::commit() {
    if (!open_) return false;
    if (failed_) {
        rollback();
        if (error_.empty()) error_ = "One of its statements failed";
        KIT_LOG("Rolled back the update: one of its statements failed");
        return false;
    }
    if (database_.exec("COMMIT TRANSACTION") != SQLITE_OK) {
        error_ = "Could not commit transaction: " + database_.errorMessage();
        KIT_LOG("%s", error_.c_str());
        // A commit that failed (a reader's lock, a full disk) may leave the transaction open.
        rollback();
        failed_ = true;
        return false;
    }
    open_ = false;
    return true;
}

void SQLiteTransaction::rollback() {
    open_ = false;
    // SQLite may already have rolled back by itself (after a full disk, say); then this is a no-op.
    database_.exec("ROLLBACK TRANSACTION");
}

}  // namespace kit
