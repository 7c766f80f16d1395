#pragma once

// The player's four themed bar buttons: Done, Back, the reveal-menu button (a cone, dressed for
// the season from 20 December, the 354th day of a common year, on) and a dark toolbar button with
// a given title. All bordered, with the given action; from system 7 on each has a white tint,
// before it background images. Main thread.

#include <memory>
#include <string>

#include "kit/foundation/Date.h"
#include "media/VLCThemedBarButtonItem.h"

namespace tavrin {

// The first day of the year (its ordinal in the Gregorian year) that shows the seasonal image.
constexpr int kSeasonalMenuImageFirstDay = 354;

// The ordinal (1 for 1 January) of the local calendar day of `date`.
int dayOfYear(const kit::Date& date);
// "vlc-xmas" from the seasonal day on, else "menuCone".
std::string revealMenuImageName(int dayOfYear);

std::shared_ptr<VLCThemedBarButtonItem> themedDoneButton(kit::BarButtonItem::Action action);
std::shared_ptr<VLCThemedBarButtonItem> themedBackButton(kit::BarButtonItem::Action action);
std::shared_ptr<VLCThemedBarButtonItem> themedRevealMenuButton(kit::BarButtonItem::Action action,
                                                              const kit::Date& today = kit::Date::now());
std::shared_ptr<VLCThemedBarButtonItem> themedDarkToolbarButton(const std::string& title,
                                                               kit::BarButtonItem::Action action);

}  // namespace tavrin
