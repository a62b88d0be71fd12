// The camera rays of the plug-in renderer: the sequence's camera when there is one, else the
// camera of the frame record (pinhole or orthographic, with a lens for depth of field, or the
// panoramic projection of the sequence's camera type), moved by
// the sequence's camera sampler at the ray's time. Rays stay in the frame's scene space (the world
// less the frame's scene offset), where the geometry and the lights are.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/camera.h"
#include "core/camera_models.h"
#include "core/camera_types.h"
#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/services.h"
#include "sdk/interfaces/context.h"

namespace NUtils {

namespace {

// The sample sequence of camera rays: dimension 0 and 1 the lens, 2 the time.
constexpr uint32_t kCameraSequence = 0x43414D31;

int cameraType(const NyraSequenceData* sequence) { return sequence ? sequence->camera.type : kCameraDefault; }

// Whether the frame record's camera is the orthographic one: the render view's projection, or the
// sequence's camera type.
bool orthographic(const NyraSequenceData* sequence, const NyraFrameData& frame) {
  return frame.projType || cameraType(sequence) == kCameraOrthogonal;
}

// The frame record camera's lens under depth of field, from the sequence's depth-of-field values
// (an anisotropy of 1 or more would stretch it without end).
LensShape frameLens(const NyraSequenceData& sequence, const NyraFrameData& frame) {
  const NyraParams::Dof& dof = sequence.dof;
  return LensShape{frame.dofAperture, lensBiasExponent(dof.center_bias), dof.sides_on ? dof.sides_num : 0,
                   frame.dofRotation, std::clamp(dof.anisotropy, -0.99f, 0.99f)};
}

// Whether the frame record's camera has a lens: depth of field with an aperture, on the pinhole.
bool frameHasLens(const NyraSequenceData* sequence, const NyraFrameData& frame) {
  return sequence && sequence->dof.on && frame.dofAperture > 0.0f && !orthographic(sequence, frame) &&
         !panoramicCamera(sequence->camera.type);
}

}  // namespace

double frameTimeFraction(const NyraFrameData& frame) {
  const double span = frame.frameEnd - frame.frameStart;
  const double time = span > 0.0 ? (frame.t - frame.frameStart) / span : 0.0;
  return time >= 0.0 && time <= 1.0 ? time : 0.0;
}

void NyraPluginRenderer::nextCameraSample(NyraContext& rc, double& time, float& u, float& v) {
  const NyraSequenceData* sequence = getSequenceData();
  const int sample = rc.cameraSample++;
  rc.dmcSequence = static_cast<int>(kCameraSequence);
  rc.dmcSample = sample;
  rc.dmcDimension = 0;
  // Lens samples only with depth of field; without it every ray leaves the lens centre.
  const bool lens = sequence && sequence->dof.on;
  u = lens ? DMCSampler::value(rc.dmcSeed, kCameraSequence, uint32_t(sample), 0) : 0.0f;
  v = lens ? DMCSampler::value(rc.dmcSeed, kCameraSequence, uint32_t(sample), 1) : 0.0f;
  const bool blur = sequence && sequence->motionBlur.on;
  time = cameraRayTime(sequence, getFrameData(),
                       blur ? DMCSampler::value(rc.dmcSeed, kCameraSequence, uint32_t(sample), 2) : 0.0);
}

double cameraRayTime(const NyraSequenceData* sequence, const NyraFrameData& frame, double sample) {
  // Without motion blur every ray sees the frame's time within its motion interval.
  if (!sequence || !sequence->motionBlur.on) return frameTimeFraction(frame);
  // The shutter's bias draws the times as the lens's centre bias draws its samples.
  if (const float e = lensBiasExponent(sequence->motionBlur.bias); e != 1.0f) return std::pow(sample, double(e));
  return sample;
}

CameraPixelSize cameraPixelSize(const NyraFrameData& frame) {
  CameraPixelSize p;
  p.fov = frame.fov;
  p.zoom = frame.zoomFractor;
  p.width = frame.bmpWidth;
  const double w = frame.bmpWidth > 0 ? frame.bmpWidth : 1;
  const double zoom = frame.zoomFractor > 0.0f ? frame.zoomFractor : 1.0;
  p.size = 2.0 * std::tan(double(frame.fov) * 0.5) / w / zoom;
  return p;
}

namespace {

// Whether the frame record has the values a pixel size was found from, bit for bit.
bool holds(const CameraPixelSize& p, const NyraFrameData& frame) {
  return std::memcmp(&p.fov, &frame.fov, sizeof(float)) == 0 &&
         std::memcmp(&p.zoom, &frame.zoomFractor, sizeof(float)) == 0 && p.width == frame.bmpWidth;
}

// Whether two camera transforms are the same bits, sixteen bytes at a time.
bool sameBits(const TraceTransform& a, const TraceTransform& b) {
  static_assert(sizeof(TraceTransform) == 64);
  using Words = uint64_t __attribute__((vector_size(16)));
  Words differ = {0, 0};
#pragma GCC unroll 4
  for (size_t i = 0; i < sizeof(TraceTransform); i += 16) {
    Words x, y;
    std::memcpy(&x, reinterpret_cast<const char*>(&a) + i, sizeof(x));
    std::memcpy(&y, reinterpret_cast<const char*>(&b) + i, sizeof(y));
    differ |= x ^ y;
  }
  return (differ[0] | differ[1]) == 0;
}

// Whether the frame record has the values a camera basis was found from, bit for bit.
bool holds(const CameraFrameBasis& b, const NyraFrameData& frame) {
  return holds(b.pixel, frame) && b.height == frame.bmpHeight && b.projType == frame.projType &&
         std::memcmp(&b.focal, &frame.dofFocalDist, sizeof(float)) == 0 && sameBits(b.camToWorld, frame.camToWorld);
}

// The derivatives of the frame record camera's rays for a pixel of that size: one pixel to the
// right and one down, the origin moves for parallel rays, the direction turns for the others.
inline void frameDerivatives(const NyraFrameData& frame, bool ortho, double scale, Vector& dPdx, Vector& dPdy,
                             Vector& dDdx, Vector& dDdy) {
  const Vector right = frame.camToWorld.m * Vector(float(scale), 0.0f, 0.0f);
  const Vector down = frame.camToWorld.m * Vector(0.0f, float(-scale), 0.0f);
  const Vector zero(0.0f, 0.0f, 0.0f);
  if (ortho) {
    const float focal = frame.dofFocalDist;
    dPdx = right * focal;
    dPdy = down * focal;
    dDdx = dDdy = zero;
  } else {
    dPdx = dPdy = zero;
    dDdx = right;
    dDdy = down;
  }
}

// The ray of a panoramic camera type through (x, y), as frameCameraRay gives it: the clipping
// distances are measured along the ray.
bool panoramicRay(int type, const NyraFrameData& frame, double x, double y, TraceRay& ray, double& tmin, double& tmax,
                  Vector (&d)[4]) {
  TracePoint origin, dir;
  Vector local[4];
  if (!PanoramicProjection(type, frame).ray(x, y, origin, dir, local)) return false;
  if (frame.clippingPlanes) {
    tmin = frame.clipNear;
    tmax = frame.clipFar;
  }
  ray.p = frame.camToWorld * origin;
  ray.dir = frame.camToWorld.m * Vector(float(dir.x), float(dir.y), float(dir.z));
  for (int k = 0; k < 4; k++) d[k] = frame.camToWorld.m * local[k];
  return true;
}

// The frame record camera's ray through (x, y) before the camera sampler moves it: its origin and
// direction, its distance interval when the camera clips (else left as given) and its derivatives;
// from the frame's basis, when given and it holds, what the rays share. False where a panoramic
// camera's image shows nothing.
[[gnu::always_inline]] inline bool frameCameraRay(const NyraSequenceData* sequence, const NyraFrameData& frame,
                                                 double x, double y, float u, float v, const CameraPixelSize* pixel,
                                                 const CameraFrameBasis* basis, TraceRay& ray, double& tmin,
                                                 double& tmax, Vector (&d)[4]) {
  const int type = cameraType(sequence);
  if (panoramicCamera(type)) return panoramicRay(type, frame, x, y, ray, tmin, tmax, d);
  const bool ortho = orthographic(sequence, frame);
  // The basis holds the render view's projection; the sequence's orthographic type has its own rays.
  const bool based = basis && type != kCameraOrthogonal && holds(*basis, frame);
  // The frame record's image size, as the projection of points takes it.
  const double w = frame.bmpWidth > 0 ? frame.bmpWidth : 1;
  const double h = frame.bmpHeight > 0 ? frame.bmpHeight : 1;
  // The size of a pixel at distance 1 in front of the camera.
  const double scale = based                         ? basis->pixel.size
                       : pixel && holds(*pixel, frame) ? pixel->size
                                                       : cameraPixelSize(frame).size;
  const double px = (x - w * 0.5) * scale, py = (h * 0.5 - y) * scale;
  TracePoint origin(0.0, 0.0, 0.0);
  TracePoint dir(px, py, -1.0);
  // Whether the ray leaves the lens centre.
  bool centred = true;
  if (ortho) {
    // Orthographic: parallel rays from the image plane, as wide as the view at the focal distance.
    const double focal = frame.dofFocalDist;
    origin = TracePoint(px * focal, py * focal, 0.0);
    dir = TracePoint(0.0, 0.0, -1.0);
    centred = false;
  } else if (frameHasLens(sequence, frame)) {
    // A thin lens: every ray of the pixel meets at the focal distance.
    const double focal = frame.dofFocalDist;
    double lx = 0.0, ly = 0.0;
    lensPoint(frameLens(*sequence, frame), u, v, lx, ly);
    origin = TracePoint(lx, ly, 0.0);
    dir = TracePoint(px * focal - origin.x, py * focal - origin.y, -focal);
    centred = false;
  }
  if (frame.clippingPlanes) {
    // The clipping distances are measured along the camera axis.
    const double length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    const double axis = length > 0.0 ? -dir.z / length : 0.0;
    if (axis > 0.0) {
      tmin = double(frame.clipNear) / axis;
      tmax = double(frame.clipFar) / axis;
    }
  }
  ray.p = based && centred ? basis->centre : frame.camToWorld * origin;
  ray.dir = frame.camToWorld.m * Vector(float(dir.x), float(dir.y), float(dir.z));
  if (based) {
    for (int k = 0; k < 4; k++) d[k] = basis->derivatives[k];
  } else {
    frameDerivatives(frame, ortho, scale, d[0], d[1], d[2], d[3]);
  }
  return true;
}

// A camera transform that collapses the view (a zero matrix) leaves no direction to trace.
inline bool traceable(const Vector& dir) {
  const double length2 = double(dir.x) * dir.x + double(dir.y) * dir.y + double(dir.z) * dir.z;
  return length2 > 0.0 && std::isfinite(length2);
}

// The camera ray of (x, y) into ray, its distance interval (left as given unless the camera sets
// it), its derivatives d and the sequence camera's weight (left as given for the frame record's
// camera), moved by the camera sampler; false when it leaves no direction to trace.
[[gnu::always_inline]] inline bool cameraRay(const NyraSequenceData* sequence, const NyraFrameData& frame, double x,
                                            double y, double time, float u, float v, const CameraPixelSize* pixel,
                                            const CameraFrameBasis* basis, TraceRay& ray, double& tmin, double& tmax,
                                            Vector (&d)[4], Color& weight) {
  if (NyraCamera* camera = sequence ? sequence->renderCamera : nullptr) {
    // Zero bits are the components 0.0f.
    std::memset(static_cast<void*>(d), 0, sizeof(d));
    if (!camera->computeRay(x, y, time, u, v, ray, tmin, tmax, d, &weight)) return false;
  } else if (!frameCameraRay(sequence, frame, x, y, u, v, pixel, basis, ray, tmin, tmax, d)) {
    return false;
  }
  if (NyraCameraSampler* sampler = sequence ? sequence->cameraSampler : nullptr) {
    const TraceRay still = ray;
    sampler->transformRay(ray, still, time);
  }
  return traceable(ray.dir);
}

}  // namespace

CameraFrameBasis cameraFrameBasis(const NyraFrameData& frame) {
  CameraFrameBasis b;
  b.pixel = cameraPixelSize(frame);
  b.height = frame.bmpHeight;
  b.projType = frame.projType;
  b.focal = frame.dofFocalDist;
  b.camToWorld = frame.camToWorld;
  b.centre = frame.camToWorld * TracePoint(0.0, 0.0, 0.0);
  frameDerivatives(frame, frame.projType != 0, b.pixel.size, b.derivatives[0], b.derivatives[1], b.derivatives[2],
                   b.derivatives[3]);
  return b;
}

bool computeCameraRay(const NyraSequenceData* sequence, const NyraFrameData& frame, double x, double y, double time,
                      float u, float v, CameraRay& out, const CameraPixelSize* pixel) {
  TraceRay& ray = out.ray;
  ray = TraceRay();
  out.minDistance = 0.0;
  out.maxDistance = 1e18;
  out.weight = Color(1.0f, 1.0f, 1.0f);
  return cameraRay(sequence, frame, x, y, time, u, v, pixel, nullptr, ray, out.minDistance, out.maxDistance,
                   out.derivatives, out.weight);
}

int makeCameraRayPacket(const NyraSequenceData* sequence, const NyraFrameData& frame, int n, const double* xs,
                        const double* ys, const float* us, const float* vs, CameraRay* out, const double* times) {
  if (n <= 0 || !xs || !ys || !out) return 0;
  const double frameTime = frameTimeFraction(frame);
  NyraCamera* camera = sequence ? sequence->renderCamera : nullptr;
  const Color multiplier = camera ? camera->getColorMultiplier() : Color(1.0f, 1.0f, 1.0f);
  const CameraPixelSize pixel = cameraPixelSize(frame);
  int made = 0;
  for (int i = 0; i < n; ++i) {
    CameraRay& lane = out[i];
    lane.valid = computeCameraRay(sequence, frame, xs[i], ys[i], times ? times[i] : frameTime, us ? us[i] : 0.0f,
                                  vs ? vs[i] : 0.0f, lane, &pixel);
    lane.weight *= multiplier;
    made += lane.valid ? 1 : 0;
  }
  return made;
}

bool NyraPluginRenderer::makeCameraRay(NyraContext& rc, double x, double y, double time, float u, float v,
                                       Color& weight) {
  // As computeCameraRay makes it, straight into the context.
  const NyraSequenceData* sequence = getSequenceData();
  TraceRay ray;
  double tmin = 0.0, tmax = 1e18;
  Color cameraWeight(1.0f, 1.0f, 1.0f);
  Vector d[4];
  if (!cameraRay(sequence, getFrameData(), x, y, time, u, v, nullptr, &cameraBasis, ray, tmin, tmax, d, cameraWeight))
    return false;
  if (sequence && sequence->renderCamera) weight *= cameraWeight * cameraMultiplier;
  rc.dPdx = d[0];
  rc.dPdy = d[1];
  rc.dDdx = d[2];
  rc.dDdy = d[3];
  rc.origin = ray.p;
  rc.dir = ray.dir;
  rc.tmin = tmin;
  rc.tmax = tmax;
  rc.timeFraction = time;
  return true;
}

namespace {

// The image position whose camera ray passes through p, found by Newton steps on the difference of
// the ray's direction and the direction to p: for cameras that have no mapping of their own.
int invertCameraRays(NyraCamera& camera, const NyraContext& rc, const NyraFrameData& frame, const TracePoint& p,
                     float& sx, float& sy) {
  const double w = frame.bmpWidth > 0 ? frame.bmpWidth : 1, h = frame.bmpHeight > 0 ? frame.bmpHeight : 1;
  const float u = rc.lensSample[0], v = rc.lensSample[1];
  // The error at (x, y): the unit direction to p less the ray's unit direction; false without a ray.
  auto error = [&](double x, double y, double e[3], double& ahead) {
    TraceRay ray;
    double tmin = 0.0, tmax = 0.0;
    Vector derivatives[4];
    if (!camera.computeRay(x, y, rc.timeFraction, u, v, ray, tmin, tmax, derivatives, nullptr)) return false;
    const double q[3] = {p.x - ray.p.x, p.y - ray.p.y, p.z - ray.p.z};
    const double d[3] = {ray.dir.x, ray.dir.y, ray.dir.z};
    const double lq = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    const double ld = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(lq > 0.0) || !(ld > 0.0)) return false;
    ahead = (q[0] * d[0] + q[1] * d[1] + q[2] * d[2]) / (lq * ld);
    for (int k = 0; k < 3; ++k) e[k] = q[k] / lq - d[k] / ld;
    return true;
  };
  double x = w * 0.5, y = h * 0.5;
  constexpr double kStep = 0.25;
  for (int iteration = 0; iteration < 40; ++iteration) {
    double e0[3], ex[3], ey[3], ahead = 0.0;
    if (!error(x, y, e0, ahead)) return 0;
    const double size = std::sqrt(e0[0] * e0[0] + e0[1] * e0[1] + e0[2] * e0[2]);
    if (size < 1e-6) {
      if (!(ahead > 0.0)) return 0;
      sx = float(x);
      sy = float(y);
      return 1;
    }
    double unused = 0.0;
    if (!error(x + kStep, y, ex, unused) || !error(x, y + kStep, ey, unused)) return 0;
    double jx[3], jy[3];
    for (int k = 0; k < 3; ++k) {
      jx[k] = (ex[k] - e0[k]) / kStep;
      jy[k] = (ey[k] - e0[k]) / kStep;
    }
    // Least squares of the 3 x 2 system J (dx, dy) = -e0.
    const double a = jx[0] * jx[0] + jx[1] * jx[1] + jx[2] * jx[2], b = jx[0] * jy[0] + jx[1] * jy[1] + jx[2] * jy[2];
    const double c = jy[0] * jy[0] + jy[1] * jy[1] + jy[2] * jy[2];
    const double rx = -(jx[0] * e0[0] + jx[1] * e0[1] + jx[2] * e0[2]);
    const double ry = -(jy[0] * e0[0] + jy[1] * e0[1] + jy[2] * e0[2]);
    const double det = a * c - b * b;
    if (!(std::fabs(det) > 0.0)) return 0;
    double dx = (rx * c - ry * b) / det, dy = (ry * a - rx * b) / det;
    // Steps of at most an image size keep the search near the image.
    const double limit = std::max(w, h);
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len > limit) {
      dx *= limit / len;
      dy *= limit / len;
    }
    x += dx;
    y += dy;
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
  }
  return 0;
}

}  // namespace

