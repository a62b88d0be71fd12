// What the shading context reaches through the renderer's sequence data: the ray server, the
// lights, the sample sequences and the render-wide switches.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/interfaces/nyra_api.h"
#include "sdk/math/color.h"
#include "sdk/math/vector.h"
#include "sdk/records/render_blocks.h"
#include "sdk/utils/memory.h"

class Plugin;

namespace NUtils {

class NyraContext;
class NyraRenderer;
class NyraPathVertex;
struct ShadingServices;
class RayServerInterface;
class CoreRayServer;
class LightInterface;
class LightSampler;
class BRDFSampler;
class GIEngine;
class IrradianceMapRegistry;
class PhotonMaps;
class NyraPluginList;
class ProgressCallback;

// A sampler the DMC sampler drives sample by sample.
class AdaptiveColorSampler {
 public:
  virtual ~AdaptiveColorSampler() = default;
  // One sample at uc; *weight may be set to the sample's weight (1 when left alone).
  virtual Color getSample(const NyraContext& rc, NyraContext& nrc, float uc, float* weight) = 0;
  // Multiplies what the samples summed so far by factor: once, with the factor the summed samples
  // were normalised by, after a run that took all its samples; twice after a run that ended early
  // (SampleRuns::run), the first time before its fresh samples.
  virtual void multResult(float factor) = 0;

  // The sample-validity word: the sampler sets it to 1 before each getSample, which may clear it
  // for a sample that does not count (it then adds nothing, and the mean is over the valid ones).
  int sampleValid = 1;
};

// What a run of samples asks for: a count, or subdivs, and what the run takes on a pass that
// suppresses sampling and past a path's first hit. SampleRuns::size sizes it by the core's rules.
struct RunAsk {
  // What a run takes on a pass that suppresses sampling (pass kind 3, the prepasses'): one
  // sample, none, or all it asks for (unless it asks otherwise).
  enum class Prepass { One, None, All };

  int asked = 1;
  bool bySubdivs = false;
  // With bySubdivs: one sample where the subdivs give none.
  bool atLeastOne = false;
  Prepass prepass = Prepass::All;
  bool onePastFirstHit = false;
  bool adaptive = true;

  // n samples, at least one.
  static RunAsk samples(int n) {
    RunAsk a;
    a.asked = n;
    return a;
  }
  // subdivs^2 * subdivs_mult samples (SampleRuns::subdivsSamples): none for subdivs of 0 or less.
  static RunAsk subdivs(int s) {
    RunAsk a;
    a.asked = s;
    a.bySubdivs = true;
    return a;
  }
  RunAsk& orOne() {
    atLeastOne = true;
    return *this;
  }
  // p on such a pass; all the samples asked for where the ray keeps them (`kept`).
  RunAsk& onPrepass(Prepass p, bool kept = false) {
    prepass = kept ? Prepass::All : p;
    return *this;
  }
  // One sample past a path's first hit (GI depth above 0): a point there weighs in its pixel as
  // one GI ray's share.
  RunAsk& onePastTheFirstHit() {
    onePastFirstHit = true;
    return *this;
  }
  // Every sample of the run, none ended early.
  RunAsk& whole() {
    adaptive = false;
    return *this;
  }
};

// A run as SampleRuns::size sized it: its samples (0: none) and whether it may end early.
struct RunSize {
  int count = 0;
  bool adaptive = false;
};

// How adaptive runs of samples are sized and ended: the settings of the DMC sampler, which the
// GI engine's rays and the lights' runs follow alike.
struct NYRA_API SampleRuns {
  // The most samples one run takes.
  static constexpr int kMaxSamples = 1 << 16;

  // A run ends early where the standard error of its estimate's intensity, times the path weight,
  // is expected below threshold (with the variance of its first samples at its upper 99.9 % bound);
  // never before minSamples, nor before the share 1 - adaptiveAmount of its samples.
  float threshold = 0.01f;
  int minSamples = 8;
  float adaptiveAmount = 0.85f;
  // Sample count scale for sequences that ask for "subdivs".
  float subdivsMult = 1.0f;

