#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>

#include "core/camera_path.h"
#include "core/distributed_internal.h"
#include "core/records.h"
#include "core/render_settings.h"
#include "core/renderer.h"
#include "core/shading/dmc_values.h"
#include "core/shading/gi.h"
#include "core/shading/interfaces.h"
#include "core/shading/irradiance_map.h"
#include "core/shading/photon_map.h"
#include "core/shading/samplers.h"
#include "core/shading/services.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/threads.h"

namespace NUtils {

namespace {

// Sequence ids of the GI rays, the ambient-occlusion rays and the cache's camera paths.
constexpr uint32_t kGISequence = 0x47490001u;
constexpr uint32_t kAOSequence = 0x414F0001u;
constexpr uint32_t kCachePathSequence = 0x4C430001u;
// From this many bounces on a path goes on by chance, with the odds of its weight (below).
constexpr int kRouletteDepth = 2;
// The least odds a path goes on with (which raise its light at most twentyfold a bounce).
constexpr float kRouletteFloor = 0.05f;
constexpr int kMaxCachePaths = 1 << 24;
constexpr int kPathsPerChunk = 64;
// A pass keeps the samples of its paths until they are merged: at most this many paths a pass.
constexpr int kMaxPathsPerPass = 1 << 18;
// The run of a path's bounce past the primary one: one ray, a plain mean.
const RunAsk kPathRay = RunAsk::samples(1).whole();
// Show samples: how near (in pixels) a camera ray's hit must lie to a sample to show it.
constexpr double kShownSample = 0.75;

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// A hit on a light's own surface: what it sends back is the light's emission weighed against the
// density of the ray that found it (multiple importance sampling with the light's own samples),
// which is that ray's alone, so the cache neither keeps it nor answers such a hit, which is shaded.
bool onLightSurface(const NyraContext& rc) { return isLightSurface(rc.isData.material); }

// The hit's shading normal at unit length (geometry may hand it over unnormalised). One whose
// length rounds to 1 is its own unit vector (normalize0 divides it by 1), with no divisions.
Vector unitNormal(const NyraContext& rc) {
  if (rc.normal.length() == 1.0f) return rc.normal;
  const Vector n = normalize0(rc.normal);
  return n.lengthSqr() > 0.0f ? n : normalize0(rc.gnormal);
}


// The sample index that a GI ray hands on to its hit. The rays of one run share a seed, as the
// camera samples of a pixel do, so that what each hit samples (its lights, its own GI ray, its
// materials) is one stratified set over the pixel's paths, and take the indices in a shuffled
// order, a new one at each bounce, so that a path's samples at two bounces are not tied to each
// other: index shuffled within its block of `paths` (the samples of the pixel's paths at this
// depth: the pixel's camera samples times the split of each); a count that is not a whole one
// below 2^31 leaves the index as it is. (With the indices kept, every bounce of a pixel's paths
// took the same radical inverses, rotated: a path's directions at two bounces lay on one line,
// and more camera samples did not lower the pixel's error.)
uint32_t pathIndex(uint32_t index, float paths, uint32_t key) {
  if (!(paths >= 2.0f && paths < 2147483648.0f)) return index;
  const uint32_t count = uint32_t(paths);
  const uint32_t within = index % count;
  return index - within + dmc::shuffle(within, count, key);
}

// The GI rays' steering by the light cache: a share of the rays drawn from the cosine lobe and the
// rest from a von Mises-Fisher lobe about the mean direction in which the bounces of the points
// near the hit found their light, each ray's light weighed by the cosine lobe's density over the
// mixture's (at most 1 / kCosineShare). The ray's first sample value picks the lobe and, stretched,
// draws from it, so that each lobe's rays keep the stratification of the run's set.
constexpr float kCosineShare = 0.5f;
// Mean directions shorter than this steer nothing; the longest make the sharpest lobe.
constexpr float kLeastSteering = 0.1f, kMostSteering = 0.99f;
// The cosine lobe's own mean direction is 2/3 of the normal: a mean nearer it than this is of light
// as if from all around, which the cosine lobe draws as well as any lobe.
constexpr float kCosineMean = 2.0f / 3.0f, kLikeCosine = 0.15f;

struct SteeringLobe {
  Vector axis;
  float kappa = 0.0f;
  float scale = 0.0f;  // the density's factor over the uniform hemisphere's: kappa / (1 - e^(-2 kappa))
  float floor = 0.0f;  // e^(-2 kappa)
  Matrix frame;

