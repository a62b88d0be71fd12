#include "plugins/geometry/meshbase/edges.h"

#include <gtest/gtest.h>

namespace NUtils {
namespace {

TEST(EdgeTable, PairsSidesAndStartsANewEdgeForAThirdFace) {
  const int faces[] = {0, 1, 2, 1, 0, 3, 0, 1, 4};
  const EdgeTable t = buildEdgeTable(faces, 3, 5, [](int) { return true; });
  ASSERT_EQ(t.edges.size(), 8u);
  // Edges are numbered as met, last face first: edge 0 is side 0 of face 2, shared with face 1.
  const EdgeRecord& e0 = t.edges[0];
  EXPECT_EQ(e0.v0, 0);
  EXPECT_EQ(e0.v1, 1);
  EXPECT_EQ(e0.face0, 2);
  EXPECT_EQ(e0.face1, 1);
  EXPECT_EQ(e0.side1, 0);
  EXPECT_EQ(e0.opp0, 4);
  EXPECT_EQ(e0.opp1, 3);
  EXPECT_EQ(e0.faceCount, 2);
  // Face 0 meets the full pair and gets an edge of its own.
  const EdgeRecord& third = t.edges[size_t(t.faceEdges[0])];
  EXPECT_EQ(t.faceEdges[0], 5);
  EXPECT_EQ(third.face0, 0);
  EXPECT_EQ(third.faceCount, 1);
  EXPECT_EQ(t.faceEdges[3], 0);
}

TEST(EdgeTable, RepeatedVerticesAndSkippedFacesNeverGiveFaceMinusOne) {
  const int faces[] = {0, 0, 1, 0, 1, 2, 7, 8, 9};
  const EdgeTable t = buildEdgeTable(faces, 3, 3, [](int f) { return f != 2; });
  for (const EdgeRecord& e : t.edges) {
    if (e.faceCount == 2) {
      EXPECT_GE(e.face1, 0);
    } else {
      EXPECT_EQ(e.face1, -1);
    }
  }
  EXPECT_EQ(t.faceEdges[6], -1);
}

}  // namespace
}  // namespace NUtils
