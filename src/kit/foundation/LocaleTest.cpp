/*
 * Runs the shared table of locale environments through both Locale lookups and checks the process
 * name against this test program's own.
 */
#include "kit/foundation/Locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "kit/foundation/LocaleTestSupport.h"

namespace kit {
namespace {

TEST(LocaleTest, TheFirstSetVariableDecidesTheLanguagesAndTheLocale) {
    for (const auto& c : test::localeCases()) {
        // Lives for one pass of the loop, so the saved environment is back before the next case.
        test::LocaleEnvironment environment(c.environment);
        EXPECT_EQ(Locale::preferredLanguages(), c.languages) << c.what;
        EXPECT_EQ(Locale::currentLocaleIdentifier(), c.localeIdentifier) << c.what;
    }
}

TEST(LocaleTest, TheProcessIsNamedAfterItsProgram) {
    EXPECT_EQ(processName(), "tavrin_kit_foundation_tests");
}

}  // namespace
}  // namespace kit
