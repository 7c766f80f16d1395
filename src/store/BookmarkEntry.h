#pragma once

// One bookmark or folder row as the store hands it to readers.
//
// Texts the store holds as NULL come out as "", except "predecessorid": a NULL there becomes
// "HEAD_<n>" with the row's 1-based position in the query, so that the row starts a chain of its
// folder. Immutable once in a snapshot.

#include <string>

namespace tavrin {

struct BookmarkEntry {
    std::string id;
    std::string parentid;
    std::string type;
    std::string predecessorid;
    std::string url;
    std::string title;
    double sortindex = 0;
    std::string icon = "bookmark.png";

    bool operator==(const BookmarkEntry&) const = default;
};

}  // namespace tavrin
