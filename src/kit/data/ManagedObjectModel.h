#pragma once

// The object store's model: its entities and the schema version they make up.
//
// A store records the version of the model that last wrote it ("PRAGMA user_version"); a store of
// an older version is migrated on open by inference (new entities become tables, new attributes
// become columns with their default values), and one of a newer version is refused. Bump the
// version whenever entities or attributes change. Built once and shared read-only afterwards.

#include <memory>
#include <string_view>
#include <vector>

#include "kit/data/EntityDescription.h"

namespace kit {

class ManagedObjectModel {
  public:
    // A model of `entities` at schema `version` (1 or more); throws std::invalid_argument for an
    // entity named twice or a version below 1.
    ManagedObjectModel(std::vector<std::shared_ptr<const EntityDescription>> entities, int version);

    const std::vector<std::shared_ptr<const EntityDescription>>& entities() const {
        return entities_;
    }
    // The entity called `name`; empty when the model has none.
    std::shared_ptr<const EntityDescription> entityNamed(std::string_view name) const;
    int version() const { return version_; }

  private:
    std::vector<std::shared_ptr<const EntityDescription>> entities_;
    int version_;
};

}  // namespace kit
