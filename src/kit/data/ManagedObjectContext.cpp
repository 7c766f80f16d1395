/*
 * Tracks objects in two places: registered_ for those that have a row in the store, and inserted_
 * for new ones that have no key yet. Flags on the objects tell which changes are pending. Saving
 * gathers them into one change set, hands it to the coordinator and, only once that write
 * succeeds, clears the flags and moves the inserted objects into registered_. Fetching matches the
 * coordinator's rows against registered_ and appends the inserted objects. No lock guards this
 * state, so the public operations check the thread first.
 */
#include "kit/data/ManagedObjectContext.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace kit {

ManagedObjectContext::ManagedObjectContext(std::shared_ptr<PersistentStoreCoordinator> coordinator)
    : coordinator_(std::move(coordinator)), owner_(std::this_thread::get_id()) {}

ManagedObjectContext::~ManagedObjectContext() = default;

// With NDEBUG defined the body is empty, so a release build goes on without noticing a call from
// another thread.
void ManagedObjectContext::checkThread() const {
#ifndef NDEBUG
    if (std::this_thread::get_id() != owner_) {
        std::fprintf(stderr, "ManagedObjectContext used off the thread that made it\n");
        std::abort();
    }
#endif
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(std::string_view entityName) {
    checkThread();
    auto entity = coordinator_->managedObjectModel()->entityNamed(entityName);
    if (!entity) return nullptr;
    auto object = entity->makeInstance();
    // The link back is weak, so an object does not keep its context alive. It is empty if no
    // std::shared_ptr owns the context.
    object->context_ = weak_from_this();
    object->inserted_ = true;
    inserted_.push_back(object);
    return object;
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
    checkThread();
    // Objects of another context are ignored, and so are detached ones, which makes deleting a
    // dropped object twice harmless.
    if (!object || object->managedObjectContext().get() != this) return;
    // An object that was never saved has no row to delete, so it leaves the list and is detached
    // at once.
    if (object->inserted_) {
        inserted_.erase(std::remove(inserted_.begin(), inserted_.end(), object), inserted_.end());
        object->inserted_ = false;
        object->updated_ = false;
        object->context_.reset();
        return;
    }
    // The object stays in registered_ until save, which finds it there, and a fetch uses the flag
    // to skip its row.
    object->deleted_ = true;
}

bool ManagedObjectContext::hasChanges() const {
    checkThread();
    if (!inserted_.empty()) return true;
    return std::any_of(registered_.begin(), registered_.end(),
                       [](const auto& entry) { return entry.second->hasChanges(); });
}

bool ManagedObjectContext::save(Error* error) {
    checkThread();
    // The change set points at the objects' entities and value lists instead of copying them, so
    // the objects must stay alive and unchanged until write returns.
    PersistentStoreCoordinator::Changes changes;
    std::vector<std::shared_ptr<ManagedObject>> updated, deleted;

    // Every value must fit its attribute before anything is written.
    auto validate = [&](const ManagedObject& object) {
        // Values and attributes run in parallel: values_[i] belongs to attributes[i]. Null passes
        // for any type, and the first bad value ends the check.
        const auto& attributes = object.entity().attributes();
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            const Value& value = object.values_[i];
            if (!value.isNull() && !attributes[i].accepts(value)) {
                if (error) {
                    *error = Error(
                        kCocoaErrorDomain, kValidationError,
                        Value::dictionary(
                            {{kLocalizedDescriptionKey,
                              "The value of " + object.entity().name() + "." + attributes[i].name +
                                  " is not valid: " + value.description()},
                             {"NSValidationErrorKey", attributes[i].name}}));
                }
                return false;
            }
        }
        return true;
    };

    for (const auto& [key, object] : registered_) {
        // Deletion is tested first, so an object both changed and deleted is only deleted, and its
        // values are not validated.
        if (object->deleted_) {
            changes.deletes.emplace_back(&object->entity(), key.second);
            deleted.push_back(object);
        } else if (object->updated_) {
            if (!validate(*object)) return false;
            changes.updates.emplace_back(&object->entity(), key.second, &object->values_);
            updated.push_back(object);
        }
    }
    for (const auto& object : inserted_) {
        if (!validate(*object)) return false;
        // The order is that of inserted_, which the handing out of keys below relies on.
        changes.inserts.emplace_back(&object->entity(), &object->values_);
    }
    if (changes.inserts.empty() && changes.updates.empty() && changes.deletes.empty()) return true;

    auto keys = coordinator_->write(changes, error);
    // No flag or list has been touched yet, so everything is still pending and save can be called
    // again.
    if (!keys) return false;

    // Written: now the objects take their new state.
    for (const auto& object : deleted) {
        // Erasing waits until the walk over registered_ is done, as it would invalidate that
        // loop's iterator. The deleted vector keeps the object alive meanwhile.
        registered_.erase({object->entity().name(), *object->rowKey_});
        object->deleted_ = false;
        object->updated_ = false;
        object->context_.reset();
    }
    for (const auto& object : updated) object->updated_ = false;
    for (std::size_t i = 0; i < inserted_.size(); ++i) {
        const auto& object = inserted_[i];
        // Keys come back in insertion order: if two inserts return 7 and 8, inserted_[0] gets 7
        // and inserted_[1] gets 8.
        object->rowKey_ = (*keys)[i];
        object->inserted_ = false;
        object->updated_ = false;
        registered_[{object->entity().name(), (*keys)[i]}] = object;
    }
    inserted_.clear();
    return true;
}

