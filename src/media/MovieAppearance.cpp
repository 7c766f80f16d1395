/*
 * Decides what the player shows and allows when it appears, from its arguments alone. The toast
 * and the jump buttons both rest on MovieMediaOptions::isStreamableFile(), so they agree on what a
 * playlist is.
 */
#include "media/MovieAppearance.h"

#include "kit/foundation/Strings.h"
#include "media/MovieMediaOptions.h"

namespace tavrin {

std::optional<MovieToast> MovieAppearance::appearanceToast(bool hasPage, bool isCached,
                                                           const std::optional<std::string>& url,
                                                           const std::string& cdnSuffix) {
    const bool playlist = MovieMediaOptions::isStreamableFile(url);
    if (playlist) {
        // The playlist test is false for a missing address, so `url` holds a value here. Both
        // sides are lowercased, so "VimeoCDN.com" matches "vimeocdn.com".
        const bool blocked =
            !cdnSuffix.empty() && kit::lowercase(*url).find(kit::lowercase(cdnSuffix)) != std::string::npos;
        if (blocked) return MovieToast{kBlockedPlaylistMessage, kPlaybackErrorTitle, kToastDuration};
        return MovieToast{kPlaylistMessage, "", kToastDuration};
    }
    if (hasPage && !isCached) return MovieToast{kSlowStreamMessage, "", kToastDuration};
    return std::nullopt;
}

MovieJumpButtons MovieAppearance::jumpButtons(bool isCached, const std::optional<std::string>& url) {
    // Tested first, so a cached playlist still keeps its backward button.
    if (isCached) return {true, false};
    if (MovieMediaOptions::isStreamableFile(url)) return {false, false};
    return {true, true};
}

unsigned MovieAppearance::supportedOrientations(const std::optional<std::string>& lockOrientation) {
    // The comparison is exact: "yes", "NO" and a missing value all give the second mask.
    return lockOrientation == "YES" ? kLandscapeMask : kAllButUpsideDownMask;
}

}  // namespace tavrin
