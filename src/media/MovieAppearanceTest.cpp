// The movie player's appearance toasts, jump buttons and orientations.
#include "media/MovieAppearance.h"

#include <gtest/gtest.h>

namespace tavrin {

// Lets a failed comparison print a readable toast. It stands in the namespace of MovieToast,
// outside the unnamed one, because GoogleTest finds it by argument-dependent lookup.
void PrintTo(const MovieToast& toast, std::ostream* out) {
    *out << "\"" << toast.message << "\" titled \"" << toast.title << "\" for " << toast.duration << " s";
}

namespace {

// Covers each outcome of the toast choice, including that a playlist gets its message with or
// without a page, while the slow-stream warning needs a page.
TEST(MovieAppearanceTest, TheAppearanceToast) {
    const std::string suffix = "vimeocdn.com";
    // Durations and the title are written out instead of taken from the constants, so a changed
    // constant fails the test.
    const MovieToast slow{MovieAppearance::kSlowStreamMessage, "", 5};
    const MovieToast playlist{MovieAppearance::kPlaylistMessage, "", 5};
    const MovieToast blocked{MovieAppearance::kBlockedPlaylistMessage, "Playback Error", 5};
    struct Case {
        bool hasPage;
        bool isCached;
        std::optional<std::string> url;
        std::optional<MovieToast> toast;
    };
    const std::vector<Case> cases = {
        {true, false, "http://h.test/movie.mp4", slow},
        {true, true, "file:///tmp/movie.mp4", std::nullopt},
        {false, false, "file:///docs/movie.mp4", std::nullopt},
        {true, false, "http://h.test/live/master.m3u8", playlist},
        {false, false, "http://h.test/live/master.m3u8?x=1", playlist},
        {true, false, "http://skyfire.VimeoCDN.com/1/master.m3u8", blocked},
        // The suffix counts anywhere in the address's text.
        {true, false, "http://h.test/a.m3u8?from=vimeocdn.com", blocked},
        // Not a playlist by the part before the last "?": the page's stream warning.
        {true, false, "http://h.test/a.m3u8?host=vimeocdn.com?x=1", slow},
        {true, false, std::nullopt, slow},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MovieAppearance::appearanceToast(c.hasPage, c.isCached, c.url, suffix), c.toast)
            << c.url.value_or("(none)") << (c.hasPage ? " page" : "") << (c.isCached ? " cached" : "");
    // No suffix configured: a playlist is never the blocked variant.
    EXPECT_EQ(MovieAppearance::appearanceToast(true, false, "http://vimeocdn.com/a.m3u8", ""),
              playlist);
}

// The playlist address has a query and capital letters, so the buttons depend on the same lenient
// test as the toast. The masks are plain numbers to pin their values, and lowercase "yes" shows
// that the setting is case-sensitive.
TEST(MovieAppearanceTest, JumpButtonsAndOrientations) {
    EXPECT_EQ(MovieAppearance::jumpButtons(true, "file:///tmp/a.mp4"), (MovieJumpButtons{true, false}));
    EXPECT_EQ(MovieAppearance::jumpButtons(false, "http://h.test/a.M3U8?x=1"),
              (MovieJumpButtons{false, false}));
    EXPECT_EQ(MovieAppearance::jumpButtons(false, "http://h.test/a.mp4"), (MovieJumpButtons{true, true}));
    EXPECT_EQ(MovieAppearance::supportedOrientations("YES"), 24u);
    EXPECT_EQ(MovieAppearance::supportedOrientations("NO"), 30u);
    EXPECT_EQ(MovieAppearance::supportedOrientations("yes"), 30u);
    EXPECT_EQ(MovieAppearance::supportedOrientations(std::nullopt), 30u);
}

}  // namespace
}  // namespace tavrin
