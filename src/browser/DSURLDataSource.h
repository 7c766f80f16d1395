#pragma once

// The ad-block list: the patterns of the bundle resource "filters" of type "txt".
//
// The file is read as UTF-8 and split at every run of whitespace and newlines; each piece is a
// pattern for the whole absolute address ("*" any run of characters, "?" one, case-sensitive). A
// missing or unreadable file gives an empty list. The bundle does not change while the app runs,
// so the list is read once for the main bundle (again only when the main bundle is another, as a
// test may choose). Any thread.

#include <memory>
#include <string>
#include <vector>

namespace tavrin {

class DSURLDataSource {
  public:
    static constexpr const char* kResourceName = "filters";
    static constexpr const char* kResourceType = "txt";

    // The patterns of the main bundle's list, in the file's order.
    static std::shared_ptr<const std::vector<std::string>> domainsToSkip();
};

}  // namespace tavrin
