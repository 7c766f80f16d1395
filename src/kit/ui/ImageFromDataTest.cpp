// Pictures from bytes of the web: the three formats taken, everything else refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kit/ui/Image.h"
#include "kit/ui/ImageTestSupport.h"

namespace kit {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

const Bytes& kRedGIF = test::redPixelGIF();

// Colours get a wide margin because JPEG is lossy; alpha is held tighter, still leaving room for
// 0.5 stored as 128/255, about 0.502.
void expectNear(const Color& actual, const Color& expected) {
    EXPECT_NEAR(actual.red, expected.red, 0.05);
    EXPECT_NEAR(actual.green, expected.green, 0.05);
    EXPECT_NEAR(actual.blue, expected.blue, 0.05);
    EXPECT_NEAR(actual.alpha, expected.alpha, 0.01);
}

TEST(ImageFromDataTest, PNGJPEGAndGIFDecodeWithTheirSizeAndColours) {
    const Color translucentBlue = Color::rgba(0, 0, 1, 0.5);
    // Unequal sides would expose a swapped width and height, and the translucent colour checks
    // that alpha survives both encoding and decoding.
    const Bytes png = Image::filled(3, 2, translucentBlue)->pngData();
    const Bytes jpeg = test::jpegData(8, 4, 0x00ff00ff);
    ASSERT_FALSE(jpeg.empty());
    struct Case {
        const char* what;
        const Bytes* bytes;
        int width, height;
        Color colour;
    };
    const Case cases[] = {
        {"png", &png, 3, 2, translucentBlue},
        {"jpeg", &jpeg, 8, 4, Color::rgba(0, 1, 0)},
        {"gif", &kRedGIF, 1, 1, Color::rgba(1, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A scale other than the default of 1 shows that each decoding path passes it on; the
        // pixel sizes must not change with it.
        auto image = Image::fromData(*c.bytes, 2);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.width);
        EXPECT_EQ(image->pixelHeight(), c.height);
        EXPECT_EQ(image->scale(), 2);
        // The far corner is read here and the first pixel after the round trip, so both ends of
        // the bitmap are covered.
        expectNear(image->pixel(c.width - 1, c.height - 1), c.colour);
        // what the album writes reads back as the same picture
        auto again = Image::fromPNGData(image->pngData());
        ASSERT_TRUE(again);
        expectNear(again->pixel(0, 0), c.colour);
    }
}

TEST(ImageFromDataTest, BytesThatAreNoTakenPictureGiveNone) {
    const Bytes jpeg = test::jpegData(8, 8, 0xff0000ff);
    // Makes sure the 20-byte prefix taken below is a real cut and stays within the data.
    ASSERT_GT(jpeg.size(), 40u);
    const Bytes cases[] = {
        {},
        bytesOf("<html><body>Not found</body></html>"),
        Bytes(jpeg.begin(), jpeg.begin() + 20),        // a cut-off JPEG
        Bytes(kRedGIF.begin(), kRedGIF.begin() + 13),  // a GIF with no picture
        bytesOf("BM\x3a\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00"),  // another format
        bytesOf("<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/>"),
    };
    // The shortened JPEG and GIF keep their opening signatures, so they get as far as a loader and
    // must fail there. The empty, HTML and SVG inputs match no signature and are turned away
    // before any loader is made.
    for (const auto& bytes : cases) {
        EXPECT_FALSE(Image::fromData(bytes)) << bytes.size() << " bytes";
    }
}

}  // namespace
}  // namespace kit
