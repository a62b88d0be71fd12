#include "plugins/engines/rt/shadertask.h"

#include <algorithm>
#include <cmath>

#include "core/render_channels.h"
#include "core/shading/gi.h"
#include "plugins/engines/rt/imagesamples.h"
#include "plugins/engines/rt/quasirandom.h"
#include "plugins/engines/rt/renderpacket.h"

namespace NUtils {

namespace {

constexpr int kShadowFlag = 0x8;
constexpr uint32_t kShadowProbeFlag = 0x10000000u;
// The ray flag a portal gives the shadow rays of its samples (the area lights' rayFlagThroughPortals).
constexpr int kThroughPortalsFlag = 0x1000000;
constexpr int kSurfaceDepthLimit = 10;
constexpr int kShadowDepthLimit = 50;

float largest(const Color& c) { return std::max(c.r, std::max(c.g, c.b)); }

Color clamped(const Color& c) {
  return Color(std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f));
}

float& at(Color& c, int i) { return i == 0 ? c.r : i == 1 ? c.g : c.b; }
float at(const Color& c, int i) { return i == 0 ? c.r : i == 1 ? c.g : c.b; }

Color oneMinus(const Color& c) { return Color(1.0f - c.r, 1.0f - c.g, 1.0f - c.b); }

// The hit's normals turned about, its flip flag left as it is.
void turnNormals(RTRay& r) {
  r.normal = -r.normal;
  r.gnormal = -r.gnormal;
}

// The camera sample a context's path belongs to (its sample record), or null.
const ImageSample* sampleOf(const RTRay& rc) { return reinterpret_cast<const ImageSample*>(rc.sampleRecord); }

// The quasi-random value of the context's sample for an index and variant.
float quasiRandom(const RTRay& rc, uint32_t index, uint32_t variant) {
  const ImageSample* s = sampleOf(rc);
  return getQuasiRandomSampleF(s ? s->pixelHash : 0, s ? s->sampleNumber : 0, index, variant, 0);
}

float sampleRandom(const RTRay& rc) {
  const ImageSample* s = sampleOf(rc);
  return s ? s->random : 0.0f;
}

void depthLimits(const RTRay& rc, int& reflectionDepth, int& giDepth) {
  sampleDepthLimits(sampleOf(rc), reflectionDepth, giDepth);
}

// The material of the hit and its BSDF interface.
MaterialInterface* materialOf(const RTRay& rc) { return rc.isData.material; }

BSDFInterface* bsdfOf(const RTRay& rc) {
  if (rc.isData.bsdf) return rc.isData.bsdf;
  MaterialInterface* m = rc.isData.material;
  PluginBase* plugin = m ? m->getPlugin() : nullptr;
  return plugin ? static_cast<BSDFInterface*>(plugin->newInterface(EXT_BSDF)) : nullptr;
}

// The alpha a light's own surface covers of the ray's share, t what it lets through: a portal
// that traced the ray on past its opening answers the alpha of what the ray met there and lets
// nothing through. The core traces no ray deeper than its own bound, which may lie below the
// engine's trace depth: a ray it would trace on from there ends unseen, and what no ray goes on
// to see counts as covered.
Color lightSurfaceAlpha(const RTRay& r, const Color& t) {
  const bool past = r.services && r.rayLevel >= r.services->maxRayLevel;
  if (past && t.isBlack()) return Color(1.0f, 1.0f, 1.0f);
  return clamped(r.result.alpha);
}

Vector unit(const Vector& v) {
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return l > 0.0f ? v / l : v;
}

}  // namespace

void PacketShaderTask::init(TaskList& tasks, RayBins& b, GlobalLightManager* lights, NyraCore* c) {
  tasks.append(this);
  bins = &b;
  lightList = lights;
  core = c;
}

int PacketShaderTask::processItems(int firstCall, PacketShaderTaskParam* items, int count) {
  if (!firstCall) return 0;
  ReflectionPacketRayCallback callback(*bins);
  for (int i = 0; i < count; i++) shadePacket(items[i].packet, callback);
  return count;
}

