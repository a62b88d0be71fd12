// The Max-style lights from their own classes: attenuation, beams, soft-shadow shapes, units,
// projections, photons and records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/camera.h"
#include "plugins/lights/max/max_light_fixture.h"

namespace nyra_MaxLights {
namespace {

// Checks the omni, spot, direct and ambient lights by calling their methods directly and comparing
// the numbers with closed forms. A test builds a LightFixture, places the light and sets its
// parameters, then calls begin() to set up the frame. The returned context serves as the shading
// state: tests move its point, origin or direction and ask the light for attenuation, uvw,
// samples, photons or colour. Parameters therefore go in before begin(), while context changes
// come after it. Fixtures are built afresh for each configuration, so no light state carries over
// between cases.
constexpr float kPi = 3.1415927f;

// The unit vector at angle a (radians) from -z towards +x.
Vector offAxis(float a) { return Vector(std::sin(a), 0.0f, -std::cos(a)); }

// One light set-up and the factor expected at one distance. A range whose switch is false has
// zeros for its ends, so those zeros have to be ignored by the light. The expected value is the
// product of the decay, near and far factors.
struct DistanceCase {
  const char* what;
  int decayType;
  float decayStart;
  bool nearOn;
  float nearStart, nearEnd;
  bool farOn;
  float farStart, farEnd;
  float distance;
  float expected;
};

// The bands follow a smoothstep, which a middle value of 0.5 alone would not show. The last row
// does: at distance 2 the far range 1.5 to 3.5 has t = 0.25, so 3t^2 - 2t^3 = 0.15625 and the
// factor is 0.84375. The near band gives 0.5 and the square decay (1/2)^2 = 0.25, about 0.1055 in
// all.
TEST(AttenLight, DistanceFactorsOfDecayNearAndFarRanges) {
  const DistanceCase cases[] = {
      {"square decay", 2, 1.0f, false, 0, 0, false, 0, 0, 4.0f, 1.0f / 16.0f},
      {"no decay inside its start", 2, 1.0f, false, 0, 0, false, 0, 0, 0.5f, 1.0f},
      {"linear decay", 1, 1.0f, false, 0, 0, false, 0, 0, 4.0f, 0.25f},
      {"decay from a later start", 2, 2.0f, false, 0, 0, false, 0, 0, 4.0f, 0.25f},
      {"near band middle", 0, 1.0f, true, 1, 3, false, 0, 0, 2.0f, 0.5f},
      {"below the near start, whatever the decay", 2, 0.5f, true, 1, 3, false, 0, 0, 0.9f, 0.0f},
      {"past the near end", 0, 1.0f, true, 1, 3, false, 0, 0, 3.5f, 1.0f},
      {"within the far start", 0, 1.0f, false, 0, 0, true, 5, 10, 4.0f, 1.0f},
      {"far band middle", 0, 1.0f, false, 0, 0, true, 5, 10, 7.5f, 0.5f},
      {"beyond the far end", 0, 1.0f, false, 0, 0, true, 5, 10, 10.5f, 0.0f},
      {"near band, far band and decay", 2, 1.0f, true, 1, 3, true, 1.5f, 3.5f, 2.0f, 0.5f * 0.84375f * 0.25f},
  };
  for (const DistanceCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The light stands away from the origin so that a factor computed from the bare point, instead
    // of its offset from the light, would miss the expected value.
    LightFixture<OmniLightMax> f;
    f.place(Matrix(1), Vector(1.0f, 2.0f, 3.0f));
    f.setInt("decay_type", c.decayType);
    f.setFloat("decay_start", c.decayStart);
    f.setInt("near_attenuation", c.nearOn);
    f.setFloat("near_attenuation_start", c.nearStart);
    f.setFloat("near_attenuation_end", c.nearEnd);
    f.setInt("far_attenuation", c.farOn);
    f.setFloat("far_attenuation_start", c.farStart);
    f.setFloat("far_attenuation_end", c.farEnd);
    NyraContext& rc = f.begin();
    // The same in every direction from the light.
    const Vector dirs[] = {Vector(0.0f, 0.0f, -1.0f), normalize0(Vector(1.0f, -2.0f, 0.5f))};
    for (const Vector& d : dirs)
      EXPECT_NEAR(f.attenuationAt(rc, Vector(1.0f, 2.0f, 3.0f) + d * c.distance), c.expected, 1e-5f);
  }
}

// The map's colour multiplies the distance factor channel by channel. At distance 4 square decay
// leaves 1/16, which relies on the default decay start being 1, and the map's 1, 0.5 and 0.25 turn
// that into 1/16, 1/32 and 1/64.
TEST(AttenLight, AProjectorMapColoursTheAttenuation) {
  LightFixture<OmniLightMax> f;
  f.set<DefAColorParam>("projector_map", AColor(1.0f, 0.5f, 0.25f, 1.0f));
  f.setInt("decay_type", 2);
  NyraContext& rc = f.begin();
  rc.point = TracePoint(0.0, 0.0, -4.0);
  Color a;
  f.light->getAttenuation(a, rc);
  EXPECT_NEAR(a.r, 1.0f / 16.0f, 1e-6f);
  EXPECT_NEAR(a.g, 1.0f / 32.0f, 1e-6f);
  EXPECT_NEAR(a.b, 1.0f / 64.0f, 1e-6f);
}

// The angles are whole cone angles for the spot light, while for the direct light fallsize is the
// beam's radius. The omni rows leave both at 0 and the test does not set them.
struct UnitsCase {
  const char* what;
  int light;  // 0 omni, 1 spot, 2 direct
  float fallsize, hotspot;
  float expected;  // the colour of intensity 1 in lumens
};

// The spot divisor is 2 pi^2 (1 - m), where m is the mean of the cosines of the two half angles.
// For a cone of pi/2 and a hotspot of pi/4 that is m = (0.7071 + 0.9239) / 2 = 0.8155, a divisor
// of about 3.642 and a colour of about 0.2746. At pi both cosines are 0, leaving 2 pi^2. A beam of
// radius 0 would make the divisor zero, so the colour stays undivided.
TEST(MaxLights, LumensDivideByTheEmissionNormalisationOfEachShape) {
  const UnitsCase cases[] = {
      {"omni: 4 pi^2", 0, 0, 0, 1.0f / (4.0f * kPi * kPi)},
      {"spot cone and hotspot of pi: 2 pi^2", 1, kPi, kPi, 1.0f / (2.0f * kPi * kPi)},
      {"spot cone pi/2, hotspot pi/4", 1, kPi / 2, kPi / 4,
       1.0f / (2.0f * kPi * kPi * (1.0f - (std::cos(kPi / 4) + std::cos(kPi / 8)) / 2))},
      {"spot angles past pi are clamped", 1, 7.0f, 9.0f, 1.0f / (2.0f * kPi * kPi)},
      {"direct beam of radius 2: pi^2 r^2", 2, 2.0f, 0.0f, 1.0f / (4.0f * kPi * kPi)},
      {"direct without a beam: undivided", 2, 0.0f, 0.0f, 1.0f},
  };
  for (const UnitsCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Generic because each fixture is a type of its own. The omni branch does without it, as that
    // light's table has no fallsize or hotspot to set.
    auto run = [&](auto& f) {
      f.setInt("units", 1);
      f.setFloat("fallsize", c.fallsize);
      f.setFloat("hotspot", c.hotspot);
      f.begin();
      EXPECT_NEAR(f.light->color.g, c.expected, 1e-6f * std::max(1.0f, c.expected));
    };
    if (c.light == 0) {
      LightFixture<OmniLightMax> f;
      f.setInt("units", 1);
      f.begin();
      EXPECT_NEAR(f.light->color.g, c.expected, 1e-7f);
    } else if (c.light == 1) {
      LightFixture<SpotLightMax> f;
      run(f);
    } else {
      LightFixture<DirectLightMax> f;
      run(f);
    }
  }
}

// The box measures 2 x 1 x 1, so the faces across y and z have area 2 and those across x area 1,
// in total 10. The weights are stored with the y and z faces first and the x faces last, and the
// running sum must end at 1 for a face to be found for any random number below 1.
TEST(AttenLight, BoxShadowsSampleTheFacesByTheirAreas) {
  LightFixture<OmniLightMax> f;
  f.place(Matrix(1), Vector(0.0f, 0.0f, 5.0f));
  f.setFloat("shadowRadius", 2.0);
  f.setFloat("shadowRadius1", 1.0);
  f.setFloat("shadowRadius2", 1.0);
  NyraContext& rc = f.begin();
  // Weights 2, 2, 2, 2, 1, 1 of 10: the two faces across x are the smallest.
  const float weights[6] = {0.2f, 0.2f, 0.2f, 0.2f, 0.1f, 0.1f};
  float cdf = 0.0f;
  for (int k = 0; k < 6; ++k) {
    cdf += weights[k];
    EXPECT_NEAR(f.light->faceWeights[k], weights[k], 1e-6f) << k;
    EXPECT_NEAR(f.light->faceCdf[k], cdf, 1e-6f) << k;
  }
  // Every sample lies on the box's surface; the faces across x (|x| = 1) take a fifth of them.
  const TracePoint origin(0.0, 0.0, 0.0);
  int onX = 0, n = 0;
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 10; ++j, ++n) {
      Vector l;
      float end = 0.0f;
      // The vector returned in l runs from the shaded point to the sample and is not normalised,
      // hence end is 1: the shadow ray stops exactly at the sample. With the point at the origin,
      // taking off the light's position leaves the sample relative to the box's centre.
      f.light->samplePoint(l, rc, origin, (float(i) + 0.5f) / 40.0f, (float(j) + 0.5f) / 10.0f, end, nullptr);
      EXPECT_EQ(end, 1.0f);
      const Vector p = l - Vector(0.0f, 0.0f, 5.0f);
      ASSERT_TRUE(std::fabs(p.x) <= 1.0f + 1e-5f && std::fabs(p.y) <= 0.5f + 1e-5f && std::fabs(p.z) <= 0.5f + 1e-5f);
      const bool x = std::fabs(std::fabs(p.x) - 1.0f) < 1e-5f;
      const bool y = std::fabs(std::fabs(p.y) - 0.5f) < 1e-5f;
      const bool z = std::fabs(std::fabs(p.z) - 0.5f) < 1e-5f;
      ASSERT_TRUE(x || y || z) << p.x << " " << p.y << " " << p.z;
      // Samples on an edge belong to two faces and are not counted for x. Of the 400 samples about
      // 80 should land inside the x faces, and the tolerance allows 12 either way.
      if (x && !y && !z) ++onX;
    }
  EXPECT_NEAR(float(onX) / float(n), 0.2f, 0.03f);
}

// With two of the three sizes at 0 the total area is 0 and the weights cannot be normalised, so
// the sampler has to fall back to the light's position for any random number, including one close
// to 1. A sphere has no such case once its radius is above 0.
TEST(AttenLight, ABoxWithoutAreaSamplesThePositionAndASphereItsSurface) {
  const TracePoint origin(0.0, 0.0, 0.0);
  {
    // The default sizes 0 across y and z: no face has area.
    LightFixture<OmniLightMax> f;
    f.place(Matrix(1), Vector(1.0f, 2.0f, 3.0f));
    f.setFloat("shadowRadius", 1.5);
    NyraContext& rc = f.begin();
    for (float u : {0.0f, 0.3f, 0.999f}) {
      Vector l;
      float end = 0.0f;
      f.light->samplePoint(l, rc, origin, u, 0.5f, end, nullptr);
      EXPECT_FLOAT_EQ(l.x, 1.0f);
      EXPECT_FLOAT_EQ(l.y, 2.0f);
      EXPECT_FLOAT_EQ(l.z, 3.0f);
    }
  }
  LightFixture<OmniLightMax> f;
  f.place(Matrix(1), Vector(1.0f, 2.0f, 3.0f));
  f.setFloat("shadowRadius", 1.5);
  f.setInt("shadowShape", 1);
  NyraContext& rc = f.begin();
  Vector mean(0.0f, 0.0f, 0.0f);
  // Stratified random numbers on a 16 x 16 grid: the length check puts each sample on the surface,
  // and the mean near zero shows that opposite sides are covered evenly. A sampler reaching just
  // one hemisphere would pass the first check and fail the second.
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) {
      Vector l;
      float end = 0.0f;
      f.light->samplePoint(l, rc, origin, (float(i) + 0.5f) / 16.0f, (float(j) + 0.5f) / 16.0f, end, nullptr);
      const Vector p = l - Vector(1.0f, 2.0f, 3.0f);
      EXPECT_NEAR(p.length(), 1.5f, 1e-5f);
      mean += p / 256.0f;
    }
  EXPECT_LT(mean.length(), 0.01f);
}

