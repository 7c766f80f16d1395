#pragma once
// The main screen's size in the current interface orientation: from system
// version 8 the screen's bounds turn with it; before, they stay portrait and
// are swapped in every other orientation (read from `view`'s window, portrait
// without one). Main thread.

#include "kit/ui/Geometry.h"

namespace kit {

class View;

Size orientedScreenSize(const View* view);

}  // namespace kit
