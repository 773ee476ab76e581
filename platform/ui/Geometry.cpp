/*
 * Out-of-line geometry: rectangle intersection and union, transform inversion, and the bounding
 * box of a transformed rectangle, all built on the normalised min and max edges.
 */
#include "platform/ui/Geometry.h"

#include <algorithm>

namespace rg {

Rect Rect::intersection(const Rect& r) const {
  double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
  double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
  // Touching or disjoint rectangles give the zero rect; {10,10,20,20} with {20,0,100,15} gives
  // {20,10,10,5}.
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::unionWith(const Rect& r) const {
  // An empty operand is ignored rather than stretching the union toward its origin.
  if (isEmpty()) return r;
  if (r.isEmpty()) return *this;
  double x0 = std::min(minX(), r.minX()), y0 = std::min(minY(), r.minY());
  double x1 = std::max(maxX(), r.maxX()), y1 = std::max(maxY(), r.maxY());
  return {x0, y0, x1 - x0, y1 - y0};
}

AffineTransform AffineTransform::inverted() const {
  double det = a * d - b * c;
  // Determinants under 1e-12 count as singular; translation(5,-7) inverts to tx -5, ty 7.
  if (std::fabs(det) < 1e-12) return *this;
  AffineTransform t;
  t.a = d / det;
  t.b = -b / det;
  t.c = -c / det;
  t.d = a / det;
  t.tx = (c * ty - d * tx) / det;
  t.ty = (b * tx - a * ty) / det;
  return t;
}

Rect AffineTransform::apply(const Rect& r) const {
  Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
  double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (auto& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace rg
