/*
 * Checks that a fur face gives the same hairs and ids after collapsing and expanding again, that
 * its boxes hold those hairs, and that traced rays meet them. The first tests drive a face
 * directly through a recording registry and compare its strands with hairs generated separately
 * from the same settings; the later ones put faces into a ray server. Faces borrow the source and
 * the mapper, so each test declares those first. The last test exercises the pool alone.
 */
#include "plugins/geometry/hair/fur_faces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/shading/core_rayserver.h"
#include "plugins/geometry/hair/hair_test_kit.h"

namespace NUtils {
namespace {

// Makes the generator drop each hair whose density draw is 0.5 or more, so that culling takes
// place.
struct HalfDensity : HairMapper {
  float mapDensity(const FurFace&, const Vector&, const Vector&, const Vector&) const override { return 0.5f; }
};

// A right triangle in the plane z = 0 with its normals along +z, so hairs without bend or gravity
// grow straight up from z = 0. The face index goes into the seeds of the hairs.
FurFace face() {
  FurFace f;
  f.faceIndex = 4;
  f.v[0] = Vector(0.0f, 0.0f, 0.0f);
  f.v[1] = Vector(1.0f, 0.0f, 0.0f);
  f.v[2] = Vector(0.0f, 1.0f, 0.0f);
  for (Vector& n : f.n) n = Vector(0.0f, 0.0f, 1.0f);
  return f;
}

FurSettings bentFur() {
  FurSettings s;
  s.lengthBase = 2.0f;
  s.thicknessBase = 0.05f;
  s.bend = 0.3f;
  s.hairKnots = 5;
  return s;
}

// Every strand's id and its knot data.
std::map<int, std::vector<Vector>> strandsOf(const StaticFurFace& f) {
  // The copy is needed because collapse gives the elements back to the pool. With 5 knots, the 15
  // vectors from knots.p cover the knots and both radius arrays.
  std::map<int, std::vector<Vector>> out;
  for (auto* s = f.firstStrand(); s; s = static_cast<StaticHairStrand*>(s->next))
    out[s->id] = std::vector<Vector>(s->knots.p, s->knots.p + 15);
  return out;
}

TEST(FurFace, CollapseThenExpandGivesTheSameIdsAndHairs) {
  const HalfDensity mapper;
  FurHairSource source(bentFur(), &mapper, false);
  StaticFurFace f(&source, face(), nullptr, 0.0f, 0.0f, 40);
  RecordingRegistry<StaticBox> reg;
  // A start other than 0 shows that strand ids count from the reserved base.
  reg.nextId = 1000;
  const int bytes = f.expand(&reg, 0);
  const auto first = strandsOf(f);
  // Ids are reserved for all 40 hairs before the culled ones are dropped.
  EXPECT_EQ(reg.nextId, 1040);
  // About 20 of the 40 hairs should survive; the wide limits avoid depending on the exact draws.
  EXPECT_GT(first.size(), 5u);
  EXPECT_LT(first.size(), 35u);
  EXPECT_EQ(bytes, int(first.size()) * (44 + 36 * 5));
  EXPECT_EQ(reg.inserted.size(), first.size());
  for (auto& [id, knots] : first) {
    EXPECT_GE(id, 1000);
    EXPECT_LT(id, 1040);
  }
  reg.newRayId();  // other geometry takes ids in between
  EXPECT_EQ(f.collapse(&reg, 0), bytes);
  EXPECT_TRUE(reg.inserted.empty());
  // The face has to keep its base of 1000 here: ids from a fresh reservation would not be found by
  // the lookup in second.
  f.expand(&reg, 0);
  const auto second = strandsOf(f);
  ASSERT_EQ(second.size(), first.size());
  for (auto& [id, knots] : first)
    EXPECT_EQ(0, std::memcmp(knots.data(), second.at(id).data(), knots.size() * sizeof(Vector))) << id;
  // A strand's hair index is its id less the face's base.
  for (auto* s = f.firstStrand(); s; s = static_cast<StaticHairStrand*>(s->next)) {
    std::vector<Vector> p(5);
    // Null radii leave out only the last draw, which comes after the knots, so the knots must
    // agree byte for byte.
    ASSERT_TRUE(generateFurHair(source.settings, mapper, f.start, f.hairIndexOf(*s), p.data(), nullptr, nullptr));
    EXPECT_EQ(0, std::memcmp(p.data(), s->knots.p, 5 * sizeof(Vector)));
  }
  f.collapse(&reg, 0);
}

TEST(FurFace, BoxHoldsEveryKnotAndSplitsInsideIt) {
  const HairMapper mapper;
  FurHairSource source(bentFur(), &mapper, false);
  StaticFurFace f(&source, face(), nullptr, 0.0f, 0.0f, 25);
  StaticBox box;
  f.getBBox(box);
  ASSERT_TRUE(box.isValid());
  RecordingRegistry<StaticBox> reg;
  f.expand(&reg, 0);
  for (auto* s = f.firstStrand(); s; s = static_cast<StaticHairStrand*>(s->next))
    for (int k = 0; k < 5; ++k)
      for (int c = 0; c < 3; ++c) {
        EXPECT_GE(s->knots.p[k][c], box.pmin[c]);
        EXPECT_LE(s->knots.p[k][c], box.pmax[c]);
      }
  f.collapse(&reg, 0);
  // Axis 2 is z, along which the hairs mostly grow, so a plane halfway up leaves hair on both
  // sides.
  const float mid = 0.5f * (box.pmin[2] + box.pmax[2]);
  StaticBox left, right;
  // The face is collapsed by now; splitBBox generates the hairs itself and needs no strands.
  f.splitBBox(2, mid, left, right);
  ASSERT_TRUE(left.isValid());
  ASSERT_TRUE(right.isValid());
  EXPECT_EQ(left.pmax[2], mid);
  EXPECT_EQ(right.pmin[2], mid);
  for (int c = 0; c < 3; ++c) {
    EXPECT_GE(left.pmin[c], box.pmin[c] - 1e-6f);
    EXPECT_LE(right.pmax[c], box.pmax[c] + 1e-6f);
  }

  FurSettings none = bentFur();
  none.perFace = 0;
  FurHairSource bald(none, &mapper, false);
  StaticFurFace empty(&bald, face(), nullptr, 0.0f, 0.0f, furHairCount(none, face(), {}));
  // The box still holds the bounds of the previous face, so this also shows that getBBox resets
  // it.
  empty.getBBox(box);
  EXPECT_FALSE(box.isValid());
  EXPECT_EQ(empty.expand(&reg, 0), 0);
  EXPECT_TRUE(reg.inserted.empty());
}

TEST(FurFace, MovingFaceHairsFollowTheFace) {
  const HairMapper mapper;
  FurHairSource source(bentFur(), &mapper, true);
  FurFace end = face();
  // Only the vertices move, by 1 along z; the normals stay the same.
  for (Vector& v : end.v) v = v + Vector(0.0f, 0.0f, 1.0f);
  MovingFurFace f(&source, face(), &end, 0.0f, 1.0f, 10);
  MovingBox box;
  f.getBBox(box);
  ASSERT_TRUE(box.isValid());
  RecordingRegistry<MovingBox> reg;
  // The default mapper has density 1, so all 10 hairs are expected: 10 * 424 = 4240.
  EXPECT_EQ(f.expand(&reg, 0), 10 * (64 + 72 * 5));
  int strands = 0;
  for (auto* s = f.firstStrand(); s;
       s = static_cast<MovingHairStrand*>(s->next), ++strands) {
    std::vector<Vector> a(5), b(5);
    const int i = s->id - f.strandBase;
    generateFurHair(source.settings, mapper, face(), i, a.data(), nullptr, nullptr);
    generateFurHair(source.settings, mapper, end, i, b.data(), nullptr, nullptr);
    for (float t : {0.0f, 0.5f, 1.0f}) {
      const StaticBox at = box.at(t);
      for (int k = 0; k < 5; ++k) {
        // The interval is [0, 1], so the stored knots are those of the start face and the rates
        // are the whole way to the end face. At t = 0.5 a knot must lie halfway between the two
        // static hairs of the same index.
        const Vector p = s->knots.p[k] + s->knots.pRate[k] * t;
        const Vector expected = a[k] + (b[k] - a[k]) * t;
        EXPECT_NEAR((p - expected).length(), 0.0f, 1e-5f);
        for (int c = 0; c < 3; ++c) {
          EXPECT_GE(p[c], at.pmin[c] - 1e-5f);
          EXPECT_LE(p[c], at.pmax[c] + 1e-5f);
        }
      }
    }
  }
  EXPECT_EQ(strands, 10);
  f.collapse(&reg, 0);
}

TEST(FurFace, TheRayServerExpandsFacesAndStrandsWhereRaysReachThem) {
  // Straight hairs of length 2 along z on two faces; rays across each hair's middle hit it there.
  FurSettings s;
  s.lengthBase = 2.0f;
  s.thicknessBase = 0.02f;
  s.hairKnots = 4;
  s.perFace = 6;
  const HairMapper mapper;
  FurHairSource source(s, &mapper, false);
  FurFace a = face(), b = face();
  b.faceIndex = 5;
  // With its other two corners shared with a, this face completes the unit square.
  b.v[0] = Vector(1.0f, 1.0f, 0.0f);
  std::vector<std::unique_ptr<StaticFurFace>> faces;
  faces.push_back(std::make_unique<StaticFurFace>(&source, a, nullptr, 0.0f, 0.0f, 6));
  faces.push_back(std::make_unique<StaticFurFace>(&source, b, nullptr, 0.0f, 0.0f, 6));
  CoreRayServer server;
  for (auto& f : faces) server.addStaticPrimitive(f.get(), nullptr, server.newRayId());
  server.buildAccelerators(2, nullptr, nullptr, nullptr);
  int hits = 0;
  for (auto& f : faces) {
    for (int i = 0; i < 6; ++i) {
      std::vector<Vector> p(4);
      ASSERT_TRUE(generateFurHair(s, mapper, f->start, i, p.data(), nullptr, nullptr));
      // The ray starts 5 before the root in y, at half the hair's length of 2, so its own hair
      // should answer at distance 5 with a hair coordinate of 0.5.
      RayQuery ray;
      ray.origin[0] = p[0].x;
      ray.origin[1] = double(p[0].y) - 5.0;
      ray.origin[2] = 1.0;
      ray.setDirection(0.0f, 1.0f, 0.0f);
      struct First : IntersectCallback {
        int onIntersection(RayQuery&, int, int) override { return 0; }
      } first;
      // A single miss is tolerated; the count after the loops makes sure that enough rays hit.
      if (!server.traceRay(ray, 0, &first, 0.0)) continue;
      // The hit primitive is a segment of a strand, so both the face and the strand must have
      // expanded.
      auto* seg = dynamic_cast<StaticHairSegmentLine*>(ray.hit.primitive);
      ASSERT_NE(seg, nullptr);
      // The hit lies on the hair of the strand that was hit (maybe another in front of this one).
      const Vector root = seg->strand->knots.p[0];
      const double y = ray.origin[1] + ray.hit.distance;
      EXPECT_NEAR(root.x, ray.origin[0], 0.03);
      EXPECT_NEAR(root.y, y, 0.03);
      EXPECT_NEAR(seg->hairCoordinateAt(ray.hit.hitId, ray.hit.param), 0.5f, 0.02f);
      auto* owner = static_cast<RayTreePrimitive*>(seg->strand->owner);
      EXPECT_TRUE(owner == faces[0].get() || owner == faces[1].get());
      // A hit counts only if the strand belongs to this face and lies within 0.03 of the expected
      // distance.
      hits += owner == f.get() && std::fabs(ray.hit.distance - 5.0) < 0.03;
    }
  }
  // A ray may meet another hair first; many meet their own.
  EXPECT_GE(hits, 4);
  EXPECT_GT(server.expandedPrimitiveCount(), 0);
  server.releaseAccelerators();
  server.clearAll();
}

TEST(FurFace, MovingFurInTheRayServerIsWhereTheFaceIsAtTheRayTime) {
  // Straight hairs along z on a face moving by 2 in x over the interval; a ray along y at the
  // height of the hairs' middle meets a hair only at times when the fur has reached it.
  FurSettings s;
  s.lengthBase = 2.0f;
  s.thicknessBase = 0.05f;
  s.hairKnots = 3;
  const HairMapper mapper;
  FurHairSource source(s, &mapper, true);
  FurFace end = face();
  for (Vector& v : end.v) v = v + Vector(2.0f, 0.0f, 0.0f);
  // With a single hair no other one can answer a ray that is meant to miss.
  MovingFurFace f(&source, face(), &end, 0.0f, 1.0f, 1);
  std::vector<Vector> p(3);
  ASSERT_TRUE(generateFurHair(s, mapper, face(), 0, p.data(), nullptr, nullptr));
  CoreRayServer server;
  server.addMovingPrimitive(&f, nullptr, server.newRayId());
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  // The hair moves by 2 over the interval, so at time 0.5 it stands 1.0 from its start. The last
  // two cases aim where it is not: 1.0 ahead at time 0, and at its old place at time 1.
  struct Case {
    float time;
    double x;
    bool hits;
  } cases[] = {{0.0f, p[0].x, true}, {0.5f, p[0].x + 1.0, true}, {1.0f, p[0].x + 2.0, true},
               {0.0f, p[0].x + 1.0, false}, {1.0f, p[0].x, false}};
  struct First : IntersectCallback {
    int onIntersection(RayQuery&, int, int) override { return 0; }
  } first;
  for (const Case& c : cases) {
    RayQuery ray;
    ray.origin[0] = c.x;
    ray.origin[1] = double(p[0].y) - 5.0;
    ray.origin[2] = 1.0;
    ray.time = c.time;
    ray.setDirection(0.0f, 1.0f, 0.0f);
    EXPECT_EQ(server.traceRay(ray, 0, &first, 0.0) != 0, c.hits) << c.time << " " << c.x;
    if (c.hits) {
      // The tolerance of 0.06 leaves room for the hair's thickness of 0.05, as the ray meets its
      // surface before its axis.
      EXPECT_NEAR(ray.hit.distance, 5.0, 0.06) << c.time;
    }
  }
  server.releaseAccelerators();
  server.clearAll();
}

TEST(HairDataPool, ReusesFreedElementsAndGrowsByBlocks) {
  HairDataPool pool(40);
  std::vector<void*> taken;
  // Five more than one block holds, so a second block has to be opened.
  for (int i = 0; i < HairDataPool::kBlockElements + 5; ++i) taken.push_back(pool.allocate());
  for (size_t i = 1; i < taken.size(); ++i) EXPECT_NE(taken[i], taken[i - 1]);
  pool.release(taken[3]);
  pool.release(nullptr);
  // The null release in between must leave the list alone, so the element freed last comes back
  // first.
  EXPECT_EQ(pool.allocate(), taken[3]);
  std::memset(pool.allocate(), 0xab, 40);
  // Clearing while elements are still taken is allowed; their pointers must not be used
  // afterwards.
  pool.clear();
}

}  // namespace
}  // namespace NUtils
