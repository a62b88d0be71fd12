// The area-light base: a photometric light whose light comes from a surface or a region of
// directions. It samples its area adaptively through the DMC sampler with a shadow ray per
// sample, hands the core a pooled light sampler, recognises its own shadow rays by per-thread
// evaluation marks and answers the rays that hit its own surface (shadeSurface).
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/mapped_surface.h"
#include "core/plugin_numbers.h"
#include "core/shading/rayserver.h"
#include "core/shading/services.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/lights/base/common_light.h"
#include "sdk/utils/memory.h"

namespace NUtils {

class PhotoAreaLight;

// Ray flags the area lights read beyond the core's named ones: the sampling of a pass that
// suppresses it is kept (and the shadow child told so), and the flag that skips the marks.
constexpr int rayFlagKeepAreaSampling = 0x100;
constexpr int rayFlagChildKeepsSampling = 0x80000;
// The shadow rays of an area light's samples (not a portal's): the light is one that rays also
// meet, so a portal it lies beyond, whose samples and the rays it meets carry it too, adds its
// density to them (they share the directions through it).
constexpr int rayFlagAreaLightShadow = 0x20000000;

// The rays of light portals: a ray that counts the portals of a kind it crosses (the shadow rays
// of a portal's samples, a probe past a portal) or that is traced on past a portal, and of those
// the simple portals' (lightPortal 2).
constexpr int rayFlagThroughPortals = 0x1000000;
constexpr int rayFlagSimplePortals = 0x2000000;

// What the area lights ask of one another where they share directions (EXT_AREA_LIGHT_SHARING,
// answered by every area light): a portal's crossing of a ray.
constexpr InterfaceID EXT_AREA_LIGHT_SHARING = 0x4E59414C53480001ULL;

class AreaLightSharing : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_AREA_LIGHT_SHARING; }
  const char* getInterfaceName() override { return "EXT_AREA_LIGHT_SHARING"; }
  // Where the ray from p along the unit d crosses the portal's front (its distance) and the
  // portal's density of d there; false for a light that is no portal and a ray that misses it.
  virtual bool portalCrossing(const Vector& p, const Vector& d, double time, double& distance, float& density) = 0;
  // The box that holds the portal's front at the frame's start, and its lightPortal for the frame;
  // false for a light that is no portal.
  virtual bool portalBox(Vector& lo, Vector& hi, int& kind) = 0;
  // A light at infinity that draws its directions by importance (a dome by its texture): the unit
  // direction it draws for the numbers (u, v); false for any other light.
  virtual bool importanceDirection(float u, float v, Vector& d) = 0;
  // Its density of the unit d (as getDirectionPdf's) and its luminance along it.
  virtual float importanceDensity(const Vector& d, double time, float& luminance) = 0;
  // Whether the light draws samples at the shading point (PhotoAreaLight::drawsAt).
  virtual bool drawsAt(const NyraContext* point) = 0;
  // Whether the portal by itself would leave what lies beyond it to the lights there
  // (PhotoAreaLight::lendsAlone).
  virtual bool lendsAlone() = 0;
};

