// The core's camera rays of the frame record and the sequence's camera types, and the projection
// of points to the image, their inverse: for the frame record's perspective camera (with and
// without a lens), its orthographic camera and the panoramic types.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/camera.h"
#include "core/renderer.h"
#include "sdk/interfaces/context.h"
#include "tests/plugins/loaded_library.h"
#include "tests/plugins/scene_render.h"

namespace {

using namespace NUtils;
using plugin_testing::TestSequence;

struct Case {
  const char* name;
  int ortho;
  float aperture, zoom;
  float u, v;
  // The sequence's camera type and the frame's values of the panoramic types.
  int type = 0;
  float dist = 2.0f, curve = 1.0f;
  int autoFit = 1;
  // The lens's centre bias, blades (0: round) and anisotropy.
  float bias = 0.0f;
  int sides = 0;
  float anisotropy = 0.0f;
};

// A 64 x 48 image of the frame record's camera at (3, -2, 5) looking along +x, as a case asks,
// rendered by the bucket renderer between begin and the end of the view.
struct CameraView {
  explicit CameraView(const Case& c) {
    sequence.options.imgWidth = 64;
    sequence.options.imgHeight = 48;
    sequence.dof.on = c.aperture > 0.0f;
    renderer.init(nullptr);
    frame.reset();
    frame.fov = 0.9f;
    frame.zoomFractor = c.zoom;
    frame.projType = c.ortho;
    frame.dofAperture = c.aperture;
    frame.dofFocalDist = 7.0f;
    frame.dofRotation = 0.3f;
    sequence.camera.type = c.type;
    sequence.dof.center_bias = c.bias;
    sequence.dof.sides_on = c.sides > 0;
    sequence.dof.sides_num = c.sides;
    sequence.dof.anisotropy = c.anisotropy;
    frame.camDist = c.dist;
    frame.camCurve = c.curve;
    frame.camAutoFit = c.autoFit;
    frame.camHeight = 3.0f;
    frame.camToWorld = TraceTransform(Transform(Matrix(Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 1.0f, 0.0f),
                                                       Vector(-1.0f, 0.0f, 0.0f)),
                                                Vector(3.0f, -2.0f, 5.0f)));
  }
  ~CameraView() {
    if (!begun) return;
    renderer.endFrame();
    renderer.endSequence();
  }
  bool begin() {
    begun = renderer.beginSequence(&sequence) && renderer.beginFrame(&frame);
    return begun;
  }
  TestSequence sequence;
  NyraPluginRenderer renderer;
  NyraFrameData frame;
  bool begun = false;
};

