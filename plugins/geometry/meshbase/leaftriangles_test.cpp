// Leaf triangles: hits at the edges of what counts, moving triangles over their whole segment,
// bunches against single rays, box splits and the block pool under many threads.
#include "plugins/geometry/meshbase/leaftriangles.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

namespace NUtils {
namespace {

// Builds a ray that starts one unit above the plane z = 0 and points straight down, so the tests
// can expect a distance of exactly 1. The skip id -1 matches none of the render ids used here, and
// the interval 0 to 100 leaves room for each target. The time is not set, so tests on moving
// triangles must fill it in.
RayQuery rayAt(double x, double y, float dz = -1.0f, double z = 1.0) {
  RayQuery r;
  r.origin[0] = x;
  r.origin[1] = y;
  r.origin[2] = z;
  r.setDirection(0.0f, 0.0f, dz);
  r.segStart = 0.0;
  r.segEnd = 100.0;
  r.resetHit();
  r.skipId = -1;
  return r;
}

// The triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) with render id 7.
struct Fixture {
  TriangleList<StaticTriangle> list;
  StaticTriangle* t;
  Fixture() {
    t = newStaticTriangle(list, nullptr, 7);
    t->p[0] = Vector(0.0f, 0.0f, 0.0f);
    t->p[1] = Vector(1.0f, 0.0f, 0.0f);
    t->p[2] = Vector(0.0f, 1.0f, 0.0f);
  }
  // The list holds plain pointers and frees nothing, so the triangle must be deleted here. One
  // left behind would keep its block alive and break the test that expects the pools to end with
  // no blocks.
  ~Fixture() { delete t; }
};

// Runs single rays against one triangle, with each limit of a hit tried from both sides. On an
// edge one side value is 0, which counts as neither sign: at (0.5, 0) the three are -0.5, -0.5 and
// 0, so the ray hits. At (-1e-7, 0.5) one turns positive while the others stay negative, and mixed
// signs miss.
TEST(LeafTriangles, WhatCountsAsAHit) {
  Fixture f;
  struct Case {
    const char* name;
    RayQuery ray;
    int hit;
  };
  std::vector<Case> cases = {
      {"inside", rayAt(0.25, 0.25), 1},
      {"on an edge (v = 0)", rayAt(0.5, 0.0), 1},
      {"on the long edge (u + v = 1)", rayAt(0.5, 0.5), 1},
      {"on a corner", rayAt(1.0, 0.0), 1},
      {"just outside u", rayAt(-1e-7, 0.5), 0},
      {"just outside the long edge", rayAt(0.5, 0.5 + 1e-7), 0},
      {"from below, upwards", rayAt(0.25, 0.25, 1.0f, -1.0), 1},
  };
  // The ray runs within the plane z = 0 and across the triangle, yet it must miss: direction and
  // normal are perpendicular, so the divisor of the distance is 0 and is rejected before the
  // division.
  RayQuery parallel = rayAt(0.25, 0.25);
  parallel.setDirection(1.0f, 0.0f, 0.0f);
  parallel.origin[2] = 0.0;
  cases.push_back({"parallel to the plane", parallel, 0});
  RayQuery skipping = rayAt(0.25, 0.25);
  skipping.skipId = 7;
  cases.push_back({"leaving this triangle", skipping, 0});
  // Both interval ends are exclusive. Here t = 1 gives (1 - 0) * (1 - 1) = 0, which is not
  // negative, so the hit is dropped.
  RayQuery atEnd = rayAt(0.25, 0.25);
  atEnd.segEnd = 1.0;
  cases.push_back({"at the far end of the interval", atEnd, 0});
  RayQuery atStart = rayAt(0.25, 0.25);
  atStart.segStart = 1.0;
  atStart.segEnd = 5.0;
  cases.push_back({"at the near end of the interval", atStart, 0});
  // The interval test is a product, so the order of its ends does not matter: (1 - 5) * (1 - 0.5)
  // = -2 is negative, hence inside.
  RayQuery reversed = rayAt(0.25, 0.25);
  reversed.segStart = 5.0;
  reversed.segEnd = 0.5;
  cases.push_back({"inside an interval given backwards", reversed, 1});
  // A hit must be strictly nearer than the recorded one, so of two surfaces at equal distance the
  // first one tested stays.
  RayQuery atBest = rayAt(0.25, 0.25);
  atBest.hit.distance = 1.0;
  cases.push_back({"at the closest distance so far", atBest, 0});
  for (Case& c : cases) {
    EXPECT_EQ(f.t->intersect(c.ray), c.hit) << c.name;
    if (c.hit) {
      EXPECT_EQ(c.ray.hit.primitive, f.t) << c.name;
      EXPECT_EQ(c.ray.hit.hitId, 7) << c.name;
      EXPECT_DOUBLE_EQ(c.ray.hit.distance, 1.0) << c.name;
    }
  }
  // With corners at (0, 0), (1, 0) and (0, 1), u is x and v is y, so the point (0.25, 0.5) has
  // weights 1 - 0.25 - 0.5 = 0.25, then 0.25 and 0.5.
  RayQuery r = rayAt(0.25, 0.5);
  ASSERT_EQ(f.t->intersect(r), 1);
  EXPECT_FLOAT_EQ(r.hit.weights[0], 0.25f);
  EXPECT_FLOAT_EQ(r.hit.weights[1], 0.25f);
  EXPECT_FLOAT_EQ(r.hit.weights[2], 0.5f);
  Vector n;
  f.t->getGNormal(n, r);
  // The cross product of the edges (1, 0, 0) and (0, 1, 0) is (0, 0, 1), pointing against this
  // ray; the winding decides its sign, not the ray.
  EXPECT_EQ(n.z, 1.0f);
  EXPECT_EQ(f.t->getTypeCode(), 768);
}

// Rays through points of an edge two triangles share, each from its origin a double's rounding
// off the line through the point: every one that crosses the pair meets one of the two (the weights each triangle took
// from its own corner let some pass between them), flat, folded or wound alike.
TEST(LeafTriangles, ARayThroughASharedEdgeMeetsOneOfItsTriangles) {
  struct Case {
    const char* name;
    Vector p, q, a, b;  // the edge p q, the far corners of the triangles (p, q, a) and (q, p, b)
    bool sameWinding;   // the second wound (p, q, b)
  } cases[] = {
      {"flat", Vector(0.1f, 0.3f, 0.7f), Vector(1.3f, -0.2f, 0.7f), Vector(0.9f, 1.1f, 0.7f), Vector(0.2f, -1.0f, 0.7f),
       false},
      {"tilted", Vector(-0.333333f, 0.777777f, 0.1f), Vector(0.333333f, -0.111111f, 0.9f),
       Vector(0.6f, 0.9f, 0.3f), Vector(-0.7f, -0.4f, 0.5f), false},
      {"folded as a box's edge", Vector(1.0f, -1.0f, 1.0f / 3.0f), Vector(1.0f, 1.0f / 3.0f, -1.0f / 3.0f),
       Vector(1.0f, 1.0f, 1.0f), Vector(1.0f / 3.0f, -1.0f, -1.0f), false},
      {"wound alike", Vector(0.1f, 0.3f, 0.7f), Vector(1.3f, -0.2f, 0.7f), Vector(0.9f, 1.1f, 0.7f),
       Vector(0.2f, -1.0f, 0.7f), true},
  };
  // A fixed seed keeps the rays the same from run to run, so a miss can be reproduced.
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriangleList<StaticTriangle> list;
    StaticTriangle* first = newStaticTriangle(list, nullptr, 1);
    StaticTriangle* second = newStaticTriangle(list, nullptr, 2);
    first->p[0] = c.p;
    first->p[1] = c.q;
    first->p[2] = c.a;
    // Wound as (q, p, b), the second triangle runs along the shared edge the other way, which
    // gives the exactly negated side value. The case wound alike runs along it in the same
    // direction and gets the same value instead.
    second->p[0] = c.sameWinding ? c.p : c.q;
    second->p[1] = c.sameWinding ? c.q : c.p;
    second->p[2] = c.b;
    int missed = 0, crossing = 0;
    const int rays = 20000;
    for (int i = 0; i < rays; ++i) {
      const double s = unit(random);
      // The float corners are widened before they are subtracted, so the point is off the edge by
      // no more than double rounding.
      const double x[3] = {c.p.x + s * (double(c.q.x) - c.p.x), c.p.y + s * (double(c.q.y) - c.p.y),
                           c.p.z + s * (double(c.q.z) - c.p.z)};
      // From either side of the triangles.
      const Vector d = normalize(Vector(float(unit(random) - 0.5), float(unit(random) - 0.5), float(unit(random) - 0.5)));
      // A ray that only touches a fold's edge (both triangles on one side of it) may miss both.
      const Vector across = crossProduct(d, c.q - c.p);
      // The two dot products tell on which side of the plane through ray and edge each far corner
      // lies. Opposite signs mean the triangles cover both sides of the ray, so one of them has to
      // be hit; equal signs or a zero promise nothing.
      if (dot(across, c.a - c.p) * dot(across, c.b - c.p) >= 0.0) continue;
      ++crossing;
      RayQuery ray = rayAt(0.0, 0.0);
      ray.setDirection(d.x, d.y, d.z);
      // Steps back along the direction as the ray stores it, not along d, so that the ray's own
      // line passes through x even if storing changed the components.
      for (int k = 0; k < 3; ++k) ray.origin[k] = x[k] - 3.0 * double(ray.direction[k]);
      // Both calls share one ray record, so a hit of the first triangle can hide the second at the
      // same distance. The sum may therefore be 1 or 2, and only 0 is a gap.
      const int hits = first->intersect(ray) + second->intersect(ray);
      missed += hits == 0;
    }
    // Guards against a test that passes because nearly every ray was skipped: over 5000 of the
    // 20000 must cross.
    EXPECT_GT(crossing, rays / 4);
    EXPECT_EQ(missed, 0) << "of " << crossing << " rays";
    delete first;
    delete second;
  }
}

// Gives the same rays to the bunch form and to the single form and expects equal results, bit for
// bit, in each listed lane. Origins range a little beyond the triangle so that hits and misses
// both occur.
TEST(LeafTriangles, BunchesHitWhatSingleRaysHit) {
  Fixture f;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> u(-0.2f, 1.2f);
  RayBunch rays{};
  double a[kBunchLanes], b[kBunchLanes];
  std::vector<RayQuery> singles;
  for (int r = 0; r < kBunchLanes; ++r) {
    rays.originX[r] = u(random);
    rays.originY[r] = u(random);
    rays.originZ[r] = 1.0f + u(random);
    rays.directionX[r] = 0.1f * u(random);
    rays.directionY[r] = 0.1f * u(random);
    rays.directionZ[r] = -1.0f;
    // Every ninth lane carries the triangle's own id and so must miss wherever it points.
    rays.skipId[r] = r % 9 == 0 ? 7 : -1;
    // With a z direction of -1 the plane z = 0 is met at t = originZ, between 0.8 and 2.2, so a
    // start of 1.5 rejects some of these lanes and keeps others.
    a[r] = r % 5 == 0 ? 1.5 : 0.0;  // some intervals end before the triangle
    b[r] = 100.0;
    RayQuery q;
    q.origin[0] = rays.originX[r];
    q.origin[1] = rays.originY[r];
    q.origin[2] = rays.originZ[r];
    q.setDirection(rays.directionX[r], rays.directionY[r], rays.directionZ[r]);
    q.segStart = a[r];
    q.segEnd = b[r];
    q.resetHit();
    q.skipId = rays.skipId[r];
    singles.push_back(q);
  }
  // One list holds all lanes in order, the other only 1, 4, 7 and so on, to show that lanes are
  // addressed by their listed number and not by their position in the list.
  std::vector<uint8_t> dense, sparse;
  for (int r = 0; r < kBunchLanes; ++r) {
    dense.push_back(uint8_t(r));
    if (r % 3 == 1) sparse.push_back(uint8_t(r));
  }
  for (const auto* lanes : {&dense, &sparse}) {
    HitBunch hits{};
    // The zeroed record would put the nearest hit at distance 0, and nothing could be nearer; the
    // distances must start large.
    for (double& d : hits.distance) d = 1e18;
    const int any = f.t->intersectBunch(rays, hits, a, b, lanes->data(), int(lanes->size()));
    int count = 0;
    for (uint8_t r : *lanes) {
      // Works on a copy, since a hit writes into the ray and the second lane list needs the record
      // still empty.
      RayQuery q = singles[r];
      const int hit = f.t->intersect(q);
      count += hit;
      ASSERT_EQ(hits.hit[r], hit) << int(r);
      if (!hit) continue;
      EXPECT_EQ(hits.distance[r], q.hit.distance);
      EXPECT_EQ(hits.weight0[r], q.hit.weights[0]);
      EXPECT_EQ(hits.weight1[r], q.hit.weights[1]);
      EXPECT_EQ(hits.weight2[r], q.hit.weights[2]);
      EXPECT_EQ(hits.primitive[r], f.t);
      EXPECT_EQ(hits.hitId[r], 7);
    }
    // At least two hits and at least one miss, so that neither outcome goes untested.
    EXPECT_GT(count, 1);
    EXPECT_LT(count, int(lanes->size()));
    EXPECT_EQ(any, count > 0 ? 1 : 0);
    // Lanes left out of the list must stay untouched.
    for (int r = 0; r < kBunchLanes; ++r) {
      if (lanes == &sparse && r % 3 != 1) {
        EXPECT_EQ(hits.hit[r], 0);
      }
    }
  }
}

// The first triangle slides 2 units along x over times 0 to 1. At time 0.5 and y = 0.25 it covers
// x from 1 to 1.75, so x = 1.25 hits. Times just outside the segment miss although the
// extrapolated triangle would still lie under the ray.
TEST(LeafTriangles, MovingTrianglesOverTheirSegment) {
  TriangleList<MovingTriangle> list;
  MovingTriangle* m = newMovingTriangle(list, nullptr, 3);
  const Vector start[3] = {Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f)};
  const Vector end[3] = {Vector(2.0f, 0.0f, 0.0f), Vector(3.0f, 0.0f, 0.0f), Vector(2.0f, 1.0f, 0.0f)};
  m->set(start, end, 0.0f, 1.0f);
  struct Case {
    float time;
    double x;
    int hit;
  };
  for (const Case& c : {Case{0.0f, 0.25, 1}, Case{0.0f, 2.25, 0}, Case{1.0f, 2.25, 1}, Case{1.0f, 0.25, 0},
                        Case{0.5f, 1.25, 1}, Case{1.0001f, 2.25, 0}, Case{-0.0001f, 0.25, 0}}) {
    RayQuery r = rayAt(c.x, 0.25);
    r.time = c.time;
    EXPECT_EQ(m->intersect(r), c.hit) << c.time << " " << c.x;
  }
  MovingBox box;
  m->getBBox(box);
  EXPECT_EQ(box.tmin, 0.0f);
  EXPECT_EQ(box.tmax, 1.0f);
  EXPECT_EQ(box.velocity.pmin[0], 2.0f);
  EXPECT_EQ(box.base.pmax[0], 1.0f);
  // Moving 2 units over times 2 to 4 is a velocity of 1, so the base at time 0 is 0 - 1 * 2 = -2
  // and the corner at time 3 is -2 + 3 = 1.
  MovingTriangle* later = newMovingTriangle(list, nullptr, 4);
  later->set(start, end, 2.0f, 4.0f);
  EXPECT_EQ(later->base[0].x, -2.0f);  // extrapolated to time 0
  EXPECT_EQ(later->cornerAt(0, 3.0f).x, 1.0f);
  // New triangles go in at the head, so last stays at the first one made.
  EXPECT_EQ(list.head, later);
  EXPECT_EQ(list.last, m);
  EXPECT_EQ(later->next, m);
  Vector n;
  RayQuery r = rayAt(0, 0);
  r.time = 0.5f;
  later->getGNormal(n, r);
  EXPECT_EQ(n.z, 1.0f);
  delete later;
  delete m;
}

