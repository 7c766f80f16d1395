/*
 * Checks the device settings and the answers derived from them: phone or pad, screen size and
 * major version. The settings are process-wide, so the fixture restores the defaults after each
 * test, and the tests can start from a pad on 8.4 in whatever order they run.
 */
#include "kit/device/Device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace kit {
namespace {

class DeviceTest : public ::testing::Test {
  protected:
    void TearDown() override { Device::resetToDefaults(); }
};

TEST_F(DeviceTest, DefaultsArePadOnEightPointFour) {
    EXPECT_EQ(Device::userInterfaceIdiom(), UserInterfaceIdiom::pad);
    EXPECT_EQ(Device::systemVersion(), "8.4");
    EXPECT_EQ(Device::systemMajorVersion(), 8);
    EXPECT_EQ(Device::hardwareModel(), "x86_64");
    EXPECT_EQ(Device::orientation(), DeviceOrientation::portrait);
}

TEST_F(DeviceTest, ScreenFollowsTheIdiomAndUnspecifiedIsAPhone) {
    struct Case {
        UserInterfaceIdiom idiom;
        bool phone;
        ScreenBounds bounds;
    };
    // Unspecified is expected to match the phone row in both the flag and the bounds.
    for (const Case& c : {Case{UserInterfaceIdiom::pad, false, {768, 1024}},
                          Case{UserInterfaceIdiom::phone, true, {320, 568}},
                          Case{UserInterfaceIdiom::unspecified, true, {320, 568}}}) {
        Device::setUserInterfaceIdiom(c.idiom);
        EXPECT_EQ(Device::isPhone(), c.phone);
        EXPECT_EQ(Device::screenBounds(), c.bounds);
        EXPECT_EQ(Device::screenScale(), 1.0);
    }
}

TEST_F(DeviceTest, APhoneTakesTheScreenSizeChosenAndAPadKeepsItsOwn) {
    struct Case {
        UserInterfaceIdiom idiom;
        ScreenBounds chosen;
        ScreenBounds bounds;
    };
    // The last row chooses a phone size while the device is a pad: the call is accepted, but the
    // bounds stay 768x1024.
    for (const Case& c : {Case{UserInterfaceIdiom::phone, {375, 667}, {375, 667}},
                          Case{UserInterfaceIdiom::phone, {414, 736}, {414, 736}},
                          Case{UserInterfaceIdiom::unspecified, {375, 667}, {375, 667}},
                          Case{UserInterfaceIdiom::pad, {414, 736}, {768, 1024}}}) {
        Device::setUserInterfaceIdiom(c.idiom);
        Device::setPhoneScreenBounds(c.chosen);
        EXPECT_EQ(Device::screenBounds(), c.bounds) << c.chosen.width;
    }

    Device::setUserInterfaceIdiom(UserInterfaceIdiom::phone);
    Device::setPhoneScreenBounds({375, 667});
    // One bad side is enough for refusal. NaN is included because it fails every ordered
    // comparison, so a check written as "width <= 0" would let it through.
    for (ScreenBounds bad : {ScreenBounds{0, 667}, ScreenBounds{375, -1},
                             ScreenBounds{std::nan(""), 667}}) {
        EXPECT_THROW(Device::setPhoneScreenBounds(bad), std::invalid_argument);
        // The size chosen before the loop must survive each refused call.
        EXPECT_EQ(Device::screenBounds(), (ScreenBounds{375, 667}));
    }
    Device::resetToDefaults();
    // The reset also returns the idiom to pad, so phone has to be chosen again before the default
    // phone size can be seen.
    Device::setUserInterfaceIdiom(UserInterfaceIdiom::phone);
    EXPECT_EQ(Device::screenBounds(), (ScreenBounds{320, 568}));
}

TEST_F(DeviceTest, SystemVersionAndModelAreSettings) {
    Device::setSystemVersion("7.1");
    Device::setHardwareModel("iPad4,1");
    EXPECT_EQ(Device::systemVersion(), "7.1");
    EXPECT_EQ(Device::systemMajorVersion(), 7);
    EXPECT_EQ(Device::hardwareModel(), "iPad4,1");
}

}  // namespace
}  // namespace kit
