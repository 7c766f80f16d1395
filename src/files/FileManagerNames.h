#pragma once

// The names the file manager shares with the rest of the app: the notifications of the app
// leaving and coming back to the front, which the application delegate posts. Spelled as the
// delegate spells them.

namespace tavrin {

inline constexpr const char* kFileManagerAppClosingNotification = "appClosing";
inline constexpr const char* kFileManagerAppOpeningNotification = "appOpening";

}  // namespace tavrin
