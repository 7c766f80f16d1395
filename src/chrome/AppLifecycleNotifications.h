#pragma once

// The notifications of the app leaving and regaining the front, spelled exactly as posted.
//
// The application delegate posts them on the main thread, with no object and no user info, as
// the app resigns active and becomes active again; the browser container hears them (it closes
// the iPad's popover and takes the cover away, or on the phone dismisses an open passcode screen).

namespace tavrin {

inline constexpr const char* kAppClosingNotification = "appClosing";
inline constexpr const char* kAppOpeningNotification = "appOpening";

}  // namespace tavrin
