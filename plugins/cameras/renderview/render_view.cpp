// The library nyra_RenderView: the scene's camera placement and lens, copied into the sequence
// and frame records, and a camera sampler that moves camera rays with the animated transform.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/camera.h"
#include "core/plugin_numbers.h"
#include "core/records.h"
#include "core/renderer.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/utils/debug.h"
#include "sdk/utils/progress.h"

namespace nyra_RenderView {
using namespace NUtils;

namespace {

// A transform sampled at one time with its inverse.
struct MotionSample {
  TraceTransform tm, itm;
  std::atomic<uint8_t> valid{0};
};

// The inverse from the cofactors in double precision. A singular matrix has none: its inverse is
// taken as the zero matrix, so no infinity reaches the rays.
TraceTransform inverseOf(const TraceTransform& t) {
  const Matrix& m = t.m;
  const double a = m.f[0].x, b = m.f[1].x, c = m.f[2].x;
  const double d = m.f[0].y, e = m.f[1].y, f = m.f[2].y;
  const double g = m.f[0].z, h = m.f[1].z, i = m.f[2].z;
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  TraceTransform r;
  r.spare = 0.0f;
  if (det == 0.0 || !std::isfinite(det)) {
    r.m.makeZero();
    r.offs = TracePoint(0.0, 0.0, 0.0);
    return r;
  }
  const double inv[3][3] = {{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
                            {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
                            {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
  for (int col = 0; col < 3; col++)
    r.m.f[col] = Vector(float(inv[0][col]), float(inv[1][col]), float(inv[2][col]));
  const double o[3] = {t.offs.x, t.offs.y, t.offs.z};
  double out[3];
  for (int row = 0; row < 3; row++) out[row] = -(inv[row][0] * o[0] + inv[row][1] * o[1] + inv[row][2] * o[2]);
  r.offs = TracePoint(out[0], out[1], out[2]);
  return r;
}

// Whether two transforms are the same bits (so they move every point alike, signed zeros included).
bool sameBits(const TraceTransform& a, const TraceTransform& b) {
  return std::memcmp(&a.m, &b.m, sizeof(a.m)) == 0 && std::memcmp(&a.offs, &b.offs, sizeof(a.offs)) == 0;
}

void fill(MotionSample& s, const TraceTransform& t) {
  s.tm = t;
  s.itm = inverseOf(t);
  s.valid.store(1, std::memory_order_release);
}

TracePoint applyMatrix(const Matrix& m, double x, double y, double z) {
  return TracePoint(double(m.f[0].x) * x + double(m.f[1].x) * y + double(m.f[2].x) * z,
                    double(m.f[0].y) * x + double(m.f[1].y) * y + double(m.f[2].y) * z,
                    double(m.f[0].z) * x + double(m.f[1].z) * y + double(m.f[2].z) * z);
}
TracePoint lerp(const TracePoint& a, const TracePoint& b, double f) {
  return TracePoint(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f);
}
Vector toVector(const TracePoint& p) { return Vector(float(p.x), float(p.y), float(p.z)); }

}  // namespace

class RenderView : public NyraPlugin, public RenderViewExtension, public NyraCameraSampler {
 public:
  static constexpr const char* typeName = "RenderView";
  static constexpr PluginID pluginID = 2004090101;
  static constexpr InterfaceID mainInterface = EXT_RENDER_VIEW;

  static void parameters(ParamTable<RenderView>& p) {
    p.addParamTransform("transform", &RenderView::transform, 1, Transform(1));
    p.addParamFloat("fov", &RenderView::fov, 45.0f * 3.1415927f / 180.0f);
    p.addParamFloat("focalDistance", &RenderView::focalDistance, 1.0f);
    p.addParamFloat("aperture", &RenderView::aperture, 0.1f);
    p.addParamFloat("lens_rotation", &RenderView::lens_rotation, 0.0f);
    p.addParamInt("frame_samples", &RenderView::frame_samples, 2, -1, "Number of samples per frame for the transformation");
    p.addParamBool("clipping", &RenderView::clipping, false, -1, "true to enable clipping planes");
    p.addParamFloat("clipping_near", &RenderView::clipping_near, 0.0f, -1, "The near clipping plane");
    p.addParamFloat("clipping_far", &RenderView::clipping_far, 1e18f, -1, "The far clipping plane");
    p.addParamFloat("zoom", &RenderView::zoom, 1.0f, -1, "Zoom factor");
    p.addParamBool("orthographic", &RenderView::orthographic, false);
    p.addParamFloat("orthographicWidth", &RenderView::orthographicWidth, 1.0f);
    p.addParamBool("dont_affect_settings", &RenderView::dont_affect_settings, false, -1,
                   "This is here so we can suppress a RenderView node from affecting the main NyraRenderer sequence "
                   "and frame data.");
    p.addParamBool("use_scene_offset", &RenderView::use_scene_offset, true, -1,
                   "If true, the scene will be internally translated relative to the render view");
  }

  explicit RenderView(NyraPluginDesc* desc) : NyraPlugin(desc), projection(this) {
    bindParameters(this);
    addInterface(&projection, 0);
  }
  ~RenderView() override { removeInterface(&projection); }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RENDER_VIEW) return static_cast<RenderViewExtension*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<NyraPlugin*>(this); }

  // The set-up, through the render-view extension (which a render view may be told to stay out
  // of) or through the projection interface (always).
  void setupSequenceData(NyraSequenceData* sequence) override { setupSequence(sequence, true); }
  void setupFrameData(NyraFrameData* frame) override { setupFrame(frame, true); }

  void setupSequence(NyraSequenceData* sequence, bool extension) {
    if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    if (extension && dont_affect_settings) return;
    sequenceRecord = sequence;
    if (sequence) sequence->cameraSampler = this;
    if (extension) checkNumbers(sequence);
  }

  void setupFrame(NyraFrameData* frame, bool extension) {
    if (!frame) return;
    if (paramList) paramList->cacheParams(frame->t, TracePoint(0.0, 0.0, 0.0));
    if (extension && dont_affect_settings) return;
    if (extension) checkNumbers(sequenceRecord);
    frameRecord = frame;
    frame->camToWorld = transform;
    if (use_scene_offset) {
      frame->sceneOffset = transform.offs;
      frame->camToWorld.offs = TracePoint(0.0, 0.0, 0.0);
    } else {
      frame->sceneOffset = TracePoint(0.0, 0.0, 0.0);
    }
    frame->worldToCam = inverseOf(frame->camToWorld);
    if (getParameter("fov")) frame->fov = fov;
    if (frame->dofFocalDist == 0.0f || getParameter("focalDistance")) frame->dofFocalDist = focalDistance;
    frame->nearRange = 0.0f;
    frame->farRange = 1e18f;
    if (getParameter("aperture")) frame->dofAperture = aperture;
    if (getParameter("lens_rotation")) frame->dofRotation = lens_rotation;
    frame->clippingPlanes = clipping;
    frame->clipNear = clipping_near;
    frame->clipFar = clipping_far;
    if (orthographic) {
      frame->projType = frame->infiniteProj = 1;
      if (getParameter("orthographicWidth")) {
        frame->fov = 1.5707964f;
        frame->dofFocalDist = 0.5f * orthographicWidth;
      }
    } else {
      frame->projType = frame->infiniteProj = 0;
    }
    frame->zoomFractor = zoom;
  }

  // The hooks, as a plug-in and as the sequence's camera sampler alike.
  void renderBegin(NyraRenderer* r) override {
    sequenceTable.reset();
    numCameraTMs = 0;
    transformParam = getParameter("transform");
    if (!transformParam || !r) return;
    NyraSequenceData* sequence = r->getSequenceData();
    if (!sequence) return;
    SequenceDataOutputOptions* options = getOutputOptions(sequence);
    const float fps = options ? options->fps : 0.0f;
    if (!options || !(fps > 0.0f)) {
      // Without a frame rate (or with none above 0) there is no sequence to sample.
      if (sequence->progress)
        sequence->progress->logWarning("RenderView \"%s\": SequenceData does not support EXT_SDATA_OUTPUT_OPTIONS; "
                                       "camera motion blur will not be supported.\n",
                                       getName() ? getName() : "");
      return;
    }
    renderer = r;
    startCameraTime = sequence->animStart;
    endCameraTime = double(1.0f / fps) + sequence->animEnd;
    const int frames = int(std::floor((endCameraTime - startCameraTime) * fps));
    numCameraTMs = samplesPerFrame() * std::max(frames, 0);
    // The sequence table's span, for whoever debugs the camera: trace lines, not the render's log.
    debugPrintf("[RenderView] startCameraTime=%f, endCameraTime=%f\n", startCameraTime, endCameraTime);
    debugPrintf("[RenderView] numCameraTMs=%i, numFrames=%i, frameSamples=%i\n", numCameraTMs, frames, frame_samples);
    sequenceTable = std::make_unique<MotionSample[]>(size_t(numCameraTMs) + 1);
  }
  void renderEnd(NyraRenderer*) override {
    if (sequenceRecord && sequenceRecord->cameraSampler == this) sequenceRecord->cameraSampler = nullptr;
    sequenceTable.reset();
    numCameraTMs = 0;
  }
  void frameBegin(NyraRenderer* r) override {
    NyraPluginInterface::frameBegin(r);
    if (!transformParam) transformParam = getParameter("transform");
    if (!transformParam || !r) return;
    const int n = samplesPerFrame();
    if (numFrameTMs != n) {
      frameTable = std::make_unique<MotionSample[]>(size_t(n));
      numFrameTMs = n;
    }
    const NyraFrameData& frame = r->getFrameData();
    const double t0 = frame.frameStart, t1 = frame.frameEnd;
    stillFrame = true;
    for (int i = 0; i < n; i++) {
      const double t = n == 1 ? t0 : t0 + (t1 - t0) * i / (n - 1);
      fill(frameTable[size_t(i)], transformParam->getTransform(0, t));
      stillFrame = stillFrame && sameBits(frameTable[size_t(i)].tm, frameTable[0].tm);
    }
  }
  void frameEnd(NyraRenderer*) override {
    frameTable.reset();
    numFrameTMs = 0;
    stillFrame = false;
  }

  void transformPoint(TracePoint& out, const TracePoint& in, double x) override {
    const NyraFrameData* f = renderer ? &renderer->getFrameData() : frameRecord;
    const MotionSample *a, *b;
    double w;
    if (!f || !pair(x, *f, a, b, w)) {
      out = in;
      return;
    }
    out = movePoint(in, *f, *a, *b, w);
  }
  void transformDirection(Vector& out, const Vector& in, double x) override {
    const MotionSample *a, *b;
    double w;
    if (!frameRecord || !pair(x, *frameRecord, a, b, w)) {
      out = in;
      return;
    }
    out = moveDirection(in, *a, *b, w);
  }
  // The point and the direction moved as transformPoint and transformDirection move them, from
  // one pair of samples where both would read the same.
  void transformRay(TraceRay& out, const TraceRay& in, double x) override {
    if (!frameRecord) {
      out = in;
      return;
    }
    const NyraFrameData* f = renderer ? &renderer->getFrameData() : frameRecord;
    const MotionSample *a, *b;
    double w;
    const bool moved = f && pair(x, *f, a, b, w);
    TraceRay r;
    r.p = moved ? movePoint(in.p, *f, *a, *b, w) : in.p;
    // Within the frame the samples do not depend on the frame record the point read.
    if (moved && (f == frameRecord || (x >= 0.0 && x <= 1.0)))
      r.dir = moveDirection(in.dir, *a, *b, w);
    else
      transformDirection(r.dir, in.dir, x);
    out = r;
  }
  void inverseTransformPoint(TracePoint& out, const TracePoint& in, double x) override {
    const MotionSample *a, *b;
    double w;
    if (!frameRecord || !pair(x, *frameRecord, a, b, w)) {
      out = in;
      return;
    }
    const NyraFrameData& f = *frameRecord;
    const TracePoint q(in.x + f.sceneOffset.x, in.y + f.sceneOffset.y, in.z + f.sceneOffset.z);
    out = f.camToWorld * lerp(a->itm * q, b->itm * q, w);
  }
  void inverseTransformDirection(Vector& out, const Vector& in, double x) override {
    const MotionSample *a, *b;
    double w;
    if (!frameRecord || !pair(x, *frameRecord, a, b, w)) {
      out = in;
      return;
    }
    const TracePoint v = lerp(applyMatrix(a->itm.m, in.x, in.y, in.z), applyMatrix(b->itm.m, in.x, in.y, in.z), w);
    out = toVector(applyMatrix(frameRecord->camToWorld.m, v.x, v.y, v.z));
  }
  void inverseTransformRay(TraceRay& out, const TraceRay& in, double x) override {
    if (!frameRecord) {
      out = in;
      return;
    }
    TraceRay r;
    inverseTransformPoint(r.p, in.p, x);
    inverseTransformDirection(r.dir, in.dir, x);
    out = r;
  }

  TraceTransform transform;
  float fov = 0.0f, focalDistance = 0.0f, aperture = 0.0f, lens_rotation = 0.0f;
  int frame_samples = 2, clipping = 0;
  float clipping_near = 0.0f, clipping_far = 0.0f, zoom = 1.0f;
  int orthographic = 0;
  float orthographicWidth = 1.0f;
  int dont_affect_settings = 0, use_scene_offset = 1;

 private:
  TracePoint movePoint(const TracePoint& in, const NyraFrameData& f, const MotionSample& a, const MotionSample& b,
                       double w) const {
    const TracePoint q = f.worldToCam * in;
    const TracePoint p = a.tm * q;
    const TracePoint r = lerp(p, &a == &b ? p : b.tm * q, w);
    return TracePoint(r.x - f.sceneOffset.x, r.y - f.sceneOffset.y, r.z - f.sceneOffset.z);
  }
  Vector moveDirection(const Vector& in, const MotionSample& a, const MotionSample& b, double w) const {
    const TracePoint q = applyMatrix(frameRecord->worldToCam.m, in.x, in.y, in.z);
    const TracePoint p = applyMatrix(a.tm.m, q.x, q.y, q.z);
    return toVector(lerp(p, &a == &b ? p : applyMatrix(b.tm.m, q.x, q.y, q.z), w));
  }

  // The render's view takes its numbers as they are cached now: one that is not finite refuses
  // the render (a NaN field of view or transform would give black pixels without a word).
  void checkNumbers(NyraSequenceData* sequence) {
    PluginNumbers numbers(sequence, this);
    numbers.check("transform", transform)
        .check("fov", fov)
        .check("focalDistance", focalDistance)
        .check("aperture", aperture)
        .check("lens_rotation", lens_rotation)
        .check("zoom", zoom);
    if (clipping) numbers.check("clipping_near", clipping_near).check("clipping_far", clipping_far);
    if (orthographic) numbers.check("orthographicWidth", orthographicWidth);
  }

  // At least one sample per frame: below 1 the tables would have no sample to read.
  int samplesPerFrame() const { return frame_samples > 1 ? frame_samples : 1; }

  // The two samples around the relative time x and the weight of the second. Times within the
  // frame read the frame table; others the sequence table, filled on demand. False when there is
  // nothing to read. Within a frame whose samples are all the same transform both are the first:
  // the one sample moves the ray as the two around x would (inline: every camera ray of a frame
  // without camera motion reads it).
  [[gnu::always_inline]] bool pair(double x, const NyraFrameData& f, const MotionSample*& a, const MotionSample*& b,
                                   double& w) {
    if (!sequenceTable || !transformParam) return false;
    if (stillFrame && x >= 0.0 && x <= 1.0 && frameTable && numFrameTMs >= 1) {
      a = b = &frameTable[0];
      w = 0.0;
      return true;
    }
    return movingPair(x, f, a, b, w);
  }
  bool movingPair(double x, const NyraFrameData& f, const MotionSample*& a, const MotionSample*& b, double& w) {
    if (x >= 0.0 && x <= 1.0) {
      if (!frameTable || numFrameTMs < 1) return false;
      const int n = numFrameTMs - 1;
      const double pos = n * x;
      const int i = int(std::floor(pos));
      w = pos - i;
      a = &frameTable[size_t(std::clamp(i, 0, n))];
      b = &frameTable[size_t(std::clamp(i + 1, 0, n))];
      return true;
    }
    const int n = numCameraTMs;
    const double span = endCameraTime - startCameraTime;
    if (n < 1 || !(span > 0.0)) {
      // No sequence to sample: the frame's samples at the nearer end.
      if (!frameTable || numFrameTMs < 1) return false;
      a = b = &frameTable[x < 0.0 ? 0 : size_t(numFrameTMs - 1)];
      w = 0.0;
      return true;
    }
    const double pos = (f.frameStart + (f.frameEnd - f.frameStart) * x - startCameraTime) * n / span;
    const int i = int(std::floor(pos));
    w = pos - i;
    a = sequenceSample(std::clamp(i, 0, n));
    b = sequenceSample(std::clamp(i + 1, 0, n));
    return true;
  }
  const MotionSample* sequenceSample(int i) {
    MotionSample& s = sequenceTable[size_t(i)];
    if (s.valid.load(std::memory_order_acquire)) return &s;
    std::lock_guard<std::mutex> guard(lock);
    if (!s.valid.load(std::memory_order_relaxed))
      fill(s, transformParam->getTransform(0, startCameraTime + i * (endCameraTime - startCameraTime) / numCameraTMs));
    return &s;
  }

  class Projection : public NyraSetupForProjectionInterface {
   public:
    explicit Projection(RenderView* owner) : owner(owner) {}
    PluginBase* getPlugin() override { return static_cast<NyraPlugin*>(owner); }
    void setupSequenceData(NyraSequenceData* sequence) override { owner->setupSequence(sequence, false); }
    void setupFrameData(NyraFrameData* frame) override { owner->setupFrame(frame, false); }

   private:
    RenderView* owner;
  } projection;

  int numCameraTMs = 0, numFrameTMs = 0;
  // Whether every sample of the frame table is the same transform.
  bool stillFrame = false;
  double startCameraTime = 0.0, endCameraTime = 0.0;
  std::unique_ptr<MotionSample[]> sequenceTable, frameTable;
  std::mutex lock;
  NyraRenderer* renderer = nullptr;
  NyraFrameData* frameRecord = nullptr;
  NyraSequenceData* sequenceRecord = nullptr;
  NyraPluginParameter* transformParam = nullptr;
};

}  // namespace nyra_RenderView

NYRA_PLUGIN_LIBRARY(nyra_RenderView::RenderView, "RenderView plugin for Nyra")
