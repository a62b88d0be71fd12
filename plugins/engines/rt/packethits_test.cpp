/*
 * Checks the packet passes on small packets built by hand, without running a tracer. One fixture
 * supplies a core with an id source and another a pooled packet; the tests write the hit arrays
 * directly, call a pass and read the lanes back. A recording owner notes the batches it gets and
 * the rays it is asked about. Since the id source stands at 5, the first two lanes are expected to
 * get hit ids 11 and 13.
 */
#include "plugins/engines/rt/packethits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/renderer.h"
#include "core/shading/services.h"
#include "plugins/engines/rt/sdtree.h"

namespace NUtils {
namespace {

// A core whose render thread 0 reserves ids from 5 on.
struct Core {
  NyraPluginRenderer renderer;
  ShadingServices services;
  Core() {
    services.prepareContexts();
    setShadingServices(&renderer, &services);
    services.reserveIds(5);
  }
  // Members are destroyed after this body runs, so the renderer is cut off from the services
  // before they go.
  ~Core() { setShadingServices(&renderer, nullptr); }
};

struct Packet {
  RayPacketPool pool;
  // Declaration order matters: the reference is built after the pool and destroyed before it,
  // because releasing puts the packet on the pool's free list.
  RayPacketRef ref{pool.get(), &pool};
  RayPacket& p = *ref.get();
  explicit Packet(NyraCore* core, int lanes) {
    p.core = core;
    p.appendLanes(lanes);
  }
  void lane(int i, Vector o, Vector d, double tMax) {
    for (int a = 0; a < 3; a++) {
      p.origin[a][i] = o[a];
      p.direction[a][i] = d[a];
    }
    p.tMax[i] = tMax;
  }
};

float length(const float (*v)[kPacketLanes], int i) {
  return std::sqrt(v[0][i] * v[0][i] + v[1][i] * v[1][i] + v[2][i] * v[2][i]);
}

TEST(PacketHits, MissesOfAPacketWithoutHits) {
  Core core;
  {
    Packet empty(&core.renderer, 0);
    empty.p.hitId[0] = 77;
    preparePacketMisses(empty.p);
    EXPECT_EQ(empty.p.hitId[0], 77) << "no lane changes";
    // Asking for zero ids returns the next one without using it up, so this reads the state of the
    // source.
    EXPECT_EQ(core.services.reserveIds(0), 5u) << "no ids reserved";
  }
  Packet f(&core.renderer, 2);
  f.lane(0, Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 2.0f), 3.0);
  f.lane(1, Vector(0.0f, 0.0f, 0.0f), Vector(3.0f, 4.0f, 0.0f), 1.0);
  f.p.originDx[1][1] = 0.5f;
  // Set beforehand so the check below shows that a miss clears it.
  f.p.backSide[0] = 1;
  f.p.hits.noHit = 1;
  finishPacketHits(f.p);
  EXPECT_EQ(f.p.hitId[0], 11);
  EXPECT_EQ(f.p.hitId[1], 13);
  EXPECT_FLOAT_EQ(length(f.p.geomNormal, 0), 1.0f);
  EXPECT_FLOAT_EQ(f.p.shadeNormal[2][0], -1.0f);
  // The direction (3, 4, 0) has length 5, so the reversed unit y is -4/5.
  EXPECT_FLOAT_EQ(f.p.geomNormal[1][1], -0.8f);
  // Twice tMax along the unit direction: the direction has length 2.
  EXPECT_FLOAT_EQ(f.p.hitPoint[2][0], 6.0f);
  EXPECT_FLOAT_EQ(f.p.hitPointCopy[0][0], 1.0f);
  EXPECT_EQ(f.p.hits.hitDistance[0], 3.0);
  EXPECT_EQ(f.p.hitDx[1][1], 0.5f);
  EXPECT_EQ(f.p.backSide[0], 0);
  EXPECT_EQ(core.services.reserveIds(0), 7u);
}

TEST(PacketHits, HitsCarryTheirDifferentialsOntoTheSurface) {
  const float h = 0.70710678f;
  struct Case {
    const char* what;
    Vector gn;
    int backSide;
    Vector dy;
  } cases[] = {
      // The footprint step (0, 0.05, 0) lies in the plane tilted 45 degrees once carried along z.
      {"tilted", Vector(0.0f, h, -h), 0, Vector(0.0f, 0.05f, 0.05f)},
      // Edge-on: the cosine -1e-4 carries the step far along the ray.
      {"edge-on", Vector(0.0f, 1.0f, 0.0f), 0, Vector(0.0f, 0.05f, 500.0f)},
      {"from behind", Vector(0.0f, 0.0f, 3.0f), 1, Vector(0.0f, 0.05f, 0.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Core core;
    Packet f(&core.renderer, 2);
    // Direction length 2 times distance 2.5 carries 5 units, so the dirDy of 0.01 set below
    // becomes a step of 0.05. The edge-on case then adds 0.05 / 1e-4 = 500 along z, while from
    // behind the step already lies in the plane and gains nothing.
    f.lane(0, Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 2.0f), 10.0);
    f.lane(1, Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), 4.0);
    f.p.hits.noHit = 0;
    // The lane's hitPrim stays null, since finishPacketHits looks at the hit flag alone.
    f.p.hits.hit[0] = 1;
    f.p.hits.hitDistance[0] = 2.5;
    for (int a = 0; a < 3; a++) {
      f.p.geomNormal[a][0] = c.gn[a];
      f.p.shadeNormal[a][0] = 2.0f * c.gn[a];
      f.p.hitPoint[a][0] = float(a);
    }
    f.p.dirDy[1][0] = 0.01f;
    finishPacketHits(f.p);
    EXPECT_EQ(f.p.backSide[0], c.backSide);
    EXPECT_NEAR(f.p.hitDy[0][0], c.dy.x, 1e-6f);
    EXPECT_NEAR(f.p.hitDy[1][0], c.dy.y, 1e-6f);
    // The margin grows with the expected value: about 0.5 for the 500 of the edge-on case.
    EXPECT_NEAR(f.p.hitDy[2][0], c.dy.z, std::fabs(c.dy.z) * 1e-3f + 1e-6f);
    EXPECT_FLOAT_EQ(length(f.p.geomNormal, 0), 1.0f);
    EXPECT_FLOAT_EQ(length(f.p.shadeNormal, 0), 1.0f);
    EXPECT_EQ(f.p.shadeNormalCopy[2][0], f.p.shadeNormal[2][0]);
    EXPECT_EQ(f.p.hitPointCopy[2][0], 2.0f);
    EXPECT_EQ(f.p.rays[0].hitMark, 1);
    EXPECT_EQ(f.p.hitId[0], 11);
    // The lane without a hit in the same packet gets its miss data.
    EXPECT_EQ(f.p.rays[1].hitMark, 0);
    EXPECT_EQ(f.p.hitId[1], 13);
    EXPECT_FLOAT_EQ(f.p.geomNormal[0][1], -1.0f);
    EXPECT_FLOAT_EQ(f.p.hitPoint[0][1], 4.0f);
  }
}

// An owner that answers every hit with a normal along x and counts the calls of each form.
struct Owner : GeometryGenerator {
  struct Call {
    const void* face;
    std::vector<int> lanes;
  };
  std::vector<Call> calls;
  std::vector<RayQuery> single;
  // Answers with normals that are not unit length, so the test can see that dispatching copies
  // them as they are.
  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override {
    single.push_back(ray);
    data.gnormal = Vector(2.0f, 0.0f, 0.0f);
    data.normal = Vector(0.0f, 3.0f, 0.0f);
    data.objectId = 40 + ray.hit.faceIndex;
  }
};

// Records the batches, then fills them lane by lane.
struct BatchingOwner : Owner {
  void setIntersectionDataPacket(PacketHits& packet, const uint8_t* lanes, int count) override {
    Call c;
    for (int i = 0; i < count; i++) c.lanes.push_back(lanes[i]);
    RayQuery q;
    IntersectionData d;
    // Reads the first lane just to learn the batch's primitive, which its other lanes share.
    packet.getLaneHit(lanes[0], q, d);
    c.face = q.hit.primitive;
    calls.push_back(c);
    // The qualified call runs the base version, which is expected to reach setIntersectionData
    // once for each lane; an unqualified one would call this override again without end.
    GeometryGenerator::setIntersectionDataPacket(packet, lanes, count);
  }
};

TEST(PacketHits, BatchesByPrimitiveLargerAddressFirst) {
  BatchingOwner owner;
  Bunch::SDFace faces[2];
  for (int k = 0; k < 2; k++) {
    faces[k].owner = static_cast<GeometryGenerator*>(&owner);
    faces[k].id = 7 + k;
  }
  Bunch::SDFace* hitOf[6] = {&faces[0], &faces[1], &faces[0], nullptr, &faces[1], &faces[0]};
  Core core;
  Packet f(&core.renderer, 6);
  f.p.hits.noHit = 0;
  for (int i = 0; i < 6; i++) {
    f.lane(i, Vector(float(i), 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), 9.0);
    f.p.hits.hit[i] = hitOf[i] ? 1 : 0;
    f.p.hits.hitPrim[i] = hitOf[i];
    f.p.hits.hitFaceId[i] = hitOf[i] ? hitOf[i]->id : -1;
    f.p.hits.hitDistance[i] = 2.0;
    f.p.hits.bary1[i] = 0.25f;
    f.p.hits.bary2[i] = 0.5f;
    f.p.hits.bary0[i] = 0.25f;
  }
  dispatchHitBatches(f.p);
  ASSERT_EQ(owner.calls.size(), 2u);
  // Both faces are elements of one array, so the second has the larger address and its batch is
  // expected first.
  const bool secondFirst = &faces[1] > &faces[0];
  const Owner::Call& first = owner.calls[0];
  EXPECT_EQ(first.face, secondFirst ? &faces[1] : &faces[0]);
  EXPECT_EQ(first.lanes, secondFirst ? std::vector<int>({1, 4}) : std::vector<int>({0, 2, 5}));
  EXPECT_EQ(owner.calls[1].lanes, secondFirst ? std::vector<int>({0, 2, 5}) : std::vector<int>({1, 4}));

  // Each lane's ray and hit as the single form reads them, and its record in the lane.
  ASSERT_EQ(owner.single.size(), 5u);
  for (const RayQuery& q : owner.single) {
    EXPECT_EQ(q.hit.distance, 2.0);
    EXPECT_EQ(q.hit.weights[1], 0.25f) << "the record's weights are those of vertices 0, 1 and 2";
    EXPECT_EQ(q.hit.weights[2], 0.5f);
    EXPECT_EQ(q.maxDistance, 9.0);
  }
  EXPECT_EQ(f.p.geomNormal[0][4], 2.0f);
  EXPECT_EQ(f.p.shadeNormal[1][4], 3.0f);
  EXPECT_FLOAT_EQ(f.p.hitPoint[0][4], 4.0f);
  EXPECT_FLOAT_EQ(f.p.hitPoint[2][4], 2.0f);
  // The owner adds 40 to the face index, which is 8 for the second face.
  EXPECT_EQ(f.p.rays[4].isData.objectId, 48);
  EXPECT_EQ(f.p.rays[3].isData.objectId, 0) << "the lane without a hit is not filled";

  // No lane hit: nobody is called.
  owner.calls.clear();
  // The lanes' hit flags are still set, so noHit alone must stop the dispatch.
  f.p.hits.noHit = 1;
  dispatchHitBatches(f.p);
  EXPECT_TRUE(owner.calls.empty());
}

}  // namespace
}  // namespace NUtils
