#pragma once

// kit::DateFormatter: the text of a date in one of the platform's styles, for the user's eyes.
//
// The date and the time each take a style (none, short, medium, long, full); ICU formats them
// in the current locale (ICU's default, from the environment) and the process's time zone, so
// the medium date style with no time reads "Dec 27, 2026" in English. A formatter is used on
// one thread at a time.

#include <memory>
#include <string>

#include "kit/foundation/Date.h"

namespace kit {

class DateFormatter {
  public:
    enum class Style { none, shortStyle, medium, longStyle, full };

    // A formatter with no date and no time (it gives "").
    DateFormatter();
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    Style dateStyle() const { return dateStyle_; }
    void setDateStyle(Style style);
    Style timeStyle() const { return timeStyle_; }
    void setTimeStyle(Style style);

    // The text of `date` in the two styles; "" when both are none.
    std::string stringFromDate(const Date& date) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Style dateStyle_ = Style::none;
    Style timeStyle_ = Style::none;
};

}  // namespace kit