// What a ray meets at a light's surface is one table (kLightSurfaces in area_light.cpp, shown in
// core/README.md), read by PhotoAreaLight::surfaceMeets: its row is the kind of the ray, its
// column the side and mode of the surface the ray meets.
enum class LightRay : uint8_t {
  camera,            // a camera ray, and any ray of no kind below
  reflection,        // a reflection, of a GI ray too
  refraction,        // a refraction, of a GI ray too
  gi,                // a GI ray
  pastPortal,        // a ray traced on past a portal (not a reflection or refraction)
  pastSimplePortal,  // a GI ray traced on past a simple portal
  shadow,            // another light's shadow ray (a point, spot or direct light's)
  areaShadow,        // the shadow ray of another area light's sample
  portalShadow,      // the shadow ray of another portal's sample, or a probe of a portal
  simplePortalShadow,  // the same of a simple portal
  ownSample,         // the shadow ray of the light's own sample
  caustic,           // a caustic photon's ray
  count
};
enum class LightSide : uint8_t {
  front,             // a visible light's emitting side (either side of a double-sided one)
  frontUnreflected,  // the same of a light that does not affect reflections
  invisible,         // an invisible light's emitting side (either side of a double-sided one)
  hidden,            // an invisible light that reflections do not see, or its single-sided back
  back,              // the back of a visible single-sided light
  portal,            // a portal's front (lightPortal 1)
  simplePortal,      // a simple portal's front (lightPortal 2)
  portalBack,        // the back of either portal
  count
};
enum class LightMeets : uint8_t {
  passes,       // nothing: the ray goes on behind the surface as the same ray
  emits,        // the light's radiance, weighed against its samples; opaque but for its transparency
  emitsShared,  // the same, the light's density then added to the ray's (rayProb): past a portal
  blocks,       // black, opaque but for the radiance's transparency
  beyond,       // what lies past the portal, weighed against the samples that share it
  beyondWhole,  // what lies past the portal, whole (the portals' samples light no highlights)
  continues,    // what lies past the portal, the ray traced on as it was (it counted the portal)
  skyBeyond,    // what lies past the simple portal, its sky weighed against the portals' samples
  adds,         // the portal adds its density to the ray's (rayProb) and lets it pass
};

// Construction flags of PhotoAreaLight: which of its optional parameters the type has.
enum AreaLightFlags {
  areaLightNoDecayParam = 1,
  areaLightPortalParam = 2,
  areaLightDoubleSidedParam = 4,
};

// The identities of the contexts a light is evaluating for, one table per render thread indexed
// by the context's trace depth. Each table header lives in a block of its own so that threads
// never share a cache line when they write their marks.
class PerThreadMarks {
public:
  struct Mark {
    uint64_t identity = 0;
    int inside = 0;
  };
  static constexpr int growthStep = 30;

  explicit PerThreadMarks(int threads);
  ~PerThreadMarks();
  PerThreadMarks(const PerThreadMarks&) = delete;
  PerThreadMarks& operator=(const PerThreadMarks&) = delete;

  int threadCount() const { return int(tables.size()); }
  // Marks (identity, inside) at the depth of the thread's table, growing it as needed; nothing
  // for a thread outside the tables or a negative depth.
  void set(int thread, int depth, uint64_t identity, int inside);
  // Whether the mark at the depth is (identity, 1).
  bool isInside(int thread, int depth, uint64_t identity) const;
  // The capacity of a thread's table (0 for a thread outside the tables).
  int capacity(int thread) const;
  // Sets the identity of every entry of every table to 0.
  void clearIdentities();

private:
  struct alignas(kThreadSlotAlign) Table {
    int capacity = 0;
    Mark* marks = nullptr;
  };
  // Makes room for the depth in a table and marks it there (rarely: the tables keep their size).
  // Out of the marking path, which so saves no registers for a call.
  [[gnu::noinline, gnu::cold]] static void growAndSet(Table& t, int depth, uint64_t identity, int inside);

  std::vector<Table*> tables;
};

// One area sample as the light's generateSample fills it.
struct AreaLightSample {
  Vector vector{0.0f, 0.0f, 0.0f};  // from the shadow origin to the light point
  float length = 0.0f;              // of vector (read for a finite light only)
  Vector dir{0.0f, 0.0f, 0.0f};     // its unit direction
  Color color{0.0f, 0.0f, 0.0f};    // the light arriving along it
  float cosine = 0.0f;              // of the geometric normal and the direction
  float density = 1e18f;            // 2 pi times the solid-angle density of the direction
  Vector extra{0.0f, 0.0f, 0.0f};   // the light's own values (a finite light's point)
  Vector lightNormal{0.0f, 0.0f, 0.0f};
  // A portal's sample: where its ray crosses the portals of its opening (the nearest and the
  // farthest) and the sum of their squared densities (PhotoAreaLight::spanOpening).
  double portalsFirst = 0.0, portalsLast = 0.0, portals2 = 0.0;
};

class PhotoAreaLightSampler;

