// GeomBox placed by a node: entry, exit and start-inside hits, face normals, uvw and the plug-in's
// parameter table.
#include <cmath>

#include "plugins/geometry/meshbase/geom_test_scene.h"

namespace {

using namespace NyraGeomTest;

Vector unit(const Vector& v) { return v / v.length(); }

// Compares per component, so a failure names the axis that is off. Callers with small values pass
// a tighter tolerance than the default.
void expectNear(const Vector& v, const Vector& e, float eps = 1e-5f) {
  EXPECT_NEAR(v.x, e.x, eps);
  EXPECT_NEAR(v.y, e.y, eps);
  EXPECT_NEAR(v.z, e.z, eps);
}

class GeomBoxTest : public GeomTestScene {
 protected:
  void TearDown() override {
    // Covers every node placed during the test, including those of an earlier frame, and runs
    // before the base fixture tears down because the call still takes the renderer.
    for (NyraPlugin* node : placed) geomGen(node)->clearGeometry(&renderer);
    GeomTestScene::TearDown();
  }
  void SetUp() override {
    GeomTestScene::SetUp();
    load("nyra_Node");
    load("nyra_GeomBox");
    box = create("GeomBox", "box");
    ASSERT_NE(box, nullptr);
  }
  // A node of the box with the transform, compiled and built for one frame.
  void place(const TraceTransform& tm) {
    NyraPlugin* node = create("Node", "box node");
    // Recorded before anything can fail, so TearDown also clears a node whose compile assertion
    // stops this method early.
    placed.push_back(node);
    setPlugin(node, "geometry", box);
    setPlugin(node, "material", &material);
    setTransform(node, "transform", tm);
    box->frameBegin(&renderer);
    node->renderBegin(&renderer);
    node->frameBegin(&renderer);
    ASSERT_EQ(geomGen(node)->compileGeometry(&renderer), 1);
    build();
  }
  // A ray traced through the server with the ray level, path and skipped id given.
  bool trace(const TracePoint& o, const Vector& d, int level, int path, int skip, HitRecord& hit) {
    RayQuery ray;
    ray.origin[0] = o.x;
    ray.origin[1] = o.y;
    ray.origin[2] = o.z;
    ray.setDirection(d.x, d.y, d.z);
    ray.rayStart = ray.segStart = 0.0;
    ray.maxDistance = ray.segEnd = 1e18;
    ray.rayLevel = level;
    ray.pathId = path;
    ray.skipId = skip;
    FirstHit cb;
    server.traceRay(ray, 0, &cb, 1e-4);
    // The record is copied even on a miss, so the caller must check the return value before
    // reading it.
    hit = cb.hit;
    return cb.found;
  }

