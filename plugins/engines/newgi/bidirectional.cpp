#include "plugins/engines/newgi/bidirectional.h"

#include <algorithm>
#include <cmath>

#include "core/engine_frame.h"
#include "core/shading/interfaces.h"
#include "core/shading/rayserver.h"
#include "core/shading/services.h"
#include "plugins/engines/rt/quasirandom.h"
#include "sdk/interfaces/context.h"

namespace NUtils {

namespace {

constexpr uint32_t kLightPass = 1;
constexpr uint32_t kCameraPass = 0x42444952;
constexpr uint32_t kTerminationDimension = 797;
constexpr float kHuge = 1e18f;

float mean(const Color& c) { return (c.r + c.g + c.b) / 3.0f; }
bool hasNormal(const Vector& n) { return n.x != 0.0f || n.y != 0.0f || n.z != 0.0f; }

// A vertex of a walk before what its hit gives it.
void startVertex(PathVertex& v) {
  v = PathVertex();
  v.layerWeight = Color(1.0f, 1.0f, 1.0f);
  v.inverseChoice = 1.0f;
  v.transparency = 0.09f;
  v.areaDensity = 1.0f;
  v.dirDensity = kHuge;
}

// The chosen layer's reflection from the vertex towards dir of the light `light`, over the
// probability of its choice.
Color reflection(const PathVertex& v, const Vector& dir, const Color& light) {
  if (!v.brdf || !v.chosenBRDF || !v.context) return Color(0.0f, 0.0f, 0.0f);
  Color l = light, unshadowed = light;
  return v.chosenBRDF->eval(*v.context, dir, l, unshadowed, kHuge, 3) * v.layerWeight * v.inverseChoice;
}

}  // namespace

uint32_t lightSubpathIndex(uint64_t visit, uint64_t visits) {
  if (visits < 2 || visit >= visits) return uint32_t(visit);
  int bits = 1;
  while (bits < 64 && (uint64_t(1) << bits) < visits) ++bits;
  const uint64_t mask = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
  const int shift = bits / 2 + 1;
  // Odd multipliers and right xor-shifts are bijections of the bits-wide integers; stepping on
  // until the value falls inside [0, visits) keeps the map a bijection of that range.
  uint64_t x = visit;
  do {
    x = (x * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) & mask;
    x ^= x >> shift;
    x = (x * 0xBF58476D1CE4E5B9ull) & mask;
    x ^= x >> shift;
  } while (x >= visits);
  return uint32_t(x);
}

float terminationThreshold(uint32_t pass, uint32_t index, uint32_t seed) {
  const double t = getQuasiRandomSample(pass, index, kTerminationDimension, 0, 1) + double(seed) / 4294967296.0;
  // Below 1, so that every walk makes its first vertex.
  return std::min(float(t >= 1.0 ? t - 1.0 : t), 0.99999994f);
}

float CameraOrigin::pdf(NyraContext& rc, const Vector&, float, const Vector&) { return view.density(rc, rc.point); }

void BidirectionalTracer::releasePath(PathRecord& path) {
  for (int i = std::min(path.count, PathRecord::kCapacity - 1); i >= 0; --i) {
    PathVertex& v = path.vertices[i];
    if (v.bsdfInterface && v.bsdf && v.context) v.bsdfInterface->deleteBSDF(*v.context, v.bsdf);
    v.bsdf = nullptr;
    v.bsdfInterface = nullptr;
    v.brdf = v.chosenBRDF = nullptr;
    v.shadingContext = nullptr;
    v.emitter = nullptr;
    v.sampleLight = nullptr;
    if (v.context) v.context->releaseContext();
    v.context = nullptr;
  }
  // The vertices' places and flags stay until the next subpath.
  path.originContext = nullptr;
}

void BidirectionalTracer::release() {
  releasePath(cameraPath);
  releasePath(lightPath);
}

void BidirectionalTracer::buildLightSubpath(NyraContext& rc, uint32_t passIndex) {
  lightPath.reset();
  splats.scratch = Color(1.0f, 1.0f, 1.0f);
  Color power;
  LightInterface* light = emitLightPath(rc, passIndex, lightCount, power);
  // Without lights the subpath is valid and empty: the camera paths see only the environment.
  if (!light) return;
  lightPath.light = light;
  lightPath.originContext = &rc;
  PathVertex& v = lightPath.vertices[0];
  startVertex(v);
  v.position = rc.origin.toVector();
  v.direction = normalize0(rc.dir);
  v.normal = rc.normal;
  v.colour = power;
  v.areaDensity = rc.photonBounds[0];
  v.dirDensity = rc.photonBounds[1];
  if (hasNormal(v.normal)) {
    const float c = float(std::fabs(dot(v.normal, v.direction)));
    v.dirDensity = c < 1e-6f ? 0.0f : v.dirDensity / c;
  }
  if (v.dirDensity >= kDeltaDensity) {
    v.flags |= vertexDeltaOrigin;
    v.dirDensity = 2.0f;
  }
  splats.scratch = power;
  lightBeta[0] = Color(1.0f, 1.0f, 1.0f);
  lightPath.count = 1;
  randomWalk(lightPath, lightBeta, rc, true, light, kLightPass, passIndex);
}

void BidirectionalTracer::randomWalk(PathRecord& path, Color* beta, NyraContext& rc, bool lightPathWalk,
                                     LightInterface* light, uint32_t pass, uint32_t index) {
  const PathVertex& origin = path.vertices[0];
  NyraContext* ctx = rc.newSpawnContext(0, Color(1.0f, 1.0f, 1.0f), 16, origin.normal);
  ctx->setRay(rc.origin, origin.direction, 0.0, 1e18);
  // One threshold for the whole walk: it survives while the product of its continuation
  // probabilities stays above it.
  const float threshold = terminationThreshold(pass, index, rc.dmcSeed);
  float survival = 1.0f;
  Color throughput = beta[path.count - 1];
  // A light path's light falls off as the light's direct light from its first vertex past any
  // pass-throughs on; the vertices passed through take it at their own distance.
  bool arrived = !lightPathWalk;
  while (path.count < kMaxVertices && survival > threshold) {
    const int c = path.count;
    PathVertex& v = path.vertices[c];
    startVertex(v);
    v.context = ctx;
    ctx->result.clear();
    IntersectionData data;
    if (!findIntersectionPast(*ctx, data)) {
      ctx->setRayResult(false, nullptr, 0);
      const PathVertex& previous = path.vertices[c - 1];
      v.position = previous.position + previous.direction * 1e6f;
      v.direction = previous.direction;
      v.normal = Vector(0.0f, 0.0f, 0.0f);
      v.flags = vertexEscaped;
      if (!lightPathWalk) {
        renderer->shadeEnvironment(*ctx);
        v.colour = ctx->envResult.color * throughput;
        beta[c] = throughput;
        path.count = c + 1;
      }
      return;
    }
    ctx->setRayResult(true, &data, 0);
    v.position = ctx->point.toVector();
    v.normal = normalize0(ctx->normal);
    v.choiceRandom = random.next();
    const float falloff = arrived || !light ? 1.0f : light->photonFalloff(*ctx);
    beta[c] = throughput * falloff;
    BSDFInterface* bi = hitBSDF(*ctx);
    if (!bi) {
      // A surface without a BSDF: an emitter (a light's own geometry) ends the path.
      if (lightPathWalk) return;
      PluginBase* owner = data.material ? data.material->getPlugin() : nullptr;
      v.emitter = owner ? static_cast<LightInterface*>(owner->newInterface(EXT_LIGHT)) : nullptr;
      ctx->rayProb = kHuge;
      ctx->shadeCurrentHit();
      v.colour = ctx->result.color * throughput;
      v.flags = vertexEmitterHit;
      path.count = c + 1;
      return;
    }
    v.bsdfInterface = bi;
    v.bsdf = bi->newBSDF(*ctx, 0);
    v.shadingContext = ctx;
    if (v.bsdf) {
      BRDFSampler* brdf = v.bsdf->getBRDF(ctx->backSide ? bsdfSideBack : bsdfSideFront);
      v.brdf = brdf;
      if (brdf) {
        CoreLayers layers(*brdf);
        v.transparency = averageTransparency(layers, *ctx);
        v.chosenBRDF = layers.real(chooseSubBRDF(layers, v.choiceRandom, *ctx, v.layerWeight, v.inverseChoice));
      }
    }
    if (!v.chosenBRDF) {
      path.count = c + 1;
      return;
    }
    float scale = 1.0f;
    if (v.transparency > 1e-5f) {
      if (v.transparency > random.next()) {
        // Through the surface: the vertex stays without light of its own, the ray goes on from it
        // as the preview's pass-through does.
        v.colour = Color(0.0f, 0.0f, 0.0f);
        v.direction = normalize0(ctx->dir);
        v.dirDensity = kHuge;
        path.count = c + 1;
        NyraContext* next = ctx->newSpawnContext(2, Color(1.0f, 1.0f, 1.0f), 16, ctx->normal);
        next->setRay(ctx->point, ctx->dir, 1e-5, 1e18);
        ctx = next;
        continue;
      }
      scale = v.transparency < 1.0f ? 1.0f / (1.0f - v.transparency) : 0.0f;
    }
    if (!arrived) {
      throughput = beta[c];
      arrived = true;
    }
    BRDFSampler& chosen = *v.chosenBRDF;
    Color w(0.0f, 0.0f, 0.0f);
    NyraContext* next = nullptr;
    int samplerID = 0;
    if (NyraContext* q = chosen.getNewContext(*ctx, samplerID, 0)) {
      const float f = chosen.setupContext(*ctx, *q, random.next(), 0);
      if (f == 0.0f) {
        q->releaseContext();
        return;
      }
      v.direction = normalize0(q->dir);
      const float cosine = float(std::fabs(dot(v.direction, v.normal)));
      v.dirDensity = cosine < 1e-6f ? kHuge : q->rayProb / cosine;
      w = q->filter * scale;
      next = q;
    } else {
      Color white(1.0f, 1.0f, 1.0f);
      w = chosen.getDiffuseColor(white) * scale;
      v.direction = cosineDirection(v.normal, random);
      v.dirDensity = 2.0f;
      v.flags |= vertexDiffuseFallback;
      next = ctx->newSpawnContext(2, w, lightPathWalk ? 16 : (c == 1 ? 0 : 16), v.normal);
      next->setRay(ctx->point, v.direction, ctx->services ? ctx->services->rayBias : 1e-4, 1e18);
    }
    // The direct-light sample of a camera vertex.
    if (!lightPathWalk && light) {
      if (LightSampler* sampler = light->newLightSampler(*ctx)) {
        v.sampleLight = light;
        int sequenceId = 0, flags = 0;
        if (NyraContext* child = sampler->sampleLight(*ctx, nullptr, sequenceId, flags)) {
          child->dmcSequence = sequenceId;
          child->dmcSample = 0;
          child->dmcDimension = 0;
          child->dmcSeed = ctx->dmcSeed;
          if (sampler->setupSampleDirection(*ctx, *child, random.next()) > 0.0f) {
            LightSampleResult r;
            r.flags = flags;
            sampler->getSampleColor(*child, r);
            Color shadowed = r.shadowedColor, unshadowed = r.unshadowedColor;
            // The strategy weights stand in for the BRDF's own weighing against the light's density.
            const Color e = chosen.eval(*ctx, child->dir, shadowed, unshadowed, kHuge, r.flags);
            v.colour = e * v.layerWeight * v.inverseChoice;
            // The sampled point of the light and its normal there (zero for a light without a
            // surface).
            v.lightSamplePoint = r.lightPoint;
            v.lightSampleNormal = normalize0(Vector(r.reserved[0], r.reserved[1], r.reserved[2]));
            // The light's densities as a ray arriving at the sample point would ask them.
            NyraContext at = *child;
            at.dir = normalize0(child->dir);
            at.point = TracePoint(v.lightSamplePoint);
            at.normal = v.lightSampleNormal;
            light->getPhotonBounds(&at, v.lightSampleAreaDensity, v.lightSampleDirDensity);
            // Over the cosine at a light with a surface, as the emission's own.
            if (hasNormal(at.normal)) {
              const float c = float(std::fabs(dot(at.normal, at.dir)));
              v.lightSampleDirDensity = c < 1e-6f ? 0.0f : v.lightSampleDirDensity / c;
            }
            if (v.lightSampleDirDensity > kDeltaDensity) v.lightSampleDirDensity = 2.0f;
          }
          child->releaseContext();
        }
        light->deleteLightSampler(*ctx, sampler);
      }
    }
    const float a = mean(w * v.layerWeight);
    if (a < 1e-6f) {
      next->releaseContext();
      return;
    }
    survival *= a;
    throughput = throughput * w * v.layerWeight * (v.inverseChoice / a);
    v.dirDensity = v.dirDensity * a / v.inverseChoice;
    v.sampleWeight = w;
    path.count = c + 1;
    ctx = next;
  }
  // The last spawned context took no vertex.
  if (path.count < PathRecord::kCapacity && path.vertices[path.count].context != ctx) ctx->releaseContext();
}

Color BidirectionalTracer::connectAll(const Color& cameraWeight) {
  Color result(0.0f, 0.0f, 0.0f);
  const int nc = cameraPath.count, nl = lightPath.count;
  if (nl == 0 && lightCount <= 0) {
    // No light: an escaped camera path sees the environment, every other path nothing.
    const PathVertex& last = cameraPath.vertices[nc - 1];
    return nc > 1 && (last.flags & vertexEscaped) ? last.colour * cameraWeight : result;
  }
  // A chosen light that emits nothing (switched off) leaves the subpath empty: the camera path's
  // own hits of the other lights and its escape still count.
  CameraOrigin camera(view);
  LightInterface* light = lightPath.light;
  const Color& power = splats.scratch;
  for (int i = 0; i < nc; ++i) {
    PathVertex& cv = cameraPath.vertices[i];
    if (cv.flags & vertexEmitterHit) {
      const double w = strategyWeight(cameraPath, lightPath, i + 1, 0, kMaxVertices, 1, light, camera);
      if (std::isfinite(w)) result += cv.colour * float(w);
      continue;
    }
    if (cv.flags & vertexEscaped) {
      result += cv.colour;
      continue;
    }
    for (int j = 0; j < nl && i + j < kMaxVertices; ++j) {
      PathVertex& lv = lightPath.vertices[j];
      const Vector d = lv.position - cv.position;
      const double dist = d.length();
      if (dist < 1e-6) break;
      if (i == 0 && j == 0) {
        // The camera sees the light's own surface at the emission point; a light at infinity
        // is seen only where camera paths meet it.
        if (!lightPath.originContext || (lv.flags & vertexDeltaOrigin) || !light || light->atInfinity()) continue;
        float x = 0.0f, y = 0.0f;
        Color splat;
        if (!view.emissionSplat(*lightPath.originContext, lv.position, lv.normal, lv.dirDensity, power, x, y, splat))
          continue;
        const double w = strategyWeight(cameraPath, lightPath, 1, 1, kMaxVertices, 0, light, camera);
        if (std::isfinite(w) && w > 0.0) splats.add(x, y, splat * float(w));
        continue;
      }
      if (j == 0) {
        if (i == 0 || !cv.brdf || cv.colour.isBlack()) continue;
        // The direct-light sample stands in for the light's origin while it is weighed.
        const PathVertex saved = lv;
        lv.position = cv.lightSamplePoint;
        lv.normal = cv.lightSampleNormal;
        lv.areaDensity = cv.lightSampleAreaDensity;
        lv.dirDensity = cv.lightSampleDirDensity;
        const double w = strategyWeight(cameraPath, lightPath, i + 1, 1, kMaxVertices, 2, light, camera);
        lv.position = saved.position;
        lv.normal = saved.normal;
        lv.areaDensity = saved.areaDensity;
        lv.dirDensity = saved.dirDensity;
        const Color c = cv.colour * cameraBeta[i] * float(lightCount) * float(std::isfinite(w) ? w : 0.0);
        if (mean(c) >= 1e-6f) result += c;
        continue;
      }
      const Vector u = d / float(dist);
      if (i >= 1) {
        const float ci = float(std::fabs(dot(cv.normal, u))), cj = float(std::fabs(dot(lv.normal, u)));
        if (!(ci > 0.001f) || !(cj > 0.001f)) continue;
      }
      // The pair must see each other.
      NyraContext* from = i == 0 ? lv.context : cv.context;
      if (!from) continue;
      // The camera's view of a light vertex is splatted where it is seen, on the frame's region.
      float x = 0.0f, y = 0.0f;
      if (i == 0 && (!view.project(*lv.context, TracePoint(lv.position), x, y) || !view.shows(x, y))) continue;
      NyraContext* shadow = from->newSpawnContext(1, Color(1.0f, 1.0f, 1.0f), rayFlagShadow, from->normal);
      const double bias = from->services ? from->services->rayBias : 1e-4;
      if (i == 0)
        shadow->setRay(TracePoint(lv.position), -u, bias, dist * (1.0 - 1e-6));
      else
        shadow->setRay(TracePoint(cv.position), u, bias, dist * (1.0 - 1e-6));
      const Color through = shadow->traceCurrentRay();
      shadow->releaseContext();
      if (through.isBlack()) continue;
      if (i == 0) {
        // Only the side the light arrived on is seen.
        const double tx = view.position.x - lv.position.x, ty = view.position.y - lv.position.y,
                     tz = view.position.z - lv.position.z;
        if (double(lv.normal.x) * tx + double(lv.normal.y) * ty + double(lv.normal.z) * tz <= 0.0) continue;
        const double importance = view.importance(*lv.context, x, y, dist);
        const Color f = reflection(lv, -u, lightBeta[j] * power);
        const double w = strategyWeight(cameraPath, lightPath, 1, j + 1, kMaxVertices, 0, light, camera);
        const Color c = f * through * float(importance * (std::isfinite(w) ? w : 0.0));
        if (!c.isBlack()) splats.add(x, y, c);
        continue;
      }
      const Color lightSide = reflection(lv, -u, lightBeta[j] * power);
      const Color cameraSide = reflection(cv, u, cameraBeta[i] * lightSide);
      const double w = strategyWeight(cameraPath, lightPath, i + 1, j + 1, kMaxVertices, 0, light, camera);
      // The core's reflections are pi f cos of the light, and the photon power is the flux over
      // 2 pi^2: their product over the squared distance takes a 2.
      const Color c = cameraSide * through * float(2.0 * (std::isfinite(w) ? w : 0.0) / (dist * dist));
      if (mean(c) >= 1e-6f) result += c;
    }
  }
  return result * cameraWeight;
}

Color BidirectionalTracer::visit(NyraContext& rc, int px, int py, int sampleIndex, uint32_t lightIndex) {
  release();
  NyraContext& lightContext = rc;
  buildLightSubpath(lightContext, lightIndex);
  // The camera ray in a context of its own, spawned from the worker's context.
  NyraContext* camera = rc.newSpawnContext(0, Color(1.0f, 1.0f, 1.0f), 0, rc.normal);
  setEngineSample(*camera, px, py, sampleIndex, kCameraPass);
  camera->rayFlags = rayFlagCamera;
  camera->rayLevel = 0;
  camera->giDepth = 0;
  camera->parent = nullptr;
  camera->volume = nullptr;
  camera->photon = nullptr;
  camera->rayWeight = Color(1.0f, 1.0f, 1.0f);
  camera->result.clear();
  const double x = px + double(random.next()), y = py + double(random.next());
  double time = 0.0;
  float u = 0.0f, v = 0.0f;
  renderer->nextCameraSample(*camera, time, u, v);
  camera->imagePos[0] = x;
  camera->imagePos[1] = y;
  camera->lensSample[0] = u;
  camera->lensSample[1] = v;
  Color weight(1.0f, 1.0f, 1.0f);
  cameraPath.reset();
  if (!renderer->makeCameraRay(*camera, x, y, time, u, v, weight)) {
    camera->releaseContext();
    return Color(0.0f, 0.0f, 0.0f);
  }
  PathVertex& c0 = cameraPath.vertices[0];
  startVertex(c0);
  c0.position = camera->origin.toVector();
  c0.direction = normalize0(camera->dir);
  c0.colour = Color(1.0f, 1.0f, 1.0f);
  c0.areaDensity = 1.0f;
  const double solid = CameraView::pixelSolidAngle(*camera);
  c0.dirDensity = solid > 0.0 ? float(2.0 * 3.14159265358979323846 / (solid * view.width * view.height)) : kHuge;
  cameraPath.count = 1;
  cameraBeta[0] = Color(1.0f, 1.0f, 1.0f);
  randomWalk(cameraPath, cameraBeta, *camera, false, lightPath.light, kCameraPass, uint32_t(sampleIndex));
  const Color c = connectAll(weight);
  releasePath(cameraPath);
  camera->releaseContext();
  return c;
}

}  // namespace NUtils
