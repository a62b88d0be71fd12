// The camera interfaces of the core: the sequence's camera (the ray through an image position),
// the camera sampler (moves the rays of the frame's static camera to where the camera is at the
// ray's time), the image filter that weighs a pixel's samples, and the two interfaces through
// which a render view copies its values into the sequence and frame records.
#pragma once

#include "sdk/interfaces/nyra_api.h"
#include "sdk/math/color.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

class NyraContext;
class NyraRenderer;
class NyraSequenceData;
struct NyraFrameData;

// A ray: its origin in double precision and its direction.
struct TraceRay {
  TracePoint p{0.0, 0.0, 0.0};
  Vector dir{0.0f, 0.0f, -1.0f};
};

// The camera of a sequence (the sequence record's renderCamera). The core asks it for every
// camera ray; null lets the core build its rays from the frame record.
class NyraCamera {
 public:
  virtual ~NyraCamera() = default;
  // The ray through the image position (x, y) in pixels (pixel centres at .5, y down the image) at
  // the relative time of the frame's motion interval (0 its start, 1 its end) with the lens sample
  // (u, v) in [0, 1): the ray, its distance interval and the derivatives of its origin and
  // direction along x and y (dPdx, dPdy, dDdx, dDdy). weight, when given, is multiplied by the
  // camera's weight of the ray. 1 when a ray was made, 0 when the position has none.
  virtual int computeRay(double x, double y, double time, float u, float v, TraceRay& ray, double& minDistance,
                         double& maxDistance, Vector derivatives[4], Color* weight) = 0;
  // The core calls these after the plug-ins' hooks of the same names (the end hooks before them).
  virtual void renderBegin(NyraRenderer*) {}
  virtual void renderEnd(NyraRenderer*) {}
  virtual void frameBegin(NyraRenderer*) {}
  virtual void frameEnd(NyraRenderer*) {}
  // What the camera multiplies every colour of the image by.
  virtual Color getColorMultiplier() { return Color(1.0f, 1.0f, 1.0f); }
  // The image position (sx, sy) in pixels where the camera sees the point p of the frame's scene
  // space, for the context's lens sample: 1, or 0 when the camera has no such mapping or p has no
  // image position.
  virtual int mapPointToScreen(const NyraContext& /*rc*/, const TracePoint& /*p*/, float& /*sx*/, float& /*sy*/) {
    return 0;
  }
};

// Moves camera rays with the camera: a point, direction or ray of the frame's camera transform to
// the camera's place at the relative time x of the frame's motion interval, and back. The base
// answers its input.
class NyraCameraSampler {
 public:
  virtual ~NyraCameraSampler() = default;
  virtual void transformPoint(TracePoint& out, const TracePoint& in, double /*x*/) { out = in; }
  virtual void transformDirection(Vector& out, const Vector& in, double /*x*/) { out = in; }
  virtual void transformRay(TraceRay& out, const TraceRay& in, double /*x*/) { out = in; }
  virtual void renderBegin(NyraRenderer*) {}
  virtual void renderEnd(NyraRenderer*) {}
  virtual void frameBegin(NyraRenderer*) {}
  virtual void frameEnd(NyraRenderer*) {}
  virtual void inverseTransformPoint(TracePoint& out, const TracePoint& in, double /*x*/) { out = in; }
  virtual void inverseTransformDirection(Vector& out, const Vector& in, double /*x*/) { out = in; }
  virtual void inverseTransformRay(TraceRay& out, const TraceRay& in, double /*x*/) { out = in; }
};

// A camera ray with its distance interval, the derivatives of its origin and direction along
// image x and y (dPdx, dPdy, dDdx, dDdy) and the camera's weight of it; valid 0 where the image
// position has no ray.
struct CameraRay {
  TraceRay ray;
  double minDistance = 0.0, maxDistance = 1e18;
  Vector derivatives[4] = {Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f),
                           Vector(0.0f, 0.0f, 0.0f)};
  Color weight{1.0f, 1.0f, 1.0f};
  int valid = 0;
};

// The relative time of the frame within its motion interval (0 when it lies outside).
NYRA_API double frameTimeFraction(const NyraFrameData& frame);
// The relative time of a camera ray within the frame's motion interval: under motion blur the
// sample in [0, 1) taken to the shutter bias's exponent (a bias above 0 draws the times towards
// the interval's end, below 0 towards its start), else the frame's own time.
NYRA_API double cameraRayTime(const NyraSequenceData* sequence, const NyraFrameData& frame, double sample);
// The size of a pixel at distance 1 in front of the frame record's camera, 2 tan(fov / 2) / width
// / zoom, with the frame values it was found from: the rays of a frame take it from here while
// the frame record keeps those values, bit for bit.
struct CameraPixelSize {
  float fov = 0.0f, zoom = 0.0f;
  int width = 0;
  double size = 0.0;
};
NYRA_API CameraPixelSize cameraPixelSize(const NyraFrameData& frame);
// What every ray of the frame record's camera shares in a frame, with the frame values it was found
// from (the pixel size's, the image height, the projection, the focal distance and the camera
// transform): the origin of the rays through the lens centre and the derivatives of a ray (dPdx,
// dPdy, dDdx, dDdy: one pixel right and one down). The rays of a frame take it while the frame
// record keeps those values, bit for bit.
struct CameraFrameBasis {
  CameraPixelSize pixel;
  int height = 0, projType = 0;
  float focal = 0.0f;
  TraceTransform camToWorld{Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f))};
  TracePoint centre{0.0, 0.0, 0.0};
  Vector derivatives[4] = {Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f),
                           Vector(0.0f, 0.0f, 0.0f)};
};
CameraFrameBasis cameraFrameBasis(const NyraFrameData& frame);
// The core's camera ray of the image position (x, y) in pixels at the relative time of the
// frame's motion interval with the lens sample (u, v) in [0, 1): the sequence's camera when it
// has one, else the frame record's (pinhole or orthographic, a thin lens under depth of field),
// moved by the sequence's camera sampler. False when the camera makes no ray there. A pixel size
// found before is taken when it holds for the frame.
NYRA_API bool computeCameraRay(const NyraSequenceData* sequence, const NyraFrameData& frame, double x, double y,
                               double time, float u, float v, CameraRay& out,
                               const CameraPixelSize* pixel = nullptr);
