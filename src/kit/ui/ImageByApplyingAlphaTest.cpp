/*
 * Checks the translucent copy by comparing it with its source. An asymmetric picture is drawn,
 * copied at several opacities and scales, and read back, once as raw premultiplied bytes to test
 * the arithmetic and once as plain colours to test that nothing was flipped. A null image must
 * give null.
 */
#include "kit/ui/ImageByApplyingAlpha.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include <cairo.h>

#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"

namespace kit {
namespace {

// The premultiplied bytes of one pixel (row 0 at the top).
std::uint32_t rawPixel(const Image& image, int x, int y) {
    cairo_surface_t* surface = image.cairoSurface();
    // Direct access to the bytes requires pending drawing to be flushed first.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // The stride is in bytes, so the row is found before the cast and x then counts whole pixels.
    return reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
}

// An asymmetric picture at `scale`: red top-left quarter, half-transparent blue bottom row,
// the rest opaque white-ish grey, drawn in a top-left image context.
std::shared_ptr<Image> asymmetric(double scale) {
    auto context = GraphicsContext::makeImage({8, 6}, false, scale);
    context->setFillColor(Color::rgba(0.5, 0.5, 0.5, 1));
    context->fillRect({0, 0, 8, 6});
    context->setFillColor(Color::redColor());
    context->fillRect({0, 0, 4, 3});
    // Copy replaces the grey beneath; normal blending would leave the bottom row opaque and the
    // test without a translucent source.
    context->setBlendMode(BlendMode::copy);
    context->setFillColor(Color::rgba(0, 0, 1, 0.6));
    context->fillRect({0, 5, 8, 1});
    return Image::fromContext(*context, scale);
}

TEST(ImageByApplyingAlphaTest, ScalesEveryPremultipliedChannelAndKeepsTheGeometry) {
    struct Case {
        double alpha;
        double scale;
    };
    // Covers both ends of the alpha range and a fractional one, the latter at both scales.
    for (const Case& c : {Case{1, 1}, Case{0, 1}, Case{0.2, 1}, Case{0.2, 2}, Case{0.5, 2}}) {
        SCOPED_TRACE(testing::Message() << "alpha " << c.alpha << " scale " << c.scale);
        auto source = asymmetric(c.scale);
        auto copy = imageByApplyingAlpha(source, c.alpha);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->size(), source->size());
        EXPECT_EQ(copy->scale(), source->scale());
        ASSERT_EQ(copy->pixelWidth(), source->pixelWidth());
        ASSERT_EQ(copy->pixelHeight(), source->pixelHeight());
        for (int y = 0; y < source->pixelHeight(); ++y) {
            for (int x = 0; x < source->pixelWidth(); ++x) {
                const std::uint32_t a = rawPixel(*source, x, y), b = rawPixel(*copy, x, y);
                for (int shift = 0; shift < 32; shift += 8) {
                    // Premultiplied bytes, alpha among them, all scale by the same factor: 128 at
                    // alpha 0.2 should be 25.6. The tolerance of one step allows for rounding to
                    // 25 or 26.
                    const double expected = ((a >> shift) & 0xff) * c.alpha;
                    const double got = (b >> shift) & 0xff;
                    ASSERT_LE(std::fabs(got - expected), 1.0)
                        << "pixel " << x << "," << y << " byte " << shift / 8;
                }
            }
        }
    }
}

TEST(ImageByApplyingAlphaTest, StaysUpright) {
    auto copy = imageByApplyingAlpha(asymmetric(1), 0.5);
    ASSERT_TRUE(copy);
    // Red at the top left, not the bottom left; blue along the bottom, not the top.
    EXPECT_GT(copy->pixel(1, 1).red, 0.9);
    EXPECT_LT(copy->pixel(1, 1).blue, 0.1);
    EXPECT_GT(copy->pixel(1, 5).blue, 0.9);
    EXPECT_LT(copy->pixel(1, 5).red, 0.1);
    // Column 6 is right of the red quarter, so a horizontal mirror would show red here instead of
    // grey.
    EXPECT_NEAR(copy->pixel(6, 0).red, 0.5, 0.02);
}

TEST(ImageByApplyingAlphaTest, NoImageGivesNoImage) {
    EXPECT_FALSE(imageByApplyingAlpha(nullptr, 0.2));
}

}  // namespace
}  // namespace kit
