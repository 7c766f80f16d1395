#pragma once

// Whether the main screen is one of the tall phone screens: false on any idiom but the phone
// (the unspecified idiom counts as a phone), else true when the screen is taller than 480
// points. Picks the cover image and tunes the page's scroll handling. Any thread.

namespace tavrin {

bool isTall();

}  // namespace tavrin
