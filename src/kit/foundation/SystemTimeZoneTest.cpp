/*
 * Checks the caching, the test name and the fallback by changing the TZ variable of the whole
 * process, which the fixture puts back after each test.
 */
#include "kit/foundation/SystemTimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kit {
namespace {

class SystemTimeZoneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Copied into a string because later setenv calls may invalidate the pointer.
        if (const char* old = std::getenv("TZ")) previous_ = old;
    }
    void TearDown() override {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        SystemTimeZone::setNameForTesting(std::nullopt);
        // The cache outlives a test, so it is dropped after TZ is restored.
        SystemTimeZone::reset();
    }
    std::optional<std::string> previous_;
};

TEST_F(SystemTimeZoneTest, TheNameIsCachedUntilReset) {
    setenv("TZ", "Asia/Karachi", 1);
    SystemTimeZone::reset();
    EXPECT_EQ(SystemTimeZone::name(), "Asia/Karachi");
    setenv("TZ", ":Europe/Berlin", 1);
    // The variable has changed but the cached name still answers.
    EXPECT_EQ(SystemTimeZone::name(), "Asia/Karachi");
    SystemTimeZone::reset();
    EXPECT_EQ(SystemTimeZone::name(), "Europe/Berlin");
}

TEST_F(SystemTimeZoneTest, ATestNameWinsUntilCleared) {
    setenv("TZ", "UTC", 1);
    SystemTimeZone::reset();
    SystemTimeZone::setNameForTesting("Asia/Karachi");
    // Clears only the cache; the test name must survive it.
    SystemTimeZone::reset();
    EXPECT_EQ(SystemTimeZone::name(), "Asia/Karachi");
    SystemTimeZone::setNameForTesting(std::nullopt);
    EXPECT_EQ(SystemTimeZone::name(), "UTC");
}

TEST_F(SystemTimeZoneTest, WithoutTZTheSystemAnswersSomeName) {
    // The result depends on the machine, so only its presence is checked.
    unsetenv("TZ");
    EXPECT_FALSE(SystemTimeZone::readSystemName().empty());
}

}  // namespace
}  // namespace kit
