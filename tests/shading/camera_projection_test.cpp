// The core's projection of points to the image, the inverse of its camera rays: for the frame
// record's perspective camera (with and without a lens) and its orthographic camera.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/camera.h"
#include "core/context.h"
#include "core/renderer.h"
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

TEST(CameraProjection, PointsOnACameraRayMapBackToItsImagePosition) {
  const std::vector<Case> cases = {
      {"perspective", 0, 0.0f, 1.0f, 0.0f, 0.0f},
      {"perspective, zoomed", 0, 0.0f, 1.7f, 0.0f, 0.0f},
      {"thin lens", 0, 0.6f, 1.0f, 0.8f, 0.35f},
      {"orthographic", 1, 0.0f, 1.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSequence sequence;
    sequence.options.imgWidth = 64;
    sequence.options.imgHeight = 48;
    sequence.dof.on = c.aperture > 0.0f;
    NyraPluginRenderer renderer;
    renderer.init(nullptr);
    NyraFrameData frame;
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
    ASSERT_TRUE(renderer.beginSequence(&sequence));
    ASSERT_TRUE(renderer.beginFrame(&frame));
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
    renderer.endFrame();
    renderer.endSequence();
  }
}

}  // namespace
