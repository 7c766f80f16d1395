/*
 * Sets one model string after another on the device layer and checks both the raw string and the
 * name made from it.
 */
#include "Weave/NetworkAndStorage/Utility.h"

#include <gtest/gtest.h>

#include "kit/device/Device.h"

namespace tavrin {
namespace {

TEST(UtilityTest, PlatformStringNamesTheKnownModelsAndPassesOthersOn) {
    struct Case {
        const char* model;
        const char* name;
    };
    // The last row has no friendly name, so it covers the fallback.
    const Case cases[] = {
        {"iPhone1,1", "iPhone 1G"},   {"iPhone1,2", "iPhone 3G"},     {"iPhone2,1", "iPhone 3GS"},
        {"iPod1,1", "iPod Touch 1G"}, {"iPod2,1", "iPod Touch 2G"},   {"i386", "iPhone Simulator"},
        {"iPad3,4", "iPad3,4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        kit::Device::setHardwareModel(c.model);
        EXPECT_EQ(Utility::platform(), c.model);
        EXPECT_EQ(Utility::platformString(), c.name);
    }
    // The model set above outlives the test body, so it is put back for later tests.
    kit::Device::resetToDefaults();
}

}  // namespace
}  // namespace tavrin