// The sampler the core drives for an area light (sampleLight, then a direction and a colour per
// sample), over the light's own PhotoAreaLightSampler, which holds it.
class PhotoAreaLightSampler1 : public LightSampler {
public:
  int getSamplerFlags(const NyraContext&, int) override { return 0; }
  NyraContext* sampleLight(const NyraContext& rc, void* reserved, int& sequenceId, int& flags) override;
  float setupSampleDirection(const NyraContext& rc, NyraContext& child, float u) override;
  void getSampleColor(const NyraContext& child, LightSampleResult& result) override;
  float getPdf(const NyraContext& rc, const Vector& dir) override;
  // The light's render channels: the parts its lists ask for, which the core's loop sums.
  int channelParts(const NyraContext& rc) override;
  void storeChannels(const NyraContext& rc, const LightChannelParts& parts) override;

  PhotoAreaLight* light = nullptr;
  PhotoAreaLightSampler* sampler = nullptr;
  AreaLightSample sample;
  int sampleFlags = 0;
  // The shadow colour at the shading point.
  Color shadowColor{0.0f, 0.0f, 0.0f};
  // Whether the samples' shadow rays are traced: fixed by sampleLight for its shading point.
  bool traced = false;
};

// The sampler of one shading point, driven by the DMC sampler; each light derives its own.
class PhotoAreaLightSampler : public AdaptiveColorSampler {
public:
  Color getSample(const NyraContext& rc, NyraContext& child, float u, float* weight) override;
  void multResult(float factor) override;

  // The weight of every sample (0: nothing to sample); the multiplier may be changed.
  virtual float prepareSampling(const NyraContext& rc, float& multiplier) = 0;
  // The sample at (u, v); false refuses it.
  virtual bool generateSample(const NyraContext& rc, float u, float v, AreaLightSample& sample) = 0;
  virtual float getMaxShadowDistance(const NyraContext& rc) = 0;
  // The light's sample at (u, v) as the framework weighs it: generateSample's, taken whole where no
  // ray sees the light.
  bool drawSample(const NyraContext& rc, float u, float v, AreaLightSample& sample);

  // Fills the sample towards the point p of a flat emitter of the area with the unit normal n
  // (its emitting side), weighed as a point chosen by area: 2 pi over the density is cos' / d² ×
  // area, the colour (what colorAt() gives, asked only for a sample that is kept) carries that
  // over pi unless the light has noDecay, and the cosine at the emitter too unless
  // ignoreLightNormals; a portal's is white times cos' / d² × area over pi. False below the
  // shading point's surface, and at the back of a one-sided light or of a portal.
  template <class ColorAt>
  bool flatSample(const NyraContext& rc, Vector p, Vector n, float area, ColorAt colorAt,
                  bool ignoreLightNormals, AreaLightSample& sample) const;
  // Clears the accumulators of the render channels and the gradients.
  void clearAccumulators();
  // Whether the shadow ray of a sample is traced: the light's and the render's shadows, or a
  // sample whose flags ask for it.
  bool tracesShadows(const NyraContext& rc, int flags) const;

  PhotoAreaLight* light = nullptr;
  BRDFSampler* brdf = nullptr;
  IrradSample* irradiance = nullptr;
  Vector gradient[3] = {Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)};
  float weight = 1.0f;
  int finite = 1;
  TracePoint origin{0.0, 0.0, 0.0};
  int flags = 0;
  Color raw{0.0f, 0.0f, 0.0f}, diffuse{0.0f, 0.0f, 0.0f}, specular{0.0f, 0.0f, 0.0f};
  // The sampler the core drives over this one (PhotoAreaLight::newLightSampler): held here, so
  // that the light's one pool serves both.
  PhotoAreaLightSampler1 core;
};

// The pools of a light's own samplers as the light's base sees them.
class AreaSamplerPoolsBase {
public:
  virtual ~AreaSamplerPoolsBase() = default;
  virtual void init(int threads) = 0;
  virtual void free() = 0;
  virtual void reclaimAll() = 0;
};

