#pragma once

// The sign-in screens' room for long translations: button titles that would not fit in the
// user's first language get a smaller font, and on the pairing screen a larger frame or a second
// line. Main thread.

#include <string>

#include "kit/ui/Button.h"

namespace tavrin::syncscreens {

// The user's first preferred language ("" when none is set).
std::string firstPreferredLanguage();

// The welcome screen's choice buttons: 2 points smaller in "ru" and "id".
void adjustWelcomeButton(kit::Button& button, const std::string& language);

// The pairing screen's manual-setup button: in "tr" and "ru" 1.5 points smaller, 4 points
// further left and 8 wider; in "fr", "id" and "pt" 1.5 points smaller, wrapped on at most two
// centred lines, 4 points higher and 8 taller ("fr" also 4 further left and 8 wider).
void adjustManualSetupButton(kit::Button& button, const std::string& language);

}  // namespace tavrin::syncscreens