// Serves both fetching and counting, which check the thread before calling. The result holds saved
// objects by ascending row key, then pending inserts in insertion order.
std::optional<std::vector<std::shared_ptr<ManagedObject>>> ManagedObjectContext::objectsOf(
    const FetchRequest& request, Error* error) {
    auto entity = coordinator_->managedObjectModel()->entityNamed(request.entityName);
    if (!entity) {
        if (error) {
            *error = Error::withDescription(kCocoaErrorDomain, kPersistentStoreOpenError,
                                            "The model has no entity " + request.entityName + ".");
        }
        return std::nullopt;
    }
    auto rows = coordinator_->fetchRows(*entity, error);
    if (!rows) return std::nullopt;

    std::vector<std::shared_ptr<ManagedObject>> objects;
    for (auto& row : *rows) {
        // Indexing adds an empty slot for a row not seen before, which is then filled from the
        // row. Later fetches find the same object in it.
        auto& slot = registered_[{entity->name(), row.key}];
        if (!slot) {
            slot = entity->makeInstance();
            slot->values_ = std::move(row.values);
            slot->rowKey_ = row.key;
            slot->context_ = weak_from_this();
        }
        // A registered object keeps its own values: they may hold unsaved changes.
        if (!slot->deleted_) objects.push_back(slot);
    }
    for (const auto& object : inserted_) {
        if (object->entity().name() == entity->name()) objects.push_back(object);
    }
    return objects;
}

std::optional<std::vector<std::shared_ptr<ManagedObject>>>
ManagedObjectContext::executeFetchRequest(const FetchRequest& request, Error* error) {
    checkThread();
    auto objects = objectsOf(request, error);
    if (!objects || request.sortDescriptors.empty()) return objects;
    // Descriptors are tried in turn until one tells the two objects apart: with equal ranks, the
    // text decides if it comes second. Full ties keep the order objectsOf gave.
    std::stable_sort(
        objects->begin(), objects->end(),
        [&](const std::shared_ptr<ManagedObject>& a, const std::shared_ptr<ManagedObject>& b) {
            for (const auto& descriptor : request.sortDescriptors) {
                int order = descriptor.compare(a->valueForKey(descriptor.key),
                                               b->valueForKey(descriptor.key));
                if (order != 0) return order < 0;
            }
            return false;
        });
    return objects;
}

std::optional<std::size_t> ManagedObjectContext::countForFetchRequest(const FetchRequest& request,
                                                                      Error* error) {
    checkThread();
    // Counting loads and registers the objects as a fetch does, because pending inserts and
    // deletions have to be taken into account.
    auto objects = objectsOf(request, error);
    if (!objects) return std::nullopt;
    return objects->size();
}

}  // namespace kit
