// Bidirectional path tracing: a light subpath and a camera subpath per pixel visit, every pair of
// their vertices joined through a shadow ray, a direct-light sample at each camera vertex, each
// contribution weighted by the power heuristic over the ways of making its path.
#pragma once

#include <cstdint>

#include "core/renderer.h"
#include "plugins/engines/newgi/accumulation.h"
#include "plugins/engines/newgi/light_tracing.h"
#include "plugins/engines/newgi/paths.h"
#include "plugins/engines/newgi/sampling.h"

namespace NUtils {

// The camera's end of a path: the density, relative to uniform hemisphere sampling, with which
// the camera's rays (uniform over the image) take the direction through the context's hit point.
class CameraOrigin : public OriginSampler {
 public:
  explicit CameraOrigin(CameraView& view) : view(view) {}
  float pdf(NyraContext& rc, const Vector& direction, float cosine, const Vector& point) override;

 private:
  CameraView& view;
};

// The sample index of the light subpath of visit `visit` of a frame's `visits`: a bijection of
// [0, visits) (its low 32 bits) that scatters the visits of one pixel, which lie a pixel count
// apart, over the whole range, so that its light subpaths are no residue class of the
// quasi-random sequence.
uint32_t lightSubpathIndex(uint64_t visit, uint64_t visits);

// A walk's termination threshold: quasi-random dimension 797 of the sample state (pass, index),
// rotated by the state's seed, so that pixels whose walks share the sample indices do not share
// their thresholds.
float terminationThreshold(uint32_t pass, uint32_t index, uint32_t seed);

class BidirectionalTracer {
 public:
  static constexpr int kMaxVertices = 8;

  BidirectionalTracer(NyraPluginRenderer* renderer, CameraView& view, SplatBuffer& splats, NewGIRandom& random)
      : renderer(renderer), view(view), splats(splats), random(random) {}
  BidirectionalTracer(const BidirectionalTracer&) = delete;
  BidirectionalTracer& operator=(const BidirectionalTracer&) = delete;
  ~BidirectionalTracer() { release(); }

  // One visit of the pixel (px, py): a light subpath from rc (sample index `lightIndex`), then the
  // camera subpath of a camera ray through a point of the pixel (sample `sampleIndex`); what the
  // camera vertex 0 sees of light vertices is splatted, the rest answered (the colour of the
  // pixel's sample).
  Color visit(NyraContext& rc, int px, int py, int sampleIndex, uint32_t lightIndex);

  // The parts, for the tests.
  void buildLightSubpath(NyraContext& rc, uint32_t passIndex);
  // Extends `path` from its last vertex by a random walk; `beta` holds what each vertex carries.
  // pass and index: the walk's sample state, which with rc's seed gives its termination threshold.
  void randomWalk(PathRecord& path, Color* beta, NyraContext& rc, bool lightPath, LightInterface* light,
                  uint32_t pass, uint32_t index);
  Color connectAll(const Color& cameraWeight);
  // Releases the contexts and BSDFs of both subpaths (their vertices' places and flags stay).
  void release();

  PathRecord lightPath, cameraPath;
  // What arrives at each vertex: the light subpath's power relative to its emitted power (kept in
  // the splat buffer's scratch colour), the camera subpath's throughput.
  Color lightBeta[PathRecord::kCapacity], cameraBeta[PathRecord::kCapacity];
  int lightCount = 0;

 private:
  void releasePath(PathRecord& path);
  NyraPluginRenderer* renderer;
  CameraView& view;
  SplatBuffer& splats;
  NewGIRandom& random;
};

}  // namespace NUtils
