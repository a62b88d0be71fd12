/*
 * Checks the key functions without tracing a ray: which strands a key keeps, the radius vectors
 * made from its widths, and the values and tangent read back at a hit. Most tests share one key of
 * two strands, whose five vertices carry different colours and transparencies, so a wrong vertex
 * or offset shows in the result. Hits are written as strand, segment and position along the
 * segment.
 */
#include "plugins/geometry/hair/maya_hair.h"

#include <gtest/gtest.h>

namespace NUtils {
namespace {

TraceTransform identity() { return TraceTransform(Transform(1)); }

// Two strands: three vertices along x and two along y.
MayaHairKey twoStrands(float opacity = 1.0f, bool withTransparency = true) {
  MayaHairKey key;
  std::vector<Color> tr;
  if (withTransparency)
    tr = {Color(0.1f, 0.1f, 0.1f), Color(0.2f, 0.2f, 0.2f), Color(0.3f, 0.3f, 0.3f), Color(0.4f, 0.4f, 0.4f),
          Color(0.5f, 0.5f, 0.5f)};
  // All lists run on through both strands, so strand 1 begins at entry 3.
  EXPECT_EQ(0, makeMayaHairKey(key, 0.0, {3, 2},
                               {Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(2.0f, 1.0f, 0.0f),
                                Vector(5.0f, 0.0f, 0.0f), Vector(5.0f, 2.0f, 0.0f)},
                               {0.1f, 0.2f, 0.3f, 0.4f, 0.5f},
                               {Color(1.0f, 0.0f, 0.0f), Color(0.0f, 1.0f, 0.0f), Color(0.0f, 0.0f, 1.0f),
                                Color(1.0f, 1.0f, 0.0f), Color(0.0f, 1.0f, 1.0f)},
                               std::vector<Color>(5, Color(0.5f, 0.5f, 0.5f)), tr, opacity));
  return key;
}

TEST(MayaHair, KeysDropStrandsThatRunPastTheirLists) {
  MayaHairKey key = twoStrands();
  EXPECT_EQ(key.offsets, (std::vector<int>{0, 3}));
  // Each row gives the list lengths and how many strands must go. A list of length 0 passes for
  // colour, incandescence and transparency but not for widths. With one colour even strand 0,
  // which needs two, is dropped, and strand 1 goes with it. After the count of -1 the last strand
  // is dropped too, though its single vertex would fit. The huge count added to the 2 before it
  // exceeds the int range, so the running sum must not wrap.
  struct Case {
    const char* what;
    std::vector<int> counts;
    size_t vertices, widths, colors, incandescence, transparency;
    int dropped;
  } cases[] = {
      {"all fit", {2, 3}, 5, 5, 5, 5, 0, 0},
      {"short vertices", {2, 3}, 4, 5, 5, 5, 0, 1},
      {"short widths", {2, 3}, 5, 2, 5, 5, 0, 1},
      {"no widths", {2, 3}, 5, 0, 5, 5, 0, 2},
      {"short colours", {2, 3}, 5, 5, 1, 5, 0, 2},
      {"short incandescence", {2, 3}, 5, 5, 5, 4, 0, 1},
      {"short transparency", {2, 3}, 5, 5, 5, 5, 3, 1},
      {"no colour, incandescence or transparency", {2, 3}, 5, 5, 0, 0, 0, 0},
      {"negative count", {2, -1, 1}, 5, 5, 5, 5, 0, 2},
      {"huge count", {2, 2147483647}, 5, 5, 5, 5, 0, 1},
  };
  for (const Case& c : cases) {
    MayaHairKey k;
    const int dropped = makeMayaHairKey(k, 1.0, c.counts, std::vector<Vector>(c.vertices, Vector(0.0f, 0.0f, 0.0f)),
                                        std::vector<float>(c.widths, 0.1f), std::vector<Color>(c.colors, Color(1, 1, 1)),
                                        std::vector<Color>(c.incandescence, Color(0, 0, 0)),
                                        std::vector<Color>(c.transparency, Color(0, 0, 0)), 1.0f);
    EXPECT_EQ(dropped, c.dropped) << c.what;
    // What is left is the leading run of strands, and the offsets are cut to match.
    EXPECT_EQ(k.strandCount(), int(c.counts.size()) - c.dropped) << c.what;
    EXPECT_EQ(k.offsets.size(), k.counts.size()) << c.what;
  }
  MayaHairKey quarter = twoStrands(0.25f);
  // 1 - 0.25 is exact in float, so plain equality holds.
  EXPECT_EQ(quarter.constantTransparency.r, 0.75f);
  EXPECT_FALSE(twoStrands().sameStructure(MayaHairKey()));
}

TEST(MayaHair, StrandsGetRadiusVectorsAsWideAsTheirWidths) {
  const MayaHairKey key = twoStrands();
  Transform t(1);
  t.offs = Vector(0.0f, 0.0f, 3.0f);
  std::vector<Vector> p, r1, r2;
  prepareMayaStrands(key, TraceTransform(t), p, r1, r2);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[4], Vector(5.0f, 2.0f, 3.0f));
  // An end vertex takes the direction of its one segment. An inner vertex takes the line between
  // its neighbours: for vertex 1 that is (2, 1, 0) - (0, 0, 0), which is not the average of the
  // two unit directions.
  const Vector tangents[5] = {Vector(1.0f, 0.0f, 0.0f), normalize(Vector(2.0f, 1.0f, 0.0f)),
                              normalize(Vector(1.0f, 1.0f, 0.0f)), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f)};
  for (size_t i = 0; i < 5; ++i) {
    // Both vectors are as long as the whole width, so the width acts as a radius. They are also
    // perpendicular to the tangent and to each other.
    EXPECT_NEAR(r1[i].length(), key.widths[i], 1e-6f) << i;
    EXPECT_NEAR(r2[i].length(), key.widths[i], 1e-6f) << i;
    EXPECT_NEAR(dot(r1[i], tangents[i]), 0.0, 1e-6) << i;
    EXPECT_NEAR(dot(r2[i], tangents[i]), 0.0, 1e-6) << i;
    EXPECT_NEAR(dot(r1[i], r2[i]), 0.0, 1e-6) << i;
  }
  // A tangent along the first helper direction takes the second.
  Vector a, b;
  mayaHairRadii(normalize(Vector(0.643782f, 0.98432f, 0.324632f)), 2.0f, a, b);
  EXPECT_NEAR(a.length(), 2.0f, 1e-5f);
  EXPECT_NEAR(b.length(), 2.0f, 1e-5f);
  // Width 0 must give a zero vector.
  mayaHairRadii(Vector(1.0f, 0.0f, 0.0f), 0.0f, a, b);
  EXPECT_EQ(a.length(), 0.0f);
}

