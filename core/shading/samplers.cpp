#include "core/shading/samplers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/render_channels.h"
#include "core/shading/services.h"
#include "sdk/interfaces/context.h"
#include "sdk/math/minmax.h"
#include "sdk/region/output_region.h"

namespace NUtils {

namespace {

// The same normal bit for bit: two integer compares where == takes three float ones. (A zero of the
// other sign only weighs again, which gives the same weights.)
inline bool sameNormal(const Vector& a, const Vector& b) { return std::memcmp(&a, &b, sizeof(Vector)) == 0; }

// Color::clampMinMax(0, 1) of each channel (x > 1 ? 1 : x > 0 ? x : 0), without jumps.
inline void clampUnit(Color& c) {
  c.r = floatMin(1.0f, floatMax(0.0f, c.r));
  c.g = floatMin(1.0f, floatMax(0.0f, c.g));
  c.b = floatMin(1.0f, floatMax(0.0f, c.b));
}

inline Color oneMinusMin0(const Color& t) {
  return Color(floatMax(0.0f, 1.0f - t.r), floatMax(0.0f, 1.0f - t.g), floatMax(0.0f, 1.0f - t.b));
}

// Drives a sampler's getNewContext/setupContext samples through the DMC sampler.
class ForwardSamples : public AdaptiveColorSampler {
 public:
  ForwardSamples(BRDFSampler& s, int doDiffuse) : sampler(s), doDiffuse(doDiffuse) {}
  Color getSample(const NyraContext& rc, NyraContext& nrc, float uc, float* weight) override {
    const float w = sampler.setupContext(rc, nrc, uc, doDiffuse);
    if (!(w > 0.0f)) return Color(0.0f, 0.0f, 0.0f);
    const Color seen = nrc.traceCurrentRay();
    *weight = w;
    return seen * nrc.filter;
  }
  void multResult(float) override {}
  BRDFSampler& sampler;
  int doDiffuse;
};

}  // namespace

// In single precision: directions built on the frame need no more, and the sums of products in
// double of the vector's own functions cost conversions, two double roots and six divisions.
Matrix makeNormalMatrix(const Vector& n) {
  auto cross = [](const Vector& a, const Vector& b) {
    return Vector(a.y * b.z - b.y * a.z, a.z * b.x - b.z * a.x, a.x * b.y - b.x * a.y);
  };
  auto squared = [](const Vector& a) { return a.x * a.x + a.y * a.y + a.z * a.z; };
  Vector u = cross(n, Vector(0.643782f, 0.98432f, 0.324632f));
  if (squared(u) < 1e-12f) u = cross(n, Vector(0.432902f, 0.43223f, 0.908953f));
  u *= 1.0f / std::sqrt(squared(u));
  Vector v = cross(n, u);
  v *= 1.0f / std::sqrt(squared(v));
  return Matrix(u, v, n);
}

void setReflectDerivs(const NyraContext& rc, NyraContext& child, const Vector& dir, int kind, float length) {
  // The child starts at rc's hit with the pixel's footprint there.
  rc.hitDerivatives(child.dPdx, child.dPdy);
  const Vector& n = rc.normal;
  const Vector zero(0.0f, 0.0f, 0.0f);
  switch (kind) {
    case 0:
      child.dDdx = rc.dDdx - n * float(2.0 * dot(rc.dDdx, n));
      child.dDdy = rc.dDdy - n * float(2.0 * dot(rc.dDdy, n));
      break;
    case 2:
      if (length > 0.0f && std::isfinite(length)) {
        // d(dir) = -(dP - (dP.dir) dir) / length: the rays converge on the point.
        const float k = -1.0f / length;
        child.dDdx = (child.dPdx - dir * float(dot(child.dPdx, dir))) * k;
        child.dDdy = (child.dPdy - dir * float(dot(child.dPdy, dir))) * k;
        break;
      }
      child.dDdx = child.dDdy = zero;
      break;
    default:
      child.dDdx = child.dDdy = zero;
      break;
  }
}

float getCausticsMultiplier(const NyraContext& rc) {
  const DefaultNyraSurfaceProperties* props = rc.getSurfaceProperties();
  return props ? props->generateCaustics : 1.0f;
}

Vector BRDFSampler::getDiffuseNormal(const NyraContext& rc) { return rc.normal; }

Color BRDFSampler::getAlpha(const NyraContext& rc, int) { return oneMinusMin0(getTransparency(rc)); }

float BRDFSampler::getDMCParam(const NyraContext& rc, int dimension) const {
  return rc.getDMCParam(dimension);
}

void BRDFSampler::traceForward(NyraContext& rc, int doDiffuse) {
  int samplerID = 0;
  NyraContext* nrc = getNewContext(rc, samplerID, doDiffuse);
  if (!nrc) return;
  int n = getNumSamples(rc, doDiffuse);
  if (n <= 0 || rc.passKind == 3) n = 1;
  ForwardSamples samples(*this, doDiffuse);
  Color mean(0.0f, 0.0f, 0.0f);
  if (rc.services && rc.services->dmcSampler) {
    rc.services->dmcSampler->sample(mean, &samples, rc, *nrc, n, samplerID);
  } else {
    Color sum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < n; ++i) {
      nrc->dmcSequence = samplerID;
      nrc->dmcSample = i;
      float w = 1.0f;
      const Color c = samples.getSample(rc, *nrc, DMCSampler::value(rc.dmcSeed, uint32_t(samplerID), uint32_t(i), 0), &w);
      sum += c * w;
    }
    mean = sum / float(n);
  }
  rc.result.color += adjustLightColor(rc, mean);
  nrc->releaseContext();
}

