#pragma once

// The object store's file: one SQLite database laid out by a model.
//
// `addSQLiteStore` opens (or creates) the file, lays out a table per entity, and migrates a store
// of an older model version in place by inference; it refuses a file that is not a database and
// a store of a newer model version, reporting why. Contexts read rows and write their changes
// through it, each save in one transaction. The coordinator is used through its contexts on the
// thread they are confined to (the main thread).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "kit/data/ManagedObjectModel.h"
#include "kit/data/SQLiteDatabase.h"
#include "kit/foundation/Error.h"

namespace kit {

// Error codes of the object store, in the Cocoa error domain.
inline constexpr long kFileReadCorruptFileError = 259;
inline constexpr long kValidationError = 1550;
inline constexpr long kPersistentStoreSaveError = 134030;
inline constexpr long kPersistentStoreOpenError = 134080;
inline constexpr long kPersistentStoreIncompatibleVersionHashError = 134100;
inline constexpr long kMigrationError = 134110;

class PersistentStoreCoordinator {
  public:
    struct StoreOptions {
        // Migrate a store of an older model version in place (else refuse it).
        bool migrateAutomatically = true;
        // The file protection class to give the store file (one of kit's NSFileProtection names).
        std::optional<std::string> fileProtection;
    };

    // One row of an entity's table.
    struct Row {
        std::int64_t key = 0;
        std::vector<Value> values;  // by attribute position
    };

    // The changes of one save.
    struct Changes {
        std::vector<std::pair<const EntityDescription*, const std::vector<Value>*>> inserts;
        std::vector<std::tuple<const EntityDescription*, std::int64_t, const std::vector<Value>*>>
            updates;
        std::vector<std::pair<const EntityDescription*, std::int64_t>> deletes;
    };

    explicit PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model);

    // Opens the store at `path` (creating it when missing); false with `error` set when the file
    // cannot be opened, is not a database, or cannot be migrated.
    bool addSQLiteStore(const std::string& path, const StoreOptions& options,
                        Error* error = nullptr);
    // True once a store was added.
    bool hasStore() const { return database_.has_value(); }
    // The path of the added store ("" before).
    const std::string& storePath() const { return path_; }
    const std::shared_ptr<const ManagedObjectModel>& managedObjectModel() const { return model_; }

    // Every row of `entity`'s table, by row key; nil with `error` set when it cannot be read.
    std::optional<std::vector<Row>> fetchRows(const EntityDescription& entity, Error* error);
    // Writes `changes` in one transaction; the new row keys of the inserts, in order, or nil with
    // `error` set (then nothing was written).
    std::optional<std::vector<std::int64_t>> write(const Changes& changes, Error* error);

  private:
    bool migrate(const StoreOptions& options, Error* error);

    std::shared_ptr<const ManagedObjectModel> model_;
    std::optional<SQLiteDatabase> database_;
    std::string path_;
};

}  // namespace kit
