#pragma once

// What the page's floating button tells its delegate. The one method is optional: a delegate that
// does not answer it makes taps on the button do nothing.

#include <cstddef>

namespace tavrin {

class FABButtonDelegate {
  public:
    virtual ~FABButtonDelegate() = default;

    // The button was tapped; `index` is the entry reported (always 0: the entries are not shown).
    virtual void fabButtonClickedAtIndex(std::size_t index) { (void)index; }
    // Whether fabButtonClickedAtIndex is implemented.
    virtual bool answersFabButtonClickedAtIndex() const { return false; }
};

}  // namespace tavrin
