// The motion of camera hits on the screen, for the velocity render channels.
#include <algorithm>

#include "core/camera.h"
#include "core/mapped_surface.h"
#include "core/records.h"
#include "sdk/interfaces/context.h"

namespace NUtils {

namespace {

// The camera-space z of a point of the frame's scene space (the frame record's camera looks along -z).
double cameraSpaceZ(const NyraFrameData& frame, const TracePoint& p) {
  Matrix inverse = frame.camToWorld.m;
  if (!inverse.makeInverse0()) return 0.0;
  const TracePoint& o = frame.camToWorld.offs;
  return double(inverse.f[0][2]) * (p.x - o.x) + double(inverse.f[1][2]) * (p.y - o.y) +
         double(inverse.f[2][2]) * (p.z - o.z);
}

}  // namespace

Vector hitScreenVelocity(const NyraContext& rc, const NyraSequenceData* sequence, const NyraFrameData& frame) {
  const Vector none(0.0f, 0.0f, 0.0f);
  if (!rc.hasHit) return none;
  Vector motion(0.0f, 0.0f, 0.0f);
  if (PluginBase* instance = rc.isData.shadeInstance)
    if (auto* object = static_cast<ObjectShadeInstance*>(instance->newInterface(EXT_OBJECT_SHADE_INSTANCE)))
      object->getVelocity(motion, rc);
  const bool cameraMotion = cameraMoves(sequence);
  if (motion.x == 0.0f && motion.y == 0.0f && motion.z == 0.0f && !cameraMotion) return none;
  // The hit is where the surface is at the ray's time; the motion spans the whole interval.
  const double t = std::clamp(rc.timeFraction, 0.0, 1.0);
  const TracePoint& p = rc.point;
  TracePoint start(p.x - motion.x * t, p.y - motion.y * t, p.z - motion.z * t);
  TracePoint end(p.x + motion.x * (1.0 - t), p.y + motion.y * (1.0 - t), p.z + motion.z * (1.0 - t));
  if (cameraMotion) {
    start = cameraMotionPoint(sequence, start, 0.0);
    end = cameraMotionPoint(sequence, end, 1.0);
  }
  float sx0 = 0.0f, sy0 = 0.0f, sx1 = 0.0f, sy1 = 0.0f;
  if (!sequencePointToScreen(rc, sequence, frame, start, sx0, sy0) ||
      !sequencePointToScreen(rc, sequence, frame, end, sx1, sy1))
    return none;
  const double dz = cameraSpaceZ(frame, end) - cameraSpaceZ(frame, start);
  return Vector(sx1 - sx0, sy0 - sy1, float(dz));
}

}  // namespace NUtils
