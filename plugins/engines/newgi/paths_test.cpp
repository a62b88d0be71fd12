// The strategy weights of bidirectional paths: over every split of one path between the camera
// and the light the weights lie in [0, 1] and add up to 1, the cut-offs of long paths, and the
// light end's densities.
#include "plugins/engines/newgi/paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sdk/interfaces/context.h"

using namespace NUtils;

namespace {

Vector v3(float x, float y, float z) { return Vector(x, y, z); }

// The camera end is never asked here: no vertex carries a context.
struct NoCamera : OriginSampler {
  int calls = 0;
  float pdf(NyraContext&, const Vector&, float, const Vector&) override {
    ++calls;
    return 0.0f;
  }
};

// Answers fixed densities, the directional one times the cosine at the asked context (so that
// over the cosine it is `dir`), and remembers the direction and point it was asked at.
struct FixedLight : LightInterface {
  float area = 1.0f, dir = 1.0f;
  Vector askedDir, askedPoint;
  PluginBase* getPlugin() override { return nullptr; }
  Color illuminate(const NyraContext&, BRDFSampler&, IrradSample*) override { return Color(0.0f, 0.0f, 0.0f); }
  void getPhotonBounds(const void* ray, float& first, float& second) override {
    const auto* rc = static_cast<const NyraContext*>(ray);
    askedDir = rc->dir;
    askedPoint = rc->point.toVector();
    first = area;
    second = dir * float(std::fabs(dot(rc->normal, rc->dir)));
  }
};

// A path of five vertices from the camera (vertex 0) to the light (the last), with the same
// directional density at every vertex.
struct Path {
  std::vector<Vector> points{v3(0, 0, 0), v3(0.2f, 0.1f, 3.0f), v3(1.5f, -0.4f, 2.2f), v3(0.7f, 1.8f, 1.0f), v3(-0.5f, 0.9f, 4.0f)};
  std::vector<Vector> normals{v3(0, 0, 0), v3(0, 0, -1), v3(-0.8f, 0.6f, 0), v3(0, -1, 0), v3(0, 0, -1)};
  float density = 0.4f, cameraArea = 1.0f, lightArea = 0.25f;
  int size() const { return int(points.size()); }
  PathVertex vertex(int i) const {
    PathVertex v;
    v.position = points[size_t(i)];
    v.normal = normals[size_t(i)];
    v.dirDensity = density;
    v.areaDensity = i == 0 ? cameraArea : i == size() - 1 ? lightArea : 1.0f;
    return v;
  }
  // The first t vertices for the camera, the other ones (from the light) for the light.
  void split(int t, PathRecord& camera, PathRecord& light) const {
    camera.reset();
    light.reset();
    for (int i = 0; i < t; ++i) camera.vertices[camera.count++] = vertex(i);
    for (int i = size() - 1; i >= t; --i) light.vertices[light.count++] = vertex(i);
  }
};

}  // namespace

TEST(StrategyWeights, TheSplitsOfAPathToAPointLightShareItsWeight) {
  for (float spread : {1.0f, 0.0f}) {
    SCOPED_TRACE(spread);
    Path path;
    path.normals.back() = v3(0, 0, 0);
    PathRecord camera, light;
    NoCamera noCamera;
    double sum = 0.0;
    for (int t = 1; t < path.size(); ++t) {
      path.split(t, camera, light);
      // A light path with different densities per vertex still weighs within [0, 1].
      if (spread == 0.0f)
        for (int i = 0; i < light.count; ++i) light.vertices[i].dirDensity = 0.1f + 0.7f * float(i);
      const double w = strategyWeight(camera, light, t, path.size() - t, 8, 0, nullptr, noCamera);
      EXPECT_GE(w, 0.0) << t;
      EXPECT_LE(w, 1.0) << t;
      sum += w;
      // The light's vertex comes back as it was.
      EXPECT_EQ(light.vertices[0].areaDensity, path.lightArea);
    }
    if (spread == 1.0f) {
      EXPECT_NEAR(sum, 1.0, 1e-9);
    }
    EXPECT_EQ(noCamera.calls, 0);
  }
}