  // About the mean of unit directions (its length sets the concentration); false where it
  // steers nothing (too short, not above the surface of normal n, or like the cosine lobe's).
  bool aim(const Vector& mean, const Vector& n) {
    const float length = mean.length();
    if (!(length > kLeastSteering) || !(dot(mean, n) > 0.0f)) return false;
    if ((mean - n * kCosineMean).length() < kLikeCosine) return false;
    const float r = std::min(length, kMostSteering);
    kappa = r * (3.0f - r * r) / (1.0f - r * r);
    floor = std::exp(-2.0f * kappa);
    scale = kappa / (1.0f - floor);
    axis = mean * (1.0f / length);
    frame = makeNormalMatrix(axis);
    return true;
  }
  // Per solid angle, over the uniform hemisphere's 1 / (2 pi).
  float density(const Vector& d) const { return scale * std::exp(kappa * (dot(axis, d) - 1.0f)); }
  Vector sample(float u, float v) const {
    const float w = std::clamp(1.0f + std::log(std::max(u + (1.0f - u) * floor, 1e-30f)) / kappa, -1.0f, 1.0f);
    const float s = std::sqrt(std::max(0.0f, 1.0f - w * w)), phi = float(2.0 * M_PI) * v;
    return normalize0(frame * Vector(s * std::cos(phi), s * std::sin(phi), w));
  }
};

}  // namespace

GISettings GISettings::fromRecord(const NyraSequenceData& s, bool& on) {
  GISettings g;
  const NyraParams::GI& r = s.gi;
  on = r.on != 0;
  g.primaryEngine = int(r.primary_engine);
  g.secondaryEngine = int(r.secondary_engine);
  g.primaryMultiplier = std::max(0.0f, finiteOr(r.primary_multiplier, 1.0f));
  g.secondaryMultiplier = std::max(0.0f, finiteOr(r.secondary_multiplier, 1.0f));
  g.saturation = finiteOr(r.saturation, 1.0f);
  g.contrast = finiteOr(r.contrast, 1.0f);
  g.contrastBase = finiteOr(r.contrast_base, 0.5f);
  g.reflectCaustics = r.reflect_caustics != 0;
  g.refractCaustics = r.refract_caustics != 0;
  g.subdivs = std::clamp(r.dmcgi_subdivs, 1, 1 << 12);
  g.depth = std::clamp(r.dmcgi_depth, 0, 1000);
  // The block's ambient-occlusion and ray-distance words.
  g.aoOn = r.extra_int_1 != 0;
  g.aoRadius = std::max(0.0f, finiteOr(r.extra_float_1, 10.0f));
  g.aoSubdivs = std::clamp(r.extra_int_2, 1, 256);
  g.aoAmount = std::clamp(finiteOr(r.extra_float_2, 0.8f), 0.0f, 1.0f);
  g.rayDistance = r.extra_int_3 && std::isfinite(r.extra_float_3) ? std::max(0.0, double(r.extra_float_3)) : 1e18;
  g.runs.configure(s.dmcSampler);
  g.lightCache = s.lightCache;
  NyraParams::LightCache& lc = g.lightCache;
  // The record's unsigned word holds the plug-in's int: a negative count is the smallest, as
  // SettingsDMCGI's.
  lc.subdivs = unsigned(std::clamp(int(lc.subdivs), 1, 4096));
  lc.depth = std::clamp(lc.depth, 0, 1000);
  if (!(lc.sample_size > 0.0f) || !std::isfinite(lc.sample_size)) lc.sample_size = 0.02f;
  if (!(lc.filter_size > 0.0f) || !std::isfinite(lc.filter_size)) lc.filter_size = 0.06f;
  lc.filter_samples = std::clamp(lc.filter_samples, 1, 64);
  lc.prefilter_samples = std::clamp(lc.prefilter_samples, 1, 64);
  lc.num_passes = std::clamp(lc.num_passes, 1, 1024);
  lc.min_paths_per_sample = std::max(0, lc.min_paths_per_sample);
  g.photonMap = s.photonMap;
  g.irradianceMap = s.irradianceMap;
  NyraParams::IrradianceMap& im = g.irradianceMap;
  im.subdivs = std::clamp(im.subdivs, 1, 1 << 12);
  im.interp_samples = std::clamp(im.interp_samples, 1, 1024);
  im.min_rate = std::clamp(im.min_rate, -8, 3);
  im.max_rate = std::clamp(im.max_rate, im.min_rate, 3);
  im.color_threshold = std::max(0.0f, finiteOr(im.color_threshold, 0.3f));
  im.normal_threshold = std::clamp(finiteOr(im.normal_threshold, 0.1f), 0.0f, 2.0f);
  im.distance_threshold = std::max(0.0f, finiteOr(im.distance_threshold, 0.1f));
  im.detail_radius = std::max(0.0f, finiteOr(im.detail_radius, 60.0f));
  im.detail_subdivs_mult = std::clamp(finiteOr(im.detail_subdivs_mult, 0.3f), 0.0f, 64.0f);
  return g;
}

GIEngine::GIEngine(const GISettings& settings, ProgressCallback* log) : gi(settings), messages(log) {
  // Unknown engines are replaced by brute force (secondary 0 is none, primary 0 the irradiance map).
  for (int* e : {&gi.primaryEngine, &gi.secondaryEngine})
    if (*e != 0 && *e != giPhotonMap && *e != giBruteForce && *e != giLightCache) *e = giBruteForce;
  const NyraParams::LightCache& lc = gi.lightCache;
  // Progressive path tracing: brute force with the cache's depth.
  for (int* e : {&gi.primaryEngine, &gi.secondaryEngine})
    if (*e == giLightCache && lc.mode == 3) {
      *e = giBruteForce;
      gi.depth = lc.depth;
    }
  // Nothing comes of the bounces past the primary one: none are traced.
  if (gi.secondaryMultiplier == 0.0f) gi.secondaryEngine = 0;
  if (gi.secondaryEngine == 0) gi.depth = 1;
  if (gi.secondaryEngine == giLightCache) gi.depth = lc.depth;
  // The photon map answers the bounces past the primary one; only retraced corners go deeper.
  if (gi.secondaryEngine == giPhotonMap) gi.depth = 1 + (gi.photonMap.retrace_corners > 0.0f ? gi.photonMap.retrace_bounces : 0);
  cacheUsed = gi.primaryEngine == giLightCache || gi.secondaryEngine == giLightCache;
  // The map's direct light serves the bounces it answers; a primary photon map answers camera
  // hits, whose direct light stays the lights'.
  photonDirect = gi.secondaryEngine == giPhotonMap && gi.primaryEngine != giPhotonMap &&
                 gi.photonMap.store_direct_light != 0;
  firstCachedHit = firstCachedDepth();
  static const char* const names[] = {"none", "photon map", "brute force", "light cache"};
  if (log)
    log->logInfo("GI on: primary engine %s, secondary engine %s, depth %i",
                 gi.primaryEngine == giIrradianceMap ? "irradiance map" : names[gi.primaryEngine],
                 names[gi.secondaryEngine], gi.depth);
}

namespace {

// The irradiance map each renderer keeps between its renders (the current map).
std::mutex keptLock;
std::map<const NyraRenderer*, std::vector<IrradianceSample>>& keptMaps() {
  static std::map<const NyraRenderer*, std::vector<IrradianceSample>> m;
  return m;
}

class CollectMapSamples : public EnumIrradianceSamplesCallback {
 public:
  std::vector<IrradianceSample> samples;
  int enumSample(IrradianceSample* s) override {
    samples.push_back(*s);
    return 1;
  }
};

std::vector<IrradianceSample> samplesOf(IrradianceMap& map) {
  CollectMapSamples all;
  map.enumSamples(0, &all);
  return std::move(all.samples);
}

}  // namespace

std::vector<IrradianceSample> keptIrradianceMap(const NyraRenderer* renderer) {
  std::lock_guard<std::mutex> g(keptLock);
  auto it = keptMaps().find(renderer);
  return it == keptMaps().end() ? std::vector<IrradianceSample>() : it->second;
}

void keepIrradianceMap(const NyraRenderer* renderer, std::vector<IrradianceSample> samples) {
  std::lock_guard<std::mutex> g(keptLock);
  keptMaps()[renderer] = std::move(samples);
}

void forgetKeptIrradianceMap(const NyraRenderer* renderer) {
  std::lock_guard<std::mutex> g(keptLock);
  keptMaps().erase(renderer);
}

// The engine's irradiance map, made for each frame's prepass, its samples gathered by the
// engine's rays. What a frame's map starts from and what becomes of it is the mode's (see
// core/README.md): the renderer keeps the last map as its current map.
class GIEngine::MapOwner : public IrradianceMapOwner, public IrradianceSampler {
 public:
  MapOwner(GIEngine& engine, int threads) : engine(engine), threads(std::max(1, threads)) {
    const NyraParams::IrradianceMap& im = engine.gi.irradianceMap;
    settings.colorThreshold = im.color_threshold;
    // The record's threshold is 1 - cos of the largest angle between the normals.
    settings.normalThreshold = float(std::acos(std::clamp(1.0 - double(im.normal_threshold), -1.0, 1.0)));
    settings.interpSamples = im.interp_samples;
    settings.minRate = im.min_rate;
    settings.maxRate = im.max_rate;
  }
  // The current map stays with the renderer after the render only with dont_delete.
  ~MapOwner() override {
    if (renderer && !engine.gi.irradianceMap.dont_delete) forgetKeptIrradianceMap(renderer);
  }

