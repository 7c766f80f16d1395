#pragma once
// kit::IndexPath: a row of a section of a table. Plain value, ordered by
// section then row.

#include <compare>
#include <string>

namespace kit {

struct IndexPath {
    int section = 0;
    int row = 0;

    static IndexPath forRow(int row, int section) { return {section, row}; }
    auto operator<=>(const IndexPath&) const = default;
    // "section.row".
    std::string description() const { return std::to_string(section) + "." + std::to_string(row); }
};

}  // namespace kit
