/*
 * Exercises Font against the DejaVu files in Font::fontDirectory, so those fonts must be installed
 * where it runs. Expected values are mostly relations between measurements, such as twice the size
 * giving twice the width, not fixed numbers of points. The tests go from name lookup through
 * metrics and missing glyphs to truncation and wrapping, with width limits taken from measured
 * text.
 */
#include "kit/ui/Font.h"

#include <gtest/gtest.h>

#include "kit/ui/FontFace.h"

namespace kit {
namespace {

// An unknown name records a failure and goes on with the system font; ASSERT_TRUE cannot be used
// in a function that returns a value.
Font font(const char* name, double size) {
    auto f = Font::withName(name, size);
    EXPECT_TRUE(f) << name;
    return f.value_or(Font::systemFont(size));
}

TEST(FontTest, DesignNamesMapOntoTheStandInFaces) {
    EXPECT_FALSE(Font::withName("NoSuchFont", 12));
    const double regular = font("HelveticaNeue", 17).widthOfText("Address");
    EXPECT_DOUBLE_EQ(Font::systemFont(17).widthOfText("Address"), regular);
    EXPECT_GT(font("HelveticaNeue-Bold", 17).widthOfText("Address"), regular);
    EXPECT_DOUBLE_EQ(font("HelveticaNeue-Light", 17).widthOfText("Address"),
                     font("HelveticaNeue-UltraLight", 17).widthOfText("Address"));
    auto faceFile = [](const char* name) {
        auto glyphs = font(name, 12).glyphs("A");
        // An empty path makes the searches below fail as expectations instead of indexing an empty
        // vector.
        return glyphs.empty() ? std::string() : glyphs[0].face->path();
    };
    EXPECT_NE(faceFile("HelveticaNeue-Light").find("DejaVuSans-ExtraLight"), std::string::npos);
    EXPECT_NE(faceFile("HelveticaNeue-Bold").find("DejaVuSans-Bold"), std::string::npos);
    EXPECT_NE(faceFile("HelveticaNeue").find("DejaVuSans.ttf"), std::string::npos);
    // The player's condensed label face.
    EXPECT_NE(faceFile("HelveticaNeue LT 67 MdCn").find("DejaVuSansCondensed-Bold.ttf"),
              std::string::npos);
    EXPECT_LT(font("HelveticaNeue LT 67 MdCn", 17).widthOfText("Address"),
              font("HelveticaNeue-Bold", 17).widthOfText("Address"));
}

TEST(FontTest, MetricsAreAdditiveAndScaleWithTheSize) {
    for (const char* name : {"HelveticaNeue", "HelveticaNeue-Bold", "HelveticaNeue-Light"}) {
        const Font f = font(name, 15);
        // Holds because widths are plain sums of advances, with no kerning between neighbours.
        EXPECT_NEAR(f.widthOfText("New Tab"),
                    f.widthOfText("New") + f.widthOfText(" ") + f.widthOfText("Tab"), 1e-9);
        EXPECT_NEAR(f.withSize(30).widthOfText("New Tab"), 2 * f.widthOfText("New Tab"), 1e-9);
        EXPECT_NEAR(f.withSize(30).lineHeight(), 2 * f.lineHeight(), 1e-9);
        EXPECT_DOUBLE_EQ(f.sizeOfText("New Tab").height, f.lineHeight());
        // The descender is negative, so subtracting it adds the depth below the baseline.
        EXPECT_GT(f.lineHeight(), f.ascender() - f.descender() - 1e-9);
        EXPECT_EQ(f.widthOfText(""), 0);
    }
}

TEST(FontTest, MissingGlyphsGetAFallbackAdvance) {
    const Font light = font("HelveticaNeue-Light", 16);
    const double lock = light.widthOfText("🔒");
    EXPECT_GT(lock, 0);
    EXPECT_NEAR(light.widthOfText("🔒 example.com"), lock + light.widthOfText(" example.com"), 1e-9);
    // Malformed UTF-8 is measured as replacement characters, not dropped.
    EXPECT_GT(light.widthOfText("a\xff"), light.widthOfText("a"));
    // The lock sign has no glyph: nothing is drawn for it.
    EXPECT_TRUE(light.glyphs("🔒").empty());
}

TEST(FontTest, TruncationFitsTheWidthAndCutsWhereAsked) {
    const Font f = font("HelveticaNeue", 16);
    const std::string text = "https://www.example.com/a/long/path/to/a/page";
    // Half the full width makes a cut necessary in the modes below.
    const double width = f.widthOfText(text) / 2;
    struct Case {
        LineBreakMode mode;
        bool startsLikeText;
        bool endsLikeText;
    };
    for (const Case& k : {Case{LineBreakMode::truncateTail, true, false},
                          Case{LineBreakMode::truncateMiddle, true, true},
                          Case{LineBreakMode::truncateHead, false, true}}) {
        const std::string cut = f.truncate(text, width, k.mode);
        EXPECT_LE(f.widthOfText(cut), width + 1e-9) << cut;
        EXPECT_NE(cut.find("…"), std::string::npos) << cut;
        EXPECT_EQ(cut.compare(0, 3, "htt") == 0, k.startsLikeText) << cut;
        // The size test comes first because size() - 4 would wrap around on a shorter string, and
        // compare throws when its start lies past the end.
        EXPECT_EQ(cut.size() >= 4 && cut.compare(cut.size() - 4, 4, "page") == 0, k.endsLikeText)
            << cut;
    }
    // The boundary case: a text exactly as wide as the limit comes back whole.
    EXPECT_EQ(f.truncate(text, f.widthOfText(text), LineBreakMode::truncateTail), text);
    const std::string clipped = f.truncate(text, width, LineBreakMode::clip);
    EXPECT_EQ(clipped.find("…"), std::string::npos);
    EXPECT_EQ(text.compare(0, clipped.size(), clipped), 0);
}

TEST(FontTest, WrappedLinesStayWithinTheWidth) {
    const Font f = font("HelveticaNeue", 19);
    const std::string text = "Enter your old passcode to change it now";
    // The limit leaves no room for the space after "old", which checks that a space at a break
    // does not count against the width.
    const double width = f.widthOfText("Enter your old");
    auto lines = f.lines(text, width, LineBreakMode::wordWrap, 0);
    // ASSERT stops the test here, since lines[0] is read next.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Enter your old");
    for (const auto& l : lines) EXPECT_LE(f.widthOfText(l), width + 1e-9) << l;
    // Height 0 means unlimited, so the size counts the same lines as maxLines 0 above.
    Size s = f.sizeOfText(text, {width, 0}, LineBreakMode::wordWrap);
    EXPECT_DOUBLE_EQ(s.height, f.lineHeight() * static_cast<double>(lines.size()));

    // Two lines at most, tail truncation: the second line ends in an ellipsis.
    auto two = f.lines(text, width, LineBreakMode::truncateTail, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], "Enter your old");
    EXPECT_NE(two[1].find("…"), std::string::npos);
    EXPECT_LE(f.widthOfText(two[1]), width + 1e-9);

    // A word longer than the line is broken inside.
    auto narrow = f.lines("Passcodes", f.widthOfText("Pass"), LineBreakMode::wordWrap, 0);
    // There is no space to break at, so the break falls after the last character that fits.
    EXPECT_EQ(narrow.front(), "Pass");
    // Newlines start paragraphs.
    EXPECT_EQ(f.lines("a\nb", 0, LineBreakMode::wordWrap, 0), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace kit
