#include "plugins/engines/newgi/preview.h"

#include <algorithm>

#include <cmath>

#include "core/engine_frame.h"
#include "core/shading/interfaces.h"
#include "core/shading/rayserver.h"
#include "core/shading/services.h"
#include "sdk/interfaces/context.h"

namespace NUtils {

namespace {

constexpr int kMaxDepth = 32;
constexpr uint32_t kPreviewPass = 0x50524556u;

}  // namespace

int previewProgress(int k, int r, int n) {
  // Level 0 computes 1 pixel of a 16 x 16 block, level j > 0 another 3 x 4^(j - 1): 256 in all.
  const auto first = [](int j) { return j == 0 ? 1 : 3 << (2 * (j - 1)); };
  int before = 0;
  for (int j = 0; j < k; ++j) before += first(j);
  return int(10000.0 * (before + double(r) / double(std::max(1, n)) * first(k)) / 256.0);
}

Color PreviewTracer::samplePixel(NyraContext& rc, NewGIRandom& random, double sx, double sy, int sampleIndex,
                                 int paths) {
  const int px = int(std::floor(sx)), py = int(std::floor(sy));
  Color sum(0.0f, 0.0f, 0.0f);
  for (int k = 0; k < paths; ++k) {
    setEngineSample(rc, px, py, sampleIndex * paths + k, kPreviewPass);
    // Each camera path is a context of its own, as the core's camera rays are: a light that
    // marks the contexts meeting it (the dome) would otherwise be met by the worker's first path
    // alone.
    rc.identity = newContextIdentity();
    rc.rayFlags = rayFlagCamera;
    rc.rayLevel = 0;
    rc.giDepth = 0;
    rc.parent = nullptr;
    rc.volume = nullptr;
    rc.rayWeight = Color(1.0f, 1.0f, 1.0f);
    rc.result.clear();
    // The screen window is the identity: image positions are pixels.
    const double x = sx + double(random.next()), y = sy + double(random.next());
    double time = 0.0;
    float u = 0.0f, v = 0.0f;
    renderer->nextCameraSample(rc, time, u, v);
    rc.imagePos[0] = float(x);
    rc.imagePos[1] = float(y);
    Color weight(1.0f, 1.0f, 1.0f);
    if (!renderer->makeCameraRay(rc, x, y, time, u, v, weight)) continue;
    // The path's first hit is seen along the ray, as the core's camera rays see theirs: mirrors,
    // refractions and highlights read the view direction.
    rc.setRay(rc.origin, normalize0(rc.dir), rc.tmin, rc.tmax);
    sum += trace(0, rc, random, previewCamera) * weight;
  }
  return paths > 0 ? sum / float(paths) : sum;
}

Color PreviewTracer::trace(int depth, NyraContext& rc, NewGIRandom& random, int rayKind) {
  const Color black(0.0f, 0.0f, 0.0f);
  if (depth > kMaxDepth) return black;
  rc.result.clear();
  IntersectionData data;
  if (!rc.findIntersection(rc, data)) {
    rc.setRayResult(false, nullptr, 0);
    renderer->shadeEnvironment(rc);
    return rc.envResult.color;
  }
  rc.setRayResult(true, &data, 0);
  BSDFInterface* bi = hitBSDF(rc);
  if (!bi) {
    // Lights and other surfaces without a BSDF are seen by camera and glossy rays only: the direct
    // light counts them for the others.
    if (rayKind != previewCamera && rayKind != previewGlossy) return black;
    rc.shadeCurrentHit();
    return rc.result.color;
  }
  BSDFSampler* bsdf = bi->newBSDF(rc, 0);
  if (!bsdf) return diffuseBounce(depth, rc, random, black, 1.0f);
  BRDFSampler* brdf = bsdf->getBRDF(rc.backSide ? bsdfSideBack : bsdfSideFront);
  float u = random.next();
  float compensation = 1.0f;
  if (brdf) {
    CoreLayers layers(*brdf);
    const float t = averageTransparency(layers, rc);
    Color layerWeight;
    float inverse = 1.0f;
    brdf = layers.real(chooseSubBRDF(layers, u, rc, layerWeight, inverse));
    if (brdf && t > 1e-5f) {
      if (t > random.next()) {
        // Through the surface, unweighted: the choice stands for the transparency.
        NyraContext* through = rc.newSpawnContext(2, Color(1.0f, 1.0f, 1.0f), previewPassThrough, rc.normal);
        through->setRay(rc.point, rc.dir, 1e-5, 1e18);
        const Color c = trace(depth + 1, *through, random, previewPassThrough);
        through->releaseContext();
        bi->deleteBSDF(rc, bsdf);
        return c;
      }
      compensation = 1.0f / (1.0f - t);
    }
  }
  Color direct = black, dc = black;
  float a = 0.0f;
  if (brdf) {
    if (rc.services && rc.services->lightManager) direct = rc.services->lightManager->eval(rc, *brdf);
    Color white(1.0f, 1.0f, 1.0f);
    dc = brdf->getDiffuseColor(white);
    a = (dc.r + dc.g + dc.b) / 3.0f;
  }
  const bool glossy = 1.0f - a > random.next();
  float diffuseWeight = 1.0f;
  bool done = false;
  int samplerID = 0;
  if (NyraContext* q = brdf ? brdf->getNewContext(rc, samplerID, 0) : nullptr) {
    const float f = brdf->setupContext(rc, *q, u, 0);
    if (f != 0.0f) {
      if (glossy) {
        const Color h = q->filter;
        const Color l = trace(depth + 1, *q, random, previewGlossy);
        const Color t = brdf->getTransparency(rc);
        // Per component over what the layer keeps; a layer that keeps nothing adds nothing.
        const auto part = [&](float hc, float lc, float tc) {
          const float kept = std::max(0.0f, 1.0f - tc);
          return kept > 0.0f ? hc * lc / kept / (1.0f - a) : 0.0f;
        };
        direct += Color(part(h.r, l.r, t.r), part(h.g, l.g, t.g), part(h.b, l.b, t.b));
        done = true;
      } else {
        diffuseWeight = 1.0f / a;
      }
    }
    q->releaseContext();
  }
  bi->deleteBSDF(rc, bsdf);
  if (!done) direct += diffuseBounce(depth, rc, random, dc, diffuseWeight);
  return direct * compensation;
}

Color PreviewTracer::diffuseBounce(int depth, NyraContext& rc, NewGIRandom& random, const Color& dc, float weight) {
  if (dc.isBlack()) return Color(0.0f, 0.0f, 0.0f);
  const Vector n = normalize0(rc.normal);
  const Vector d = cosineDirection(n, random);
  NyraContext* bounce = rc.newSpawnContext(2, Color(1.0f, 1.0f, 1.0f), previewPassThrough, n);
  // The bounce leaves the surface by the ray bias, as every spawned ray of the core does.
  bounce->setRay(rc.point, d, rc.services ? rc.services->rayBias : 1e-4, 1e18);
  const Color l = trace(depth + 1, *bounce, random, previewDiffuse);
  bounce->releaseContext();
  return dc * l * weight;
}

}  // namespace NUtils
