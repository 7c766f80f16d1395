/*
 * Exercises the string helpers, mostly through tables of inputs and expected results. Non-ASCII
 * text is written as UTF-8 byte escapes, so the expected offsets can be counted in bytes and do
 * not depend on the source file's encoding.
 */
#include "kit/foundation/Strings.h"

#include <gtest/gtest.h>

namespace kit {
namespace {

// Offsets count bytes of the original text, not folded units. In "Große STRASSE" the ß takes two
// bytes, so the second word starts at 7; in "groß", "SS" matches the single ß at 3.
TEST(StringsTest, CaseInsensitiveSearchUsesUnicodeFolding) {
    struct Case {
        const char* text;
        const char* target;
        std::optional<std::size_t> offset;
    };
    // Some literals are split after an escape because a following hexadecimal letter, such as the
    // e in "Große", would otherwise be read as part of it.
    const Case cases[] = {
        {"Hello World", "WORLD", 6},
        {"Hello", "", std::nullopt},
        {"", "a", std::nullopt},
        {"Gro\xc3\x9f"
         "e STRASSE",
         "stra\xc3\x9f"
         "e",
         7},
        {"gro\xc3\x9f", "SS", 3},
        {"\xc3\x84pfel und \xc3\xa4pfel", "\xc3\xa4PFEL", 0},
        {"abc", "abcd", std::nullopt},
        {"x\xce\xa3y", "\xcf\x83", 1},  // capital and small sigma
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findCaseInsensitive(c.text, c.target), c.offset) << c.text << " / " << c.target;
        // The same table covers the yes-or-no form, which must agree with whether an offset was
        // found.
        EXPECT_EQ(containsCaseInsensitive(c.text, c.target), c.offset.has_value());
    }
}

TEST(StringsTest, CompareAndAffixes) {
    EXPECT_EQ(compareCaseInsensitive("apple", "APPLE"), 0);
    EXPECT_EQ(compareCaseInsensitive("apple", "Banana"), -1);
    EXPECT_EQ(compareCaseInsensitive("b", "A"), 1);
    EXPECT_TRUE(equalsCaseInsensitive("STRASSE",
                                      "stra\xc3\x9f"
                                      "e"));
    // A folded text that is only the beginning of the other must not count as equal.
    EXPECT_FALSE(equalsCaseInsensitive("a", "ab"));
    EXPECT_TRUE(hasPrefix("http://x", "http:"));
    EXPECT_FALSE(hasPrefix("http", "https"));
    EXPECT_TRUE(hasSuffix("file.PDF", ".PDF"));
    EXPECT_FALSE(hasSuffix("file.PDF", ".pdf"));
    EXPECT_TRUE(hasSuffixCaseInsensitive("file.PDF", ".pdf"));
    EXPECT_TRUE(hasPrefixCaseInsensitive("HTTPS://x", "https://"));
    EXPECT_FALSE(hasPrefixCaseInsensitive("ab", "abc"));
    EXPECT_EQ(lowercase("\xc3\x84"
                        "BC"),
              "\xc3\xa4"
              "bc");
    // Upper-casing turns one character into two here, so the length may change.
    EXPECT_EQ(uppercase("stra\xc3\x9f"
                        "e"),
              "STRASSE");
}

TEST(StringsTest, WholeStringRegularExpressions) {
    struct Case {
        const char* text;
        const char* pattern;
        bool caseInsensitive;
        bool matches;
    };
    // The fifth row pairs with the fourth to show that only the flag ignores case. The "\\p{L}{3}"
    // row matches five bytes as three letters, so patterns see characters, not bytes.
    const Case cases[] = {
        {"iPad3,1", "iPad[0-9],[0-9]", false, true},
        {"xiPad3,1", "iPad[0-9],[0-9]", false, false},  // the whole string must match
        {"iPad3,1x", "iPad[0-9],[0-9]", false, false},
        {"IPAD3,1", "ipad\\d,\\d", true, true},
        {"IPAD3,1", "ipad\\d,\\d", false, false},
        {"\xc3\xa9t\xc3\xa9", "\\p{L}{3}", false, true},
        {"", "a*", false, true},
    };
    for (const auto& c : cases) {
        auto result = matchesRegex(c.text, c.pattern, c.caseInsensitive);
        // Must stop the test on failure, since the next line reads the value.
        ASSERT_TRUE(result.ok()) << c.pattern;
        EXPECT_EQ(*result, c.matches) << c.text << " ~ " << c.pattern;
    }
    // An unclosed group and set cannot compile. The message has to quote the pattern so that a
    // reader can find it.
    auto broken = matchesRegex("x", "([a-");
    ASSERT_FALSE(broken.ok());
    EXPECT_NE(broken.error().localizedDescription().find("([a-"), std::string::npos);
}

TEST(StringsTest, ReplaceTrimSplit) {
    EXPECT_EQ(replaceAll("a.b.c", ".", "::"), "a::b::c");
    // Matches are taken from the left without overlap: the first two letters are replaced and the
    // third remains.
    EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
    // The text ends with U+2028 (line separator) and U+00A0 (no-break space), so trimming must go
    // beyond ASCII while keeping the inner space.
    EXPECT_EQ(trimWhitespaceAndNewlines(" \t\n x y \r\n\xe2\x80\xa8\xc2\xa0"), "x y");
    EXPECT_EQ(trimWhitespaceAndNewlines(" \n "), "");
    EXPECT_EQ(trimWhitespaceAndNewlines("\xc3\xa9"), "\xc3\xa9");
    EXPECT_EQ(split("a,b,,c", ","), (std::vector<std::string>{"a", "b", "", "c"}));
    // Splitting an empty text gives one empty piece, not an empty list.
    EXPECT_EQ(split("", ","), (std::vector<std::string>{""}));
    EXPECT_EQ(split(",a,", ","), (std::vector<std::string>{"", "a", ""}));
    EXPECT_EQ(split("a\r\nb", "\r\n"), (std::vector<std::string>{"a", "b"}));
}

TEST(StringsTest, Lengths) {
    EXPECT_EQ(utf16Length(""), 0u);
    EXPECT_EQ(utf16Length("abc"), 3u);
    EXPECT_EQ(utf16Length("\xc3\xa9"), 1u);
    EXPECT_EQ(utf16Length("\xf0\x9f\x98\x80"), 2u);  // outside the basic plane: a surrogate pair
}

TEST(StringsTest, DecimalNumbers) {
    // An empty pair of braces means nullopt. The refused rows cover missing digits, leftover
    // characters, named values, hexadecimal, overflow and a decimal comma.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"42", 42},  {" -3.5 ", -3.5}, {"+.5", 0.5},  {"1e3", 1000}, {"2.", 2},   {"", {}},
        {"abc", {}}, {"1.2.3", {}},    {"12abc", {}}, {"inf", {}},   {"nan", {}}, {"0x10", {}},
        {"1e", {}},  {".", {}},        {"-", {}},     {"1e999", {}}, {"1,5", {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseDecimal(text), expected) << text;
    }
}

}  // namespace
}  // namespace kit