// The per-thread pools of a light's own sampler type S: made at render begin, emptied at frame
// end, freed at render end; a context takes from and gives back to its thread's pool.
template <class S>
class AreaSamplerPools : public AreaSamplerPoolsBase {
public:
  void init(int threads) override {
    if (!pools) pools = std::make_unique<PerThreadPools<PoolElement<S>>>();
    pools->init(threads);
  }
  void free() override { pools.reset(); }
  void reclaimAll() override {
    if (pools) pools->reclaimAll();
  }
  // A sampler of the light owner, finite or at infinity; null without pools (before render
  // begin) or for a thread outside them.
  template <class Owner>
  S* take(const NyraContext& rc, Owner* owner, int finite) {
    BlockPool<PoolElement<S>>* pool = pools ? pools->get(rc.threadIndex) : nullptr;
    S* s = pool ? pool->take() : nullptr;
    if (s) {
      s->owner = owner;
      s->finite = finite;
    }
    return s;
  }
  void giveBack(const NyraContext& rc, PhotoAreaLightSampler* s) {
    if (!s || !pools) return;
    if (BlockPool<PoolElement<S>>* pool = pools->get(rc.threadIndex)) pool->giveBack(static_cast<PoolElement<S>*>(s));
  }

private:
  std::unique_ptr<PerThreadPools<PoolElement<S>>> pools;
};

// The shade data of the hits of an area light's own surface: the light's objectID is their object
// id, and only a visible light's hits give G-buffer data (ids, depth, normals), as a node's with
// primary visibility off give none.
class AreaLightShadeData : public NyraShadeData, public DefaultNyraShadeData {
public:
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_DEFAULT_SHADE_DATA) return static_cast<DefaultNyraShadeData*>(this);
    return NyraShadeData::newInterface(id);
  }
  int getObjectID(const NyraContext*) override;
  int getGBufferFlag(const NyraContext*) override;
  PhotoAreaLight* light = nullptr;
};

class PhotoAreaLight : public PhotoLight {
public:
  // constructionFlags: the AreaLightFlags of the type's table.
  PhotoAreaLight(NyraPluginDesc* desc, int constructionFlags);
  ~PhotoAreaLight() override;

  // The photometric rows (with units and intensity), then the area rows the flags ask for.
  template <class T>
  static void areaParameters(ParamTable<T>& p, int constructionFlags, const LightDefaults& defaults = {});

  // 2 pi times the solid-angle density with which the light's sampling picks dir from point;
  // 1e18 when there is none.
  virtual float getDirectionPdf(const Vector& point, const Vector& dir, double time) = 0;
  // The density of the ray of a context that hit the light.
  virtual float getLightPdf(const NyraContext& rc);
  // The emitting side's normal at the context's hit.
  virtual Vector getSurfaceNormal(const NyraContext&) { return surfaceNormal; }
  // The colour emitted along the context's ray and the surface's transparency there.
  virtual Color getRadiance(const NyraContext& rc, Color& transparency) = 0;
  // A sampler of the light's own pool (null: the light gives nothing here).
  virtual PhotoAreaLightSampler* newSampler(const NyraContext&) { return nullptr; }
  virtual void deleteSampler(const NyraContext&, PhotoAreaLightSampler*) {}
  virtual bool isBelowCutoff(const NyraContext&, float value) { return value <= cutoffThreshold; }

  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;

  LightSampler* newLightSampler(const NyraContext& rc) override;
  bool givesNoLightThisFrame() override { return lendsOpening(); }
  void deleteLightSampler(const NyraContext& rc, LightSampler* sampler) override;
  // A portal emits no photons: the lights beyond it do.
  int getNumPhotons() override { return isPortal() ? 0 : PhotoLight::getNumPhotons(); }
  int getNumCausticPhotons() override { return isPortal() ? 0 : PhotoLight::getNumCausticPhotons(); }