TEST(CameraProjection, PointsOnACameraRayMapBackToItsImagePosition) {
  const std::vector<Case> cases = {
      {"perspective", 0, 0.0f, 1.0f, 0.0f, 0.0f},
      {"perspective, zoomed", 0, 0.0f, 1.7f, 0.0f, 0.0f},
      {"thin lens", 0, 0.6f, 1.0f, 0.8f, 0.35f},
      {"thin lens of six blades, biased and stretched", 0, 0.6f, 1.0f, 0.8f, 0.35f, 0, 2.0f, 1.0f, 1, 0.7f, 6, -0.4f},
      {"orthographic", 1, 0.0f, 1.0f, 0.0f, 0.0f},
      {"orthographic type", 0, 0.0f, 1.0f, 0.0f, 0.0f, 7},
      {"spherical", 0, 0.0f, 1.0f, 0.0f, 0.0f, 1},
      {"cylindrical", 0, 0.0f, 1.3f, 0.0f, 0.0f, 2},
      {"cylindrical orthographic", 0, 0.0f, 1.0f, 0.0f, 0.0f, 3},
      {"box", 0, 0.0f, 1.0f, 0.0f, 0.0f, 4},
      {"fish-eye", 0, 0.0f, 1.0f, 0.0f, 0.0f, 5, 3.0f, 1.7f},
      {"fish-eye in the field of view", 0, 0.0f, 1.0f, 0.0f, 0.0f, 5, 2.0f, 0.6f, 0},
      {"warped sphere", 0, 0.0f, 1.0f, 0.0f, 0.0f, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraView view(c);
    TestSequence& sequence = view.sequence;
    NyraPluginRenderer& renderer = view.renderer;
    NyraFrameData& frame = view.frame;
    ASSERT_TRUE(view.begin());
    NyraContext rc;
    rc.lensSample[0] = c.u;
    rc.lensSample[1] = c.v;
    const bool panoramic = c.type >= 1 && c.type <= 6;
    int rays = 0;
    for (double x : {0.5, 20.25, 63.0})
      for (double y : {2.0, 24.0, 47.5}) {
        Color weight(1.0f, 1.0f, 1.0f);
        // The box and the fish-eye leave parts of the image empty.
        if (!renderer.makeCameraRay(rc, x, y, 0.0, c.u, c.v, weight)) {
          EXPECT_TRUE(c.type == 4 || c.type == 5) << x << "," << y;
          continue;
        }
        ++rays;
        const Vector d = normalize0(rc.dir);
        for (double distance : {0.5, 12.0, 300.0}) {
          const TracePoint p(rc.origin.x + distance * d.x, rc.origin.y + distance * d.y, rc.origin.z + distance * d.z);
          float sx = -1.0f, sy = -1.0f;
          ASSERT_EQ(sequencePointToScreen(rc, &sequence, frame, p, sx, sy), 1) << x << "," << y << " at " << distance;
          EXPECT_NEAR(sx, x, 1e-3) << y << " at " << distance;
          EXPECT_NEAR(sy, y, 1e-3) << x << " at " << distance;
        }
        if (!c.ortho && c.type != 7 && !panoramic) {
          // Behind the camera: no image position.
          const TracePoint behind(rc.origin.x - 3.0 * d.x, rc.origin.y - 3.0 * d.y, rc.origin.z - 3.0 * d.z);
          float sx = 1.0f, sy = 1.0f;
          EXPECT_EQ(sequencePointToScreen(rc, &sequence, frame, behind, sx, sy), 0);
        }
      }
    EXPECT_GE(rays, 5);
  }
}

// The sequence's camera types: the ray of an image position of a 64 x 48 image looks where the
// type's projection says, in the frame camera's space (x right, y up, looking along -z), with a
// field of view of a quarter turn unless a case gives another.
TEST(CameraTypes, RaysLookWhereTheirProjectionSays) {
  const double pi = 3.14159265358979323846, q = std::sqrt(0.5), t = 1.0 / std::sqrt(3.0);
  // The fish-eye's ray leaves along the normal of the sphere `dist` away where the eye sees it at
  // angle alpha (turned to face forward): by the law of sines that normal lies asin(dist sin
  // alpha) - alpha from the view's axis.
  auto fishEye = [](double dist, double tanAlpha) {
    const double alpha = std::atan(tanAlpha);
    return std::asin(dist * std::sin(alpha)) - alpha;
  };
  struct TypeCase {
    const char* name;
    int type;
    double x, y;
    bool has;
    double origin[3], dir[3];
    float fov = 1.5707964f, dist = 2.0f, curve = 1.0f;
    int autoFit = 1;
  };
  const double a30 = fishEye(2.0, 0.5 * t), a30c = fishEye(2.0, 0.25 * t), free = fishEye(2.0, 0.5);
  // 31.5 pixels of a whole turn across 64.
  const double behind = 31.5 * 6.2831855f / 64.0;
  const std::vector<TypeCase> cases = {
      {"spherical, centre", 1, 32, 24, true, {0, 0, 0}, {0, 0, -1}},
      {"spherical, right edge: an eighth of a turn", 1, 64, 24, true, {0, 0, 0}, {q, 0, -q}},
      {"spherical, top edge", 1, 32, 0, true, {0, 0, 0}, {0, std::sin(3 * pi / 16), -std::cos(3 * pi / 16)}},
      {"spherical, a whole turn: the right edge looks behind", 1, 64, 24, true, {0, 0, 0}, {0, 0, 1}, 6.2831855f},
      {"cylindrical, right edge", 2, 64, 24, true, {0, 0, 0}, {q, 0, -q}},
      {"cylindrical, top edge: straight up the cylinder", 2, 32, 0, true, {0, 0, 0}, {0, 3 * pi / 16, -1}},
      {"cylindrical orthographic, top edge", 3, 32, 0, true, {0, 1.5, 0}, {0, 0, -1}},
      {"cylindrical orthographic, bottom right", 3, 64, 48, true, {0, -1.5, 0}, {q, 0, -q}},
      {"box, front", 4, 24, 24, true, {0, 0, 0}, {0, 0, -1}},
      {"box, left", 4, 8, 24, true, {0, 0, 0}, {-1, 0, 0}},
      {"box, right", 4, 40, 24, true, {0, 0, 0}, {1, 0, 0}},
      {"box, back", 4, 56, 24, true, {0, 0, 0}, {0, 0, 1}},
      {"box, top", 4, 24, 8, true, {0, 0, 0}, {0, 1, 0}},
      {"box, bottom", 4, 24, 40, true, {0, 0, 0}, {0, -1, 0}},
      {"box, the front's top left corner", 4, 16, 16, true, {0, 0, 0}, {-t, t, -t}},
      {"box, the top's far edge", 4, 24, 0, true, {0, 0, 0}, {0, q, q}},
      {"box, a cell outside the cross", 4, 8, 8, false, {}, {}},
      {"box, another", 4, 56, 40, false, {}, {}},
      {"fish-eye, centre", 5, 32, 24, true, {0, 0, 0}, {0, 0, -1}},
      {"fish-eye, rim: the sphere's silhouette", 5, 64, 24, true, {0, 0, 0}, {std::sin(pi / 3), 0, -0.5}},
      {"fish-eye, rim on the left", 5, 0, 24, true, {0, 0, 0}, {-std::sin(pi / 3), 0, -0.5}},
      {"fish-eye, half way down", 5, 32, 40, true, {0, 0, 0}, {0, -std::sin(a30), -std::cos(a30)}},
      {"fish-eye, curved", 5, 32, 40, true, {0, 0, 0}, {0, -std::sin(a30c), -std::cos(a30c)}, 1.5707964f, 2.0f,
       2.0f},
      {"fish-eye, a corner past the rim", 5, 0, 0, false, {}, {}},
      {"fish-eye in the field of view", 5, 48, 24, true, {0, 0, 0}, {std::sin(free), 0, -std::cos(free)},
       1.5707964f, 2.0f, 1.0f, 0},
      {"fish-eye in the field of view, past the rim", 5, 56, 24, false, {}, {}, 1.5707964f, 2.0f, 1.0f, 0},
      {"fish-eye from the sphere itself", 5, 32, 24, false, {}, {}, 1.5707964f, 1.0f},
      {"warped sphere, right edge", 6, 64, 24, true, {0, 0, 0}, {q, 0, -q}},
      {"warped sphere, a quarter turn down", 6, 32, 40, true, {0, 0, 0}, {0, -1, 0}, 6.2831855f},
      {"warped sphere, almost behind", 6, 63.5, 24, true, {0, 0, 0}, {std::sin(behind), 0, -std::cos(behind)},
       6.2831855f},
      {"warped sphere, past the whole turn", 6, 0, 0, false, {}, {}, 6.2831855f},
      {"orthographic", 7, 16, 24, true, {-3.5, 0, 0}, {0, 0, -1}},
      {"orthographic, other side", 7, 48, 24, true, {3.5, 0, 0}, {0, 0, -1}},
      {"pinhole", 8, 48, 12, true, {0, 0, 0}, {0.5, 0.375, -1}},
      {"an unknown type: the pinhole", 12, 48, 12, true, {0, 0, 0}, {0.5, 0.375, -1}},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    CameraView view(Case{"", 0, 0.0f, 1.0f, 0.0f, 0.0f, c.type, c.dist, c.curve, c.autoFit});
    view.frame.fov = c.fov;
    view.frame.camToWorld = TraceTransform(Transform(1));
    ASSERT_TRUE(view.begin());
    NyraContext rc;
    Color weight(1.0f, 1.0f, 1.0f);
    const bool has = view.renderer.makeCameraRay(rc, c.x, c.y, 0.0, 0.0f, 0.0f, weight);
    ASSERT_EQ(has, c.has);
    if (!has) continue;
    const Vector d = normalize0(rc.dir);
    const double length = std::sqrt(c.dir[0] * c.dir[0] + c.dir[1] * c.dir[1] + c.dir[2] * c.dir[2]);
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(d[k], c.dir[k] / length, 2e-6) << k;
      EXPECT_NEAR((&rc.origin.x)[k], c.origin[k], 1e-6) << k;
    }
  }
  // How the directions turn from pixel to pixel: by the angle of a pixel on the sphere, by a
  // face's eighth of its width on the box (up to the face's edge).
  const struct {
    int type;
    double x, y;
    double dx[3], dy[3];
  } slopes[] = {
      {1, 32, 24, {pi / 128, 0, 0}, {0, -pi / 128, 0}},
      {6, 32, 24, {pi / 128, 0, 0}, {0, -pi / 128, 0}},
      {4, 24, 24, {0.125, 0, 0}, {0, -0.125, 0}},
      {4, 31.999, 16.001, {0.125, 0, 0}, {0, -0.125, 0}},
  };
  for (const auto& c : slopes) {
    SCOPED_TRACE(std::to_string(c.type) + " at " + std::to_string(c.x) + ", " + std::to_string(c.y));
    CameraView view(Case{"", 0, 0.0f, 1.0f, 0.0f, 0.0f, c.type});
    view.frame.fov = 1.5707964f;
    view.frame.camToWorld = TraceTransform(Transform(1));
    ASSERT_TRUE(view.begin());
    NyraContext rc;
    Color weight(1.0f, 1.0f, 1.0f);
    ASSERT_TRUE(view.renderer.makeCameraRay(rc, c.x, c.y, 0.0, 0.0f, 0.0f, weight));
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(rc.dDdx[k], c.dx[k], 1e-5) << k;
      EXPECT_NEAR(rc.dDdy[k], c.dy[k], 1e-5) << k;
    }
    EXPECT_EQ(rc.dPdx, Vector(0.0f, 0.0f, 0.0f));
  }
}

