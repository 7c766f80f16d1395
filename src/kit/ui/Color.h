#pragma once
// A colour in device RGB with alpha, each component in 0…1. Plain value; the
// view tree holds an optional colour where the platform allows none (a view
// without a background colour draws nothing).

#include <cstdint>
#include <string>

namespace kit {

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const Color&) const = default;

    static Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    // A grey of `white` (0 black, 1 white).
    static Color white(double white, double a = 1) { return {white, white, white, a}; }
    // From 0…255 components.
    static Color rgb255(int r, int g, int b, double a = 1) {
        return {r / 255.0, g / 255.0, b / 255.0, a};
    }
    static Color blackColor() { return {0, 0, 0, 1}; }
    static Color whiteColor() { return {1, 1, 1, 1}; }
    static Color clearColor() { return {0, 0, 0, 0}; }
    static Color redColor() { return {1, 0, 0, 1}; }
    static Color greenColor() { return {0, 1, 0, 1}; }
    static Color blueColor() { return {0, 0, 1, 1}; }
    static Color grayColor() { return {0.5, 0.5, 0.5, 1}; }
    static Color lightGrayColor() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static Color darkGrayColor() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
    // The platform's default tint (the bar buttons' blue).
    static Color defaultTint() { return {0, 122 / 255.0, 1, 1}; }

    Color withAlpha(double a) const { return {red, green, blue, a}; }
    // The colour as a premultiplied 0xAARRGGBB word (how bitmaps store it).
    std::uint32_t argb32() const;
    // "rgba(r,g,b,a)" with 0…255 components and alpha to 2 decimals.
    std::string description() const;
};

}  // namespace kit
