/*
 * Draws small shapes, pictures and text into off-screen contexts and compares single pixels, sizes
 * and recorded operations with values worked out by hand. Pixel rows count from the top of the
 * picture whatever the context's own axes are, so each expected position is converted from user
 * space by the scale, the flip or the rotation in force. Tests build their own contexts and share
 * no state, except that the translucent-copy test goes through the current-context stack and has
 * to close what it opens.
 */
#include "kit/ui/GraphicsContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "kit/ui/Image.h"

namespace kit {
namespace {

// Compares the four components separately. The default tolerance of 0.02 is about 5 steps of an
// 8-bit channel, enough for rounding through premultiplied storage. For a transparent pixel the
// red, green and blue must match too, not just the alpha.
void expectColor(const Color& actual, const Color& expected, double tolerance = 0.02) {
    EXPECT_NEAR(actual.red, expected.red, tolerance) << actual.description();
    EXPECT_NEAR(actual.green, expected.green, tolerance) << actual.description();
    EXPECT_NEAR(actual.blue, expected.blue, tolerance) << actual.description();
    EXPECT_NEAR(actual.alpha, expected.alpha, tolerance) << actual.description();
}

TEST(GraphicsContextTest, ImageContextFillsPointsAtItsScale) {
    auto c = GraphicsContext::makeImage({10, 10}, false, 2);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->pixelWidth(), 20);
    c->setFillColor(Color::redColor());
    c->fillRect({0, 0, 5, 10});  // the left half, in points
    // At scale 2 the 5-point width covers pixel columns 0 to 9 and the 10-point height rows 0 to
    // 19, so this is the last filled corner and column 10 is the first untouched one.
    expectColor(c->pixel(9, 19), Color::redColor());
    expectColor(c->pixel(10, 0), Color::clearColor());