TEST(LeafTriangles, SplitsClampBothHalvesToThePlane) {
  Fixture f;
  StaticBox left, right;
  // The long edge crosses x = 0.5 at y = 0.5. The left part keeps corner 2 and reaches y = 1,
  // while the right part has only corner 1 and the two crossings.
  f.t->splitBBox(0, 0.5f, left, right);
  EXPECT_EQ(left.pmin[0], 0.0f);
  EXPECT_EQ(left.pmax[0], 0.5f);
  EXPECT_EQ(left.pmax[1], 1.0f);
  EXPECT_EQ(right.pmin[0], 0.5f);
  EXPECT_EQ(right.pmax[0], 1.0f);
  EXPECT_FLOAT_EQ(right.pmax[1], 0.5f);  // the crossing of the long edge
  // Wholly on one side: the other half is empty but for its clamped bound.
  f.t->splitBBox(1, 2.0f, left, right);
  // The bound facing the plane is set to the plane itself, 2, although the triangle ends at y = 1.
  EXPECT_EQ(left.pmax[1], 2.0f);
  EXPECT_EQ(left.pmin[1], 0.0f);
  EXPECT_EQ(right.pmin[1], 2.0f);
  EXPECT_EQ(right.pmax[1], -1e20f);
  EXPECT_EQ(right.pmin[0], 1e20f);

  TriangleList<MovingTriangle> list;
  MovingTriangle* m = newMovingTriangle(list, nullptr, 3);
  const Vector start[3] = {Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f)};
  const Vector end[3] = {Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 5.0f, 0.0f)};
  m->set(start, end, 0.0f, 1.0f);
  MovingBox ml, mr;
  m->splitBBox(4 + 1, 2.0f, ml, mr);  // the velocity box on y: corner 2 moves at 4 per unit
  // Corners 0 and 1 rest and corner 2 moves at 4, so the cut at 2 falls halfway along its edges.
  // The right part keeps corner 2, whose base y of 1 is its upper base bound.
  EXPECT_EQ(ml.velocity.pmax[1], 2.0f);
  EXPECT_EQ(mr.velocity.pmin[1], 2.0f);
  EXPECT_EQ(mr.velocity.pmax[1], 4.0f);
  EXPECT_EQ(mr.tmin, 0.0f);
  EXPECT_EQ(mr.tmax, 1.0f);
  EXPECT_FLOAT_EQ(mr.base.pmax[1], 1.0f);
  delete m;
}

