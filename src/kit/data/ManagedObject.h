#pragma once

// One object of the object store: an entity's attribute values, tracked by its context.
//
// Values are read and written by attribute name (`valueForKey`, `setValue`); an app subclass adds
// typed accessors over them. A change stays pending in memory until the context saves: an object
// is inserted, updated or deleted until then, and saved objects carry the row key of their table
// row. Objects belong to the thread of their context (the main thread).

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "kit/data/EntityDescription.h"
#include "kit/foundation/Value.h"

namespace kit {

class ManagedObjectContext;

class ManagedObject {
  public:
    // An object of `entity` holding the entity's default values, in no context yet.
    explicit ManagedObject(std::shared_ptr<const EntityDescription> entity);
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    // The entity this object is of.
    const EntityDescription& entity() const { return *entity_; }
    // The value of the attribute `key`; null when it is nil or the entity has no such attribute.
    Value valueForKey(std::string_view key) const;
    // Sets the attribute `key` (null makes it nil); false when the entity has no such attribute.
    // The type is checked when the context saves.
    bool setValue(Value value, std::string_view key);

    // The context the object is registered in; empty once it was deleted and saved.
    std::shared_ptr<ManagedObjectContext> managedObjectContext() const { return context_.lock(); }
    // Inserted and not yet saved.
    bool isInserted() const { return inserted_; }
    // Deleted and not yet saved.
    bool isDeleted() const { return deleted_; }
    // Changed since it was last saved or fetched.
    bool isUpdated() const { return updated_; }
    // Any of the three.
    bool hasChanges() const { return inserted_ || deleted_ || updated_; }
    // The key of the object's row; nil until it is first saved.
    std::optional<std::int64_t> rowKey() const { return rowKey_; }

  private:
    friend class ManagedObjectContext;

    std::shared_ptr<const EntityDescription> entity_;
    std::vector<Value> values_;  // by attribute position
    std::weak_ptr<ManagedObjectContext> context_;
    std::optional<std::int64_t> rowKey_;
    bool inserted_ = false;
    bool deleted_ = false;
    bool updated_ = false;
};

}  // namespace kit