  // Takes the settings of the sequence's DMC sampler record (SettingsDMCSampler writes them):
  // adaptive_amount (into [0, 1]), adaptive_threshold (0 or more), adaptive_min_samples (1 ...
  // kMaxSamples) and subdivs_mult (one that is not finite or not positive counts as 1); a value
  // that is not finite keeps the default.
  void configure(const NyraParams::DMCSampler& settings);
  // The samples of a run of `subdivs`: subdivs squared times subdivsMult, rounded up, at most
  // kMaxSamples; 0 for subdivs of 0 or less.
  int subdivsSamples(int subdivs) const;
  // Whether subdivsSamples clamps a run of `subdivs`: negative subdivs (taken as 0), or more
  // samples than a run takes.
  bool clampsSubdivs(int subdivs) const;
  // The runs of rc's render (its DMC sampler's settings), the defaults outside one. A plug-in
  // that answers a count of its subdivs (a BRDF's getNumSamples) takes subdivsSamples of these.
  static const SampleRuns& of(const NyraContext& rc);
  // The one place a run's count is decided: the samples `ask` asks for (a count, at least one and
  // at most kMaxSamples, or subdivsSamples), on pass kind 3 as its Prepass says, one past a path's
  // first hit where it asks so, then over the split of rc's camera sample (runLength); adaptive
  // where the ask is and the run has more than one sample.
  RunSize size(const NyraContext& rc, const RunAsk& ask) const;
  // The samples a run of `total` takes before it may stop.
  int firstSamples(int total) const;
  // After a run's `first` samples of `total`, `counted` of which count (intensities summing to
  // sumI, squares to sumI2): how many fresh ones to take, at least one, so that first/total times
  // the first samples' mean plus the rest's share times the fresh ones' mean settles; all the rest
  // when it cannot, or when no light was seen (a run of black samples says nothing of rare bright
  // ones).
  int restSamples(int first, int total, int counted, double sumI, double sumI2, float pathWeight) const;
  // The fewest fresh samples after `first` of `total` that keep the estimate (first/total times the
  // first samples' mean plus the rest's share times the fresh ones') no noisier than the first
  // samples' mean alone: first (1 - first/total) / (1 + first/total), rounded up, at least 1 and
  // at most the rest (0 when there is none).
  static int leastFresh(int first, int total);
  // The samples a run of n at rc takes: n over the split of rc's camera sample by the runs above
  // it (NyraContextFields::sampleSplit), rounded up, at least 1, so that runs nested bounce after
  // bounce (a glossy glass's rays inside the glass) cost what the first one does.
  static int runLength(const NyraContext& rc, int n);
  // What the contexts of a run of n at rc carry as their sampleSplit.
  static float splitOf(const NyraContext& rc, int n);