  IrradianceMap* newIrradianceMap() override {
    const NyraParams::IrradianceMap& im = engine.gi.irradianceMap;
    IrradianceMap* map = newMap(im.mode == 5);
    loaded = false;
    carried = 0;
    // From file: the file's samples, and nothing added to them; a file that cannot be used
    // leaves the map to be computed.
    if (im.mode == 2) {
      std::vector<IrradianceSample> samples;
      std::string error;
      if (im.file.empty()) {
        error = "is not given";
      } else if (loadIrradianceSamples(im.file, samples, error)) {
        map->addSamples(samples.data(), int(samples.size()));
        map->finish(0x7FFF);
        loaded = true;
        if (engine.messages)
          engine.messages->logInfo("Irradiance map: %zu samples read from \"%s\"", samples.size(), im.file.c_str());
      }
      if (!loaded && engine.messages)
        engine.messages->logError("Irradiance map: \"%s\" %s; the map is computed instead", im.file.c_str(),
                                  error.c_str());
    }
    return map;
  }
  // The incremental modes start from samples placed before: the frames before this one within
  // interp_frames (1), or the renderer's current map (4).
  void prepassBegin(NyraRenderer* r, IrradianceMap* map) override {
    renderer = r;
    frame = r ? r->getFrameData().currentFrame : 0;
    const NyraParams::IrradianceMap& im = engine.gi.irradianceMap;
    std::vector<IrradianceSample> start;
    if (im.mode == 1) {
      const int oldest = frame - std::max(0, im.interp_frames);
      std::vector<int> frames;
      for (size_t i = 0; i < history.size(); ++i)
        if (historyFrames[i] >= oldest && historyFrames[i] <= frame) {
          start.push_back(history[i]);
          frames.push_back(historyFrames[i]);
        }
      historyFrames = std::move(frames);
    } else if (im.mode == 4 && r) {
      start = keptIrradianceMap(r);
    }
    if (!start.empty()) carried = map->addSamples(start.data(), int(start.size()));
    if (im.mode == 4 && engine.messages)
      engine.messages->logInfo("Irradiance map: adding to the current map of %i samples", carried);
  }
  void irradianceMapDone(IrradianceMap** map) override {
    if (!map || !*map) return;
    (*map)->finish(0x7FFF);
    const NyraParams::IrradianceMap& im = engine.gi.irradianceMap;
    std::vector<IrradianceSample> all = samplesOf(**map);
    if (im.mode == 1) {
      // The samples the map was given come first; the rest are this frame's.
      history = all;
      historyFrames.resize(std::min(historyFrames.size(), size_t(carried)));
      historyFrames.resize(all.size(), frame);
    } else if (im.mode == 3) {
      // The frame's own map joins the current map, and the image uses them together.
      std::vector<IrradianceSample> current = renderer ? keptIrradianceMap(renderer) : std::vector<IrradianceSample>();
      const size_t own = all.size();
      current.insert(current.end(), all.begin(), all.end());
      all = std::move(current);
      deleteIrradianceMap(*map);
      *map = newMap(false);
      (*map)->addSamples(all.data(), int(all.size()));
      (*map)->finish(0x7FFF);
      if (engine.messages)
        engine.messages->logInfo("Irradiance map: %zu samples added to the current map, which holds %zu", own,
                                 all.size());
    }
    if (renderer) keepIrradianceMap(renderer, all);
    if (loaded || !im.auto_save || im.auto_save_file.empty()) return;
    if (!saveIrradianceSamples(**map, im.auto_save_file)) {
      if (engine.messages)
        engine.messages->logError("Irradiance map: \"%s\" cannot be written", im.auto_save_file.c_str());
    } else if (engine.messages) {
      engine.messages->logInfo("Irradiance map: %i samples saved to \"%s\"", (*map)->enumSamples(0, nullptr),
                               im.auto_save_file.c_str());
    }
  }
  void deleteIrradianceMap(IrradianceMap* map) override { deleteDefaultIrradianceMap(map); }
  Color getIrradiance(NyraContext& rc, int, IrradianceSample* sample) override {
    float harmonic = 1e18f;
    const Color c = engine.gatherPrimary(rc, engine.gi.irradianceMap.subdivs, &harmonic);
    if (sample) {
      writeIrradianceRecord(*sample, c);
      sample->distance = harmonic;
    }
    return c;
  }

 private:
  IrradianceMap* newMap(bool buckets) {
    const NyraParams::IrradianceMap& im = engine.gi.irradianceMap;
    IrradianceMapOptions options;
    options.distanceThreshold = im.distance_threshold;
    options.checkVisibility = im.check_sample_visibility != 0;
    options.multipass = im.multipass != 0;
    options.calcInterpSamples = im.calc_interp_samples;
    options.lookupMode = im.lookup_mode;
    options.interpolationMode = im.interpolation_mode;
    IrradianceMap* map = buckets ? newBucketIrradianceMap(options, engine.imageWidth, engine.imageHeight,
                                                          engine.bucketWidth, engine.bucketHeight)
                                 : newDefaultIrradianceMap(options);
    map->init(threads, settings, 0);
    return map;
  }