// The frame camera's lens under depth of field, as the rays through the image centre leave it for
// the core's own camera samples: within the disc, or the polygon of its blades, stretched by its
// anisotropy, spread evenly unless a centre bias draws the samples to the rim or the centre.
TEST(CameraLens, TheRaysLeaveTheLensInItsShape) {
  constexpr float kAperture = 0.6f;
  constexpr int kSamples = 4096;
  const double pi = 3.14159265358979323846;
  struct LensCase {
    const char* name;
    float bias;
    int sides;
    float rotation, anisotropy;
    // The share of the samples within half the aperture of the centre; the lens's half widths
    // along x and y.
    double inner, halfX, halfY;
  };
  const double pentagon = 2.5 * std::sin(2.0 * pi / 5.0);
  const LensCase cases[] = {
      {"round", 0.0f, 0, 0.0f, 0.0f, 0.25, 1.0, 1.0},
      {"round, the rotation turns no blades", 0.0f, 0, 1.1f, 0.0f, 0.25, 1.0, 1.0},
      {"drawn to the rim", 1.0f, 0, 0.0f, 0.0f, 1.0 / 16.0, 1.0, 1.0},
      {"drawn to the centre", -1.0f, 0, 0.0f, 0.0f, 0.5, 1.0, 1.0},
      {"five blades", 0.0f, 5, 0.0f, 0.0f, pi / 4.0 / pentagon, 1.0, std::sin(2.0 * pi / 5.0)},
      {"five blades turned a quarter", 0.0f, 5, float(pi / 2.0), 0.0f, pi / 4.0 / pentagon, std::sin(2.0 * pi / 5.0),
       1.0},
      {"stretched", 0.0f, 0, 0.0f, 0.5f, -1.0, 2.0, 0.5},
      {"squeezed", 0.0f, 0, 0.0f, -0.5f, -1.0, 0.5, 2.0},
      {"stretched as far as it goes", 0.0f, 0, 0.0f, 1.0f, -1.0, 100.0, 0.01},
  };
  std::vector<std::array<double, 2>> round;
  for (const LensCase& c : cases) {
    SCOPED_TRACE(c.name);
    CameraView view(Case{"", 0, kAperture, 1.0f, 0.0f, 0.0f, 0, 2.0f, 1.0f, 1, c.bias, c.sides, c.anisotropy});
    view.frame.dofRotation = c.rotation;
    view.frame.camToWorld = TraceTransform(Transform(1));
    ASSERT_TRUE(view.begin());
    NyraContext rc;
    rc.dmcSeed = 0x1234567u;
    int inner = 0;
    double halfX = 0.0, halfY = 0.0;
    std::vector<std::array<double, 2>> origins;
    for (int s = 0; s < kSamples; s++) {
      rc.cameraSample = s;
      double time = 0.0;
      float u = 0.0f, v = 0.0f;
      view.renderer.nextCameraSample(rc, time, u, v);
      Color weight(1.0f, 1.0f, 1.0f);
      ASSERT_TRUE(view.renderer.makeCameraRay(rc, 32.0, 24.0, time, u, v, weight));
      const double x = rc.origin.x / kAperture, y = rc.origin.y / kAperture;
      ASSERT_TRUE(std::isfinite(x) && std::isfinite(y));
      origins.push_back({x, y});
      inner += std::hypot(x, y) < 0.5;
      halfX = std::max(halfX, std::fabs(x));
      halfY = std::max(halfY, std::fabs(y));
      // Inside the polygon: on the centre's side of every edge.
      for (int k = 0; k < c.sides; k++) {
        const double a0 = c.rotation + 2.0 * pi * k / c.sides, a1 = c.rotation + 2.0 * pi * (k + 1) / c.sides;
        const double ex = std::cos(a1) - std::cos(a0), ey = std::sin(a1) - std::sin(a0);
        ASSERT_GE(ex * (0.0 - std::sin(a0)) - ey * (0.0 - std::cos(a0)), 0.0);
        ASSERT_GE(ex * (y - std::sin(a0)) - ey * (x - std::cos(a0)), -1e-6) << "outside edge " << k;
      }
    }
    if (c.inner >= 0.0) {
      EXPECT_NEAR(inner / double(kSamples), c.inner, 0.02);
    }
    EXPECT_NEAR(halfX, c.halfX, 0.03 * c.halfX);
    EXPECT_NEAR(halfY, c.halfY, 0.03 * c.halfY);
    if (c.sides == 0 && c.bias == 0.0f && c.anisotropy == 0.0f) {
      if (round.empty()) round = origins;
      EXPECT_EQ(origins, round) << "a round lens is the same whatever its rotation";
    }
  }
}

