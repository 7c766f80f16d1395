// Which screens count as tall.
#include "chrome/IsTall.h"

#include <gtest/gtest.h>

#include "kit/device/Device.h"

namespace tavrin {
namespace {

TEST(IsTallTest, OnlyPhonesTallerThan480Points) {
    struct Case {
        kit::UserInterfaceIdiom idiom;
        kit::ScreenBounds phone;
        bool tall;
    };
    const Case cases[] = {
        {kit::UserInterfaceIdiom::phone, {320, 480}, false},
        {kit::UserInterfaceIdiom::phone, {320, 568}, true},
        {kit::UserInterfaceIdiom::unspecified, {320, 568}, true},
        {kit::UserInterfaceIdiom::pad, {320, 568}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.idiom)) + " " +
                     std::to_string(c.phone.height));
        kit::Device::resetToDefaults();
        kit::Device::setUserInterfaceIdiom(c.idiom);
        kit::Device::setPhoneScreenBounds(c.phone);
        EXPECT_EQ(isTall(), c.tall);
    }
    kit::Device::resetToDefaults();
}

}  // namespace
}  // namespace tavrin