    auto image = GraphicsContext::makeImage({10, 10}, true, 1);
    expectColor(image->pixel(3, 3), Color::blackColor());  // opaque contexts start black
    // A zero width leaves no pixels, and the factory then gives a null pointer instead of a
    // context.
    EXPECT_FALSE(GraphicsContext::makeImage({0, 10}, false, 1));
}

TEST(GraphicsContextTest, BitmapContextHasItsOriginAtTheBottom) {
    auto c = GraphicsContext::makeBitmap(4, 3);
    ASSERT_TRUE(c);
    c->setFillColor(Color::blueColor());
    // With y upwards, the strip from y 0 to 1 is the lowest of the three rows, which is row 2 when
    // counted from the top.
    c->fillRect({0, 0, 4, 1});
    expectColor(c->pixel(0, 2), Color::blueColor());  // the last row of the picture
    expectColor(c->pixel(0, 0), Color::clearColor());
}

TEST(GraphicsContextTest, VerticalGradientShowsItsEndColoursAndIsNotExtended) {
    auto c = GraphicsContext::makeImage({10, 100}, false, 1);
    const Color top = Color::rgb255(244, 245, 247);
    const Color bottom = Color::rgb255(10, 20, 200);
    c->drawLinearGradient({{0, top}, {1, bottom}}, {5, 10}, {5, 90}, GradientDrawing::none);
    expectColor(c->pixel(5, 10), top);
    // Row 89 has its centre at 89.5, which is (89.5 - 10) / 80 = 0.994 of the way along, close
    // enough to the end colour for the default tolerance.
    expectColor(c->pixel(5, 89), bottom);
    expectColor(c->pixel(5, 50),
                Color::rgba((top.red + bottom.red) / 2, (top.green + bottom.green) / 2,
                            (top.blue + bottom.blue) / 2),
                0.03);
    // Rows 2 and 97 lie outside the gradient's span of 10 to 90, and with no extension option they
    // stay transparent.
    expectColor(c->pixel(5, 2), Color::clearColor());
    expectColor(c->pixel(5, 97), Color::clearColor());

    // Extending after the end only.
    auto d = GraphicsContext::makeImage({10, 100}, false, 1);
    d->drawLinearGradient({{0, top}, {1, bottom}}, {5, 10}, {5, 90},
                          GradientDrawing::drawsAfterEndLocation);
    expectColor(d->pixel(5, 97), bottom);
    expectColor(d->pixel(5, 2), Color::clearColor());
}

TEST(GraphicsContextTest, ArcDirectionFollowsTheClockwiseFlagInUserSpace) {
    // The progress wedge: from the centre, an arc from pi/2 to pi with the
    // flag 0, closed. In a top-left space angle pi/2 points down, so the
    // wedge is the lower-left quadrant; flag 1 takes the other three.
    struct Case {
        bool clockwise;
        bool lowerLeftFilled;
        bool upperRightFilled;
    };
    for (const Case& k : {Case{false, true, false}, Case{true, false, true}}) {
        auto c = GraphicsContext::makeRecording({40, 40});
        c->setFillColor(Color::redColor());
        // Starting at the centre makes addArc join it to the arc with a line, and closePath
        // returns there. Without this point the fill would be a segment cut off by a chord, not a
        // wedge.
        c->moveTo({20, 20});
        c->addArc({20, 20}, 15, M_PI / 2, M_PI, k.clockwise);
        c->closePath();
        c->fillPath();
        // The two samples sit 8 pixels diagonally from the centre (20, 20), about 11.3 away and so
        // well inside the radius of 15.
        EXPECT_EQ(c->pixel(12, 28).alpha > 0.5, k.lowerLeftFilled) << k.clockwise;
        EXPECT_EQ(c->pixel(28, 12).alpha > 0.5, k.upperRightFilled) << k.clockwise;
        auto arcs = c->operationsNamed("arc");
        ASSERT_EQ(arcs.size(), 1u);
        EXPECT_EQ(arcs[0].values,
                  (std::vector<double>{20, 20, 15, M_PI / 2, M_PI, k.clockwise ? 1.0 : 0.0}));
    }
}

TEST(GraphicsContextTest, RecordingKeepsUserSpaceGeometryAndState) {
    auto c = GraphicsContext::makeRecording({50, 50});
    c->saveGState();
    c->translate(5, 0);
    c->setLineWidth(2);
    c->setStrokeColor(Color::blueColor());
    c->strokeEllipseInRect({7.5, 7.5, 25, 25});
    // Set after the stroke, so it changes no pixel here; it only has to show up in the list of
    // operations.
    c->setShadow({0, -1}, 5);
    c->restoreGState();
    std::vector<std::string> names;
    for (const auto& op : c->operations()) names.push_back(op.name);
    EXPECT_EQ(names, (std::vector<std::string>{"save", "translate", "lineWidth", "strokeColor",
                                               "strokeEllipse", "shadow", "restore"}));
    // The recorded rectangle keeps x at 7.5, not the translated 12.5, because arguments are stored
    // in user space.
    EXPECT_EQ(c->operations()[4].description(),
              "strokeEllipse 7.5 7.5 25 25 " + Color::blueColor().description());
    // The translation moved the ellipse: its left edge is at 12.5 in pixels.
    EXPECT_GT(c->pixel(12, 20).alpha, 0.3);
    // Without the translation the 2-wide stroke would run from 6.5 to 8.5 and ink half of this
    // column.
    EXPECT_LT(c->pixel(8, 20).alpha, 0.1);
    // The restore brought the line width back.
    EXPECT_EQ(c->lineWidth(), 1);
}

TEST(GraphicsContextTest, TranslucentCopyRecipeKeepsColoursAndOrientation) {
    // A source image: red top half, blue bottom half.
    auto src = GraphicsContext::makeImage({4, 4}, false, 1);
    src->setFillColor(Color::redColor());
    src->fillRect({0, 0, 4, 2});
    src->setFillColor(Color::blueColor());
    src->fillRect({0, 2, 4, 2});
    auto image = src->makeImageSnapshot();

    for (double alpha : {1.0, 0.2, 0.0}) {
        GraphicsContext::beginImageContext(image->size(), false, 0);
        GraphicsContext* c = GraphicsContext::current();
        ASSERT_NE(c, nullptr);
        // The flip must come before the translation: together they map y to 4 - y for this 4-point
        // image, so the far edge, where drawImage puts the first row, lands at the top. In the
        // other order y would map to -y - 4, wholly off the surface.
        c->scaleBy(1, -1);
        c->translate(0, -image->size().height);
        // Over a transparent background multiply leaves the source colour as it is, so only the
        // alpha should alter the result.
        c->setBlendMode(BlendMode::multiply);
        c->setAlpha(alpha);
        c->drawImage({0, 0, image->size().width, image->size().height}, *image);
        // The picture has to be taken while the image context is still the current one, before
        // endImageContext closes it.
        auto result = GraphicsContext::imageFromCurrentImageContext();
        GraphicsContext::endImageContext();
        EXPECT_EQ(GraphicsContext::current(), nullptr);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->size(), image->size());
        // At alpha 0 premultiplied storage keeps no colour, so the expected value is plain clear,
        // not red with zero alpha.
        if (alpha == 0) {
            expectColor(result->pixel(1, 0), Color::clearColor());
        } else {
            expectColor(result->pixel(1, 0), Color::redColor().withAlpha(alpha));
            expectColor(result->pixel(1, 3), Color::blueColor().withAlpha(alpha));
        }
    }
}

