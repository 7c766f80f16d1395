#include "kit/foundation/ExitCleanups.h"

#include <gtest/gtest.h>

#include <vector>

namespace kit {
namespace {

TEST(ExitCleanupsTest, RegisteredCleanupsRunNewestFirstOnceAndWithdrawnOnesNever) {
    std::vector<int> ran;
    addExitCleanup([&] { ran.push_back(1); });
    auto withdrawn = addExitCleanup([&] { ran.push_back(2); });
    addExitCleanup([&] { ran.push_back(3); });
    removeExitCleanup(withdrawn);
    runExitCleanups();
    EXPECT_EQ(ran, (std::vector<int>{3, 1}));
    runExitCleanups();
    EXPECT_EQ(ran, (std::vector<int>{3, 1}));
    removeExitCleanup(withdrawn);  // nothing left to withdraw
}

}  // namespace
}  // namespace kit
