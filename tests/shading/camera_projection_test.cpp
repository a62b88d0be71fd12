// The core's projection of points to the image, the inverse of its camera rays: for the frame
// record's perspective camera (with and without a lens) and its orthographic camera.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/camera.h"
#include "core/renderer.h"
#include "sdk/interfaces/context.h"
#include "tests/plugins/loaded_library.h"

namespace {

using namespace NUtils;
using plugin_testing::TestSequence;

struct Case {
  const char* name;
  int ortho;
  float aperture, zoom;
  float u, v;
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
      {"orthographic", 1, 0.0f, 1.0f, 0.0f, 0.0f},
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
    for (double x : {0.5, 20.25, 63.0})
      for (double y : {2.0, 24.0, 47.5}) {
        Color weight(1.0f, 1.0f, 1.0f);
        ASSERT_TRUE(renderer.makeCameraRay(rc, x, y, 0.0, c.u, c.v, weight));
        const Vector d = normalize0(rc.dir);
        for (double distance : {0.5, 12.0, 300.0}) {
          const TracePoint p(rc.origin.x + distance * d.x, rc.origin.y + distance * d.y, rc.origin.z + distance * d.z);
          float sx = -1.0f, sy = -1.0f;
          ASSERT_EQ(sequencePointToScreen(rc, &sequence, frame, p, sx, sy), 1) << x << "," << y << " at " << distance;
          EXPECT_NEAR(sx, x, 1e-3) << y << " at " << distance;
          EXPECT_NEAR(sy, y, 1e-3) << x << " at " << distance;
        }
        if (!c.ortho) {
          // Behind the camera: no image position.
          const TracePoint behind(rc.origin.x - 3.0 * d.x, rc.origin.y - 3.0 * d.y, rc.origin.z - 3.0 * d.z);
          float sx = 1.0f, sy = 1.0f;
          EXPECT_EQ(sequencePointToScreen(rc, &sequence, frame, behind, sx, sy), 0);
        }
      }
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
