/*
 * Checks half-open containment, intersection and union, that inversion undoes a composed rotation,
 * scale and translation, that a quarter turn maps +x onto +y, and that insets shrink from each
 * side.
 */
#include "platform/ui/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rg {
namespace {

TEST(GeometryTest, RectContainsIsHalfOpenAndIntersectionOfDisjointIsEmpty) {
  Rect r{10, 10, 20, 20};
  EXPECT_TRUE(r.contains({10, 10}));
  // x 30 is the max-x edge (10 + 20), outside by the half-open rule.
  EXPECT_FALSE(r.contains({30, 15}));
  EXPECT_TRUE(r.intersection({40, 40, 5, 5}).isEmpty());
  EXPECT_EQ(r.intersection({20, 0, 100, 15}), (Rect{20, 10, 10, 5}));
  // Union takes the smallest minimum edges (0) and the largest maximum edges (30).
  EXPECT_EQ(r.unionWith({0, 0, 5, 5}), (Rect{0, 0, 30, 30}));
}

TEST(GeometryTest, TransformInverseUndoesRotationScaleAndTranslation) {
  auto t = AffineTransform::rotation(M_PI / 3).scaled(2, 3).translated(5, -7);
  Point p{3, 4};
  Point back = t.inverted().apply(t.apply(p));
  EXPECT_NEAR(back.x, 3, 1e-9);
  EXPECT_NEAR(back.y, 4, 1e-9);
  // A quarter turn maps +x onto +y (y grows downwards on screen).
  Point q = AffineTransform::rotation(M_PI / 2).apply({1, 0});
  EXPECT_NEAR(q.x, 0, 1e-9);
  EXPECT_NEAR(q.y, 1, 1e-9);
}

TEST(GeometryTest, EdgeInsetsShrinkFromEachSide) {
  // Left 2 and top 1 move the origin; 2 + 4 comes off the width and 1 + 3 off the height.
  EXPECT_EQ((EdgeInsets{1, 2, 3, 4}.inset({0, 0, 100, 50})), (Rect{2, 1, 94, 46}));
}

}  // namespace
}  // namespace rg
