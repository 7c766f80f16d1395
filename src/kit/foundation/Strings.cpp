/*
 * Implements string helpers on UTF-8 bytes, using ICU where Unicode rules matter. Case-insensitive
 * calls all go through fold(): the search works on its UTF-16 units and maps a hit back to a byte
 * offset, while comparison and affix tests re-encode the folded units as UTF-8 and compare bytes.
 * Replacing, splitting and exact affix tests work on raw bytes, trimming and length counting
 * decode one character at a time, and regular expressions and case mapping convert the whole text
 * to an ICU string first.
 */
#include "kit/foundation/Strings.h"

#include <charconv>
#include <cmath>
#include <memory>

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace kit {

namespace {

// The case-folded UTF-16 form of `text`, with, for each folded unit, the byte offset in `text`
// of the character it came from and whether it is that character's first unit.
struct Folded {
    // The three run in parallel, one entry per folded unit. For "groß" the units are "gross", the
    // offsets 0, 1, 2, 3, 3 and the flags true four times, then false, because both final units
    // come from the ß at byte 3.
    std::u16string units;
    std::vector<std::size_t> sourceOffset;
    std::vector<bool> startsCharacter;
};

Folded fold(std::string_view text) {
    Folded out;
    int32_t i = 0;
    auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        // Moves i past the character, which is why its start was saved first; an ill-formed
        // sequence gives a negative c.
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) c = 0xFFFD;  // an ill-formed byte compares as the replacement character
        UChar source[2];
        int32_t sourceLength = 0;
        U16_APPEND_UNSAFE(source, sourceLength, c);
        // Folding can lengthen a character (ß becomes "ss"), so the buffer is larger than the
        // source.
        UChar folded[8];
        UErrorCode status = U_ZERO_ERROR;
        int32_t foldedLength =
            u_strFoldCase(folded, 8, source, sourceLength, U_FOLD_CASE_DEFAULT, &status);
        // A character that cannot be folded is kept as it is, so it still has units and an offset.
        if (U_FAILURE(status)) {
            std::copy(source, source + sourceLength, folded);
            foldedLength = sourceLength;
        }
        for (int32_t k = 0; k < foldedLength; ++k) {
            out.units.push_back(folded[k]);
            out.sourceOffset.push_back(static_cast<std::size_t>(start));
            out.startsCharacter.push_back(k == 0);
        }
    }
    return out;
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string foldedUTF8(std::string_view text) {
    Folded f = fold(text);
    return toUTF8(icu::UnicodeString(f.units.data(), static_cast<int32_t>(f.units.size())));
}

// Tab to carriage return and U+0085 are control characters in Unicode, not separators, so the
// category test below would miss them. The no-break space U+00A0 is a space separator and does
// count.
bool isWhitespaceOrNewline(UChar32 c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

std::size_t utf16Length(std::string_view text) {
    std::size_t count = 0;
    int32_t i = 0;
    auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        // Characters above U+FFFF need a surrogate pair. An ill-formed sequence has a negative c
        // and counts as one unit, like the replacement character.
        count += (c > 0xFFFF) ? 2 : 1;
    }
    return count;
}

std::optional<std::size_t> findCaseInsensitive(std::string_view text, std::string_view target) {
    // Without this check, find() would report an empty needle at position 0.
    if (target.empty()) return std::nullopt;
    Folded haystack = fold(text);
    Folded needle = fold(target);
    std::size_t from = 0;
    while (true) {
        std::size_t at = haystack.units.find(needle.units, from);
        if (at == std::u16string::npos) return std::nullopt;
        std::size_t end = at + needle.units.size();
        // A hit must cover whole characters of the text. Searching "ßs" (folded "sss") for "s"
        // rejects unit 0, which ends inside the ß, and unit 1, which starts inside it, then
        // accepts unit 2 and returns byte offset 2.
        bool endAligned = end == haystack.units.size() || haystack.startsCharacter[end];
        if (haystack.startsCharacter[at] && endAligned) return haystack.sourceOffset[at];
        // Advances by one unit, not by the needle's length, since a valid hit may overlap the
        // rejected one.
        from = at + 1;
    }
}

bool containsCaseInsensitive(std::string_view text, std::string_view target) {
    return findCaseInsensitive(text, target).has_value();
}

int compareCaseInsensitive(std::string_view a, std::string_view b) {
    // UTF-8 byte order is code point order.
    int result = foldedUTF8(a).compare(foldedUTF8(b));
    // compare() promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

bool equalsCaseInsensitive(std::string_view a, std::string_view b) {
    return compareCaseInsensitive(a, b) == 0;
}

bool hasPrefix(std::string_view text, std::string_view affix) {
    // substr() shortens the count to what is there, so a text shorter than the affix simply
    // compares unequal.
    return text.substr(0, affix.size()) == affix;
}

bool hasSuffix(std::string_view text, std::string_view affix) {
    // The size test must come first: the unsigned subtraction would wrap for a shorter text and
    // substr() would throw.
    return text.size() >= affix.size() && text.substr(text.size() - affix.size()) == affix;
}

bool hasPrefixCaseInsensitive(std::string_view text, std::string_view affix) {
    // Both sides are folded before their lengths are compared, so "STRASSE" begins with "straß"
    // although the characters differ in number.
    return hasPrefix(foldedUTF8(text), foldedUTF8(affix));
}

bool hasSuffixCaseInsensitive(std::string_view text, std::string_view affix) {
    return hasSuffix(foldedUTF8(text), foldedUTF8(affix));
}

Result<bool> matchesRegex(std::string_view text, std::string_view pattern, bool caseInsensitive) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    // compile() hands over ownership of the pattern, so it is held in a unique_ptr from the start.
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(
            icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        return Error::withDescription(kCocoaErrorDomain, 2048,
                                      "The regular expression \"" + std::string(pattern) +
                                          "\" is not valid: " + u_errorName(status) +
                                          " at offset " + std::to_string(parseError.offset));
    }
    icu::UnicodeString subject = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The matcher refers to both the compiled pattern and the subject without copying them. They
    // are declared before it and so outlive it.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, status));
    if (U_FAILURE(status) || !matcher) {
        return Error::withDescription(
            kCocoaErrorDomain, 2048,
            std::string("The regular expression cannot run: ") + u_errorName(status));
    }
    // matches() succeeds only when the pattern covers the whole subject; find() would accept a
    // part. Matching can also fail while running, so the status is checked again before the result
    // is used.
    bool matched = matcher->matches(status);
    if (U_FAILURE(status)) {
        return Error::withDescription(
            kCocoaErrorDomain, 2048,
            std::string("The regular expression failed: ") + u_errorName(status));
    }
    return matched;
}

std::string replaceAll(std::string_view text, std::string_view target,
                       std::string_view replacement) {
    // An empty target would be found at the same place each time and the loop would never advance.
    if (target.empty()) return std::string(text);
    std::string out;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(target, start);
        if (at == std::string_view::npos) break;
        out += text.substr(start, at - start);
        out += replacement;
        // Continues after the match in the original text, so inserted replacements are not
        // searched again: "aaa" with "aa" replaced by "b" gives "ba".
        start = at + target.size();
    }
    out += text.substr(start);
    return out;
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
    auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        // Decoding moves a copy, so begin stays in front of the first character that is kept.
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(text.data(), next, length, c);
        // Ill-formed bytes are not white space: trimming stops there and keeps them.
        if (c < 0 || !isWhitespaceOrNewline(c)) break;
        begin = next;
    }
    int32_t end = length;
    // Stops at begin, so a text of nothing but white space gives an empty result.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(text.data(), 0, previous, c);
        if (c < 0 || !isWhitespaceOrNewline(c)) break;
        end = previous;
    }
    return std::string(
        text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> out;
    // An empty separator yields the whole text as one piece; searching for it would never advance.
    if (separator.empty()) {
        out.emplace_back(text);
        return out;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) break;
        out.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    // The rest is added even when empty, so n separators always give n + 1 pieces: ",a," gives "",
    // "a" and "".
    out.emplace_back(text.substr(start));
    return out;
}

