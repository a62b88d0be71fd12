/*
 * Builds small hairs, expands their strands into a registry that stands in for the ray tree, and
 * checks ids, hits, normals and boxes. Every test follows one path: knot vectors and a generator
 * are attached to a strand, `expand` puts the segments into the registry, rays are run against the
 * registered segments, and `collapse` takes them out again. The strand keeps only pointers to the
 * knot data and the generator, so these must stay alive and unresized while it is in use. Expected
 * values mostly follow from a straight hair whose hits can be worked out by hand.
 */
#include "plugins/geometry/hair/hair_strands.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "plugins/geometry/hair/fur_generation.h"
#include "plugins/geometry/hair/hair_test_kit.h"

namespace NUtils {
namespace {

// The strand id is ignored, so changing `knots` changes the length of every strand that uses this
// generator. The strand asks for the count anew on each call, which lets a test shorten a hair
// between two expansions.
struct FixedGenerator : HairGeneratorBase {
  int knots = 0, flat = 0;
  HairSideTables tables{3};
  int getNumSides() override { return int(tables.cosTable.size()); }
  int getNumKnots(int) override { return knots; }
  int getNumKnots() override { return knots; }
  void getSideTables(const float*& c, const float*& s) override {
    c = tables.cosTable.data();
    s = tables.sinTable.data();
  }
  int getFlatNormals() override { return flat; }
};

// A straight hair of 5 knots from the origin along x, radius 0.1.
struct StraightHair {
  std::vector<Vector> p, r1, r2;
  FixedGenerator generator;
  StraightHair() {
    generator.knots = 5;
    for (int k = 0; k < 5; ++k) {
      p.emplace_back(float(k), 0.0f, 0.0f);
      r1.emplace_back(0.0f, 0.1f, 0.0f);
      r2.emplace_back(0.0f, 0.0f, 0.1f);
    }
  }
  // Leaves the rate pointers null, which makes `segmentAt` ignore the time.
  void attach(StaticHairStrand& s) {
    s.generator = &generator;
    s.knots.p = p.data();
    s.knots.r1 = r1.data();
    s.knots.r2 = r2.data();
  }
};

// Starts 5 above the plane z = 0 and looks straight down, so a hit on the straight hair is at
// distance 5. `y` is then the offset from the hair's axis.
RayQuery rayDown(double x, double y) {
  RayQuery r;
  r.origin[0] = x;
  r.origin[1] = y;
  r.origin[2] = 5.0;
  r.direction[0] = 0.0f;
  r.direction[1] = 0.0f;
  r.direction[2] = -1.0f;
  r.segStart = 0.0;
  r.segEnd = 1e9;
  r.resetHit();
  return r;
}

// The nearest segment hit of the ray among the registry's segments.
template <class Box>
RayTreePrimitive* trace(RecordingRegistry<Box>& reg, RayQuery& ray) {
  // The map is ordered by address, not along the hair. The result does not depend on that order
  // because each segment gets the distance of the hit so far as its limit.
  for (auto& [p, id] : reg.inserted) p->intersect(ray);
  return ray.hit.primitive;
}

TEST(HairStrand, ExpandsIntoSegmentsAndKeepsTheirIdsAcrossCollapse) {
  StraightHair hair;
  StaticHairStrand strand;
  hair.attach(strand);
  // Segment ids come from the registry's counter, not from the strand's id, so 7 must not show up
  // among them.
  strand.id = 7;
  RecordingRegistry<StaticBox> reg;
  // Five knots give four segments, and `expand` reports 16 for each, so 64.
  EXPECT_EQ(strand.expand(&reg, 0), 4 * 16);
  std::set<int> ids;
  for (auto& [p, id] : reg.inserted) {
    ids.insert(id);
    EXPECT_EQ(p->owner, &strand);
  }
  EXPECT_EQ(ids, (std::set<int>{100, 101, 102, 103}));
  EXPECT_EQ(strand.collapse(&reg, 0), 4 * 16);
  EXPECT_TRUE(reg.inserted.empty());
  // `segmentBase` survives the collapse, so the second expansion reserves nothing new. Without
  // that the ids would be 104 to 107, and ids stored from earlier hits would no longer match.
  strand.expand(&reg, 0);
  std::set<int> again;
  for (auto& [p, id] : reg.inserted) again.insert(id);
  EXPECT_EQ(again, ids);
  strand.collapse(&reg, 0);

  // Fewer than two knots make no segment.
  hair.generator.knots = 1;
  EXPECT_EQ(strand.expand(&reg, 0), 0);
  EXPECT_TRUE(reg.inserted.empty());
}

// The coordinate is (segment + v) / 4 for four segments: x = 1.5 lies halfway along segment 1,
// giving 1.5 / 4 = 0.375. The outer cases sit just inside the root and the tip.
TEST(HairStrand, RaysHitTheSegmentsWithTheHairCoordinate) {
  StraightHair hair;
  StaticHairStrand strand;
  hair.attach(strand);
  RecordingRegistry<StaticBox> reg;
  strand.expand(&reg, 0);
  struct Case {
    double x;
    int segment;
    float coordinate;
  } cases[] = {{0.001, 0, 0.00025f}, {1.5, 1, 0.375f}, {3.999, 3, 0.99975f}};
  for (const Case& c : cases) {
    RayQuery ray = rayDown(c.x, 0.05);
    auto* hit = static_cast<StaticHairSegmentLine*>(trace(reg, ray));
    ASSERT_NE(hit, nullptr) << c.x;
    EXPECT_EQ(hit->segmentIndex(ray.hit.hitId), c.segment);
    EXPECT_NEAR(ray.hit.distance, 5.0, 1e-9);
    EXPECT_NEAR(hit->hairCoordinateAt(ray.hit.hitId, ray.hit.param), c.coordinate, 1e-4f);
    EXPECT_NEAR(ray.hit.weights[0], 0.5f, 1e-4f);  // u: halfway to the edge
    const Vector n = hit->shadingNormal(ray);
    EXPECT_NEAR(n.length(), 1.0f, 1e-5f);
    EXPECT_GT(dot(n, hit->geometricNormal(ray)), 0.0);
    // A secondary ray that skips the segment it starts on passes through it.
    RayQuery skip = rayDown(c.x, 0.05);
    // The x values avoid the inner knots, so no neighbouring segment can take the hit once this
    // one is skipped.
    skip.skipId = ray.hit.hitId;
    trace(reg, skip);
    EXPECT_EQ(skip.hit.primitive, nullptr);
  }
  // An offset of 0.2 is twice the radius, so the ray passes beside the hair.
  RayQuery miss = rayDown(2.0, 0.2);
  EXPECT_EQ(trace(reg, miss), nullptr);
  strand.collapse(&reg, 0);
}

// Both paths end in the same ribbon test with the same shape, so results are compared exactly,
// without a tolerance.
TEST(HairStrand, BunchHitsEqualSingleRayHits) {
  // A bent, tapered fur hair and a grid of rays around it.
  FurSettings s;
  s.bend = 0.3f;
  s.taper = 0.5f;
  s.thicknessBase = 0.2f;
  s.lengthBase = 4.0f;
  s.hairKnots = 6;
  FurFace face;
  face.v[0] = Vector(0.0f, 0.0f, 0.0f);
  face.v[1] = Vector(1.0f, 0.0f, 0.0f);
  face.v[2] = Vector(0.0f, 1.0f, 0.0f);
  for (Vector& n : face.n) n = Vector(1.0f, 0.0f, 0.2f);
  // The size of these vectors, `hairKnots` and `gen.knots` must agree, since the strand reads as
  // many knots as the generator reports.
  std::vector<Vector> p(6), r1(6), r2(6);
  ASSERT_TRUE(generateFurHair(s, HairMapper(), face, 1, p.data(), r1.data(), r2.data()));
  FixedGenerator gen;
  gen.knots = 6;
  StaticHairStrand strand;
  strand.generator = &gen;
  strand.knots = {p.data(), r1.data(), r2.data()};
  RecordingRegistry<StaticBox> reg;
  strand.expand(&reg, 0);

  RayBunch rays;
  HitBunch hits;
  double a[kBunchLanes], b[kBunchLanes];
  uint8_t lanes[kBunchLanes];
  // Lanes form rows of eight rays, 0.5 apart in x and 0.06 apart in y.
  for (int r = 0; r < kBunchLanes; ++r) {
    rays.originX[r] = p[0].x + float(r % 8) * 0.5f - 0.3f;
    rays.originY[r] = p[0].y + float(r / 8) * 0.06f - 0.24f;
    rays.originZ[r] = 10.0f;
    rays.directionX[r] = 0.0f;
    rays.directionY[r] = 0.0f;
    rays.directionZ[r] = -1.0f;
    rays.skipId[r] = -1;
    rays.time[r] = 0.0f;
    a[r] = 0.0;
    b[r] = 1e9;
    lanes[r] = uint8_t(r);
    // The bunch test writes only the lanes it hits, so the miss state has to be set beforehand.
    // The large distance lets the first hit through.
    hits.hit[r] = 0;
    hits.distance[r] = 1e18;
    hits.primitive[r] = nullptr;
  }
  hits.allMissed = 1;
  for (auto& [prim, id] : reg.inserted)
    static_cast<StaticHairSegmentLine*>(prim)->intersectBunch(rays, hits, a, b, lanes, kBunchLanes);
  int hitLanes = 0;
  for (int r = 0; r < kBunchLanes; ++r) {
    RayQuery ray = rayDown(rays.originX[r], rays.originY[r]);
    // `rayDown` starts at z = 5 while the bunch starts at 10; the distances can match only from
    // the same origin.
    ray.origin[2] = 10.0;
    trace(reg, ray);
    ASSERT_EQ(hits.hit[r] != 0, ray.hit.primitive != nullptr) << r;
    if (!hits.hit[r]) continue;
    ++hitLanes;
    EXPECT_EQ(hits.primitive[r], ray.hit.primitive);
    EXPECT_EQ(hits.distance[r], ray.hit.distance);
    EXPECT_EQ(hits.weight0[r], ray.hit.weights[0]);
    EXPECT_EQ(hits.weight1[r], ray.hit.weights[1]);
  }
  // Guards against a grid that misses the hair, where the comparisons above would pass without
  // testing any hit.
  EXPECT_GT(hitLanes, 4);
  EXPECT_EQ(hits.allMissed, 0);
  strand.collapse(&reg, 0);
}

TEST(HairStrand, BoxesHoldTheHairAndSplitAtThePlane) {
  StraightHair hair;
  StaticHairStrand strand;
  hair.attach(strand);
  StaticBox box;
  strand.getBBox(box);
  for (const Vector& k : hair.p)
    for (int c = 0; c < 3; ++c) {
      EXPECT_LE(box.pmin[c], k[c]);
      EXPECT_GE(box.pmax[c], k[c]);
    }
  EXPECT_NEAR(box.pmax[1], 0.1f, 1e-6f);
  StaticBox left, right;
  // The plane cuts segment 2, which runs from x = 2 to 3. Its end offsets are -0.5 and 0.5, so the
  // crossing lies at s = 0.5 and the point x = 2.5 enters both boxes; this makes them meet exactly
  // at the plane.
  strand.splitBBox(0, 2.5f, left, right);
  EXPECT_EQ(left.pmin[0], 0.0f);
  EXPECT_EQ(left.pmax[0], 2.5f);
  EXPECT_EQ(right.pmin[0], 2.5f);
  EXPECT_EQ(right.pmax[0], 4.0f);
  EXPECT_EQ(left.pmax[1], box.pmax[1]);

  RecordingRegistry<StaticBox> reg;
  strand.expand(&reg, 0);
  for (auto& [prim, id] : reg.inserted) {
    auto* seg = static_cast<StaticHairSegmentLine*>(prim);
    StaticBox sb;
    seg->getBBox(sb);
    const int k = seg->segmentIndex(id);
    EXPECT_EQ(sb.pmin[0], float(k));
    EXPECT_EQ(sb.pmax[0], float(k + 1));
    EXPECT_NEAR(sb.pmax[1], 0.1f, 1e-6f);
    StaticBox l, r;
    // The same clipping for one segment, cut a quarter of the way along; extents across the hair
    // stay as they were.
    seg->splitBBox(0, float(k) + 0.25f, l, r);
    EXPECT_EQ(l.pmin[0], float(k));
    EXPECT_EQ(r.pmax[0], float(k + 1));
    EXPECT_EQ(l.pmax[2], sb.pmax[2]);
  }
  strand.collapse(&reg, 0);
}

TEST(HairStrand, MovingSegmentsHitWhereTheHairIsAtTheRayTime) {
  // The hair of StraightHair moving by +1 in y per unit of time over [0.2, 0.8].
  StraightHair hair;
  std::vector<Vector> pRate(5, Vector(0.0f, 1.0f, 0.0f)), zero(5, Vector(0.0f, 0.0f, 0.0f));
  MovingHairStrand strand;
  strand.generator = &hair.generator;
  strand.knots = {hair.p.data(), hair.r1.data(), hair.r2.data(), pRate.data(), zero.data(), zero.data(), 0.2f, 0.8f};
  RecordingRegistry<MovingBox> reg;
  EXPECT_EQ(strand.expand(&reg, 0), 64);
  struct Case {
    float time;
    double y;
    bool hits;
  } cases[] = {{0.5f, 0.5, true}, {0.5f, 0.0, false}, {0.2f, 0.2, true}, {0.8f, 0.75, true}, {0.9f, 0.9, false},
               {0.1f, 0.1, false}};
  for (const Case& c : cases) {
    RayQuery ray = rayDown(1.5, c.y);
    ray.time = c.time;
    EXPECT_EQ(trace(reg, ray) != nullptr, c.hits) << c.time << " " << c.y;
    if (ray.hit.primitive) {
      auto* seg = static_cast<MovingHairSegmentLine*>(ray.hit.primitive);
      EXPECT_NEAR(seg->shadingNormal(ray).length(), 1.0f, 1e-5f);
    }
  }
  MovingBox box;
  strand.getBBox(box);
  EXPECT_EQ(box.tmin, 0.2f);
  EXPECT_EQ(box.tmax, 0.8f);
  const StaticBox at = box.at(0.8f);
  // The upper edge is 0.1 at time 0 and moves at rate 1, so at 0.8 it is 0.1 + 0.8 = 0.9.
  EXPECT_NEAR(at.pmax[1], 0.9f, 1e-6f);
  strand.collapse(&reg, 0);
}

}  // namespace
}  // namespace NUtils
