#include "kit/foundation/DateFormatter.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace kit {
namespace {

// The current locale chosen for the test, and restored after it.
class LocaleScope {
  public:
    explicit LocaleScope(const char* name) : previous_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~LocaleScope() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previous_, status);
    }

  private:
    icu::Locale previous_;
};

TEST(DateFormatterTest, TheMediumDateStyleWithoutTimeInTheCurrentLocale) {
    Date noon = *Date::fromLocalComponents({2026, 12, 27, 12, 0, 0});
    DateFormatter formatter;
    EXPECT_EQ(formatter.stringFromDate(noon), "");
    {
        LocaleScope english("en_US");
        DateFormatter fresh;
        fresh.setDateStyle(DateFormatter::Style::medium);
        EXPECT_EQ(fresh.stringFromDate(noon), "Dec 27, 2026");
    }
    {
        LocaleScope german("de_DE");
        DateFormatter fresh;
        fresh.setDateStyle(DateFormatter::Style::medium);
        EXPECT_EQ(fresh.stringFromDate(noon), "27.12.2026");
    }
}

}  // namespace
}  // namespace kit