  GIEngine& engine;
  int threads;
  IrradianceMapSettings settings;
  bool loaded = false;  // this frame's map came from the file
  NyraRenderer* renderer = nullptr;
  int frame = 0;
  int carried = 0;  // the samples this frame's map started with
  // Multiframe incremental: the last frame's samples and the frame that placed each.
  std::vector<IrradianceSample> history;
  std::vector<int> historyFrames;
};

GIEngine::~GIEngine() = default;

void GIEngine::registerIrradianceMap(IrradianceMapRegistry* registry, int threads) {
  if (!registry || !usesIrradianceMap() || maps) return;
  mapOwner = std::make_unique<MapOwner>(*this, threads);
  maps = registry;
  mapIndex = registry->registerOwner(mapOwner.get());
}

Color GIEngine::gatherPrimary(const NyraContext& rc, int subdivs, float* harmonic) {
  if (gi.depth <= 0) return Color(0.0f, 0.0f, 0.0f);
  const double tmax = std::min(gi.rayDistance, rc.services ? rc.services->maxRayDistance : 1e18);
  // The irradiance map's samples are gathered on its prepass, whole.
  return gather(rc, RunAsk::subdivs(subdivs).orOne(), tmax, harmonic);
}

Color GIEngine::correct(const Color& c) const {
  Color r = c;
  if (gi.saturation != 1.0f) {
    const float grey = (r.r + r.g + r.b) / 3.0f;
    r = Color(grey + (r.r - grey) * gi.saturation, grey + (r.g - grey) * gi.saturation,
              grey + (r.b - grey) * gi.saturation);
  }
  if (gi.contrast != 1.0f) {
    const float b = gi.contrastBase, k = gi.contrast;
    r = Color(b + (r.r - b) * k, b + (r.g - b) * k, b + (r.b - b) * k);
  }
  return Color(std::max(0.0f, r.r), std::max(0.0f, r.g), std::max(0.0f, r.b));
}

// Cosine-weighted rays over the hemisphere of the hit's normal (steered by the light cache's
// directions with its adaptive sampling), the run `ask` sizes: the mean of what they see, or
// (adaptive) a run by SampleRuns::run's rule, which may take fewer.
Color GIEngine::gather(const NyraContext& rc, const RunAsk& ask, double tmax, float* harmonic, float gain,
                        Vector* traced) {
  const RunSize sized = gi.runs.size(rc, ask);
  const int samples = sized.count;
  const bool adaptive = sized.adaptive;
  const Vector normal = unitNormal(rc);
  NyraContext* nrc = rc.newSpawnContext(2, Color(gain, gain, gain), rayFlagGI | 0x8000, normal);
  nrc->sampleSplit = SampleRuns::splitOf(rc, samples);
  const Matrix frame = makeNormalMatrix(normal);
  const double bias = rc.services ? rc.services->rayBias : 1e-4;
  // Only an adaptive run reads the path's weight (to end early).
  const float pathWeight = adaptive ? std::max(rc.rayWeight.maxComponentValue(), 1e-6f) : 1.0f;
  const uint32_t base = mixGISeed(rc.dmcSeed, uint32_t(rc.giDepth) << 16 | uint32_t(rc.rayLevel));
  const uint32_t start = DMCSampler::runStart(rc, samples);
  const double offsetU = dmc::offset(rc.dmcSeed, kGISequence, 0), offsetV = dmc::offset(rc.dmcSeed, kGISequence, 1);
  const float paths = float(std::max(rc.cameraSamples, 1)) * nrc->sampleSplit;
  // Once the cache is built, with adaptive sampling, its directions steer the rays.
  SteeringLobe lobe;
  bool steered = false;
  if (steers() && cacheReady && !recording.load(std::memory_order_relaxed)) {
    const double p[3] = {rc.point.x, rc.point.y, rc.point.z};
    Vector mean;
    steered = cache->meanDirection(p, normal, mean) && lobe.aim(mean, normal);
  }
  double inverseDistances = 0.0;
  int count = 0;
  if (traced) *traced = Vector(0.0f, 0.0f, 0.0f);
  auto trace = [&](int i, bool&) {
    const uint32_t index = start + uint32_t(i);
    float u = dmc::valueAt(offsetU, index, 0);
    const float v = dmc::valueAt(offsetV, index, 1);
    bool fromLobe = false;
    if (steered) {
      fromLobe = u >= kCosineShare;
      u = std::min(fromLobe ? (u - kCosineShare) / (1.0f - kCosineShare) : u / kCosineShare,
                   std::nextafter(1.0f, 0.0f));
    }
    Vector d;
    float z, weight = 1.0f;
    if (fromLobe) {
      d = lobe.sample(u, v);
      z = dot(d, normal);
    } else {
      // Single precision is ample for a direction, and its sine and cosine take half the time.
      const float r = std::sqrt(u), phi = float(2.0 * M_PI) * v;
      z = std::sqrt(std::max(0.0f, 1.0f - u));
      d = frame * Vector(r * std::cos(phi), r * std::sin(phi), z);
    }
    if (steered) {
      // The densities over the uniform hemisphere's: the cosine lobe's is 2z.
      const float cosine = 2.0f * std::max(z, 0.0f);
      const float mixture = kCosineShare * cosine + (1.0f - kCosineShare) * lobe.density(d);
      weight = mixture > 0.0f ? cosine / mixture : 0.0f;
    }
    Color c(0.0f, 0.0f, 0.0f);
    ++count;
    if (dot(d, rc.gnormal) > 0.0f && weight > 0.0f) {
      nrc->dmcSequence = int(kGISequence);
      nrc->dmcSample = int(pathIndex(index, paths, base));
      nrc->dmcDimension = 0;
      nrc->dmcSeed = base;
      // A light met weighs itself against its own samples by the cosine lobe's density, which the
      // diffuse BRDF's weights of those samples take, also for a steered ray: the two weights then
      // sum to one in every direction, and the steering's density is in `weight`.
      nrc->rayProb = 2.0f * z;
      nrc->origin = rc.point;
      c = nrc->traceUnitDir(d, bias, tmax) * weight;
      if (traced) *traced = d;
      if (harmonic && nrc->hasHit && nrc->hitDistance > 0.0) inverseDistances += 1.0 / nrc->hitDistance;
    }
    return c;
  };
  const Color c =
      gi.runs.run(samples, adaptive, pathWeight, dmc::runKey(rc.dmcSeed, kGISequence, start), trace, [](float) {});
  nrc->releaseContext();
  if (harmonic) *harmonic = inverseDistances > 0.0 ? float(std::min(1e18, double(count) / inverseDistances)) : 1e18f;
  return c;
}

// One bounce of a path beyond the primary one: a single ray. Past the first bounces the path goes
// on by chance, with odds of the square root of its weight (the reflectances it met, as the
// surfaces' BRDFs weigh them in, times what earlier odds raised it by; at most 1, at least
// kRouletteFloor): a dim path ends soon, one that reflects most of its light goes on. The ray
// that goes on brings its light raised by the inverse of the odds, and raises its path's weight
// as much, so that the estimate stays unbiased and the next odds read the weight as it counts.
Color GIEngine::bruteForce(const NyraContext& rc, int engineDepth, Vector* traced) {
  if (traced) *traced = Vector(0.0f, 0.0f, 0.0f);
  if (rc.giDepth >= engineDepth) return Color(0.0f, 0.0f, 0.0f);
  const double tmax = std::min(gi.rayDistance, rc.services ? rc.services->maxRayDistance : 1e18);
  if (rc.giDepth >= kRouletteDepth) {
    const float keep = std::max(kRouletteFloor, std::sqrt(std::max(rc.rayWeight.maxComponentValue(), 0.0f)));
    if (keep < 1.0f) {
      if (dmc::value(rc.dmcSeed, kGISequence, DMCSampler::runStart(rc, 1), 2) >= keep) return Color(0.0f, 0.0f, 0.0f);
      return gather(rc, kPathRay, tmax, nullptr, 1.0f / keep, traced) * (1.0f / keep);
    }
  }
  return gather(rc, kPathRay, tmax, nullptr, 1.0f, traced);
}

float GIEngine::ambientOcclusion(const NyraContext& rc) {
  if (!rc.services || !(gi.aoRadius > 0.0f) || gi.aoAmount <= 0.0f) return 1.0f;
  // A plain mean of its rays, taken over the camera sample's split as every run is.
  const int n = gi.runs.size(rc, RunAsk::subdivs(gi.aoSubdivs).orOne().whole()).count;
  const Vector normal = unitNormal(rc);
  NyraContext* nrc = rc.newSpawnContext(2, Color(1.0f, 1.0f, 1.0f), rayFlagGI | rayFlagShadow, normal);
  const Matrix frame = makeNormalMatrix(normal);
  int blocked = 0, traced = 0;
  const uint32_t start = DMCSampler::runStart(rc, n);
  const double offsetU = dmc::offset(rc.dmcSeed, kAOSequence, 0), offsetV = dmc::offset(rc.dmcSeed, kAOSequence, 1);
  for (int i = 0; i < n; ++i) {
    const float u = dmc::valueAt(offsetU, start + uint32_t(i), 0);
    const float v = dmc::valueAt(offsetV, start + uint32_t(i), 1);
    const double r = std::sqrt(double(u)), phi = 2.0 * M_PI * double(v);
    const Vector d = frame * Vector(float(r * std::cos(phi)), float(r * std::sin(phi)),
                                    float(std::sqrt(std::max(0.0, 1.0 - double(u)))));
    if (!(dot(d, rc.gnormal) > 0.0f)) continue;
    ++traced;
    nrc->setRay(rc.point, d, rc.services->rayBias, double(gi.aoRadius));
    IntersectionData data;
    if (nrc->findIntersection(*nrc, data)) ++blocked;
  }
  nrc->releaseContext();
  if (traced == 0) return 1.0f;
  return 1.0f - gi.aoAmount * float(blocked) / float(traced);
}

Color GIEngine::diffuse(const NyraContext& rc) {
  const Color black(0.0f, 0.0f, 0.0f);
  if (!rc.hasHit) return black;
  const NyraParams::LightCache& lc = gi.lightCache;
  const int d = rc.giDepth;
  if (recording.load(std::memory_order_relaxed)) {
    // A cache path: one ray per bounce to the cache's depth; every bounce counts as secondary.
    if (gi.secondaryMultiplier == 0.0f) return black;
    Vector dir;
    const Color c = bruteForce(rc, lc.depth, &dir) * gi.secondaryMultiplier;
    if (rc.threadIndex >= 0 && size_t(rc.threadIndex) < sinks.size() && sinks[size_t(rc.threadIndex)]) {
      const Vector n = unitNormal(rc);
      LightCache::Sample s{{rc.point.x, rc.point.y, rc.point.z},
                           {n.x, n.y, n.z},
                           {c.r, c.g, c.b},
                           1,
                           {dir.x, dir.y, dir.z}};
      sinks[size_t(rc.threadIndex)]->push_back(s);
    }
    return c;
  }
  const int engine = d == 0 ? gi.primaryEngine : gi.secondaryEngine;
  const float mult = d == 0 ? gi.primaryMultiplier : gi.secondaryMultiplier;
  // Secondary engine 0 is none; primary engine 0 the irradiance map.
  if ((d > 0 && engine == 0) || mult == 0.0f) return black;
  Color c;
  // A BRDF that takes no GI engine gathers for itself, and places no irradiance-map samples.
  const bool gathersItself = d == 0 && (rc.shadingFlags & shadingFlagBruteForceGI);
  if (gathersItself && engine == giIrradianceMap && rc.passKind == 3) return black;
  if (d == 0) {
    bool found = false;
    if (gathersItself) {
      // Gathered below, as where no engine answers.
    } else if (engine == giLightCache && cacheReady && !directionsOnly()) {
      const double p[3] = {rc.point.x, rc.point.y, rc.point.z};
      found = cache->lookup(p, unitNormal(rc), true, int(lc.filter_type), lc.filter_samples, lc.filter_size, c);
    } else if (engine == giPhotonMap) {
      if (rc.services && rc.services->photons) {
        c = rc.services->photons->globalLight(rc);
        found = true;
      }
    } else if (engine == giIrradianceMap) {
      if (IrradianceMap* map = maps ? maps->get(mapIndex) : nullptr) {
        NyraContext& hit = const_cast<NyraContext&>(rc);
        const NyraParams::IrradianceMap& im = gi.irradianceMap;
        // Detail enhancement: where the samples' rays found surfaces within the detail radius
        // (pixels of the hit's footprint, or world units), the image gathers for itself.
        const double detail = im.detail_scale == 1 ? double(im.detail_radius) : im.detail_radius * pixelFootprint(rc);
        if (im.detail_enhancement && rc.passKind != 3 && double(map->sampleDistance(hit)) < detail) {
          c = gatherPrimary(rc, std::max(1, int(std::lround(im.subdivs * im.detail_subdivs_mult))));
        } else {
          // The map sets the context's pass kind for a sample's rays and restores it.
          c = map->lookup(hit, mapOwner.get(), 0.0f, nullptr, 0);
        }
        found = true;
      }
    }
    if (!found) {
      if (gi.depth <= 0) return black;
      c = gatherPrimary(rc, gi.subdivs);
    }
  } else if (engine == giPhotonMap && rc.services && rc.services->photons) {
    // Near a corner (the ray that found this hit was short against the photons' search distance)
    // a few bounces are traced instead.
    const PhotonMaps& photons = *rc.services->photons;
    const double corner = double(gi.photonMap.retrace_corners) * photons.globalSearchDistance();
    if (rc.hitDistance < corner && d < gi.depth)
      c = bruteForce(rc, gi.depth);
    else
      c = photons.globalLight(rc);
  } else {
    c = bruteForce(rc, gi.depth);
  }
  c *= mult;
  if (d == 0) {
    if (gi.aoOn) c *= ambientOcclusion(rc);
    c = correct(c);
    if (maps && rc.passKind == 3 && engine == giIrradianceMap) maps->showLight(rc, c);
  }
  return c;
}

int GIEngine::gatheringDepth() const {
  if (gi.depth > 0) return gi.depth;
  // At depth 0 brute force and the irradiance map trace no GI ray: the lights' samples carry their
  // light whole. The light cache and the photon map still answer camera hits.
  return gi.primaryEngine == giLightCache || gi.primaryEngine == giPhotonMap ? 1 : 0;
}

int GIEngine::firstCachedDepth() const {
  if (gi.secondaryEngine != giLightCache) return 1;
  // The cache answers the hits of primary GI rays when it holds their direct light, unless GI rays
  // take glossy reflections: those depend on where a ray comes from, and a point holds their mean.
  if (!gi.lightCache.store_direct_light || gi.reflectCaustics) return 2;
  // Likewise where GI rays pass through glass (its surfaces gather no diffuse light, and the cache
  // does not answer there): what they bring through it lights the surfaces around in sharp
  // patterns, which the points of a primary hit blur (by 1 % in the room of
  // examples/cornell_room.py with clear boxes), while past that hit it weighs little.
  return gi.refractCaustics && cache && cache->holdsUngathered() ? 2 : 1;
}

bool GIEngine::directLightInMap(const NyraContext& rc) const {
  if (!photonDirect || rc.photon || rc.giDepth < 1 || !(rc.rayFlags & rayFlagGI) || (rc.rayFlags & rayFlagShadow))
    return false;
  if (recording.load(std::memory_order_relaxed) || !rc.services || !rc.services->photons) return false;
  // Where diffuse traces a corner again, the lights light the hit.
  const double corner = double(gi.photonMap.retrace_corners) * rc.services->photons->globalSearchDistance();
  return !(rc.hitDistance < corner && rc.giDepth < gi.depth);
}

bool GIEngine::answerHit(NyraContext& rc) {
  // Show samples: a camera ray's hit by one of the irradiance map's samples is white.
  if (maps && gi.irradianceMap.show_samples && rc.rayLevel == 0 && rc.passKind != 3 && !rc.photon &&
      (rc.rayFlags & rayFlagCamera) && !(rc.rayFlags & rayFlagShadow))
    if (IrradianceMap* map = maps->get(mapIndex); map && map->nearestSample(rc) < kShownSample * pixelFootprint(rc)) {
      rc.result.color = Color(1.0f, 1.0f, 1.0f);
      rc.result.transparency.makeZero();
      rc.result.alpha = Color(1.0f, 1.0f, 1.0f);
      rc.result.alphaTransparency.makeZero();
      return true;
    }
  if (recording.load(std::memory_order_relaxed)) {
    // A cache path's camera ray: its hit is shaded as a GI ray's, since its point answers GI rays.
    if ((rc.rayFlags & rayFlagCamera) && !(rc.rayFlags & rayFlagShadow)) rc.rayFlags |= rayFlagGI;
    return false;
  }
  // With its directions only, the cache answers no hit: GI is traced to its depth.
  if (rc.photon || !cacheReady || directionsOnly()) return false;
  const int flags = rc.rayFlags;
  if (flags & rayFlagShadow) return false;
  const NyraParams::LightCache& lc = gi.lightCache;
  const bool gathered = (flags & rayFlagGI) && rc.giDepth >= firstCachedHit;
  const bool glossy = lc.use_for_glossy_rays && (flags & rayFlagGlossy) && rc.rayLevel > 0;
  if ((!gathered && !glossy) || onLightSurface(rc)) return false;
  const double p[3] = {rc.point.x, rc.point.y, rc.point.z};
  Color c;
  if (!cache->lookup(p, unitNormal(rc), false, int(lc.filter_type), lc.filter_samples, lc.filter_size, c, true))
    return false;
  rc.result.color = c;
  rc.result.transparency.makeZero();
  rc.result.alpha = Color(1.0f, 1.0f, 1.0f);
  rc.result.alphaTransparency.makeZero();
  return true;
}

void GIEngine::shadedHit(const NyraContext& rc) {
  if (!recording.load(std::memory_order_relaxed) || !rc.hasHit) return;
  // GI rays' hits, the camera rays' among them (answerHit): not those of the rays a BRDF traces
  // for the eye.
  if ((rc.rayFlags & rayFlagShadow) || !(rc.rayFlags & rayFlagGI)) return;
  if (rc.threadIndex < 0 || size_t(rc.threadIndex) >= sinks.size()) return;
  std::vector<LightCache::Sample>* out = sinks[size_t(rc.threadIndex)];
  if (!out || onLightSurface(rc)) return;
  const Color& c = rc.result.color;
  const Vector n = unitNormal(rc);
  if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b)) return;
  out->push_back(LightCache::Sample{{rc.point.x, rc.point.y, rc.point.z},
                                    {n.x, n.y, n.z},
                                    {c.r, c.g, c.b},
                                    0,
                                    {0.0f, 0.0f, 0.0f}});
}

