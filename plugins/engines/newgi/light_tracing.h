// Light tracing: paths from the scene's lights, each vertex joined to the camera through a shadow
// ray and splatted where the camera sees it.
#pragma once

#include <cstdint>

#include "core/renderer.h"
#include "plugins/engines/newgi/accumulation.h"
#include "plugins/engines/newgi/sampling.h"
#include "sdk/interfaces/context.h"

namespace NUtils {

// The frame's camera as the light paths see it: where it maps points and how much of the image a
// pixel's rays cover.
class CameraView {
 public:
  // The camera of the renderer's current frame; rc: a context of the render to make rays with.
  CameraView(NyraPluginRenderer* renderer, const NyraContext& rc);
  // The view's width at distance 1 (the accumulation's field of view is the angle it spans).
  float fovFactor() const { return factor; }
  float fov() const;
  // The image position (x, y) of p for rc's time and lens sample: false when p has none, when it
  // lies outside the image [0, width] x [0, height], or at exactly (0, 0).
  bool project(const NyraContext& rc, const TracePoint& p, float& x, float& y) const;
  // Whether a splat at the image position (x, y) lands on a pixel of the frame's region (its
  // render rectangle), the only pixels the frame shows.
  bool shows(float x, float y) const {
    return x >= float(x0) && x < float(x1) && y >= float(y0) && y < float(y1);
  }
  // What a splat at (x, y) of a point `distance` away is multiplied by against a pinhole's pixel
  // of the view: the pinhole pixel's area at distance 1 over the solid angle the camera's pixel
  // covers there times distance^2 (over its area for parallel rays). 0 where the camera has no
  // ray.
  double importance(const NyraContext& rc, float x, float y, double distance);
  // The density, relative to uniform hemisphere sampling, of the camera's rays (uniform over the
  // image) in the direction through p: 0 where p has no image position or the camera no ray.
  float density(const NyraContext& rc, const TracePoint& p);
  // The solid angle the pixel of a camera ray covers (its direction and direction derivatives);
  // 0 for parallel rays.
  static double pixelSolidAngle(const NyraContext& ray);
  // What the camera sees of a light's own surface at an emission point (position, unit normal,
  // the emission's directional density over the cosine, its power), traced from rc: false when
  // the point is not seen (no surface, facing away, outside the image, hidden), else its image
  // position and the splat. Cosine-weighted emission: the density towards the camera is the
  // directional density times the cosine there.
  bool emissionSplat(NyraContext& rc, const Vector& position, const Vector& normal, float dirDensity,
                     const Color& power, float& x, float& y, Color& splat);
  TracePoint position{0.0, 0.0, 0.0};
  int width = 1, height = 1;
  // The frame's region of the image: [x0, x1) x [y0, y1).
  int x0 = 0, y0 = 0, x1 = 1, y1 = 1;

 private:
  NyraPluginRenderer* renderer;
  NyraContext scratch;
  float factor = 1.0f;
};

// Starts light path `pathNumber` in rc (a photon context of sample state pass 1 and the path
// number as sample index): one of the context's lights, chosen by the path's quasi-random number,
// emits into it. Answers the light (null without lights or without power) with the light count
// and the path's power, the photon power times the count.
LightInterface* emitLightPath(NyraContext& rc, uint32_t pathNumber, int& lightCount, Color& power);

class LightTracer {
 public:
  // Splats go to `splats`; view: the frame's camera.
  LightTracer(NyraPluginRenderer* renderer, CameraView& view, SplatBuffer& splats)
      : renderer(renderer), view(view), splats(splats) {}
  // Light path `pathNumber` from the context's lights: one of them chosen by the path's
  // quasi-random number, its emitted power times the light count. Adds nothing without lights.
  void tracePath(NyraContext& rc, uint32_t pathNumber, NewGIRandom& random);
  // Follows the context's ray carrying `power` (relative to the path's emitted power), `depth`
  // segments into the path.
  void trace(int depth, NyraContext& rc, const Color& power, NewGIRandom& random);
  // Joins rc's hit to the camera: the light `colour` arriving there, reflected by brdf.
  void connect(NyraContext& rc, const Color& colour, BRDFSampler& brdf);

  static constexpr int kMaxDepth = 32;

 private:
  NyraPluginRenderer* renderer;
  CameraView& view;
  SplatBuffer& splats;
  // The path's light until its first vertex past any pass-throughs takes the light's fall-off.
  LightInterface* arriving = nullptr;
};

}  // namespace NUtils
