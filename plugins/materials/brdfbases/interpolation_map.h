// The interpolation maps of the glossy BRDFs: RefIMap, the owner a glossy plug-in registers with
// the renderer for a render, and GlossyIrrIntegrator, which computes one map sample by sampling a
// glossy sampler's lobe.
#pragma once

#include <algorithm>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/irradiance_map.h"
#include "core/shading/services.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/progress.h"

namespace NUtils {

// The owner of a plug-in's map. B has the map parameters imapColorThresh, imapNormThresh,
// imapSamples, imapMinRate and imapMaxRate.
template <class B>
class RefIMap : public IrradianceMapOwner {
 public:
  explicit RefIMap(B* owner) : owner(owner) {}

  // A default map set up from the owner's parameters for the sequence's render threads.
  IrradianceMap* newIrradianceMap() override {
    IrradianceMap* map = newDefaultIrradianceMap();
    map->init(sequenceData ? sequenceData->renderThreadCount() : 1, settings(), 1);
    return map;
  }
  void deleteIrradianceMap(IrradianceMap* map) override { deleteDefaultIrradianceMap(map); }

  // The 22-word set-up record.
  IrradianceMapSettings settings() const {
    IrradianceMapSettings s;
    s.colorThreshold = owner->imapColorThresh;
    s.normalThreshold = owner->imapNormThresh;
    s.reserved2 = 0.0f;
    s.reserved3 = 0.8f;
    s.reserved4 = 0;
    s.interpSamples = owner->imapSamples;
    s.reserved6 = 15;
    s.reserved7 = 1;
    s.reserved8 = 0;
    s.reserved9 = 2;
    s.reserved10 = 0;
    s.reserved11 = 0;
    s.reserved12 = 1;
    s.minRate = owner->imapMinRate;
    s.maxRate = owner->imapMaxRate;
    return s;
  }

  // Registers the map for the renderer's render, logging `line` to the sequence's log.
  void registerWith(NyraRenderer* renderer, const char* line) {
    sequenceData = renderer ? renderer->getSequenceData() : nullptr;
    if (sequenceData && sequenceData->progress) sequenceData->progress->logInfo("%s", line);
    mapIndex = renderer ? renderer->registerIrradianceMap(this) : -1;
  }
  // The map for rc's render, null while none is registered.
  IrradianceMap* mapFor(const NyraContext& rc) const { return mapIndex >= 0 ? getIrradianceMap(rc, mapIndex) : nullptr; }

  int mapIndex = -1;
  B* owner;
  NyraSequenceData* sequenceData = nullptr;
};

// One map sample of a glossy sampler T: its lobe sampled through the core's adaptive sampling,
// the light summed without the sampler's filter colour.
template <class T>
class GlossyIrrIntegrator : public AdaptiveColorSampler, public IrradianceSampler {
 public:
  GlossyIrrIntegrator(T* sampler, int doDiffuse, const Color& filter, int numSamples)
      : sampler(sampler), doDiffuse(doDiffuse), filter(filter), numSamples(numSamples) {}

  Color getIrradiance(NyraContext& rc, int, IrradianceSample* sample) override {
    int id = 0;
    sum.makeZero();
    if (NyraContext* child = sampler->getNewContext(rc, id, doDiffuse)) {
      child->rayFlags |= kRayMapSample;
      // The count as the new context left it: a glass knows only now whether it reflects
      // totally (one ray) or refracts through its lobe.
      const int n = std::min(numSamples, sampler->getNumSamples(rc, doDiffuse));
      Color result;
      if (rc.services && rc.services->dmcSampler) rc.services->dmcSampler->sample(result, this, rc, *child, RunAsk::samples(n), id);
      child->releaseContext();
    }
    if (sample) writeIrradianceRecord(*sample, sum);
    return sum;
  }

  Color getSample(const NyraContext& rc, NyraContext& child, float uc, float* weight) override {
    const float w = sampler->setupContext(rc, child, uc, doDiffuse);
    *weight = w;
    if (w == 0.0f) return Color(0.0f, 0.0f, 0.0f);
    const Color c = child.traceCurrentRay() * child.filter;
    if (filter.r > 1e-6f) sum.r += c.r / filter.r;
    if (filter.g > 1e-6f) sum.g += c.g / filter.g;
    if (filter.b > 1e-6f) sum.b += c.b / filter.b;
    return c;
  }
  void multResult(float x) override { sum *= x; }

  // The ray flag of the rays that compute a map sample.
  static constexpr int kRayMapSample = 0x800;

  T* sampler;
  int doDiffuse;
  Color sum{0.0f, 0.0f, 0.0f};
  Color filter;
  int numSamples;
};

}  // namespace NUtils
