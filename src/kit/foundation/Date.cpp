#include "kit/foundation/Date.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

namespace kit {

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

bool validFields(const DateComponents& c) {
    return c.month >= 1 && c.month <= 12 && c.day >= 1 && c.day <= 31 && c.hour >= 0 &&
           c.hour <= 23 && c.minute >= 0 && c.minute <= 59 && c.second >= 0 && c.second <= 60;
}

std::tm toTm(const DateComponents& c) {
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    tm.tm_isdst = -1;
    return tm;
}

DateComponents fromTm(const std::tm& tm) {
    return DateComponents{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,    tm.tm_hour,
                          tm.tm_min,         tm.tm_sec,     tm.tm_wday + 1};
}

// Whole Unix seconds of a date, rounded down.
std::time_t unixSeconds(const Date& date) {
    return static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
}

// The day number is checked by converting back: mktime/timegm quietly normalise 31 February.
bool sameDay(const std::tm& tm, const DateComponents& c) {
    return tm.tm_mday == c.day && tm.tm_mon == c.month - 1 && tm.tm_year == c.year - 1900;
}

// A small cursor over date text.
class Scanner {
  public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool literal(std::string_view s) {
        if (text_.substr(pos_, s.size()) != s) return false;
        pos_ += s.size();
        return true;
    }
    bool spaces() {
        std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
        return pos_ > start;
    }
    // Exactly `minDigits` to `maxDigits` digits.
    bool number(int minDigits, int maxDigits, int& out) {
        int n = 0;
        int count = 0;
        while (pos_ < text_.size() && count < maxDigits && text_[pos_] >= '0' &&
               text_[pos_] <= '9') {
            n = n * 10 + (text_[pos_] - '0');
            ++pos_;
            ++count;
        }
        out = n;
        return count >= minDigits;
    }
    // One of `names` (case-insensitively); its index.
    template <std::size_t N>
    bool name(const char* const (&names)[N], int& out) {
        for (std::size_t i = 0; i < N; ++i) {
            std::string_view candidate = names[i];
            if (text_.size() - pos_ < candidate.size()) continue;
            bool match = true;
            for (std::size_t k = 0; k < candidate.size(); ++k) {
                char a = text_[pos_ + k];
                char b = candidate[k];
                if ((a | 0x20) != (b | 0x20)) match = false;
            }
            if (match) {
                pos_ += candidate.size();
                out = static_cast<int>(i);
                return true;
            }
        }
        return false;
    }
    bool time(DateComponents& c) {
        return number(2, 2, c.hour) && literal(":") && number(2, 2, c.minute) && literal(":") &&
               number(2, 2, c.second);
    }
    bool atEnd() const { return pos_ == text_.size(); }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::optional<Date> parseRFC1123(std::string_view text) {
    Scanner s(text);
    DateComponents c;
    int weekday = 0;
    int month = 0;
    if (!(s.name(kShortDays, weekday) && s.literal(", ") && s.number(1, 2, c.day) && s.spaces() &&
          s.name(kMonths, month) && s.spaces() && s.number(4, 4, c.year) && s.spaces() &&
          s.time(c) && s.spaces() && s.literal("GMT") && s.atEnd())) {
        return std::nullopt;
    }
    c.month = month + 1;
    return Date::fromUTCComponents(c);
}

std::optional<Date> parseRFC850(std::string_view text) {
    Scanner s(text);
    DateComponents c;
    int weekday = 0;
    int month = 0;
    if (!(s.name(kLongDays, weekday) && s.literal(", ") && s.number(2, 2, c.day) &&
          s.literal("-") && s.name(kMonths, month) && s.literal("-") && s.number(2, 2, c.year) &&
          s.spaces() && s.time(c) && s.spaces() && s.literal("GMT") && s.atEnd())) {
        return std::nullopt;
    }
    // Two-digit years: 70-99 are the 1900s, 00-69 the 2000s, as HTTP and cookie readers agree.
    c.year += c.year >= 70 ? 1900 : 2000;
    c.month = month + 1;
    return Date::fromUTCComponents(c);
}

std::optional<Date> parseAsctime(std::string_view text) {
    Scanner s(text);
    DateComponents c;
    int weekday = 0;
    int month = 0;
    if (!(s.name(kShortDays, weekday) && s.spaces() && s.name(kMonths, month) && s.spaces() &&
          s.number(1, 2, c.day) && s.spaces() && s.time(c) && s.spaces() &&
          s.number(4, 4, c.year) && s.atEnd())) {
        return std::nullopt;
    }
    c.month = month + 1;
    return Date::fromUTCComponents(c);
}

}  // namespace

Date Date::now() {
    return Date(wallNow());
}

Date Date::fromTimeIntervalSince1970(TimeInterval seconds) {
    return Date(seconds - kTimeIntervalSince1970);
}

Date Date::distantPast() {
    return Date(-63114076800.0);  // 0001-01-01 00:00:00 UTC
}

Date Date::distantFuture() {
    return Date(63113904000.0);  // 4001-01-01 00:00:00 UTC
}

TimeInterval Date::timeIntervalSince1970() const {
    return seconds_ + kTimeIntervalSince1970;
}

TimeInterval Date::timeIntervalSinceNow() const {
    return seconds_ - wallNow();
}

std::optional<Date> Date::fromLocalComponents(const DateComponents& components) {
    if (!validFields(components)) return std::nullopt;
    std::tm tm = toTm(components);
    std::time_t t = std::mktime(&tm);
    if (!sameDay(tm, components)) return std::nullopt;
    return fromTimeIntervalSince1970(static_cast<TimeInterval>(t));
}

std::optional<Date> Date::fromUTCComponents(const DateComponents& components) {
    if (!validFields(components)) return std::nullopt;
    std::tm tm = toTm(components);
    tm.tm_isdst = 0;
    std::time_t t = timegm(&tm);
    if (!sameDay(tm, components)) return std::nullopt;
    return fromTimeIntervalSince1970(static_cast<TimeInterval>(t));
}

DateComponents Date::localComponents() const {
    std::time_t t = unixSeconds(*this);
    std::tm tm{};
    localtime_r(&t, &tm);
    return fromTm(tm);
}

DateComponents Date::utcComponents() const {
    std::time_t t = unixSeconds(*this);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fromTm(tm);
}

Date Date::addingLocalDays(int days) const {
    std::time_t t = unixSeconds(*this);
    double fraction = timeIntervalSince1970() - static_cast<double>(t);
    std::tm tm{};
    localtime_r(&t, &tm);
    tm.tm_mday += days;
    tm.tm_isdst = -1;
    std::time_t moved = std::mktime(&tm);
    return fromTimeIntervalSince1970(static_cast<TimeInterval>(moved) + fraction);
}

std::string Date::iso8601() const {
    DateComponents c = utcComponents();
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day,
                  c.hour, c.minute, c.second);
    return buffer;
}

