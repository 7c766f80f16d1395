#pragma once

// One key of a fetch's order: an attribute and its direction.
//
// Nil sorts before any value; numbers compare by value, texts byte by byte (SQLite's binary
// order). A plain value.

#include <string>

#include "kit/foundation/Value.h"

namespace kit {

struct SortDescriptor {
    std::string key;
    bool ascending = true;

    // Negative, zero or positive as `a` sorts before, with or after `b` under this descriptor.
    int compare(const Value& a, const Value& b) const;
};

}  // namespace kit
