#pragma once

// The count badge of the toolbars' downloads buttons: a small red badge with a white number,
// centred on the button's top-right corner and half outside it. A button keeps at most one badge
// (in its attached-view slot); a new one replaces the old. The badge takes no touches, so a tap
// on it works the button underneath. Both toolbars use these functions. Main thread only.

#include <cstdint>
#include <memory>

namespace kit {
class Button;
class View;
}  // namespace kit

namespace tavrin {

// The scale of the badge drawn on the toolbars.
inline constexpr double kToolbarBadgeScale = 0.8;

// A badge reading `number`; with 0 the badge goes as with hideBadge.
void setBadgeWithNumber(kit::Button& button, std::int64_t number);
// Replaces the attached badge with `badge` (nil: none) and places it on the top-right corner.
void setBadge(kit::Button& button, std::shared_ptr<kit::View> badge);
// Takes the attached badge off the button; it stays attached until the next setBadge.
void hideBadge(kit::Button& button);

}  // namespace tavrin