int PacketShaderTask::lightIndex(float r, int n) {
  if (n <= 0) return -1;
  const double x = double(r) * double(n);
  int i = int(x);
  if (double(i) > x) i--;
  return std::clamp(i, 0, n - 1);
}

Color PacketShaderTask::volumeTransmittance(RTRay& rc) {
  Color t(1.0f, 1.0f, 1.0f);
  for (RTVolumeRecord* v = rc.volumeTop; v; v = v->next) {
    if (v->count <= 0 || !v->volume) continue;
    v->volume->sampleVolume(rc);
    t *= rc.result.transparency;
  }
  return t;
}

RTRay& PacketShaderTask::continuation(RTRay& rc, int k, int g, const Color& colour) {
  RTRay& c = bins->newRay(k);
  // The set-up weighs the new ray by the colour.
  rc.initSpawnContext(c, 0, colour, g, rc.dir);
  c.dir = rc.dir;
  c.rawDir = rc.dir;
  c.origin = rc.origin;
  c.tmin = rc.hitDistance * double(1.0001f);
  c.tmax = rc.tmax;
  c.reflectionBounces -= 1;
  c.dPdx = rc.dPdx;
  c.dPdy = rc.dPdy;
  // The same ray going on: a light it meets weighs it by the density its direction was drawn with.
  c.rayProb = rc.rayProb;
  return c;
}