TEST(GraphicsContextTest, DrawImageWithoutFlipLandsUpsideDown) {
    auto src = GraphicsContext::makeImage({2, 2}, false, 1);
    src->setFillColor(Color::redColor());
    src->fillRect({0, 0, 2, 1});
    auto image = src->makeImageSnapshot();
    auto c = GraphicsContext::makeImage({2, 2}, false, 1);
    c->drawImage({0, 0, 2, 2}, *image);
    expectColor(c->pixel(0, 1), Color::redColor());
    expectColor(c->pixel(0, 0), Color::clearColor());
    // Image::drawInRect draws upright.
    auto d = GraphicsContext::makeImage({2, 2}, false, 1);
    image->drawInRect(*d, {0, 0, 2, 2});
    expectColor(d->pixel(0, 0), Color::redColor());
}

TEST(GraphicsContextTest, ScaleToSizeRecipeTurnsARightOrientedImage) {
    // A 4x2 bitmap shown turned right (orientation 3) is 2 wide and 4 high.
    auto src = GraphicsContext::makeBitmap(4, 2);
    src->setFillColor(Color::redColor());
    src->fillRect({0, 1, 1, 1});  // the top-left pixel of the picture
    auto raw = Image::fromContext(*src);
    auto turned = raw->withScale(1, ImageOrientation::right);
    EXPECT_EQ(turned->size(), (Size{2, 4}));

    const int W = 2, H = 4;
    auto c = GraphicsContext::makeBitmap(W, H);
    c->clearRect({0, 0, W, H});
    // Rotation and translation together map (x, y) to (y, 4 - x), so the 4 x 2 rectangle drawn
    // below exactly covers the 2 x 4 bitmap.
    c->rotate(-M_PI / 2);
    c->translate(-H, 0);
    // The rectangle is H by W because drawImage works on the raw 4 x 2 bitmap; the turn comes from
    // the transform. The red pixel goes to x 0 to 1, y 1 to 2, which the transform carries to x 1
    // to 2, y 3 to 4, the top right.
    c->drawImage({0, 0, H, W}, *turned);
    auto out = Image::fromContext(*c);
    // Turned right, the raw top-left corner is the displayed top-right one.
    expectColor(out->pixel(1, 0), Color::redColor());
    expectColor(out->pixel(0, 0), Color::clearColor());
    expectColor(out->pixel(0, 3), Color::clearColor());
}

TEST(GraphicsContextTest, TextIsDrawnWithinItsMeasuredWidth) {
    const Font font = *Font::withName("HelveticaNeue", 20);
    const std::string text = "Tavrin";
    const double w = font.widthOfText(text);
    auto c = GraphicsContext::makeImage({200, 40}, false, 1);
    Size drawn = c->drawText(text, {0, 0, 200, 40}, font, Color::blackColor());
    EXPECT_DOUBLE_EQ(drawn.width, w);
    EXPECT_DOUBLE_EQ(drawn.height, font.lineHeight());
    auto image = c->makeImageSnapshot();
    bool inked = false;
    for (int x = 0; x < 200; ++x) {
        for (int y = 0; y < 40; ++y) {
            if (image->pixel(x, y).alpha > 0.5) {
                inked = true;
                // Rounding up allows for the last column being only partly covered when the width
                // is not a whole number.
                EXPECT_LE(x, std::ceil(w)) << "ink beyond the measured width";
            }
        }
    }
    EXPECT_TRUE(inked);

    // Centred: the ink starts about half the spare width in.
    auto d = GraphicsContext::makeImage({200, 40}, false, 1);
    d->drawText(text, {0, 0, 200, 40}, font, Color::blackColor(), LineBreakMode::truncateTail,
                TextAlignment::center);
    // 200 stands for "no ink found": it ends the column scan as soon as it changes, and if it
    // stays the check below fails.
    int first = 200;
    for (int x = 0; x < 200 && first == 200; ++x) {
        for (int y = 0; y < 40; ++y) {
            if (d->pixel(x, y).alpha > 0.5) {
                first = x;
                break;
            }
        }
    }
    // The margin of 4 pixels leaves room for the blank space beside the first letter and for its
    // soft edge.
    EXPECT_NEAR(first, (200 - w) / 2, 4);
}