// The uvw and its derivative matrix against central differences of the uvw.
template <class L>
void expectDerivativesMatch(LightFixture<L>& f, NyraContext& rc, const Vector& p) {
  bool valid = false;
  rc.point = TracePoint(p);
  // Taken before the loop, because the loop moves rc.point for the differences.
  const Transform t = f.light->getUVWTransform(rc, valid);
  EXPECT_TRUE(valid);
  const float h = 1e-3f;
  // Multiplying the matrix by a step along axis k and dividing by h isolates its column k, which
  // must equal the change of the uvw along that world axis. The point has to lie well inside one
  // face of a cube projection: if the two neighbours, h to either side, fell on different faces,
  // the difference would measure the jump between them.
  for (int k = 0; k < 3; ++k) {
    Vector e(0.0f, 0.0f, 0.0f);
    e[k] = h;
    rc.point = TracePoint(p + e);
    const Vector a = f.light->getUVW(rc, valid);
    rc.point = TracePoint(p - e);
    const Vector b = f.light->getUVW(rc, valid);
    const Vector numeric = (a - b) / (2.0f * h);
    const Vector column = t.m * e / h;
    EXPECT_NEAR(column.x, numeric.x, 2e-3f) << "axis " << k << " at " << p.x << " " << p.y << " " << p.z;
    EXPECT_NEAR(column.y, numeric.y, 2e-3f) << "axis " << k << " at " << p.x << " " << p.y << " " << p.z;
  }
}

