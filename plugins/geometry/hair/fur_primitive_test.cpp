/*
 * Runs the fur primitive through expansion and collapse on a small strip of triangles. Most tests
 * use a RecordingRegistry, which shows the ids that were reserved and the primitives still
 * inserted, so face choice, id stability and cleanup can be checked without tracing. The last test
 * puts the fur into a real CoreRayServer and lets rays open it down to single hair segments.
 * Expected boxes and distances follow from strip and shortFur, whose hairs are straight, upright
 * and exactly 1 long.
 */
#include "plugins/geometry/hair/fur_primitive.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/shading/core_rayserver.h"
#include "plugins/geometry/hair/hair_test_kit.h"

namespace NUtils {
namespace {

// Four unit right triangles in a row along x, normals along z, moved up by 1 in z.
FurMeshStep strip() {
  FurMeshStep m;
  for (int i = 0; i < 4; ++i) {
    // Face i starts at x = 2i and is 1 wide, so a gap of 1 separates neighbours and upright hairs
    // of different faces cannot overlap.
    const float x = float(i) * 2.0f;
    m.vertices.insert(m.vertices.end(), {Vector(x, 0.0f, 0.0f), Vector(x + 1.0f, 0.0f, 0.0f), Vector(x, 1.0f, 0.0f)});
    m.faces.insert(m.faces.end(), {3 * i, 3 * i + 1, 3 * i + 2});
  }
  // One normal of length 3 is shared by the 12 face corners through normalFaces. This exercises
  // the separate normal indices and makes the unit normals seen later depend on normalisation in
  // setupFace.
  m.normals.assign(1, Vector(0.0f, 0.0f, 3.0f));
  m.normalFaces.assign(12, 0);
  m.tm.offs = Vector(0.0f, 0.0f, 1.0f);
  return m;
}

// With no bend or length variation the three knots lie at 0, 0.5 and 1 above the root. On the
// raised strip a hair therefore spans z from 1 to 2.
FurSettings shortFur() {
  FurSettings s;
  s.lengthBase = 1.0f;
  s.thicknessBase = 0.05f;
  s.hairKnots = 3;
  s.perFace = 4;
  return s;
}

TEST(FurPrimitive, FaceListPicksTheFacesAndIdsCoverTheWholeMesh) {
  const FurMeshStep mesh = strip();
  const HairMapper mapper;
  struct Case {
    const char* what;
    std::vector<int> faceList;
    std::map<int, int> facePositions;  // face index -> enumeration position
  } cases[] = {
      {"all faces", {}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"listed faces", {2, 7, -1, 0}, {{2, 0}, {0, 3}}},
      {"none valid", {4, -2}, {}},
  };
  for (const Case& c : cases) {
    FurHairSource source(shortFur(), &mapper, false);
    StaticFurPrimitive fur(&source, &mesh, nullptr, 0.0f, 0.0f, c.faceList, {});
    RecordingRegistry<StaticBox> reg;
    reg.nextId = 50;
    EXPECT_EQ(fur.expand(&reg, 0), int(c.facePositions.size()) * 104) << c.what;
    // Four ids are taken, one for each mesh face, even when the list picks two faces or none. Face
    // 2 thus has id 52 whatever its position in the list.
    EXPECT_EQ(reg.nextId, 54) << c.what;
    EXPECT_EQ(fur.firstFaceId(), 50);
    std::map<int, int> got;
    for (auto& f : fur.faces()) {
      got[f->start.faceIndex] = f->start.position;
      EXPECT_EQ(reg.inserted.at(f.get()), 50 + f->start.faceIndex) << c.what;
      // World space: the strip raised by 1, unit normals.
      EXPECT_EQ(f->start.v[0].z, 1.0f);
      EXPECT_EQ(f->start.n[0], Vector(0.0f, 0.0f, 1.0f));
    }
    EXPECT_EQ(got, c.facePositions) << c.what;
    EXPECT_EQ(fur.collapse(&reg, 0), int(c.facePositions.size()) * 104);
    EXPECT_TRUE(reg.inserted.empty());
    // The box comes from construction, so it is still there after the collapse, and it is empty
    // when no listed face is valid.
    StaticBox box;
    fur.getBBox(box);
    EXPECT_EQ(box.isValid(), !c.facePositions.empty()) << c.what;
  }
}

TEST(FurPrimitive, CollapseThenExpandGivesTheSameFacesIdsAndHairs) {
  const FurMeshStep mesh = strip();
  const HairMapper mapper;
  FurHairSource source(shortFur(), &mapper, false);
  StaticFurPrimitive fur(&source, &mesh, nullptr, 0.0f, 0.0f, {}, {});
  RecordingRegistry<StaticBox> reg;
  // Expands the primitive and then each face, copies the knots under their strand ids, and
  // collapses everything again. The copy has to be taken before the collapse, which destroys the
  // faces.
  const auto snapshot = [&] {
    std::map<int, std::vector<float>> hairs;  // strand id -> knots
    fur.expand(&reg, 0);
    for (auto& f : fur.faces()) {
      f->expand(&reg, 0);
      for (auto* s = f->firstStrand(); s; s = static_cast<StaticHairStrand*>(s->next))
        for (int k = 0; k < 3; ++k)
          for (int c = 0; c < 3; ++c) hairs[s->id].push_back(s->knots.p[k][c]);
    }
    fur.collapse(&reg, 0);
    EXPECT_TRUE(reg.inserted.empty());
    return hairs;
  };
  const auto first = snapshot();
  // Takes an id between the two rounds. If the second expansion reserved new ids instead of
  // reusing the old ones, they would be shifted and the maps would differ.
  reg.newRayId();
  const auto second = snapshot();
  // Four faces with four hairs each; fewer entries would mean that strands share an id or were
  // culled.
  EXPECT_EQ(first.size(), 16u);
  EXPECT_EQ(first, second);

  // The box is that of every knot widened by the base thickness.
  StaticBox box, knots;
  fur.getBBox(box);
  for (auto& [id, p] : first)
    for (size_t i = 0; i < p.size(); i += 3) {
      const float lo[3] = {p[i] - 0.05f, p[i + 1] - 0.05f, p[i + 2] - 0.05f};
      const float hi[3] = {p[i] + 0.05f, p[i + 1] + 0.05f, p[i + 2] + 0.05f};
      knots.grow(lo);
      knots.grow(hi);
    }
  for (int c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(box.pmin[c], knots.pmin[c]);
    EXPECT_FLOAT_EQ(box.pmax[c], knots.pmax[c]);
  }
  // The strip's height 1, plus the hair length 1, plus the margin 0.05.
  EXPECT_FLOAT_EQ(box.pmax[2], 2.05f);
}

TEST(FurPrimitive, PerAreaCountsUseTheAreaListByPosition) {
  const FurMeshStep mesh = strip();
  const HairMapper mapper;
  FurSettings s = shortFur();
  s.distribution = 1;
  s.perArea = 2.0f;
  s.fixedAreas = 1;
  FurHairSource source(s, &mapper, false);
  // Faces 3 and 1 at positions 0 and 1; only position 0 has an area in the list.
  StaticFurPrimitive fur(&source, &mesh, nullptr, 0.0f, 0.0f, {3, 1}, {4.0f});
  RecordingRegistry<StaticBox> reg;
  fur.expand(&reg, 0);
  std::map<int, int> counts;
  for (auto& f : fur.faces()) counts[f->start.faceIndex] = f->hairCount;
  EXPECT_EQ(counts, (std::map<int, int>{{3, 9}, {1, 2}}));  // floor(2 x 4) + 1, floor(2 x 0.5) + 1
  fur.collapse(&reg, 0);
}

TEST(FurPrimitive, MovingFurFollowsTheMesh) {
  const FurMeshStep a = strip();
  FurMeshStep b = strip();
  // The end step is 2 higher than the start step, which tells the two ends of the interval apart.
  b.tm.offs = Vector(0.0f, 0.0f, 3.0f);
  const HairMapper mapper;
  FurHairSource source(shortFur(), &mapper, true);
  MovingFurPrimitive fur(&source, &a, &b, 0.5f, 1.0f, {}, {});
  MovingBox box;
  fur.getBBox(box);
  ASSERT_TRUE(box.isValid());
  EXPECT_EQ(box.tmin, 0.5f);
  EXPECT_EQ(box.tmax, 1.0f);
  // At the start time the lowest point is a root at z = 1 less the margin 0.05. At the end time
  // the highest is a tip at 3 + 1 plus 0.05.
  EXPECT_NEAR(box.at(0.5f).pmin[2], 0.95f, 1e-5f);
  EXPECT_NEAR(box.at(1.0f).pmax[2], 4.05f, 1e-5f);
  RecordingRegistry<MovingBox> reg;
  EXPECT_EQ(fur.expand(&reg, 0), 4 * 184);
  fur.collapse(&reg, 0);
}

TEST(FurPrimitive, RaysReachHairsThroughEveryLevelOfExpansion) {
  const FurMeshStep mesh = strip();
  const HairMapper mapper;
  FurSettings s = shortFur();
  // One hair for each face leaves no doubt about which hair a ray should hit.
  s.perFace = 1;
  FurHairSource source(s, &mapper, false);
  StaticFurPrimitive fur(&source, &mesh, nullptr, 0.0f, 0.0f, {}, {});
  CoreRayServer server;
  server.addStaticPrimitive(&fur, nullptr, server.newRayId());
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  struct First : IntersectCallback {
    int onIntersection(RayQuery&, int, int) override { return 0; }
  } first;
  for (int f = 0; f < 4; ++f) {
    // Rebuilds the world-space face by hand instead of reading it from the primitive. Generation
    // depends only on the face, hair index and settings, so hair 0 here is the hair the primitive
    // grows.
    FurFace face;
    face.faceIndex = f;
    const float x = float(f) * 2.0f;
    face.v[0] = Vector(x, 0.0f, 1.0f);
    face.v[1] = Vector(x + 1.0f, 0.0f, 1.0f);
    face.v[2] = Vector(x, 1.0f, 1.0f);
    for (Vector& n : face.n) n = Vector(0.0f, 0.0f, 1.0f);
    std::vector<Vector> p(3);
    ASSERT_TRUE(generateFurHair(s, mapper, face, 0, p.data(), nullptr, nullptr));
    RayQuery ray;
    // The ray runs along +y at the root's x, so it meets the upright hair from the front. Its
    // height z = 1.75 is 0.75 of the way from the root at 1 to the tip at 2.
    ray.origin[0] = p[0].x;
    ray.origin[1] = -5.0;
    ray.origin[2] = 1.75;
    ray.setDirection(0.0f, 1.0f, 0.0f);
    ASSERT_NE(server.traceRay(ray, 0, &first, 0.0), 0) << f;
    auto* seg = dynamic_cast<StaticHairSegmentLine*>(ray.hit.primitive);
    ASSERT_NE(seg, nullptr);
    // The hair's axis is 5 + root y away from the origin at y = -5. The tolerance of 0.06 covers
    // the thickness of 0.05, by which the surface may lie nearer.
    EXPECT_NEAR(ray.hit.distance, 5.0 + p[0].y, 0.06);
    EXPECT_NEAR(seg->hairCoordinateAt(ray.hit.hitId, ray.hit.param), 0.75f, 0.02f);
    auto* owner = static_cast<StaticFurFace*>(static_cast<RayTreePrimitive*>(seg->strand->owner));
    EXPECT_EQ(owner->start.faceIndex, f);
    // The owners lead from the segment to its strand, its face and finally this primitive, so the
    // hit came through each level of expansion.
    EXPECT_EQ(owner->owner, &fur);
  }
  server.releaseAccelerators();
  server.clearAll();
}

}  // namespace
}  // namespace NUtils