TEST(MayaHair, ValuesInterpolateAlongTheHitSegment) {
  const MayaHairKey key = twoStrands(0.4f);
  Color c;
  // Segment 1 of strand 0 runs from vertex 1, green, to vertex 2, blue; positions 0 and 1 must
  // give exactly those colours.
  ASSERT_TRUE(mayaHairColor(key, {0, 1, 0.0f}, c));
  EXPECT_EQ(c.g, 1.0f);
  ASSERT_TRUE(mayaHairColor(key, {0, 1, 1.0f}, c));
  EXPECT_EQ(c.b, 1.0f);
  EXPECT_EQ(c.g, 0.0f);
  // Strand 1 starts at vertex 3: halfway from yellow (1, 1, 0) to cyan (0, 1, 1) is (0.5, 1, 0.5).
  ASSERT_TRUE(mayaHairColor(key, {1, 0, 0.5f}, c));
  EXPECT_NEAR(c.r, 0.5f, 1e-6f);
  EXPECT_NEAR(c.g, 1.0f, 1e-6f);
  ASSERT_TRUE(mayaHairIncandescence(key, {1, 0, 0.3f}, c));
  EXPECT_NEAR(c.r, 0.5f, 1e-6f);
  ASSERT_TRUE(mayaHairTransparency(key, {1, 0, 0.5f}, c));
  // (0.4 + 0.5) / 2; the list wins over the constant 1 - 0.4 = 0.6, which the next case gets by
  // leaving the list out.
  EXPECT_NEAR(c.r, 0.45f, 1e-6f);
  ASSERT_TRUE(mayaHairTransparency(twoStrands(0.4f, false), {0, 0, 0.5f}, c));
  EXPECT_NEAR(c.r, 0.6f, 1e-6f);
  // Without colour and incandescence lists: white and black, the parameters' defaults.
  MayaHairKey bare;
  ASSERT_EQ(0, makeMayaHairKey(bare, 0.0, {2}, {Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f)}, {0.1f, 0.1f}, {},
                               {}, {}, 1.0f));
  ASSERT_TRUE(mayaHairColor(bare, {0, 0, 0.5f}, c));
  EXPECT_EQ(c, Color(1.0f, 1.0f, 1.0f));
  ASSERT_TRUE(mayaHairIncandescence(bare, {0, 0, 0.5f}, c));
  EXPECT_EQ(c, Color(0.0f, 0.0f, 0.0f));
  // Two vertices make one segment, so segment 1 is outside even when there is no colour list to
  // read.
  EXPECT_FALSE(mayaHairColor(bare, {0, 1, 0.5f}, c));
  // Hits outside the strands give nothing.
  for (MayaHairHit bad : {MayaHairHit{2, 0, 0.0f}, MayaHairHit{0, 2, 0.0f}, MayaHairHit{1, 1, 0.0f},
                          MayaHairHit{-1, 0, 0.0f}, MayaHairHit{0, -1, 0.0f}}) {
    // The limit is per strand: segment 2 of strand 0 would join vertices 2 and 3, which are both
    // in the lists but belong to different strands.
    EXPECT_FALSE(mayaHairColor(key, bad, c));
    EXPECT_FALSE(mayaHairTransparency(key, bad, c));
  }
}