void PacketShaderTask::shadePacket(RayPacketRef& ref, ReflectionPacketRayCallback& cb) {
  RayPacket* packet = ref.get();
  if (!packet) return;
  RayPacket& p = *packet;
  const int n = int(std::min<uint32_t>(p.count, kPacketLanes));
  if (n == 0) return;
  BSDFInterface* bsdfInterface[kPacketLanes] = {};
  BSDFSampler* bsdf[kPacketLanes] = {};
  BRDFSampler* brdf[kPacketLanes] = {};
  Color colour[kPacketLanes];
  // What the side of the surface the ray sees lets through (its first layer with a BRDF): the
  // surface covers the rest of the sample's alpha, once, whatever its layers let the light through.
  Color seenThrough[kPacketLanes];
  bool seenSet[kPacketLanes] = {};
  float multA[kPacketLanes], multB[kPacketLanes];
  bool matte[kPacketLanes] = {};

  for (int l = 0; l < n; l++) {
    RTRay& r = p.rays[l];
    colour[l] = Color(1.0f, 1.0f, 1.0f);
    seenThrough[l] = Color(1.0f, 1.0f, 1.0f);
    r.alphaHandedOn = Color(0.0f, 0.0f, 0.0f);
    multA[l] = multB[l] = 1.0f;
    const bool hit = p.hits.hit[l] != 0;
    if (hit) {
      IntersectionData d = r.isData;
      d.distance = p.hits.hitDistance[l];
      d.point = TracePoint(r.origin.x + d.distance * r.dir.x, r.origin.y + d.distance * r.dir.y,
                           r.origin.z + d.distance * r.dir.z);
      d.normal = Vector(p.shadeNormal[0][l], p.shadeNormal[1][l], p.shadeNormal[2][l]);
      d.gnormal = Vector(p.geomNormal[0][l], p.geomNormal[1][l], p.geomNormal[2][l]);
      r.setRayResult(1, &d, 0);
      r.backSide = p.backSide[l];
    } else {
      r.setRayResult(0, nullptr, 0);
    }
    const Color t = volumeTransmittance(r);
    for (int a = 0; a < 3; a++) p.weight[a][l] *= at(t, a);
    r.rayWeight *= t;
    const uint32_t f = p.rayFlags[l];
    if ((f & kShadowFlag) == 0) {
      if (!hit) {
        if (r.rayFlags & rayFlagEnvironmentWhenSkipped) r.addWeightedResult(r.environment());
        continue;
      }
      if (BSDFInterface* bi = bsdfOf(r)) {
        // Set up on the hit as the core hands it: its normals facing the ray, unflipped (a
        // double-sided diffuse took the back's normal from them, and lit the back from behind).
        if (r.backSide) turnNormals(r);
        BSDFSampler* s = bi->newBSDF(r, 0);
        if (r.backSide) turnNormals(r);
        if (!s) continue;
        bsdfInterface[l] = bi;
        bsdf[l] = s;
        if (r.backSide) r.flipNormal();
        brdf[l] = s->getBRDF(r.backSide ? bsdfSideBack : bsdfSideFront);
        PluginBase* shadeData = r.hitShadeData();
        auto* props = shadeData ? static_cast<DefaultNyraSurfaceProperties*>(shadeData->newInterface(EXT_SURFACE_PROPERTIES))
                                : nullptr;
        if (props) {
          multA[l] = props->generateGI;
          multB[l] = props->receiveGI;
          matte[l] = props->matteSurface != 0 && (r.rayFlags & rayFlagCamera) && r.reflectionBounces == 0 &&
                     (r.rayFlags & kShadowFlag) == 0;
        }
      } else if (MaterialInterface* m = materialOf(r)) {
        r.result.clear();
        m->shade(r);
        r.addWeightedResult(r.result.color);
        const Color t = clamped(r.result.transparency);
        r.addAlpha(isLightSurface(m) ? lightSurfaceAlpha(r, t) : oneMinus(t));
        if (largest(t) > 1e-6f && r.rayLevel < kSurfaceDepthLimit) {
          RTRay& next = continuation(r, 2, r.rayFlags & rayFlagEnvironmentWhenSkipped, t);
          next.alphaWeight = r.alphaWeight * t;
          bins->commit();
        } else {
          // What the surface would let through and no ray goes on to see counts as opaque.
          r.addAlpha(t);
        }
      }
      continue;
    }
    const bool close = std::fabs(r.tmax - r.hitDistance) < 1e-6;
    if (hit && !close) {
      MaterialInterface* m = materialOf(r);
      if (!m) continue;
      r.result.clear();
      m->shade(r);
      if (largest(r.result.transparency) > 1e-6f && r.rayLevel < kShadowDepthLimit) {
        const Color c = clamped(r.result.transparency);
        RTRay& next = continuation(r, kShadowFlag, kShadowFlag, c);
        next.shadowContribution = Color(p.shadowContribution[0][l], p.shadowContribution[1][l], p.shadowContribution[2][l]);
        bins->commit();
      }
    } else if (close && (f & kShadowProbeFlag)) {
      // The light's own sample: the environment along the shadow ray, seen from the shading point.
      RTRay& probe = bins->newRay(kShadowFlag);
      r.initSpawnContext(probe, 0, Color(1.0f, 1.0f, 1.0f), 0x8010, r.dir);
      probe.rayFlags &= ~int(kShadowProbeFlag | kShadowFlag);
      probe.dir = r.dir;
      probe.rawDir = r.dir;
      probe.origin = r.point;
      probe.tmin = double(1e-4f);
      probe.tmax = double(1e18f);
      probe.reflectionBounces -= 1;
      probe.dPdx = r.dPdx;
      probe.dPdy = r.dPdy;
      bins->commit();
    } else {
      r.addWeightedResult(Color(p.shadowContribution[0][l], p.shadowContribution[1][l], p.shadowContribution[2][l]));
    }
  }

  int reflectionDepth = 0, giDepth = 0;
  for (int layer = 0; layer < 2; layer++) {
    for (int l = 0; l < n; l++) {
      if (!bsdf[l] || !brdf[l]) continue;
      RTRay& r = p.rays[l];
      r.normal = brdf[l]->getDiffuseNormal(r);
      const float rv = quasiRandom(r, uint32_t(r.rayLevel + 800), 0);
      cb.requestFlags = int(p.rayFlags[l] | 0x20);
      r.link = &cb;
      sampleDirectLight(rv, r, *brdf[l], cb, multA[l], matte[l]);
    }
    for (int l = 0; l < n; l++) {
      if (!brdf[l]) continue;
      RTRay& r = p.rays[l];
      r.addWeightedResult(brdf[l]->getSelfIllumination(r));
      diffuseBounce(sampleRandom(r), r, *brdf[l], multA[l], multB[l], matte[l]);
      depthLimits(r, reflectionDepth, giDepth);
      // The trace depth bounds the ray's depth, as the render options' maximum depth bounds the
      // BRDFs' own rays: a camera ray's hit reflects while its depth is below it.
      if (r.rayLevel < reflectionDepth) {
        cb.requestFlags = int(p.rayFlags[l] | 0x2);
        r.link = &cb;
        int counter = 0;
        traceReflections(r, *brdf[l], cb, sampleRandom(r), counter, multA[l], Color(1.0f, 1.0f, 1.0f));
      }
    }
    bool anyNew = false;
    for (int l = 0; l < n; l++) {
      if (!bsdf[l]) continue;
      RTRay& r = p.rays[l];
      const Color t = brdf[l] ? clamped(brdf[l]->getTransparency(r)) : Color(1.0f, 1.0f, 1.0f);
      colour[l] *= t;
      if (brdf[l] && !seenSet[l]) {
        seenThrough[l] = t;
        seenSet[l] = true;
      }
      // One hit is one sheet: the side the ray sees shades it and lets its transparency through,
      // once. The other side stands in only where the seen side has no BRDF.
      if (layer == 0 && !brdf[l]) {
        r.flipNormal();
        brdf[l] = bsdf[l]->getBRDF(r.normalFlipped ? bsdfSideBack : bsdfSideFront);
        anyNew = anyNew || brdf[l] != nullptr;
      } else {
        brdf[l] = nullptr;
      }
    }
    if (!anyNew) break;
  }

  for (int l = 0; l < n; l++) {
    RTRay& r = p.rays[l];
    if (!bsdf[l]) continue;
    // The surface covers the sample's alpha but for what it lets through; what no ray goes on to
    // see behind it counts as covered too.
    const Color covered = oneMinus(seenThrough[l]) - r.alphaHandedOn;
    r.addAlpha(Color(std::max(covered.r, 0.0f), std::max(covered.g, 0.0f), std::max(covered.b, 0.0f)));
    if (largest(colour[l]) > 1e-6f && r.rayLevel < kSurfaceDepthLimit)
      continueThrough(sampleRandom(r), r, colour[l], seenThrough[l]);
    else
      r.addAlpha(seenThrough[l]);
  }
  for (int l = 0; l < n; l++)
    if (bsdf[l]) bsdfInterface[l]->deleteBSDF(p.rays[l], bsdf[l]);
}