  int getGeometry(const NyraContext&) override { return renderID; }
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_GEOM_GEN) return static_cast<GeomGenInterface*>(this);
    if (id == EXT_AREA_LIGHT_SHARING) return &sharing;
    return PhotoLight::newInterface(id);
  }
  // The density of the unit d from p (as getDirectionPdf's) where the ray crosses the light's
  // emitting side, with the distance there; 0 where it does not (the flat emitters answer it: a
  // portal is one of them).
  virtual float frontDensity(const Vector&, const Vector&, double, double&) { return 0.0f; }
  // The box that holds the emitter at the frame's start (the flat emitters answer it); false
  // without one.
  virtual bool emitterBox(Vector&, Vector&) { return false; }
  // What the light answers of AreaLightSharing::importanceDirection (a dome drawing by its
  // texture), and its luminance along the unit d.
  virtual bool importanceDirection(float, float, Vector&) { return false; }
  virtual float luminanceAlong(const Vector&) { return 0.0f; }
  // Whether the portals of this one's opening leave what lies beyond it to the lights there for
  // the frame: each of them would by itself (lendsAlone). They then take no samples, hand the ray
  // server no surface and pass every ray: the room is the one without them (decided once a frame,
  // when the light compiles its surface or at the first ray that asks).
  bool lendsOpening();
  // Whether the portal by itself would leave what lies beyond it to the lights there: where every
  // dome beyond draws by importance and its drawing finds the light through the opening with less
  // spread than the portal's (a small bright patch), or where parallel lights (the sun, a direct
  // light), which its samples cannot carry, bring more light through it than the sky and the
  // domes it carries (its samples could then lower only the lesser part of the room's noise, at
  // two rays each).
  bool lendsAlone();

  // The body of a light's illuminate, with a sampler it has set up.
  Color illuminateArea(const NyraContext& rc, BRDFSampler& brdf, IrradSample* irradiance,
                       PhotoAreaLightSampler& sampler);
  // The body of the light's surface material: what a ray that hit the light sees.
  void shadeSurface(NyraContext& rc);
  // What the context's ray meets at the light's surface: the table's cell of its kind and of the
  // side it hit; a reflection off a surface whose light list leaves the light out passes it.
  LightMeets surfaceMeets(const NyraContext& rc);
  // Whether the light is among the lights of the shade data of the context's hit (a shade data
  // without a light list lights it by all).
  bool listedAt(const NyraContext& rc) { return lightListedAt(rc, this); }
  // Whether the core's light loop draws samples of the light at the shading point (null: one
  // not known, taken as drawing them): its subdivs are above 0 and the loop takes it there.
  // Where it draws none, the rays that meet the light take its light whole.
  bool drawsAt(const NyraContext* point) const { return subdivs > 0 && (!point || lightLoopTakes(*point, this)); }
  LightRay rayKindOf(const NyraContext& rc) const;
  LightSide sideOf(const NyraContext& rc);
  // Whether the rays that meet the light's front see its light, as GI rays do (else its samples
  // carry its diffuse light whole; a portal's are weighed by themselves).
  bool raysSeeItsLight() const;
  // The column of the table the light's front takes (either side of a double-sided light; a
  // portal's are its own).
  LightSide frontSide() const;
  // Whether no reflection ray meets the light's front (a light that reflections do not see), so
  // that its samples carry its highlights whole.
  bool unreflected() const;
  // What the BRDF's evaluation of the light's samples takes beside their colours: whether
  // reflections and GI rays meet the light, and its diffuse and specular contributions.
  void describeSamples(LightSampleResult& r) const;
  // What a portal's sample s from o at rc brings past the portal, its shadow ray to the portal
  // traced in `shadow` (transmitted: what came through; rayProb: the density of the portals of
  // the kind it crossed, from 0): the light the GI ray from past the portal meets (a simple
  // portal's: the environment, behind what lies beyond), where samplesSeeLightsOnly(rc) only that
  // of the sky or a light. The sample takes its share among the portals of the kind its direction
  // crosses (s.color is weighed by it), and reports their densities with those of the lights
  // beyond that share it together (s.density).
  Color throughPortal(const NyraContext& rc, NyraContext& shadow, const TracePoint& o, AreaLightSample& s);
  // Whether the portals' samples at rc bring only the sky and the lights beyond (black where
  // their ray past the opening meets a surface that is no light's): where GI rays are gathered,
  // which bring those surfaces whole, and where the ray came through portals already.
  static bool samplesSeeLightsOnly(const NyraContext& rc);
  // What the ray set up past an opening sees; black where lightsOnly and its nearest surface is
  // no light's.
  static Color beyondOpening(NyraContext& ray, bool lightsOnly);
  // Where a portal's sample s from o crosses the portals of its opening (into s), and where its
  // shadow ray ends: the bias short of the nearest crossing, for its ray goes on past the farthest.
  double spanOpening(const NyraContext& rc, const TracePoint& o, AreaLightSample& s);
  // A sample of a light that is no portal, its shadow ray traced in `shadow` (rayProb: the
  // density of the portals it crossed, from 0): its share among them.
  void shareWithPortals(const NyraContext& shadow, AreaLightSample& s) const;
  // The ray flags the shadow rays of the light's samples carry.
  int sampleShadowFlags();

  // A point of a flat emitter, its unit normal (the emitting side), the emitter's area and the
  // colour there.
  struct FlatPoint {
    Vector point, normal;
    float area;
    Color color;
  };
  // A photon of a flat emitter chosen by area: the photon context's numbers u, v, r2 and r3, in
  // this order, and its time t; pointAt(t, u, v) gives the FlatPoint it leaves. Its direction is
  // cosine-weighted about the normal by r2 and r3, its power the colour times the photon multiplier
  // times the area over 2 pi (none for a portal's); with photonFlagStoreBounds its densities
  // (2 pi / area, twice the cosine) and normal. The photon's context is marked as this light's.
  template <class PointAt>
  void emitFlatPhoton(NyraContext& P, float weight, PointAt pointAt) {
    const float mult = photonMult(P, weight);
    const float u = P.getDMCValue();
    const float v = P.getDMCValue();
    const float r2 = P.getDMCValue();
    const float r3 = P.getDMCValue();
    const float t = photonTime(P);
    emitFlatPhoton(P, pointAt(t, u, v), mult, r2, r3, t);
  }
  void emitFlatPhoton(NyraContext& P, const FlatPoint& p, float mult, float r2, float r3, float t);
  // The densities of a ray arriving at a flat emitter of the area with the normal rc.normal: 2 pi /
  // area and twice the cosine there; none at the back of a one-sided light.
  void flatPhotonBounds(const NyraContext& rc, float area, float& areaDensity, float& dirDensity) const;

  // The light's colour at a shading point: white for a portal, else the photometric colour.
  Color areaColorAt(const NyraContext& rc) const;
  bool isPortal() const { return lightPortal != 0; }
  // Whether the light acts as a simple portal: one whose opening no portal shares (portals of
  // both kinds in one opening carry all that lies beyond it, as portals).
  bool actsAsSimplePortal();
  // Whether the light gives anything at the context (enabled, and the irradiance-map rules).
  bool evaluatesAt(const NyraContext& rc, const IrradSample* irradiance) const;
  // Where the shadow rays of the context start.
  TracePoint shadowOriginAt(const NyraContext& rc) const;
  // The light's flags for a context's samples: the specular bit cleared on GI rays under the
  // render's specular switches.
  int sampleFlagsAt(const NyraContext& rc, int flags) const;
  // The marks of the light's evaluations for a context.
  void markContext(const NyraContext& rc, int inside);
  bool isMarked(const NyraContext& rc) const;

  int subdivs = 8;
  int storeWithIrradianceMap = 0;
  int invisible = 0;
  int noDecay = 0;
  int doubleSided = 0;
  int lightPortal = 0;
  int affectReflections = 1;
  Vector surfaceNormal{0.0f, 0.0f, -1.0f};
  Vector position{0.0f, 0.0f, 0.0f};
  int renderID = 0;
  int dmcSequenceId = 0;
  PerThreadMarks* marks = nullptr;
  int objectID = 0;
  int constructionFlags = 0;
  // The shade data the hits of the light's surface carry.
  AreaLightShadeData surfaceData;
  // The pools of the light's own samplers when the base is to keep them: made at render begin,
  // emptied at frame end, freed at render end (null: the light keeps its pools itself).
  AreaSamplerPoolsBase* ownSamplerPools = nullptr;

