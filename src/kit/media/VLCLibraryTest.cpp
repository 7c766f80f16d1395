#include "kit/media/VLCLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kit {
namespace {

bool has(const std::vector<std::string>& arguments, const std::string& argument) {
    return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

TEST(VLCLibraryTest, OneInstanceMadeWithTheDummyOutputAndNoNetworkHelpers) {
    const auto arguments = VLCLibrary::effectiveArguments();
    EXPECT_TRUE(has(arguments, "--aout=adummy")) << "the dummy output is the kit's default";
    EXPECT_TRUE(has(arguments, "--no-lua"));
    EXPECT_TRUE(has(arguments, "--no-metadata-network-access"));
    for (const char* argument : {"--no-color", "--no-osd", "--no-video-title-show", "--no-stats",
                                 "--avcodec-fast", "--verbose=0", "--avi-index=3"}) {
        EXPECT_TRUE(has(arguments, argument)) << argument;
    }
    VLCLibrary::setDummyOutputs(false);
    EXPECT_FALSE(has(VLCLibrary::effectiveArguments(), "--aout=adummy"));
    VLCLibrary::setDummyOutputs(true);

    libvlc_instance_t* instance = VLCLibrary::instance();
    ASSERT_NE(instance, nullptr) << "libVLC starts with these arguments";
    EXPECT_EQ(VLCLibrary::instance(), instance);
}

}  // namespace
}  // namespace kit
