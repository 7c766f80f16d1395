#pragma once

// The synced tabs of one client name, as the store hands them to readers.
//
// Tabs keep the order in which the store returned their rows. Immutable once in a snapshot.

#include <string>
#include <vector>

namespace tavrin {

struct TabGroup {
    struct Tab {
        std::string title;
        std::string url;
        double sortindex = 0;
        std::string icon = "tab.png";

        bool operator==(const Tab&) const = default;
    };

    std::string client;
    std::vector<Tab> tabs;

    bool operator==(const TabGroup&) const = default;
};

}  // namespace tavrin
