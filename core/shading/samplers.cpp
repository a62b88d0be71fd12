#include "core/shading/samplers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/render_channels.h"
#include "core/shading/channels.h"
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

// Drives a sampler's getNewContext/setupContext samples through the DMC sampler. With `sums` set it
// also keeps the means of the traced colours before the filter (raw) and of the filters, as the
// sampler's mean of their product comes out; with `alphas` set the mean alpha the samples saw.
class ForwardSamples : public AdaptiveColorSampler {
 public:
  ForwardSamples(BRDFSampler& s, int doDiffuse, bool sums, bool alphas)
      : sampler(s), doDiffuse(doDiffuse), sums(sums), alphas(alphas) {}
  Color getSample(const NyraContext& rc, NyraContext& nrc, float uc, float* weight) override {
    const float w = sampler.setupContext(rc, nrc, uc, doDiffuse);
    if (!(w > 0.0f)) return Color(0.0f, 0.0f, 0.0f);
    const Color seen = nrc.traceCurrentRay();
    *weight = w;
    if (sums) {
      raw += seen * w;
      filter += nrc.filter * w;
    }
    if (alphas) alpha += nrc.result.alpha * w;
    return seen * nrc.filter;
  }
  void multResult(float f) override {
    raw *= f;
    filter *= f;
    alpha *= f;
  }
  BRDFSampler& sampler;
  int doDiffuse;
  bool sums;
  bool alphas;
  Color raw{0.0f, 0.0f, 0.0f};
  Color filter{0.0f, 0.0f, 0.0f};
  Color alpha{0.0f, 0.0f, 0.0f};
};

// While a BRDF traces forward, whether its diffuse light takes the GI engine (the BRDF's
// useIrradianceMap) or brute force; the context's choice of before is restored after it.
class DiffuseGIChoice {
 public:
  DiffuseGIChoice(NyraContext& rc, BRDFSampler& brdf) : rc(rc), before(rc.shadingFlags & shadingFlagBruteForceGI) {
    if (brdf.useIrradianceMap())
      rc.shadingFlags &= ~shadingFlagBruteForceGI;
    else
      rc.shadingFlags |= shadingFlagBruteForceGI;
  }
  ~DiffuseGIChoice() { rc.shadingFlags = (rc.shadingFlags & ~shadingFlagBruteForceGI) | before; }
  DiffuseGIChoice(const DiffuseGIChoice&) = delete;
  DiffuseGIChoice& operator=(const DiffuseGIChoice&) = delete;

 private:
  NyraContext& rc;
  int before;
};

}  // namespace

// In single precision: directions built on the frame need no more, and the sums of products in
// double of the vector's own functions cost conversions, two double roots and six divisions.
Matrix makeNormalMatrix(const Vector& n) {
  Vector u = crossf(n, Vector(0.643782f, 0.98432f, 0.324632f));
  if (dotf(u, u) < 1e-12f) u = crossf(n, Vector(0.432902f, 0.43223f, 0.908953f));
  u *= 1.0f / std::sqrt(dotf(u, u));
  Vector v = crossf(n, u);
  v *= 1.0f / std::sqrt(dotf(v, v));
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

void BRDFSampler::traceForward(NyraContext& rc, int doDiffuse) { traceSamples(rc, doDiffuse, nullptr); }

bool BRDFSampler::traceSamples(NyraContext& rc, int doDiffuse, Color* alphaSeen) {
  int samplerID = 0;
  NyraContext* nrc = getNewContext(rc, samplerID, doDiffuse);
  if (!nrc) return false;
  // The BRDF's count, at least one; one on a pass that suppresses sampling.
  const RunAsk ask = RunAsk::samples(getNumSamples(rc, doDiffuse)).onPrepass(RunAsk::Prepass::One);
  RenderChannelsInfo* const channels = rc.channels ? getRenderChannels() : nullptr;
  ForwardSamples samples(*this, doDiffuse, channels != nullptr, alphaSeen != nullptr);
  Color mean(0.0f, 0.0f, 0.0f);
  if (rc.services && rc.services->dmcSampler) {
    rc.services->dmcSampler->sample(mean, &samples, rc, *nrc, ask, samplerID);
  } else {
    const int n = SampleRuns().size(rc, ask).count;
    Color sum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < n; ++i) {
      nrc->dmcSequence = samplerID;
      nrc->dmcSample = i;
      float w = 1.0f;
      const Color c = samples.getSample(rc, *nrc, DMCSampler::value(rc.dmcSeed, uint32_t(samplerID), uint32_t(i), 0), &w);
      sum += c * w;
    }
    mean = sum / float(n);
    samples.multResult(1.0f / float(n));
  }
  const Color added = adjustLightColor(rc, mean);
  rc.result.color += added;
  if (channels) {
    writeRenderChannels(rc, channels->reflection, added, samples.filter, samples.raw);
    writeRenderChannels(rc, channels->refraction, added, samples.filter, samples.raw);
  }
  if (alphaSeen) *alphaSeen = samples.alpha;
  nrc->releaseContext();
  return true;
}