TEST(MayaHair, TangentBlendsTheSegmentDirections) {
  const MayaHairKey key = twoStrands();
  std::vector<Vector> p, r1, r2;
  prepareMayaStrands(key, identity(), p, r1, r2);
  Vector t;
  ASSERT_TRUE(mayaHairTangent(key, p, {0, 0, 0.7f}, t));
  // The first segment has no segment before it to blend with, so its own direction holds all
  // along.
  EXPECT_EQ(t, Vector(1.0f, 0.0f, 0.0f));
  ASSERT_TRUE(mayaHairTangent(key, p, {0, 1, 0.0f}, t));
  // A later segment starts with the direction of the segment before it and reaches its own at
  // position 1. The direction therefore does not jump at a vertex.
  EXPECT_NEAR((t - Vector(1.0f, 0.0f, 0.0f)).length(), 0.0f, 1e-6f);
  ASSERT_TRUE(mayaHairTangent(key, p, {0, 1, 1.0f}, t));
  EXPECT_NEAR((t - normalize(Vector(1.0f, 1.0f, 0.0f))).length(), 0.0f, 1e-6f);
  ASSERT_TRUE(mayaHairTangent(key, p, {0, 1, 0.5f}, t));
  EXPECT_NEAR(t.length(), 1.0f, 1e-6f);
  // Halfway, the tangent lies strictly between (1, 0, 0) and the diagonal, and it has unit length
  // again.
  EXPECT_GT(t.y, 0.0f);
  EXPECT_LT(t.y, t.x);
  EXPECT_FALSE(mayaHairTangent(key, p, {1, 1, 0.5f}, t));
}

}  // namespace
}  // namespace NUtils
