// GeomInfinitePlane placed by nodes: hits inside the ray's interval, the distance limit, rays
// spawned from the plane, the hit record's uvw and weights, and two nodes of one plane.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plugins/geometry/meshbase/geom_test_scene.h"

namespace {

using namespace NyraGeomTest;

class GeomInfinitePlaneTest : public GeomTestScene {
 protected:
  void TearDown() override {
    for (NyraPlugin* node : placed) geomGen(node)->clearGeometry(&renderer);
    GeomTestScene::TearDown();
  }
  void SetUp() override {
    GeomTestScene::SetUp();
    load("nyra_Node");
    load("nyra_GeomInfinitePlane");
    plane = create("GeomInfinitePlane", "plane");
    ASSERT_NE(plane, nullptr);
  }
  NyraPlugin* place(const TraceTransform& tm) {
    NyraPlugin* node = create("Node", "plane node");
    placed.push_back(node);
    setPlugin(node, "geometry", plane);
    setPlugin(node, "material", &material);
    setTransform(node, "transform", tm);
    node->renderBegin(&renderer);
    node->frameBegin(&renderer);
    EXPECT_EQ(geomGen(node)->compileGeometry(&renderer), 1);
    return node;
  }
  void begin() {
    plane->renderBegin(&renderer);
    plane->frameBegin(&renderer);
  }
  bool castSegment(const TracePoint& o, const Vector& d, double tmin, double tmax, IntersectionData& data) {
    rc.init(&services, 0);
    rc.setRay(o, d, tmin, tmax);
    return rc.findIntersection(rc, data);
  }

