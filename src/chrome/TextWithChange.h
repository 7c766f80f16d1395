#pragma once

// What a text field's text becomes when the UTF-16 `range` is replaced by `replacement`, as the
// field will apply it: the toolbars read it in their should-change answers.

#include <string>

#include "kit/ui/TextField.h"

namespace tavrin {

std::string textWithChange(const std::string& text, kit::TextRange range,
                           const std::string& replacement);

}  // namespace tavrin
