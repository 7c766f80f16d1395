#pragma once

// What both toolbars build alike: a button showing a picture of the bundle, drawn in the tint
// colour and, while pressed, at a fifth of its opacity; and the address field whose stop and
// reload buttons work the container's selected page. Main thread only.

#include <functional>
#include <memory>

#include "kit/ui/TextField.h"

namespace kit {
class Button;
}  // namespace kit

namespace tavrin {

class SGBrowserViewController;
class SGSearchField;

// A custom button with a clear background, its accessibility label `imageName` and the picture of
// that name (as a template; pressed: at alpha 0.2); `action` runs on touch-up-inside.
std::shared_ptr<kit::Button> makeToolbarButton(const char* imageName, std::function<void()> action);

// The address field answering `delegate`, whose stop button stops and reload button reloads the
// selected page of `browser`.
std::shared_ptr<SGSearchField> makeAddressField(kit::TextField::Delegate delegate,
                                                std::weak_ptr<SGBrowserViewController> browser);

}  // namespace tavrin
