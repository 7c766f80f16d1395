#pragma once

// Keeping a bad file for inspection: a store that finds its file unreadable moves it aside under
// a name of its own and starts afresh, so the bad bytes are never overwritten or deleted.

#include <optional>
#include <string>

namespace kit {

// Renames `path` to the first free "<path>.corrupt", "<path>.corrupt.2", ... (never replacing an
// earlier one); the new name, or nil when it cannot be moved.
std::optional<std::string> moveCorruptFileAside(const std::string& path);

}  // namespace kit
