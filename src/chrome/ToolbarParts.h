#pragma once

// What both toolbars build alike: a button showing a picture of the bundle, drawn in the tint
// colour and, while pressed, at a fifth of its opacity; the address field whose stop and
// reload buttons work the container's selected page; and the bar's gradient. Main thread only.

#include <functional>
#include <memory>

#include "kit/ui/Color.h"
#include "kit/ui/TextField.h"

namespace kit {
class Button;
class GraphicsContext;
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

// The grey at a toolbar's bottom edge (also its background colour before it draws).
extern const kit::Color kToolbarBottomColor;

// A toolbar's background: from a lighter grey at the top of `bounds` to kToolbarBottomColor.
void drawToolbarGradient(kit::GraphicsContext& context, const kit::Rect& bounds);

}  // namespace tavrin
