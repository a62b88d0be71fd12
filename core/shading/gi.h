// Indirect light: the engines the sequence record's GI settings choose (brute force and the light
// cache), ambient occlusion and the GI colour corrections. A render with GI on gets one GIEngine in
// its shading services; contexts reach it through evalDiffuse and the ray hooks below.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/shading/services.h"
#include "sdk/interfaces/nyra_api.h"
#include "sdk/math/color.h"
#include "sdk/math/vector.h"
#include "sdk/records/render_blocks.h"

namespace NUtils {

class NyraContext;
class NyraRenderer;
class NyraSequenceData;
class ProgressCallback;
class ThreadManager;
class LightCache;
class IrradianceMap;
class IrradianceMapRegistry;
class ClientShare;
class PathFeed;

// The GI engines as the record numbers them.
enum GIEngineKind { giIrradianceMap = 0, giPhotonMap = 1, giBruteForce = 2, giLightCache = 3 };

// What the engine reads from the sequence record, with the values that make no sense mended.
struct NYRA_API GISettings {
  int primaryEngine = giBruteForce;
  int secondaryEngine = giBruteForce;  // 0 (none) ends paths after the primary bounce
  float primaryMultiplier = 1.0f, secondaryMultiplier = 1.0f;
  float saturation = 1.0f, contrast = 1.0f, contrastBase = 0.5f;
  int reflectCaustics = 0, refractCaustics = 1;
  int subdivs = 8;  // brute-force rays per primary bounce: subdivs squared
  int depth = 3;    // bounce limit of brute-force paths
  int aoOn = 0, aoSubdivs = 8;
  float aoRadius = 10.0f, aoAmount = 0.8f;
  double rayDistance = 1e18;
  // The DMC sampler's sizing and adaptive ending of the GI rays' runs.
  SampleRuns runs;
  NyraParams::LightCache lightCache;
  NyraParams::IrradianceMap irradianceMap;
  NyraParams::PhotonMap photonMap;

  // From the record (GI off gives on = false).
  static GISettings fromRecord(const NyraSequenceData& s, bool& on);
};

// The light cache: points of the light that paths brought back, looked up near a surface point.
// Each point keeps what rays saw when they hit there (outgoing) and what a diffuse bounce gathered
// there (incoming), and, in memory only, where the rays of those bounces went.
class NYRA_API LightCache {
 public:
  struct Sample {
    double p[3];
    float n[3];
    float color[3];
    int incoming;
    // An incoming sample's bounce: the unit direction its ray took (0: none, as in a peer's samples).
    float dir[3];
  };
  struct Point {
    double p[3];
    float n[3];
    int level;
    float out[3];
    uint32_t outCount;
    float in[3];
    uint32_t inCount;
    // The sum of the incoming samples' directions, each weighted by its light's intensity, and the
    // sum of those weights (neither in a file or a peer's frames: 0 there).
    float dir[3];
    float dirWeight;
  };

  // The levels of points by distance (screen scale): kLevels powers of two from kMinLevel.
  static constexpr int kMinLevel = -64, kLevels = 128;

  // sampleSize in world units (worldScale) or as a share of the view's width at the point's
  // distance from the eye (screen scale, fov the horizontal field of view).
  LightCache(float sampleSize, bool worldScale, const Vector& eye, float fov);
  ~LightCache();

