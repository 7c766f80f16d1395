#pragma once

// One history row as the store hands it to readers (suggestions, tiles, the sync pages).
//
// Texts the store holds as NULL come out as "". Immutable once in a snapshot.

#include <cstdint>
#include <string>

namespace tavrin {

struct HistoryEntry {
    std::string id;
    std::string url;
    std::string title;
    std::int64_t sortindex = 0;
    std::string icon = "history.png";

    bool operator==(const HistoryEntry&) const = default;
};

}  // namespace tavrin
