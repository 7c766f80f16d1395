#include "kit/ui/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit/device/Device.h"
#include "kit/ui/GraphicsContext.h"

namespace kit {
namespace {

namespace fs = std::filesystem;

class ImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kit-image-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        Image::setResourceDirectory(dir_.string());
    }
    void TearDown() override {
        Image::setResourceDirectory(std::nullopt);
        fs::remove_all(dir_);
    }
    // A two-colour picture: red left half, translucent green right half.
    static std::shared_ptr<Image> sample(int w, int h, double scale = 1) {
        auto c = GraphicsContext::makeBitmap(w, h);
        c->setFillColor(Color::redColor());
        c->fillRect({0, 0, w / 2.0, static_cast<double>(h)});
        c->setFillColor(Color::rgba(0, 1, 0, 0.5));
        c->fillRect({w / 2.0, 0, w / 2.0, static_cast<double>(h)});
        return Image::fromContext(*c, scale);
    }
    fs::path dir_;
};

TEST_F(ImageTest, PNGRoundTripKeepsPixelsAndSize) {
    auto image = sample(6, 3);
    const fs::path file = dir_ / "picture.png";
    ASSERT_TRUE(image->writePNG(file.string()));
    auto back = Image::fromFile(file.string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), (Size{6, 3}));
    for (int x = 0; x < 6; ++x) {
        for (int y = 0; y < 3; ++y) {
            const Color a = image->pixel(x, y), b = back->pixel(x, y);
            EXPECT_NEAR(a.red, b.red, 0.01);
            EXPECT_NEAR(a.green, b.green, 0.01);
            EXPECT_NEAR(a.alpha, b.alpha, 0.01);
        }
    }
    EXPECT_EQ(Image::fromPNGData(image->pngData(), 2)->size(), (Size{3, 1.5}));
}

TEST_F(ImageTest, UnreadableFilesGiveNoImage) {
    std::ofstream(dir_ / "broken.png") << "\x89PNG\r\n\x1a\n truncated";
    std::ofstream(dir_ / "text.png") << "not a picture";
    EXPECT_FALSE(Image::fromFile((dir_ / "broken.png").string()));
    EXPECT_FALSE(Image::fromFile((dir_ / "text.png").string()));
    EXPECT_FALSE(Image::fromFile((dir_ / "missing.png").string()));
    EXPECT_FALSE(Image::fromPNGData({}));
    EXPECT_FALSE(Image::named("broken"));
}

TEST_F(ImageTest, NamedLooksUpTheBundleWithTheScaleSuffix) {
    sample(4, 4)->writePNG((dir_ / "Plus.png").string());
    sample(8, 8)->writePNG((dir_ / "Plus@2x.png").string());
    sample(2, 2)->writePNG((dir_ / "close_x@2x.png").string());

    auto plus = Image::named("Plus");
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->scale(), Device::screenScale() >= 2 ? 2 : 1);
    EXPECT_EQ(plus->size(), (Size{4, 4}));
    EXPECT_EQ(Image::named("Plus"), plus);  // shared
    EXPECT_EQ(Image::named("Plus.png")->size(), (Size{4, 4}));
    // Only a double-scale file: it is used at scale 2.
    auto close = Image::named("close_x");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->size(), (Size{1, 1}));
    EXPECT_FALSE(Image::named("absent"));
}

TEST_F(ImageTest, CropIsClippedToTheBitmap) {
    auto image = sample(10, 4, 2);
    auto part = image->cropped({3, 1, 20, 2});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->pixelWidth(), 7);
    EXPECT_EQ(part->pixelHeight(), 2);
    EXPECT_EQ(part->scale(), 1);
    EXPECT_NEAR(part->pixel(0, 0).red, 1, 0.01);    // pixel 3 of the red half
    EXPECT_NEAR(part->pixel(2, 0).green, 1, 0.01);  // pixel 5 of the green half
    EXPECT_FALSE(image->cropped({10, 0, 5, 5}));
}

TEST_F(ImageTest, TemplateTintKeepsAlphaAndStretchableCapsFollowThePlatformRule) {
    auto image = sample(4, 2);
    EXPECT_FALSE(image->isTemplate());
    auto tmpl = image->withRenderingMode(ImageRenderingMode::alwaysTemplate);
    EXPECT_TRUE(tmpl->isTemplate());
    auto tinted = tmpl->tinted(Color::blueColor());
    EXPECT_NEAR(tinted->pixel(0, 0).blue, 1, 0.01);
    EXPECT_NEAR(tinted->pixel(0, 0).alpha, 1, 0.01);
    EXPECT_NEAR(tinted->pixel(3, 0).blue, 1, 0.01);
    EXPECT_NEAR(tinted->pixel(3, 0).alpha, 0.5, 0.01);

    auto badge = sample(50, 26)->stretchable(19, 0);
    EXPECT_EQ(badge->capInsets(), (EdgeInsets{0, 19, 0, 50 - 19 - 1}));
    // Stretched wider, the caps keep their pixels: the right cap's
    // translucent green sits at the far right, the left cap red at the left.
    auto c = GraphicsContext::makeImage({120, 26}, false, 1);
    badge->drawInRect(*c, {0, 0, 120, 26});
    EXPECT_NEAR(c->pixel(1, 10).red, 1, 0.02);
    EXPECT_NEAR(c->pixel(118, 10).alpha, 0.5, 0.02);
    EXPECT_NEAR(c->pixel(18, 10).red, 1, 0.02);
}

}  // namespace
}  // namespace kit
