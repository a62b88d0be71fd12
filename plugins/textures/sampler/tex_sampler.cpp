/*
 * Exposes the state of the current shading sample as textures: position, normals, view direction,
 * times, tangents, material id and camera data. Most outputs pair a small free function with a
 * value range in the TexSampler constructor, and each call reads the NyraContext afresh.
 * Camera-space outputs first undo camera motion, then apply the frame's worldToCam. The clip
 * planes are the exception: they are shared per-frame state in ClipPlaneCache, linked in
 * renderBegin, invalidated in frameBegin and computed by the first sample that asks for them.
 */
#include "plugins/textures/sampler/tex_sampler.h"

#include <climits>
#include <cmath>

#include "core/camera.h"
#include "core/mapped_surface.h"
#include "core/records.h"
#include "core/shading/rayserver.h"
#include "plugins/geometry/meshbase/shadeiface.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/progress.h"

namespace nyra_TexSampler {

namespace {

const NyraFrameData& frameOf(const NyraContext& rc) {
  static const NyraFrameData none = [] {
    NyraFrameData f;
    f.reset();
    return f;
  }();
  return rc.core ? rc.core->getFrameData() : none;
}

// The camera's mappings between the frame's reference time and the ray's time, or null when
// motion blur is off (or the camera does not move).
NyraCameraSampler* movingCamera(const NyraContext& rc) {
  NyraSequenceData* sequence = rc.core ? rc.core->getSequenceData() : nullptr;
  return sequence && sequence->motionBlur.on ? sequence->cameraSampler : nullptr;
}

// Narrows to float only after adding, so a large coordinate and an offset that nearly cancel are
// rounded once, on the result, and not beforehand.
Vector addPoints(const TracePoint& a, const TracePoint& b) {
  return Vector(float(a.x + b.x), float(a.y + b.y), float(a.z + b.z));
}

// Vectors shorter than 1e-6 come back unchanged, which avoids dividing by zero. Callers may
// therefore receive a vector that is not of unit length.
Vector normalizedIfLong(const Vector& v) {
  const float l = v.length();
  return l >= 1e-6f ? v / l : v;
}

// A renderer-space direction at the ray's time carried back to the reference time.
Vector directionAtReference(const NyraContext& rc, const Vector& d) {
  NyraCameraSampler* camera = movingCamera(rc);
  if (!camera) return d;
  Vector r;
  camera->inverseTransformDirection(r, d, rc.timeFraction);
  return r;
}

// Null when the hit has no instance or the instance yields no such interface; callers then keep
// the untransformed value.
ObjectShadeInstance* objectSpace(const NyraContext& rc) {
  PluginBase* instance = rc.isData.shadeInstance;
  return instance ? static_cast<ObjectShadeInstance*>(instance->newInterface(EXT_OBJECT_SHADE_INSTANCE)) : nullptr;
}

MappedSurface* mappedSurface(const NyraContext& rc) {
  PluginBase* data = rc.hitShadeData();
  return data ? static_cast<MappedSurface*>(data->newInterface(EXT_MAPPED_SURFACE)) : nullptr;
}

// floor(v) as the truncation to an integer, less one when v (in single precision) lies below it.
int pixelFloor(double v) {
  // Written as a negated test so that NaN also lands here, where it fails v > 0.0 and gives
  // INT_MIN. Converting an out-of-range double to int would be undefined.
  if (!(v > double(INT_MIN) && v < double(INT_MAX))) return v > 0.0 ? INT_MAX : INT_MIN;
  int i = int(v);
  // Truncation rounds towards zero, so negatives need the step down: -0.25 truncates to 0 and
  // becomes -1. Comparing as floats absorbs tiny errors: -3.00000001 rounds to -3.0f and stays -3,
  // where an exact floor would give -4.
  if (float(v) < float(i)) --i;
  return i;
}

// rc.point excludes the scene offset, so it is added back here. The object and camera variants
// below work on the point without it.
Vector pointValue(const NyraContext& rc) { return addPoints(rc.point, frameOf(rc).sceneOffset); }

Vector pointObjectValue(const NyraContext& rc) {
  const Vector p = rc.point.toVector();
  ObjectShadeInstance* object = objectSpace(rc);
  if (!object) return p;
  Vector r;
  object->worldToObjectPoint(r, rc, p);
  return r;
}

// worldToCam belongs to the reference time, so with a moving camera the point is first carried
// back from the ray's time. Skipping that step would shift the result along the motion blur
// interval.
Vector pointCameraValue(const NyraContext& rc) {
  TracePoint q = rc.point;
  if (NyraCameraSampler* camera = movingCamera(rc)) camera->inverseTransformPoint(q, rc.point, rc.timeFraction);
  const TraceTransform& wc = frameOf(rc).worldToCam;
  return wc.m * q.toVector() + wc.offs.toVector();
}

Vector normalValue(const NyraContext& rc) { return rc.normal; }

Vector normalObjectValue(const NyraContext& rc) {
  ObjectShadeInstance* object = objectSpace(rc);
  if (!object) return rc.normal;
  Vector r;
  object->worldToObjectVector(r, rc, rc.normal);
  return r;
}

// Only the matrix part is applied, since a direction must not pick up the camera's translation.
// The result is not renormalized.
Vector normalCameraValue(const NyraContext& rc) { return frameOf(rc).worldToCam.m * directionAtReference(rc, rc.normal); }

Vector gnormalValue(const NyraContext& rc) { return rc.gnormal; }

Vector viewValue(const NyraContext& rc) { return rc.dir; }

float frameTimeValue(const NyraContext& rc) { return float(frameOf(rc).t); }

float rayTimeValue(const NyraContext& rc) { return float(rc.timeFraction); }

float facingRatioValue(const NyraContext& rc) {
  const Vector &n = rc.normal, &d = rc.dir;
  // The absolute value makes front and back hits read alike: normal (0, 0, 1) with direction (0,
  // 0.6, -0.8) gives 0.8. Nothing divides by the lengths, so it is a cosine only for unit vectors.
  return std::fabs(float(double(n.x) * d.x + double(n.y) * d.y + double(n.z) * d.z));
}

float flippedNormalValue(const NyraContext& rc) { return float(rc.backSide); }

Vector uvCoordValue(const NyraContext& rc) {
  MappedSurface* surface = mappedSurface(rc);
  if (!surface) return Vector(0.0f, 0.0f, 0.0f);
  Vector uvw;
  surface->getUVW(uvw, rc, 0);
  return uvw;
}

Vector rayDirectionValue(const NyraContext& rc) {
  return normalizedIfLong(frameOf(rc).worldToCam.m * directionAtReference(rc, rc.dir));
}

Vector pixelCenterValue(const NyraContext& rc) {
  const double height = frameOf(rc).bmpHeight;
  // Image y is flipped before flooring, so rows count from the opposite edge. With a height of
  // 480, position (10.3, 20.7) gives 10 and floor(459.3) = 459, hence (10.5, 459.5).
  return Vector(float(pixelFloor(rc.imagePos[0])) + 0.5f, float(pixelFloor(height - rc.imagePos[1])) + 0.5f, 0.0f);
}

Vector tangentCamera(const NyraContext& rc, int axis) {
  MappedSurface* surface = mappedSurface(rc);
  if (!surface) return Vector(0.0f, 0.0f, 0.0f);
  Transform uvw;
  surface->getUVWTransform(uvw, rc, 0);
  // The surface supplies the mapping into UVW; its inverse leads back, so entry 0 is the direction
  // in which U grows and entry 1 the one for V. The length depends on the texture scale, hence the
  // normalization before the camera transform.
  Matrix inverse = uvw.m;
  inverse.makeInverse0();
  const Vector t = directionAtReference(rc, normalizedIfLong(inverse[axis]));
  return normalizedIfLong(frameOf(rc).worldToCam.m * t);
}

Vector tangentUValue(const NyraContext& rc) { return tangentCamera(rc, 0); }
Vector tangentVValue(const NyraContext& rc) { return tangentCamera(rc, 1); }

// Range limit for outputs that have no natural bound, such as positions and times.
constexpr float kWide = 1e18f;

}  // namespace

// With a moving camera, the three axes go through the motion as directions and the origin as a
// point, so only the origin picks up translation. The scene offset is added last, which keeps the
// origin in the same space as the "point" output.
Transform CamToWorldTex::getTexTransform(const NyraContext& rc) {
  const NyraFrameData& frame = frameOf(rc);
  const TraceTransform& cw = frame.camToWorld;
  NyraCameraSampler* camera = movingCamera(rc);
  if (!camera) return Transform(cw.m, cw.offs.toVector() + frame.sceneOffset.toVector());
  Transform r;
  for (int i = 0; i < 3; ++i) camera->transformDirection(r.m[i], cw.m[i], rc.timeFraction);
  TracePoint origin;
  camera->transformPoint(origin, cw.offs, rc.timeFraction);
  r.offs = addPoints(origin, frame.sceneOffset);
  return r;
}

int MtlIDTex::getTexInt(const NyraContext& rc) {
  PluginBase* data = rc.hitShadeData();
  auto* info = data ? static_cast<SurfaceInfoInterface*>(data->newInterface(EXT_SURFACE_INFO)) : nullptr;
  return info ? info->getFaceMtlID(rc) : 0;
}

// Double-checked locking: once the planes are known, samples pay for one atomic load and never
// touch the mutex. The acquire load pairs with the release store below, so a thread that sees the
// flag set also sees both planes.
void ClipPlaneCache::update(const NyraContext& rc) {
  if (computed.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> hold(lock);
  // Another thread may have finished the work while this one waited for the lock.
  if (computed.load(std::memory_order_relaxed)) return;
  NyraSequenceData* sequence = rc.core ? rc.core->getSequenceData() : nullptr;
  StaticBox box;
  if (sequence && sequence->rayServer) sequence->rayServer->getBounds(box);
  const TraceTransform& wc = frameOf(rc).worldToCam;
  const Vector offset = wc.offs.toVector();
  // Starting values that the first corner replaces: any real depth is below 1e30, and none is
  // below 0.1 after the clamp.
  float n = 1e30f, f = 0.1f;
  if (box.isValid()) {
    // Each bit of the index picks max or min on one axis; corner 5 (binary 101) is max x, min y,
    // max z.
    for (int corner = 0; corner < 8; ++corner) {
      const Vector p((corner & 1) ? box.pmax[0] : box.pmin[0], (corner & 2) ? box.pmax[1] : box.pmin[1],
                     (corner & 4) ? box.pmax[2] : box.pmin[2]);
      // The camera looks along negative z, so depth is the negated z. Corners nearer than 0.1 or
      // behind the camera count as 0.1: a box spanning camera z from -20 to 5 gives near 0.1 and
      // far 20.
      const float depth = std::fmax(-((wc.m * p).z + offset.z), 0.1f);
      n = std::fmin(n, depth);
      f = std::fmax(f, depth);
    }
  } else {
    // No geometry: nothing lies in front of the camera.
    n = 0.1f;
  }
  nearPlane = n;
  farPlane = f;
  // Must follow both plane writes; setting the flag earlier would let other threads read
  // unfinished values without the lock.
  computed.store(1, std::memory_order_release);
  if (sequence && sequence->progress) sequence->progress->logInfo("Auto clipping planes : %.2f %.2f\n", n, f);
}

float ClipPlaneTex::getTexFloat(const NyraContext& rc) {
  // The cache is linked in renderBegin; until then the texture evaluates to zero.
  if (!cache) return 0.0f;
  cache->update(rc);
  // The unqualified farPlane is this texture's own selector, not the distance of the same name
  // held in the cache.
  return farPlane ? cache->farPlane : cache->nearPlane;
}

void TexSampler::parameters(ParamTable<TexSampler>& p) {
  p.addOutputParamTextureVector("point", &TexSampler::point, "The shading point in world space");
  p.addOutputParamTextureVector("pointObject", &TexSampler::pointObject, "The shading point in object space");
  p.addOutputParamTextureVector("pointCamera", &TexSampler::pointCamera, "The shading point in camera space");
  p.addOutputParamTextureVector("normal", &TexSampler::normal, "The smooth normal in world space");
  p.addOutputParamTextureVector("normalCamera", &TexSampler::normalCamera, "The smooth normal in camera space");
  p.addOutputParamTextureVector("normalObject", &TexSampler::normalObject, "The smooth normal in object space");
  p.addOutputParamTextureVector("gnormal", &TexSampler::gnormal, "The geometric normal in world space");
  p.addOutputParamTextureTransform("camToWorld", &TexSampler::camToWorld,
                                   "The transformation from camera to world space");
  p.addOutputParamTextureVector("view_dir", &TexSampler::view_dir, "The viewing direction");
  p.addOutputParamTextureFloat("frame_time", &TexSampler::frame_time, "The current frame (image) time");
  p.addOutputParamTextureFloat("ray_time", &TexSampler::ray_time, "The ray time within the motion blur interval");
  p.addOutputParamTextureFloat("facing_ratio", &TexSampler::facing_ratio,
                               "The cosine of the angle between the normal and the viewing direction");
  p.addOutputParamTextureInt("material_id", &TexSampler::material_id,
                             "The surface material id, if the surface supports it");
  p.addOutputParamTextureFloat("flipped_normal", &TexSampler::flipped_normal,
                               "Zero if the face is front facing and one if it is backfacing the camera");
  p.addOutputParamTextureFloat("cameraNearClipPlane", &TexSampler::cameraNearClipPlane,
                               "The camera near clipping plane, calculated from the scene bounding box and the camera "
                               "transform in the frame data.");
  p.addOutputParamTextureFloat("cameraFarClipPlane", &TexSampler::cameraFarClipPlane,
                               "The camera far clipping plane, calculated from the scene bounding box and the camera "
                               "transform in the frame data.");
  p.addOutputParamTextureVector(
      "uvCoord", &TexSampler::uvCoord,
      "The uvw coordinates of the point being shaded. These are the coordinates of channel 0.");
  p.addOutputParamTextureVector("rayDirection", &TexSampler::rayDirection,
                                "The viewing direction in camera space. Used for the samplerInfo node in Maya.");
  p.addOutputParamTextureVector("pixelCenter", &TexSampler::pixelCenter,
                                "The current sample image coordinates. Used for the samplerInfo node in Maya.");
  p.addOutputParamTextureVector("tangentUCamera", &TexSampler::tangentUCamera,
                                "The U axis of the currently shaded point's UVW space, transformed in camera space. UV "
                                "channel 0 is used.");
  p.addOutputParamTextureVector("tangentVCamera", &TexSampler::tangentVCamera,
                                "The V axis of the currently shaded point's UVW space, transformed in camera space. UV "
                                "channel 0 is used.");
}

// Vector outputs take one limit, float outputs a lower and an upper one. Outputs with their own
// texture classes, such as camToWorld, material_id and the clip planes, need no function here.
TexSampler::TexSampler(NyraPluginDesc* desc)
    : NyraPlugin(desc),
      point(pointValue, kWide),
      pointObject(pointObjectValue, kWide),
      pointCamera(pointCameraValue, kWide),
      normal(normalValue, 1.0f),
      normalObject(normalObjectValue, 1.0f),
      normalCamera(normalCameraValue, 1.0f),
      gnormal(gnormalValue, 1.0f),
      view_dir(viewValue, 1.0f),
      frame_time(frameTimeValue, -kWide, kWide),
      ray_time(rayTimeValue, 0.0f, 1.0f),
      facing_ratio(facingRatioValue, -1.0f, 1.0f),
      flipped_normal(flippedNormalValue, 0.0f, 1.0f),
      uvCoord(uvCoordValue, kWide),
      rayDirection(rayDirectionValue, 1.0f),
      pixelCenter(pixelCenterValue, kWide),
      tangentUCamera(tangentUValue, 1.0f),
      tangentVCamera(tangentVValue, 1.0f) {
  bindParameters(this);
}

void TexSampler::renderBegin(NyraRenderer* renderer) {
  NyraPlugin::renderBegin(renderer);
  // Both textures point at the one cache inside this plugin, so the bounds are evaluated once for
  // the pair, and the pointers are valid only as long as this object lives.
  cameraNearClipPlane.cache = &clipPlanes;
  cameraFarClipPlane.cache = &clipPlanes;
}

void TexSampler::frameBegin(NyraRenderer* renderer) {
  NyraPlugin::frameBegin(renderer);
  // Only the flag is cleared; the old planes stay in place until the next update overwrites them.
  // This has to happen before the frame's sampling starts, because a thread already past update
  // reads the planes without the lock.
  clipPlanes.computed.store(0, std::memory_order_release);
}

}  // namespace nyra_TexSampler