  // One run of `total` samples, adaptive when `adaptive` is set: the one rule by which the core
  // ends a run early (the DMC sampler's, the light loop's, the GI gather's). Its first samples
  // (firstSamples) decide how many fresh ones follow (restSamples), and the two parts are weighed
  // by their shares of the whole count whatever was decided, so that an early end does not lean
  // the mean; a run that takes every sample is their mean. take(i, counts) answers the colour of
  // the run's sample i (of 0 ... total - 1) and may clear `counts` for a sample that counts for
  // nothing (the means are over the samples that count); scale(f) multiplies by f what the caller
  // and the sampler summed of the samples so far. Answers the run's estimate.
  //
  // The samples of a run are one stratified set, whose later ones fill the gaps the first ones
  // left, so the fresh samples of a run that ends early cannot be the next ones in order: what
  // the first samples saw would tell what those find. They are consecutive ones of the rest from
  // a place the run's key picks (freshStart), the rest taken as a ring: every sample of the rest
  // is as likely to be drawn as any other, whatever the first samples decided, so the fresh part's
  // mean is that of the rest, and the run's estimate that of the whole set.
  template <class Take, class Scale>
  Color run(int total, bool adaptive, float pathWeight, uint32_t key, Take&& take, Scale&& scale) const;
  // Where the fresh samples of a run that ended early start among its `rest` later ones: evenly
  // spread over 0 ... rest - 1 by the run's key, a hash of the run's seed, sequence and first
  // index (runKey) that the sequence's rotations do not share.
  static int freshStart(uint32_t key, int rest);
};

template <class Take, class Scale>
Color SampleRuns::run(int total, bool adaptive, float pathWeight, uint32_t key, Take&& take, Scale&& scale) const {
  Color sum(0.0f, 0.0f, 0.0f);
  double sumI = 0.0, sumI2 = 0.0;
  int counted = 0;
  auto add = [&](int i, bool stats) {
    bool counts = true;
    const Color c = take(i, counts);
    if (!counts) return;
    sum += c;
    ++counted;
    if (stats) {
      const double I = c.intensity();
      sumI += I;
      sumI2 += I * I;
    }
  };
  const int first = adaptive && total > 1 ? firstSamples(total) : total;
  // The intensities only matter to a run that may still end early.
  const bool stats = first < total;
  for (int i = 0; i < first; ++i) add(i, stats);
  const int rest = total - first;
  const int fresh = rest > 0 ? restSamples(first, total, counted, sumI, sumI2, pathWeight) : 0;
  float toFresh = 1.0f;
  const int firstCounted = counted;
  if (fresh < rest) {
    // The first samples' sum in units of the fresh ones' weight: (1/total) / (rest share / fresh).
    toFresh = float(fresh) / float(rest);
    sum *= toFresh;
    scale(toFresh);
  }
  if (fresh < rest) {
    const int from = freshStart(key, rest);
    for (int j = 0; j < fresh; ++j) add(first + (from + j) % rest, false);
  } else {
    for (int i = first; i < total; ++i) add(i, false);
  }
  const float weights = fresh < rest ? toFresh * float(firstCounted) + float(counted - firstCounted) : float(counted);
  const float factor = weights > 0.0f ? 1.0f / weights : 0.0f;
  scale(factor);
  return sum * factor;
}

// Deterministic quasi-random sample sequences and adaptive sampling.
class NYRA_API DMCSampler : public SampleRuns {
 public:
  // The value in [0, 1) of sample `index` of the sequence `sequence`, dimension `dimension`, for
  // the path `seed`: a radical inverse in the dimension's prime base, rotated by a hash of the
  // other three numbers.
  static float value(uint32_t seed, uint32_t sequence, uint32_t index, uint32_t dimension);
  // The value for a context's current sample.
  float getValue(const NyraContext& rc, int dimension) const;
  // The index at which a run of n samples at rc starts in its sequence: the context's own sample
  // number times n. Contexts that share a seed (the camera samples of a pixel, the children of
  // one run) so take consecutive shares of one sequence instead of the same samples.
  static uint32_t runStart(const NyraContext& rc, int n);

  // One run of cb at nrc sized by `ask` (size; each sample with its own sample index of the
  // sequence samplerId), adaptive by the rule of SampleRuns::run; result is its estimate over the
  // valid samples (black, and multResult(0), when none was valid or the run has none).
  Color sample(Color& result, AdaptiveColorSampler* cb, const NyraContext& rc, NyraContext& nrc, const RunAsk& ask,
               int samplerId) const;

  // A new sequence id (ids below 0x1000 are free for fixed use).
  int newSamplerId();