TEST(StrategyWeights, ALightWithASurfaceAddsTheCamerasOwnHitOfIt) {
  Path path;
  PathRecord camera, light;
  NoCamera noCamera;
  FixedLight emitter;
  emitter.area = path.lightArea;
  emitter.dir = path.density;
  double sum = 0.0;
  for (int t = 1; t < path.size(); ++t) {
    path.split(t, camera, light);
    const double w = strategyWeight(camera, light, t, path.size() - t, 8, 0, &emitter, noCamera);
    EXPECT_GT(w, 0.0) << t;
    EXPECT_LT(w, 1.0) << t;
    sum += w;
  }
  // The camera path that reaches the light itself: its last vertex the emitter's hit.
  const int m = path.size();
  path.split(m, camera, light);
  light.vertices[0] = path.vertex(m - 1);
  light.vertices[0].position = v3(9, 9, 9);
  light.vertices[0].areaDensity = 7.0f;
  NyraContext hit;
  hit.point = TracePoint(path.points.back());
  hit.normal = path.normals.back();
  hit.dir = normalize0(path.points[size_t(m - 1)] - path.points[size_t(m - 2)]);
  camera.vertices[m - 1].flags = vertexEmitterHit;
  camera.vertices[m - 1].context = &hit;
  const double own = strategyWeight(camera, light, m, 0, 8, 1, &emitter, noCamera);
  EXPECT_GT(own, 0.0);
  EXPECT_NEAR(sum + own, 1.0, 1e-6);
  // The light's vertex is put back after it stood for the hit.
  EXPECT_EQ(light.vertices[0].position, v3(9, 9, 9));
  EXPECT_EQ(light.vertices[0].areaDensity, 7.0f);
}

TEST(StrategyWeights, TheCamerasDirectViewOfALightAtInfinityIsItsOwn) {
  // The camera and a light's hit, nothing between: a light with a surface shares the path with
  // the splat of its emission point there; no emission point of a light at infinity is splatted.
  struct DistantLight : FixedLight {
    bool atInfinity() override { return true; }
  };
  for (bool distant : {false, true}) {
    SCOPED_TRACE(distant);
    Path path;
    path.points = {v3(0, 0, 0), v3(0.2f, 0.1f, 3.0f)};
    path.normals = {v3(0, 0, 0), v3(0, 0, -1)};
    FixedLight surface;
    DistantLight far;
    FixedLight& emitter = distant ? far : surface;
    emitter.area = path.lightArea;
    emitter.dir = path.density;
    PathRecord camera, light;
    NoCamera noCamera;
    path.split(1, camera, light);
    const double splat = strategyWeight(camera, light, 1, 1, 8, 0, &emitter, noCamera);
    path.split(2, camera, light);
    light.vertices[0] = path.vertex(1);
    NyraContext hit;
    hit.point = TracePoint(path.points[1]);
    hit.normal = path.normals[1];
    hit.dir = normalize0(path.points[1] - path.points[0]);
    camera.vertices[1].flags = vertexEmitterHit;
    camera.vertices[1].context = &hit;
    const double own = strategyWeight(camera, light, 2, 0, 8, 1, &emitter, noCamera);
    if (distant) {
      EXPECT_EQ(own, 1.0);
    } else {
      EXPECT_GT(own, 0.0);
      EXPECT_LT(own, 1.0);
      EXPECT_NEAR(splat + own, 1.0, 1e-6);
    }
  }
}

