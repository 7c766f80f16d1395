/*
 * Holds a fixed list of entities under a schema version and refuses bad input on construction, so
 * lookup by name can count on entities that exist and have distinct names.
 */
#include "kit/data/ManagedObjectModel.h"

#include <set>
#include <stdexcept>
#include <string>

namespace kit {

ManagedObjectModel::ManagedObjectModel(
    std::vector<std::shared_ptr<const EntityDescription>> entities, int version)
    : entities_(std::move(entities)), version_(version) {
    if (version_ < 1) throw std::invalid_argument("a model's version starts at 1");
    std::set<std::string> seen;
    for (const auto& entity : entities_) {
        // Null is tested first because the name is read next; insert reports false for a name
        // already seen.
        if (!entity || !seen.insert(entity->name()).second) {
            throw std::invalid_argument("entity missing or named twice");
        }
    }
}

std::shared_ptr<const EntityDescription> ManagedObjectModel::entityNamed(
    std::string_view name) const {
    for (const auto& entity : entities_) {
        if (entity->name() == name) return entity;
    }
    return nullptr;
}

}  // namespace kit
