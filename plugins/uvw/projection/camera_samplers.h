// The projection generator's private cameras: a sampler of each camera kind, set up from a
// sequence and a frame record and mapping points to the image positions of its camera model.
#pragma once

#include <memory>

#include "core/camera.h"
#include "core/camera_models.h"

namespace nyra_UVWGenProjection {
using namespace NUtils;

class CameraSampler : public NyraCamera {
 public:
  CameraSampler(Camera& model, NyraCamera* chained) : model(model), chained(chained) {}

  // The camera model set up from the records: placement, clipping and the kind's own values.
  virtual void initCamera(NyraRenderer* renderer, const NyraSequenceData& sequence, const NyraFrameData& frame);
  // The context's lens sample through the model; always 1.
  int mapPointToScreen(const NyraContext& rc, const TracePoint& p, float& sx, float& sy) override;

  // The sampler makes no rays: it only maps points.
  int computeRay(double, double, double, float, float, TraceRay&, double&, double&, Vector*, Color*) override {
    return 0;
  }
  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;

 private:
  Camera& model;
  // Hears of the render and frame hooks; not owned.
  NyraCamera* chained;
};

// The sampler of a camera type (1 spherical, 2 cylindrical, 3 cylindrical orthographic, 4 box,
// 5 fish-eye, 6 warped spherical, 7 orthographic, 8 and every other value the pinhole); the
// orthographic flag wins over the type. Null when it cannot be allocated.
std::unique_ptr<CameraSampler> createCameraSampler(int type, int orthographic, NyraCamera* chained);

}  // namespace nyra_UVWGenProjection
