/*
 * Maps world points to screen coordinates through a camera model that is refilled from the
 * renderer's data at each frame. createCameraSampler picks the sampler; its frameBegin then runs
 * initCamera, where the base sets position, axes, clipping and image size, and the pinhole and
 * orthographic samplers add their own values. mapPointToScreen reads that model, so initCamera has
 * to come before it. A chained camera, if there is one, is passed the render and frame calls.
 */
#include "plugins/uvw/projection/camera_samplers.h"

#include <cmath>
#include <new>

#include "core/records.h"
#include "core/renderer.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/progress.h"

namespace nyra_UVWGenProjection {

namespace {

// These four helpers replace zero or negative settings by 1, which keeps the divisions by aspect
// and width below from dividing by zero.
float pixelAspect(const NyraFrameData& frame) { return frame.devAspect > 0.0f ? frame.devAspect : 1.0f; }
float imageWidth(const NyraFrameData& frame) { return frame.bmpWidth > 0 ? float(frame.bmpWidth) : 1.0f; }
float imageHeight(const NyraFrameData& frame) { return frame.bmpHeight > 0 ? float(frame.bmpHeight) : 1.0f; }
float zoomOf(const NyraFrameData& frame) { return frame.zoomFractor > 0.0f ? frame.zoomFractor : 1.0f; }

template <class Model>
class ModelSampler : public CameraSampler {
 public:
  // Bases are constructed before members, so the CameraSampler constructor may bind to model but
  // must not read it yet.
  explicit ModelSampler(NyraCamera* chained) : CameraSampler(model, chained) {}

 protected:
  Model model;
};

class PinholeCameraSampler : public ModelSampler<PinholeCamera> {
 public:
  using ModelSampler::ModelSampler;
  void initCamera(NyraRenderer* renderer, const NyraSequenceData& sequence, const NyraFrameData& frame) override {
    // Has to run first: it sets model.width, which the pixel size is divided by.
    CameraSampler::initCamera(renderer, sequence, frame);
    float bias = 0.0f;
    if (sequence.dof.on) {
      model.aperture = frame.dofAperture;
      model.focusDistance = frame.dofFocalDist;
      bias = sequence.dof.center_bias;
      model.polygonal = sequence.dof.sides_on;
    } else {
      model.aperture = 0.0f;
      model.focusDistance = 1.0f;
      model.polygonal = 0;
    }
    model.blades = sequence.dof.sides_num;
    model.bladeRotation = frame.dofRotation;
    model.anisotropy = sequence.dof.anisotropy;
    if (frame.fov < 0.01f && sequence.progress)
      sequence.progress->DumpMsg(1, 10000, "Camera FOV is too small, possible round-off errors.\n");
    // The width of the image plane at distance 1, divided by the pixels across. A field of view of
    // pi / 2 with zoom 1 and 640 pixels gives 2 / 640 = 0.003125.
    const float t = std::tan(frame.fov * 0.5f) * 2.0f * zoomOf(frame) / model.width;
    model.pixelSizeX = t;
    model.pixelSizeY = -t / pixelAspect(frame);
    // The two forms meet at 1 for a bias of 0; a bias of 1 gives 0.5 and a bias of -1 gives 2.
    model.biasExponent = bias > 0.0f ? 1.0f / (bias + 1.0f) : 1.0f - bias;
  }
};

class OrthoCameraSampler : public ModelSampler<OrthoCamera> {
 public:
  using ModelSampler::ModelSampler;
  void initCamera(NyraRenderer* renderer, const NyraSequenceData& sequence, const NyraFrameData& frame) override {
    CameraSampler::initCamera(renderer, sequence, frame);
    // Half the width seen at the focal distance, which is used even with depth of field off.
    // Distance 100 and a field of view of pi / 2 give a view 200 wide, and 150 high on 640 by 480
    // square pixels.
    const float c = frame.dofFocalDist * zoomOf(frame) * std::tan(frame.fov * 0.5f);
    model.viewWidth = 2.0f * c;
    model.viewHeight = c / pixelAspect(frame) * 2.0f * (model.height / model.width);
  }
};

using SphericalCameraSampler = ModelSampler<SphereCamera>;
using CylindricalCameraSampler = ModelSampler<CylindricCamera>;
using CylindricalOrthoCameraSampler = ModelSampler<CylindricCamera>;
using BoxCameraSampler = ModelSampler<BoxCamera>;
using FishEyeCameraSampler = ModelSampler<FishEyeCamera>;
using WarpedSphericalCameraSampler = ModelSampler<WarpedSphereCamera>;

template <class S>
std::unique_ptr<CameraSampler> make(NyraCamera* chained) {
  // A failed allocation gives an empty pointer instead of an exception, so callers have to check
  // for it.
  return std::unique_ptr<CameraSampler>(new (std::nothrow) S(chained));
}

}  // namespace

void CameraSampler::initCamera(NyraRenderer*, const NyraSequenceData&, const NyraFrameData& frame) {
  const Matrix& m = frame.camToWorld.m;
  // The camera looks along its negative z axis, hence the sign on the third column.
  model.init(frame.camToWorld.offs, -m.f[2], m.f[1], m.f[0]);
  if (frame.clippingPlanes)
    model.setClipping(1, frame.clipNear, frame.clipFar);
  else
    model.setClipping(0, 0.0f, 1e18f);
  model.width = imageWidth(frame);
  model.height = imageHeight(frame);
}

int CameraSampler::mapPointToScreen(const NyraContext& rc, const TracePoint& p, float& sx, float& sy) {
  model.pointToScreen(p.toVector(), sx, sy, rc.lensSample[0], rc.lensSample[1]);
  return 1;
}

void CameraSampler::renderBegin(NyraRenderer* renderer) {
  if (chained) chained->renderBegin(renderer);
}

void CameraSampler::renderEnd(NyraRenderer* renderer) {
  if (chained) chained->renderEnd(renderer);
}

void CameraSampler::frameBegin(NyraRenderer* renderer) {
  if (chained && renderer) {
    // The chained camera may change the frame's field of view; the frame keeps its own.
    const float fov = renderer->getFrameData().fov;
    // Runs before initCamera, so its other changes to the frame do reach the model; just the field
    // of view is put back.
    chained->frameBegin(renderer);
    renderer->getFrameData().fov = fov;
  }
  // Without sequence data the model keeps its earlier state.
  if (renderer && renderer->getSequenceData()) initCamera(renderer, *renderer->getSequenceData(), renderer->getFrameData());
}

void CameraSampler::frameEnd(NyraRenderer* renderer) {
  if (chained) chained->frameEnd(renderer);
}

std::unique_ptr<CameraSampler> createCameraSampler(int type, int orthographic, NyraCamera* chained) {
  // Takes precedence over type, whatever its value.
  if (orthographic) return make<OrthoCameraSampler>(chained);
  switch (type) {
    case 1: return make<SphericalCameraSampler>(chained);
    case 2: return make<CylindricalCameraSampler>(chained);
    case 3: return make<CylindricalOrthoCameraSampler>(chained);
    case 4: return make<BoxCameraSampler>(chained);
    case 5: return make<FishEyeCameraSampler>(chained);
    case 6: return make<WarpedSphericalCameraSampler>(chained);
    case 7: return make<OrthoCameraSampler>(chained);
    case 8: return make<PinholeCameraSampler>(chained);
    // Unlike type 8, this drops the chained camera, so it gets no calls.
    default: return make<PinholeCameraSampler>(nullptr);
  }
}

}  // namespace nyra_UVWGenProjection