std::optional<double> parseDecimal(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    // The sign is taken off here because from_chars does not accept a leading '+'. It is
    // multiplied back in at the end.
    double sign = 1;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        if (text.front() == '-') sign = -1;
        text.remove_prefix(1);
    }
    // Check the shape first: from_chars would also take "inf", "nan" and hexadecimal forms.
    std::size_t i = 0;
    // Counts digits on both sides of the point together, so "2." and ".5" pass while "." fails.
    std::size_t digits = 0;
    // Includes the bounds check, so the loops below end at the end of the text.
    auto isDigit = [&](std::size_t k) {
        return k < text.size() && text[k] >= '0' && text[k] <= '9';
    };
    while (isDigit(i)) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (isDigit(i)) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
        if (!isDigit(i)) return std::nullopt;
        while (isDigit(i)) ++i;
    }
    // Anything left over, as in "12abc" or "1.2.3", makes the whole text invalid.
    if (i != text.size()) return std::nullopt;
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The shape is already right, so this mainly catches values out of a double's range, such as
    // "1e999".
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return sign * value;
}

std::string lowercase(std::string_view text) {
    auto s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return toUTF8(s.toLower(icu::Locale::getRoot()));
}

std::string uppercase(std::string_view text) {
    auto s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The result can be longer than the input: ß becomes "SS".
    return toUTF8(s.toUpper(icu::Locale::getRoot()));
}

}  // namespace kit