// Follows the block count while one block fills, spills into a second and drains. The expected
// counts need a pool without partly filled blocks at the start, since free slots there would be
// used up first.
TEST(LeafTriangles, BlocksGoWithTheirLastTriangle) {
  BlockPool& pool = StaticTriangle::pool();
  const int before = pool.blockCount();
  const int perBlock = pool.capacity();
  ASSERT_GT(perBlock, 100);
  TriangleList<StaticTriangle> list;
  std::vector<StaticTriangle*> made;
  for (int i = 0; i < perBlock + 1; ++i) made.push_back(newStaticTriangle(list, nullptr, i));
  EXPECT_EQ(pool.blockCount(), before + 2);
  delete made.back();  // the only one of the second block
  made.pop_back();
  EXPECT_EQ(pool.blockCount(), before + 1);
  // Opens one slot in a full block; the next allocation must take it rather than start another
  // block.
  delete made[5];
  made[5] = newStaticTriangle(list, nullptr, 5);  // reuses the released slot
  EXPECT_EQ(pool.blockCount(), before + 1);
  for (StaticTriangle* t : made) delete t;
  EXPECT_EQ(pool.blockCount(), before);
  // Allocates once more after the pool has drained, which would fail if the pool still pointed at
  // a freed block.
  made.clear();
  made.push_back(newStaticTriangle(list, nullptr, 0));
  EXPECT_EQ(pool.blockCount(), before + 1);
  delete made[0];
  EXPECT_EQ(pool.blockCount(), before);
}

