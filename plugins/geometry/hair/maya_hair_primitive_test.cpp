/*
 * Traces rays against explicit hair through a real ray server and checks expansion against a
 * recording registry. The helper builds the same two strands at a chosen height, and the rays come
 * straight down from z = 10, so a hit distance is 10 minus the height of the hit. Static,
 * zero-width, empty and moving keys are covered.
 */
#include "plugins/geometry/hair/maya_hair_primitive.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/shading/core_rayserver.h"
#include "plugins/geometry/hair/hair_test_kit.h"

namespace NUtils {
namespace {

// Strand 0 along x at y = 0 (width 0.1), strand 1 along y at x = 5 (width 0.3), both at height z.
MayaHairKey twoStrands(float z, float width1 = 0.3f, int secondCount = 3) {
  // secondCount sets the vertices of strand 1 only; a value other than 3 gives a key whose
  // structure differs from the default one. The first three widths stay 0.1 whatever width1 is.
  MayaHairKey key;
  std::vector<Vector> v = {Vector(0.0f, 0.0f, z), Vector(1.0f, 0.0f, z), Vector(2.0f, 0.0f, z)};
  for (int j = 0; j < secondCount; ++j) v.emplace_back(5.0f, float(j), z);
  const size_t n = v.size();
  std::vector<float> w(n, width1);
  w[0] = w[1] = w[2] = 0.1f;
  makeMayaHairKey(key, 0.0, {3, secondCount}, v, w, std::vector<Color>(n, Color(1, 1, 1)),
                  std::vector<Color>(n, Color(0, 0, 0)), {}, 1.0f);
  return key;
}

struct First : IntersectCallback {
  int onIntersection(RayQuery&, int, int) override { return 0; }
};

RayQuery rayDown(double x, double y, float time = 0.0f) {
  RayQuery r;
  r.origin[0] = x;
  r.origin[1] = y;
  r.origin[2] = 10.0;
  r.time = time;
  r.setDirection(0.0f, 0.0f, -1.0f);
  return r;
}

TEST(MayaHairPrimitive, StrandsRenderWhereTheirVerticesAreAsWideAsTheirWidths) {
  const MayaHairKey key = twoStrands(0.0f);
  const HairSideTables tables = mayaHairSideTables();
  Transform t(1);
  t.offs = Vector(0.0f, 0.0f, 1.0f);
  StaticMayaHairPrimitive prim(&key, TraceTransform(t), nullptr, TraceTransform(t), 0.0f, 0.0f, &tables);
  StaticBox box;
  prim.getBBox(box);
  // The box grows by the full width on each side: 0 - 0.1 from strand 0, 5 + 0.3 from strand 1,
  // and in z the transform's 1 + 0.3.
  EXPECT_FLOAT_EQ(box.pmin[0], -0.1f);
  EXPECT_FLOAT_EQ(box.pmax[0], 5.3f);
  EXPECT_FLOAT_EQ(box.pmax[2], 1.3f);
  CoreRayServer server;
  server.addStaticPrimitive(&prim, nullptr, server.newRayId());
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  // The points lie just inside and just outside the edges: 0.09 against 0.11 for width 0.1, and
  // 5.29 against 5.31 for a strand at 5 with width 0.3. Vertices are one unit apart, so x = 1.5 on
  // strand 0 or y = 1.5 on strand 1 is segment 1.
  struct Case {
    double x, y;
    int strand;  // -1: a miss
    int segment;
  } cases[] = {{1.5, 0.09, 0, 1}, {0.5, -0.09, 0, 0}, {1.5, 0.11, -1, 0},
               {5.29, 0.5, 1, 0}, {4.71, 1.5, 1, 1}, {5.31, 0.5, -1, 0}};
  First first;
  for (const Case& c : cases) {
    RayQuery ray = rayDown(c.x, c.y);
    const bool hit = server.traceRay(ray, 0, &first, 0.0) != 0;
    ASSERT_EQ(hit, c.strand >= 0) << c.x << " " << c.y;
    if (!hit) continue;
    auto* seg = dynamic_cast<StaticHairSegmentLine*>(ray.hit.primitive);
    ASSERT_NE(seg, nullptr);
    // The hair lies at z = 1 and the distance is 9 even near the edge, so the surface hit is flat
    // at the height of the vertices, not raised by the width.
    EXPECT_NEAR(ray.hit.distance, 9.0, 1e-4);
    EXPECT_EQ(seg->strand->id - prim.firstStrandId(), c.strand);
    EXPECT_EQ(seg->segmentIndex(ray.hit.hitId), c.segment);
    // Explicit hair is always shaded round: at the edge the normal turns to the side.
    EXPECT_GT(std::fabs(seg->shadingNormal(ray).z), 0.0f);
    EXPECT_LT(std::fabs(seg->shadingNormal(ray).z), 0.5f);
  }
  server.releaseAccelerators();
  server.clearAll();

  // A width of 0 is a ribbon no ray hits.
  const MayaHairKey thin = twoStrands(0.0f, 0.0f);
  StaticMayaHairPrimitive none(&thin, TraceTransform(t), nullptr, TraceTransform(t), 0.0f, 0.0f, &tables);
  CoreRayServer other;
  other.addStaticPrimitive(&none, nullptr, other.newRayId());
  other.buildAccelerators(1, nullptr, nullptr, nullptr);
  // Aimed exactly at the centre line of strand 1, where any width above 0 would be hit.
  RayQuery ray = rayDown(5.0, 0.5);
  EXPECT_EQ(other.traceRay(ray, 0, &first, 0.0), 0);
  other.releaseAccelerators();
  other.clearAll();
}

TEST(MayaHairPrimitive, ExpansionKeepsIdsAndReportsItsMemory) {
  const MayaHairKey key = twoStrands(0.0f);
  const HairSideTables tables = mayaHairSideTables();
  const TraceTransform t(Transform(1));
  StaticMayaHairPrimitive prim(&key, t, nullptr, t, 0.0f, 0.0f, &tables);
  RecordingRegistry<StaticBox> reg;
  // Two strands and six vertices: 88 + 216 = 304.
  EXPECT_EQ(prim.expand(&reg, 0), 2 * 44 + 6 * 36);
  EXPECT_EQ(prim.firstStrandId(), 100);
  EXPECT_EQ(prim.getNumKnots(100), 3);
  EXPECT_EQ(prim.getNumKnots(102), 0);
  EXPECT_EQ(prim.collapse(&reg, 0), 2 * 44 + 6 * 36);
  // Takes an id between the expansions, so reserving a second range would not give 100 and 101
  // again.
  reg.newRayId();
  prim.expand(&reg, 0);
  std::vector<int> ids;
  for (auto& [p, id] : reg.inserted) ids.push_back(id);
  // Sorted because only the set of ids matters, not the order in which the registry lists them.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{100, 101}));
  prim.collapse(&reg, 0);
  MayaHairKey empty;
  StaticMayaHairPrimitive nothing(&empty, t, nullptr, t, 0.0f, 0.0f, &tables);
  EXPECT_EQ(nothing.expand(&reg, 0), 0);
  StaticBox box;
  // With no vertex the box is never grown and stays in its default, invalid state.
  nothing.getBBox(box);
  EXPECT_FALSE(box.isValid());
}

TEST(MayaHairPrimitive, MovingStrandsBlurBetweenTheirKeys) {
  // The second key lies 4 higher; rays at the interval's two ends meet the strands at each height.
  const MayaHairKey a = twoStrands(0.0f), b = twoStrands(4.0f), changed = twoStrands(4.0f, 0.3f, 2);
  const HairSideTables tables = mayaHairSideTables();
  const TraceTransform t(Transform(1));
  First first;
  // The height is 8 * (time - 0.25): 0, 2 and 4 at times 0.25, 0.5 and 0.75. The changed key has
  // two vertices in strand 1 instead of three, so key a serves both ends and the distance is still
  // 10 at 0.75.
  struct Case {
    const MayaHairKey* end;
    float time;
    double distance;
  } cases[] = {{&b, 0.25f, 10.0}, {&b, 0.75f, 6.0}, {&b, 0.5f, 8.0}, {&changed, 0.75f, 10.0}};
  for (const Case& c : cases) {
    // The interval starts at 0.25 rather than 0, so a wrong shift of the start values to time 0
    // would show in the distances.
    MovingMayaHairPrimitive prim(&a, t, c.end, t, 0.25f, 0.75f, &tables);
    CoreRayServer server;
    server.addMovingPrimitive(&prim, nullptr, server.newRayId());
    server.buildAccelerators(1, nullptr, nullptr, nullptr);
    RayQuery ray = rayDown(5.0, 0.5, c.time);
    ASSERT_NE(server.traceRay(ray, 0, &first, 0.0), 0) << c.time;
    EXPECT_NEAR(ray.hit.distance, c.distance, 1e-3) << c.time;
    server.releaseAccelerators();
    server.clearAll();
  }
}

}  // namespace
}  // namespace NUtils
