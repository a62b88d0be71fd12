/*
 * Checks the eye frames against geometry worked out from one turned camera, then checks that rays
 * moved into an eye agree with those frames. The frame tests cover parallel, rotated and sheared
 * eyes and the case where the eye lies on the focus point. The ray test uses the eye functions as
 * its reference, so it relies on what the earlier tests establish.
 */
#include "plugins/engines/rt/stereo.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plugins/engines/rt/packets.h"
#include "sdk/records/render_blocks.h"

namespace NUtils {
namespace {

void expectNear(const Vector& a, const Vector& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

// A camera turned about its up axis and placed away from the origin.
Transform turnedCamera() {
  // 0.8 and 0.6 give unit axes (0.64 + 0.36 = 1), and up x z = (0.8, 0, -0.6) is the x axis, so
  // the cross products expected below reproduce the camera's own frame.
  const float c = 0.8f, s = 0.6f;
  Transform t;
  t.m.f[0] = Vector(c, 0.0f, -s);
  t.m.f[1] = Vector(0.0f, 1.0f, 0.0f);
  t.m.f[2] = Vector(s, 0.0f, c);
  t.offs = Vector(1.0f, 2.0f, 3.0f);
  return t;
}

TEST(StereoEyes, ParallelEyesMoveAlongTheXAxis) {
  const Transform camera = turnedCamera();
  Transform right, left;
  stereoRightEye(camera, 0.0f, stereoFocusNone, 5.0f, right);
  // Exact comparison is fine in this test: without a focus mode the axes are copied and never
  // recomputed.
  for (int a = 0; a < 3; a++) EXPECT_EQ(right.m.f[a], camera.m.f[a]);
  EXPECT_EQ(right.offs, camera.offs) << "no offset: the camera itself";
  stereoRightEye(camera, 0.25f, stereoFocusNone, 5.0f, right);
  stereoLeftEye(camera, 0.25f, stereoFocusNone, 5.0f, left);
  EXPECT_EQ(right.offs, camera.offs + camera.m.f[0] * 0.25f);
  EXPECT_EQ(left.offs, camera.offs - camera.m.f[0] * 0.25f);
  for (int a = 0; a < 3; a++) {
    EXPECT_EQ(right.m.f[a], camera.m.f[a]);
    EXPECT_EQ(left.m.f[a], camera.m.f[a]);
  }
}

TEST(StereoEyes, FocusedEyesLookAtTheFocusPoint) {
  const Transform camera = turnedCamera();
  const float f = 4.0f;
  // With this camera the point is (1 - 2.4, 2, 3 - 3.2) = (-1.4, 2, -0.2).
  const Vector focus = camera.offs - camera.m.f[2] * f;
  // Mode 7 stands for any value without a name, which shears like stereoFocusShear. The last case
  // has no offset, so the rotation has to give the camera's frame back.
  struct Case {
    int mode;
    float e;
    bool left;
  } cases[] = {{stereoFocusRotation, 0.3f, false}, {stereoFocusRotation, 0.3f, true}, {stereoFocusShear, 0.3f, false},
               {stereoFocusShear, 0.3f, true},     {7, 0.3f, false},                    {stereoFocusRotation, 0.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.left ? " left" : " right") << " e " << c.e);
    Transform eye;
    (c.left ? stereoLeftEye : stereoRightEye)(camera, c.e, c.mode, f, eye);
    const Vector position = camera.offs + camera.m.f[0] * (c.left ? -c.e : c.e);
    expectNear(eye.offs, position, "position");
    const Vector z = eye.m.f[2];
    EXPECT_NEAR(z.length(), 1.0f, 1e-6f);
    // Walking from the eye against its third axis by the distance to the focus has to end on the
    // focus, which checks both the sign and the direction of the axis.
    expectNear(eye.offs - z * (focus - eye.offs).length(), focus, "looking at the focus point");
    EXPECT_EQ(eye.m.f[1], camera.m.f[1]) << "the up axis stays";
    if (c.mode == stereoFocusRotation) {
      expectNear(eye.m.f[0], crossProduct(camera.m.f[1], z), "x = up x z");
    } else {
      EXPECT_EQ(eye.m.f[0], camera.m.f[0]) << "a sheared frame keeps its x axis";
    }
    if (c.e == 0.0f) expectNear(z, camera.m.f[2], "no offset: the camera's own axis");
  }
}

TEST(StereoEyes, AnEyeOnTheFocusPointKeepsTheCamerasAxis) {
  // Offset 0 and focus distance 0 put the eye exactly on the focus point, so the direction to it
  // has length 0.
  const Transform camera = turnedCamera();
  Transform eye = camera;
  // The result may be written over the camera.
  stereoRightEye(eye, 0.0f, stereoFocusRotation, 0.0f, eye);
  // Dividing by that zero length would leave NaN here.
  for (int a = 0; a < 3; a++) EXPECT_TRUE(std::isfinite(eye.m.f[2][a]));
  expectNear(eye.m.f[2], camera.m.f[2], "third axis");
  expectNear(eye.m.f[0], crossProduct(camera.m.f[1], camera.m.f[2]), "x axis");
}

// Rays of a packet made by the frame's camera, moved into one eye.
TEST(StereoEyes, RaysMoveIntoTheEyesCamera) {
  NyraFrameData frame;
  // The two frame transforms must be inverses of each other, because the expected values assume
  // that camera space lies exactly between them.
  const Transform camera = turnedCamera();
  frame.camToWorld = TraceTransform(camera);
  frame.worldToCam = TraceTransform(inverse(camera));
  frame.dofFocalDist = 4.0f;
  const Vector x = camera.m.f[0], z = camera.m.f[2], o = camera.offs;
  const Vector focus = o - z * 4.0f;
  RayPacketPool pool;
  // Declared after the pool and so destroyed before it: the reference hands its packet back to a
  // pool that still exists.
  RayPacketRef ref(pool.get(), &pool);
  RayPacket& p = *ref.get();
  // Reloaded before each case, since the move changes the rays in place and would otherwise build
  // on the previous case.
  auto load = [&] {
    p.count = 0;
    for (int i = 0; i < 4; i++) {
      RTRay& r = p.appendLanes(1);
      r.origin = TracePoint(o);
      r.dir = -z;
      r.dPdx = x * 0.02f;
      r.dDdx = x * 0.01f;
      r.dDdy = camera.m.f[1] * 0.01f;
    }
  };
  struct Case {
    int mode;
    bool right;
  } cases[] = {{stereoFocusNone, true}, {stereoFocusNone, false}, {stereoFocusRotation, false}, {stereoFocusShear, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.right ? " right" : " left"));
    load();
    // The run 1 .. 2 leaves an untouched ray on either side, so a bound that is off by one shows
    // up at ray 0 or ray 3.
    moveRaysToEye(p, 1, 3, c.right, 0.3f, c.mode, frame);
    Transform eye;
    (c.right ? stereoRightEye : stereoLeftEye)(camera, 0.3f, c.mode, 4.0f, eye);
    for (int i = 0; i < 4; i++) {
      const RTRay& r = p.rays[i];
      if (i == 0 || i == 3) {
        EXPECT_EQ(r.origin.toVector(), o) << "ray " << i << " lies outside the run";
        EXPECT_EQ(r.dir, -z);
        continue;
      }
      // The ray starts at the camera's position, which is the zero point of camera space, so only
      // the eye's offset is left.
      expectNear(r.origin.toVector(), eye.offs, "the eye's position");
      // The ray along the camera's axis runs along the eye's.
      expectNear(r.dir, -eye.m.f[2], "direction");
      // Parallel eyes are left out: their axis stays parallel to the camera's and passes the focus
      // point 0.3 to the side.
      if (c.mode != stereoFocusNone) expectNear(r.origin.toVector() + r.dir * (focus - eye.offs).length(), focus, "to the focus");
      // In camera space this differential is (0.02, 0, 0), so it comes out as 0.02 of the eye's x
      // axis, turned when the eye is rotated.
      expectNear(r.dPdx, eye.m.f[0] * 0.02f, "position differential");
      expectNear(r.dDdx, eye.m.f[0] * 0.01f, "direction differential along x");
      expectNear(r.dDdy, eye.m.f[1] * 0.01f, "direction differential along y");
    }
  }
  // An empty run changes nothing; a run past the rays stops at the last one.
  load();
  // The runs become 2 .. 2 (empty), 3 .. 4 (the last ray only) and 0 .. 0 (empty), so rays 0 to 2
  // must keep their origin.
  moveRaysToEye(p, 2, 2, true, 0.3f, stereoFocusNone, frame);
  moveRaysToEye(p, 3, 99, true, 0.3f, stereoFocusNone, frame);
  moveRaysToEye(p, -5, 0, true, 0.3f, stereoFocusNone, frame);
  for (int i = 0; i < 3; i++) EXPECT_EQ(p.rays[i].origin.toVector(), o) << i;
  expectNear(p.rays[3].origin.toVector(), o + x * 0.3f, "the last ray");
}

}  // namespace
}  // namespace NUtils
