#include "kit/foundation/Date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kit {
namespace {

// Runs a test in one fixed time zone, with daylight saving time, and restores the previous one.
class LocalTimeZone {
  public:
    explicit LocalTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalTimeZone() {
        if (previous_) {
            setenv("TZ", previous_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    std::optional<std::string> previous_;
};

TEST(DateTest, ReferenceDateArithmetic) {
    EXPECT_EQ(Date().iso8601(), "2001-01-01T00:00:00Z");
    EXPECT_EQ(Date::fromTimeIntervalSince1970(0).timeIntervalSinceReferenceDate(), -978307200.0);
    Date later = Date(10).addingTimeInterval(2.5);
    EXPECT_EQ(later.timeIntervalSince(Date(10)), 2.5);
    EXPECT_LT(Date(10), later);
    EXPECT_EQ(later.timeIntervalSince1970(), 978307212.5);
    EXPECT_LT(Date::distantPast(), Date(-1e9));
    EXPECT_GT(Date::distantFuture(), Date(1e9));
    EXPECT_EQ(Date::distantFuture().utcComponents().year, 4001);
}

TEST(DateTest, NowComesFromTheInstalledClock) {
    Clock::install(std::make_shared<ManualClock>(1000.0));
    EXPECT_EQ(Date::now(), Date(1000));
    EXPECT_EQ(Date(1060).timeIntervalSinceNow(), 60);
    Clock::install(nullptr);
    EXPECT_GT(Date::now(), Date(7e8));  // the real clock: some time after 2023
}

TEST(DateTest, LocalCalendar) {
    LocalTimeZone zone("Europe/Berlin");
    auto newYear = Date::fromLocalComponents({2001, 1, 1, 1, 0, 0});
    ASSERT_TRUE(newYear);
    EXPECT_EQ(*newYear, Date(0));

    auto summer = Date::fromLocalComponents({2015, 7, 14, 12, 30, 5});
    ASSERT_TRUE(summer);
    EXPECT_EQ(summer->iso8601(), "2015-07-14T10:30:05Z");
    DateComponents c = summer->localComponents();
    EXPECT_EQ(c.year, 2015);
    EXPECT_EQ(c.month, 7);
    EXPECT_EQ(c.day, 14);
    EXPECT_EQ(c.hour, 12);
    EXPECT_EQ(c.minute, 30);
    EXPECT_EQ(c.second, 5);
    EXPECT_EQ(c.weekday, 3);  // Tuesday

    // A calendar day across the change to summer time is 23 hours long.
    auto before = Date::fromLocalComponents({2015, 3, 28, 12, 0, 0});
    Date next = before->addingLocalDays(1);
    EXPECT_EQ(next.timeIntervalSince(*before), 23 * 3600);
    EXPECT_EQ(next.localComponents().hour, 12);
    EXPECT_EQ(next.localComponents().day, 29);

    for (DateComponents bad :
         {DateComponents{2015, 2, 29}, DateComponents{2015, 13, 1}, DateComponents{2015, 0, 1},
          DateComponents{2015, 4, 31}, DateComponents{2015, 1, 1, 24}}) {
        EXPECT_FALSE(Date::fromLocalComponents(bad)) << bad.month << "/" << bad.day;
    }
    EXPECT_TRUE(Date::fromLocalComponents({2016, 2, 29}));
}

TEST(DateTest, HTTPDates) {
    const Date expected = Date::fromTimeIntervalSince1970(784111777);
    for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                             "Sun Nov  6 08:49:37 1994", "sun, 6 nov 1994 08:49:37 GMT"}) {
        EXPECT_EQ(Date::fromHTTPDate(text), expected) << text;
    }
    EXPECT_EQ(expected.httpDate(), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(Date::fromHTTPDate("Thursday, 01-Jan-37 00:00:00 GMT")->utcComponents().year, 2037);
    EXPECT_EQ(Date::fromHTTPDate("Thursday, 01-Jan-70 00:00:00 GMT")->utcComponents().year, 1970);
    for (const char* bad :
         {"", "garbage", "Sun, 06 Nov 1994 08:49:37 PST", "Sun, 31 Feb 1994 08:49:37 GMT",
          "Sun, 06 Nov 1994 25:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT trailing",
          "Sun, 06 Xyz 1994 08:49:37 GMT", "Sun Nov  6 08:49:37"}) {
        EXPECT_EQ(Date::fromHTTPDate(bad), std::nullopt) << bad;
    }
}

TEST(DateTest, ISO8601) {
    EXPECT_EQ(Date::fromISO8601("2001-01-01T00:00:00Z"), Date(0));
    EXPECT_EQ(Date::fromISO8601("2001-01-01T02:00:00+02:00"), Date(0));
    EXPECT_EQ(Date::fromISO8601("2000-12-31T23:00:00.5-01:00"), Date(0.5));
    for (const char* bad : {"2001-01-01", "2001-01-01T00:00:00", "2001-13-01T00:00:00Z",
                            "2001-01-01T00:00:00+0200", "2001-01-01T00:00:00.Z"}) {
        EXPECT_EQ(Date::fromISO8601(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace kit
