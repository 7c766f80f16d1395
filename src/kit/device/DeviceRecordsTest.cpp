// The recorded device services: remote-control events and the screen's brightness.
#include <gtest/gtest.h>

#include <cmath>

#include "kit/device/RemoteControlEvents.h"
#include "kit/device/ScreenBrightness.h"

namespace kit {
namespace {

TEST(RemoteControlEventsTest, BeginAndEndAreRecordedInOrder) {
    // The record is static and outlives a test, so each test here resets it first.
    RemoteControlEvents::reset();
    EXPECT_FALSE(RemoteControlEvents::isReceiving());
    RemoteControlEvents::beginReceiving();
    EXPECT_TRUE(RemoteControlEvents::isReceiving());
    RemoteControlEvents::endReceiving();
    // A second end changes nothing in the receiving flag but is still recorded, so the list shows
    // calls and not changes of state.
    RemoteControlEvents::endReceiving();
    EXPECT_FALSE(RemoteControlEvents::isReceiving());
    EXPECT_EQ(RemoteControlEvents::recordedCalls(), (std::vector<std::string>{"begin", "end", "end"}));
    RemoteControlEvents::reset();
    EXPECT_TRUE(RemoteControlEvents::recordedCalls().empty());
}

TEST(ScreenBrightnessTest, ValuesAreClampedAndRecorded) {
    ScreenBrightness::reset();
    EXPECT_EQ(ScreenBrightness::brightness(), 0.5);
    for (double value : {0.25, 1.5, -0.5, std::nan("")}) ScreenBrightness::setBrightness(value);
    EXPECT_EQ(ScreenBrightness::brightness(), 0);
    // Four values go in and three are recorded: 0.25 is kept, 1.5 becomes 1, -0.5 becomes 0, and
    // NaN leaves both the list and the brightness of 0 alone.
    EXPECT_EQ(ScreenBrightness::recordedValues(), (std::vector<double>{0.25, 1, 0}));
    ScreenBrightness::reset();
    EXPECT_EQ(ScreenBrightness::brightness(), 0.5);
}

}  // namespace
}  // namespace kit
