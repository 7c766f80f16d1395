#include "kit/media/TypeIdentifiers.h"

#include <gtest/gtest.h>

namespace kit {
namespace {

TEST(TypeIdentifiersTest, MediaTypesHaveTheirIdentifiers) {
    EXPECT_EQ(preferredTypeIdentifierForMIMEType("video/mp4"), "public.mpeg-4");
    EXPECT_EQ(preferredTypeIdentifierForMIMEType("Audio/MPEG"), "public.mp3");
    EXPECT_EQ(preferredTypeIdentifierForMIMEType("application/vnd.apple.mpegurl"), "public.m3u-playlist");
    EXPECT_EQ(preferredTypeIdentifierForMIMEType("text/html"), "");
}

}  // namespace
}  // namespace kit