void traceThrough(NyraContext& rc, const Color& t) {
  Color behind(0.0f, 0.0f, 0.0f);
  if (!t.isBlack() && !(rc.rayFlags & rayFlagShadow)) {
    // Continue the ray through the surface.
    NyraContext* c = rc.newSameContext(0);
    c->rayWeight = rc.rayWeight * t;
    c->tmin = rc.hitDistance + (rc.services ? rc.services->rayBias : 1e-4);
    const int depth = rc.rayInfo >> 24;
    if (depth < 64) {
      c->rayInfo = (rc.rayInfo & 0xFFFFFF) | ((depth + 1) << 24);
      rc.result.color += c->traceCurrentRay() * t;
      behind = c->result.transparency;
    }
    c->releaseContext();
  }
  rc.result.transparency = t * behind;
  rc.result.alpha = oneMinusMin0(rc.result.transparency);
  rc.result.alphaTransparency = rc.result.transparency;
}

void BSDFSampler::traceBSDFForward(NyraContext& rc, int doDiffuse) {
  // The BRDF traced is the one getBSDFTransparency would pick again for the same side: it gives
  // the transparency too, without a second pick (a layered BSDF's re-asking of every layer).
  BRDFSampler* brdf = getBRDF(rc.backSide ? bsdfSideBack : bsdfSideFront);
  if (brdf) brdf->traceForward(rc, doDiffuse);
  traceThrough(rc, brdf ? brdf->getTransparency(rc) : Color(1.0f, 1.0f, 1.0f));
}

NyraVolume* BSDFSampler::getVolume(const NyraContext& rc) { return rc.isData.volume; }

Color BSDFSampler::getBSDFTransparency(const NyraContext& rc) {
  BRDFSampler* brdf = getBRDF(rc.backSide ? bsdfSideBack : bsdfSideFront);
  return brdf ? brdf->getTransparency(rc) : Color(1.0f, 1.0f, 1.0f);
}

BRDFSampler* BSDFSampler::sideBRDF(BSDFSide side) {
  BRDFSampler* brdf = getBRDF(side);
  if (!brdf && side == bsdfSideBack) brdf = getBRDF(bsdfSideFront);
  return brdf;
}

// The layered BSDF.

// Flattened: sideBRDF is inlined for each layer.
[[gnu::flatten]] void LayeredBSDF::pickSide(int side) {
  Color through(1.0f, 1.0f, 1.0f);
  for (int i = 0; i < numLayers; ++i) {
    Layer& l = layers[i];
    l.weight[0] = through * oneMinusMin0(l.transparency);
    BRDFSampler* brdf = l.bsdf ? l.bsdf->sideBRDF(BSDFSide(side ^ l.side)) : nullptr;
    // Other BRDFs are weighed anew.
    if (brdf != l.brdf) weighedFor.side = -1;
    l.brdf = brdf;
    if (!additive) through *= l.transparency;
  }
  bareThrough = through;
  pickedSide = side;
}

namespace {

// What a layer passes of the light that reaches it: its layer transparency and, of the rest, what
// its BRDF lets through, in [0, 1].
template <class L>
[[gnu::always_inline]] inline Color layerPass(const L& l, const NyraContext& rc) {
  Color pass;
  if (BRDFSampler* brdf = l.brdf) {
    const Color t = brdf->getTransparency(rc);
    pass = l.transparency + oneMinusMin0(l.transparency) * t;
  } else {
    pass = l.transparency;
  }
  clampUnit(pass);
  return pass;
}

}  // namespace

