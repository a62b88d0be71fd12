/*
 * Builds the frame of one stereo eye from the camera's frame and moves rays made for the camera
 * over to that eye. The left eye is the right one with the offset negated, so one helper serves
 * both. The ray move composes world to camera to eye once for the run and applies it in place, so
 * a second call on the same rays would move them again.
 */
#include "plugins/engines/rt/stereo.h"

#include <algorithm>
#include <cmath>

#include "plugins/engines/rt/packets.h"
#include "sdk/records/render_blocks.h"

namespace NUtils {

namespace {

void eye(const Transform& camera, float e, int mode, float f, Transform& out) {
  // These are copies because out may be the camera itself, whose fields are overwritten below
  // while the old values are still needed.
  const Vector x = camera.m.f[0], up = camera.m.f[1], z = camera.m.f[2], o = camera.offs;
  const Vector position = o + x * e;
  out.m.f[0] = x;
  out.m.f[1] = up;
  out.m.f[2] = z;
  out.offs = position;
  if (mode == stereoFocusNone) return;
  const Vector towards = (o - z * f) - position;
  const float length = std::sqrt(towards.x * towards.x + towards.y * towards.y + towards.z * towards.z);
  // An eye on the focus point has no direction to it.
  const Vector third = length > 0.0f ? -(towards / length) : z;
  out.m.f[2] = third;
  if (mode != stereoFocusRotation) return;
  // up x third keeps x at right angles to the turned axis. In camera axes, e = 0.3 and f = 4 give
  // third = (0.075, 0, 0.997) and x = (0.997, 0, -0.075).
  const double a[3] = {up.x, up.y, up.z}, b[3] = {third.x, third.y, third.z};
  out.m.f[0] = Vector(float(a[1] * b[2] - a[2] * b[1]), float(a[2] * b[0] - a[0] * b[2]), float(a[0] * b[1] - a[1] * b[0]));
}

}  // namespace

void stereoRightEye(const Transform& camera, float e, int mode, float f, Transform& out) { eye(camera, e, mode, f, out); }

void stereoLeftEye(const Transform& camera, float e, int mode, float f, Transform& out) { eye(camera, -e, mode, f, out); }

void moveRaysToEye(RayPacket& p, int first, int end, bool rightEye, float eyeDistance, int focusMode,
                   const NyraFrameData& frame) {
  first = std::max(first, 0);
  end = std::min(end, static_cast<int>(std::min<uint32_t>(p.count, kPacketLanes)));
  if (first >= end) return;
  Transform e;
  (rightEye ? stereoRightEye : stereoLeftEye)(frame.camToWorld.toTransform(), eyeDistance, focusMode,
                                              frame.dofFocalDist, e);
  // From world space into the camera, then out of the eye; the offsets in double precision.
  const TraceTransform eyeToWorld(e);
  TraceTransform m;
  m.m = e.m * frame.worldToCam.m;
  m.spare = 0.0f;
  m.offs = eyeToWorld * frame.worldToCam.offs;
  for (int i = first; i < end; i++) {
    RTRay& r = p.rays[i];
    // Points take the offset as well; directions and differentials go through the matrix alone,
    // since a shift of the origin must not change them.
    r.origin = m * r.origin;
    r.dir = m.m * r.dir;
    r.rawDir = m.m * r.rawDir;
    r.point = m * r.point;
    r.dPdx = m.m * r.dPdx;
    r.dPdy = m.m * r.dPdy;
    r.dDdx = m.m * r.dDdx;
    r.dDdy = m.m * r.dDdy;
  }
}

}  // namespace NUtils
