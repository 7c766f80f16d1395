/*
 * Keeps an object's values in a list parallel to its entity's attributes, so a key is first
 * searched there and its position then selects the value.
 */
#include "kit/data/ManagedObject.h"

namespace kit {

ManagedObject::ManagedObject(std::shared_ptr<const EntityDescription> entity)
    : entity_(std::move(entity)) {
    for (const auto& attribute : entity_->attributes()) values_.push_back(attribute.defaultValue);
}

ManagedObject::~ManagedObject() = default;

Value ManagedObject::valueForKey(std::string_view key) const {
    const auto& attributes = entity_->attributes();
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i].name == key) return values_[i];
    }
    return Value();
}

bool ManagedObject::setValue(Value value, std::string_view key) {
    const auto& attributes = entity_->attributes();
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i].name == key) {
            values_[i] = std::move(value);
            // An object still waiting for its first save stays merely inserted. For others,
            // setting an equal value counts as a change too.
            if (!inserted_) updated_ = true;
            return true;
        }
    }
    return false;
}

}  // namespace kit