// A sphere that glows on both sides, to be seen from inside.
struct GlowingShell : plugin_testing::IdShape {
  struct Inside : plugin_testing::Glow {
    BRDFSampler* getBRDF(BSDFSide) override { return this; }
  };
  struct InsideBSDF : plugin_testing::GlowBSDF {
    Inside inside;
    BSDFSampler* newBSDF(const NyraContext&, int) override { return &inside; }
  } bsdf;
  void setIntersectionData(const RayQuery& q, IntersectionData& data) override {
    IdShape::setIntersectionData(q, data);
    data.bsdf = &bsdf;
  }
};

// A camera inside a sphere that glows all round: each type's image is covered where its
// projection has rays (the box's cross of six cells, the fish-eye's and the warped sphere's disc)
// and empty elsewhere.
TEST(CameraTypes, TheImageIsCoveredWhereTheProjectionHasRays) {
  constexpr int kSize = 64;
  const double disc = 3.14159265358979323846 / 4.0;
  const struct {
    const char* name;
    int type;
    float fov, dist;
    double covered;
  } cases[] = {
      {"pinhole", 0, 1.5707964f, 2.0f, 1.0},
      {"spherical", 1, 6.2831855f, 2.0f, 1.0},
      {"cylindrical orthographic", 3, 6.2831855f, 2.0f, 1.0},
      {"box", 4, 1.5707964f, 2.0f, 0.5},
      {"fish-eye", 5, 1.5707964f, 2.0f, disc},
      {"fish-eye from the sphere itself", 5, 1.5707964f, 1.0f, 0.0},
      {"warped sphere, a whole turn", 6, 6.2831855f, 2.0f, disc},
      {"warped sphere, half a turn", 6, 3.1415927f, 2.0f, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plugin_testing::SceneRender scene(kSize, kSize);
    scene.sequence.camera.type = c.type;
    scene.frame.fov = c.fov;
    scene.frame.camDist = c.dist;
    scene.frame.camAutoFit = 1;
    scene.frame.camHeight = 20.0f;
    auto shell = std::make_unique<GlowingShell>();
    shell->kind = GlowingShell::sphere;
    shell->radius = 50.0;
    scene.server.add(std::move(shell));
    ASSERT_TRUE(scene.render());
    int covered = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) covered += scene.alpha(x, y) > 0.5f;
    EXPECT_NEAR(covered / double(kSize * kSize), c.covered, 0.015);
  }
}