int sequencePointToScreen(const NyraContext& rc, const NyraSequenceData* sequence, const NyraFrameData& frame,
                          const TracePoint& p, float& sx, float& sy) {
  sx = 0.0f;
  sy = 0.0f;
  if (NyraCamera* camera = sequence ? sequence->renderCamera : nullptr) {
    if (camera->mapPointToScreen(rc, p, sx, sy)) return 1;
    return invertCameraRays(*camera, rc, frame, p, sx, sy);
  }
  // The point in camera space (x right, y up, looking along -z).
  Matrix inverse = frame.camToWorld.m;
  if (!inverse.makeInverse0()) return 0;
  const TracePoint& o = frame.camToWorld.offs;
  const double r[3] = {p.x - o.x, p.y - o.y, p.z - o.z};
  double q[3];
  for (int k = 0; k < 3; ++k)
    q[k] = double(inverse.f[0][k]) * r[0] + double(inverse.f[1][k]) * r[1] + double(inverse.f[2][k]) * r[2];
  // The inverse of makeCameraRay's frame-record camera.
  const double w = frame.bmpWidth > 0 ? frame.bmpWidth : 1;
  const double h = frame.bmpHeight > 0 ? frame.bmpHeight : 1;
  if (const int type = cameraType(sequence); panoramicCamera(type)) {
    double x = 0.0, y = 0.0;
    if (!PanoramicProjection(type, frame).point(TracePoint(q[0], q[1], q[2]), x, y)) return 0;
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
    sx = float(x);
    sy = float(y);
    return 1;
  }
  const double scale = cameraPixelSize(frame).size;
  double px = 0.0, py = 0.0;
  if (orthographic(sequence, frame)) {
    const double focal = frame.dofFocalDist;
    if (focal == 0.0) return 0;
    px = q[0] / focal;
    py = q[1] / focal;
  } else {
    const double depth = -q[2];
    if (!(depth > 0.0)) return 0;
    if (frameHasLens(sequence, frame) && frame.dofFocalDist != 0.0f) {
      const double focal = frame.dofFocalDist;
      double ox = 0.0, oy = 0.0;
      lensPoint(frameLens(*sequence, frame), rc.lensSample[0], rc.lensSample[1], ox, oy);
      px = ((q[0] - ox) * focal / depth + ox) / focal;
      py = ((q[1] - oy) * focal / depth + oy) / focal;
    } else {
      px = q[0] / depth;
      py = q[1] / depth;
    }
  }
  if (!(scale != 0.0) || !std::isfinite(px) || !std::isfinite(py)) return 0;
  sx = float(px / scale + w * 0.5);
  sy = float(h * 0.5 - py / scale);
  return 1;
}

