/*
 * Keeps each entity of the model as a table in one SQLite file, with Z_PK as the row key. A store
 * must be added first: that opens and checks the file, then migrates its tables to the model.
 * After that, fetchRows reads a whole table into value lists, and write applies deletions, updates
 * and inserts in one transaction and returns the new keys. The order of an entity's attributes
 * ties these together, as columns, parameters and value lists follow it.
 */
#include "kit/data/PersistentStoreCoordinator.h"

#include <sqlite3.h>

#include <strings.h>

#include <map>

#include "kit/data/SQLiteStatement.h"
#include "kit/data/SQLiteTransaction.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Sandbox.h"

namespace kit {

namespace {

// Table and column names come from the model, whose names are checked to be plain identifiers;
// values never go into SQL text.
std::string quoted(const std::string& name) {
    // Quoting lets a name that is also an SQL keyword, such as Order, serve as a table or column.
    return "\"" + name + "\"";
}

Error storeError(long code, const std::string& description, const std::string& path) {
    return Error(
        kCocoaErrorDomain, code,
        Value::dictionary({{kLocalizedDescriptionKey, description}, {"NSFilePath", path}}));
}

// The attribute's type, not the value's, picks the binding, so a column is written in the form
// columnValue expects to read. Null is bound as NULL for each type. Parameter indexes start at 1.
int bindValue(SQLiteStatement& statement, int index, const AttributeDescription& attribute,
              const Value& value) {
    if (value.isNull()) return statement.bindNull(index);
    switch (attribute.type) {
        case AttributeType::string:
            return statement.bind(index, std::string_view(value.string().value_or("")));
        case AttributeType::real:
            return statement.bind(index, value.doubleValue());
        case AttributeType::boolean:
            // SQLite has no boolean storage, so true is kept as 1 and false as 0.
            return statement.bind(index, static_cast<std::int64_t>(value.boolValue() ? 1 : 0));
        case AttributeType::integer16:
        case AttributeType::integer32:
        case AttributeType::integer64:
            return statement.bind(index, value.integerValue());
    }
    return statement.bindNull(index);
}

Value columnValue(const SQLiteStatement& statement, int column,
                  const AttributeDescription& attribute) {
    // Must come before the typed reads, since SQLite converts NULL to 0 when read as a number and
    // the difference would be lost. Column indexes start at 0, unlike parameters.
    if (statement.isNull(column)) return Value();
    switch (attribute.type) {
        case AttributeType::string:
            return Value(statement.textOrEmpty(column));
        case AttributeType::real:
            return Value(statement.doubleValue(column));
        case AttributeType::boolean:
            return Value(statement.int64Value(column) != 0);
        case AttributeType::integer16:
        case AttributeType::integer32:
        case AttributeType::integer64:
            return Value(statement.int64Value(column));
    }
    return Value();
}

}  // namespace

PersistentStoreCoordinator::PersistentStoreCoordinator(
    std::shared_ptr<const ManagedObjectModel> model)
    : model_(std::move(model)) {}

bool PersistentStoreCoordinator::addSQLiteStore(const std::string& path,
                                                const StoreOptions& options, Error* error) {
    std::string message;
    // On failure there is no database object to ask for the reason, so it comes back through
    // message.
    auto database = SQLiteDatabase::open(path, SQLiteDatabase::OpenMode::readWriteCreate, &message);
    if (!database) {
        if (error) {
            *error = storeError(kPersistentStoreOpenError,
                                "The store could not be opened: " + message, path);
        }
        return false;
    }
    // SQLite does not read the file's content when opening it, so a file of garbage opens without
    // error and is only found out here.
    if (database->verify() != SQLITE_OK) {
        if (error) {
            *error = storeError(kFileReadCorruptFileError,
                                "The store is not a database: " + database->errorMessage(), path);
        }
        return false;
    }
    // Both members are set before migrate, which works on them. They are cleared again if it
    // fails, so later fetches and writes report that no store was added.
    database_ = std::move(database);
    path_ = path;
    if (!migrate(options, error)) {
        database_.reset();
        path_.clear();
        return false;
    }
    // Applied on each successful open, so a file that already existed gets the protection and mode
    // too.
    auto files = FileManager::defaultManager();
    if (options.fileProtection) files->setProtection(*options.fileProtection, path);
    // SQLite creates files by the umask; the app's files in Library are its owner's only (the
    // journal takes the store's mode).
    if (Sandbox::isInLibrary(path)) files->setPosixPermissions(0600, path);
    return true;
}

bool PersistentStoreCoordinator::migrate(const StoreOptions& options, Error* error) {
    SQLiteDatabase& db = *database_;
    // SQLite reports 0 for a file whose version was never set, as in a new one.
    auto stored = db.userVersion();
    if (!stored) {
        if (error) {
            *error = storeError(kPersistentStoreOpenError,
                                "The store's version cannot be read: " + db.errorMessage(), path_);
        }
        return false;
    }
    if (*stored > model_->version()) {
        if (error) {
            *error = storeError(kPersistentStoreIncompatibleVersionHashError,
                                "The store was made by a newer model (version " +
                                    std::to_string(*stored) + ", this is version " +
                                    std::to_string(model_->version()) + ").",
                                path_);
        }
        return false;
    }
    // Version 0 is let through even with migration off, because creating the tables of a new store
    // does not count as migrating it.
    if (*stored != 0 && *stored < model_->version() && !options.migrateAutomatically) {
        if (error) {
            *error =
                storeError(kPersistentStoreIncompatibleVersionHashError,
                           "The store was made by an older model and migration is off.", path_);
        }
        return false;
    }

    auto fail = [&](const std::string& why) {
        if (error)
            *error = storeError(kMigrationError, "The store cannot be migrated: " + why, path_);
        return false;
    };
    // All schema changes share this transaction, and it is committed only at the very end, after
    // each step has succeeded.
    SQLiteTransaction transaction(db);
    if (!transaction.isOpen()) return fail(db.errorMessage());
    // Runs even when the versions are equal, so missing tables and changed column types are
    // noticed on every open.
    for (const auto& entity : model_->entities()) {
        std::map<std::string, std::string> columns;  // name -> declared type
        {
            SQLiteStatement statement(db, "SELECT name, type FROM pragma_table_info(?)");
            if (!statement.ok()) return fail(db.errorMessage());
            statement.bind(1, std::string_view(entity->name()));
            int rc;
            while ((rc = statement.step()) == SQLITE_ROW) {
                columns[statement.textOrEmpty(0)] = statement.textOrEmpty(1);
            }
            // The loop also stops on an error. Without this test a failed read would look like a
            // missing table or column.
            if (rc != SQLITE_DONE) return fail(db.errorMessage());
        }
        if (columns.empty()) {
            // AUTOINCREMENT keeps SQLite from reusing the key of a deleted row, so an old key
            // cannot come to mean a new object. Note, for example, gets Z_PK followed by text and
            // rank.
            std::string sql = "CREATE TABLE " + quoted(entity->name()) +
                              " (Z_PK INTEGER PRIMARY KEY AUTOINCREMENT";
            for (const auto& attribute : entity->attributes()) {
                sql += ", " + quoted(attribute.name) + " " + attribute.columnType();
            }
            sql += ")";
            if (db.exec(sql.c_str()) != SQLITE_OK) return fail(db.errorMessage());
            continue;
        }
        // Fetches, updates and deletions all address rows by Z_PK, so a table without it cannot be
        // used.
        if (!columns.count("Z_PK")) return fail("table " + entity->name() + " has no row key");
        // Only the model's attributes are looked at; extra columns in the table are left as they
        // are.
        for (const auto& attribute : entity->attributes()) {
            auto column = columns.find(attribute.name);
            if (column != columns.end()) {
                // Type names are compared without regard to case, so "text" matches "TEXT". A real
                // difference is refused, as existing values are not converted here.
                if (strcasecmp(column->second.c_str(), attribute.columnType()) != 0) {
                    return fail("attribute " + entity->name() + "." + attribute.name +
                                " changed its type from " + column->second + " to " +
                                attribute.columnType());
                }
                continue;
            }
            std::string sql = "ALTER TABLE " + quoted(entity->name()) + " ADD COLUMN " +
                              quoted(attribute.name) + " " + attribute.columnType();
            if (db.exec(sql.c_str()) != SQLITE_OK) return fail(db.errorMessage());
            // Rows that existed before have NULL in the added column. The UPDATE has no WHERE and
            // so gives all of them the default; a null default needs no such step.
            if (!attribute.defaultValue.isNull()) {
                std::string fill =
                    "UPDATE " + quoted(entity->name()) + " SET " + quoted(attribute.name) + " = ?";
                SQLiteStatement statement(db, fill.c_str());
                if (!statement.ok()) return fail(db.errorMessage());
                bindValue(statement, 1, attribute, attribute.defaultValue);
                if (statement.step() != SQLITE_DONE) return fail(db.errorMessage());
            }
        }
    }
    // The version is recorded in the same transaction as the tables, so the file cannot claim the
    // new version while it has the old columns.
    if (db.setUserVersion(model_->version()) != SQLITE_OK) return fail(db.errorMessage());
    if (!transaction.commit()) return fail(transaction.error());
    return true;
}

std::optional<std::vector<PersistentStoreCoordinator::Row>> PersistentStoreCoordinator::fetchRows(
    const EntityDescription& entity, Error* error) {
    if (!database_) {
        if (error) *error = storeError(kPersistentStoreOpenError, "No store was added.", path_);
        return std::nullopt;
    }
    // For Note this builds SELECT Z_PK, "text", "rank" FROM "Note" ORDER BY Z_PK. The key is
    // column 0, so attribute i is read from column i + 1.
    std::string sql = "SELECT Z_PK";
    for (const auto& attribute : entity.attributes()) sql += ", " + quoted(attribute.name);
    sql += " FROM " + quoted(entity.name()) + " ORDER BY Z_PK";
    SQLiteStatement statement(*database_, sql.c_str());
    if (!statement.ok()) {
        if (error) *error = storeError(kPersistentStoreOpenError, database_->errorMessage(), path_);
        return std::nullopt;
    }
    std::vector<Row> rows;
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW) {
        Row row;
        row.key = statement.int64Value(0);
        const auto& attributes = entity.attributes();
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            row.values.push_back(columnValue(statement, static_cast<int>(i + 1), attributes[i]));
        }
        rows.push_back(std::move(row));
    }
    // An error halfway discards the rows read so far, so a partial table is not taken for the full
    // one.
    if (rc != SQLITE_DONE) {
        if (error) *error = storeError(kPersistentStoreOpenError, database_->errorMessage(), path_);
        return std::nullopt;
    }
    return rows;
}

