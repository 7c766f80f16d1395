#pragma once

// A bookmark or folder record going into the store: a dictionary as the sync worker decrypts it.
//
// Keys: "id" (text, required), "bmkUri" (text; absent: ""), "title" (text; absent: the address
// just taken), "type" (text: "bookmark" and "folder" appear in the lists, other types are kept
// but listed nowhere), "parentid" (text: the folder holding it), "predecessorid" (text: the entry
// before it in its folder; absent: ""), "description" (text; absent: ""), "modified" (number,
// seconds since 1970), "sortindex" (number, read as a 32-bit integer) and, for folders,
// "children" (array of ids in folder order, which overrides the children's "predecessorid"). A
// record to remove needs only "id". Values of the wrong kind make the store skip the record and
// log it as malformed.

#include "kit/foundation/Value.h"

namespace tavrin {

using BookmarkRecord = kit::Value;

}  // namespace tavrin