// Directions multiplied by the turn are given in the light's own axes, so their largest component
// names the face. The six oblique directions have a component of 2 or -2 on a different axis or
// side each time, which takes the derivative check through all six faces.
TEST(OmniLightMax, TheCubeProjectionCoversEachFaceAndItsDerivativesAreTheUVWs) {
  LightFixture<OmniLightMax> f;
  // Turned a quarter round z and moved: the faces belong to the light's own axes.
  const Matrix turn(Vector(0.0f, 1.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  const Vector at(1.0f, -2.0f, 0.5f);
  f.place(turn, at);
  NyraContext& rc = f.begin();
  bool valid = false;
  // The middle of each face maps to the middle of the map.
  for (const Vector& d : {Vector(1.0f, 0.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, -1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f),
                          Vector(0.0f, 0.0f, -1.0f)}) {
    rc.point = TracePoint(at + d * 3.0f);
    const Vector uvw = f.light->getUVW(rc, valid);
    EXPECT_NEAR(uvw.x, 0.5f, 1e-6f);
    EXPECT_NEAR(uvw.y, 0.5f, 1e-6f);
    EXPECT_EQ(uvw.z, 0.0f);
  }
  // Everywhere the map lies in the unit square; the matrix is the uvw's derivative.
  for (const Vector& d : {Vector(2.0f, 0.5f, -0.7f), Vector(-2.0f, 1.1f, 0.3f), Vector(0.2f, 2.0f, -1.2f),
                          Vector(0.4f, -2.0f, 1.5f), Vector(-0.9f, 0.3f, 2.0f), Vector(1.3f, -0.6f, -2.0f)}) {
    rc.point = TracePoint(at + turn * d);
    const Vector uvw = f.light->getUVW(rc, valid);
    EXPECT_TRUE(uvw.x >= 0.0f && uvw.x <= 1.0f && uvw.y >= 0.0f && uvw.y <= 1.0f);
    expectDerivativesMatch(f, rc, at + turn * d);
  }
  // On the edge |x| = |y| the x face takes the point: (0.5 + 0.5 z / x, 0.5 + 0.5 y / x).
  rc.point = TracePoint(at + turn * Vector(1.0f, 1.0f, 0.2f));
  const Vector edge = f.light->getUVW(rc, valid);
  EXPECT_NEAR(edge.x, 0.6f, 1e-5f);
  EXPECT_NEAR(edge.y, 1.0f, 1e-5f);
  // The light's own position has no face.
  rc.point = TracePoint(at);
  // The offset is zero here, so dividing by its largest component would give 0 / 0; the middle of
  // the map comes back instead.
  EXPECT_NEAR(f.light->getUVW(rc, valid).x, 0.5f, 1e-6f);
}

// The spot light divides by the depth before scaling: (2, -2) at depth 2 is (1, -1), and with an
// extent of 1 this gives 0.5 + 0.5 = 1 and 0.5 - 0.5 = 0. The direct light leaves the depth out,
// so its corner (4, -2) gives the same uvw at two very different heights.
TEST(ShapedLights, PerspectiveAndOrthographicProjectionsFollowTheBeam) {
  {
    LightFixture<SpotLightMax> f;
    f.setFloat("fallsize", kPi / 2);  // extent tan(pi / 4) = 1
    NyraContext& rc = f.begin();
    bool valid = false;
    // Along the axis the middle; at the cone's rim the map's edge, x to the right.
    rc.point = TracePoint(0.0, 0.0, -2.0);
    EXPECT_NEAR(f.light->getUVW(rc, valid).x, 0.5f, 1e-6f);
    rc.point = TracePoint(2.0, -2.0, -2.0);
    const Vector rim = f.light->getUVW(rc, valid);
    EXPECT_NEAR(rim.x, 1.0f, 1e-6f);
    EXPECT_NEAR(rim.y, 0.0f, 1e-6f);
    expectDerivativesMatch(f, rc, Vector(0.7f, 0.3f, -2.0f));
  }
  LightFixture<DirectLightMax> f;
  f.setFloat("fallsize", 4.0);
  f.setInt("shape_type", 1);
  f.setFloat("rect_aspect", 2.0);
  f.place(Matrix(1), Vector(0.0f, 0.0f, 10.0f));
  NyraContext& rc = f.begin();
  bool valid = false;
  // The rectangle 8 x 4 maps onto the unit square whatever the depth.
  for (float z : {9.0f, -3.0f}) {
    rc.point = TracePoint(4.0, -2.0, z);
    const Vector c = f.light->getUVW(rc, valid);
    EXPECT_NEAR(c.x, 1.0f, 1e-6f);
    EXPECT_NEAR(c.y, 0.0f, 1e-6f);
  }
  expectDerivativesMatch(f, rc, Vector(1.0f, 0.5f, 2.0f));
}

// The half angles are 22.5 and 45 degrees, and the fall-off between them agrees with a smoothstep
// over the cosine rather than the angle. At 30 degrees t = (0.8660 - 0.7071) / (0.9239 - 0.7071) =
// 0.733, which gives about 0.824; a smoothstep over the angle would give about 0.741.
TEST(SpotLightMax, TheConeFallsOffFromTheHotspotToTheFallOff) {
  struct Case {
    float degrees;
    float expected;  // -1: black
  } cases[] = {{0, 1}, {20, 1}, {22.5f, 1}, {30, 0.8235f}, {44.9f, 0.0003f}, {45.5f, 0}, {60, 0}, {120, 0}};
  LightFixture<SpotLightMax> f;
  f.setFloat("fallsize", kPi / 2);
  f.setFloat("hotspot", kPi / 4);
  NyraContext& rc = f.begin();
  for (const Case& c : cases)
    EXPECT_NEAR(f.attenuationAt(rc, offAxis(c.degrees * kPi / 180) * 3.0f), c.expected, 2e-3f) << c.degrees;
  // The angles were halved for the frame, the core's parameter values stay whole.
  EXPECT_FLOAT_EQ(f.light->fallsize, kPi / 4);
  // The hotspot is kept as the cosine of its half angle, pi/8 for a parameter of pi/4.
  EXPECT_NEAR(f.light->cosHotspot, std::cos(kPi / 8), 1e-6f);
}

// Overshoot lifts the limit of the cone but not that of the half space in front of the light, so
// 89 degrees is fully lit and 91 is black even though the cone is just 0.5 radians wide.
TEST(SpotLightMax, OvershootHardEdgesAndRectangles) {
  {
    LightFixture<SpotLightMax> f;
    f.setFloat("fallsize", 0.5);
    f.setInt("overshoot", 1);
    NyraContext& rc = f.begin();
    for (float deg : {0.0f, 60.0f, 89.0f}) EXPECT_FLOAT_EQ(f.attenuationAt(rc, offAxis(deg * kPi / 180)), 1.0f) << deg;
    for (float deg : {91.0f, 150.0f, 180.0f}) EXPECT_EQ(f.attenuationAt(rc, offAxis(deg * kPi / 180)), 0.0f) << deg;
  }
  {
    // Equal angles leave a fall-off band of zero width. The light must treat this as a hard edge
    // instead of dividing by the width: 44.9 degrees gives full light and 45.1 none.
    LightFixture<SpotLightMax> f;
    f.setFloat("fallsize", kPi / 2);
    f.setFloat("hotspot", kPi / 2);
    NyraContext& rc = f.begin();
    EXPECT_FLOAT_EQ(f.attenuationAt(rc, offAxis(44.9f * kPi / 180)), 1.0f);
    EXPECT_EQ(f.attenuationAt(rc, offAxis(45.1f * kPi / 180)), 0.0f);
  }
  // The aspect is split between the sides by its square root, which keeps the rectangle's area:
  // tan(pi/4) = 1 becomes 1 * 2 = 2 across and 1 / 2 = 0.5 up. These are half sizes at depth 1,
  // which is why the points tried below have z = -1.
  LightFixture<SpotLightMax> f;
  f.setFloat("fallsize", kPi / 2);
  f.setFloat("hotspot", kPi / 2);
  f.setInt("shape_type", 1);
  f.setFloat("rect_aspect", 4.0);
  NyraContext& rc = f.begin();
  EXPECT_FLOAT_EQ(f.light->extentX, 2.0f);
  EXPECT_FLOAT_EQ(f.light->extentY, 0.5f);
  EXPECT_FLOAT_EQ(f.attenuationAt(rc, Vector(1.9f, 0.0f, -1.0f)), 1.0f);
  EXPECT_EQ(f.attenuationAt(rc, Vector(2.1f, 0.0f, -1.0f)), 0.0f);
  EXPECT_FLOAT_EQ(f.attenuationAt(rc, Vector(0.0f, -0.45f, -1.0f)), 1.0f);
  EXPECT_EQ(f.attenuationAt(rc, Vector(0.0f, 0.55f, -1.0f)), 0.0f);
  EXPECT_EQ(f.attenuationAt(rc, Vector(0.0f, 0.0f, 1.0f)), 0.0f);
}

// The cone handed out is the whole angle even though begin() halves fallsize for the frame: a
// parameter of 1 comes back as 1. Values outside 0 to pi are clamped, so 4 becomes pi and -1
// becomes 0. A rectangular beam gets a null interface, which callers have to expect.
TEST(SpotLightMax, AcceleratedInterfaceForCircularBeamsOnly) {
  struct Case {
    int shape;
    float fallsize;
    float cone;  // -1: no interface
  } cases[] = {{0, 1.0f, 1.0f}, {0, 4.0f, kPi}, {0, -1.0f, 0.0f}, {1, 1.0f, -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shape << " " << c.fallsize);
    LightFixture<SpotLightMax> f;
    const Matrix m(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, -1.0f, 0.0f));
    f.place(m, Vector(1.0f, 2.0f, 3.0f));
    f.setInt("shape_type", c.shape);
    f.setFloat("fallsize", c.fallsize);
    f.begin();
    auto* accel = static_cast<AcceleratedSpotLightInterface*>(f.light->newInterface(EXT_ACCEL_LIGHT));
    if (c.cone < 0.0f) {
      EXPECT_EQ(accel, nullptr);
      continue;
    }
    ASSERT_NE(accel, nullptr);
    Vector pos, dir;
    float cone = 0.0f;
    accel->getSpotParams(pos, dir, cone);
    EXPECT_FLOAT_EQ(pos.y, 2.0f);
    EXPECT_FLOAT_EQ(dir.y, 1.0f);  // the light shines along -z of its frame: world +y
    EXPECT_FLOAT_EQ(cone, c.cone);
  }
}

// Here fallsize and hotspot are radii, not angles: 7.5 is half way between 5 and 10 and gets 0.5,
// while the depth plays no part.
TEST(DirectLightMax, TheBeamIsACylinderAndDecayCountsFromItsPlane) {
  {
    LightFixture<DirectLightMax> f;
    f.setFloat("fallsize", 10.0);
    f.setFloat("hotspot", 5.0);
    f.place(Matrix(1), Vector(0.0f, 0.0f, 20.0f));
    NyraContext& rc = f.begin();
    const float off[][2] = {{4, 1}, {7.5f, 0.5f}, {10, 0}, {12, 0}};
    for (const auto& o : off) EXPECT_NEAR(f.attenuationAt(rc, Vector(0.0f, o[0], 3.0f)), o[1], 1e-5f) << o[0];
  }
  {
    // With overshoot on, the distance from the axis does not dim the light, which leaves the decay
    // alone to be measured. The point lies 4 below the light's plane, so the factor is 1/16 even
    // 30 units to the side; a decay by true distance would fall with x.
    LightFixture<DirectLightMax> f;
    f.setInt("overshoot", 1);
    f.setInt("decay_type", 2);
    f.setFloat("decay_start", 1.0);
    f.place(Matrix(1), Vector(0.0f, 0.0f, 20.0f));
    NyraContext& rc = f.begin();
    for (float x : {0.0f, 3.0f, 30.0f}) EXPECT_NEAR(f.attenuationAt(rc, Vector(x, 0.0f, 16.0f)), 1.0f / 16.0f, 1e-6f) << x;
    EXPECT_EQ(f.attenuationAt(rc, Vector(0.0f, 0.0f, 20.5f)), 0.0f);  // behind the plane
  }
  // Unlike the spot light, the direct light keeps fallsize as the half width and divides it by the
  // aspect for the half height: 4 and aspect 2 give half sizes of 4 and 2.
  LightFixture<DirectLightMax> f;
  f.setFloat("fallsize", 4.0);
  f.setFloat("hotspot", 4.0);
  f.setInt("shape_type", 1);
  f.setFloat("rect_aspect", 2.0);
  NyraContext& rc = f.begin();
  EXPECT_FLOAT_EQ(f.attenuationAt(rc, Vector(3.9f, 1.9f, -1.0f)), 1.0f);
  EXPECT_EQ(f.attenuationAt(rc, Vector(4.1f, 0.0f, -1.0f)), 0.0f);
  EXPECT_EQ(f.attenuationAt(rc, Vector(0.0f, -2.1f, -1.0f)), 0.0f);
}

// The sample vector is the offset along the light's axis, 10 - 3 = 7, without a sideways part.
// With a beam, end = 1 stops the ray at the light's plane. With fallsize 0 the light counts as
// infinitely far, so the ray runs on to 1e18 and things above the plane cast shadows too.
TEST(DirectLightMax, ShadowRaysRunToThePlaneOnlyWithABeam) {
  for (float fallsize : {4.0f, 0.0f}) {
    SCOPED_TRACE(fallsize);
    LightFixture<DirectLightMax> f;
    f.setFloat("fallsize", fallsize);
    f.place(Matrix(1), Vector(5.0f, 0.0f, 10.0f));
    NyraContext& rc = f.begin();
    Vector l;
    float end = 0.0f;
    f.light->samplePoint(l, rc, TracePoint(1.0, 2.0, 3.0), 0.5f, 0.5f, end, nullptr);
    // Straight up to the light's plane, from wherever the point lies across the beam.
    EXPECT_NEAR(l.x, 0.0f, 1e-6f);
    EXPECT_NEAR(l.y, 0.0f, 1e-6f);
    EXPECT_NEAR(l.z, 7.0f, 1e-6f);
    EXPECT_EQ(end, fallsize > 0.0f ? 1.0f : 1e18f);
  }
}

// Power and density belong together: a change to one needs the matching change to the other. For
// the spot light k = 1 - cos(0.5) = 0.1224 scales the power and 1 / k is the direction density, so
// their product stays at the colour times the scale of 2 passed in.
TEST(MaxLights, PhotonsCarryTheirShapesPowersAndDensities) {
  const Color c(0.5f, 1.0f, 0.25f);
  {
    LightFixture<SpotLightMax> f;
    f.set<DefColorParam>("color", c);
    f.setFloat("fallsize", 1.0);
    f.place(Matrix(1), Vector(0.0f, 0.0f, 3.0f));
    NyraContext& rc = f.begin();
    const float k = 1.0f - std::cos(0.5f);
    for (int i = 0; i < 64; ++i) {
      // A fresh copy for each photon, as emitPhoton writes the origin, direction, power and bounds
      // into the context. The sample index then varies the random numbers from one photon to the
      // next.
      NyraContext p = rc;
      p.rayFlags = 0x400 | 0x4000000;
      p.dmcSample = i;
      p.dmcDimension = 0;
      f.light->emitPhoton(p, 2.0f);
      EXPECT_GE(-p.dir.z, std::cos(0.5f) - 1e-5f);
      EXPECT_DOUBLE_EQ(p.origin.z, 3.0);
      EXPECT_FLOAT_EQ(p.photonPower.g, 2.0f * k);
      EXPECT_FLOAT_EQ(p.photonBounds[1], 1.0f / k);
    }
  }
  LightFixture<DirectLightMax> f;
  f.set<DefColorParam>("color", c);
  f.setFloat("fallsize", 2.0);
  f.place(Matrix(1), Vector(0.0f, 0.0f, 3.0f));
  NyraContext& rc = f.begin();
  for (int i = 0; i < 64; ++i) {
    NyraContext p = rc;
    p.rayFlags = 0x400 | 0x4000000;
    p.dmcSample = i;
    p.dmcDimension = 0;
    f.light->emitPhoton(p, 1.0f);
    EXPECT_LE(p.origin.x * p.origin.x + p.origin.y * p.origin.y, 4.0 + 1e-5);
    EXPECT_FLOAT_EQ(p.dir.z, -1.0f);
    // Red is the colour 0.5 times the squared radius 4 times 0.7071, about 1.414. The position
    // density below is one over the disc's area, 1 / (4 pi), and 1e18 stands for the delta of a
    // single direction.
    EXPECT_FLOAT_EQ(p.photonPower.r, 0.5f * 4.0f * 0.5f * 1.4142135f);
    EXPECT_FLOAT_EQ(p.photonBounds[0], 1.0f / (kPi * 4.0f));
    EXPECT_EQ(p.photonBounds[1], 1e18f);
    // A ray arriving at the light: along its axis the delta, along the photons' way none.
    float a = 0.0f, b = 0.0f;
    f.light->getPhotonBounds(&p, a, b);
    EXPECT_FLOAT_EQ(a, 1.0f / (kPi * 4.0f));
    EXPECT_EQ(b, 0.0f);
    p.dir = Vector(0.0f, 0.0f, 1.0f);
    f.light->getPhotonBounds(&p, a, b);
    EXPECT_EQ(b, 1e18f);
  }
}

// The words of a record as floats.
std::vector<float> recordWords(const RTLightData* r) {
  // The size is in bytes and the words are 4 bytes wide. The first word holds the type as an
  // integer, so its float reading means nothing; the tests read it from data[0] and start their
  // loops at 1.
  std::vector<float> w(size_t(r->size / 4));
  std::memcpy(w.data(), r->data, w.size() * 4);
  return w;
}

// Comparing bits tells 0 from -0, which == on floats does not. The omni and direct records are
// held to this; the spot record, with its inverted matrix, is compared by value.
uint32_t bitsOf(float f) {
  uint32_t b = 0;
  std::memcpy(&b, &f, 4);
  return b;
}

// Making a record also prints the light's values, so stdout is captured around the call, and for
// the omni and direct lights the text is checked too. The sizes 36 and 96 are 9 and 24 words. A
// record goes back to the light that made it through deleteRTLightData.
TEST(MaxLights, RecordsOfTypesTwoThreeAndOneWordForWord) {
  const Matrix turn(Vector(0.0f, 1.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  const Color c(0.5f, 0.25f, 2.0f);
  {
    LightFixture<OmniLightMax> f;
    f.place(turn, Vector(1.0f, 2.0f, 3.0f));
    f.set<DefColorParam>("color", c);
    f.setFloat("shadowBias", 0.125);
    f.begin();
    testing::internal::CaptureStdout();
    RTLightData* r = f.light->newRTLightData();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "LIGHT: 1.000000,2.000000,3.000000\nLIGHT_SHADOW_BIAS: 0.125000\n");
    ASSERT_EQ(r->type, 2);
    ASSERT_EQ(r->size, 36);
    const float want[9] = {0, 1, 2, 3, 0.5f, 0.25f, 2, 1, 0.125f};
    const std::vector<float> w = recordWords(r);
    EXPECT_EQ(r->data[0], 2u);
    for (int i = 1; i < 9; ++i) EXPECT_EQ(bitsOf(w[size_t(i)]), bitsOf(want[i])) << i;
    f.light->deleteRTLightData(r);
  }
  {
    LightFixture<SpotLightMax> f;
    f.place(turn, Vector(1.0f, 2.0f, 3.0f));
    f.set<DefColorParam>("color", c);
    f.setFloat("shadowBias", 0.125);
    f.setFloat("fallsize", 1.0);
    f.setFloat("hotspot", 0.5);
    f.setInt("shape_type", 1);
    f.begin();
    testing::internal::CaptureStdout();
    RTLightData* r = f.light->newRTLightData();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(r->type, 3);
    ASSERT_EQ(r->size, 96);
    // The inverse of the quarter turn is the turn back: columns (0,-1,0), (1,0,0), (0,0,1).
    const float want[24] = {0, 1, 2, 3, 0.5f, 0.25f, 2, 1, 0.125f, std::cos(0.5f), std::cos(0.25f), 1,
                            0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1};
    const std::vector<float> w = recordWords(r);
    EXPECT_EQ(r->data[0], 3u);
    for (int i = 1; i < 24; ++i) EXPECT_EQ(w[size_t(i)], want[i]) << i;
    f.light->deleteRTLightData(r);
  }
  // The frame's z axis is 2 long, yet the record holds it at unit length as (0, -1, 0). It points
  // against the way the light shines, and the light's position does not appear in the record.
  LightFixture<DirectLightMax> f;
  f.place(Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, -2.0f, 0.0f)),
          Vector(1.0f, 2.0f, 3.0f));
  f.set<DefColorParam>("color", c);
  f.setFloat("shadowBias", 0.125);
  f.begin();
  testing::internal::CaptureStdout();
  RTLightData* r = f.light->newRTLightData();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "LIGHT: 0.000000,-1.000000,0.000000\nLIGHT_SHADOW_BIAS: 0.125000\n");
  ASSERT_EQ(r->type, 1);
  ASSERT_EQ(r->size, 36);
  const float want[9] = {1, 0, -1, 0, 0.5f, 0.25f, 2, 1, 0.125f};
  const std::vector<float> w = recordWords(r);
  EXPECT_EQ(r->data[0], 1u);
  for (int i = 1; i < 9; ++i) EXPECT_EQ(bitsOf(w[size_t(i)]), bitsOf(want[i])) << i;
  f.light->deleteRTLightData(r);
}