// Called for every light sample: what was weighed for the hit before is taken without a call.
inline void LayeredBSDF::prepare(const NyraContext& rc) {
  const int side = rc.backSide ? 1 : 0;
  if (pickedSide == side) {
    if (!weighsByBRDFs) {
      weighed = 0;
      return;
    }
    // The same hit, seen from the same side with the same normal, is weighed as before.
    if (weighedFor.side == side && weighedFor.context == &rc && weighedFor.hitStamp == rc.hitStamp &&
        sameNormal(weighedFor.normal, rc.normal)) {
      weighed = 1;
      return;
    }
  }
  weigh(rc);
}

void LayeredBSDF::weigh(const NyraContext& rc) {
  const int side = rc.backSide ? 1 : 0;
  // Through getBRDF, so that a stack that answers no BRDF for that side keeps the side it has.
  if (pickedSide != side) getBRDF(BSDFSide(side));
  if (!weighsByBRDFs) {
    weighed = 0;
    return;
  }
  weighed = 1;
  if (weighedFor.side == side && weighedFor.context == &rc && weighedFor.hitStamp == rc.hitStamp &&
      sameNormal(weighedFor.normal, rc.normal))
    return;
  // Of the light that reaches a layer, the layer's BRDF answers for the share its layer
  // transparency does not pass by; the layers below receive the share the layer transparency
  // passes by and, of the rest, what the BRDF lets through (what the last one lets through is
  // asked by transmitted alone).
  // The running share is kept in the layer and the layer's own transparency read after the BRDF's
  // answer, so that no colour has to be saved around that call.
  Color through(1.0f, 1.0f, 1.0f);
  const int last = numLayers - 1;
  for (int i = 0; i < last; ++i) {
    Layer& l = layers[i];
    l.weight[1] = through;
    const Color pass = layerPass(l, rc);
    through = l.weight[1] * pass;
    l.weight[1] *= oneMinusMin0(l.transparency);
  }
  Layer& l = layers[last];
  reachLast = through;
  l.weight[1] = through * oneMinusMin0(l.transparency);
  weighedFor = {side, &rc, rc.hitStamp, rc.normal};
}

Color LayeredBSDF::transmitted(const NyraContext& rc) {
  Color through(1.0f, 1.0f, 1.0f);
  if (numLayers > 0) {
    const Color pass = layerPass(layers[numLayers - 1], rc);
    through = (numLayers > 1 ? reachLast : through) * pass;
  }
  Color t = through - bareThrough;
  clampUnit(t);
  return t;
}

// Flattened: the pick is inlined, as getBRDF is asked several times a hit.
[[gnu::flatten]] BRDFSampler* LayeredBSDF::getBRDF(BSDFSide side) {
  // The layers are asked again on the same side too: a layer that is itself a stack goes back to
  // its weights by layer transparency alone, as this one does.
  pickSide(int(side));
  weighed = 0;
  return this;
}

Color LayeredBSDF::getDiffuseColor(Color& lightMult) {
  const int k = weighed;
  Color sum(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < numLayers; ++i) {
    if (!layers[i].brdf) continue;
    Color lm = lightMult;
    sum += layers[i].brdf->getDiffuseColor(lm) * layers[i].weight[k];
  }
  return sum;
}

Vector LayeredBSDF::getDiffuseNormal(const NyraContext& rc) {
  prepare(rc);
  for (int i = 0; i < numLayers; ++i)
    if (layers[i].brdf) return layers[i].brdf->getDiffuseNormal(rc);
  return rc.normal;
}

Color LayeredBSDF::getLightMult(Color& lightMult) {
  const int k = weighed;
  Color sum(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < numLayers; ++i) {
    if (!layers[i].brdf) continue;
    Color lm = lightMult;
    sum += layers[i].brdf->getLightMult(lm) * layers[i].weight[k];
  }
  return sum;
}

Color LayeredBSDF::eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor,
                        float probLight, int flags) {
  prepare(rc);
  const int k = weighed;
  Color sum(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < numLayers; ++i) {
    const Layer& l = layers[i];
    const Color& w = l.weight[k];
    if (!l.brdf || w.isBlack()) continue;
    Color lc = lightColor, olc = origLightColor;
    sum += l.brdf->eval(rc, dir, lc, olc, probLight, flags) * w;
  }
  return sum;
}

namespace {

// Calls f with each layer's BRDF. Called for every light of a hit (multiplyLight, lightFinished): a
// stack of one layer (the usual material) passes the call on without a frame of its own.
template <class L, class F>
[[gnu::always_inline]] inline void eachLayerBRDF(L* layers, int n, F f) {
  if (n == 1) {
    if (BRDFSampler* brdf = layers[0].brdf) f(brdf);
    return;
  }
  // Out of line, so that the one-layer path needs no saved registers.
  [layers, n, f]() __attribute__((noinline)) {
    for (int i = 0; i < n; ++i)
      if (layers[i].brdf) f(layers[i].brdf);
  }();
}

}  // namespace

