#pragma once
// Plane geometry of the view tree: points, sizes, rectangles, edge insets and
// affine transforms, in points (not pixels), with the origin at the top left
// and y growing downwards.
//
// Plain values without thread affinity; the rect helpers follow the
// platform's conventions (a rect with a negative size is standardised first,
// an empty rect intersects nothing).

#include <cmath>
#include <string>

namespace kit {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    bool operator==(const Rect&) const = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // The standardised extremes (correct for negative sizes too).
    double minX() const { return std::fmin(origin.x, origin.x + size.width); }
    double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
    double minY() const { return std::fmin(origin.y, origin.y + size.height); }
    double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return {midX(), midY()}; }

    // True when the width or the height is zero.
    bool isEmpty() const { return size.width == 0 || size.height == 0; }
    // The same rect with a non-negative size.
    Rect standardized() const;
    // True when `p` lies inside (the max edges are outside).
    bool contains(Point p) const;
    // True when `r` lies entirely inside.
    bool contains(const Rect& r) const;
    bool intersects(const Rect& r) const;
    // The common part; an empty rect at the origin when there is none.
    Rect intersection(const Rect& r) const;
    // The smallest rect holding both.
    Rect unionWith(const Rect& r) const;
    // Shrunk by dx on the left and right and dy on the top and bottom.
    Rect insetBy(double dx, double dy) const;
    // Shrunk by the insets.
    Rect inset(const EdgeInsets& e) const;
    Rect offsetBy(double dx, double dy) const;
    // Rounded outwards to whole points.
    Rect integral() const;
};

// An affine map x' = a*x + c*y + tx, y' = b*x + d*y + ty. Views use it for
// scale (the pager's 0.76) and identity; rotation exists for layers.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const AffineTransform&) const = default;

    static AffineTransform identity() { return {}; }
    static AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform makeTranslation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform makeRotation(double radians);
    bool isIdentity() const { return *this == AffineTransform{}; }
    // This transform followed by `then`.
    AffineTransform concat(const AffineTransform& then) const;
    AffineTransform scaled(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }
    // The inverse; identity when the transform cannot be inverted.
    AffineTransform inverted() const;
    Point apply(Point p) const;
    Size apply(Size s) const;
    // The bounding box of the transformed rect.
    Rect apply(const Rect& r) const;
};

std::string toString(Point p);
std::string toString(Size s);
std::string toString(const Rect& r);

}  // namespace kit
