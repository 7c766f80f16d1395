/*
 * Pins down the name rules with literal examples: a table checks the four media predicates against
 * each other, and single expectations cover the path helpers, previews, kinds and icons. The
 * functions need no files, so the tests have no setup.
 */
#include "files/FileKinds.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(FileKindsTest, TheMediaPredicatesSearchTheWholeNameIgnoringCase) {
    struct Case {
        const char* name;
        bool media, audio, subtitle;
    };
    // The rows cover an upper-case ending, a known extension that is not last ("clip.mp4.part"),
    // one that is both media and audio ("sound.oga"), and a name with no dot.
    const Case cases[] = {
        {"film.MKV", true, false, false},  {"song.flac", false, true, false},
        {"talk.srt", false, false, true},  {"notes.txt", false, false, true},
        {"clip.mp4.part", false, false, false}, {"sound.ogg", true, false, false},
        {"sound.oga", true, true, false},  {"noextension", false, false, false},
    };
    for (const Case& c : cases) {
        // Adds the name to a failure message, since all rows share the same expectation lines.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSupportedMediaFormat(c.name), c.media);
        EXPECT_EQ(isSupportedAudioMediaFormat(c.name), c.audio);
        EXPECT_EQ(isSupportedSubtitleFormat(c.name), c.subtitle);
        // The expected value is derived from the row, so isSupportedFormat must stay the union of
        // the three.
        EXPECT_EQ(isSupportedFormat(c.name), c.media || c.audio || c.subtitle);
    }
}

TEST(FileKindsTest, ExtensionsPreviewsAndTheFirstMatchingIcon) {
    EXPECT_EQ(fileNameExtension("a.tar.gz"), "gz");
    EXPECT_EQ(fileNameExtension("notes"), "");
    EXPECT_EQ(fileNameExtension(".hidden"), "hidden");
    EXPECT_EQ(lastPathComponent("/d/Sub/"), "Sub");
    EXPECT_EQ(lastPathComponent("/d/a#b?.mp4"), "a#b?.mp4");
    EXPECT_EQ(lastPathComponent("name"), "name");
    // The only dot is in the directory name and must not be taken for an extension.
    EXPECT_EQ(deletingPathExtension("/d/a.b/notes"), "/d/a.b/notes");
    EXPECT_EQ(deletingPathExtension("/d/x%20y#1.mp4"), "/d/x%20y#1");
    EXPECT_EQ(deletingPathExtension("/d/.hidden"), "/d/.hidden");
    EXPECT_TRUE(isPreviewableFileName("Report.PDF"));
    EXPECT_FALSE(isPreviewableFileName("archive.rar"));
    EXPECT_EQ(fileKindForName("x.mp4"), FileKind::mp4Video);
    EXPECT_EQ(fileKindForName("x.webm"), FileKind::playableMedia);
    EXPECT_EQ(fileKindForName("x.mov"), FileKind::other) << "mov is previewable, not playable";
    EXPECT_EQ(fileIconForName("x.docx"), "page_white_word.png");
    EXPECT_EQ(fileIconForName("x.png"), "page_white_picture.png");
    // The icon table is case-sensitive, unlike the patterns: "JPG" gets the plain page although
    // "jpg" has a picture icon.
    EXPECT_EQ(fileIconForName("x.JPG"), "page_white.png");
    EXPECT_EQ(fileIconForName("x.c"), "page_white_c.png");
}

}  // namespace
}  // namespace tavrin
