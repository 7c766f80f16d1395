#pragma once
// Where the UI layer writes its console lines (refused presentations and
// the like): standard error, and the list the test driver reads back.
// Main thread only.

#include <string>
#include <vector>

namespace kit {

// Writes one console line of the UI layer.
void uiLog(const std::string& line);
// The lines written so far (the driver's reader), oldest first.
const std::vector<std::string>& uiLogLines();
void clearUILogLines();

}  // namespace kit
