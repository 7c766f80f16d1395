#include "kit/device/Device.h"

#include <gtest/gtest.h>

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
    for (const Case& c : {Case{UserInterfaceIdiom::pad, false, {768, 1024}},
                          Case{UserInterfaceIdiom::phone, true, {320, 568}},
                          Case{UserInterfaceIdiom::unspecified, true, {320, 568}}}) {
        Device::setUserInterfaceIdiom(c.idiom);
        EXPECT_EQ(Device::isPhone(), c.phone);
        EXPECT_EQ(Device::screenBounds(), c.bounds);
        EXPECT_EQ(Device::screenScale(), 1.0);
    }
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
