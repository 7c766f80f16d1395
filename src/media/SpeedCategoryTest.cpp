/*
 * Runs a table of model names through the classifier and checks both the class returned and the
 * single log line written for it.
 */
#include "media/SpeedCategory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/device/Device.h"
#include "kit/foundation/Log.h"

namespace tavrin {
namespace {

TEST(SpeedCategoryTest, ClassesByHardwareModelPrefix) {
    struct Case {
        std::string model;
        int expected;
    };
    const std::vector<Case> cases = {
        {"iPhone3,1", 1}, {"iPhone4,1", 2}, {"iPhone5,1", 3}, {"iPad3,3", 2}, {"iPad3,4", 3},
        {"iPad11,1", 1},  {"iPod5,1", 2},   {"x86_64", 3},    {"", 3},      {"iPhone2,1", 1},
        {"iPad1,1", 1},   {"iPod3,1", 1},   {"iPod4,1", 1},   {"iPad3,1", 2}, {"iPad3,2", 2},
        {"iPad2,5", 2},   {"iPad4,1", 3},
    };
    // Indexed by the expected class, so the empty entry only fills place 0.
    const char* lines[] = {"", "this is a cat one device", "this is a cat two device",
                           "this is a cat three device"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        kit::Device::setHardwareModel(c.model);
        // A new capture for each case keeps earlier lines out of the count.
        kit::test::LogCapture log;
        EXPECT_EQ(speedCategory(), c.expected);
        const auto written = log.lines();
        ASSERT_EQ(written.size(), 1u);
        EXPECT_TRUE(written[0].starts_with("tavrin::speedCategory [Line ")) << written[0];
        EXPECT_TRUE(written[0].ends_with(lines[c.expected])) << written[0];
    }
    // The hardware model is shared by the whole process, so later tests need the default back.
    kit::Device::resetToDefaults();
}

}  // namespace
}  // namespace tavrin
