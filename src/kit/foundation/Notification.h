#pragma once

// One posted notification: its name, the object that posted it (an identity, or null) and its
// user-info dictionary (a null Value when it carries none). Immutable; safe to read anywhere.

#include <string>
#include <utility>

#include "kit/foundation/Value.h"

namespace kit {

class Notification {
  public:
    Notification(std::string name, const void* object, Value userInfo)
        : name_(std::move(name)), object_(object), userInfo_(std::move(userInfo)) {}

    // The notification's name.
    const std::string& name() const { return name_; }
    // The identity of the object that posted it, or null.
    const void* object() const { return object_; }
    // The user-info dictionary, or null.
    const Value& userInfo() const { return userInfo_; }

  private:
    std::string name_;
    const void* object_;
    Value userInfo_;
};

}  // namespace kit
