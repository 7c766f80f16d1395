#pragma once

// The open tabs of one of the user's other devices, going into the store: a dictionary as the
// sync worker decrypts it.
//
// Keys: "clientName" (text: the device's name, which groups the tabs) and "tabs" (array). Each
// tab: "urlHistory" (array of address texts; the first is the tab's address), "title" (text;
// absent or null: that address) and "lastUsed" (number, seconds since 1970). A tab with values of
// the wrong kind is skipped and logged as malformed; the other tabs are kept.

#include "kit/foundation/Value.h"

namespace tavrin {

using TabSet = kit::Value;

}  // namespace tavrin