namespace {

// The counts that fromRecord clamped (g) of the engines in use (engines: the engine's settings).
void logGIClamps(const NyraSequenceData& s, const GISettings& g, const GISettings& engines, bool cacheUsed,
                 bool mapUsed) {
  ProgressCallback* p = s.progress;
  if (engines.primaryEngine == giBruteForce || engines.secondaryEngine == giBruteForce) {
    logClampedCount(p, "SettingsDMCGI subdivs", s.gi.dmcgi_subdivs, g.subdivs);
    logClampedCount(p, "SettingsDMCGI depth", s.gi.dmcgi_depth, g.depth);
  }
  // The primary gather's rays.
  if (engines.primaryEngine == giBruteForce) logClampedSubdivsSamples(p, "SettingsDMCGI", g.subdivs, g.runs);
  if (engines.primaryEngine == giIrradianceMap)
    logClampedSubdivsSamples(p, "SettingsIrradianceMap", g.irradianceMap.subdivs, g.runs);
  if (g.aoOn) logClampedCount(p, "SettingsGI ao_subdivs", s.gi.extra_int_2, g.aoSubdivs);
  logClampedCount(p, "SettingsDMCSampler adaptive_min_samples", s.dmcSampler.adaptive_min_samples,
                  g.runs.minSamples);
  if (cacheUsed) {
    const NyraParams::LightCache &asked = s.lightCache, &used = g.lightCache;
    logClampedCount(p, "SettingsLightCache subdivs", int(asked.subdivs), used.subdivs);
    logClampedCount(p, "SettingsLightCache depth", asked.depth, used.depth);
    logClampedCount(p, "SettingsLightCache filter_samples", asked.filter_samples, used.filter_samples);
    logClampedCount(p, "SettingsLightCache prefilter_samples", asked.prefilter_samples, used.prefilter_samples);
    logClampedCount(p, "SettingsLightCache num_passes", asked.num_passes, used.num_passes);
    logClampedCount(p, "SettingsLightCache min_paths_per_sample", asked.min_paths_per_sample,
                    used.min_paths_per_sample);
  }
  if (mapUsed) {
    const NyraParams::IrradianceMap &asked = s.irradianceMap, &used = g.irradianceMap;
    logClampedCount(p, "SettingsIrradianceMap subdivs", asked.subdivs, used.subdivs);
    logClampedCount(p, "SettingsIrradianceMap interp_samples", asked.interp_samples, used.interp_samples);
    logClampedCount(p, "SettingsIrradianceMap min_rate", asked.min_rate, used.min_rate);
    logClampedCount(p, "SettingsIrradianceMap max_rate", asked.max_rate, used.max_rate);
    if (p && (asked.interpolation_mode < 0 || asked.interpolation_mode > kInterpolateVoronoi))
      p->logWarning("SettingsIrradianceMap interpolation_mode %i is no mode; the weighted average (0) is used",
                    asked.interpolation_mode);
    if (p && (asked.lookup_mode < 0 || asked.lookup_mode > kLookupDensity))
      p->logWarning("SettingsIrradianceMap lookup_mode %i is no mode; the density-based look-up (3) is used",
                    asked.lookup_mode);
  }
}

}  // namespace

