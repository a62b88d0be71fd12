#include "core/shading/services.h"

#include "core/shading/dmc_values.h"
#include "core/shading/irradiance_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "core/mapped_surface.h"
#include "core/plugin_numbers.h"
#include "core/records.h"
#include "core/render_settings.h"
#include "core/renderer.h"
#include "core/shading/gi.h"
#include "core/shading/interfaces.h"
#include "core/shading/photon_map.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/interfaces/parameters.h"

namespace NUtils {

using dmc::mix64;

namespace {

// The samples a run of subdivs asks for: subdivs² × subdivs_mult, rounded up, before the clamp
// (in long double, which holds the square of every int).
long long samplesAsked(int subdivs, const SampleRuns& runs) {
  const long double side = std::max(subdivs, 0);
  return (long long)std::min(std::ceil(side * side * (long double)runs.subdivsMult), 9e18L);
}

}  // namespace

float DMCSampler::value(uint32_t seed, uint32_t sequence, uint32_t index, uint32_t dimension) {
  return dmc::value(seed, sequence, index, dimension);
}

float DMCSampler::getValue(const NyraContext& rc, int dimension) const { return rc.getDMCParam(dimension); }

void SampleRuns::configure(const NyraParams::DMCSampler& s) {
  if (std::isfinite(s.adaptive_amount)) adaptiveAmount = std::clamp(s.adaptive_amount, 0.0f, 1.0f);
  if (std::isfinite(s.adaptive_threshold)) threshold = std::max(0.0f, s.adaptive_threshold);
  minSamples = std::clamp(s.adaptive_min_samples, 1, kMaxSamples);
  subdivsMult = std::isfinite(s.subdivs_mult) && s.subdivs_mult > 0.0f ? s.subdivs_mult : 1.0f;
}

int SampleRuns::subdivsSamples(int subdivs) const {
  if (subdivs <= 0) return 0;
  const double side = double(std::min(subdivs, kMaxSamples));
  return int(std::clamp(std::ceil(side * side * double(subdivsMult)), 1.0, double(kMaxSamples)));
}

bool SampleRuns::clampsSubdivs(int subdivs) const {
  return subdivs < 0 || samplesAsked(subdivs, *this) != subdivsSamples(subdivs);
}

const SampleRuns& SampleRuns::of(const NyraContext& rc) {
  static const SampleRuns defaults;
  return rc.services && rc.services->dmcSampler ? *rc.services->dmcSampler : defaults;
}

RunSize SampleRuns::size(const NyraContext& rc, const RunAsk& ask) const {
  int n = ask.bySubdivs ? subdivsSamples(ask.asked) : std::clamp(ask.asked, 1, kMaxSamples);
  if (ask.bySubdivs && ask.atLeastOne) n = std::max(n, 1);
  if (rc.passKind == 3) {
    if (ask.prepass == RunAsk::Prepass::None)
      n = 0;
    else if (ask.prepass == RunAsk::Prepass::One)
      n = std::min(n, 1);
  }
  if (ask.onePastFirstHit && rc.giDepth > 0) n = std::min(n, 1);
  if (n > 0) n = runLength(rc, n);
  return {n, ask.adaptive && n > 1};
}

int SampleRuns::firstSamples(int total) const {
  const double share = std::ceil(double(total) * (1.0 - double(adaptiveAmount)));
  return std::min(total, std::max(minSamples, int(share)));
}

int SampleRuns::restSamples(int first, int total, int counted, double sumI, double sumI2, float pathWeight) const {
  const int rest = total - first;
  if (rest <= 1 || counted < 2 || !(sumI > 0.0)) return rest;
  const double firstShare = double(first) / double(total);
  const double mean = sumI / counted;
  // The first samples' variance is itself a guess: the run goes by its upper 99.9 % bound (the
  // chi-squared quantile by the Wilson-Hilferty approximation), so that a run whose first samples
  // happen to lie close together does not end noisier than the threshold. The bound is a high one
  // because light's samples are skewed: a few first samples mostly miss the rare bright ones, and
  // at 95 % the runs that so ended early cost more error than the time they saved.
  const double k = double(counted - 1), t = 2.0 / (9.0 * k), root = 1.0 - t - 3.0902 * std::sqrt(t);
  if (!(root > 0.0)) return rest;
  const double confident = 1.0 / (root * root * root);
  const double var =
      std::max(0.0, (sumI2 - mean * sumI) / (counted - 1)) * confident * double(pathWeight) * double(pathWeight);
  const double target = double(threshold) * double(threshold);
  const double left = target - firstShare * firstShare * var / counted;
  if (!(left > 0.0)) return rest;
  const double fresh = std::ceil((1.0 - firstShare) * (1.0 - firstShare) * var / left);
  return int(std::clamp(std::max(fresh, double(leastFresh(first, total))), 1.0, double(rest)));
}

int SampleRuns::leastFresh(int first, int total) {
  const int rest = total - first;
  if (rest <= 0) return 0;
  const double firstShare = double(first) / double(total);
  const double least = std::ceil(first * (1.0 - firstShare) / (1.0 + firstShare));
  return int(std::clamp(least, 1.0, double(rest)));
}

int SampleRuns::freshStart(uint32_t key, int rest) {
  return rest > 1 ? int((uint64_t(key) * uint64_t(rest)) >> 32) : 0;
}

int SampleRuns::runLength(const NyraContext& rc, int n) {
  if (n <= 1) return 1;
  const float split = rc.sampleSplit;
  if (!(split > 1.0f)) return n;
  return int(std::clamp(std::ceil(float(n) / split), 1.0f, float(n)));
}

float SampleRuns::splitOf(const NyraContext& rc, int n) {
  return std::max(rc.sampleSplit, 1.0f) * float(std::max(n, 1));
}

uint32_t DMCSampler::runStart(const NyraContext& rc, int n) { return uint32_t(rc.dmcSample) * uint32_t(std::max(n, 1)); }

Color DMCSampler::sample(Color& result, AdaptiveColorSampler* cb, const NyraContext& rc, NyraContext& nrc,
                         const RunAsk& ask, int samplerId) const {
  result.makeZero();
  if (!cb) return result;
  const RunSize sized = size(rc, ask);
  const int total = sized.count;
  if (total <= 0) {
    cb->multResult(0.0f);
    return result;
  }
  // A sampler may run its samples on its own context: nothing to hand on then.
  if (&nrc != &rc) nrc.sampleSplit = splitOf(rc, total);
  const uint32_t seqSeed = uint32_t(mix64((uint64_t(rc.dmcSeed) << 32) ^ uint32_t(samplerId) ^ (uint64_t(rc.rayLevel) << 20)));
  const uint32_t start = runStart(rc, total);
  const float pathWeight = std::max(rc.rayWeight.maxComponentValue(), 1e-6f);
  auto take = [&](int i, bool& counts) {
    const uint32_t index = start + uint32_t(i);
    nrc.dmcSequence = samplerId;
    nrc.dmcSample = int(index);
    nrc.dmcDimension = 0;
    nrc.dmcSeed = uint32_t(mix64((uint64_t(seqSeed) << 32) | index));
    float w = 1.0f;
    cb->sampleValid = 1;
    // The weight is read after the sample set it (not as an operand of the same product).
    const Color seen = cb->getSample(rc, nrc, dmc::value(rc.dmcSeed, uint32_t(samplerId), index, 0), &w);
    counts = cb->sampleValid != 0;
    return seen * w;
  };
  result = run(total, sized.adaptive, pathWeight, dmc::runKey(rc.dmcSeed, uint32_t(samplerId), start), take,
               [cb](float f) { cb->multResult(f); });
  return result;
}

int DMCSampler::newSamplerId() {
  std::lock_guard<std::mutex> g(idLock);
  return nextSamplerId++;
}

namespace {

// The runs of a render without a DMC sampler.
const SampleRuns kDefaultRuns;

// What the light loop asks of its run: for a sampler's own count `own` (above 0), else the light's
// subdivs; `keep`: the ray keeps the light's samples on a pass that suppresses sampling;
// `adaptive`: the render has a DMC sampler to end runs by.
RunAsk lightRun(int own, int subdivs, bool keep, bool adaptive) {
  // A count of the sampler's own is taken whole (one sample on a pass that suppresses sampling);
  // a light with subdivs has one adaptive run of their samples at a path's first hit and one
  // sample past it (as the GI gather takes one ray there), none on such a pass unless the ray
  // keeps them; any other light one sample.
  if (own > 0) return RunAsk::samples(own).onPrepass(RunAsk::Prepass::One).whole();
  if (subdivs == GlobalLightManager::kNoSubdivs) return RunAsk::samples(1);
  RunAsk ask = RunAsk::subdivs(subdivs).onPrepass(RunAsk::Prepass::None, keep);
  ask.onePastTheFirstHit();
  if (!adaptive) ask.whole();
  return ask;
}

}  // namespace

Color evalLightSample(const NyraContext& rc, BRDFSampler& brdf, const Vector& dir, LightSampleResult& sample,
                      LightSampleParts* parts) {
  Color& lit = sample.shadowedColor;
  Color& unlit = sample.unshadowedColor;
  const float density = sample.probLight;
  const int flags = sample.flags;
  // The highlight of a light that no reflection ray meets is the samples' alone, and so is the
  // diffuse light of one that no GI ray meets.
  const bool highlightWhole = sample.unreflected && (flags & lightFlagSpecular) && density < 1e18f;
  const bool diffuseWhole = sample.ungathered && (flags & lightFlagDiffuse) && density < 1e18f;
  const float kd = sample.diffuseContribution, ks = sample.specularContribution;
  if (!parts && kd == 1.0f && ks == 1.0f && !highlightWhole && !diffuseWhole)
    return brdf.eval(rc, dir, lit, unlit, density, flags);
  // The highlight and the diffuse light each through the BRDF, from the same light.
  Color diffuse(0.0f, 0.0f, 0.0f), specular(0.0f, 0.0f, 0.0f);
  if (flags & lightFlagSpecular) {
    Color a = lit * ks, b = unlit * ks;
    specular = brdf.eval(rc, dir, a, b, highlightWhole ? 1e18f : density, flags & ~lightFlagDiffuse);
  }
  if (flags & lightFlagDiffuse) {
    Color a = lit * kd, b = unlit * kd;
    diffuse = brdf.eval(rc, dir, a, b, diffuseWhole ? 1e18f : density, flags & ~lightFlagSpecular);
  }
  if (parts) {
    parts->diffuse = diffuse;
    parts->specular = specular;
  }
  return diffuse + specular;
}

namespace {

// The sums of a light's samples that its render channels take (LightSampler::channelParts), scaled
// by the run's factors as the BRDF's own sums are, so that they end as the run's estimate of each.
struct ChannelSums {
  int kept = 0;
  LightChannelParts sums;
  bool split() const { return (kept & (LightChannelParts::diffuse | LightChannelParts::specular)) != 0; }
  void add(const NyraContext& rc, const Vector& dir, const LightSampleResult& r, const LightSampleParts& p) {
    if (kept & LightChannelParts::raw) sums.rawLight += r.shadowedColor * std::max(0.0f, dotf(rc.normal, dir));
    sums.diffuseLight += p.diffuse;
    sums.specularLight += p.specular;
  }
  void scale(float f) {
    sums.rawLight *= f;
    sums.diffuseLight *= f;
    sums.specularLight *= f;
  }
};

}  // namespace

Color runLightSampler(const NyraContext& rc, BRDFSampler& brdf, LightSampler& sampler, int subdivs) {
  const Color black(0.0f, 0.0f, 0.0f);
  int sequenceId = 0, flags = 0;
  // The child is read here through its ray, its sample sequence and its result alone: its
  // parent's hit fields may wait for its trace to shade something.
  rc.deferShadowSpawns(true);
  NyraContext* child = sampler.sampleLight(rc, nullptr, sequenceId, flags);
  rc.deferShadowSpawns(false);
  if (!child) return black;
  const DMCSampler* dmc = rc.services ? rc.services->dmcSampler : nullptr;
  const SampleRuns& runs = dmc ? *dmc : kDefaultRuns;
  const int own = sampler.getSamplerFlags(rc, 0);
  const bool keep = (rc.rayFlags & rayFlagKeepLightSamples) != 0;
  const RunSize sized = runs.size(rc, lightRun(own, subdivs, keep, dmc != nullptr));
  const int n = sized.count;
  if (n <= 0) {
    child->releaseContext();
    return black;
  }
  if (own <= 0 && subdivs != GlobalLightManager::kNoSubdivs && keep) child->rayFlags |= rayFlagLightSamplesKept;
  const bool adaptive = sized.adaptive;
  ChannelSums channels;
  channels.kept = sampler.channelParts(rc);
  child->sampleSplit = SampleRuns::splitOf(rc, n);
  // Only an adaptive run reads the path's weight (to end early).
  const float pathWeight = adaptive ? std::max(rc.rayWeight.maxComponentValue(), 1e-6f) : 1.0f;
  const uint32_t start = DMCSampler::runStart(rc, n);
  // Every sample of the run is of one sequence and seed: the offset of its first dimension is one.
  const double offset = dmc::offset(rc.dmcSeed, uint32_t(sequenceId), 0);
  auto take = [&](int i, bool&) {
    const uint32_t index = start + uint32_t(i);
    child->dmcSequence = sequenceId;
    child->dmcSample = int(index);
    child->dmcDimension = 0;
    child->dmcSeed = rc.dmcSeed;
    const float u = dmc::valueAt(offset, index, 0);
    // A sample the light skips (below the surface) counts, as black.
    if (!(sampler.setupSampleDirection(rc, *child, u) > 0.0f)) return black;
    LightSampleResult r;
    r.flags = flags;
    sampler.getSampleColor(*child, r);
    if (!channels.kept) return evalLightSample(rc, brdf, child->dir, r);
    LightSampleParts parts;
    const Color e = evalLightSample(rc, brdf, child->dir, r, channels.split() ? &parts : nullptr);
    channels.add(rc, child->dir, r, parts);
    return e;
  };
  // A factor of 1 (the end of every run of one sample) leaves the BRDF's sums as they are.
  const Color c = runs.run(n, adaptive, pathWeight, dmc::runKey(rc.dmcSeed, uint32_t(sequenceId), start), take,
                           [&brdf, &channels](float f) {
    if (f == 1.0f) return;
    brdf.multiplyLight(f);
    channels.scale(f);
  });
  child->releaseContext();
  if (channels.kept) {
    channels.sums.whole = c;
    sampler.storeChannels(rc, channels.sums);
  }
  return c;
}

namespace {

// Light i's direct light: its illuminate where it illuminates itself, else its sampler loop
// (with the light's subdivs), else its illuminate.
[[gnu::always_inline]] inline Color evalOneLight(const NyraContext& rc, BRDFSampler& brdf, LightInterface* light,
                                                 int i, int subdivs) {
  Color c(0.0f, 0.0f, 0.0f);
  LightSampler* ls = light->illuminatesItself() ? nullptr : light->newLightSampler(rc);
  if (ls) {
    c = runLightSampler(rc, brdf, *ls, subdivs);
    light->deleteLightSampler(rc, ls);
  } else {
    c = light->illuminate(rc, brdf, nullptr);
  }
  brdf.lightFinished(i);
  return c;
}

int subdivsAt(const NyraContext& rc, const LightInterface* light) {
  const GlobalLightManager* manager = rc.services ? rc.services->lightManager : nullptr;
  return manager ? manager->subdivsOf(light) : GlobalLightManager::kNoSubdivs;
}

// The int parameter `subdivs` of the light's plug-in at the time into value: the value the scene
// set, else the declared default; false when the plug-in declares no such int.
bool readSubdivs(LightInterface* light, double time, int& value) {
  PluginBase* plugin = light->getPlugin();
  auto* part = plugin ? static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
  NyraParameterList* list = part ? part->getParameterList() : nullptr;
  NyraParameterListDesc* desc = list ? list->getDesc() : nullptr;
  const int k = desc ? desc->findParam("subdivs") : -1;
  if (k < 0 || desc->getParamDecl(k).type != paramtype_int) return false;
  NyraPluginParameter* param = list->getParam("subdivs");
  value = param ? param->getInt(0, time) : desc->getParamDecl(k).intValue;
  return true;
}

}  // namespace

Color evalLightList(const NyraContext& rc, BRDFSampler& brdf, LightInterface* const* lights, int count) {
  Color sum(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < count; ++i)
    if (lights[i]) sum += evalOneLight(rc, brdf, lights[i], i, subdivsAt(rc, lights[i]));
  return sum;
}

Color evalPluginLights(const NyraContext& rc, BRDFSampler& brdf, const NyraPluginList& lights) {
  Color sum(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < lights.count(); ++i) {
    PluginBase* p = lights[i];
    auto* light = p ? static_cast<LightInterface*>(p->newInterface(EXT_LIGHT)) : nullptr;
    if (light) sum += evalOneLight(rc, brdf, light, i, subdivsAt(rc, light));
  }
  return sum;
}

Color GlobalLightManager::eval(const NyraContext& rc, BRDFSampler& brdf) const {
  Color sum(0.0f, 0.0f, 0.0f);
  for (size_t i = 0; i < lights.size(); ++i) {
    if (dark[i]) {
      brdf.lightFinished(int(i));
      continue;
    }
    sum += evalOneLight(rc, brdf, lights[i], int(i), subdivs[i]);
  }
  return sum;
}

bool lightListedAt(const NyraContext& point, const LightInterface* light) {
  PluginBase* data = point.hitShadeData();
  auto* named = data ? static_cast<LightListInterface*>(data->newInterface(EXT_LIGHT_LIST)) : nullptr;
  const NyraPluginList* lights = named ? named->getLightList() : nullptr;
  if (!lights) return true;
  for (int i = 0; i < lights->count(); ++i)
    if (PluginBase* p = (*lights)[i]; p && p->newInterface(EXT_LIGHT) == light) return true;
  return false;
}

bool lightLoopTakes(const NyraContext& point, const LightInterface* light) {
  // As coreDirectLight lights the point.
  const ShadingServices* s = point.services;
  if (s && (!s->lightsOn || (s->directLightOnlyInGI && point.giDepth == 0 && !(point.rayFlags & rayFlagGI))))
    return false;
  return lightListedAt(point, light);
}

const NyraContext* shadingPointOf(const NyraContext& ray) {
  const NyraContext* p = ray.parent;
  while (p && p->rayLevel >= ray.rayLevel) p = p->parent;
  return p;
}

void logClampedSubdivsSamples(ProgressCallback* progress, const std::string& owner, int subdivs,
                              const SampleRuns& runs, const char* parameter) {
  logClampedCount(progress, (owner + " " + parameter + "^2 * subdivs_mult").c_str(), samplesAsked(subdivs, runs),
                  runs.subdivsSamples(subdivs));
}

void logClampedSubdivs(ProgressCallback* progress, const std::string& owner, const char* parameter, int subdivs,
                       const SampleRuns& runs) {
  if (subdivs < 0)
    logClampedCount(progress, (owner + " " + parameter).c_str(), subdivs, 0);
  else
    logClampedSubdivsSamples(progress, owner, subdivs, runs, parameter);
}

void SubdivsNotice::check(NyraRenderer* renderer, ::Plugin* plugin, const char* parameter, int subdivs) {
  ShadingServices* services = renderer ? getShadingServices(renderer) : nullptr;
  const SampleRuns runs = services && services->dmcSampler ? SampleRuns(*services->dmcSampler) : SampleRuns();
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  if (said || !runs.clampsSubdivs(subdivs) || !sequence || !sequence->progress) return;
  said = true;
  logClampedSubdivs(sequence->progress, pluginLabel(plugin, "A plug-in"), parameter, subdivs, runs);
}

void GlobalLightManager::frameBegin(double time, const SampleRuns& runs, ProgressCallback* progress) {
  for (size_t i = 0; i < lights.size(); ++i) {
    dark[i] = lights[i]->givesNoLightThisFrame() ? 1 : 0;
    int asked = kNoSubdivs;
    if (!readSubdivs(lights[i], time, asked)) {
      subdivs[i] = kNoSubdivs;
      continue;
    }
    subdivs[i] = std::max(0, asked);
    if (!runs.clampsSubdivs(asked) || clampLogged[i] || !progress) continue;
    clampLogged[i] = true;
    logClampedSubdivs(progress, pluginLabel(dynamic_cast<Plugin*>(lights[i]->getPlugin()), "A light"), "subdivs",
                      asked, runs);
  }
}

int GlobalLightManager::subdivsOf(const LightInterface* light) const {
  for (size_t i = 0; i < lights.size(); ++i)
    if (lights[i] == light) return subdivs[i];
  return kNoSubdivs;
}

int GlobalLightManager::isGatheringPoint(const NyraContext& rc) const {
  if (rc.rayFlags & rayFlagShadow) return 0;
  if (!rc.services || !rc.services->giOn) return 0;
  return rc.giDepth < rc.diffuseDepthLimit() ? 1 : 0;
}

Color LightSampler::eval(const NyraContext& rc, BRDFSampler& brdf, IrradSample*) {
  return runLightSampler(rc, brdf, *this, GlobalLightManager::kNoSubdivs);
}

float LightSampler::getDMCParam(const NyraContext& rc, int dimension) const {
  return rc.getDMCParam(dimension);
}

ShadingServices::ShadingServices() = default;

void ShadingServices::configure(const NyraParams::Options& o) {
  // The deepest any material traces (the deepest nest of calls a render thread's stack takes).
  constexpr int kDeepestTrace = 150;
  lightsOn = o.light_doLights ? 1 : 0;
  if (!lightsOn && lightManager) lightManager->clear();
  defaultLights = o.light_doDefaultLights ? 1 : 0;
  directLightOnlyInGI = o.light_onlyGI ? 1 : 0;
  shadowsOn = o.light_doShadows ? 1 : 0;
  mtl.reflectionRefraction = o.mtl_reflectionRefraction ? 1 : 0;
  mtl.glossy = o.mtl_glossy ? 1 : 0;
  mtl.textures = o.mtl_doMaps ? 1 : 0;
  mtl.limitDepth = o.mtl_limitDepth ? 1 : 0;
  mtl.maxDepth = std::max(0, o.mtl_maxDepth);
  // The BRDFs trace as deep as the options let them, up to the deepest any material traces.
  maxRayLevel = std::max(maxRayLevel, std::min(mtl.maxDepth, kDeepestTrace));
  backfaceCull = o.geom_backfaceCull ? 1 : 0;
  filterMaps = o.mtl_filterMaps ? 1 : 0;
  filterMapsForGlossyRays = o.mtl_filterMapsForSecondaryRays ? 1 : 0;
  overrideMaterials = o.mtl_override_on ? 1 : 0;
  // As deep as the deepest trace, which the continuations of the surfaces nest as.
  transparencyLevels = std::clamp(o.mtl_transpMaxLevels, 0, kDeepestTrace);
  transparencyCutoff = std::isfinite(o.mtl_transpCutoff) ? o.mtl_transpCutoff : 0.001f;
  rayBias = kRayOffset + (std::isfinite(o.ray_bias) && o.ray_bias > 0.0f ? double(o.ray_bias) : 0.0);
}

ShadingServices::~ShadingServices() {
  freeContexts();
  delete gi;
  delete irradianceMaps;
  delete photons;
}

NyraContext* ShadingServices::acquireNewContext(int threadIndex) {
  if (threadIndex < 0 || size_t(threadIndex) >= freeContextLists.size()) return nullptr;
  return new NyraContext;
}

void ShadingServices::storeContext(int threadIndex, NyraContext* context) {
  if (context && size_t(threadIndex) < freeContextLists.size()) {
    ContextStore& store = freeContextLists[size_t(threadIndex)];
    store.slots.push_back(context);
    store.count = store.slots.size();
    return;
  }
  delete context;
}

void ShadingServices::prepareContexts() {
  freeContexts();
  const int threads = std::max(1, renderThreads);
  freeContextLists.resize(size_t(threads));
  threadData.clear();
  for (int i = 0; i < threads; ++i) threadData.push_back(std::make_unique<NyraThreadData>(this, i));
}

NyraThreadData* ShadingServices::getThreadData(int i) const {
  if (i < 0 || size_t(i) >= threadData.size()) return nullptr;
  return threadData[size_t(i)].get();
}

uint32_t NyraThreadData::reserveIds(uint32_t n) { return services ? services->reserveIds(n) : 0; }

NyraThreadData* NyraCore::getThreadData(int i) const {
  return publishedServices ? publishedServices->getThreadData(i) : nullptr;
}

void ShadingServices::freeContexts() {
  for (auto& store : freeContextLists)
    for (std::size_t i = 0; i < store.count; ++i) delete store.slots[i];
  freeContextLists.clear();
}

namespace {
std::mutex registryLock;
std::map<NyraRenderer*, ShadingServices*>& registry() {
  static std::map<NyraRenderer*, ShadingServices*> r;
  return r;
}
}  // namespace

void setShadingServices(NyraRenderer* renderer, ShadingServices* services) {
  std::lock_guard<std::mutex> g(registryLock);
  if (renderer) renderer->setPublishedServices(services);
  if (services)
    registry()[renderer] = services;
  else
    registry().erase(renderer);
}

ShadingServices* getShadingServices(NyraRenderer* renderer) {
  std::lock_guard<std::mutex> g(registryLock);
  auto it = registry().find(renderer);
  return it == registry().end() ? nullptr : it->second;
}

int getRenderThreadCount(NyraRenderer* renderer) {
  if (ShadingServices* s = getShadingServices(renderer)) return std::max(1, s->renderThreads);
  if (!renderer) return 1;
  NyraSequenceData* sequence = renderer->getSequenceData();
  return sequence ? std::max(1, sequence->renderThreadCount()) : 1;
}

}  // namespace NUtils