  void clear();
  void setView(const Vector& eye, float fov);
  // The points of another cache, in its order: this cache then answers as that one does.
  void assign(const std::vector<Point>& from);
  // Whether a point read from outside (a file, a peer) can be placed: finite, of a known level,
  // its normal about unit length.
  static bool validPoint(const Point& pt);
  // A point as the cache file and a distributed client's cache frames hold it: kPointBytes
  // appended to out, or read at p, which moves past it (the caller checked the size).
  static constexpr size_t kPointBytes = 24 + 12 + 4 + 12 + 4 + 12 + 4;
  static void putPoint(std::string& out, const Point& pt);
  static Point takePoint(const char*& p);
  // A sample as a slave sends it to its client, likewise.
  static constexpr size_t kSampleBytes = 24 + 12 + 12 + 4;
  static void putSample(std::string& out, const Sample& s);
  static Sample takeSample(const char*& p);
  // Merges a sample into the point it falls in (one within the point's radius facing the same
  // way, the nearest), or makes a new point there. A sample at the place and facing of the one
  // merged just before it (a path's hit brings its outgoing and its incoming light one after the
  // other) falls in that one's point without a search.
  void add(const Sample& s);
  // Whether two samples lie at one place, facing one way.
  static bool samePlace(const Sample& a, const Sample& b) {
    return a.p[0] == b.p[0] && a.p[1] == b.p[1] && a.p[2] == b.p[2] && a.n[0] == b.n[0] && a.n[1] == b.n[1] &&
           a.n[2] == b.n[2];
  }
  // The same merge in two steps, so that the search, a merge's cost, runs on many threads while
  // the samples still go in one by one in their order: once a batch is open, `nearest` (from any
  // number of threads at once, concurrently with addFound) answers the point a sample falls in
  // among those the cache held when the batch opened (kNone: none), and `addFound` (one thread,
  // in the samples' order) merges the sample given that answer, exactly as `add` would.
  static constexpr uint32_t kNone = ~0u;
  void openBatch();
  uint32_t nearest(const Sample& s) const;
  void addFound(const Sample& s, uint32_t found);
  void addFound(const Sample* s, const uint32_t* found, size_t count);
  void closeBatch();
  // Replaces each point's light by the mean of its `count` nearest points.
  void prefilter(int count);
  // Look-ups (light and directions) use only the points with at least this many samples on the side
  // they ask for.
  void setMinSamples(uint32_t count);
  // Whether look-ups of directions (meanDirection) are made: the look-ups' copies of the points then
  // hold, for each, the directions of the points about it.
  void steerRays(bool on);
  // The light at p (normal n): filter 0 the nearest point, 1 the mean of the `samples` nearest, 2
  // the points within `size` (scaled like the sample size) weighted by distance. False when no
  // point is near; with notThroughUngathered, also for outgoing light when the nearest point
  // gathered none (holdsUngathered), whose hit is to be shaded.
  // Look-ups may run on many threads at once, the other calls only alone.
  bool lookup(const double p[3], const Vector& n, bool incoming, int filterType, int samples, float size,
              Color& result, bool notThroughUngathered = false) const;
  // Where the bounces near p (normal n) found their light (with steerRays on; false otherwise):
  // the mean of the weighted directions of the points within two radii of the nearest point of p's
  // cell that a look-up at p may use (its length: 1 when all went one way, towards 0 as they
  // spread). False where no such point is, or none about it holds directions (a cache read or taken
  // from a peer holds none).
  bool meanDirection(const double p[3], const Vector& n, Vector& mean) const;
  size_t size() const { return points.size(); }
  // Whether some point holds outgoing light but gathered none: a surface whose light depends on
  // where it is seen from (glass, a mirror), at which look-ups of outgoing light answer nothing.
  bool holdsUngathered() const;
  const std::vector<Point>& getPoints() const { return points; }

  // The file form (see core/README.md). save answers false when the file cannot be written; load
  // answers false with a message in `error` for a file that cannot be read, is no light cache or
  // is damaged, and leaves the cache as it was.
  bool save(const std::string& path) const;
  bool load(const std::string& path, std::string& error);

 private:
  struct Grid;
  struct Fresh;
  // The level of the points at p: 0 in world scale, else the power of two of p's distance from
  // the eye (kLevels of them, from kMinLevel).
  int levelAt(const double p[3]) const;
  void cellOf(int level, const double p[3], int64_t c[3]) const;
  // The radius of the points of a level.
  double unitOf(int level) const { return units[size_t(level - kMinLevel)]; }
  // The nearest point of the level nearer than sqrt(bestD) to s facing its way among the points of
  // `cells` (the first of equals in the search's order), bestD then its squared distance; kNone.
  uint32_t nearestAt(const Grid& cells, int level, const Sample& s, double& bestD) const;
  // The same among the open batch's own points.
  uint32_t nearestFresh(int level, const Sample& s, double& bestD) const;
  // Adds the sample's light to the point's.
  static void accumulate(Point& pt, const Sample& s);
  // Whether s lies where the last merged sample lay, facing its way: it falls in that one's point.
  bool followsLast(const Sample& s) const;
  void mergeInto(uint32_t point, const Sample& s);
  // A new point at the sample, in the grid (in an open batch, among the batch's own).
  void insertPoint(const Point& pt);
  // Point `index` into the grid's cell.
  void placeInGrid(uint32_t index);
  template <class F>
  void forCells(const Grid& cells, int level, const double p[3], double reach, F&& f) const;
  template <class Table, class F>
  void forRadiusCells(const Table& cells, int level, const double p[3], F&& f) const;
  struct Lit;
  template <class F>
  void forNearLit(int level, bool incoming, const double p[3], double reach, F&& f) const;
  // f(point, squared distance) for each point a look-up at p (normal n) within reach may use, on
  // the side it asks for: of the levels within reach, facing n, its plane near p, of enough samples.
  template <class F>
  void forLookedUp(const double p[3], const Vector& n, bool incoming, double reach, F&& f) const;
  // The same once the look-ups' copies are made (packLookUps).
  template <class F>
  void forPackedLookedUp(const double p[3], const Vector& n, bool incoming, double reach, F&& f) const;
  // Makes the look-ups' copies of the points, after a change, with the steering's directions.
  void packLookUps() const;