void configureGI(ShadingServices* services, const NyraSequenceData* sequence) {
  if (!services) return;
  delete services->gi;
  services->gi = nullptr;
  services->giOn = 0;
  configurePhotonMaps(services, nullptr, false);
  if (!sequence) return;
  bool on = false;
  const GISettings settings = GISettings::fromRecord(*sequence, on);
  if (!on) {
    configurePhotonMaps(services, sequence, false);
    return;
  }
  services->gi = new GIEngine(settings, sequence->progress);
  const GISettings& g = services->gi->settings();
  logGIClamps(*sequence, settings, g, services->gi->usesLightCache(), services->gi->usesIrradianceMap());
  services->giOn = 1;
  services->maxDiffuseDepth = services->gi->gatheringDepth();
  // GI rays are spawned one level deeper each bounce; the bounce limits are the engines' own.
  services->maxRayLevel = std::max(services->maxRayLevel, services->maxRayLevel + std::max(g.depth, g.lightCache.depth));
  services->mtl.reflectCaustics = g.reflectCaustics;
  services->mtl.refractCaustics = g.refractCaustics;
  configurePhotonMaps(services, sequence, g.primaryEngine == giPhotonMap || g.secondaryEngine == giPhotonMap);
  if (services->photons) services->photons->keepDirectLight(services->gi->photonsHoldDirectLight());
  if (services->gi->usesIrradianceMap()) {
    if (!services->irradianceMaps) services->irradianceMaps = new IrradianceMapRegistry();
    services->gi->registerIrradianceMap(services->irradianceMaps, sequence->renderThreadCount());
    services->irradianceMaps->showPasses(g.irradianceMap.show_calc_phase != 0);
    services->irradianceMaps->randomizePasses(g.irradianceMap.randomize_samples != 0);
    services->irradianceMaps->showDirectLight(g.irradianceMap.show_direct_light != 0);
    services->irradianceMaps->useCameraPath(g.irradianceMap.multiple_views != 0);
  }
}

int GIEngine::prepareFrame(NyraRenderer* renderer, std::vector<NyraContext>& contexts, ThreadManager* threads,
                           ProgressCallback* progress, int width, int height, ClientShare* share, PathFeed* feed) {
  // The image's buckets, as the renderer cuts them: the order's size (or its columns and rows),
  // else the sequence's square buckets.
  imageWidth = std::max(1, width);
  imageHeight = std::max(1, height);
  if (const NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr) {
    bucketWidth = bucketHeight = sequence->bucketSize > 0 ? sequence->bucketSize : 64;
    if (sequence->regionsGenerator && sequence->regionsSizeX > 0 && sequence->regionsSizeY > 0) {
      bucketWidth = sequence->regionsMode == 1 ? (imageWidth + sequence->regionsSizeX - 1) / sequence->regionsSizeX
                                               : sequence->regionsSizeX;
      bucketHeight = sequence->regionsMode == 1 ? (imageHeight + sequence->regionsSizeY - 1) / sequence->regionsSizeY
                                                : sequence->regionsSizeY;
    }
  }
  if (!cacheUsed || !renderer || contexts.empty() || !threads) return 1;
  const NyraParams::LightCache& lc = gi.lightCache;
  const float fov = renderer->getFrameData().fov;
  if (!cache) cache = std::make_unique<LightCache>(lc.sample_size, lc.world_scale != 0, Vector(0.0f, 0.0f, 0.0f), fov);
  cache->setMinSamples(uint32_t(lc.min_paths_per_sample));
  cache->steerRays(steers());
  if (lc.mode == 2) {
    std::string error;
    if (lc.file.empty()) {
      error = "no light cache file is set";
    } else if (cache->load(lc.file, error)) {
      if (progress) progress->logInfo("Light cache: %zu points read from \"%s\"", cache->size(), lc.file.c_str());
      cacheReady = true;
      firstCachedHit = firstCachedDepth();
      return 1;
    }
    if (progress) progress->logError("Light cache: %s; the cache is computed instead", error.c_str());
  }
  // Fly-through keeps the points of earlier frames and adds to them.
  if (lc.mode != 1) cache->clear();
  cacheReady = false;
  if (!sharesPaths()) {
    share = nullptr;
    feed = nullptr;
  }
  const int result = buildCache(renderer, contexts, threads, progress, width, height, share, feed);
  if (!result) return 0;
  cacheReady = cache->size() > 0;
  firstCachedHit = firstCachedDepth();
  if (lc.auto_save && !lc.auto_save_file.empty()) {
    if (cache->save(lc.auto_save_file)) {
      if (progress) progress->logInfo("Light cache: saved to \"%s\"", lc.auto_save_file.c_str());
    } else if (progress) {
      progress->logError("Light cache: cannot write \"%s\"", lc.auto_save_file.c_str());
    }
  }
  return 1;
}