void PacketShaderTask::sampleDirectLight(float r, RTRay& rc, BRDFSampler& brdf, ReflectionPacketRayCallback& cb,
                                         float a, bool matte) {
  const int n = lightList ? lightList->getNumLights() : 0;
  if (n == 0) return;
  const float m = float(n);
  const int i = lightIndex(r, n);
  Color all(0.0f, 0.0f, 0.0f);
  if (matte) all = sumAllLights(rc, brdf, cb);
  LightInterface* light = lightList->getLight(i);
  LightSampler* sampler = light ? light->newLightSampler(rc) : nullptr;
  if (!sampler) return;
  auto background = [&]() {
    if (matte) rc.addWeightedResult(rc.environment() * m);
  };
  int flags = kShadowFlag, sequence = 0;
  NyraContext* shadow = sampler->sampleLight(rc, nullptr, sequence, flags);
  if (!shadow) {
    // A ray the sampler asked for before it gave up is not left counted in the bin.
    if (!cb.noOpenRay) cb.withdraw();
    light->deleteLightSampler(rc, sampler);
    background();
    return;
  }
  const float q = sampler->setupSampleDirection(rc, *shadow, quasiRandom(rc, uint32_t(rc.rayLevel + 1), 0));
  if (q == 0.0f) {
    if (!cb.noOpenRay) cb.withdraw();
    light->deleteLightSampler(rc, sampler);
    background();
    return;
  }
  LightSampleResult sample;
  sample.flags = flags;
  sampler->getSampleColor(*shadow, sample);
  auto* lane = dynamic_cast<RTRay*>(shadow);
  const bool probe = lane && (lane->rayFlags & int(kShadowProbeFlag));
  // A portal's sample took what lies past its opening on its own trace, which the lane would weigh
  // by what it passes a second time: only its probe goes on. Another light's lane decides what of
  // the sample comes through, and what the light saw on its own look along the ray counts no second
  // time.
  const bool portal = lane && (lane->rayFlags & kThroughPortalsFlag) && !probe;
  const bool traced = (flags & kShadowFlag) && lane && !cb.noOpenRay && !portal;
  if (traced && !probe) sample.shadowedColor = sample.unshadowedColor;
  // The light's diffuse and specular contributions, as the core's light loop takes them.
  Color e = evalLightSample(rc, brdf, shadow->dir, sample);
  if (matte) {
    const Color l = sample.shadowedColor;
    for (int c = 0; c < 3; c++) {
      float& ec = at(e, c);
      if (std::fabs(ec - at(all, c)) < 1e-6f) ec = 1.0f;
      else if (at(l, c) < 1e-6f) ec = 1e-6f;
      else if (at(all, c) > 1e-6f) ec = ec / at(all, c);
      else ec = 0.0f;
    }
    e *= rc.environment();
  }
  const Color contribution = e * (m * a);
  if (traced) {
    // The light spawned the lane filtered by its colour, which the contribution holds already:
    // what the lane adds at its end is weighted as the shading point is.
    lane->rayWeight = rc.rayWeight;
    if (lane->rayFlags & int(kShadowProbeFlag)) {
      lane->rayWeight *= contribution;
      lane->shadowContribution = Color(0.0f, 0.0f, 0.0f);
    } else {
      lane->shadowContribution = contribution;
    }
    cb.commit();
  } else {
    rc.addWeightedResult(contribution);
    if (!cb.noOpenRay) cb.withdraw();
  }
  light->deleteLightSampler(rc, sampler);
}

