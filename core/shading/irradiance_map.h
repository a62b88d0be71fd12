// Irradiance maps: per-render caches of light gathered at sparse shading points and interpolated
// between them. An owner (a BRDF plug-in) registers with the renderer for one render; before each
// frame's image the core runs a prepass of camera rays in which the owner's look-ups place samples,
// computed by the owner's IrradianceSampler; the image's look-ups then interpolate them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/interfaces/nyra_api.h"
#include "sdk/math/color.h"

namespace NUtils {

class NyraContext;
class NyraRenderer;
class ProgressCallback;
class ThreadManager;

// One sample of a map. The sampler that computes it writes the packed colour, the three cleared
// words and the distance; the map writes the rest.
struct IrradianceSample {
  float position[3];    // where the sample lies (the hit point)
  float point[3];       // a second point: the hit point, unless the sampler writes another
  float radius;         // how far from position the sample is used
  uint32_t irradiance;  // the colour packed by packIrradiance
  float normal[3];      // the shading normal, facing the ray
  int pass;             // the prepass pass that placed it (0 the coarsest)
  uint32_t cleared[3];  // cleared by the samplers
  float color[3];       // the colour the sampler answered
  uint32_t reserved;
  float distance;  // 1e18 from the samplers
  float dir[3];    // the direction of the ray that hit the point
  uint32_t reserved2;
};
static_assert(sizeof(IrradianceSample) == 96, "the sample record's layout");
static_assert(offsetof(IrradianceSample, irradiance) == 28 && offsetof(IrradianceSample, cleared) == 48 &&
                  offsetof(IrradianceSample, distance) == 76,
              "the words the samplers write");

// A shared-exponent colour: signed 8-bit mantissas of red, green and blue in bits 0-23, the
// exponent e of the largest magnitude (frexp) plus 128 in bits 24-31; a channel is mantissa x
// 2^e / 128. Colours whose largest magnitude is below 1e-32 (and NaN) pack to 0.
NYRA_API uint32_t packIrradiance(const Color& c);
NYRA_API Color unpackIrradiance(uint32_t word);
// What a sampler writes into a record: the packed colour, the cleared words, the distance 1e18.
NYRA_API void writeIrradianceRecord(IrradianceSample& sample, const Color& c);

// What computes a sample: the light gathered at rc's point (filter-free), filling the record when
// one is given. `data` is reserved (0).
class IrradianceSampler {
 public:
  virtual ~IrradianceSampler() = default;
  virtual Color getIrradiance(NyraContext& rc, int data, IrradianceSample* sample) = 0;
  virtual float getSampleProbability() { return 0.0f; }
};

// Called once per sample of a map's enumeration; 0 ends it.
class EnumIrradianceSamplesCallback {
 public:
  virtual ~EnumIrradianceSamplesCallback() = default;
  virtual int enumSample(IrradianceSample* sample) = 0;
};

// The set-up record of a map, 22 words. The core reads the thresholds, the interpolation count
// and the rates; the other words are kept as given.
struct IrradianceMapSettings {
  float colorThreshold = 0.25f;   // relative spread of the colours a point may interpolate
  float normalThreshold = 0.4f;   // angle (radians) between the normals of a point and a sample
  float reserved2 = 0.0f;
  float reserved3 = 0.8f;
  int reserved4 = 0;
  int interpSamples = 20;  // the nearest samples a look-up interpolates
  int reserved6 = 15;
  int reserved7 = 1;
  int reserved8 = 0;
  int reserved9 = 2;
  int reserved10 = 0;
  int reserved11 = 0;
  int reserved12 = 1;
  int minRate = -1;  // prepass rates: a rate r places camera rays 2^-r pixels apart
  int maxRate = 1;
  int reserved15[7] = {0, 0, 0, 0, 0, 0, 0};
};
static_assert(sizeof(IrradianceMapSettings) == 22 * 4, "22 words");

// A map. Look-ups may come from every render thread at once.
class NYRA_API IrradianceMap {
 public:
  virtual ~IrradianceMap() = default;
  // threads: the render threads that will look up; answers 1 (0 for a thread count below 1).
  virtual int init(int threads, const IrradianceMapSettings& settings, int flags) = 0;
  // The colour at rc's hit: interpolated from the samples that reach it. In the prepass (pass
  // kind 3) a point that the samples do not cover well gets a new sample from the sampler; in
  // the image a point that no sample reaches asks the sampler without keeping the answer.
  // exponent: the lobe's (0 or below for a wide one), which narrows the normals that agree.
  // filter: the colour the caller multiplies the answer by (may be null).
  virtual Color lookup(NyraContext& rc, IrradianceSampler* sampler, float exponent, const Color* filter,
                       int flags) = 0;
  // No sample is added after this; flags are reserved (0x7FFF).
  virtual void finish(int flags) = 0;
  // With a null callback the number of samples; otherwise the callback for each sample, in the
  // order they were placed, and the number visited.
  virtual int enumSamples(int flags, EnumIrradianceSamplesCallback* callback) = 0;
  virtual const IrradianceMapSettings& getSettings() const = 0;