namespace {

// The cache's camera path k of the frame, traced from the context (its hits go where the
// thread's sink says).
void traceCachePath(NyraRenderer* renderer, const NyraContext& context, int k, int frame, int width, int height) {
  NyraContext rc = context;
  rc.channels = nullptr;
  rc.fragment = nullptr;
  rc.cameraSample = 0;
  rc.cameraSamples = 1;
  rc.sampleSplit = std::numeric_limits<float>::infinity();
  rc.dmcSeed = mixGISeed(uint32_t(k), uint32_t(frame) ^ kCachePathSequence);
  const float x = dmc::value(0, kCachePathSequence, uint32_t(k), 0) * float(width);
  const float y = dmc::value(0, kCachePathSequence, uint32_t(k), 1) * float(height);
  renderer->traceScreenRay(rc, x, y);
}

bool abortedRun(int* abortWord, ProgressCallback* progress) {
  return (abortWord && __atomic_load_n(abortWord, __ATOMIC_ACQUIRE)) || (progress && progress->GetAbort());
}

// One pass of the cache's camera paths, in chunks. The chunks' samples go into the cache in path
// order, so the cache does not depend on the thread count; no path reads the cache while it is
// built, so a thread that finishes a chunk merges the finished chunks next in order (one thread at
// a time) while the others trace, and the pass's caller merges what is left once all have ended.
// The pass is one batch of the cache: once the merge falls behind, whoever brings a chunk (its
// tracing thread, a slave's worker) also finds its samples' points among those of the passes
// before, so that the one merging thread searches only the points of this pass. The first merge
// closes the batch of the pass before (placing its points among the older ones) and opens the
// pass's own, while the other threads trace; the searches wait for it.
// A distributed client's slaves take chunks too (SharedPaths); the local threads end once every
// chunk is traced, tracing the chunks a slave gave back.
class CachePathsJob : public MultiThreaded, public SharedPaths {
 public:
  NyraRenderer* renderer = nullptr;
  std::vector<NyraContext>* contexts = nullptr;
  std::vector<LightCache::Sample>** sinks = nullptr;
  LightCache* cache = nullptr;
  ProgressCallback* progress = nullptr;
  int firstPath = 0, lastPath = 0, width = 1, height = 1, frame = 0;

  explicit CachePathsJob(int chunkCount)
      : chunks(size_t(chunkCount)), found(size_t(chunkCount)), traced(size_t(chunkCount)) {}

  const char* getThreadName() override { return "light cache"; }
  void threadProc(int* abortWord, int* progressCount, int index, int) override {
    if (index < 0 || size_t(index) >= contexts->size()) return;
    int mine = 0;
    for (int chunk = nextChunk(abortWord); chunk >= 0; chunk = nextChunk(abortWord)) {
      // Room for a hit's two samples at two bounces a path: most chunks' samples fit at once.
      chunks[size_t(chunk)].reserve(4 * kPathsPerChunk);
      sinks[index] = &chunks[size_t(chunk)];
      const int begin = firstPath + chunk * kPathsPerChunk, end = std::min(lastPath, begin + kPathsPerChunk);
      for (int k = begin; k < end; ++k) traceCachePath(renderer, (*contexts)[size_t(index)], k, frame, width, height);
      sinks[index] = nullptr;
      markTraced(size_t(chunk));
      __atomic_store_n(progressCount, ++mine, __ATOMIC_RELAXED);
      // The first thread merges as the chunks come, the others once it falls behind: the cache's
      // points, which every merge reads and writes, then stay in one processor's caches.
      if (index == 0 || waiting() > 2 * long(contexts->size())) tryMerge();
    }
    // What is traced when a thread runs out of chunks is merged before the pass's caller merges
    // the rest alone.
    tryMerge();
  }

  // After the run: the chunks not merged yet, traced or left empty by an abort.
  void mergeRest() {
    std::lock_guard<std::mutex> merging(mergeLock);
    openBatch();
    for (; merged < chunks.size(); merged.fetch_add(1, std::memory_order_relaxed)) mergeChunk(merged);
  }

  bool takePaths(int& first, int& last) override {
    const int chunk = next.fetch_add(1);
    if (chunk >= int(chunks.size())) return false;
    {
      std::lock_guard<std::mutex> guard(lent);
      ++away;
    }
    first = firstPath + chunk * kPathsPerChunk;
    last = std::min(lastPath, first + kPathsPerChunk);
    return true;
  }

  bool deliverPaths(int first, int last, const char* data, size_t size) override {
    const int chunk = chunkOf(first, last);
    if (chunk < 0 || size % LightCache::kSampleBytes != 0) return false;
    std::vector<LightCache::Sample>& out = chunks[size_t(chunk)];
    out.resize(size / LightCache::kSampleBytes);
    for (LightCache::Sample& sample : out) sample = LightCache::takeSample(data);
    markTraced(size_t(chunk));
    std::lock_guard<std::mutex> guard(lent);
    --away;
    returned.notify_all();
    return true;
  }

  void returnPaths(int first, int last) override {
    const int chunk = chunkOf(first, last);
    std::lock_guard<std::mutex> guard(lent);
    if (chunk >= 0) again.push_back(chunk);
    --away;
    returned.notify_all();
  }

 private:
  // The next chunk a local thread traces: one nobody took, one a slave gave back, or (-1) none
  // once the slaves have brought back theirs; meanwhile the thread merges what they brought.
  int nextChunk(int* abortWord) {
    for (;;) {
      if (abortedRun(abortWord, progress)) return -1;
      const int chunk = next.fetch_add(1);
      if (chunk < int(chunks.size())) return chunk;
      std::unique_lock<std::mutex> guard(lent);
      if (!again.empty()) {
        const int back = again.front();
        again.pop_front();
        return back;
      }
      if (away == 0) return -1;
      guard.unlock();
      tryMerge();
      guard.lock();
      if (again.empty() && away > 0) returned.wait_for(guard, std::chrono::milliseconds(5));
    }
  }

  // The chunk a slave's run is, or -1.
  int chunkOf(int first, int last) const {
    if (first < firstPath || first >= lastPath || (first - firstPath) % kPathsPerChunk != 0) return -1;
    const int chunk = (first - firstPath) / kPathsPerChunk;
    return last == std::min(lastPath, first + kPathsPerChunk) ? chunk : -1;
  }

