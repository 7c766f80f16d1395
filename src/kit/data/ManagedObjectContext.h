#pragma once

// The object store's scratch pad: where objects are fetched, inserted, changed and deleted.
//
// Changes stay pending in the context until `save`, which writes them all in one transaction or
// none of them, and reports why when it cannot (a value of the wrong type, a store that cannot
// be written). Fetches see the pending changes: inserted objects are found, deleted ones are not.
// The context keeps one object per row, so two fetches hand out the very same objects. A context
// is confined to the thread that made it (the app's is made on the main thread); calls from any
// other thread are a programming error and stop a debug build. Own it with a std::shared_ptr.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kit/data/FetchRequest.h"
#include "kit/data/ManagedObject.h"
#include "kit/data/PersistentStoreCoordinator.h"
#include "kit/foundation/Error.h"

namespace kit {

class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
  public:
    // A context over `coordinator`, confined to the calling thread.
    explicit ManagedObjectContext(std::shared_ptr<PersistentStoreCoordinator> coordinator);
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    // A new object of the entity `name`, inserted into this context; empty for an unknown entity.
    std::shared_ptr<ManagedObject> insertNewObject(std::string_view entityName);
    // Marks `object` for deletion (an inserted object that was never saved is just dropped).
    void deleteObject(const std::shared_ptr<ManagedObject>& object);
    // True when some insert, change or deletion is pending.
    bool hasChanges() const;
    // Writes every pending change; false with `error` set when nothing could be written (the
    // changes then stay pending).
    bool save(Error* error = nullptr);
    // The objects of the request's entity, sorted by its descriptors; nil with `error` set.
    std::optional<std::vector<std::shared_ptr<ManagedObject>>> executeFetchRequest(
        const FetchRequest& request, Error* error = nullptr);
    // How many objects the request would fetch; nil with `error` set.
    std::optional<std::size_t> countForFetchRequest(const FetchRequest& request,
                                                    Error* error = nullptr);

    const std::shared_ptr<PersistentStoreCoordinator>& persistentStoreCoordinator() const {
        return coordinator_;
    }

  private:
    void checkThread() const;
    std::optional<std::vector<std::shared_ptr<ManagedObject>>> objectsOf(
        const FetchRequest& request, Error* error);

    std::shared_ptr<PersistentStoreCoordinator> coordinator_;
    std::thread::id owner_;
    // The identity map: one object per (entity, row key).
    std::map<std::pair<std::string, std::int64_t>, std::shared_ptr<ManagedObject>, std::less<>>
        registered_;
    // Inserted and not yet saved, in the order of insertion.
    std::vector<std::shared_ptr<ManagedObject>> inserted_;
};

}  // namespace kit