// A camera whose exposure multiplies every sample by a colour.
struct ExposedCamera : NyraCamera {
  // Present because the interface asks for it; the ambient test calls illuminate() directly and
  // takes nothing but the colour multiplier from this camera.
  int computeRay(double, double, double, float, float, TraceRay&, double&, double&, Vector*, Color*) override {
    return 0;
  }
  Color getColorMultiplier() override { return exposure; }
  Color exposure{1.0f, 1.0f, 1.0f};
};

// Lambert with albedo 1 that counts its evaluations.
struct CountingLambert : BRDFSampler {
  Color getDiffuseColor(Color&) override { return Color(1.0f, 1.0f, 1.0f); }
  Color getLightMult(Color& m) override { return m; }
  // For light arriving along the normal the cosine is 1, so the result is the light's colour
  // unchanged and can be compared with the expected value directly. The counter tells an
  // evaluation with black from none at all.
  Color eval(const NyraContext& rc, const Vector& dir, Color& light, Color&, float, int flags) override {
    ++evals;
    lastFlags = flags;
    return light * float(std::max(0.0, dot(rc.normal, dir)));
  }
  int evals = 0;
  int lastFlags = 0;
};

// The ray's length is used as the z of its origin, and gi chooses between the GI and the camera
// ray flag.
struct AmbientCase {
  const char* what;
  int mode;
  float giMinDistance;
  int compensate;
  Color exposure;
  bool gi;
  float rayLength;
  Color expected;
};

