/*
 * Guards one optional string with a mutex, so string() hands out a copy that a later setString or
 * clear on another thread cannot change.
 */
#include "kit/ui/Pasteboard.h"

#include "kit/foundation/NoDestructor.h"

namespace kit {

Pasteboard& Pasteboard::general() {
    static NoDestructor<Pasteboard> pasteboard;
    return *pasteboard;
}

std::optional<std::string> Pasteboard::string() const {
    std::lock_guard lock(mutex_);
    return string_;
}

void Pasteboard::setString(std::string text) {
    std::lock_guard lock(mutex_);
    string_ = std::move(text);
}

void Pasteboard::clear() {
    std::lock_guard lock(mutex_);
    string_.reset();
}

}  // namespace kit
