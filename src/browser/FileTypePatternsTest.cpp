// The page's file-type patterns and the three tests over them: the whole address first, then the
// part before the last "?", any case, anchored at the end.
#include "browser/FileTypePatterns.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(FileTypePatternsTest, MatchingRuleOfTheThreeTests) {
    struct Case {
        const char* address;
        bool downloadable;
        bool liveStreamable;
        bool streamable;
    };
    const Case cases[] = {
        {"http://127.0.0.1/a/movie.MP4", true, true, true},
        {"http://127.0.0.1/get?file=movie.mp4", true, true, true},  // the whole address
        {"http://127.0.0.1/movie.mp4?token=1", true, true, true},   // before the last "?"
        {"http://127.0.0.1/movie.mp4/play", false, false, false},
        {"http://127.0.0.1/list.m3u8", true, true, false},
        {"http://127.0.0.1/a/file.zip", true, false, false},
        {"http://127.0.0.1/a/FILE.7Z", true, false, false},
        {"http://127.0.0.1/a/file.pdf?x=1?y=2", false, false, false},
        {"http://127.0.0.1/a/file.html", false, false, false},
        {"http://127.0.0.1/a/zip", false, false, false},
        {"http://127.0.0.1/a/file.zip#part", false, false, false},
    };
    for (const auto& c : cases) {
        const auto url = kit::URL::URLWithString(c.address);
        ASSERT_TRUE(url) << c.address;
        EXPECT_EQ(FileTypePatterns::isDownloadableFile(url), c.downloadable) << c.address;
        EXPECT_EQ(FileTypePatterns::isLiveStreamableFile(url), c.liveStreamable) << c.address;
        EXPECT_EQ(FileTypePatterns::isStreamableFile(url), c.streamable) << c.address;
    }
    EXPECT_FALSE(FileTypePatterns::isDownloadableFile(std::nullopt));
    EXPECT_FALSE(FileTypePatterns::isLiveStreamableFile(std::nullopt));
    EXPECT_FALSE(FileTypePatterns::isStreamableFile(std::nullopt));
}

TEST(FileTypePatternsTest, SearchesAreCaseInsensitiveAndAnchoredAtTheEnd) {
    using P = FileTypePatterns::Pattern;
    struct Case {
        P pattern;
        const char* text;
        bool found;
    };
    const Case cases[] = {
        {P::Playlist, "http://h/x.M3U", true},     {P::Playlist, "http://h/x.m3u8?", false},
        {P::ProbedFile, "http://h/x.Mp4", true},   {P::ProbedFile, "http://h/x.html", false},
        {P::ProbedFile, "http://h/x.m3u8", false}, {P::ViewableFile, "http://h/x.PDF", true},
        {P::ViewableFile, "http://h/x.mkv", false}, {P::ViewableFile, "http://h/a.b/c", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileTypePatterns::search(c.pattern, c.text), c.found) << c.text;
    }
}

}  // namespace
}  // namespace tavrin