 private:
  std::mutex idLock;
  int nextSamplerId = 0x1000;
};

// The core's loop over the samples of one light's sampler at rc (LightSampler::eval, and the
// light loops below): the light's subdivs (its plug-in's `subdivs`, GlobalLightManager::subdivsOf;
// -1 for a light without) set the count where the sampler answers none of its own.
NYRA_API Color runLightSampler(const NyraContext& rc, BRDFSampler& brdf, LightSampler& sampler, int subdivs);

// The direct light at rc through brdf from the given lights, in order: each light's illuminate
// where it illuminates itself (LightInterface::illuminatesItself), else its sampler loop when
// newLightSampler gives a sampler, else its illuminate; lightFinished(i) after light i.
NYRA_API Color evalLightList(const NyraContext& rc, BRDFSampler& brdf, LightInterface* const* lights, int count);
// The same over a list of light plug-ins (each entry's "EXT_LIGHT"; null entries and plug-ins
// without the interface are passed over, keeping their index for lightFinished).
NYRA_API Color evalPluginLights(const NyraContext& rc, BRDFSampler& brdf, const NyraPluginList& lights);

// Whether the lights of the point's hit include the light: its shade data names no lights
// (EXT_LIGHT_LIST), or names the light among them.
NYRA_API bool lightListedAt(const NyraContext& point, const LightInterface* light);
// Whether the core's light loop at the shading point takes the light (coreDirectLight): the
// scene's lights are on, the point's direct light is not left to GI, and the light is among the
// point's lights. A light the loop does not take there (or takes with subdivs 0) draws no samples
// there, and the rays that meet it take its light whole.
NYRA_API bool lightLoopTakes(const NyraContext& point, const LightInterface* light);
// The shading point a ray left (its first ancestor of a lower depth: the ray may have been traced
// on past surfaces at its own depth); null when it has none.
NYRA_API const NyraContext* shadingPointOf(const NyraContext& ray);

// The line of a run sized by subdivs whose samples subdivsSamples clamps, once per render:
// "<owner> subdivs^2 * subdivs_mult <asked> is clamped to <used>" (logClampedCount); nothing when
// it takes them all.
NYRA_API void logClampedSubdivsSamples(ProgressCallback* progress, const std::string& owner, int subdivs,
                                       const SampleRuns& runs, const char* parameter = "subdivs");
// The line of the parameter `parameter` of `owner` whose runs SampleRuns clamps (clampsSubdivs):
// "<owner> <parameter> -2 is clamped to 0" for negative subdivs, else as logClampedSubdivsSamples
// writes it; nothing when it is not clamped.
NYRA_API void logClampedSubdivs(ProgressCallback* progress, const std::string& owner, const char* parameter,
                                int subdivs, const SampleRuns& runs);

// The line of a plug-in's subdivs whose runs the core clamps, written by the render's first frame
// that clamps them (logClampedSubdivs, the plug-in named as pluginLabel names it). The plug-in
// resets it at render begin and checks each of its subdivs at frame begin, once the DMC sampler
// has its settings.
class NYRA_API SubdivsNotice {
 public:
  void reset() { said = false; }
  void check(NyraRenderer* renderer, ::Plugin* plugin, const char* parameter, int subdivs);

 private:
  bool said = false;
};

// The lights of a frame, with the `subdivs` each was read with at the frame's begin.
class NYRA_API GlobalLightManager {
 public:
  // A light's subdivs when its plug-in declares no int parameter `subdivs`.
  static constexpr int kNoSubdivs = -1;

  void clear() {
    lights.clear();
    subdivs.clear();
    clampLogged.clear();
    dark.clear();
  }
  void addLight(LightInterface* light) {
    if (!light) return;
    lights.push_back(light);
    subdivs.push_back(kNoSubdivs);
    clampLogged.push_back(false);
    dark.push_back(0);
  }
  int getNumLights() const { return int(lights.size()); }
  LightInterface* getLight(int i) const { return lights[size_t(i)]; }

  // Reads every light's `subdivs` at the frame time, a negative one as 0, and whether it gives no
  // light for the frame (LightInterface::givesNoLightThisFrame: eval passes it over). The first frame that
  // clamps a light's count logs it on progress: "<light> subdivs -2 is clamped to 0", or the
  // samples of its run as logClampedSubdivsSamples does, <light> as pluginLabel names it.
  void frameBegin(double time, const SampleRuns& runs, ProgressCallback* progress);
  // The `subdivs` read for the light at the frame's begin; kNoSubdivs for a light without them
  // or one the manager does not hold.
  int subdivsOf(const LightInterface* light) const;

  // evalLightList over the lights.
  Color eval(const NyraContext& rc, BRDFSampler& brdf) const;
  // Whether rc is a point where indirect light is gathered (not on shadow rays).
  int isGatheringPoint(const NyraContext& rc) const;

 private:
  std::vector<LightInterface*> lights;
  std::vector<int> subdivs;
  // Whether the light's clamp has been logged (a manager serves one render).
  std::vector<bool> clampLogged;
  // Whether the light gives no light for the frame.
  std::vector<char> dark;
};

// The environment a ray sees where it hits nothing.
class EnvironmentSource {
 public:
  virtual ~EnvironmentSource() = default;
  virtual Color getEnvironment(const NyraContext& rc) = 0;
};

// What the contexts of one render thread share, fetched by the thread's index
// (ShadingServices::getThreadData, NyraCore::getThreadData): the thread's index, the render's
// services, the stamp of the thread's latest hit and the render's id source.
class NYRA_API NyraThreadData {
 public:
  NyraThreadData(ShadingServices* s, int index) : services(s), threadIndex(index) {}
  NyraThreadData(const NyraThreadData&) = delete;
  NyraThreadData& operator=(const NyraThreadData&) = delete;