  // The chunks traced and not merged yet.
  long waiting() const {
    return long(tracedCount.load(std::memory_order_relaxed)) - long(merged.load(std::memory_order_relaxed));
  }
  void tryMerge() {
    std::unique_lock<std::mutex> merging(mergeLock, std::try_to_lock);
    if (merging.owns_lock()) mergeTraced();
  }
  // Under the merge lock: the pass's batch, opened after the one before is closed.
  void openBatch() {
    if (batchOpen) return;
    cache->closeBatch();
    cache->openBatch();
    batchOpen = true;
    searchable.store(true, std::memory_order_release);
  }
  // Under the merge lock: the traced chunks that follow the merged ones.
  void mergeTraced() {
    openBatch();
    for (; merged < chunks.size() && traced[merged].load(std::memory_order_acquire);
         merged.fetch_add(1, std::memory_order_relaxed))
      mergeChunk(merged);
  }
  // A chunk's samples are all there: searched, if it comes to that, and ready to merge.
  void markTraced(size_t i) {
    search(i);
    traced[i].store(true, std::memory_order_release);
    ++tracedCount;
  }
  // The points the chunk's samples fall in among the batch's older points, when more chunks wait
  // to be merged than there are threads; else the merge searches them (found stays empty).
  void search(size_t i) {
    if (!searchable.load(std::memory_order_acquire)) return;
    if (waiting() <= long(contexts->size())) return;
    const std::vector<LightCache::Sample>& samples = chunks[i];
    found[i].resize(samples.size());
    // A hit's two samples lie at one place one after the other: the first one's search answers
    // for both.
    for (size_t k = 0; k < samples.size(); ++k) {
      const bool twin = k > 0 && found[i][k - 1] != LightCache::kNone && LightCache::samePlace(samples[k], samples[k - 1]);
      found[i][k] = twin ? found[i][k - 1] : cache->nearest(samples[k]);
    }
  }
  void mergeChunk(size_t i) {
    if (found[i].size() == chunks[i].size())
      cache->addFound(chunks[i].data(), found[i].data(), found[i].size());
    else
      for (const LightCache::Sample& s : chunks[i]) cache->add(s);
    std::vector<LightCache::Sample>().swap(chunks[i]);
    std::vector<uint32_t>().swap(found[i]);
  }

  std::vector<std::vector<LightCache::Sample>> chunks;
  std::vector<std::vector<uint32_t>> found;
  std::vector<std::atomic<bool>> traced;
  std::atomic<int> next{0};
  std::mutex mergeLock;
  std::atomic<size_t> merged{0};  // written under mergeLock
  bool batchOpen = false;         // under mergeLock
  std::atomic<bool> searchable{false};
  std::atomic<size_t> tracedCount{0};
  std::mutex lent;
  std::condition_variable returned;
  int away = 0;            // chunks slaves hold, under `lent`
  std::deque<int> again;   // chunks slaves gave back, under `lent`
};

// A slave's share of its client's paths: the runs the client asks for, traced as the client
// would trace them.
class FedPathsJob : public MultiThreaded {
 public:
  NyraRenderer* renderer = nullptr;
  std::vector<NyraContext>* contexts = nullptr;
  std::vector<LightCache::Sample>** sinks = nullptr;
  PathFeed* feed = nullptr;
  int width = 1, height = 1, frame = 0;

  const char* getThreadName() override { return "light cache"; }
  void threadProc(int*, int* progressCount, int index, int) override {
    if (index < 0 || size_t(index) >= contexts->size()) return;
    std::vector<LightCache::Sample> samples;
    int first = 0, last = 0, mine = 0;
    while (feed->takePaths(first, last)) {
      samples.clear();
      sinks[index] = &samples;
      for (int k = first; k < last; ++k) traceCachePath(renderer, (*contexts)[size_t(index)], k, frame, width, height);
      sinks[index] = nullptr;
      feed->traced(first, last, samples);
      __atomic_store_n(progressCount, ++mine, __ATOMIC_RELAXED);
    }
  }
};

}  // namespace

int GIEngine::buildCache(NyraRenderer* renderer, std::vector<NyraContext>& contexts, ThreadManager* threads,
                         ProgressCallback* progress, int width, int height, ClientShare* share, PathFeed* feed) {
  const NyraParams::LightCache& lc = gi.lightCache;
  width = std::max(1, width);
  height = std::max(1, height);
  const int frame = renderer->getFrameData().currentFrame;
  sinks.assign(contexts.size(), nullptr);
  recording.store(true);
  // The eye: where the camera ray through the image's centre starts.
  {
    std::vector<LightCache::Sample> discard;
    sinks[0] = &discard;
    NyraContext rc = contexts[0];
    rc.channels = nullptr;
    rc.fragment = nullptr;
    rc.cameraSample = 0;
    rc.cameraSamples = 1;
    rc.sampleSplit = std::numeric_limits<float>::infinity();
    renderer->traceScreenRay(rc, 0.5f * float(width), 0.5f * float(height));
    sinks[0] = nullptr;
    cache->setView(Vector(float(rc.origin.x), float(rc.origin.y), float(rc.origin.z)), renderer->getFrameData().fov);
  }
  if (feed) {
    // The client's runs, then its cache, which holds every process's paths merged in order.
    if (progress) progress->logInfo("Light cache: tracing the paths the client asks for");
    FedPathsJob job;
    job.renderer = renderer;
    job.contexts = &contexts;
    job.sinks = sinks.data();
    job.feed = feed;
    job.width = width;
    job.height = height;
    job.frame = frame;
    threads->run(int(contexts.size()), &job, progress, 0);
    recording.store(false);
    sinks.clear();
    std::vector<LightCache::Point> points;
    if (!feed->takeCache(points)) {
      if (progress) progress->logInfo("Light cache: aborted");
      return 0;
    }
    cache->assign(points);
    if (progress) progress->logInfo("Light cache: %zu points from the client", cache->size());
    return 1;
  }
  const int paths = int(std::min<long long>(kMaxCachePaths, (long long)lc.subdivs * lc.subdivs));
  const int passes = std::min(std::max(lc.num_passes, (paths + kMaxPathsPerPass - 1) / kMaxPathsPerPass), paths);
  if (progress) {
    progress->SetProgTitle("Light cache");
    progress->logInfo("Light cache: tracing %i paths in %i pass(es)", paths, passes);
    progress->SetTotal(passes);
    progress->SetProgress(0);
  }
  // With the camera path the views share the paths, each a run of them in frame order.
  CameraPath path(renderer, lc.multiple_views != 0);
  const int views = path.size();
  int aborted = 0;
  for (int pass = 0; pass < passes && !aborted; ++pass) {
    const int first = int((long long)paths * pass / passes), last = int((long long)paths * (pass + 1) / passes);
    for (int view = 0; view < views && !aborted; ++view) {
      const int firstPath = std::max(first, int((long long)paths * view / views));
      const int lastPath = std::min(last, int((long long)paths * (view + 1) / views));
      if (firstPath >= lastPath) continue;
      path.use(view);
      CachePathsJob job((lastPath - firstPath + kPathsPerChunk - 1) / kPathsPerChunk);
      job.renderer = renderer;
      job.contexts = &contexts;
      job.firstPath = firstPath;
      job.lastPath = lastPath;
      job.sinks = sinks.data();
      job.cache = cache.get();
      job.progress = progress;
      job.width = width;
      job.height = height;
      job.frame = frame;
      if (share) share->openPaths(&job);
      aborted = threads->run(int(contexts.size()), &job, progress, 0);
      // No slave touches the pass from here on; what a slave still held is traced or dropped.
      if (share) share->openPaths(nullptr);
      if (progress && progress->GetAbort()) aborted = 1;
      job.mergeRest();
    }
    path.use(path.own());
    // A pass cut by an abort is not done.
    if (progress && !aborted) {
      progress->SetProgress(pass + 1);
      progress->logInfo("Light cache: pass %i of %i done, %zu points", pass + 1, passes, cache->size());
    }
  }
  // The last pass's batch: its points join the others.
  cache->closeBatch();
  recording.store(false);
  sinks.clear();
  if (aborted) {
    if (progress) progress->logInfo("Light cache: aborted");
    return 0;
  }
  if (lc.prefilter) cache->prefilter(lc.prefilter_samples);
  if (share) share->shareCache(*cache);
  return 1;
}

}  // namespace NUtils
