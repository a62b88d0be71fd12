// The preview path tracer: camera paths through a pixel, each followed with the scene lights'
// direct light at every hit, continued through a transparent layer, a sample of the BRDF or a
// cosine-weighted diffuse bounce, to 33 segments.
#pragma once

#include "core/renderer.h"
#include "plugins/engines/newgi/sampling.h"

namespace NUtils {

// Ray kinds of a preview path's segments.
enum PreviewRayKind { previewCamera = 1, previewDiffuse = 2, previewGlossy = 4, previewPassThrough = 16 };

// The preview's levels: blocks of 16 pixels down to single pixels.
constexpr int kPreviewLevels = 5;
constexpr int kPreviewFirstStep = 16;

// The pixels of a region (x0, y0, width x height) that level k (0-4) computes, rows first, each
// with its block's edge: those whose offsets in the region are multiples of the level's step,
// less those an earlier level computed. Each block starts at its pixel and may reach past the
// region's edge.
template <class F>
void forPreviewPixels(int x0, int y0, int width, int height, int k, F&& f) {
  const int step = kPreviewFirstStep >> k;
  for (int dy = 0; dy < height; dy += step)
    for (int dx = 0; dx < width; dx += step)
      if (k == 0 || dx % (2 * step) != 0 || dy % (2 * step) != 0) f(x0 + dx, y0 + dy, step);
}

// The preview's progress (of 10000) once region r of n has been rendered at level k: the pixels
// per 16 x 16 block of the levels before k and r / n of level k's.
int previewProgress(int k, int r, int n);

class PreviewTracer {
 public:
  // renderer: the frame's (the core's plug-in renderer).
  explicit PreviewTracer(NyraPluginRenderer* renderer) : renderer(renderer) {}
  // The mean of `paths` camera paths through points of the pixel that holds (sx, sy), jittered
  // by the generator, their lens and time from the pixel's sample `sampleIndex`. rc: the worker's
  // context.
  Color samplePixel(NyraContext& rc, NewGIRandom& random, double sx, double sy, int sampleIndex, int paths);
  // What the context's ray brings back, `depth` segments into its path (black past 32).
  Color trace(int depth, NyraContext& rc, NewGIRandom& random, int rayKind);

 private:
  Color diffuseBounce(int depth, NyraContext& rc, NewGIRandom& random, const Color& dc, float weight);
  NyraPluginRenderer* renderer;
};

}  // namespace NUtils
