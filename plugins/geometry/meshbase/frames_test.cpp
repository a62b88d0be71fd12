/*
 * Checks the frame transform through its regular, substituted and failing paths, then the box
 * distance on each side of its limits. The transform tests compare whole matrices column by
 * column, mostly with unit source edges, so the expected columns are the target frame itself.
 */
#include "plugins/geometry/meshbase/frames.h"

#include <gtest/gtest.h>

namespace NUtils {
namespace {

void expectColumns(const Vector m[3], const Vector& c0, const Vector& c1, const Vector& c2) {
  for (int k = 0; k < 3; ++k) {
    // m[j] is a column, so the second index k walks the rows.
    EXPECT_NEAR(m[0][k], c0[k], 1e-6f);
    EXPECT_NEAR(m[1][k], c1[k], 1e-6f);
    EXPECT_NEAR(m[2][k], c2[k], 1e-6f);
  }
}

TEST(EdgeFrameTransform, MapsEdgesAndScaledNormals) {
  Vector m[3];
  // Source edges (2, 0, 0), (0, 2, 0): nE = (0, 0, 4) / 2; targets (1, 0, 0), (0, 1, 0): nF = (0, 0, 1).
  ASSERT_EQ(computeEdgeFrameTransform(Vector(2.0f, 0.0f, 0.0f), Vector(0.0f, 2.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f),
                                      Vector(0.0f, 1.0f, 0.0f), m),
            1);
  // The third column is the ratio of the normals: nE has length 2 and nF length 1, which gives
  // 0.5.
  expectColumns(m, Vector(0.5f, 0.0f, 0.0f), Vector(0.0f, 0.5f, 0.0f), Vector(0.0f, 0.0f, 0.5f));
}

TEST(EdgeFrameTransform, ParallelTargetsGetASubstituteFrame) {
  Vector m[3];
  ASSERT_EQ(computeEdgeFrameTransform(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f),
                                      Vector(2.0f, 0.0f, 0.0f), m),
            1);
  // Only the first target edge counts here: its length 1 sets the whole frame, and the second
  // edge's length 2 is dropped.
  expectColumns(m, Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  // A zero first target edge: the frame turns the second one.
  ASSERT_EQ(computeEdgeFrameTransform(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f),
                                      Vector(0.0f, 3.0f, 0.0f), m),
            1);
  // L = 3 and f2 = (0, 3, 0), so f1 is (9, 0, 0) brought back to length 3.
  expectColumns(m, Vector(3.0f, 0.0f, 0.0f), Vector(0.0f, 3.0f, 0.0f), Vector(0.0f, 0.0f, 3.0f));
  // Both zero: the zero matrix.
  ASSERT_EQ(computeEdgeFrameTransform(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f),
                                      Vector(0.0f, 0.0f, 0.0f), m),
            1);
  expectColumns(m, Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f));
}

TEST(EdgeFrameTransform, ParallelSourcesFailAndLeaveTheOutput) {
  Vector m[3] = {Vector(7.0f, 7.0f, 7.0f), Vector(7.0f, 7.0f, 7.0f), Vector(7.0f, 7.0f, 7.0f)};
  EXPECT_EQ(computeEdgeFrameTransform(Vector(1.0f, 0.0f, 0.0f), Vector(2.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f),
                                      Vector(0.0f, 1.0f, 0.0f), m),
            0);
  // Here the first source edge is zero because a0 equals a1. The half sum is still 0.5, so it is
  // the zero cross product that causes the failure.
  EXPECT_EQ(computeTriangleFrameTransform(Vector(1.0f, 1.0f, 1.0f), Vector(1.0f, 1.0f, 1.0f), Vector(2.0f, 1.0f, 1.0f),
                                          Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), m),
            0);
  // The sevens show that neither failing call wrote a column.
  expectColumns(m, Vector(7.0f, 7.0f, 7.0f), Vector(7.0f, 7.0f, 7.0f), Vector(7.0f, 7.0f, 7.0f));
}

TEST(BoxDistance, BelowInsideAbove) {
  StaticBox box;
  const float lo[3] = {0.0f, 0.0f, 0.0f}, hi[3] = {1.0f, 2.0f, 3.0f};
  box.grow(lo);
  box.grow(hi);
  struct Case {
    float p[3];
    float d2;
  };
  const Case cases[] = {
      {{0.0f, 0.0f, 0.0f}, 0.0f},   // the minimum corner is inside
      {{1.0f, 1.0f, 1.0f}, 0.0f},   // at the maximum: above, at distance 0
      {{-1.0f, 1.0f, 1.0f}, 1.0f},  // below on x
      {{2.0f, 4.0f, -2.0f}, 1.0f + 4.0f + 4.0f},
  };
  // Exact comparison works because these small whole numbers have no rounding in float. The last
  // case adds 1 for x, (4 - 2)^2 = 4 for y and (-2 - 0)^2 = 4 for z, 9 in all.
  for (const Case& c : cases) EXPECT_EQ(boxDistanceSquared(box, c.p), c.d2);
}

}  // namespace
}  // namespace NUtils
