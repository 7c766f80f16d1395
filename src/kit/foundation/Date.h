#pragma once

// A point in time: seconds since the reference date 2001-01-01 00:00:00 UTC.
//
// `kit::Date` is an immutable value. `now()` reads the installed clock's wall time, so tests that
// install the manual clock control it. Calendar work (a date from a day, month and year, or the
// components of a date) uses the process's local time zone, as the platform's current calendar
// does. The HTTP date forms are here because cookies and caches read and write them: RFC 1123 is
// written; RFC 1123, RFC 850 and asctime forms are read. Any thread.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/Clock.h"

namespace kit {

// Calendar fields of a date. Month 1-12, day 1-31, weekday 1 (Sunday) to 7 (Saturday).
struct DateComponents {
    int year = 2001;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 0;  // only filled in when reading a date's components
};

class Date {
  public:
    // The reference date itself.
    Date() = default;
    // `seconds` after the reference date.
    explicit Date(TimeInterval seconds) : seconds_(seconds) {}

    // The current wall time of the installed clock.
    static Date now();
    // A date `seconds` after 1970-01-01 00:00:00 UTC.
    static Date fromTimeIntervalSince1970(TimeInterval seconds);
    // A date far in the past / future (the platform's distant dates).
    static Date distantPast();
    static Date distantFuture();

    // Seconds since the reference date.
    TimeInterval timeIntervalSinceReferenceDate() const { return seconds_; }
    // Seconds since 1970-01-01 00:00:00 UTC.
    TimeInterval timeIntervalSince1970() const;
    // Seconds from `other` to this date (positive when this is later).
    TimeInterval timeIntervalSince(const Date& other) const { return seconds_ - other.seconds_; }
    // Seconds from now to this date (negative for a past date).
    TimeInterval timeIntervalSinceNow() const;
    // This date moved by `seconds`.
    Date addingTimeInterval(TimeInterval seconds) const { return Date(seconds_ + seconds); }

    // The date at the given local calendar time; nullopt when the fields are out of range.
    static std::optional<Date> fromLocalComponents(const DateComponents& components);
    // The date at the given UTC calendar time; nullopt when the fields are out of range.
    static std::optional<Date> fromUTCComponents(const DateComponents& components);
    // Calendar fields in the local time zone.
    DateComponents localComponents() const;
    // Calendar fields in UTC.
    DateComponents utcComponents() const;
    // This date moved by whole calendar days in the local time zone (keeps the wall-clock time).
    Date addingLocalDays(int days) const;

    // "2001-01-01T00:00:00Z" (whole seconds, UTC).
    std::string iso8601() const;
    // Reads "YYYY-MM-DDTHH:MM:SS" with "Z" or "+HH:MM"/"-HH:MM" and optional fractional seconds.
    static std::optional<Date> fromISO8601(std::string_view text);
    // "Sun, 06 Nov 1994 08:49:37 GMT".
    std::string httpDate() const;
    // Reads RFC 1123, RFC 850 and asctime dates; nullopt for anything else.
    static std::optional<Date> fromHTTPDate(std::string_view text);
    // "2001-01-01 00:00:00 +0000", the platform's description of a date.
    std::string description() const;

    auto operator<=>(const Date& other) const = default;

  private:
    TimeInterval seconds_ = 0;
};

// Seconds between 1970-01-01 and the reference date.
inline constexpr TimeInterval kTimeIntervalSince1970 = 978307200.0;

}  // namespace kit