  // The prepass (the core's): a pass of camera rays `step` pixels apart begins; the samples
  // placed during it are kept in the order of their keys (the image positions), so the map does
  // not depend on the thread count.
  virtual void beginPass(float step) = 0;
  virtual void endPass() = 0;
  // Samples made elsewhere (a map read from a file), kept in the order given and used at once;
  // answers how many were kept (none after finish, and none by maps that keep only their own).
  virtual int addSamples(const IrradianceSample*, int) { return 0; }
  // The smallest distance word of the samples that reach rc's hit (1e18 where none does).
  virtual float sampleDistance(NyraContext&) { return 1e18f; }
  // How far from rc's hit the nearest of the samples that reach it lies (1e18 where none does).
  virtual double nearestSample(NyraContext&) { return 1e18; }
};

// How a look-up picks its samples among those that reach the hit: the `interpSamples` nearest
// (nearest); up to a quarter of them nearest in each quadrant of the hit's tangent plane
// (quad-balanced); every one (overlapping); the `interpSamples` heaviest, of weight 1 - distance /
// radius (density-based: the radii follow the samples' density).
enum IrradianceLookup { kLookupNearest = 0, kLookupQuadBalanced = 1, kLookupOverlapping = 2, kLookupDensity = 3 };
// How it combines them: their mean weighted by 1 - distance / radius (weighted average); the value
// at the hit of the plane fitted to their colours over the tangent plane by least squares with
// those weights, kept within their colours (least squares); inside the triangle of them that holds
// the hit in their Delaunay triangulation, the colours blended by its barycentric weights (Delaunay);
// the fit with each weight times the area about its sample, the square of its distance to the
// nearest other (Voronoi). A fit or a triangle the samples cannot give falls back to the average.
enum IrradianceInterpolation {
  kInterpolateAverage = 0,
  kInterpolateLeastSquares = 1,
  kInterpolateDelaunay = 2,
  kInterpolateVoronoi = 3,
};

// What the GI engine's map reads besides the set-up record; the defaults are the maps of the
// BRDFs.
struct IrradianceMapOptions {
  // > 0: a sample reaches no farther than its distance word (the harmonic mean distance of its
  // rays) over this, so that samples crowd where surfaces come close.
  float distanceThreshold = 0.0f;
  // A sample reaches only hits from which nothing blocks the way to it.
  bool checkVisibility = false;
  // Off: a pass places its samples as though the earlier passes had placed none.
  bool multipass = true;
  // > 0: the prepass decides where a sample is needed, and answers, from this many nearest
  // samples instead of the set-up record's interpSamples.
  int calcInterpSamples = 0;
  // IrradianceLookup and IrradianceInterpolation (another value: the default).
  int lookupMode = kLookupDensity;
  int interpolationMode = kInterpolateAverage;
};

// The map file (see core/README.md): save answers false when the file cannot be written (it is
// written through a ".part" file renamed over it); load answers false with a message in `error`
// for a file that cannot be read, is no map or is damaged.
NYRA_API bool saveIrradianceSamples(IrradianceMap& map, const std::string& path);
NYRA_API bool loadIrradianceSamples(const std::string& path, std::vector<IrradianceSample>& samples,
                                    std::string& error);

NYRA_API IrradianceMap* newDefaultIrradianceMap();
NYRA_API IrradianceMap* newDefaultIrradianceMap(const IrradianceMapOptions& options);
// The world size of one pixel at rc's hit: the ray differentials carried to the hit (a thousandth
// of the hit distance without them).
NYRA_API double pixelFootprint(const NyraContext& rc);
NYRA_API void deleteDefaultIrradianceMap(IrradianceMap* map);
// A map of independent maps, one for each bucket (bucketWidth x bucketHeight pixels) of an image
// of width x height: a look-up (and a new sample) goes to the map of the bucket its camera ray
// went through (NyraContext::imagePos), so no bucket's samples depend on another's. Its samples
// are enumerated bucket by bucket, rows first; it keeps none given by addSamples. Deleted with
// deleteDefaultIrradianceMap.
NYRA_API IrradianceMap* newBucketIrradianceMap(const IrradianceMapOptions& options, int width, int height,
                                               int bucketWidth, int bucketHeight);

// What registers a map: the core asks it for the map before each frame's prepass and gives it
// back through it.
class IrradianceMapOwner {
 public:
  virtual ~IrradianceMapOwner() = default;
  virtual IrradianceMap* newIrradianceMap() = 0;
  virtual void deleteIrradianceMap(IrradianceMap* map) = 0;
  // Around the owner's part of a frame's prepass: before its first pass and after its last.
  virtual void prepassBegin(NyraRenderer*, IrradianceMap*) {}
  virtual void prepassEnd(NyraRenderer*, IrradianceMap*) {}
  // After the prepass, before the image: finishes the map (an owner that builds on the samples
  // does it here).
  virtual void irradianceMapDone(IrradianceMap** map) {
    if (map && *map) (*map)->finish(0x7FFF);
  }
  // Reserved: the core reads no bits of it.
  virtual int getOwnerFlags() { return 0; }
};

// The maps of one render, by registration index.
class NYRA_API IrradianceMapRegistry {
 public:
  IrradianceMapRegistry() = default;
  ~IrradianceMapRegistry();
  IrradianceMapRegistry(const IrradianceMapRegistry&) = delete;
  IrradianceMapRegistry& operator=(const IrradianceMapRegistry&) = delete;