void writeRenderChannels(NyraContext& rc, const int ids[3], const Color& result, const Color& filter,
                         const Color& raw) {
  if (!rc.channels) return;
  const Color values[3] = {result, filter, raw};
  for (int i = 0; i < 3; ++i)
    if (ids[i] != -1) rc.channels->store(ids[i], values[i]);
}

void BSDFSampler::traceBSDFForward(NyraContext& rc, int doDiffuse) {
  // The BRDF traced is the one getBSDFTransparency would pick again for the same side: it gives
  // the transparency too, without a second pick (a layered BSDF's re-asking of every layer).
  BRDFSampler* brdf = getBRDF(rc.backSide ? bsdfSideBack : bsdfSideFront);
  if (brdf) {
    const DiffuseGIChoice gi(rc, *brdf);
    brdf->traceForward(rc, doDiffuse);
  }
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

// Flattened: sideBRDF is inlined for each layer. A stack of one layer is picked without a loop, as
// in eachLayer.
[[gnu::flatten]] void LayeredBSDF::pickSide(int side) {
  // Picks the layer's BRDF; through is the share of light that reaches the layer, then the next.
  const auto pick = [this, side](Layer& l, Color& through) {
    l.weight[0] = through * oneMinusMin0(l.transparency);
    BRDFSampler* brdf = l.bsdf ? l.bsdf->sideBRDF(BSDFSide(side ^ l.side)) : nullptr;
    // Other BRDFs are weighed anew.
    if (brdf != l.brdf) weighedFor.side = -1;
    l.brdf = brdf;
    if (!additive) through *= l.transparency;
  };
  if (numLayers == 1) {
    Color through(1.0f, 1.0f, 1.0f);
    pick(layers[0], through);
    bareThrough = through;
  } else {
    [this, pick]() __attribute__((noinline)) {
      Color through(1.0f, 1.0f, 1.0f);
      for (int i = 0; i < numLayers; ++i) pick(layers[i], through);
      bareThrough = through;
    }();
  }
  pickedSide = side;
}

namespace {

// Calls f with each layer. Called for every hit or light of a hit: a stack of one layer (the usual
// material) takes its layer without a loop, which is out of line, so that the one-layer path keeps
// few registers across the layer's call. f captures by value what it does not change.
template <class L, class F>
[[gnu::always_inline]] inline void eachLayer(L* layers, int n, F f) {
  if (n == 1) {
    f(layers[0]);
    return;
  }
  [layers, n, f]() __attribute__((noinline)) {
    for (int i = 0; i < n; ++i) f(layers[i]);
  }();
}

// Adds f(brdf) times the layer's weight k to sum for a layer with a BRDF (skipBlack: and a weight
// that is not black).
template <bool skipBlack, class L, class F>
[[gnu::always_inline]] inline void addWeighed(Color& sum, const L& l, int k, const F& f) {
  const Color& w = l.weight[k];
  if (!l.brdf || (skipBlack && w.isBlack())) return;
  sum += f(l.brdf) * w;
}

// The sum of addWeighed over the layers, as eachLayer goes over them.
template <bool skipBlack, class L, class F>
[[gnu::always_inline]] inline Color weighedSum(const L* layers, int n, int k, F f) {
  Color sum(0.0f, 0.0f, 0.0f);
  if (n == 1) {
    addWeighed<skipBlack>(sum, layers[0], k, f);
    return sum;
  }
  return [layers, n, k, f]() __attribute__((noinline)) {
    Color s(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < n; ++i) addWeighed<skipBlack>(s, layers[i], k, f);
    return s;
  }();
}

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

[[gnu::always_inline]] inline bool LayeredBSDF::onePickedLayer(const NyraContext& rc) {
  if (numLayers != 1 || pickedSide != (rc.backSide ? 1 : 0)) return false;
  weighed = 0;
  return true;
}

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

// Inline: the transparency of a one-layer stack is asked at every hit.
[[gnu::always_inline]] inline Color LayeredBSDF::transmitted(const NyraContext& rc) {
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
  return weighedSum<false>(layers, numLayers, weighed, [lightMult](BRDFSampler* brdf) {
    Color lm = lightMult;
    return brdf->getDiffuseColor(lm);
  });
}

Vector LayeredBSDF::getDiffuseNormal(const NyraContext& rc) {
  prepare(rc);
  for (int i = 0; i < numLayers; ++i)
    if (layers[i].brdf) return layers[i].brdf->getDiffuseNormal(rc);
  return rc.normal;
}

Color LayeredBSDF::getLightMult(Color& lightMult) {
  return weighedSum<false>(layers, numLayers, weighed, [lightMult](BRDFSampler* brdf) {
    Color lm = lightMult;
    return brdf->getLightMult(lm);
  });
}

namespace {

// A layer's eval; the light colours stay the caller's.
inline Color layerEval(BRDFSampler* brdf, const NyraContext& rc, const Vector& dir, const Color& lightColor,
                       const Color& origLightColor, float probLight, int flags) {
  Color lc = lightColor, olc = origLightColor;
  return brdf->eval(rc, dir, lc, olc, probLight, flags);
}

}  // namespace

Color LayeredBSDF::eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor,
                        float probLight, int flags) {
  const auto f = [&rc, &dir, &lightColor, &origLightColor, probLight, flags](BRDFSampler* brdf) {
    return layerEval(brdf, rc, dir, lightColor, origLightColor, probLight, flags);
  };
  // A stack of one layer picked for the side inline.
  if (onePickedLayer(rc)) {
    Color sum(0.0f, 0.0f, 0.0f);
    addWeighed<true>(sum, layers[0], 0, f);
    return sum;
  }
  // Every other stack out of line and called last, so that the path above keeps no more registers
  // than its own call needs.
  static constexpr auto others = [](LayeredBSDF& s, const NyraContext& rc, const Vector& dir, Color& lightColor,
                                    Color& origLightColor, float probLight, int flags) __attribute__((noinline)) {
    s.prepare(rc);
    return weighedSum<true>(s.layers, s.numLayers, s.weighed,
                            [&rc, &dir, &lightColor, &origLightColor, probLight, flags](BRDFSampler* brdf) {
                              return layerEval(brdf, rc, dir, lightColor, origLightColor, probLight, flags);
                            });
  };
  return others(*this, rc, dir, lightColor, origLightColor, probLight, flags);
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

namespace {

// Weighs by w what a layer's BRDF writes to the result and filter channels of its set (the raw
// colour stays as traced), so that they hold the layer's share of the colour.
class WeighedChannels {
 public:
  WeighedChannels(NyraContext& rc, BRDFSampler& brdf, const Color& w) : weight(w) {
    if (!rc.channels || (w.r == 1.0f && w.g == 1.0f && w.b == 1.0f)) return;
    const RenderChannelsInfo* info = brdf.getRenderChannels();
    if (!info) return;
    for (const int* part : {info->reflection, info->refraction})
      for (int i = 0; i < 2; ++i)
        if (part[i] != -1) slots[count++] = {part[i], rc.channels->get(part[i])};
    sink = rc.channels;
  }
  ~WeighedChannels() {
    for (int i = 0; i < count; ++i) {
      const Color added = sink->get(slots[i].id) - slots[i].before;
      sink->store(slots[i].id, added * (weight - Color(1.0f, 1.0f, 1.0f)));
    }
  }

 private:
  struct Slot {
    int id;
    Color before;
  };
  Color weight;
  RenderChannelFragment* sink = nullptr;
  Slot slots[4];
  int count = 0;
};

// The alpha of a stack some of whose BRDFs write their surface's own (shadingFlagOwnAlpha): the
// layers' alphas by their weights, the own alpha of those that write one, the opacity of the
// others (the layers traced without one, a bit each).
struct StackAlpha {
  Color alpha{0.0f, 0.0f, 0.0f};
  bool own = false;
  uint32_t others = 0;
};

// Adds what the layer's BRDF traces, times the layer's weight k, to rc's result.
template <class L>
[[gnu::always_inline]] inline void traceLayer(const L& l, int index, int k, NyraContext& rc, int doDiffuse,
                                              StackAlpha& stack) {
  const Color w = l.weight[k];
  if (!l.brdf || w.isBlack()) return;
  const Color before = rc.result.color;
  const Color pathWeight = rc.rayWeight;
  rc.result.color.makeZero();
  rc.rayWeight = pathWeight * w;
  rc.shadingFlags &= ~shadingFlagOwnAlpha;
  {
    const WeighedChannels channels(rc, *l.brdf, w);
    const DiffuseGIChoice gi(rc, *l.brdf);
    l.brdf->traceForward(rc, doDiffuse);
  }
  if (rc.shadingFlags & shadingFlagOwnAlpha) [[unlikely]] {
    stack.alpha += rc.result.alpha * w;
    stack.own = true;
  } else {
    stack.others |= 1u << index;
  }
  rc.result.color = before + rc.result.color * w;
  rc.rayWeight = pathWeight;
}

}  // namespace

void LayeredBSDF::traceForward(NyraContext& rc, int doDiffuse) {
  const Color start = rc.result.color;
  StackAlpha alpha;
  // As in eval: a stack of one layer picked for the side inline, every other one out of line.
  if (onePickedLayer(rc)) {
    traceLayer(layers[0], 0, 0, rc, doDiffuse, alpha);
  } else {
    static constexpr auto others = [](LayeredBSDF& s, NyraContext& rc, int doDiffuse,
                                      StackAlpha& alpha) __attribute__((noinline)) {
      s.prepare(rc);
      const int k = s.weighed;
      const Layer* first = s.layers;
      eachLayer(s.layers, s.numLayers, [&rc, doDiffuse, k, first, &alpha](const Layer& l) {
        traceLayer(l, int(&l - first), k, rc, doDiffuse, alpha);
      });
    };
    others(*this, rc, doDiffuse, alpha);
  }
  if (alpha.own) [[unlikely]] {
    for (int i = 0; i < numLayers; ++i)
      if (alpha.others & (1u << i))
        alpha.alpha += oneMinusMin0(layers[i].brdf->getTransparency(rc)) * layers[i].weight[weighed];
    rc.result.alpha = alpha.alpha;
    rc.result.alphaTransparency = getTransparency(rc);
    rc.shadingFlags |= shadingFlagOwnAlpha;
  }
  if (renderChannels && rc.fragment) {
    const Color layered = rc.result.color - start;
    for (int i = 0; i < renderChannels->count(); ++i) rc.fragment->setChannel((*renderChannels)[i], &layered);
  }
}

Color LayeredBSDF::getTransparency(const NyraContext& rc) {
  // What passes every layer by the layer transparencies alone ends in the caller's colour; what a
  // BRDF let through on the way passes the surface. (The stack's own colour is read after the
  // layers' calls, which so keep nothing across them: the sum is the same either way round.)
  static constexpr auto layered = [](LayeredBSDF& s, const NyraContext& rc) {
    Color t = s.transmitted(rc) + s.transparency;
    clampUnit(t);
    return t;
  };
  // As in eval: a stack of one layer picked for the side inline, every other one out of line.
  if (!additive && onePickedLayer(rc)) return layered(*this, rc);
  // Flattened: the first question of a shadow ray's hit weighs the layers inline.
  static constexpr auto others = [](LayeredBSDF& s, const NyraContext& rc) __attribute__((noinline, flatten)) {
    s.prepare(rc);
    if (!s.additive) return layered(s, rc);
    Color t = s.transparency;
    for (int i = 0; i < s.numLayers; ++i) {
      const Layer& l = s.layers[i];
      if (l.brdf) t += oneMinusMin0(l.transparency) * l.brdf->getTransparency(rc);
    }
    clampUnit(t);
    return t;
  };
  return others(*this, rc);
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

Color LayeredBSDF::getSelfIllumination(const NyraContext& rc) {
  // As in eval: a stack of one layer picked for the side inline, every other one out of line.
  if (onePickedLayer(rc)) {
    Color sum(0.0f, 0.0f, 0.0f);
    addWeighed<false>(sum, layers[0], 0, [&rc](BRDFSampler* brdf) { return brdf->getSelfIllumination(rc); });
    return sum;
  }
  // Flattened: the first question of a lit hit weighs the layers inline.
  static constexpr auto others = [](LayeredBSDF& s, const NyraContext& rc) __attribute__((noinline, flatten)) {
    s.prepare(rc);
    return weighedSum<false>(s.layers, s.numLayers, s.weighed,
                             [&rc](BRDFSampler* brdf) { return brdf->getSelfIllumination(rc); });
  };
  return others(*this, rc);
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

// The layers already picked for the seen side (by the light evaluation's getBRDF) are not asked
// again: they answer the same, and traceForward weighs them anew. Not flattened: the transparency
// and traceThrough inlined here, among the ray's set-up, kept more on the stack than their calls
// cost.
void LayeredBSDF::traceBSDFForward(NyraContext& rc, int doDiffuse) {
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
