#pragma once

// One entity of the object store's model: a named kind of object with typed attributes.
//
// Each entity is one table of the store, named after it, with one column per attribute and a
// row key of its own. Objects of the entity are made by its instance factory, so an app can have
// its own subclass of ManagedObject (with typed accessors) come out of every fetch. Names must be
// plain identifiers (letters, digits, "_", not starting with a digit): they become table and
// column names, while every value still goes through bound parameters. Built once with the model
// and shared read-only afterwards.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/data/AttributeDescription.h"

namespace kit {

class ManagedObject;

class EntityDescription : public std::enable_shared_from_this<EntityDescription> {
  public:
    using InstanceFactory =
        std::function<std::shared_ptr<ManagedObject>(std::shared_ptr<const EntityDescription>)>;

    // An entity; throws std::invalid_argument for a name or attribute name that is not a plain
    // identifier, or an attribute named twice.
    EntityDescription(std::string name, std::vector<AttributeDescription> attributes,
                      InstanceFactory factory = {});

    const std::string& name() const { return name_; }
    const std::vector<AttributeDescription>& attributes() const { return attributes_; }
    // The attribute called `key`; null when the entity has none.
    const AttributeDescription* attributeNamed(std::string_view key) const;
    // A new object of this entity (through the factory when one was given).
    std::shared_ptr<ManagedObject> makeInstance() const;

    // True for a plain identifier that can name a table or column.
    static bool isPlainIdentifier(std::string_view name);

  private:
    std::string name_;
    std::vector<AttributeDescription> attributes_;
    InstanceFactory factory_;
};

}  // namespace kit
