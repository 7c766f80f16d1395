/*
 * Keeps the titles in a vector whose positions are the button indexes, so an index stays valid as
 * more are added.
 */
#include "kit/ui/ButtonTitles.h"

#include <algorithm>

namespace kit {

int ButtonTitles::add(std::string title) {
    titles_.push_back(std::move(title));
    return count() - 1;
}

std::string ButtonTitles::at(int index) const {
    // Checked before the cast, which would turn -1 into a huge position.
    if (!contains(index)) return {};
    return titles_[static_cast<std::size_t>(index)];
}

std::optional<int> ButtonTitles::indexOf(const std::string& title) const {
    auto it = std::find(titles_.begin(), titles_.end(), title);
    if (it == titles_.end()) return std::nullopt;
    return static_cast<int>(it - titles_.begin());
}

}  // namespace kit
