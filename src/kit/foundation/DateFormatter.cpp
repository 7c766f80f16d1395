#include "kit/foundation/DateFormatter.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kit {

namespace {

icu::DateFormat::EStyle icuStyle(DateFormatter::Style style) {
    switch (style) {
        case DateFormatter::Style::none: return icu::DateFormat::kNone;
        case DateFormatter::Style::shortStyle: return icu::DateFormat::kShort;
        case DateFormatter::Style::medium: return icu::DateFormat::kMedium;
        case DateFormatter::Style::longStyle: return icu::DateFormat::kLong;
        case DateFormatter::Style::full: return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

}  // namespace

struct DateFormatter::Impl {
    std::unique_ptr<icu::DateFormat> format;  // made again when a style changes
};

DateFormatter::DateFormatter() : impl_(std::make_unique<Impl>()) {}
DateFormatter::~DateFormatter() = default;

void DateFormatter::setDateStyle(Style style) {
    dateStyle_ = style;
    impl_->format.reset();
}

void DateFormatter::setTimeStyle(Style style) {
    timeStyle_ = style;
    impl_->format.reset();
}

std::string DateFormatter::stringFromDate(const Date& date) const {
    if (dateStyle_ == Style::none && timeStyle_ == Style::none)
        return {};
    if (!impl_->format)
        impl_->format.reset(icu::DateFormat::createDateTimeInstance(
            icuStyle(dateStyle_), icuStyle(timeStyle_), icu::Locale::getDefault()));
    if (!impl_->format)
        return {};
    icu::UnicodeString text;
    impl_->format->format(date.timeIntervalSince1970() * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace kit
