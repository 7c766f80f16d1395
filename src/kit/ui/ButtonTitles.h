#pragma once
// kit::ButtonTitles: the titles of the buttons of an alert or an action
// sheet, numbered from 0 in the order they were added. Which index is the
// cancel or the destructive one is the owner's to say. Main thread only,
// like the overlay that holds it.

#include <optional>
#include <string>
#include <vector>

namespace kit {

class ButtonTitles {
  public:
    // Appends a title; returns its index.
    int add(std::string title);
    // How many buttons there are.
    int count() const { return static_cast<int>(titles_.size()); }
    // True when `index` names a button.
    bool contains(int index) const { return index >= 0 && index < count(); }
    // The title of button `index`; empty for an index out of range.
    std::string at(int index) const;
    // The index of the first button titled `title`, if any.
    std::optional<int> indexOf(const std::string& title) const;

  private:
    std::vector<std::string> titles_;
};

}  // namespace kit