// Eight threads share the two static pools, while each keeps its own lists because pushing onto a
// list takes no lock.
TEST(LeafTriangles, ManyThreadsAllocateAndRelease) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      std::mt19937 random{uint32_t(t)};
      TriangleList<StaticTriangle> list;
      TriangleList<MovingTriangle> moving;
      std::vector<StaticTriangle*> held;
      std::vector<MovingTriangle*> heldMoving;
      for (int step = 0; step < 20000; ++step) {
        if (held.size() < 3000 && random() % 3 != 0) {
          StaticTriangle* s = newStaticTriangle(list, nullptr, t);
          // Stamps the slot with the thread's number. If two threads were ever handed the same
          // slot, one stamp would overwrite the other and the check before the delete would abort.
          s->p[0] = Vector(float(t), 0.0f, 0.0f);
          held.push_back(s);
          heldMoving.push_back(newMovingTriangle(moving, nullptr, t));
        } else if (!held.empty()) {
          const size_t k = random() % held.size();
          if (held[k]->p[0].x != float(t) || held[k]->id != t) std::abort();
          delete held[k];
          delete heldMoving[k];
          // Fills the gap with the last entry in both vectors alike, so that index k keeps naming
          // a pair made together.
          held[k] = held.back();
          held.pop_back();
          heldMoving[k] = heldMoving.back();
          heldMoving.pop_back();
        }
      }
      for (StaticTriangle* s : held) delete s;
      for (MovingTriangle* m : heldMoving) delete m;
    });
  }
  for (std::thread& t : threads) t.join();
  // Expects exactly zero rather than a difference, so it also relies on the other tests having
  // deleted their triangles.
  EXPECT_EQ(StaticTriangle::pool().blockCount(), 0);
  EXPECT_EQ(MovingTriangle::pool().blockCount(), 0);
}

}  // namespace
}  // namespace NUtils