  float sampleSize;
  bool worldScale;
  uint32_t minSamples = 0;
  bool steers = false;
  double eye[3];
  float fov;
  // The radius of each level's points, made by setView.
  double units[kLevels] = {};
  std::vector<Point> points;
  std::unique_ptr<Grid> grid;
  // While a batch is open: its own points, apart (the grid holds those from before it), and the
  // index of its first point (kNone: no batch).
  std::unique_ptr<Fresh> fresh;
  uint32_t batchStart = kNone;
  // The last merged sample and the point it went into (kNone: none since the points last changed
  // otherwise).
  Sample last{};
  uint32_t lastPoint = kNone;
};

// A render's indirect light. Thread-safe for shading once configured; prepareFrame runs on the
// render thread between frames.
class NYRA_API GIEngine {
 public:
  explicit GIEngine(const GISettings& settings, ProgressCallback* log = nullptr);
  ~GIEngine();
  GIEngine(const GIEngine&) = delete;
  GIEngine& operator=(const GIEngine&) = delete;

  const GISettings& settings() const { return gi; }

  // The light arriving at the hit of rc as a diffuse surface gathers it (the caller multiplies it
  // by its diffuse colour): the engine of the context's GI depth, the multiplier, and at the
  // primary bounce ambient occlusion, saturation and contrast.
  Color diffuse(const NyraContext& rc);
  // Called for a ray's hit before it is shaded: answers true when the light cache gave the hit's
  // result (rc.result set), so the hit is not shaded. While the cache is built it gives a camera
  // ray's hit the GI flag: the hit is shaded as the GI rays that its point answers see it.
  bool answerHit(NyraContext& rc);
  // Called after a hit was shaded: while the cache is built, keeps what the hit sent back.
  void shadedHit(const NyraContext& rc);
  // Where a GI ray ends: the distance limit of its ray.
  double rayLimit() const { return gi.rayDistance; }

  // Before a frame's image: builds (or loads) the light cache when an engine uses it, tracing the
  // paths through the renderer's camera on its render threads (contexts: one per thread).
  // Answers 0 when the render was aborted meanwhile. A distributed client's slaves (share) trace
  // runs of its paths and get its cache; a slave (feed) traces what its client asks and renders
  // with the client's cache (both when sharesPaths()).
  int prepareFrame(NyraRenderer* renderer, std::vector<NyraContext>& contexts, ThreadManager* threads,
                   ProgressCallback* progress, int width, int height, ClientShare* share = nullptr,
                   PathFeed* feed = nullptr);
  // Whether a frame's cache is traced from one view, paths that other processes can share.
  bool sharesPaths() const { return cacheUsed && gi.lightCache.mode != 2 && gi.lightCache.multiple_views == 0; }
  // Whether a frame needs the cache; whether it holds points now.
  bool usesLightCache() const { return cacheUsed; }
  // The GI depths below which a hit gathers GI rays that see the lights (the shading points whose
  // light samples share the lights with them): none where the primary engine traces no bounce.
  int gatheringDepth() const;
  bool lightCacheReady() const { return cacheReady; }
  LightCache* getLightCache() { return cache.get(); }

  // With the irradiance map as the primary engine: registers the engine's map with the render's
  // registry (its prepass then places the samples; threads: the render threads that look up).
  void registerIrradianceMap(IrradianceMapRegistry* registry, int threads);
  bool usesIrradianceMap() const { return gi.primaryEngine == giIrradianceMap; }
  // Whether the lights' direct light at rc's hit is left out because the photon map that answers
  // the hit's diffuse light holds it (the photon map's store_direct_light).
  bool directLightInMap(const NyraContext& rc) const;
  bool photonsHoldDirectLight() const { return photonDirect; }