  // The two steps a context takes with each hit or miss: a new stamp (positive, never 0, unique
  // on the calling thread among those of every context), then reading it.
  void advanceHitStamp() { hitStamp = newHitStamp(); }
  int getHitStamp() const { return hitStamp; }
  // Reserves n consecutive ids of the render's id source and answers the first.
  uint32_t reserveIds(uint32_t n);

  ShadingServices* const services;
  const int threadIndex;

  // A new hit stamp of the calling thread, the one counter of the core's contexts.
  static int newHitStamp();

 private:
  int hitStamp = 0;
};

// Told of every ray that an engine's context spawns: the spawning thread's index, the parent's
// path vertex and the spawn kind.
class RaySpawnHook {
 public:
  virtual ~RaySpawnHook() = default;
  virtual void raySpawned(int threadIndex, NyraPathVertex* parent, int kind) = 0;
};

// The render-wide services and switches a context reaches; the renderer fills one per render.
struct NYRA_API ShadingServices {
  RayServerInterface* rayServer = nullptr;
  // rayServer when it is the core's own (its any-hit search serves shadow rays), else null; set
  // with rayServer.
  CoreRayServer* coreRayServer = nullptr;
  GlobalLightManager* lightManager = nullptr;
  DMCSampler* dmcSampler = nullptr;
  EnvironmentSource* environment = nullptr;
  Color environmentColor{0.0f, 0.0f, 0.0f};
  int renderThreads = 1;
  int maxRayLevel = 5;
  int maxDiffuseDepth = 1;
  int giOn = 0;
  // The render's indirect light (core/shading/gi.h), owned; null while GI is off.
  GIEngine* gi = nullptr;
  // The irradiance maps registered for the render (core/shading/irradiance_map.h), owned; null
  // until the first registration.
  IrradianceMapRegistry* irradianceMaps = nullptr;
  // The render's photon maps (core/shading/photon_map.h), owned; null unless GI uses the photon
  // map or caustics are on.
  PhotonMaps* photons = nullptr;
  int shadowsOn = 1;
  // The render options' lights: the scene's lights light it (off: configure empties the light
  // manager, the lights' own surfaces are not there and the default light takes their place unless
  // it is off too), and only the points GI rays reach take direct light.
  int lightsOn = 1;
  int defaultLights = 1;
  int directLightOnlyInGI = 0;
  // Back faces (whose geometric normal points along the ray) are not there for camera and shadow
  // rays.
  int backfaceCull = 0;
  // How many surfaces a ray is continued through by their materials' transparency, and the share
  // of light below which what lies behind them is dropped (camera rays and their kin see black
  // there, shadow rays are blocked); lights' own surfaces and culled faces do not count.
  int transparencyLevels = 50;
  float transparencyCutoff = 0.001f;
  // Textures are filtered (NyraContext::isFilteringRequired), on glossy rays too.
  int filterMaps = 1;
  int filterMapsForGlossyRays = 1;
  // Every surface but a light's own takes the core's override material (OverrideBSDF).
  int overrideMaterials = 0;
  // Light samples are combined with BRDF samples (NyraContext::lightSamplesCombinedWithBRDF);
  // the core's light sampling keeps them apart (0).
  int combinedLightSampling = 0;
  int lightSubdivs = 8;
  int glossySubdivs = 8;
  // Distance the start of a continued ray steps past the surface it passes (the core's ray offset).
  static constexpr double kRayOffset = 1e-4;
  // Distance the start of a spawned ray steps past its surface: the ray offset and the render
  // options' secondary ray bias (configure).
  double rayBias = kRayOffset;
  // Told of the rays engines' contexts spawn (null: nobody); not owned.
  RaySpawnHook* raySpawnHook = nullptr;
  // The render's log (the sequence's progress callback; null: none), and whether it has had the
  // line of a ray that could not be traced (an origin, direction or extent that is not finite:
  // the ray misses), which a render writes once.
  ProgressCallback* progress = nullptr;
  std::atomic<bool> untraceableRayLogged{false};
  double maxRayDistance = 1e18;
  float gamma = 1.0f;
  // The global material switches the BRDFs read: reflections and refractions traced, glossy
  // effects (off: every glossiness is 1), texture maps, the depth override (limitDepth with
  // maxDepth replaces each BRDF's own depth), caustics from GI rays, input colours in linear
  // workflow (raised to gamma), the glossy-highlight override (glossy rays carry no highlights,
  // shadows ignore the refraction) and the frame's GI sample count.
  struct MaterialOptions {
    int reflectionRefraction = 1;
    int glossy = 1;
    int textures = 1;
    int limitDepth = 0;
    int maxDepth = 5;
    int reflectCaustics = 0;
    int refractCaustics = 1;
    int linearWorkflow = 0;
    int glossyHilightOverride = 0;
    int giSubdivs = 8;
  } mtl;