std::optional<std::vector<std::int64_t>> PersistentStoreCoordinator::write(const Changes& changes,
                                                                           Error* error) {
    if (!database_) {
        if (error) *error = storeError(kPersistentStoreSaveError, "No store was added.", path_);
        return std::nullopt;
    }
    SQLiteDatabase& db = *database_;
    // Without a reason given, the database's own message is used. A failed commit passes the
    // transaction's message instead.
    auto fail = [&](std::string why = {}) -> std::optional<std::vector<std::int64_t>> {
        if (error) {
            *error = storeError(
                kPersistentStoreSaveError,
                "The store could not be saved: " + (why.empty() ? db.errorMessage() : why), path_);
        }
        return std::nullopt;
    };
    SQLiteTransaction transaction(db);
    if (!transaction.isOpen()) return fail();

    for (const auto& [entity, key] : changes.deletes) {
        std::string sql = "DELETE FROM " + quoted(entity->name()) + " WHERE Z_PK = ?";
        // A row that is already gone is no error: the statement completes without deleting
        // anything.
        SQLiteStatement statement(db, sql.c_str());
        if (!statement.ok() || statement.bind(1, key) != SQLITE_OK ||
            statement.step() != SQLITE_DONE) {
            return fail();
        }
    }
    for (const auto& [entity, key, values] : changes.updates) {
        // All attributes are written, changed or not. For Note this gives UPDATE "Note" SET "text"
        // = ?, "rank" = ? WHERE Z_PK = ?, where the key is parameter 3, one past the attributes.
        std::string sql = "UPDATE " + quoted(entity->name()) + " SET ";
        const auto& attributes = entity->attributes();
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            sql += (i ? ", " : "") + quoted(attributes[i].name) + " = ?";
        }
        sql += " WHERE Z_PK = ?";
        // With no attributes the SET list would be empty, which is not valid SQL, and there is
        // nothing to update.
        if (attributes.empty()) continue;
        SQLiteStatement statement(db, sql.c_str());
        if (!statement.ok()) return fail();
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            bindValue(statement, static_cast<int>(i + 1), attributes[i], (*values)[i]);
        }
        statement.bind(static_cast<int>(attributes.size() + 1), key);
        if (statement.step() != SQLITE_DONE) return fail();
    }
    std::vector<std::int64_t> keys;
    for (const auto& [entity, values] : changes.inserts) {
        const auto& attributes = entity->attributes();
        std::string sql = "INSERT INTO " + quoted(entity->name());
        if (attributes.empty()) {
            // An empty column list is not valid SQL either, but the object still needs a row to
            // get its key.
            sql += " DEFAULT VALUES";
        } else {
            std::string names, places;
            // Names and placeholders grow in step: two attributes give ("text", "rank") and (?,
            // ?).
            for (std::size_t i = 0; i < attributes.size(); ++i) {
                names += (i ? ", " : "") + quoted(attributes[i].name);
                places += i ? ", ?" : "?";
            }
            sql += " (" + names + ") VALUES (" + places + ")";
        }
        SQLiteStatement statement(db, sql.c_str());
        if (!statement.ok()) return fail();
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            bindValue(statement, static_cast<int>(i + 1), attributes[i], (*values)[i]);
        }
        if (statement.step() != SQLITE_DONE) return fail();
        // Read straight after its own insert, since the next one replaces it. The keys follow the
        // order of changes.inserts, by which the context matches them to its objects.
        keys.push_back(db.lastInsertRowId());
    }
    // Keys are returned only after the commit, so the caller does not mark objects as saved when
    // their rows were not kept.
    if (!transaction.commit()) return fail(transaction.error());
    return keys;
}

}  // namespace kit