void LayeredBSDF::multiplyLight(float m) {
  eachLayerBRDF(layers, numLayers, [m](BRDFSampler* brdf) { brdf->multiplyLight(m); });
}

void LayeredBSDF::lightFinished(int light) {
  eachLayerBRDF(layers, numLayers, [light](BRDFSampler* brdf) { brdf->lightFinished(light); });
}

void LayeredBSDF::traceForward(NyraContext& rc, int doDiffuse) {
  prepare(rc);
  const int k = weighed;
  const Color start = rc.result.color;
  for (int i = 0; i < numLayers; ++i) {
    const Layer& l = layers[i];
    const Color w = l.weight[k];
    if (!l.brdf || w.isBlack()) continue;
    const Color before = rc.result.color;
    const Color pathWeight = rc.rayWeight;
    rc.result.color.makeZero();
    rc.rayWeight = pathWeight * w;
    l.brdf->traceForward(rc, doDiffuse);
    rc.result.color = before + rc.result.color * w;
    rc.rayWeight = pathWeight;
  }
  if (renderChannels && rc.fragment) {
    const Color layered = rc.result.color - start;
    for (int i = 0; i < renderChannels->count(); ++i) rc.fragment->setChannel((*renderChannels)[i], &layered);
  }
}

// Flattened: the first question of a shadow ray's hit weighs the layers inline.
[[gnu::flatten]] Color LayeredBSDF::getTransparency(const NyraContext& rc) {
  prepare(rc);
  // What passes every layer by the layer transparencies alone ends in the caller's colour; what a
  // BRDF let through on the way passes the surface.
  Color t = transparency;
  if (!additive) {
    t += transmitted(rc);
  } else {
    for (int i = 0; i < numLayers; ++i) {
      const Layer& l = layers[i];
      if (l.brdf) t += oneMinusMin0(l.transparency) * l.brdf->getTransparency(rc);
    }
  }
  clampUnit(t);
  return t;
}

NyraContext* LayeredBSDF::getNewContext(const NyraContext&, int&, int) { return nullptr; }

float LayeredBSDF::setupContext(const NyraContext&, NyraContext&, float, int) { return 0.0f; }

int LayeredBSDF::getNumSubBRDFs() {
  int n = 0;
  for (int i = 0; i < numLayers; ++i)
    if (layers[i].brdf) ++n;
  return n;
}

BRDFSampler* LayeredBSDF::getSubBRDF(int index, Color& weight) {
  const int k = weighed;
  for (int i = 0; i < numLayers; ++i) {
    if (!layers[i].brdf) continue;
    if (index-- == 0) {
      weight = layers[i].weight[k];
      return layers[i].brdf;
    }
  }
  return nullptr;
}

Color LayeredBSDF::getSubLayerTransparency(int index) const {
  for (int i = 0; i < numLayers; ++i)
    if (layers[i].brdf && index-- == 0) return layers[i].transparency;
  return Color(1.0f, 1.0f, 1.0f);
}

// Flattened: the first question of a lit hit weighs the layers inline.
[[gnu::flatten]] Color LayeredBSDF::getSelfIllumination(const NyraContext& rc) {
  prepare(rc);
  const int k = weighed;
  Color sum(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < numLayers; ++i)
    if (layers[i].brdf) sum += layers[i].brdf->getSelfIllumination(rc) * layers[i].weight[k];
  return sum;
}

bool LayeredBSDF::lightsFarSide() {
  bool any = false;
  for (int i = 0; i < numLayers; ++i) {
    if (!layers[i].brdf) continue;
    if (!layers[i].brdf->lightsFarSide()) return false;
    any = true;
  }
  return any;
}

// Flattened: once a hit, with getBRDF, the forward trace's set-up and getBSDFTransparency inlined.
// The layers already picked for the seen side (by the light evaluation's getBRDF) are not asked
// again: they answer the same, and traceForward weighs them anew.
[[gnu::flatten]] void LayeredBSDF::traceBSDFForward(NyraContext& rc, int doDiffuse) {
  if (pickedSide != (rc.backSide ? 1 : 0)) {
    BSDFSampler::traceBSDFForward(rc, doDiffuse);
    return;
  }
  traceForward(rc, doDiffuse);
  traceThrough(rc, getTransparency(rc));
}

NyraVolume* LayeredBSDF::getVolume(const NyraContext& rc) {
  for (int i = 0; i < numLayers; ++i)
    if (layers[i].bsdf)
      if (NyraVolume* v = layers[i].bsdf->getVolume(rc)) return v;
  return BSDFSampler::getVolume(rc);
}

}  // namespace NUtils