// Compensation divides the colour by the camera's multiplier: 0.5 / 2 = 0.25 and 0.5 / 0.25 = 2,
// while a zero channel yields 0 rather than infinity. The minimal distance is itself excluded:
// with a minimum of 1 a GI ray of length 1 is black and one of 1.5 is lit.
TEST(LightAmbientMax, ModesDistancesAndExposure) {
  const Color grey(0.5f, 0.5f, 0.5f), black(0.0f, 0.0f, 0.0f), white(1.0f, 1.0f, 1.0f);
  const Color exposure(2.0f, 0.0f, 0.25f);
  const AmbientCase cases[] = {
      {"defaults, camera ray", 0, 0.0f, 1, white, false, 3.0f, grey},
      {"defaults, GI ray", 0, 0.0f, 1, white, true, 3.0f, grey},
      {"over the exposure, zero green", 0, 0.0f, 1, exposure, false, 3.0f, Color(0.25f, 0.0f, 2.0f)},
      {"exposure not compensated", 0, 0.0f, 0, exposure, false, 3.0f, grey},
      {"mode 1 keeps off GI rays", 1, 0.0f, 1, white, true, 3.0f, black},
      {"mode 1 lights camera rays", 1, 0.0f, 1, white, false, 3.0f, grey},
      {"mode 2 keeps off camera rays", 2, 0.0f, 1, white, false, 3.0f, black},
      {"mode 2, GI ray at the minimal distance", 2, 1.0f, 1, white, true, 1.0f, black},
      {"mode 2, GI ray beyond it", 2, 1.0f, 1, white, true, 1.5f, grey},
      {"mode 0, short GI ray", 0, 1.0f, 1, white, true, 0.5f, black},
  };
  for (const AmbientCase& c : cases) {
    SCOPED_TRACE(c.what);
    LightFixture<LightAmbientMax> f;
    ExposedCamera camera;
    camera.exposure = c.exposure;
    // The camera is in place before begin(), whereas the ray flags and origin are written into the
    // context that begin() returns.
    f.sequence.renderCamera = &camera;
    f.setInt("mode", c.mode);
    f.setFloat("gi_min_distance", c.giMinDistance);
    f.setInt("compensate_exposure", c.compensate);
    NyraContext& rc = f.begin();
    rc.rayFlags = c.gi ? rayFlagGI : rayFlagCamera;
    rc.origin = TracePoint(0.0, 0.0, c.rayLength);
    CountingLambert lambert;
    const Color lit = f.light->illuminate(rc, lambert, nullptr);
    EXPECT_EQ(lambert.evals, 1);
    EXPECT_EQ(lambert.lastFlags, 1);  // diffuse only
    EXPECT_NEAR(lit.r, c.expected.r, 1e-6f);
    EXPECT_NEAR(lit.g, c.expected.g, 1e-6f);
    EXPECT_NEAR(lit.b, c.expected.b, 1e-6f);
    // The sampler carries the same colour from the normal, without shadow rays.
    LightSampler* s = f.light->newLightSampler(rc);
    ASSERT_NE(s, nullptr);
    int sequenceId = 0, flags = lightFlagShadows | 2;
    NyraContext* child = s->sampleLight(rc, nullptr, sequenceId, flags);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(flags, 3);
    EXPECT_EQ(s->setupSampleDirection(rc, *child, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(child->dir.z, 1.0f);
    LightSampleResult r;
    s->getSampleColor(*child, r);
    EXPECT_NEAR(r.shadowedColor.r, c.expected.r, 1e-6f);
    EXPECT_NEAR(r.unshadowedColor.b, c.expected.b, 1e-6f);
    EXPECT_EQ(r.flags, 1);
    // The sampler offers the normal as its one direction, so it reports the same huge density that
    // the direct light gives for its delta.
    EXPECT_EQ(r.probLight, 1e18f);
    EXPECT_FLOAT_EQ(r.specularDir.z, 1.0f);
    child->releaseContext();
    f.light->deleteLightSampler(rc, s);
  }
}

// A disabled light still returns a working sampler and child context, so callers go through the
// same steps as for a lit one and receive black. Unlike a mode that excludes the ray, which still
// evaluates the BRDF once, illuminate() here returns before any evaluation.
TEST(LightAmbientMax, ADisabledLightHandsOutBlackSamplersAndEvaluatesNothing) {
  LightFixture<LightAmbientMax> f;
  f.setInt("enabled", 0);
  NyraContext& rc = f.begin();
  CountingLambert lambert;
  const Color lit = f.light->illuminate(rc, lambert, nullptr);
  EXPECT_EQ(lambert.evals, 0);
  EXPECT_EQ(lit.g, 0.0f);
  LightSampler* s = f.light->newLightSampler(rc);
  ASSERT_NE(s, nullptr);
  int sequenceId = 0, flags = 0;
  NyraContext* child = s->sampleLight(rc, nullptr, sequenceId, flags);
  ASSERT_NE(child, nullptr);
  s->setupSampleDirection(rc, *child, 0.5f);
  LightSampleResult r;
  s->getSampleColor(*child, r);
  EXPECT_EQ(r.shadowedColor.g, 0.0f);
  // The child context is released before the sampler that handed it out is deleted.
  child->releaseContext();
  f.light->deleteLightSampler(rc, s);
  EXPECT_EQ(f.light->getNumPhotons(), 0);
}

}  // namespace
}  // namespace nyra_MaxLights