  NyraPlugin* box = nullptr;
  std::vector<NyraPlugin*> placed;
  TestMaterial material{true, false};
};

TEST_F(GeomBoxTest, RaysHitTheFacesWithTheirNormals) {
  // Sizes are full widths: 2 puts the x faces at 10 - 1 = 9 and 10 + 1 = 11, while y and z stay
  // within -0.5 to 0.5. The first ray, from x = 5, therefore travels 9 - 5 = 4.
  setFloat(box, "size_x", 2.0f);
  place(translation(10, 0, 0));
  struct Case {
    TracePoint origin;
    Vector dir;
    double distance;
    Vector normal;
  };
  const Case cases[] = {
      {TracePoint(5, 0.2, 0.1), V(1, 0, 0), 4.0, V(-1, 0, 0)},
      {TracePoint(10.5, 0.1, 3), V(0, 0, -1), 2.5, V(0, 0, 1)},
      {TracePoint(10.5, -4, 0.2), V(0, 1, 0), 3.5, V(0, -1, 0)},
      // Inside a box that is not volumetric: the far wall.
      {TracePoint(10, 0, 0), V(1, 0, 0), 1.0, V(1, 0, 0)},
      // Exactly on the edge between the x and y faces: the z normal.
      {TracePoint(12, 1.5, 0.1), V(-1, -1, 0), 1.0, V(0, 0, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    IntersectionData data;
    ASSERT_TRUE(cast(c.origin, c.dir, data));
    // Distances count multiples of the direction vector, not world units: the edge case's
    // direction has length 1.414, yet its hit at (11, 0.5) is expected at 1.
    EXPECT_NEAR(data.distance, c.distance, 1e-5);
    expectNear(unit(data.gnormal), c.normal);
    expectNear(unit(data.normal), c.normal);
    EXPECT_EQ(data.material, static_cast<MaterialInterface*>(&material));
  }
  IntersectionData data;
  EXPECT_FALSE(cast(TracePoint(5, 0.6, 0.1), V(1, 0, 0), data));
  EXPECT_FALSE(cast(TracePoint(5, 0.2, 0.1), V(-1, 0, 0), data));
}

TEST_F(GeomBoxTest, MirroredAndScaledTransformsKeepOutwardNormals) {
  // The negative scale gives the matrix a negative determinant, which would turn normals inward if
  // they were carried over without regard to handedness. The x faces land at -1.5 and 1.5, so a
  // ray from -5 hits after 3.5.
  const TraceTransform tm = makeTransform(Matrix(V(-3, 0, 0), V(0, 1, 0), V(0, 0, 1)), TracePoint(0, 0, 0));
  place(tm);
  IntersectionData data;
  ASSERT_TRUE(cast(TracePoint(-5, 0, 0), V(1, 0, 0), data));
  EXPECT_NEAR(data.distance, 3.5, 1e-5);
  expectNear(unit(data.gnormal), V(-1, 0, 0));
  ASSERT_TRUE(cast(TracePoint(5, 0, 0), V(-1, 0, 0), data));
  expectNear(unit(data.gnormal), V(1, 0, 0));
}

TEST_F(GeomBoxTest, RaySpawnedFromTheBoxReportsTheExitWall) {
  place(translation(0));
  HitRecord hit;
  ASSERT_TRUE(trace(TracePoint(-5, 0, 0), V(1, 0, 0), 1, 0, -1, hit));
  EXPECT_NEAR(hit.distance, 4.5, 1e-6);
  const int id = hit.hitId;
  // Starts exactly on the entry wall at x = -0.5 and skips the id of that hit. The skip must
  // suppress the near wall but not the whole box: the far wall at 0.5 is 1.0 away.
  ASSERT_TRUE(trace(TracePoint(-0.5, 0, 0), V(1, 0, 0), 1, 0, id, hit));
  EXPECT_NEAR(hit.distance, 1.0, 1e-6);
}

TEST_F(GeomBoxTest, VolumetricBoxIsHitAtDistanceZeroOncePerCameraPath) {
  setBool(box, "is_volumetric", true);
  place(translation(0));
  IntersectionData data;
  rc.init(&services, 0);
  rc.dmcSeed = 77;
  rc.setRay(TracePoint(0.1, 0, 0), V(1, 0, 0), 0.0, 1e18);
  ASSERT_TRUE(rc.findIntersection(rc, data));
  EXPECT_EQ(data.distance, 0.0);
  expectNear(data.gnormal, V(-1, 0, 0));
  // The normal query marked the path: the same path at level 0 now sees the far wall.
  ASSERT_TRUE(rc.findIntersection(rc, data));
  EXPECT_NEAR(data.distance, 0.4, 1e-6);
  // Another path starts inside again; a deeper ray never does.
  rc.dmcSeed = 78;
  ASSERT_TRUE(rc.findIntersection(rc, data));
  EXPECT_EQ(data.distance, 0.0);
  // A seed not used before, so a mark cannot be what hides the inside start; the level alone does.
  // The far wall is 0.5 - 0.1 = 0.4 away.
  rc.dmcSeed = 79;
  rc.rayLevel = 1;
  ASSERT_TRUE(rc.findIntersection(rc, data));
  EXPECT_NEAR(data.distance, 0.4, 1e-6);
  // A later frame clears the marks.
  server.releaseAccelerators();
  server.clearAll();
  place(translation(0));
  // Seed 77 was marked in the first frame, so a hit at 0 shows that the mark is gone. The level is
  // set back because the previous query left it at 1.
  rc.dmcSeed = 77;
  rc.rayLevel = 0;
  ASSERT_TRUE(rc.findIntersection(rc, data));
  EXPECT_EQ(data.distance, 0.0);
}

TEST_F(GeomBoxTest, UVWIsAHundredthOfTheObjectPoint) {
  setFloat(box, "size_y", 4.0f);
  place(translation(10, 0, 0));
  IntersectionData data;
  ASSERT_TRUE(cast(TracePoint(10.25, 5, 0.25), V(0, -1, 0), data));
  EXPECT_NEAR(data.distance, 3.0, 1e-5);
  rc.setRayResult(true, &data, 0);
  ASSERT_NE(data.shadeData, nullptr);
  auto* mapped = static_cast<MappedSurface*>(data.shadeData->newInterface(EXT_MAPPED_SURFACE));
  ASSERT_NE(mapped, nullptr);
  Vector uvw;
  mapped->getUVW(uvw, rc, 3);
  // The ray comes down on the face at y = 4 / 2 = 2, which makes the object point (0.25, 2, 0.25)
  // and a hundredth of it here. The default tolerance of 1e-5 would be coarse beside 0.0025.
  expectNear(uvw, V(0.0025f, 0.02f, 0.0025f), 1e-7f);
  Transform tm;
  mapped->getUVWTransform(tm, rc, 0);
  expectNear(tm.offs, uvw, 1e-7f);
  EXPECT_FLOAT_EQ(tm.m.f[0].x, 0.01f);
  // The shade instance takes the hit back to object space.
  auto* object = static_cast<ObjectShadeInstance*>(data.shadeInstance->newInterface(EXT_OBJECT_SHADE_INSTANCE));
  ASSERT_NE(object, nullptr);
  Vector p;
  object->getObjectPoint(p, rc);
  expectNear(p, V(0.25f, 2.0f, 0.25f));
}

TEST_F(GeomBoxTest, ParameterTable) {
  NyraParameterList* list = box->getParameterList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(box->getPluginTypeID(), 2010082301u);
  EXPECT_NE(box->newInterface(EXT_STATIC_GEOM_SOURCE), nullptr);
  PluginDesc* desc = box->getPluginDesc();
  EXPECT_TRUE(desc->supportsInterface(EXT_STATIC_GEOM_SOURCE));
  // The box is only a source of geometry; the node that refers to it acts as the generator, which
  // is why place() compiles through geomGen(node).
  EXPECT_FALSE(desc->supportsInterface(EXT_GEOM_GEN));
}

}  // namespace
