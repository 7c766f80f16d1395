#include "settings/UserAgentTable.h"

#include <gtest/gtest.h>

#include "kit/device/Device.h"

namespace tavrin {
namespace {

class UserAgentTableTest : public ::testing::Test {
  protected:
    void TearDown() override { kit::Device::setUserInterfaceIdiom(idiom_); }
    kit::UserInterfaceIdiom idiom_ = kit::Device::userInterfaceIdiom();
};

TEST_F(UserAgentTableTest, RowsByTheLowEightBitsOfTheSetting) {
    kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::phone);
    const std::string android =
        "Mozilla/5.0 (Linux; Android 4.4.2; Nexus 4 Build/KOT49H) AppleWebKit/537.36 (KHTML, "
        "like Gecko) Chrome/34.0.1847.114 Mobile Safari/537.36";
    struct Case {
        std::int64_t setting;
        std::string expected;
    };
    const Case cases[] = {
        {0, UserAgentTable::kPhoneUserAgent},
        {1, "Mozilla/5.0 (Windows NT 6.1; rv:17.0) Gecko/20100101 Firefox/17.0"},
        {3,
         "Mozilla/5.0 (iPad; CPU iPhone OS 6_0 like Mac OS X) AppleWebKit/536.26 (KHTML, like "
         "Gecko) Version/6.0 Mobile/10A5376e Safari/8536.25"},
        {5, android},
        {6, ""},
        {255, ""},
        {256, UserAgentTable::kPhoneUserAgent},
        {261, android},
        {-1, ""},  // all low bits set: row 255
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UserAgentTable::userAgentForSetting(c.setting), c.expected) << c.setting;
    }
}

TEST_F(UserAgentTableTest, DeviceRowFollowsTheIdiom) {
    struct Case {
        kit::UserInterfaceIdiom idiom;
        const char* expected;
    };
    const Case cases[] = {
        {kit::UserInterfaceIdiom::pad, UserAgentTable::kPadUserAgent},
        {kit::UserInterfaceIdiom::phone, UserAgentTable::kPhoneUserAgent},
        {kit::UserInterfaceIdiom::unspecified, UserAgentTable::kPhoneUserAgent},
    };
    for (const auto& c : cases) {
        kit::Device::setUserInterfaceIdiom(c.idiom);
        EXPECT_EQ(UserAgentTable::deviceUserAgent(), c.expected);
        EXPECT_EQ(UserAgentTable::userAgentForSetting(0), c.expected);
    }
}

}  // namespace
}  // namespace tavrin