// The core's camera packet gives each lane what the bucket renderer's camera path gives its image
// position and lens sample, differentials and interval included.
TEST(CameraPacket, LanesAreTheRenderersCameraRays) {
  const std::vector<Case> cases = {
      {"perspective", 0, 0.0f, 1.0f, 0.0f, 0.0f},
      {"thin lens", 0, 0.6f, 1.0f, 0.8f, 0.35f},
      {"orthographic", 1, 0.0f, 1.3f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraView view(c);
    view.frame.clippingPlanes = 1;
    view.frame.clipNear = 0.5f;
    view.frame.clipFar = 90.0f;
    ASSERT_TRUE(view.begin());
    const double xs[] = {0.5, 20.25, 63.0, 31.0};
    const double ys[] = {2.0, 24.0, 47.5, 0.0};
    const float us[] = {c.u, 0.1f, 0.9f, c.u};
    const float vs[] = {c.v, 0.7f, 0.2f, 0.5f};
    CameraRay lanes[4];
    ASSERT_EQ(makeCameraRayPacket(&view.sequence, view.frame, 4, xs, ys, us, vs, lanes), 4);
    for (int i = 0; i < 4; i++) {
      NyraContext rc;
      Color weight(1.0f, 1.0f, 1.0f);
      ASSERT_TRUE(view.renderer.makeCameraRay(rc, xs[i], ys[i], frameTimeFraction(view.frame), us[i], vs[i], weight));
      EXPECT_EQ(lanes[i].valid, 1);
      EXPECT_EQ(lanes[i].ray.p.x, rc.origin.x) << i;
      EXPECT_EQ(lanes[i].ray.p.y, rc.origin.y) << i;
      EXPECT_EQ(lanes[i].ray.p.z, rc.origin.z) << i;
      EXPECT_EQ(lanes[i].ray.dir, rc.dir) << i;
      EXPECT_EQ(lanes[i].minDistance, rc.tmin) << i;
      EXPECT_EQ(lanes[i].maxDistance, rc.tmax) << i;
      EXPECT_EQ(lanes[i].derivatives[0], rc.dPdx) << i;
      EXPECT_EQ(lanes[i].derivatives[1], rc.dPdy) << i;
      EXPECT_EQ(lanes[i].derivatives[2], rc.dDdx) << i;
      EXPECT_EQ(lanes[i].derivatives[3], rc.dDdy) << i;
    }
    // Perspective rays turn from pixel to pixel, parallel ones move.
    const Vector* moving = c.ortho ? &lanes[0].derivatives[0] : &lanes[0].derivatives[2];
    EXPECT_GT(length(*moving), 0.0f);
    if (c.aperture > 0.0f) {
      EXPECT_NE(lanes[0].ray.p.y, lanes[3].ray.p.y) << "lens samples move the origin";
    }
  }
}

// The renderer's camera rays take what a frame's rays share (the pixel size, the origin through
// the lens centre, the derivatives), found at the frame's start, only while the frame record keeps
// the values it was found from: a frame whose camera changed after its start gets the rays of its
// new values, as a ray made from the record alone has them.
TEST(CameraRays, AFrameChangedAfterItsStartHasTheRaysOfItsNewValues) {
  const struct {
    const char* name;
    int ortho;
    void (*change)(NyraFrameData&);
  } cases[] = {
      {"unchanged", 0, [](NyraFrameData&) {}},
      {"field of view", 0, [](NyraFrameData& f) { f.fov = 0.4f; }},
      {"zoom", 0, [](NyraFrameData& f) { f.zoomFractor = 2.5f; }},
      {"width", 0, [](NyraFrameData& f) { f.bmpWidth = 100; }},
      {"height", 0, [](NyraFrameData& f) { f.bmpHeight = 30; }},
      {"no zoom", 0, [](NyraFrameData& f) { f.zoomFractor = 0.0f; }},
      {"camera moved", 0, [](NyraFrameData& f) { f.camToWorld.offs = TracePoint(1.0, 2.0, -3.0); }},
      {"camera turned", 0,
       [](NyraFrameData& f) {
         f.camToWorld.m = Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, -1.0f, 0.0f));
       }},
      {"orthographic", 0, [](NyraFrameData& f) { f.projType = 1; }},
      {"orthographic, focal distance", 1, [](NyraFrameData& f) { f.dofFocalDist = 3.0f; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CameraView view(Case{"", c.ortho, 0.0f, 1.0f, 0.0f, 0.0f});
    ASSERT_TRUE(view.begin());
    c.change(view.frame);
    NyraContext rc;
    Color weight(1.0f, 1.0f, 1.0f);
    ASSERT_TRUE(view.renderer.makeCameraRay(rc, 3.0, 40.5, 0.0, 0.0f, 0.0f, weight));
    CameraRay alone;
    ASSERT_TRUE(computeCameraRay(&view.sequence, view.frame, 3.0, 40.5, 0.0, 0.0f, 0.0f, alone));
    EXPECT_EQ(rc.origin.x, alone.ray.p.x);
    EXPECT_EQ(rc.origin.y, alone.ray.p.y);
    EXPECT_EQ(rc.origin.z, alone.ray.p.z);
    EXPECT_EQ(rc.dir, alone.ray.dir);
    EXPECT_EQ(rc.dPdx, alone.derivatives[0]);
    EXPECT_EQ(rc.dPdy, alone.derivatives[1]);
    EXPECT_EQ(rc.dDdx, alone.derivatives[2]);
    EXPECT_EQ(rc.dDdy, alone.derivatives[3]);
    const double x = 3.0, y = 40.5;
    CameraRay lane;
    ASSERT_EQ(makeCameraRayPacket(&view.sequence, view.frame, 1, &x, &y, nullptr, nullptr, &lane), 1);
    EXPECT_EQ(lane.ray.dir, alone.ray.dir);
    EXPECT_EQ(lane.derivatives[2], alone.derivatives[2]);
  }
}

// A sequence camera that has no ray left of x = 10 and weighs its rays by 0.5 in red.
struct HalfCamera : NyraCamera {
  int computeRay(double x, double, double, float, float, TraceRay& ray, double& minDistance, double& maxDistance,
                 Vector derivatives[4], Color* weight) override {
    if (x < 10.0) return 0;
    ray.p = TracePoint(x, 0.0, 0.0);
    ray.dir = Vector(0.0f, 0.0f, -1.0f);
    minDistance = 1.0;
    maxDistance = 50.0;
    derivatives[0] = Vector(1.0f, 0.0f, 0.0f);
    if (weight) weight->r *= 0.5f;
    return 1;
  }
  Color getColorMultiplier() override { return Color(1.0f, 2.0f, 1.0f); }
};

TEST(CameraPacket, LanesWithoutARayAndCameraWeights) {
  HalfCamera camera;
  NyraSequenceData sequence;
  sequence.renderCamera = &camera;
  NyraFrameData frame;
  frame.reset();
  const double xs[] = {4.0, 12.0, 30.0}, ys[] = {1.0, 1.0, 1.0};
  CameraRay lanes[3];
  EXPECT_EQ(makeCameraRayPacket(&sequence, frame, 3, xs, ys, nullptr, nullptr, lanes), 2);
  EXPECT_EQ(lanes[0].valid, 0);
  EXPECT_EQ(lanes[1].valid, 1);
  EXPECT_EQ(lanes[2].ray.p.x, 30.0);
  EXPECT_EQ(lanes[2].maxDistance, 50.0);
  EXPECT_EQ(lanes[2].derivatives[0], Vector(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(lanes[1].weight.r, 0.5f);
  EXPECT_EQ(lanes[1].weight.g, 2.0f) << "the camera's colour multiplier";
  // A frame camera that collapses the view makes no rays; no positions, no rays.
  frame.camToWorld = TraceTransform(Transform(Matrix(0), Vector(0.0f, 0.0f, 0.0f)));
  EXPECT_EQ(makeCameraRayPacket(nullptr, frame, 3, xs, ys, nullptr, nullptr, lanes), 0);
  EXPECT_EQ(lanes[2].valid, 0);
  EXPECT_EQ(makeCameraRayPacket(nullptr, frame, 0, xs, ys, nullptr, nullptr, lanes), 0);
  EXPECT_EQ(makeCameraRayPacket(nullptr, frame, 3, nullptr, ys, nullptr, nullptr, lanes), 0);
}

}  // namespace