Color PacketShaderTask::sumAllLights(RTRay& rc, BRDFSampler& brdf, ReflectionPacketRayCallback& cb) {
  Color sum(0.0f, 0.0f, 0.0f);
  const int n = lightList ? lightList->getNumLights() : 0;
  for (int i = 0; i < n; i++) {
    LightInterface* light = lightList->getLight(i);
    LightSampler* sampler = light ? light->newLightSampler(rc) : nullptr;
    if (!sampler) continue;
    int flags = kShadowFlag, sequence = 0;
    if (NyraContext* shadow = sampler->sampleLight(rc, nullptr, sequence, flags)) {
      const float q = sampler->setupSampleDirection(rc, *shadow, quasiRandom(rc, uint32_t(rc.rayLevel + 1), 0));
      if (q != 0.0f) {
        LightSampleResult sample;
        sample.flags = flags;
        sampler->getSampleColor(*shadow, sample);
        const Color e = evalLightSample(rc, brdf, shadow->dir, sample);
        sum += Color(std::max(e.r, 1e-6f), std::max(e.g, 1e-6f), std::max(e.b, 1e-6f));
      }
    }
    if (!cb.noOpenRay) cb.withdraw();
    light->deleteLightSampler(rc, sampler);
  }
  return sum;
}

void PacketShaderTask::traceReflections(RTRay& rc, BRDFSampler& brdf, ReflectionPacketRayCallback& cb, float r,
                                        int& counter, float a, const Color& weight) {
  const int k = brdf.getNumSubBRDFs();
  if (k == 0) {
    traceReflectionLeaf(r, rc, brdf, cb, weight, counter, a);
    return;
  }
  // The core's layered BSDF answers the weight it gives each layer's answers (what reaches the
  // layer times 1 minus its layer transparency), and its layers are traced with it, as the core
  // traces them.
  const bool shares = dynamic_cast<LayeredBSDF*>(&brdf) != nullptr;
  Color carried = weight;
  for (int i = 0; i < k; i++) {
    counter++;
    Color w(1.0f, 1.0f, 1.0f);
    BRDFSampler* sub = brdf.getSubBRDF(i, w);
    if (!sub) continue;
    if (shares) {
      if (sub->getNumSubBRDFs() > 0) {
        traceReflections(rc, *sub, cb, r, counter, a, w * weight);
      } else {
        traceReflectionLeaf(r, rc, *sub, cb, w * weight, counter, a);
      }
      continue;
    }
    const Color t = clamped(sub->getTransparency(rc));
    Color tp;
    for (int c = 0; c < 3; c++) at(tp, c) = at(t, c) * std::max(0.0f, 1.0f - at(w, c)) + at(w, c);
    if (sub->getNumSubBRDFs() > 0) {
      const Color rest(std::max(0.0f, 1.0f - tp.r), std::max(0.0f, 1.0f - tp.g), std::max(0.0f, 1.0f - tp.b));
      traceReflections(rc, *sub, cb, r, counter, a, rest * carried);
    } else {
      const Color rest(std::max(0.0f, 1.0f - w.r), std::max(0.0f, 1.0f - w.g), std::max(0.0f, 1.0f - w.b));
      traceReflectionLeaf(r, rc, *sub, cb, rest * carried, counter, a);
    }
    carried *= tp;
  }
}

