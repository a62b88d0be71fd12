/*
 * Checks the ray context by calling it on small hand-made set-ups and comparing the fields it
 * leaves behind. A helper sets up a ray whose direction has length 2, so that a mix-up of the unit
 * and the unnormalised direction shows; a fixture adds a hit, a continuation link and a child
 * context. The tests follow the order of a path: ray, hit, continuation, volume stack and samples,
 * and last a spawn through real ray bins. Several fill fields with stale values first, because a
 * set-up has to clear what an earlier ray left in the context.
 */
#include "plugins/engines/rt/raycontext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "plugins/engines/rt/imagesamples.h"
#include "plugins/engines/rt/packets.h"
#include "plugins/engines/rt/quasirandom.h"

namespace NUtils {
namespace {

// The tolerance of 1e-5 is absolute and per component, so it suits vectors of about unit size. The
// text in `what` tells apart failures that would otherwise point at the same three lines.
void expectVec(const Vector& v, float x, float y, float z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-5f) << what;
  EXPECT_NEAR(v.y, y, 1e-5f) << what;
  EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

// A ray from (1, 2, 3) along unnormalised (0, 0, -2) with unit derivatives.
void setTestRay(RTRay& r) {
  TraceRay ray;
  ray.p = TracePoint(1.0, 2.0, 3.0);
  // The length 2 scales distances: distance t lies at z = 3 - 2t, so the maximum distance 5 ends
  // at z = -7 and a hit at distance 4 lies at z = -5. The expected values of the tests below build
  // on this.
  ray.dir = Vector(0.0f, 0.0f, -2.0f);
  const Vector derivs[4] = {Vector(0.1f, 0.0f, 0.0f), Vector(0.0f, 0.1f, 0.0f), Vector(0.01f, 0.0f, 0.0f),
                            Vector(0.0f, 0.01f, 0.0f)};
  r.setRay(10.5, 20.5, ray, 0x1, 0.0, 5.0, 0.25, derivs, Color(0.5f, 0.5f, 0.5f));
}

TEST(RTRay, SetRayTakesAMissOnTheNewRay) {
  RTRay r;
  // These values stand for an earlier ray in the same context. All but the path weight have to be
  // gone after the set-up; the parent pointing at the context itself would make a loop if it
  // stayed.
  r.rayLevel = 3;
  r.parent = &r;
  r.pathWeight = 0.25f;
  r.rayProb = 0.5f;  // the density of a GI bounce the context carried before
  setTestRay(r);
  EXPECT_EQ(r.rayLevel, 0);
  EXPECT_EQ(r.rayProb, 1e18f) << "a light the new ray meets takes it whole";
  EXPECT_EQ(r.parent, nullptr);
  EXPECT_EQ(r.pathWeight, 0.25f) << "the path weight stays";
  EXPECT_EQ(r.rayFlags & 1, 1);
  expectVec(r.dir, 0.0f, 0.0f, -1.0f, "dir");
  EXPECT_EQ(r.hitKind, 0);
  EXPECT_EQ(r.hitDistance, 5.0);
  // The far end of the unnormalised direction times the maximum distance.
  EXPECT_DOUBLE_EQ(r.point.z, 3.0 - 2.0 * 5.0);
  EXPECT_DOUBLE_EQ(r.point.x, 1.0);
  expectVec(r.normal, 0.0f, 0.0f, 1.0f, "normal faces back along the ray");
  expectVec(r.gnormal, 0.0f, 0.0f, 1.0f, "gnormal");
  expectVec(r.surfaceDx, 0.1f, 0.0f, 0.0f, "miss differentials are the origin's");
  EXPECT_EQ(r.filter.r, 0.5f);
  EXPECT_EQ(r.imagePos[0], 10.5);

  TraceRay tiny;
  tiny.dir = Vector(1e-13f, 0.0f, 0.0f);
  // Runs on the context that the first set-up filled, so the zero expected for dDdx shows that
  // null derivatives clear the old 0.01 rather than leave it in place.
  r.setRay(0, 0, tiny, 0, 0.0, 1.0, 0.0, nullptr, Color(1.0f, 1.0f, 1.0f));
  expectVec(r.dir, 0.0f, 0.0f, 0.0f, "a direction shorter than 1e-12 becomes zero");
  expectVec(r.dDdx, 0.0f, 0.0f, 0.0f, "no derivatives: zero");
}

// Each row gives the same ray a hit at distance 4 and varies the normal and the hit kind. The
// differential dP is moved along the ray into the tangent plane: t = -(dP . n) / (dir . n), then
// dP + dir t. The clamp in the last row bounds that division when the ray nearly lies in the
// plane.
TEST(RTRay, HitsProjectTheirDifferentials) {
  const struct {
    const char* name;
    int kind;
    Vector gnormal;
    int backSide;
    Vector dx;  // expected surface differential in x
  } cases[] = {
      // dP = (0.1, 0, 0) + r (0.01, 0, 0) with r = 4 x 2 = 8: (0.18, 0, 0), already in the plane z = const.
      {"facing hit", 1, Vector(0.0f, 0.0f, 2.0f), 0, Vector(0.18f, 0.0f, 0.0f)},
      {"back-facing hit", 1, Vector(0.0f, 0.0f, -1.0f), 1, Vector(0.18f, 0.0f, 0.0f)},
      // Kind 2 keeps the unprojected differential even on a tilted plane.
      {"kind 2", 2, Vector(1.0f, 0.0f, 1.0f), 0, Vector(0.18f, 0.0f, 0.0f)},
      // Tilted plane n = (1, 0, 1)/sqrt2: dn = -1/sqrt2, t = -(0.18/sqrt2)/dn = 0.18, dP + dir t.
      {"tilted", 1, Vector(1.0f, 0.0f, 1.0f), 0, Vector(0.18f, 0.0f, -0.18f)},
      // A grazing plane n = (1, 0, 1e-6): dn is clamped to -0.0001, t = 0.18 / 0.0001.
      {"grazing", 1, Vector(1.0f, 0.0f, 1e-6f), 0, Vector(0.18f, 0.0f, -1800.0f)},
  };
  for (const auto& c : cases) {
    RTRay r;
    setTestRay(r);
    IntersectionData data;
    data.distance = 4.0;
    // The point agrees with the distance: 3 - 2 x 4 = -5 along the unnormalised direction.
    data.point = TracePoint(1.0, 2.0, -5.0);
    // The table's normals are mostly not of unit length, which gives the length checks below
    // something to prove.
    data.normal = c.gnormal;
    data.gnormal = c.gnormal;
    r.normalFlipped = 1;
    r.setRayResult(c.kind, &data, 0);
    EXPECT_EQ(r.hitKind, c.kind) << c.name;
    EXPECT_EQ(r.hitMark, 1) << c.name;
    EXPECT_EQ(r.normalFlipped, 0) << c.name;
    EXPECT_EQ(r.backSide, c.backSide) << c.name;
    EXPECT_NEAR(r.gnormal.length(), 1.0f, 1e-6f) << c.name;
    EXPECT_NEAR(r.normal.length(), 1.0f, 1e-6f) << c.name;
    EXPECT_NEAR(r.surfaceDx.x, c.dx.x, 1e-4f) << c.name;
    // The tolerance grows with the expected value: the grazing row's -1800 allows about 1.8, while
    // a row expecting 0 allows 1e-4.
    EXPECT_NEAR(r.surfaceDx.z, c.dx.z, std::fabs(c.dx.z) * 1e-3f + 1e-4f) << c.name;
  }
}

// A parent at depth 1 with a hit, its continuation link and a child context to hand out.
struct SpawnFixture {
  // Hands out one fixed context, so a spawn can be tested without packets or bins. Its threshold
  // keeps the default -1, below any continuation weight of zero or more, unless a test sets it.
  struct Link : RTRayCallback {
    RTRay* next = nullptr;
    RTRay* newRay() override { return next; }
  } link;
  RTRay parent;
  std::unique_ptr<RTRay> child = std::make_unique<RTRay>();
  // Words 7 and 8 are the seeds of the sample sequence. The parent keeps a pointer to this array
  // and to the link above, so the fixture has to outlive the use of its contexts.
  uint32_t sample[9] = {0, 0, 0, 0, 0, 0, 0, 17, 23};
  SpawnFixture() {
    setTestRay(parent);
    IntersectionData data;
    data.distance = 4.0;
    data.point = TracePoint(1.0, 2.0, -5.0);
    data.normal = Vector(0.0f, 0.0f, 1.0f);
    data.gnormal = Vector(0.0f, 0.0f, 1.0f);
    // Face 2 of a mesh whose faces take the ray ids from 7: the trees know it as 9.
    data.faceIndex = 2;
    data.hitId = 9;
    parent.setRayResult(1, &data, 0);
    // Depth, link and sample state come after the ray's set-up, because setRay clears the depths
    // and the link.
    parent.rayLevel = 1;
    parent.link = &link;
    parent.sampleRecord = sample;
    parent.sampleCounter = 4;
    link.next = child.get();
  }
};

TEST(RTRay, ContinuationByThreshold) {
  // The spawn colour is (0.2, 0.5, 0.1) and the path weight 1. At depth 1 the continuation weight
  // is 0.5, so 0.4 continues and 0.5, being equal, already stops. At depth 0 the weight is 1
  // whatever the colour, so even 0.99 continues.
  const struct {
    int depth;
    float threshold;
    bool continues;
    float weight;
  } cases[] = {{1, 0.4f, true, 0.5f}, {1, 0.5f, false, 0.0f}, {0, 0.99f, true, 1.0f}, {0, 1.0f, false, 0.0f}};
  for (const auto& c : cases) {
    SpawnFixture f;
    f.parent.rayLevel = c.depth;
    f.link.randomValue = c.threshold;
    f.link.weight = Color(1.0f, 1.0f, 1.0f);
    RTRay* child = f.parent.newSpawnContext(1, Color(0.2f, 0.5f, 0.1f), 0, Vector(0.0f, 0.0f, 1.0f));
    // A stopped spawn returns the context too, so a caller can't tell the two outcomes apart by
    // the pointer and has to read the link's stop flag.
    ASSERT_EQ(child, f.child.get());
    EXPECT_EQ(f.link.cancelled, c.continues ? 0 : 1) << c.depth << " " << c.threshold;
    if (c.continues) {
      EXPECT_EQ(f.link.probability, c.weight);
      EXPECT_EQ(child->parent, &f.parent);
      EXPECT_EQ(child->rayLevel, c.depth + 1);
    } else {
      EXPECT_EQ(child->parent, nullptr) << "a stopped spawn leaves the context as it was";
      EXPECT_EQ(f.link.probability, 1.0f);
    }
  }
  SpawnFixture f;
  f.parent.link = nullptr;
  EXPECT_EQ(f.parent.newSpawnContext(1, Color(1.0f, 1.0f, 1.0f), 0, Vector(0.0f, 0.0f, 1.0f)), nullptr);
}

TEST(RTRay, SpawnedContextSetUp) {
  // Each expected flag word has 0x10000 set. The parent's 0x2 comes through except in the 0x10
  // row, and the requested bit stays except for 0x1. In the last row 0x80000 puts the ray weight
  // and the path weight back to 1.
  const struct {
    int flags;
    int expectFlags;
    int reflections, seconds;
    Color weight;
    // The core's GI depth: one more for a GI ray, from the parent's 2.
    int giDepth;
  } cases[] = {
      {0x1, 0x10002, 0, 0, Color(0.2f, 0.5f, 0.1f), 2},
      // A GI ray takes no reflection bit from its parent.
      {0x10, 0x10010, 1, 0, Color(0.2f, 0.5f, 0.1f), 3},
      {0x800000, 0x810002, 0, 1, Color(0.2f, 0.5f, 0.1f), 2},
      {0x80000, 0x90002, 0, 0, Color(1.0f, 1.0f, 1.0f), 2},
  };
  for (const auto& c : cases) {
    SpawnFixture f;
    f.parent.rayFlags = 0x2 | 0x4000 | 0x8000 | 0x80000 | 0x800000;  // the mask keeps 0x2 only
    f.parent.pathWeight = 0.5f;
    f.parent.carriedScalar = 1.0f;
    // With a limit of 4 the carried scalar goes from 1 to 0.75 in the child, and the child's own
    // limit starts again at 1e18.
    f.parent.limit = 4.0f;
    f.parent.giDepth = 2;
    // Called directly rather than through newSpawnContext, so no threshold takes part and only the
    // set-up is tested.
    f.parent.initSpawnContext(*f.child, 1, Color(0.2f, 0.5f, 0.1f), c.flags, Vector(0.0f, 0.0f, 1.0f));
    RTRay& ch = *f.child;
    EXPECT_EQ(ch.rayFlags, c.expectFlags) << c.flags;
    EXPECT_EQ(ch.rayLevel, 2);
    EXPECT_EQ(ch.reflectionBounces, c.reflections) << c.flags;
    EXPECT_EQ(ch.secondBounces, c.seconds) << c.flags;
    EXPECT_EQ(ch.giDepth, c.giDepth) << c.flags;
    EXPECT_FLOAT_EQ(ch.rayWeight.g, c.weight.g) << c.flags;
    EXPECT_EQ(ch.pathWeight, (c.flags & 0x80000) ? 1.0f : 0.5f);
    EXPECT_EQ(ch.filter.g, 0.5f);
    EXPECT_FLOAT_EQ(ch.carriedScalar, 0.75f);
    EXPECT_EQ(ch.limit, 1e18f);
    // The child starts one ray offset past the parent's hit point along the new direction.
    EXPECT_DOUBLE_EQ(ch.origin.z, -5.0 + 1e-4);
    // The face to skip is the hit id 9, not the mesh's face index 2: the ids are what the trees
    // know, so the index would hide the wrong face.
    EXPECT_EQ(ch.skipFaceId, 9u);
    EXPECT_EQ(ch.tmin, 0.0) << "the child sees surfaces nearer than the parent's hit distance";
    expectVec(ch.dPdx, f.parent.surfaceDx.x, f.parent.surfaceDx.y, f.parent.surfaceDx.z, "surface differentials");
    EXPECT_EQ(ch.sampleRecord, f.sample);
    // One past the parent's 4: the child draws from the same sample record under the next number,
    // which keeps its samples apart from the parent's.
    EXPECT_EQ(ch.sampleCounter, 5u);
    EXPECT_EQ(ch.link, nullptr);
    EXPECT_EQ(f.parent.pathVertex, &f.parent);
    EXPECT_EQ(ch.pathVertex, &ch);
  }
}

TEST(RTRay, TheDiffuseDepthLimitIsTheGIDepthOfTheSamplesPacket) {
  // The diffuse BRDF gathers (weighs its light samples against a bounce) below this depth: the
  // services' depth is the bucket renderer's, not the engine's.
  ShadingServices services;
  services.maxDiffuseDepth = 8;
  uint8_t header[kPacketHeaderBytes] = {};
  // The depths share one word: the low byte holds the 2 expected below, the next byte a 7. The
  // services' 8 above differs from both, so a limit read from the wrong place shows.
  const uint32_t depths = 7 * 256 + 2;
  std::memcpy(header + 4 * kPacketDepths, &depths, 4);
  ImageSample sample;
  sample.header = header;
  RTRay r;
  r.services = &services;
  // The record pointer of a context addresses an ImageSample here, and the limit is found through
  // that sample's packet header.
  r.sampleRecord = reinterpret_cast<uint32_t*>(&sample);
  EXPECT_EQ(r.diffuseDepthLimit(), 2);
  // This sample is given no packet header, so the limit falls back to the depth of default trace
  // settings.
  ImageSample alone;
  r.sampleRecord = reinterpret_cast<uint32_t*>(&alone);
  EXPECT_EQ(r.diffuseDepthLimit(), RTTraceSettings().giDepth);
}

TEST(RTRay, SpawnsThroughTheSurfaceEnterAndLeaveTheVolume) {
  // A made-up address: it may be compared but not dereferenced, so the code under test has to
  // treat volumes as plain identities.
  NyraVolume* glass = reinterpret_cast<NyraVolume*>(0x1000);
  const struct {
    const char* name;
    Vector newDir;
    int flipped;
    bool entered;
    bool changed;
  } cases[] = {
      {"into the surface", Vector(0.0f, 0.0f, -1.0f), 0, true, true},
      {"into a flipped surface", Vector(0.0f, 0.0f, -1.0f), 1, false, true},
      {"reflected", Vector(0.0f, 0.0f, 1.0f), 0, false, false},
  };
  for (const auto& c : cases) {
    SpawnFixture f;
    f.parent.volume = glass;
    f.parent.normalFlipped = c.flipped;
    // The parent is already inside the glass. Entering pushes a second record on top of this one,
    // leaving takes this one off and ends with an empty stack, and a reflected child shares the
    // parent's top.
    RTVolumeRecord outer{glass, nullptr, 0, 1};
    f.parent.volumeTop = &outer;
    f.parent.initSpawnContext(*f.child, 1, Color(1.0f, 1.0f, 1.0f), 0, c.newDir);
    if (!c.changed) {
      EXPECT_EQ(f.child->volumeTop, &outer) << c.name;
    } else if (c.entered) {
      EXPECT_EQ(f.child->volumeTop, &f.child->ownVolume) << c.name;
      EXPECT_EQ(f.child->ownVolume.next, &outer) << c.name;
    } else {
      EXPECT_EQ(f.child->volumeTop, nullptr) << c.name;
    }
    EXPECT_EQ(outer.next, nullptr) << "the parent's records stay as they were";
  }
}

TEST(RTRay, VolumeStack) {
  NyraVolume* a = reinterpret_cast<NyraVolume*>(0x10);
  NyraVolume* b = reinterpret_cast<NyraVolume*>(0x20);
  NyraVolume* c = reinterpret_cast<NyraVolume*>(0x30);
  NyraVolume* d = reinterpret_cast<NyraVolume*>(0x40);
  // The parents' stack: c on top of b on top of a.
  RTVolumeRecord ra{a, nullptr, 0, 1}, rb{b, &ra, 0, 1}, rc{c, &rb, 7, 2};

  RTRay r;
  r.openVolume(a, -1, 1, 0);
  EXPECT_EQ(r.volumeTop, nullptr) << "leaving with an empty stack does nothing";

  r.volumeTop = &rc;
  r.openVolume(c, 1, 0, 0);
  EXPECT_EQ(rc.count, 3) << "mode 0 counts on the top record";
  r.openVolume(b, 1, 0, 0);
  EXPECT_EQ(rb.count, 1) << "mode 0 leaves records below the top alone";
  // Puts back the count that the mode 0 call raised to 3, because the copy made further down is
  // expected to hold 2.
  rc.count = 2;

  r.openVolume(c, -1, 1, 0);
  EXPECT_EQ(r.volumeTop, &rb) << "leaving the top pops only it";

  r.volumeTop = &rc;
  // The record of b can't be unlinked from c, since both belong to parents. The context copies c
  // into its own record and links the copy to a, which drops b for this context alone.
  r.openVolume(b, -1, 1, 0);
  ASSERT_EQ(r.volumeTop, &r.ownVolume) << "leaving one below the top keeps a copy of the top";
  EXPECT_EQ(r.ownVolume.volume, c);
  EXPECT_EQ(r.ownVolume.word, 7);
  EXPECT_EQ(r.ownVolume.count, 2);
  EXPECT_EQ(r.ownVolume.next, &ra);
  EXPECT_EQ(rc.next, &rb) << "the parents' records are not changed";

  r.volumeTop = &rc;
  r.openVolume(d, -1, 1, 0);
  EXPECT_EQ(r.volumeTop, &r.ownVolume);
  EXPECT_EQ(r.ownVolume.next, nullptr) << "leaving a volume no record holds empties the stack below the copy";

  r.volumeTop = &rb;
  // The context's own record still holds the copy from the step before; entering d overwrites it
  // and links it to the current top.
  r.openVolume(d, 1, 1, 5);
  EXPECT_EQ(r.volumeTop, &r.ownVolume);
  EXPECT_EQ(r.ownVolume.volume, d);
  EXPECT_EQ(r.ownVolume.next, &rb);
  EXPECT_EQ(r.ownVolume.count, 1);
  EXPECT_EQ(r.topVolume(), d);
}

TEST(RTRay, PathSamples) {
  initQuasiRandomTables();
  uint32_t sample[9] = {0, 0, 0, 0, 0, 0, 0, 11, 5};
  RTRay r;
  r.sampleRecord = sample;
  r.sampleCounter = 3;
  const float at1 = r.sampleAt(1);
  EXPECT_EQ(r.sampleAt(1), at1);
  EXPECT_EQ(r.sampleCounter, 3u);
  // The seeds are passed as word 8, then word 7: 5 before 11. Reading dimension 1 twice gives the
  // same value and leaves the counter at 3.
  EXPECT_EQ(at1, getQuasiRandomSampleF(5, 11, 3, 1, 0));
  // The counter goes up before the sample is read, so the first call uses number 4 and not 3.
  const float s1 = r.nextSample();
  const float s2 = r.nextSample();
  EXPECT_EQ(r.sampleCounter, 5u);
  EXPECT_EQ(s1, getQuasiRandomSampleF(5, 11, 4, 0, 0));
  EXPECT_EQ(s2, getQuasiRandomSampleF(5, 11, 5, 0, 0));
  EXPECT_NE(s1, s2);
}

TEST(RTRay, AddWeightedResult) {
  Color sum(1.0f, 1.0f, 1.0f);
  RTRay r;
  r.rayWeight = Color(0.5f, 0.25f, 2.0f);
  // Without a target colour this call has to do nothing. Only the second call counts: 1 + 2 x 0.5,
  // 1 + 4 x 0.25 and 1 + 0.5 x 2 give 2 in each channel.
  r.addWeightedResult(Color(1.0f, 1.0f, 1.0f));
  r.resultColor = &sum;
  r.addWeightedResult(Color(2.0f, 4.0f, 0.5f));
  EXPECT_EQ(sum.r, 2.0f);
  EXPECT_EQ(sum.g, 2.0f);
  EXPECT_EQ(sum.b, 2.0f);
}

// A spawned context taken from the bins lands in bin 0 and its commit copies it into its lane.
TEST(RTRay, SpawnThroughTheBinsFillsTheLane) {
  RayPacketPool pool;
  RayPacketQueue queue;
  RayBins bins(pool, queue);
  ReflectionPacketRayCallback cb(bins);
  SpawnFixture f;
  f.parent.link = &cb;
  cb.requestFlags = 0x2;
  RTRay* child = f.parent.newSpawnContext(1, Color(0.5f, 0.5f, 0.5f), 0x2, Vector(0.0f, 1.0f, 0.0f));
  // The bins hand out the context of the packet's next free lane, here lane 0, so the spawn is set
  // up in place. The commit then fills the packet's lane arrays from it.
  ASSERT_EQ(child, &bins.bins[0]->ray(0));
  cb.commit();
  RayPacket& p = *bins.bins[0].get();
  EXPECT_EQ(p.count, 1u);
  EXPECT_EQ(p.direction[1][0], 1.0f);
  EXPECT_EQ(p.skipFaceId[0], 9u);
  EXPECT_EQ(p.rayFlags[0], static_cast<uint32_t>(child->rayFlags));
  EXPECT_FLOAT_EQ(p.weight[0][0], 0.5f);

  f.parent.link = &cb;
  cb.randomValue = 0.9f;  // above the continuation weight 0.5: stopped, then withdrawn
  RTRay* stopped = f.parent.newSpawnContext(1, Color(0.5f, 0.5f, 0.5f), 0x2, Vector(0.0f, 1.0f, 0.0f));
  EXPECT_EQ(stopped, &bins.bins[0]->ray(1));
  EXPECT_EQ(cb.cancelled, 1);
  // The stopped spawn had been given lane 1 but was not committed. Withdrawing it leaves the
  // packet's count at 1.
  cb.withdraw();
  EXPECT_EQ(bins.bins[0]->count, 1u);
}

}  // namespace
}  // namespace NUtils