// The camera rays of a packet of n image positions (xs, ys) with lens samples (us, vs; null: the
// lens centre) at relative times of the frame's motion interval (times; null: the frame's own
// time), as the bucket renderer's camera path makes them; the weights include the sequence
// camera's colour multiplier. Answers how many lanes got a ray.
NYRA_API int makeCameraRayPacket(const NyraSequenceData* sequence, const NyraFrameData& frame, int n,
                                 const double* xs, const double* ys, const float* us, const float* vs,
                                 CameraRay* out, const double* times = nullptr);

// The point-to-screen operation of a sequence's camera: its renderCamera's mapping when it has one
// (for a camera without one, the image position whose camera ray passes through p, found by Newton
// steps over its computeRay), else
// the inverse of the core's camera rays of the frame record (pinhole or orthographic, with the
// context's lens sample under depth of field) over the frame's bitmap size. 1 and the image
// position in pixels; 0 when p has none (behind the camera, or no camera at all).
NYRA_API int sequencePointToScreen(const NyraContext& rc, const NyraSequenceData* sequence, const NyraFrameData& frame,
                                   const TracePoint& p, float& sx, float& sy);
// The camera motion of a point at the relative time of the frame's motion interval: where the
// frame's still camera sees what the moving camera sees at p then (the inverse of the sequence's
// camera sampler; p itself without one).
NYRA_API TracePoint cameraMotionPoint(const NyraSequenceData* sequence, const TracePoint& p, double time);
// The camera origin of the frame record (its camToWorld offset); under motion blur moved by the
// sequence's camera sampler to where the camera is at the start of the frame's motion interval.
NYRA_API TracePoint cameraOriginAtStart(const NyraSequenceData* sequence, const NyraFrameData& frame);
// Whether the camera moves within the frame: motion blur is on and the sequence has a camera
// sampler.
NYRA_API bool cameraMoves(const NyraSequenceData* sequence);
// The camera origin and its three axes (the columns of camToWorld) at the relative time x of the
// frame's motion interval: the frame record's, moved by the camera sampler when the camera moves.
NYRA_API TracePoint cameraOriginAt(const NyraSequenceData* sequence, const NyraFrameData& frame, double x);
NYRA_API void cameraAxesAt(const NyraSequenceData* sequence, const NyraFrameData& frame, double x, Vector axes[3]);
// The frame's field-of-view factor: the width of the view at distance 1, 2·tan(fov/2)/zoomFractor
// (a zoom of 0 or less counts as 1), so that a length l at distance d covers l·w/(d·factor) of
// the image's w pixels.
NYRA_API float frameFovFactor(const NyraFrameData& frame);
// The frame's image width in pixels (its bitmap width; at least 1).
NYRA_API int frameImageWidth(const NyraFrameData& frame);

// The screen motion of a camera ray's hit over the frame's motion interval: where the hit surface
// is at the interval's start and at its end (the hit's shade instance's getVelocity, linear in
// between), each seen by the camera of that time. x and y in pixels of the image (x to the right,
// y up), z the change of the point's camera-space z (towards the camera); (0, 0, 0) for a miss, a
// still surface under a still camera, or a point that the camera does not see at either end.
NYRA_API Vector hitScreenVelocity(const NyraContext& rc, const NyraSequenceData* sequence, const NyraFrameData& frame);

// The weight of an image sample at the offset (x, y) in pixels from the pixel it is filtered into;
// samples farther than the radius take no part.
class ImageFilter {
 public:
  virtual ~ImageFilter() = default;
  virtual float getRadius() = 0;
  virtual float getWeight(double x, double y) = 0;

  float radius = 0.5f;
};

// The render view's set-up: the core calls setupSequenceData of every instance that answers it
// before the settings are written, and setupFrameData before each frame's settings.
constexpr InterfaceID EXT_RENDER_VIEW = 0x77770004;
class RenderViewExtension : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_RENDER_VIEW; }
  const char* getInterfaceName() override { return nullptr; }
  virtual void setupSequenceData(NyraSequenceData* sequence) = 0;
  virtual void setupFrameData(NyraFrameData* frame) = 0;
};

// The same set-up for a projection that is not the render's own view.
constexpr InterfaceID EXT_NYRA_SETUP_FOR_PROJECTION = 2008062302;
class NyraSetupForProjectionInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_NYRA_SETUP_FOR_PROJECTION; }
  const char* getInterfaceName() override { return "EXT_NYRA_SETUP_FOR_PROJECTION"; }
  virtual void setupSequenceData(NyraSequenceData* sequence) = 0;
  virtual void setupFrameData(NyraFrameData* frame) = 0;
};

}  // namespace NUtils