TEST(GraphicsContextTest, ShadowFallsAtItsOffset) {
    auto c = GraphicsContext::makeImage({20, 20}, false, 1);
    c->setShadow({0, 3}, 0, Color::blackColor());
    c->setFillColor(Color::redColor());
    // The fill covers rows 5 to 9 and its unblurred shadow, 3 lower, rows 8 to 12. Row 7 is
    // therefore fill alone, row 11 shadow alone, and row 14 past both.
    c->fillRect({5, 5, 5, 5});
    expectColor(c->pixel(7, 7), Color::redColor());
    expectColor(c->pixel(7, 11), Color::blackColor());
    expectColor(c->pixel(7, 14), Color::clearColor());
}

// The platform's rectangle, image, text, clip and state calls leave the current path alone:
// a path begun before any of them still fills where it was drawn.
TEST(GraphicsContextTest, ThePathOutlivesTheCallsThatDrawWithAPathOfTheirOwn) {
    auto red = GraphicsContext::makeImage({2, 2}, false, 1);
    red->setFillColor(Color::redColor());
    red->fillRect({0, 0, 2, 2});
    auto image = red->makeImageSnapshot();
    struct Step {
        const char* name;
        std::function<void(GraphicsContext&)> run;
    };
    const std::vector<Step> steps = {
        {"fillRect",
         [](GraphicsContext& c) {
             c.fillRect({12, 12, 4, 4});
         }},
        {"strokeRect",
         [](GraphicsContext& c) {
             c.strokeRect({12, 12, 4, 4});
         }},
        {"clearRect",
         [](GraphicsContext& c) {
             c.clearRect({12, 12, 4, 4});
         }},
        {"clipToRect",
         [](GraphicsContext& c) {
             // The clip is the whole canvas, so it cannot hide the fill that follows.
             c.clipToRect({0, 0, 20, 20});
         }},
        {"drawImage",
         [&](GraphicsContext& c) {
             c.drawImage({12, 12, 4, 4}, *image);
         }},
        {"drawText",
         [](GraphicsContext& c) {
             c.drawText("x", {12, 12, 8, 8}, Font::systemFont(6), Color::blackColor());
         }},
        {"shadowedFillRect",
         [](GraphicsContext& c) {
             // Saving and restoring keeps the shadow from carrying over to the blue fill made
             // after the step.
             c.saveGState();
             c.setShadow({1, 1}, 0, Color::blackColor());
             c.fillRect({12, 12, 4, 4});
             c.restoreGState();
         }},
        {"saveTranslateRestore",
         [](GraphicsContext& c) {
             c.saveGState();
             c.translate(7, 3);
             c.scaleBy(2, 2);
             c.restoreGState();
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        auto c = GraphicsContext::makeImage({20, 20}, false, 2);
        c->beginPath();
        // At scale 2 this covers pixels 4 to 11 each way. The steps paint from 12 points, pixel
        // 24, onwards, so they cannot colour the samples at 8 and 2 themselves.
        c->addRect({2, 2, 4, 4});
        step.run(*c);
        EXPECT_FALSE(c->isPathEmpty());
        c->setFillColor(Color::blueColor());
        c->fillPath();
        expectColor(c->pixel(8, 8), Color::blueColor());
        expectColor(c->pixel(2, 2), Color::clearColor());
    }

    // A path drawn under a transform that a restore takes away stays where it was drawn.
    auto c = GraphicsContext::makeImage({20, 20}, false, 2);
    c->saveGState();
    c->translate(10, 0);
    c->beginPath();
    c->addRect({2, 2, 4, 4});
    c->restoreGState();
    c->setFillColor(Color::blueColor());
    c->fillPath();
    // The path was laid down at 12 to 16 points, pixels 24 to 31. Had the restore moved it back,
    // it would fill pixels 4 to 11 and the sample at 8 would be blue.
    expectColor(c->pixel(28, 8), Color::blueColor());
    expectColor(c->pixel(8, 8), Color::clearColor());
}

}  // namespace
}  // namespace kit