private:
  Color sampleArea(const NyraContext& rc, float multiplier, PhotoAreaLightSampler& sampler);
  // What a ray that meets a portal's front sees past it (`meets`: beyond, beyondWhole, continues,
  // skyBeyond), and in alpha the alpha of what it sees there: a camera ray passes the portal, and
  // any other ray takes the alpha the camera would.
  Color portalHit(NyraContext& rc, LightMeets meets, Color& alpha);
  // The portal's density of the direction of a ray that hit it, left from the shading point
  // (none where the portal draws no samples).
  float portalDensity(const NyraContext& rc, const NyraContext* point) { return drawsAt(point) ? getLightPdf(rc) : 0.0f; }
  // The portals of the kind this one acts as that a probe along d from o between start and end
  // crosses (those outside its opening: it starts past the opening): the root of the sum of their
  // squared densities; what comes through into *through when given.
  float portalsAlong(const NyraContext& from, const TracePoint& o, const Vector& d, double start, double end,
                     Color* through);
  // Where the ray from o along the unit d crosses the portals of this one's opening, this one
  // taken at `self` with the density `selfDensity` (the sum of squares adds it), those nearer
  // than `from` left out: the nearest and the farthest crossing and the sum of their squared
  // densities (of those that draw samples at the ray's shading point).
  struct Span {
    double first, last, densities2;
  };
  Span openingSpan(const Vector& o, const Vector& d, double time, double from, double self, double selfDensity,
                   const NyraContext* point);
  // The sum of the squared densities of the portals that lie in this one's place (which a trace
  // that met this one passes) that the ray from o along the unit d crosses between from and to
  // (of those that draw samples at the ray's shading point).
  double portalsBeside(const Vector& o, const Vector& d, double time, double from, double to, const NyraContext* point);
  bool portalCrossing(const Vector& p, const Vector& d, double time, double& distance, float& density);

  // The light's part the other area lights ask.
  struct Sharing : AreaLightSharing {
    PluginBase* getPlugin() override { return light->getPlugin(); }
    bool portalCrossing(const Vector& p, const Vector& d, double time, double& distance, float& density) override {
      return light->portalCrossing(p, d, time, distance, density);
    }
    bool portalBox(Vector& lo, Vector& hi, int& kind) override;
    bool importanceDirection(float u, float v, Vector& d) override { return light->importanceDirection(u, v, d); }
    float importanceDensity(const Vector& d, double time, float& luminance) override {
      luminance = light->luminanceAlong(d);
      return light->getDirectionPdf(Vector(0.0f, 0.0f, 0.0f), d, time);
    }
    bool drawsAt(const NyraContext* point) override { return light->drawsAt(point); }
    bool lendsAlone() override { return light->lendsAlone(); }
    PhotoAreaLight* light = nullptr;
  } sharing;
  // The portals that share this one's opening: the other portals among the render's lights whose
  // boxes touch this one's or another of the opening's, of either kind (found once a frame, at
  // the first ray that asks, when every light has begun its frame); of those the ones in this
  // one's place; whether portals lie outside the opening; whether it is one of simple portals;
  // whether its portals lend it to the lights beyond.
  struct Opening {
    std::vector<AreaLightSharing*> members, inPlace;
    bool outside = false, simple = false, lends = false;
  };
  const Opening& opening();
  void findOpening();
  // Points of the room that see the portal's front (none for a light that is no portal) and the
  // mean direction from them through it, out of the room.
  bool pointsBefore(std::vector<Vector>& points, Vector& out);
  bool domesDrawBetter();
  bool parallelLightsOutshine();
  std::atomic<bool> lendingKnown{false};
  bool lending = false;
  std::mutex lendingLock;
  Opening openingFound;
  std::atomic<bool> openingKnown{false};
  std::mutex openingLock;
  // The render's lights and the frame's time, for the opening; the frame's renderer.
  const GlobalLightManager* frameLights = nullptr;
  NyraRenderer* frameRenderer = nullptr;
  double frameTime = 0.0, frameBias = 1e-4;
  // The frame's sequence and the line of a ray that portalHit ended past its bound.
  NyraSequenceData* frameSequence = nullptr;
  LeftOutNotice portalLoopNotice;
  struct PortalNesting;
};

