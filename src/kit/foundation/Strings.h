#pragma once

// String helpers with the platform's semantics, for UTF-8 `std::string`.
//
// Case-insensitive operations use Unicode full case folding (ICU), so "STRASSE" finds "straße".
// Lengths are counted in UTF-16 code units, as the platform counts characters. Regular
// expressions use ICU's syntax and must match the whole string. Trimming removes Unicode white
// space and line breaks. Pure functions; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/Error.h"

namespace kit {

// The length in UTF-16 code units.
std::size_t utf16Length(std::string_view text);

// The byte offset in `text` of the first case-insensitive occurrence of `target`; nullopt when
// absent. An empty target is never found, as on the platform.
std::optional<std::size_t> findCaseInsensitive(std::string_view text, std::string_view target);
// True when `text` contains `target`, ignoring case.
bool containsCaseInsensitive(std::string_view text, std::string_view target);
// -1, 0 or 1 comparing case-folded forms.
int compareCaseInsensitive(std::string_view a, std::string_view b);
// True when `a` and `b` are equal ignoring case.
bool equalsCaseInsensitive(std::string_view a, std::string_view b);

// True when `text` begins / ends with `affix` (exact bytes).
bool hasPrefix(std::string_view text, std::string_view affix);
bool hasSuffix(std::string_view text, std::string_view affix);
// The same ignoring case.
bool hasPrefixCaseInsensitive(std::string_view text, std::string_view affix);
bool hasSuffixCaseInsensitive(std::string_view text, std::string_view affix);

// Whether the whole of `text` matches the ICU regular expression `pattern`; an error when the
// pattern does not compile.
Result<bool> matchesRegex(std::string_view text, std::string_view pattern,
                          bool caseInsensitive = false);

// `text` with every occurrence of `target` replaced (an empty target changes nothing).
std::string replaceAll(std::string_view text, std::string_view target,
                       std::string_view replacement);
// `text` without leading and trailing white space and line breaks.
std::string trimWhitespaceAndNewlines(std::string_view text);
// The pieces between occurrences of `separator` (empty pieces kept; "" gives {""}).
std::vector<std::string> split(std::string_view text, std::string_view separator);

// A decimal number filling the whole of `text` (optional surrounding spaces, sign, digits,
// fraction, exponent); nullopt otherwise. Independent of the locale.
std::optional<double> parseDecimal(std::string_view text);

// Lower-case / upper-case by Unicode rules (root locale).
std::string lowercase(std::string_view text);
std::string uppercase(std::string_view text);

}  // namespace kit