  NyraPlugin* plane = nullptr;
  std::vector<NyraPlugin*> placed;
  TestMaterial material{true, false, 4};
};

TEST_F(GeomInfinitePlaneTest, DefaultPlaneIsHitInsideTheRaysInterval) {
  begin();
  place(translation(0));
  build();
  struct Case {
    TracePoint origin;
    Vector dir;
    double tmin, tmax;
    bool hit;
    double distance;
  };
  const Case cases[] = {
      {TracePoint(0, 0, 1), V(0, 0, -1), 0.0, 10.0, true, 1.0},
      {TracePoint(3, -2, -4), V(0, 0, 1), 0.0, 1e18, true, 4.0},
      // The interval ends exactly on the plane.
      {TracePoint(0, 0, 1), V(0, 0, -1), 0.0, 1.0, false, 0.0},
      // Parallel to the plane.
      {TracePoint(0, 0, 1), V(1, 0, 0), 0.0, 1e18, false, 0.0},
      // Starting on the plane, at either signed zero, and leaving it downwards.
      {TracePoint(3, 1, 0.0), V(0, 0, -1), 0.0, 1e18, false, 0.0},
      {TracePoint(3, 1, -0.0), V(0.6f, 0, -0.8f), 0.0, 1e18, false, 0.0},
      // Slanted, from far off the plane's point.
      {TracePoint(-500, 250, 1), V(0.6f, 0, -0.8f), 0.0, 1e18, true, 1.25},
      // Farther than 1e8.
      {TracePoint(0, 0, 2e8), V(0, 0, -1), 0.0, 1e18, false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin.z);
    IntersectionData data;
    ASSERT_EQ(castSegment(c.origin, c.dir, c.tmin, c.tmax, data), c.hit);
    if (c.hit) {
      EXPECT_NEAR(data.distance, c.distance, 1e-6);
      EXPECT_EQ(data.material, static_cast<MaterialInterface*>(&material));
      EXPECT_EQ(data.gnormal.z, 1.0f);
    }
  }
}

TEST_F(GeomInfinitePlaneTest, RaySpawnedFromThePlaneNeverHitsIt) {
  begin();
  place(translation(0));
  build();
  IntersectionData data;
  ASSERT_TRUE(castSegment(TracePoint(0, 0, 1), V(0, 0, -1), 0.0, 1e18, data));
  for (const Vector& d : {V(0, 0, -1), V(0, 0, 1), V(0.6f, 0, -0.8f)}) {
    RayQuery ray;
    ray.origin[2] = 1e-3 * double(d.z);
    ray.setDirection(d.x, d.y, d.z);
    ray.rayStart = ray.segStart = 0.0;
    ray.maxDistance = ray.segEnd = 1e18;
    ray.skipId = data.hitId;
    FirstHit cb;
    server.traceRay(ray, 0, &cb, 1e-4);
    EXPECT_FALSE(cb.found);
  }
}

TEST_F(GeomInfinitePlaneTest, RecordCarriesTheObjectPointAndUVWIsTheTranslation) {
  begin();
  place(translation(5, 6, -2));
  build();
  IntersectionData data;
  ASSERT_TRUE(castSegment(TracePoint(5.25, 6.5, 3), V(0, 0, -1), 0.0, 1e18, data));
  EXPECT_NEAR(data.distance, 5.0, 1e-6);
  EXPECT_NEAR(data.weights[0], 0.25f, 1e-6f);
  EXPECT_NEAR(data.weights[1], 0.25f, 1e-6f);
  EXPECT_NEAR(data.weights[2], 0.5f, 1e-6f);
  rc.setRayResult(true, &data, 0);
  auto* mapped = static_cast<MappedSurface*>(data.shadeData->newInterface(EXT_MAPPED_SURFACE));
  ASSERT_NE(mapped, nullptr);
  Vector uvw;
  mapped->getUVW(uvw, rc, 1);
  EXPECT_EQ(uvw.x, 5.0f);
  EXPECT_EQ(uvw.y, 6.0f);
  EXPECT_EQ(uvw.z, -2.0f);
  auto* defaults = static_cast<DefaultNyraShadeData*>(data.shadeData->newInterface(EXT_DEFAULT_SHADE_DATA));
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(defaults->getMtlID(rc), 4);
  EXPECT_EQ(defaults->getUserAttribute("any"), nullptr);
  auto* object = static_cast<ObjectShadeInstance*>(data.shadeInstance->newInterface(EXT_OBJECT_SHADE_INSTANCE));
  ASSERT_NE(object, nullptr);
  Vector p;
  object->getObjectPoint(p, rc);
  EXPECT_NEAR(p.x, 0.25f, 1e-6f);
  EXPECT_NEAR(p.y, 0.5f, 1e-6f);
  EXPECT_NEAR(p.z, 0.0f, 1e-6f);
  EXPECT_EQ(data.shadeData->newInterface(0x12345678), nullptr);
}

TEST_F(GeomInfinitePlaneTest, TwoNodesOfOnePlaneEachPlaceItUnderTheirOwnTransform) {
  set(plane, keep(std::make_unique<DefVectorParam>("origin", V(0, 0, 1))));
  begin();
  place(translation(0, 0, -2));
  place(translation(0, 0, -5));
  build();
  IntersectionData data;
  // From above: the plane of the first node at z = -1; from below: the second node's at z = -4.
  ASSERT_TRUE(castSegment(TracePoint(0, 0, 10), V(0, 0, -1), 0.0, 1e18, data));
  EXPECT_NEAR(data.distance, 11.0, 1e-5);
  ASSERT_TRUE(castSegment(TracePoint(0, 0, -10), V(0, 0, 1), 0.0, 1e18, data));
  EXPECT_NEAR(data.distance, 6.0, 1e-5);
  // Between them both are seen, one on each side.
  ASSERT_TRUE(castSegment(TracePoint(0, 0, -2), V(0, 0, -1), 0.0, 1e18, data));
  EXPECT_NEAR(data.distance, 2.0, 1e-5);
  ASSERT_TRUE(castSegment(TracePoint(0, 0, -2), V(0, 0, 1), 0.0, 1e18, data));
  EXPECT_NEAR(data.distance, 1.0, 1e-5);
}

// A plane without a direction, or with a number that is not finite, is left out with one warning
// however many nodes place it and frames compile it: no ray meets it.
TEST_F(GeomInfinitePlaneTest, APlaneWithoutADirectionOrAFiniteNumberIsLeftOutWithOneLine) {
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* parameter;
    Vector value;
    const char* line;  // after '<type> "<name>" (instance <id>): '
  } cases[] = {
      {"normal", V(0, 0, 0), "normal (0, 0, 0) has no direction; the plane is left out"},
      {"normal", V(nan, 0, 1), "normal (nan, 0, 1) is not finite; the plane is left out"},
      {"origin", V(0, inf, 0), "origin (0, inf, 0) is not finite; the plane is left out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    progress.lines.clear();
    progress.levels.clear();
    plane = create("GeomInfinitePlane", "bad");
    ASSERT_NE(plane, nullptr);
    set(plane, keep(std::make_unique<DefVectorParam>(c.parameter, c.value)));
    std::vector<NyraPlugin*> nodes = {create("Node", "bad1"), create("Node", "bad2")};
    for (NyraPlugin* node : nodes) {
      setPlugin(node, "geometry", plane);
      setPlugin(node, "material", &material);
      setTransform(node, "transform", translation(0));
      node->renderBegin(&renderer);
    }
    plane->renderBegin(&renderer);
    for (int frame = 0; frame < 2; ++frame) {
      plane->frameBegin(&renderer);
      for (NyraPlugin* node : nodes) node->frameBegin(&renderer);
      for (NyraPlugin* node : nodes) geomGen(node)->compileGeometry(&renderer);
      build();
      IntersectionData data;
      for (const Vector& d : {V(0, 0, -1), V(0, 0, 1), V(1, 0, 0), V(0, -1, 0)})
        EXPECT_FALSE(castSegment(TracePoint(0.5, 0.5, 0.5), d, 0.0, 1e18, data));
      for (NyraPlugin* node : nodes) geomGen(node)->clearGeometry(&renderer);
      server.releaseAccelerators();
      server.clearAll();
    }
    std::vector<std::string> warnings;
    for (size_t i = 0; i < progress.lines.size(); ++i)
      if (progress.levels[i] == kMessageWarning) warnings.push_back(progress.lines[i]);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "GeomInfinitePlane \"bad\" (instance " +
                               std::to_string(static_cast<Plugin*>(plane)->getInstanceID()) + "): " + c.line);
  }
}

