#pragma once
// The on-screen keyboard: its fixed size and the notifications that say it came and went (the
// views it types into are `KeyInput`s).
//
// The headless device has no keyboard to draw, but screens lay themselves out around one: while
// a text field or a text view is its window's first responder the keyboard covers the bottom of
// the window, `keyboardHeight` points high (fixed per idiom and orientation). When the first
// responder of a window goes from none to a text view or field, the window posts
// `kKeyboardDidShowNotification`; when it goes back to none, `kKeyboardWillHideNotification`
// and then `kKeyboardDidHideNotification`. Moving from one field straight to another posts
// none. All carry the keyboard's bounds (origin 0,0, the window's width, the keyboard's height)
// under `kKeyboardBoundsUserInfoKey`, read with `keyboardBounds`, and its frame in the window at
// the start of its slide under `kKeyboardFrameBeginUserInfoKey`, read with `keyboardFrameBegin`
// (on show just below the window's bottom edge, on hide where it stood). They are posted on the
// default center, synchronously, right after the view's own begin- or end-editing calls. Main
// thread only.

#include <optional>

#include "kit/foundation/Value.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/InterfaceOrientation.h"

namespace kit {

class View;
class Window;

inline constexpr const char* kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardBoundsUserInfoKey = "UIKeyboardBoundsUserInfoKey";
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";

// The keyboard's height on this device's idiom in `orientation`.
double keyboardHeight(InterfaceOrientation orientation = InterfaceOrientation::portrait);
// The user info of a keyboard notification with `bounds`, and `beginFrame` when given.
Value keyboardUserInfo(const Rect& bounds, const std::optional<Rect>& beginFrame = std::nullopt);
// The keyboard bounds a keyboard notification carries (empty when it has none).
Rect keyboardBounds(const Value& userInfo);
// The keyboard's frame at the start of its slide that a notification carries (empty when none).
Rect keyboardFrameBegin(const Value& userInfo);

// Puts a view's input accessory across `window` on top of the keyboard, or takes it away.
void placeInputAccessory(View& accessory, Window* window, bool show);

}  // namespace kit
