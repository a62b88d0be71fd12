/*
 * Checks the spot cone's three plane operations against geometry worked out independently. A small
 * concrete cone supplies apex, axis and full angle; one test shoots rays through it and requires
 * them inside the bounding planes, the other compares side and distance range with a table of
 * expected values. Both are table-driven, with the case's name traced on failure.
 */
#include "plugins/lights/base/accel_light.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plugins/lights/base/light_math.h"

namespace NUtils {
namespace {

// The defaults are the cone the second test relies on: apex at the origin, axis -z, full angle one
// radian.
struct Cone : AcceleratedSpotLightInterface {
  Vector position{0.0f, 0.0f, 0.0f};
  Vector direction{0.0f, 0.0f, -1.0f};
  float angle = 1.0f;
  PluginBase* getPlugin() override { return nullptr; }
  void getSpotParams(Vector& p, Vector& d, float& a) override {
    p = position;
    d = direction;
    a = angle;
  }
};

const Vector kFirstFrameVector = normalize(Vector(0.643782f, 0.98432f, 0.324632f));

struct PlanesCase {
  const char* what;
  float angle;
  Vector position, direction;
  int planes;
};

// Every ray of the cone, out to distance 10, stays inside every bounding plane.
TEST(AcceleratedSpotLight, BoundingPlanesHoldTheCone) {
  // The angles straddle the 0.001 tolerance around pi: 3.1406 is about 0.00099 short of it and
  // still gives one plane, while 3.1395927 is 0.002 short and gives the six of the pyramid.
  const PlanesCase cases[] = {
      {"a half-space", 3.1415927f, Vector(1.0f, 2.0f, 3.0f), Vector(0.0f, 0.0f, -1.0f), 1},
      {"just under pi", 3.1406f, Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), 1},
      {"pi less 0.002", 3.1395927f, Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), 6},
      {"one radian", 1.0f, Vector(1.0f, 2.0f, 3.0f), Vector(0.0f, 0.0f, -1.0f), 6},
      {"narrow", 0.05f, Vector(-4.0f, 0.0f, 9.0f), normalize(Vector(1.0f, 1.0f, 0.0f)), 6},
      {"along the frame's first vector", 1.5f, Vector(0.0f, 0.0f, 0.0f), kFirstFrameVector, 6},
      {"against the frame's first vector", 0.7f, Vector(0.0f, 0.0f, 0.0f), -kFirstFrameVector, 6},
  };
  for (const PlanesCase& c : cases) {
    SCOPED_TRACE(c.what);
    Cone cone;
    cone.angle = c.angle;
    cone.position = c.position;
    cone.direction = c.direction;
    Table<LightPlane> planes(4);
    cone.getBoundingPlanes(planes);
    ASSERT_EQ(planes.count(), c.planes);
    for (int i = 0; i < planes.count(); ++i) {
      const LightPlane& p = planes[i];
      ASSERT_TRUE(std::isfinite(p.n.x) && std::isfinite(p.n.y) && std::isfinite(p.n.z) && std::isfinite(p.d));
      EXPECT_NEAR(p.n.length(), 1.0f, 1e-5f);
      // The apex lies on every plane.
      EXPECT_NEAR(dot(p.n, c.position) + p.d, 0.0, 1e-4);
    }
    Vector u, w;
    makeLightFrame(c.direction, u, w);
    // Half the full angle, held just below pi / 2 so that the half-space's rim rays lean slightly
    // to the inner side of its plane.
    const float half = std::min(c.angle * 0.5f, 1.5706f);
    for (int k = 0; k < 64; ++k) {
      const float phi = 6.2831855f * float(k) / 64.0f;
      // Eight tilts from the axis (k % 8 = 0) to the rim (7), while phi goes once around; for one
      // radian the steps are 0.5 / 7, about 0.071.
      const float theta = half * float(k % 8) / 7.0f;
      const Vector ray = c.direction * std::cos(theta) + (u * std::cos(phi) + w * std::sin(phi)) * std::sin(theta);
      const Vector at = c.position + ray * 10.0f;
      // The pyramid's faces touch the cone, so rim rays can come out slightly negative by
      // rounding.
      for (int i = 0; i < planes.count(); ++i) EXPECT_GE(dot(planes[i].n, at) + planes[i].d, -1e-3) << k;
    }
  }
}

// A plane with the answers expected for it: side from classifyPlane, range0 and range1 from
// getPlaneRange.
struct PlaneCase {
  const char* what;
  Vector n;
  float d;
  int side;
  float range0, range1;
};

// A cone of one radian at the origin along -z.
TEST(AcceleratedSpotLight, PlanesAreClassifiedAndRanged) {
  // The cosine of the half angle: a rim ray meets a plane 5 ahead across the axis at 5 / 0.8776,
  // about 5.70.
  const float c = std::cos(0.5f);
  const PlaneCase cases[] = {
      {"through the apex", Vector(1.0f, 0.0f, 0.0f), 0.0f, 0, 0.0f, 1e18f},
      {"across the axis through the apex", Vector(0.0f, 0.0f, -1.0f), 0.0f, 0, 0.0f, 1e18f},
      {"across the axis ahead, apex inside", Vector(0.0f, 0.0f, 1.0f), 5.0f, 0, 0.0f, 5.0f / c},
      {"across the axis ahead, apex outside", Vector(0.0f, 0.0f, -1.0f), -5.0f, 0, 5.0f, 1e18f},
      {"behind the apex, cone on the positive side", Vector(0.0f, 0.0f, -1.0f), 2.0f, 1, 0.0f, 1e18f},
      {"behind the apex, cone on the negative side", Vector(0.0f, 0.0f, 1.0f), -2.0f, -1, 0.0f, 0.0f},
      // The cone crosses a plane along its axis at the rim: the rim ray reaches x = 3 at 3 / sin 0.5.
      {"beside the cone, apex inside", Vector(-1.0f, 0.0f, 0.0f), 3.0f, 0, 0.0f, 1e18f},
      {"beside the cone, apex outside", Vector(1.0f, 0.0f, 0.0f), -3.0f, 0, 3.0f / std::sin(0.5f), 1e18f},
  };
  for (const PlaneCase& p : cases) {
    SCOPED_TRACE(p.what);
    Cone cone;
    LightPlane plane;
    plane.n = p.n;
    plane.d = p.d;
    EXPECT_EQ(cone.classifyPlane(plane), p.side);
    // Starts at values no case expects, so an entry left unwritten fails.
    float range[2] = {-1.0f, -1.0f};
    cone.getPlaneRange(range, plane);
    EXPECT_NEAR(range[0], p.range0, 1e-5f);
    // The tolerance is relative because the far end may be 1e18; where 0 is expected it is zero
    // too, and the match must be exact.
    EXPECT_NEAR(range[1], p.range1, p.range1 * 1e-6f);
  }
  Cone cone;
  EXPECT_EQ(cone.getInterfaceID(), EXT_ACCEL_LIGHT);
  EXPECT_STREQ(cone.getInterfaceName(), "EXT_ACCEL_LIGHT");
  EXPECT_EQ(cone.accelQuery(nullptr), 1);
}

}  // namespace
}  // namespace NUtils