void PacketShaderTask::traceReflectionLeaf(float r, RTRay& rc, BRDFSampler& brdf, ReflectionPacketRayCallback& cb,
                                           const Color& weight, int counter, float a) {
  cb.randomValue = r;
  cb.weight = weight;
  int id = counter;
  NyraContext* created = brdf.getNewContext(rc, id, 0);
  cb.randomValue = -1.0f;
  cb.weight = Color(1.0f, 1.0f, 1.0f);
  // Where the BRDF's refraction passes the alpha, the share it refracts takes the alpha its ray
  // sees (none when the roulette drops the ray: the kept ones count over their probability); with
  // no ray at all that share stays opaque.
  const bool alphaOn = created && !rc.alphaWeight.isBlack() && brdf.passesAlpha(rc);
  const Color alphaShare = alphaOn ? weight * oneMinus(clamped(brdf.getTransparency(rc))) : Color(0.0f, 0.0f, 0.0f);
  if (!created) {
    if (!cb.noOpenRay) cb.withdraw();
    return;
  }
  auto* next = dynamic_cast<RTRay*>(created);
  if (cb.cancelled || !next) {
    if (next) rc.alphaHandedOn += alphaShare;
    if (!cb.noOpenRay) cb.withdraw();
    return;
  }
  next->setWord(counter);
  const float q = brdf.setupContext(rc, *next, quasiRandom(rc, uint32_t(rc.rayLevel + 1), 0), 0);
  if (q == 0.0f) {
    if (!cb.noOpenRay) cb.withdraw();
    return;
  }
  // The spawn put the BRDF's colour into the new ray's weight already; it counts once.
  const float ratio = a / cb.probability;
  for (int c = 0; c < 3; c++) at(next->rayWeight, c) *= at(weight, c) * ratio;
  next->pathWeight *= cb.probability;
  if (alphaOn) {
    next->alphaWeight = rc.alphaWeight * alphaShare * (1.0f / cb.probability);
    rc.alphaHandedOn += alphaShare;
  }
  if (!cb.noOpenRay) cb.commit();
}

Vector PacketShaderTask::diffuseDirection(const Vector& n, float u, float v) {
  Vector t = crossProduct(n, Vector(0.643782f, 0.98432f, 0.324632f));
  if (dot(t, t) < 1e-12) t = crossProduct(n, Vector(0.432902f, 0.43223f, 0.908953f));
  t = unit(t);
  const Vector s = unit(crossProduct(n, t));
  const float phi = 6.2831855f * v;
  const float a = std::sqrt(u), b = std::sqrt(1.0f - u);
  return unit(n * a + (t * std::cos(phi) + s * std::sin(phi)) * b);
}