TracePoint cameraMotionPoint(const NyraSequenceData* sequence, const TracePoint& p, double time) {
  NyraCameraSampler* sampler = sequence ? sequence->cameraSampler : nullptr;
  if (!sampler) return p;
  TracePoint out = p;
  sampler->inverseTransformPoint(out, p, time);
  return out;
}

bool cameraMoves(const NyraSequenceData* sequence) {
  return sequence && sequence->motionBlur.on && sequence->cameraSampler;
}

TracePoint cameraOriginAt(const NyraSequenceData* sequence, const NyraFrameData& frame, double x) {
  const TracePoint c = frame.camToWorld.offs;
  if (!cameraMoves(sequence)) return c;
  TracePoint out = c;
  sequence->cameraSampler->transformPoint(out, c, x);
  return out;
}

void cameraAxesAt(const NyraSequenceData* sequence, const NyraFrameData& frame, double x, Vector axes[3]) {
  const bool moves = cameraMoves(sequence);
  for (int k = 0; k < 3; ++k) {
    const Vector a = frame.camToWorld.m[k];
    axes[k] = a;
    if (moves) sequence->cameraSampler->transformDirection(axes[k], a, x);
  }
}

TracePoint cameraOriginAtStart(const NyraSequenceData* sequence, const NyraFrameData& frame) {
  return cameraOriginAt(sequence, frame, 0.0);
}

float frameFovFactor(const NyraFrameData& frame) {
  const double zoom = frame.zoomFractor > 0.0f ? frame.zoomFractor : 1.0;
  return float(2.0 * std::tan(double(frame.fov) * 0.5) / zoom);
}

int frameImageWidth(const NyraFrameData& frame) { return frame.bmpWidth > 0 ? frame.bmpWidth : 1; }

}  // namespace NUtils
