/*
 * Validates an entity's names once, at construction, so that later code can use them as table and
 * column names. Lookups and new objects then work from the unchanging attribute list.
 */
#include "kit/data/EntityDescription.h"

#include <set>
#include <stdexcept>

#include "kit/data/ManagedObject.h"

namespace kit {

EntityDescription::EntityDescription(std::string name, std::vector<AttributeDescription> attributes,
                                     InstanceFactory factory)
    : name_(std::move(name)), attributes_(std::move(attributes)), factory_(std::move(factory)) {
    // The checks read the members because the parameters have already been moved from.
    if (!isPlainIdentifier(name_)) throw std::invalid_argument("bad entity name: " + name_);
    std::set<std::string> seen;
    for (const auto& attribute : attributes_) {
        // Z_PK is the row key of every table.
        if (!isPlainIdentifier(attribute.name) || attribute.name == "Z_PK" ||
            !seen.insert(attribute.name).second) {
            throw std::invalid_argument("bad attribute name in " + name_ + ": " + attribute.name);
        }
    }
}

// The pointer refers into this entity's own list and is valid only as long as the entity lives.
const AttributeDescription* EntityDescription::attributeNamed(std::string_view key) const {
    for (const auto& attribute : attributes_) {
        if (attribute.name == key) return &attribute;
    }
    return nullptr;
}

std::shared_ptr<ManagedObject> EntityDescription::makeInstance() const {
    // Needs an entity already owned by a shared_ptr; otherwise this throws std::bad_weak_ptr.
    auto self = shared_from_this();
    if (factory_) return factory_(self);
    return std::make_shared<ManagedObject>(self);
}

bool EntityDescription::isPlainIdentifier(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name) {
        bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace kit