std::optional<Date> Date::fromISO8601(std::string_view text) {
    Scanner s(text);
    DateComponents c;
    if (!(s.number(4, 4, c.year) && s.literal("-") && s.number(2, 2, c.month) && s.literal("-") &&
          s.number(2, 2, c.day) && s.literal("T") && s.time(c))) {
        return std::nullopt;
    }
    double fraction = 0;
    if (s.literal(".")) {
        // Read the digits one by one so that any precision is accepted.
        double scale = 0.1;
        int digit = 0;
        if (!s.number(1, 1, digit)) return std::nullopt;
        do {
            fraction += digit * scale;
            scale /= 10;
        } while (s.number(1, 1, digit));
    }
    int offset = 0;
    if (!s.literal("Z")) {
        int sign = s.literal("+") ? 1 : (s.literal("-") ? -1 : 0);
        int hours = 0;
        int minutes = 0;
        if (sign == 0 || !s.number(2, 2, hours) || !s.literal(":") || !s.number(2, 2, minutes) ||
            hours > 23 || minutes > 59) {
            return std::nullopt;
        }
        offset = sign * (hours * 3600 + minutes * 60);
    }
    if (!s.atEnd()) return std::nullopt;
    auto date = fromUTCComponents(c);
    if (!date) return std::nullopt;
    return date->addingTimeInterval(fraction - offset);
}

std::string Date::httpDate() const {
    DateComponents c = utcComponents();
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                  kShortDays[c.weekday - 1], c.day, kMonths[c.month - 1], c.year, c.hour, c.minute,
                  c.second);
    return buffer;
}

std::optional<Date> Date::fromHTTPDate(std::string_view text) {
    if (auto date = parseRFC1123(text)) return date;
    if (auto date = parseRFC850(text)) return date;
    return parseAsctime(text);
}

std::string Date::description() const {
    DateComponents c = utcComponents();
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d +0000", c.year, c.month,
                  c.day, c.hour, c.minute, c.second);
    return buffer;
}

}  // namespace kit
