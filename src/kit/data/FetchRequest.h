#pragma once

// What to fetch from the object store: every object of one entity, optionally in order.
//
// Without sort descriptors the objects come in no promised order. A plain value.

#include <string>
#include <vector>

#include "kit/data/SortDescriptor.h"

namespace kit {

struct FetchRequest {
    std::string entityName;
    std::vector<SortDescriptor> sortDescriptors;

    // A request for every object of `entity`.
    static FetchRequest fetchRequestWithEntityName(std::string entity) {
        return FetchRequest{std::move(entity), {}};
    }
};

}  // namespace kit
