/*
 * Value types for layout in points: points, sizes, rectangles, insets and 2D affine transforms,
 * with the rectangle tests and transform composition that view code builds on. Rectangle edges are
 * read through minX, maxX, minY and maxY, which normalise negative sizes. Transforms compose with
 * concat, where the receiver applies first, and the rotated, scaled and translated helpers prepend
 * their step.
 */
#pragma once
// Points, sizes, rectangles, edge insets and affine transforms, in points (not pixels).
#include <cmath>

namespace rg {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;
  Rect() = default;
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  Rect(Point o, Size s) : origin(o), size(s) {}
  bool operator==(const Rect&) const = default;

  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  // Normalised edges: {10, 0, -4, 5} spans x 6 to 10.
  double minX() const { return std::fmin(origin.x, origin.x + size.width); }
  double minY() const { return std::fmin(origin.y, origin.y + size.height); }
  double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
  double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  Point center() const { return {midX(), midY()}; }
  // Zero or negative width or height counts as empty, even though the edge accessors accept
  // negative sizes.
  bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
  // Half-open, as the phone platform's: the max edges are outside.
  bool contains(Point p) const {
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
  }
  // Empty rects meet nothing, and sharing only an edge does not count as meeting.
  bool intersects(const Rect& r) const {
    return !isEmpty() && !r.isEmpty() && minX() < r.maxX() && r.minX() < maxX() &&
           minY() < r.maxY() && r.minY() < maxY();
  }
  Rect intersection(const Rect& r) const;  // empty (zero) rect when they do not meet
  Rect unionWith(const Rect& r) const;
  // Positive amounts shrink from every side: {0,0,100,50} inset by 10, 5 gives {10,5,80,40};
  // amounts over half a side leave negative sizes.
  Rect insetBy(double dx, double dy) const {
    return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
  }
  Rect offsetBy(double dx, double dy) const {
    return {origin.x + dx, origin.y + dy, size.width, size.height};
  }
};

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets&) const = default;
  // Top and left move the origin; all four shrink the size.
  Rect inset(const Rect& r) const {
    return {r.origin.x + left, r.origin.y + top, r.size.width - left - right,
            r.size.height - top - bottom};
  }
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  bool operator==(const AffineTransform&) const = default;

  static AffineTransform identity() { return {}; }
  // Maps (1,0) to (cos, sin); with y growing downwards, positive angles turn clockwise on screen.
  static AffineTransform rotation(double radians) {
    double s = std::sin(radians), co = std::cos(radians);
    return {co, s, -s, co, 0, 0};
  }
  static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }

  bool isIdentity() const { return *this == AffineTransform{}; }
  // `this` first, then `t` (the phone's CGAffineTransformConcat(this, t)).
  AffineTransform concat(const AffineTransform& t) const {
    return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
            c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
  }
  // The new step applies before the existing transform: translation(10,0).scaled(2,2) maps (1,0)
  // first to (2,0), then shifts it to (12,0).
  AffineTransform rotated(double radians) const { return rotation(radians).concat(*this); }
  AffineTransform scaled(double sx, double sy) const { return scale(sx, sy).concat(*this); }
  AffineTransform translated(double x, double y) const { return translation(x, y).concat(*this); }
  AffineTransform inverted() const;  // itself when not invertible
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Rect apply(const Rect& r) const;  // bounding box of the transformed rectangle
  double rotationAngle() const { return std::atan2(b, a); }
  // Lengths of the images of the x and y unit vectors, so a rotation alone gives 1 and 1.
  double scaleX() const { return std::sqrt(a * a + b * b); }
  double scaleY() const { return std::sqrt(c * c + d * d); }
};

}  // namespace rg
