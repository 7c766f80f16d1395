#pragma once
// What the UI layer reads of the device: its idiom, screen and system
// version, in one place so that every controller rule (full screen on the
// phone, the older rotation calls) asks the same question. Main thread.

#include "kit/ui/Geometry.h"

namespace kit::ui {

// True on the pad idiom (the phone and the unspecified idiom answer false).
bool isPad();
// The screen's bounds in portrait, in points.
Rect screenBounds();
// The major system version (7 or 8).
int systemMajorVersion();

}  // namespace kit::ui