// What the ray server sees of an area light that hands it triangles of its own: the owner of the
// triangles, which fills their hits (the light's setIntersectionData), and the material of those
// hits, shaded as the light's surface. It answers EXT_LIGHT with the light, so that an engine that
// meets the surface knows whose it is. firstFaceId is the first of the light's block of ids.
class AreaLightGeometry : public PluginBase, public GeometryGenerator, public MaterialInterface {
public:
  void shade(NyraContext& rc) override { light->shadeSurface(rc); }
  // What every hit of the light's triangles carries: this material and the light's shade data.
  void fillLightHit(IntersectionData& data) {
    data.material = this;
    data.shadeData = &light->surfaceData;
  }
  int getMtlID(const NyraContext&) override { return 0; }
  PluginBase* getPlugin() override { return this; }
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_LIGHT && light) return light->newInterface(EXT_LIGHT);
    return PluginBase::newInterface(id);
  }

  PhotoAreaLight* light = nullptr;
  int firstFaceId = 0;
};

template <class ColorAt>
bool PhotoAreaLightSampler::flatSample(const NyraContext& rc, Vector p, Vector n, float area,
                                       ColorAt colorAt, bool ignoreLightNormals, AreaLightSample& s) const {
  const Vector o = origin.toVector();
  s.vector = p - o;
  // One division for the direction and the squared distance alike; the products and the weights
  // in float.
  const float len = std::sqrt(dotf(s.vector, s.vector));
  const float inverse = len > 0.0f ? 1.0f / len : 0.0f;
  s.length = len;
  s.dir = s.vector * inverse;
  s.cosine = dotf(rc.gnormal, s.dir);
  if (!std::isfinite(s.cosine)) return false;
  if (light->bumpedBelowSurfaceCheck ? dotf(rc.normal, s.dir) < 1e-6f : s.cosine < 1e-6f) return false;
  const bool portal = light->isPortal();
  float c = -dotf(n, s.dir);
  if (c < 1e-6f) {
    if (!light->doubleSided || portal) return false;
    c = -c;
  }
  const float k = c * area * inverse * inverse;
  s.density = k > 1e-6f ? 6.2831855f / k : 1e18f;
  if (portal) {
    // A portal is an opening: what lies beyond it comes through as through any other of that area.
    const float g = k * (1.0f / 3.1415927f);
    s.color = Color(g, g, g);
  } else {
    s.color = colorAt();
    if (!light->noDecay) s.color *= k * (1.0f / 3.1415927f);
    if (!ignoreLightNormals) s.color *= std::fabs(c);
  }
  s.extra = p;
  s.lightNormal = n;
  return true;
}

