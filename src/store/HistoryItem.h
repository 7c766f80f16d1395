#pragma once

// A history record going into the store: a dictionary as the visit recorder and the sync worker
// build it.
//
// Keys: "id" (text, required), "histUri" (text: the address), "title" (text; absent or null: the
// "histUri" value), "modified" (number or numeric text, seconds since 1970), "sortindex" (number or
// numeric text, read as a 32-bit integer). A record to remove needs only "id". A value of the
// wrong kind (a number where text belongs, for instance) makes the store skip the record and log
// it as malformed.

#include "kit/foundation/Value.h"

namespace tavrin {

using HistoryItem = kit::Value;

}  // namespace tavrin