  ShadingServices();
  ~ShadingServices();

  // Takes the render options the settings write into the sequence record (SettingsOptions):
  // lights and shadows, the material switches (reflections and refractions, glossy effects, texture maps, the
  // depth override), the depth limit, which rises to the options' maxDepth, the secondary ray
  // bias, back-face culling, the transparency levels and cutoff, the filtering of texture maps and
  // the override material.
  void configure(const NyraParams::Options& options);
  ShadingServices(const ShadingServices&) = delete;
  ShadingServices& operator=(const ShadingServices&) = delete;

  // Per-thread stores of the contexts spawned from shading points: prepareContexts sizes them to
  // renderThreads before shading starts; a thread without a store gets contexts from the heap.
  void prepareContexts();
  // Taken and given back for every spawned ray: a store's own contexts move without a call.
  NyraContext* acquireContext(int threadIndex) {
    if (size_t(threadIndex) < freeContextLists.size()) {
      ContextStore& store = freeContextLists[size_t(threadIndex)];
      if (store.count > 0) return store.slots[--store.count];
    }
    return acquireNewContext(threadIndex);
  }
  void releaseContext(int threadIndex, NyraContext* context) {
    if (context && size_t(threadIndex) < freeContextLists.size()) {
      ContextStore& store = freeContextLists[size_t(threadIndex)];
      if (store.count < store.slots.size()) {
        store.slots[store.count++] = context;
        return;
      }
    }
    storeContext(threadIndex, context);
  }
  void freeContexts();
  // The data of render thread i (made by prepareContexts); null for an index out of range.
  NyraThreadData* getThreadData(int i) const;
  // Reserves n consecutive ids and answers the first; ids are unique within the render until
  // 2^32 have been reserved.
  uint32_t reserveIds(uint32_t n) { return nextId.fetch_add(n, std::memory_order_relaxed); }

 private:
  // acquireContext of an empty store (a new context) or of a thread without one (null).
  NyraContext* acquireNewContext(int threadIndex);
  // releaseContext into a full store, which grows, or of a thread without one (the context is
  // deleted). Out of line, so that the common case saves no registers.
  [[gnu::noinline]] void storeContext(int threadIndex, NyraContext* context);

  std::vector<std::unique_ptr<NyraThreadData>> threadData;
  std::atomic<uint32_t> nextId{0};
  // Lines of its own per thread, so that threads taking and giving back contexts share none. The
  // first `count` slots hold the free contexts; the rest are spare room.
  struct alignas(kThreadSlotAlign) ContextStore {
    std::vector<NyraContext*> slots;
    std::size_t count = 0;
  };
  std::vector<ContextStore> freeContextLists;
};

// The services a renderer publishes for its plug-ins; null for a renderer that published none.
NYRA_API void setShadingServices(NyraRenderer* renderer, ShadingServices* services);
NYRA_API ShadingServices* getShadingServices(NyraRenderer* renderer);
// The render threads of a render: the published services' count, else the renderer's sequence
// data's (1 without either).
NYRA_API int getRenderThreadCount(NyraRenderer* renderer);

}  // namespace NUtils