// The render's switches the area lights read; the sequence record has none of them yet.
// Highlights of lights are kept on GI rays (the first switch on, the second off) and the cut-off
// is not scaled.
constexpr bool kAreaSpecularOnGI = true;
constexpr bool kAreaSpecularOffGI = false;
constexpr float kCutoffScale = 1.0f;
// The largest side of a light's texture grid (a texture cache, an importance table): 2048 x 2048
// cells, some 80 MB for the dome's table or a mesh light's cache, so a mistyped resolution cannot
// ask for hundreds of megabytes (the light clamps it with a line).
constexpr int kMaxLightTextureSide = 2048;

template <class T>
void PhotoAreaLight::areaParameters(ParamTable<T>& p, int flags, const LightDefaults& defaults) {
  photoParameters(p, 0, defaults);
  p.addParamInt("subdivs", &PhotoAreaLight::subdivs, 8, -1);
  p.addParamBool("storeWithIrradianceMap", &PhotoAreaLight::storeWithIrradianceMap, false, -1);
  p.addParamBool("invisible", &PhotoAreaLight::invisible, false, -1);
  p.addParamBool("affectReflections", &PhotoAreaLight::affectReflections, true, -1,
                 "true if the light appears in reflections and false otherwise");
  if (flags & areaLightNoDecayParam) p.addParamBool("noDecay", &PhotoAreaLight::noDecay, false, -1);
  if (flags & areaLightDoubleSidedParam) p.addParamBool("doubleSided", &PhotoAreaLight::doubleSided, false, -1);
  if (flags & areaLightPortalParam)
    p.addParamInt("lightPortal", &PhotoAreaLight::lightPortal, 0, -1,
                  "Specifies if the light is a portal light (0 - normal light, 1 - portal light, 2 - simple portal "
                  "light)");
  p.addParamInt("objectID", &PhotoAreaLight::objectID, 0, -1);
}

}  // namespace NUtils