 private:
  class MapOwner;
  friend class MapOwner;
  // The primary bounce gathered by rays: rays with the brute-force settings, or those of the
  // irradiance map's samples (subdivs squared, before the DMC sampler's multiplier).
  // harmonic, when given: the harmonic mean of the rays' hit distances (1e18 when none hit).
  Color gatherPrimary(const NyraContext& rc, int subdivs, float* harmonic = nullptr);
  // The rays of the run `ask` asks for (sized by the GI settings' SampleRuns::size); gain: the
  // factor the rays add to the path's weight (a roulette's survivors carry its inverse odds).
  // traced, when given: the unit direction of the run's last ray (0 when none left).
  Color gather(const NyraContext& rc, const RunAsk& ask, double tmax, float* harmonic = nullptr, float gain = 1.0f,
               Vector* traced = nullptr);
  Color bruteForce(const NyraContext& rc, int engineDepth, Vector* traced = nullptr);
  // Whether the cache steers GI rays, and whether its light is left unused (its directions only).
  bool steers() const { return gi.lightCache.adaptive_sampling != 0; }
  bool directionsOnly() const { return steers() && gi.lightCache.adaptive_dirs_only != 0; }
  // The first GI depth whose ray hits the cache answers, by the settings and the points the cache
  // holds.
  int firstCachedDepth() const;
  float ambientOcclusion(const NyraContext& rc);
  Color correct(const Color& c) const;
  int buildCache(NyraRenderer* renderer, std::vector<NyraContext>& contexts, ThreadManager* threads,
                 ProgressCallback* progress, int width, int height, ClientShare* share, PathFeed* feed);

  GISettings gi;
  bool cacheUsed = false;
  // The first GI depth whose ray hits the cache answers.
  int firstCachedHit = 1;
  std::atomic<bool> recording{false};
  bool cacheReady = false;
  std::unique_ptr<LightCache> cache;
  // Per render thread while the cache is built: where the thread's hits go (null: nowhere).
  std::vector<std::vector<LightCache::Sample>*> sinks;
  ProgressCallback* messages = nullptr;
  std::unique_ptr<MapOwner> mapOwner;
  IrradianceMapRegistry* maps = nullptr;
  int mapIndex = -1;
  // The frame's image and its buckets (the irradiance map's bucket mode).
  int imageWidth = 1, imageHeight = 1, bucketWidth = 64, bucketHeight = 64;
  // Whether the global photon map holds the direct light its secondary bounces take.
  bool photonDirect = false;
};

class ShadingServices;
struct IrradianceSample;

// The irradiance map a renderer keeps from its last render (the current map): the GI engine's
// last map, kept after the render with dont_delete. Forgotten with the renderer.
NYRA_API std::vector<IrradianceSample> keptIrradianceMap(const NyraRenderer* renderer);
NYRA_API void keepIrradianceMap(const NyraRenderer* renderer, std::vector<IrradianceSample> samples);
NYRA_API void forgetKeptIrradianceMap(const NyraRenderer* renderer);

// Writes a whole file through a ".part" file renamed over it; false when it cannot be written.
NYRA_API bool writeFileReplacing(const std::string& path, const char* data, size_t size);

// The GI files' values in the machine's (little-endian) order: appended to out, and read at p,
// which moves past them (the caller checked the size).
template <class T>
void putFileValue(std::string& out, const T& v) {
  char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.append(b, sizeof(T));
}
template <class T>
T takeFileValue(const char*& p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  p += sizeof(T);
  return v;
}

// The seed of a GI path made from two words (a path's seed and a sample, say), well mixed.
inline uint32_t mixGISeed(uint32_t a, uint32_t b) {
  uint64_t h = (uint64_t(a) << 32 | b) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return uint32_t(h);
}

// Gives the services the engine the sequence record's GI settings ask for (none while GI is off)
// and the switches that go with it: GI on, the diffuse depth, the caustics switches. Called after
// the settings plug-ins wrote the record.
NYRA_API void configureGI(ShadingServices* services, const NyraSequenceData* sequence);

}  // namespace NUtils