// Planes through (1, 2, 3) with normals along each axis, of either sign and any length, and one
// tilted: a segment is hit exactly when it crosses the plane, from either side, head-on or slanted.
TEST_F(GeomInfinitePlaneTest, SegmentsAreHitExactlyWhenTheyCrossThePlane) {
  struct Plane {
    Vector normal, side;  // side: a unit vector along the plane
  };
  const Plane planes[] = {
      {V(1, 0, 0), V(0, 1, 0)},    {V(0, -2, 0), V(0, 0, 1)},         {V(0, 0, 0.5f), V(1, 0, 0)},
      {V(-1, 0, 0), V(0, 0, -1)},  {V(0.6f, 0, 0.8f), V(0.8f, 0, -0.6f)},
  };
  int count = 0;
  for (const Plane& p : planes) {
    SCOPED_TRACE(count);
    const std::string name = "axis plane " + std::to_string(count++);
    plane = create("GeomInfinitePlane", name.c_str());
    ASSERT_NE(plane, nullptr);
    set(plane, keep(std::make_unique<DefVectorParam>("origin", V(1, 2, 3))));
    set(plane, keep(std::make_unique<DefVectorParam>("normal", p.normal)));
    begin();
    NyraPlugin* node = place(translation(0));
    build();
    const Vector u = normalize(p.normal), l = p.side;
    auto point = [&](float above, float along) {
      const Vector v = u * above + l * along;
      return TracePoint(1.0 + v.x, 2.0 + v.y, 3.0 + v.z);
    };
    struct Case {
      TracePoint origin;
      Vector dir;
      double tmin, tmax;
      double distance;  // 0: no hit
    };
    const Case cases[] = {
        {point(2, 0), -u, 0.0, 10.0, 2.0},
        {point(-3, 5), u, 0.0, 10.0, 3.0},
        // The segment ends before the plane, or starts past it.
        {point(2, 0), -u, 0.0, 1.99, 0.0},
        {point(2, -4), -u, 2.01, 10.0, 0.0},
        // Away from it, on either side.
        {point(2, 0), u, 0.0, 1e18, 0.0},
        {point(-3, 1), -u, 0.0, 1e18, 0.0},
        // Slanted across it, from either side.
        {point(2, 3), normalize(-u + l * 0.5f), 0.0, 1e18, 2.0 * std::sqrt(1.25)},
        {point(-1, -6), normalize(u + l * 2.0f), 0.5, 1e18, std::sqrt(5.0)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.distance);
      IntersectionData data;
      ASSERT_EQ(castSegment(c.origin, c.dir, c.tmin, c.tmax, data), c.distance > 0.0);
      if (c.distance > 0.0) {
        EXPECT_NEAR(data.distance, c.distance, 1e-5);
      }
    }
    geomGen(node)->clearGeometry(&renderer);
    placed.clear();
    server.clearAll();
  }
}

}  // namespace
