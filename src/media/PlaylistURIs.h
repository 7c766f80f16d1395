#pragma once

// The line-aware walk over an HLS or M3U playlist that both relays use to point its addresses
// elsewhere: every URI line (not empty, not beginning with "#") and every URI="..." attribute of
// a tag line is handed to `map`, and replaced by what it answers (nothing: left as it is). All
// other text (tags, other attributes, comments, blank lines, line ends) stays byte for byte.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

std::string rewritePlaylistURIs(
    const std::string& text,
    const std::function<std::optional<std::string>(std::string_view uri)>& map);

}  // namespace tavrin