TEST(StrategyWeights, LongPathsAndZeroDensitiesWeighNothing) {
  const struct {
    bool surface;
    int t, s, maxVertices;
    bool weighs;
  } cases[] = {
      {false, 2, 3, 4, true},   // t + s - 1 = 4 vertices after the origin: allowed
      {false, 2, 3, 3, false},  // one above
      {true, 2, 3, 5, true},
      {true, 2, 3, 4, false},  // the camera's own hit of the light is a term too
      {false, 4, 1, 4, true},
      {false, 4, 1, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.surface << " " << c.t << "+" << c.s << " of " << c.maxVertices);
    Path path;
    if (!c.surface) path.normals.back() = v3(0, 0, 0);
    PathRecord camera, light;
    NoCamera noCamera;
    path.split(c.t, camera, light);
    const double w = strategyWeight(camera, light, c.t, c.s, c.maxVertices, 0, nullptr, noCamera);
    if (c.weighs) {
      EXPECT_GT(w, 0.0);
    } else {
      EXPECT_EQ(w, 0.0);
    }
  }
  // Every density zero: weight 0, not NaN.
  for (bool surface : {false, true}) {
    Path path;
    if (!surface) path.normals.back() = v3(0, 0, 0);
    path.density = 0.0f;
    path.cameraArea = path.lightArea = 0.0f;
    PathRecord camera, light;
    NoCamera noCamera;
    path.split(2, camera, light);
    for (int kind : {0, 1, 2}) EXPECT_EQ(strategyWeight(camera, light, 2, 3, 8, kind, nullptr, noCamera), 0.0);
  }
}

TEST(StrategyWeights, TheLightEndsDensityOverTheCosine) {
  FixedLight light;
  NyraContext rc;
  // The light is asked with its own normal, not that of the context's surface.
  rc.normal = v3(1, 0, 0);
  rc.dir = v3(0.6f, 0, 0.8f);
  rc.point = TracePoint(1.0, 2.0, 3.0);
  LightOrigin origin(&light, v3(0, 0, 1));
  const struct {
    float dir, cosine, want;
  } cases[] = {{0.5f, 0.5f, 0.5f * 0.8f / 0.5f}, {1e18f, 0.25f, 2.0f / 0.25f}, {0.5f, 1e-7f, 1e18f}};
  for (const auto& c : cases) {
    light.dir = c.dir;
    // The light is asked at the given direction and point (its cosine there is 0.8).
    const float p = origin.pdf(rc, v3(0.6f, 0, 0.8f), c.cosine, v3(4, 5, 6));
    EXPECT_FLOAT_EQ(p, c.want) << c.dir << " " << c.cosine;
    EXPECT_EQ(light.askedPoint, v3(4, 5, 6));
  }
  rc.dir = v3(0, 0, 1);
  origin.pdf(rc, v3(0.6f, 0, 0.8f), 1.0f, v3(4, 5, 6));
  EXPECT_EQ(light.askedDir, v3(0.6f, 0, 0.8f));
  // The context keeps its own ray.
  EXPECT_EQ(rc.dir, v3(0, 0, 1));
  EXPECT_EQ(rc.normal, v3(1, 0, 0));
  EXPECT_EQ(rc.point.toVector(), v3(1, 2, 3));
  LightOrigin none(nullptr);
  EXPECT_EQ(none.pdf(rc, rc.dir, 1.0f, v3(0, 0, 0)), 0.0f);
}

TEST(StrategyWeights, AnEdgesDensityIsTheDirectionalDensityTimesBothCosinesOverTheDistanceSquared) {
  // Camera at the origin, one hit 2 ahead facing it, a point light 5 from the hit at cosine 0.8.
  PathRecord camera, light;
  camera.vertices[0].areaDensity = 1.0f;
  camera.vertices[0].dirDensity = 0.5f;
  camera.vertices[1].position = v3(0, 0, 2);
  camera.vertices[1].normal = v3(0, 0, -1);
  camera.vertices[1].dirDensity = 0.5f;
  light.vertices[0].position = v3(0, 3, -2);
  light.vertices[0].areaDensity = 0.25f;
  light.vertices[0].dirDensity = 0.5f;
  NoCamera noCamera;
  // From the camera: 1, then 0.5 x 1 x 1 / 4. From the light: 0.25, then 0.25 x 0.5 x 0.8 / 25.
  const double q0 = 1.0 * (0.25 * 0.5 * 0.8 / 25.0), q1 = (0.5 / 4.0) * 0.25;
  EXPECT_NEAR(strategyWeight(camera, light, 2, 1, 8, 0, nullptr, noCamera), q1 * q1 / (q0 * q0 + q1 * q1), 1e-6);
}