  // The owner's index (-1 for none).
  int registerOwner(IrradianceMapOwner* owner);
  IrradianceMap* get(int index) const;
  int count() const { return int(entries.size()); }
  // Every map given back through its owner, and the owners forgotten.
  void release();

  // Before a frame's image: each owner's map made afresh, the passes from the lowest of the
  // maps' minimum rates to the highest maximum rate traced through the renderer's camera on the
  // render threads (one context each) with pass kind 3, then each owner's irradianceMapDone.
  // Answers 0 when the render was aborted.
  int prepass(NyraRenderer* renderer, std::vector<NyraContext>& contexts, ThreadManager* threads,
              ProgressCallback* progress, int width, int height);
  // How many prepasses ran in this render.
  int prepassCount() const { return prepasses; }
  // On: as each pass ends, the colours of its camera rays are painted into the sequence's
  // region-done callback (the frame buffer shows the calculation), each over the pixels of its
  // grid cell.
  void showPasses(bool on) { show = on; }
  // On: each camera ray of a pass goes through a point of its grid cell drawn by a hash of the
  // cell and the pass, not through the cell's centre.
  void randomizePasses(bool on) { randomize = on; }
  // With showPasses and this off, a pass shows what showLight gave for each camera ray (black
  // where nothing did) instead of the ray's shaded colour.
  void showDirectLight(bool on) { showDirect = on; }
  // During a shown pass: the light to show for the camera ray whose hit rc is (rc's thread and
  // camera ray, ray level 0); other contexts are ignored.
  void showLight(const NyraContext& rc, const Color& c);
  // On: each pass is traced through every view of the sequence's camera path in frame order
  // (core/camera_path.h), so the map covers what any frame's camera sees; a pass shows the
  // frame's own view only.
  void useCameraPath(bool on) { cameraPath = on; }

 private:
  struct Entry {
    IrradianceMapOwner* owner = nullptr;
    IrradianceMap* map = nullptr;
  };
  std::vector<Entry> entries;
  int prepasses = 0;
  bool show = false;
  bool randomize = false;
  bool showDirect = true;
  bool cameraPath = false;
  // Per render thread while a pass is shown without direct light: the light of its current
  // camera ray, and whether it was given.
  std::vector<Color> shownColor;
  std::vector<uint8_t> shownSet;
  bool showingLight = false;
};

// The map registered under index for rc's render, or null.
NYRA_API IrradianceMap* getIrradianceMap(const NyraContext& rc, int index);

}  // namespace NUtils
