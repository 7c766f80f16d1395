/*
 * Formats numbers through an ICU DecimalFormat with English symbols, kept behind Impl. A style is
 * just a preset pattern, so setNumberStyle and setPositiveFormat share one path that checks the
 * pattern and swaps in a new format. ICU reports errors through a status code, which is turned
 * into an exception here.
 */
#include "kit/ui/NumberFormatter.h"

#include <stdexcept>

#include <unicode/decimfmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kit {

namespace {

const char* patternOfStyle(NumberFormatter::Style style) {
    switch (style) {
        case NumberFormatter::Style::Decimal:
            return "#,##0.###";
        case NumberFormatter::Style::None:
            break;
    }
    return "#";
}

icu::UnicodeString fromUTF8(const std::string& text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

// Defined here so that the header needs no ICU types; the destructor and moves are defaulted
// below, where the type is complete.
struct NumberFormatter::Impl {
    std::unique_ptr<icu::DecimalFormat> format;
};

NumberFormatter::NumberFormatter() : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    auto symbols = std::make_unique<icu::DecimalFormatSymbols>(icu::Locale::getEnglish(), status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("NumberFormatter: no number symbols: ") +
                                 u_errorName(status));
    }
    // The format adopts the symbols.
    impl_->format = std::make_unique<icu::DecimalFormat>(fromUTF8(patternOfStyle(style_)),
                                                         symbols.release(), status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("NumberFormatter: no decimal format: ") +
                                 u_errorName(status));
    }
    positiveFormat_ = patternOfStyle(style_);
}

NumberFormatter::~NumberFormatter() = default;
NumberFormatter::NumberFormatter(NumberFormatter&&) noexcept = default;
NumberFormatter& NumberFormatter::operator=(NumberFormatter&&) noexcept = default;

void NumberFormatter::setNumberStyle(Style style) {
    // Called first because it can throw; style_ then changes only together with the pattern.
    setPositiveFormat(patternOfStyle(style));
    style_ = style;
}

void NumberFormatter::setPositiveFormat(const std::string& pattern) {
    // A ";" would start a negative pattern of its own, which is not a
    // positive format.
    if (pattern.empty() || pattern.find(';') != std::string::npos) {
        throw std::invalid_argument("NumberFormatter: not a positive format: \"" + pattern + "\"");
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    // The pattern is applied to a clone, so a rejected one leaves the current format and
    // positiveFormat_ untouched.
    auto format = std::unique_ptr<icu::DecimalFormat>(impl_->format->clone());
    format->applyPattern(fromUTF8(pattern), where, status);
    if (U_FAILURE(status)) {
        throw std::invalid_argument("NumberFormatter: bad format \"" + pattern +
                                    "\": " + u_errorName(status));
    }
    impl_->format = std::move(format);
    positiveFormat_ = pattern;
}

// With "#,##0.###", 1234.5678 gives "1,234.568". With "#", 2.5 gives "2", since a tie rounds to
// the even digit.
std::string NumberFormatter::stringFromNumber(double number) const {
    icu::UnicodeString text;
    impl_->format->format(number, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace kit