void PacketShaderTask::diffuseBounce(float r, RTRay& rc, BRDFSampler& brdf, float a, float b, bool matte) {
  Color lightMult(1.0f, 1.0f, 1.0f);
  Color d = brdf.getDiffuseColor(lightMult);
  ShadingServices* services = rc.services;
  const GISettings* gi = services && services->gi ? &services->gi->settings() : nullptr;
  const float primary = gi ? gi->primaryMultiplier : 1.0f, secondary = gi ? gi->secondaryMultiplier : 1.0f;
  const float g = ((rc.rayFlags & 0x20) || rc.secondBounces > 0) ? secondary : b * primary;
  d *= g * a;
  const float p = rc.reflectionBounces == 0 ? 1.0f : largest(d);
  int reflectionDepth = 0, giDepth = 0;
  depthLimits(rc, reflectionDepth, giDepth);
  if (!services || !services->giOn || r >= rc.pathWeight * p || rc.secondBounces >= giDepth) return;
  float u = 0.0f, v = 0.0f;
  const ImageSample* s = sampleOf(rc);
  getQuasiRandomSample2D(s ? s->pixelHash : 0, s ? s->sampleNumber : 0, uint32_t(rc.rayLevel + 1), 0, u, v);
  const Vector dir = diffuseDirection(rc.normal, u, v);
  const float cosine = dir.x * rc.gnormal.x + dir.y * rc.gnormal.y + dir.z * rc.gnormal.z;
  if (!(cosine > 0.0f)) return;
  RTRay& next = bins->newRay(0x10);
  // 0x800000 counts the bounce against the GI depth.
  rc.initSpawnContext(next, 2, d, (matte ? 0x10 : 0x8010) | 0x800000, dir);
  next.rayWeight = rc.rayWeight * d * (1.0f / p);
  next.pathWeight *= p;
  // The spawn set the ray off the surface by the ray bias: started on the surface itself, a bounce
  // off a box or a sphere would meet its own surface again.
  next.tmin = 0.0;
  next.tmax = gi && gi->rayDistance < 1e18 ? gi->rayDistance : 1e18;
  // A light the bounce meets weighs itself against its own samples by the cosine lobe's density,
  // as the diffuse BRDF weighs those samples.
  next.rayProb = 2.0f * std::max(0.0f, dotf(dir, rc.normal));
  next.dir = dir;
  next.rawDir = dir;
  bins->commit();
}

void PacketShaderTask::continueThrough(float r, RTRay& rc, const Color& colour, const Color& alpha) {
  const float p = ((rc.rayFlags & 0x10) || rc.secondBounces > 0) ? largest(colour) : 1.0f;
  // The roulette's dropped paths carry no alpha: the kept ones carry theirs over p.
  if (r >= p * rc.pathWeight) return;
  RTRay& next = continuation(rc, 2, rc.rayFlags & rayFlagEnvironmentWhenSkipped, colour);
  next.rayWeight = rc.rayWeight * colour * (1.0f / p);
  next.alphaWeight = rc.alphaWeight * alpha * (1.0f / p);
  next.pathWeight = rc.pathWeight * p;
  const double length = std::sqrt(double(rc.dir.x) * rc.dir.x + double(rc.dir.y) * rc.dir.y + double(rc.dir.z) * rc.dir.z);
  const double bias = rc.services ? rc.services->rayBias : 1e-4;
  if (length > 1e-12) next.tmin += bias / length;
  bins->commit();
}

int EnvironmentTask::processItems(int firstCall, RTRay** items, int count) {
  if (!firstCall) return 0;
  for (int i = 0; i < count; i++)
    if (items[i]) items[i]->addWeightedResult(colour);
  return 0;
}

}  // namespace NUtils
