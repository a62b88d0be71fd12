// The shading context as the core fills it (the ray, the hit, the result and the tracing calls of
// the core), and the core it refers to with the records of the sequence and frame being rendered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "sdk/interfaces/intersection_data.h"
#include "sdk/interfaces/nyra_api.h"
#include "sdk/math/color.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"
#include "sdk/records/render_blocks.h"
#include "sdk/utils/memory.h"

namespace NUtils {

class NyraSequenceData;
class ShadingServices;
class BSDFSampler;
class BRDFSampler;
class NyraVolume;
class PhotonPath;
class SequenceDataEnvironmentVolumes;
class TextureInterface;
class RenderChannelFragment;
class Fragment;
struct FragmentList;
class NyraThreadData;
class DefaultNyraSurfaceProperties;
struct TraceRay;
class NyraContext;

class DRTask;
class DistributedTaskRoute;
class DistributedTaskTable;

// The renderer core that a shading context belongs to: the sequence and frame records it
// currently holds. Without a frame set it answers a record of its own. It routes the work of the
// distributed tasks registered with it (core/distributed_task.h).
class NYRA_API NyraCore {
public:
  NyraCore();
  virtual ~NyraCore();
  NyraCore(const NyraCore&) = delete;
  NyraCore& operator=(const NyraCore&) = delete;

  // Registers a task (null: none, on a machine that only renders for another): asks it to
  // queryHost this core and enables it. Answers its handle, 1 and up; the same task keeps its
  // handle.
  virtual int registerDistributedTask(DRTask* task);
  // Releases the task of the handle (disables it and forgets it), once no call into it runs.
  virtual void unregisterDistributedTask(int handle);
  // Releases every registered task.
  void releaseDistributedTasks();
  // Work for a render thread from the task of the handle: its produceRenderData answer (kTaskWork
  // with the block, freed with free(), and its length), or kTaskNone for a handle without a task.
  virtual int getRenderData(uint64_t* requester, int handle, int sceneChangeIndex, int reserved, int frameVersion,
                            void** block, int* length, int reserved2);
  // The result transfer: a message of length bytes with count entries of the pass passStamp,
  // given to the task's consumeRenderData; its answer, or kTaskNone. answer[0..1] are zeroed.
  virtual int setRenderData(uint32_t answer[2], int handle, int count, int reserved, int passStamp, const void* data,
                            size_t length);
  // On a render server: the requests and results of null tasks' handles go through the route
  // (null: none, they answer kTaskNone). Removing the route waits for the calls that use it.
  void setDistributedTaskRoute(DistributedTaskRoute* route);
  // The handle of the first registered task (0: none): the task that serves render servers.
  int servedTaskHandle() const;

  const NyraFrameData& getFrameData() const { return currentFrame ? *currentFrame : ownFrame; }
  NyraFrameData& getFrameData() { return currentFrame ? *currentFrame : ownFrame; }
  NyraSequenceData* getSequenceData() const { return currentSequence; }
  // The data of render thread i of the services published for this core (setShadingServices);
  // null without services, before prepareContexts or for an index out of range.
  NyraThreadData* getThreadData(int i) const;
  // The services published for this core (null: none); setShadingServices sets them.
  ShadingServices* getPublishedServices() const { return publishedServices; }
  void setPublishedServices(ShadingServices* s) { publishedServices = s; }

protected:
  void setCurrentFrameData(NyraFrameData* frame) { currentFrame = frame; }
  void setCurrentSequenceData(NyraSequenceData* sequence) { currentSequence = sequence; }

private:
  NyraFrameData ownFrame;
  NyraFrameData* currentFrame = nullptr;
  NyraSequenceData* currentSequence = nullptr;
  ShadingServices* publishedServices = nullptr;
  DistributedTaskTable* taskTable;
};

// The path-vertex side of a context whose path keeps its own sample sequence: a context with a
// path vertex (NyraContext::pathVertex) takes its sample values from it.
class NYRA_API NyraPathVertex {
public:
  virtual ~NyraPathVertex() = default;
  // Stores w in the vertex's word and answers it.
  virtual int setWord(int w) = 0;
  // The path's next sample number's value (dimension 0).
  virtual float nextSample() = 0;
  // The value of dimension d of the path's current sample number.
  virtual float sampleAt(int d) const = 0;
  virtual float weight() const { return 1.0f; }
};

// Ray-kind flags of NyraContext::rayFlags.
enum RayFlags {
  // A camera ray (the renderer's, not its children).
  rayFlagCamera = 0x1,
  rayFlagReflection = 0x2,
  rayFlagRefraction = 0x4,
  rayFlagShadow = 0x8,
  rayFlagGI = 0x10,
  rayFlagCaustics = 0x20,
  rayFlagTranslucent = 0x40,
  // A ray a glossy reflection or refraction spawned.
  rayFlagGlossy = 0x1000,
  // A pass that suppresses sampling (passKind 3) still takes the light samples of this ray...
  rayFlagKeepLightSamples = 0x100,
  rayFlagNoCaustics = 0x200,
  // The ray does not see the environment volumes (a shadow ray with it is a plain shadow).
  rayFlagNoEnvironmentVolumes = 0x4000,
  // A ray that is skipped still carries the environment.
  rayFlagEnvironmentWhenSkipped = 0x8000,
  // ... and the shadow child of such a ray is told so.
  rayFlagLightSamplesKept = 0x80000,
  // The ray neither reads nor writes object-exclusion entries, nor texture result caches.
  rayFlagNoExclusionCache = 0x400000,
  rayFlagNoCaches = 0x400000,
  // Textures answer their values without their output adjustments (multipliers, offsets, caches).
  rayFlagUnadjusted = 0x8000000,
};

// Bits of NyraContext::resultFlags: what the ray's result is asked to carry.
enum ResultFlags {
  // The result's alpha takes the hit material's alpha contribution (camera rays and what
  // continues them through surfaces).
  resultFlagAlphaContribution = 0x1,
};

// Bits of NyraContext::shadingFlags: how the hit is being shaded.
enum ShadingFlags {
  // The hit is shaded as a matte surface.
  shadingFlagMatte = 0x8,
  // The BRDF being traced takes no GI engine at the hit (its useIrradianceMap answers false): its
  // diffuse light is gathered by brute force whatever the primary engine.
  shadingFlagBruteForceGI = 0x10,
  // The BRDF traced wrote the alpha of its own surface into the result (alpha, and the alpha
  // transparency through which what lies behind the surface shows), not that of its opacity: the
  // continuation behind the surface lays it over the alpha behind instead of taking its own.
  shadingFlagOwnAlpha = 0x20,
};

// What a traced ray brought back.
struct ShadeResult {
  Color color{0.0f, 0.0f, 0.0f};
  Color transparency{0.0f, 0.0f, 0.0f};
  Color alpha{0.0f, 0.0f, 0.0f};
  Color alphaTransparency{0.0f, 0.0f, 0.0f};
  void clear() {
    color.makeZero();
    transparency.makeZero();
    alpha.makeZero();
    alphaTransparency.makeZero();
  }
  // Nothing seen: no colour and no alpha, fully transparent.
  void makeTransparent() {
    color.makeZero();
    alpha.makeZero();
    transparency = Color(1.0f, 1.0f, 1.0f);
    alphaTransparency = Color(1.0f, 1.0f, 1.0f);
  }
};

// The surfaces a ray continues past (behind a transparent surface, a light's own surface) at the
// distance it goes on from: the core's search passes over them there and meets every other surface
// at that distance. count -1: more of them than the record holds, the search starts past it.
struct PassedSurfaces {
  static constexpr int kMax = 4;
  const RayTreePrimitive* primitive[kMax] = {};
  int hitId[kMax] = {};
  int count = 0;
  double at = 0.0;
};

// The data of a shading context, which copies of a context take as one block (every member is
// trivially copyable); NyraContext below is the context itself.
struct NyraContextFields {
  NyraCore* core = nullptr;
  double timeFraction = 0.0;

  // Render-wide services (null outside a render) and the render thread (below the sequence's
  // thread count).
  ShadingServices* services = nullptr;
  int threadIndex = 0;

  // The ray: its kind, its depth (0 for camera rays; also the index of the hit's object-exclusion
  // entry), its origin and direction.
  int rayFlags = 0;
  int rayLevel = 0;
  // A second depth counter that follows rayLevel: 0 on camera rays and on what continues them
  // through surfaces (spawns of kind 0), one more for every other spawn. BRDFs test it where only
  // the camera's own path counts (the glass's alpha pass-through).
  int secondDepth = 0;
  // Channel-propagation flags. Bit 0: the ray's channels reach the pixel (camera rays carry it;
  // spawned contexts start without it, a BRDF may hand it on).
  int channelFlags = 0;
  // ResultFlags: the camera's contexts carry resultFlagAlphaContribution; spawns of kind 0 keep
  // their parent's, other spawns start without.
  int resultFlags = 0;
  // ShadingFlags of the hit being shaded; every hit or miss taken clears them.
  int shadingFlags = 0;
  int giDepth = 0;
  // The volume-scattering depth: a child of kind 3 (made by a volume) counts one more.
  int volumeDepth = 0;
  int rayInfo = 0;
  // Compared with 3 by the plug-ins: that pass suppresses sampling.
  int passKind = 0;
  Color rayWeight{1.0f, 1.0f, 1.0f};
  // What the parent multiplies this context's traced colour by (the spawn weight).
  Color filter{1.0f, 1.0f, 1.0f};
  // The ray's fade coefficient: how strongly fading materials fade what this ray sees (1 unless
  // the renderer sets another; spawned rays keep their parent's).
  float fadeCoefficient = 1.0f;
  TracePoint origin{0.0, 0.0, 0.0};
  Vector dir{0.0f, 0.0f, 1.0f};
  // The unit direction towards the hit (the same as dir once set up).
  Vector viewDir{0.0f, 0.0f, 1.0f};
  double tmin = 0.0;
  double tmax = 1e18;
  // The ray differentials: of position (dPdx, dPdy) and of direction (dDdx, dDdy) over one pixel
  // along x and y. Before a trace the position differentials are the ray's at its origin; a hit
  // the context takes (setRayResult) carries them along the ray to the hit and onto its tangent
  // plane, so at a hit they are the pixel's footprint there. originDerivatives and
  // hitDerivatives answer either whatever the context last did.
  Vector dPdx{0.0f, 0.0f, 0.0f}, dPdy{0.0f, 0.0f, 0.0f}, dDdx{0.0f, 0.0f, 0.0f}, dDdy{0.0f, 0.0f, 0.0f};
  // Probability of the ray's direction relative to uniform hemisphere sampling (1e18: fixed).
  float rayProb = 1e18f;
  Vector spawnVector{0.0f, 0.0f, 0.0f};
  float wavelength = 0.0f;
  // The sample sequence: the path seed, the active sequence and its sample index, and the next
  // dimension getDMCValue hands out.
  uint32_t dmcSeed = 0;
  int dmcSequence = 0;
  int dmcSample = 0;
  int dmcDimension = 0;

  // Unique to each context handed out in a render (newSpawnContext, the renderer's camera
  // samples): lights compare it to tell the contexts they are evaluating for. 0: none.
  uint64_t identity = 0;

  // The hit.
  bool hasHit = false;
  // How many ways the runs of samples above the context split its camera sample: the product of
  // their counts (1 on camera rays; infinite on the light cache's paths, which trace paths). A
  // run at the context takes its count over this, at least one (SampleRuns::runLength).
  float sampleSplit = 1.0f;
  TracePoint point{0.0, 0.0, 0.0};
  Vector normal{0.0f, 0.0f, 1.0f};
  Vector gnormal{0.0f, 0.0f, 1.0f};
  int backSide = 0;
  // Toggled by flipNormal.
  int normalFlipped = 0;
  // A word that toon materials write into the contexts they make a BSDF for (0: none).
  uint32_t toonMark = 0;
  // The surface properties of the hit: an object answering EXT_SURFACE_PROPERTIES that the
  // material being shaded publishes here (null: none). Every hit or miss taken clears it.
  PluginBase* surfaceProperties = nullptr;
  // The hit: the distance along dir, the object hit (null: none), the stamp that tells this hit
  // from earlier ones at the same level. Every hit and every miss takes a new stamp, never 0, so
  // per-thread caches keyed by (rayLevel, stamp) take key 0 as empty.
  double hitDistance = 1e18;
  void* hitObject = nullptr;
  int hitStamp = 0;
  // The point shading positions are taken relative to (uvw generators map point - refPoint);
  // set to the hit point with each hit.
  TracePoint refPoint{0.0, 0.0, 0.0};
  // Low two bits: 2 samples the whole sphere.
  int hitKind = 0;
  IntersectionData isData;
  // The environment override rays from here see (null: the scene's environment) and its priority.
  TextureInterface* envOverride = nullptr;
  int envOverridePriority = 0;
  // The volume the ray travels in (null: empty space) and the hit surface's own.
  NyraVolume* volume = nullptr;
  // The sequence's environment volumes, which a ray travelling in no volume samples in list order
  // (null: none; camera rays get them and their children inherit them).
  const SequenceDataEnvironmentVolumes* environmentVolumes = nullptr;
  // The segment a volume samples: the ray's start and its hit (the ray's far end on a miss).
  TracePoint segmentStart{0.0, 0.0, 0.0};
  TracePoint segmentEnd{0.0, 0.0, 0.0};
  NyraContext* parent = nullptr;
  int imageX = 0, imageY = 0;
  // The camera sample's position on the image in pixels (children keep their camera ray's).
  double imagePos[2] = {0.0, 0.0};
  // The camera sample's lens sample in [0, 1) (0 and 0 without depth of field; children keep their
  // camera ray's).
  float lensSample[2] = {0.0f, 0.0f};
  // The index of the pixel's next camera sample (the renderer counts them).
  int cameraSample = 0;
  // How many camera samples of the pixel share its seed (those of one pass of the renderer's grid;
  // 1 where each camera ray has a seed of its own): times sampleSplit, the count of the sample
  // indices the pixel's paths take at a depth, which the GI gather shuffles for the next one.
  int cameraSamples = 1;
  // The channel fragment of the sample, null when no channel is rendered.
  RenderChannelFragment* channels = nullptr;
  // The region fragment of the camera sample: render channels write their values into it by the
  // channel's index in the sequence's output-channel table. Null when nothing takes channel
  // values (contexts spawned from this one get none).
  Fragment* fragment = nullptr;
  // Where shading that needs fragments of its own for the sample takes them (getFragment): a list
  // served by a FragmentManager, whose owner gives the fragments back. Null: none. Spawned
  // contexts share their parent's.
  FragmentList* fragmentList = nullptr;

  // The result; after a shadow trace `transparency` holds what the blockers stopped and
  // `transmitted` what came through. envResult: what the environment gives the ray.
  ShadeResult result;
  ShadeResult envResult;
  Color transmitted{1.0f, 1.0f, 1.0f};

  // A context prepared for a photon: the power the light gives the photon, and the two densities
  // it was emitted with (of its origin per unit area, of its direction) when asked for.
  Color photonPower{0.0f, 0.0f, 0.0f};
  float photonBounds[2] = {0.0f, 0.0f};
  // The photon this context's ray carries (core/shading/photon_map.h), null on every other ray;
  // contexts spawned from it carry it on, and its hits go to the photon instead of being lit.
  PhotonPath* photon = nullptr;

  // The path vertex the context's sample values come from (null: the context's own sequence).
  // Engines with paths of their own set it; a spawn may set the parent's, hence mutable.
  mutable NyraPathVertex* pathVertex = nullptr;
};

static_assert(std::is_trivially_copyable_v<NyraContextFields>, "a context's data is copied as one block");

// A shading context: its core and the time within the frame's motion-blur interval as a fraction
// (0 the start, 1 the end); the ray it traces, the hit it shades and the result it brings back.
// A default-constructed context belongs to no ray and serves texture lookups.
// A context fills whole pairs of cache lines, so that the render threads' contexts, side by side
// in the renderer's table, share no line; even so a thread writing its own slows its neighbours,
// so the threads shade from copies of theirs.
class NYRA_API __attribute__((aligned(128))) NyraContext : public NyraContextFields {
public:
  // The time that the fraction stands for; 0 without a core.
  double lookupTime() const {
    if (!core) return 0.0;
    const NyraFrameData& fd = core->getFrameData();
    return (1.0 - timeFraction) * fd.frameStart + timeFraction * fd.frameEnd;
  }

  // Tangent k (0 or 1) of the hit surface: two unit vectors perpendicular to each other and to the
  // normal the hit took (zero on a miss and for a hit without a normal). Made at the first read
  // after the hit, from that normal whatever has been done to `normal` since.
  const Vector& surfaceTangent(int k) const {
    if (tangentsPending) makeSurfaceTangents();
    return tangents[k];
  }

  // The published record (surfaceProperties' EXT_SURFACE_PROPERTIES interface); null without one.
  DefaultNyraSurfaceProperties* getSurfaceProperties() const;
  // The object a hit's surface interfaces (its default shade data, its mapped surface) are asked
  // of: the record's shading part, else its shade data; null on a miss.
  PluginBase* hitShadeData() const { return isData.shadeDataInterface ? isData.shadeDataInterface : isData.shadeData; }

  NyraContext() = default;
  NyraContext(const NyraContext&) = default;
  NyraContext& operator=(const NyraContext&) = default;
  virtual ~NyraContext() = default;

  // Contexts are allocated and freed by the core whichever module makes or deletes one: a plug-in
  // with allocation functions of its own would otherwise free through the virtual destructor
  // (the core's) what it allocated itself. The storage is aligned as the class is.
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}

  // The operations an engine's own context may replace, in slot order; the bodies here are the
  // core's.

  // Binds the context to a render thread and clears ray, hit and result.
  virtual void init(ShadingServices* s, int thread);
  // Takes a hit (hitKind not 0, with its record) or a miss (0) as this context's hit.
  virtual void setRayResult(int hitKind, const IntersectionData* data, int rayResultWord);
  // Gives back a context of newSpawnContext or newSameContext.
  virtual void releaseContext();
  // Clears the hit and the result (the ray stays).
  virtual void clear();
  // Sets up a ray that starts a path: the image position (x, y) in pixels, the ray (its direction
  // made unit length, zero below a length of 1e-12), flags added to the context's, the distance
  // interval, the time fraction, the derivatives (dPdx, dPdy, dDdx, dDdy; null: all zero) and the
  // filter colour. The hit and the result are cleared.
  virtual void setRay(double x, double y, const TraceRay& ray, int flags, double minDistance, double maxDistance,
                      double time, const Vector* derivatives, const Color& filterColor);
  // A context for tracing the same ray again (flags added): the ray's origin, direction and
  // interval, its direction's density (rayProb), its sample sequence (seed, sequence, sample,
  // dimension), its depths and weight, at the same level. The hit and result start empty. Null
  // when the context refuses to continue its path.
  virtual NyraContext* newSameContext(int flags) const;
  // A context for a ray leaving this point: kind 0 a context of the same depth, otherwise one
  // level deeper; weight multiplies the path weight and becomes the child's filter. v is the
  // spawn vector (a direction, usually the normal). Give it back with releaseContext. Null when
  // the context refuses to continue its path.
  virtual NyraContext* newSpawnContext(int kind, const Color& weight, int flags, const Vector& v) const;
  // Tracing: the colour seen along the ray; afterwards the context holds the hit distance, the
  // hit-kind bits and its result. A shadow context (rayFlags & 8) traces through every surface
  // up to tmax and leaves the blocked part in result.transparency.
  virtual Color traceCurrentRay();
  virtual Color traceRay(const TracePoint& o, const Vector& d, double rayMin, double rayMax);
  virtual Color traceUnitRay(const TracePoint& o, const Vector& d, double rayMin, double rayMax);
  virtual Color traceDir(const Vector& d);
  virtual Color traceUnitDir(const Vector& d, double rayMin, double rayMax);
  // The direct light at the hit as the BSDF's BRDF for the seen side reflects it.
  virtual Color evalLight(BSDFSampler* bsdf) const;
  // The diffuse illumination at the hit: the light of one diffuse bounce (black past the diffuse
  // depth or without GI).
  virtual Color evalDiffuse() const;
  // evalDiffuse for a surface that reflects `reflectance` of that light: while it gathers, the
  // path's weight counts the reflectance (as the weight of a ray a BRDF spawns counts its own),
  // so that what reads the weight past the surface (a path's roulette, adaptive runs, cut-offs)
  // reads what the path is worth to its pixel.
  Color evalDiffuseFor(const Color& reflectance);
  virtual RenderChannelFragment* getGBufferFragment() const { return channels; }
  // The next sample value of this context's sequence (a new dimension each call); the path
  // vertex's next sample when the context has one.
  virtual float getDMCValue();
  // The volume stack: rays spawned from this context enter v (mode not 0 and direction >= 1) or
  // leave it (mode not 0, lower direction); mode 0 changes nothing here. The core keeps one
  // volume: entering makes it v, leaving v makes it the volume enclosing v.
  virtual void openVolume(NyraVolume* v, int direction, int mode, int word);
  // The volume the ray travels in (null argument) or the one that encloses `inner`.
  virtual NyraVolume* currentVolume(NyraVolume* inner) const;
  // The ratio of the indices of refraction across the surface (outside over inside when the ray
  // enters, the inverse when it leaves).
  virtual float getRelativeIOR(float ior) const;
  // Whether textures looked up at this point should be filtered: on camera rays and their kin
  // while the render options filter maps, on glossy rays while they filter them for secondary rays
  // too; never on shadow and GI rays.
  virtual bool isFilteringRequired() const;
  virtual void flipNormal();
  // Sets child up as this context's spawn (newSpawnContext's set-up without taking a context).
  virtual void initSpawnContext(NyraContext& child, int kind, const Color& weight, int flags,
                                const Vector& v) const;
  // newSpawnContext(kind, weight, rayFlagShadow, v) for a light's shadow rays. While this context
  // defers its shadow spawns (deferShadowSpawns, which the core's light loop turns on around a
  // light sampler's sampleLight, and a point light's evalDirect around its own spawn), a context
  // of the core's own type sets up the child's ray alone: its flags, depths, weights, origin,
  // direction and interval, volumes, core, services, thread and time, sample sequence, identity,
  // hit flags and result. The rest of what a spawn takes from its parent (the hit's point and
  // normals, the record, the differentials, the image sample, the overrides, the photon) is copied
  // once its trace shades something on the ray (a surface, a volume) or before any other tracing,
  // spawning or hit-taking call on it: only a child whose ray reaches its end unshaded never needs
  // it. The values are then the same as newSpawnContext's, the parent being unchanged since.
  NyraContext* newShadowSpawn(int kind, const Color& weight, const Vector& v) const;
  void deferShadowSpawns(bool on) const { shadowSpawnsDeferred = on; }
  // Rays spawned from this context see tex where they hit nothing. An override of lower priority
  // than the one in place is refused unless `always`; null clears it. Answers 1 when taken.
  virtual int setEnvironmentOverride(TextureInterface* tex, int priority, bool always);
  // The GI depth below which this ray's hits trace a diffuse bounce: the services' diffuse depth;
  // an engine that bounds its paths' bounces itself answers its own bound.
  virtual int diffuseDepthLimit() const;

  // Sets the ray: origin, unit direction and the distance interval.
  void setRay(const TracePoint& o, const Vector& d, double rayMin = 0.0, double rayMax = 1e18);
  // traceUnitRay for a shadow context whose differentials are setReflectDerivs(from, *this, d,
  // kind, length)'s, set only when something on the ray is shaded (a surface the any-hit search
  // finds, a volume): a ray that reaches its end unblocked reads none.
  Color traceShadowRay(const NyraContext& from, const TracePoint& o, const Vector& d, double rayMin, double rayMax,
                       int kind, float length);
  // The position differentials of the ray at its origin: each the one a taken hit carried from
  // while the ray's origin and it are unchanged since, else dPdx or dPdy as it is.
  void originDerivatives(Vector& dx, Vector& dy) const;
  // The position differentials at the hit, on its tangent plane: dPdx and dPdy when the hit
  // carried them there, else the origin's carried to hitDistance (an engine's context filling
  // its hits itself, a context set up by hand); the origin's without a hit.
  void hitDerivatives(Vector& dx, Vector& dy) const {
    // Most contexts read them while both are still what their hit carried there.
    if (derivsAtHit && origin.x == derivsOrigin.x && origin.y == derivsOrigin.y && origin.z == derivsOrigin.z &&
        dPdx == derivsTo[0] && dPdy == derivsTo[1]) {
      const Vector x = dPdx;
      dy = dPdy;
      dx = x;
      return;
    }
    carryHitDerivatives(dx, dy);
  }
  // The value of dimension d of the context's current sample: its path vertex's when it has
  // one, else its sequence's.
  float getDMCParam(int dimension) const;
  // The nearest surface along this context's ray; false when nothing is hit.
  bool findIntersection(NyraContext& rc, IntersectionData& data) const;
  // The surfaces the context's ray continues past at its start (none unless it is a continuation).
  const PassedSurfaces& passedSurfaces() const { return passed; }
  // Shades the hit with a BSDF sampler: its transparency on shadow rays, otherwise its light and
  // forward trace. A back-side hit whose BRDF lights the far side (`lightsFarSide`) is shaded with
  // the normals turned back to the geometry's side, away from the ray, and turned again after.
  void shadeWithSampler(BSDFSampler* sampler);
  // The core's shading of the hit the context holds: its material, else its BSDF, else opaque
  // black. The sequence's intersection shader, when there is one, shades the hits of traced rays
  // (shadow rays excepted) in its place and reaches this through NyraIntersectionShader::shade.
  void shadeSurface() { shadeHit(); }
  // The environment colour of this context's ray, written to its result too.
  Color environment();
  // The core's direct light at the hit through brdf (what evalLight adds without a light manager
  // of the sequence): the lights the hit's shade data names, else the services' lights.
  Color coreDirectLight(BRDFSampler& brdf) const;
  // The indirect light a matte surface at the hit receives without and with the scene's objects in
  // the way: the sequence's light manager's evalMatte, or without one the core's (while GI is on and
  // the GI depth allows: one set of diffuse bounces, the environment along them and what they see).
  void evalMatte(Color& unshadowed, Color& shadowed);
  // The core's diffuse illumination at the hit (what evalDiffuse answers without a light manager
  // of the sequence): the GI engine's, else one cosine-weighted bounce while GI is on, plus the
  // caustics.
  Color coreDiffuse() const;
  // Shades the hit the context holds into its result when the hit has a material or a BSDF;
  // answers whether it did (the result is left alone otherwise).
  bool shadeCurrentHit();

  // A pseudo hit at a point inside a volume (hit kind 2): the point (also the reference point),
  // both normals n, the distance along the ray, no hit object and an empty record (no shade data);
  // a new hit stamp, so texture caches do not answer an earlier point's values. Lighting at it
  // (evalLight) uses the record's shade data as the caller sets it afterwards; its diffuse light
  // (evalDiffuse) is gathered over the whole sphere of directions.
  void setPseudoHit(const TracePoint& p, const Vector& n, double distance);
  // Moves the point that textures read (point and refPoint) to p, with its distance along the ray
  // (dot(p - origin, dir)) and a new hit stamp; the rest of the hit stays.
  void setLookupPoint(const TracePoint& p);
  // Whether the light samples at this context are combined with the BRDF's own samples (multiple
  // importance sampling); the core's light sampling never does, unless the services say so.
  bool lightSamplesCombinedWithBRDF() const;
  // Restarts the context's sample sequence as sequence `sequenceId` at sample `firstSample`
  // (dimension 0): a child that takes n samples for each of its parent's takes firstSample =
  // parent's sample x n and then the samples firstSample + i.
  void restartSequence(int sequenceId, int firstSample) {
    dmcSequence = sequenceId;
    dmcSample = firstSample;
    dmcDimension = 0;
  }

protected:
  // The ray part of setRay: the image position, flags added, origin, unit (or zero) direction,
  // interval, time and derivatives.
  void placeRay(double x, double y, const TraceRay& ray, int flags, double minDistance, double maxDistance,
                double time, const Vector* derivatives);

private:
  friend NYRA_API void traceThrough(NyraContext& rc, const Color& t);
  // traceThrough's continuation of rc's ray behind its surface, which lets t through; counted: the
  // surface is a material's, one of the render's transparency levels (a light's own surface or a
  // culled face is not).
  static void continueBehind(NyraContext& rc, const Color& t, bool counted);
  // Shades the hit the context holds (material, or BSDF alone) and its volume.
  void shadeHit();
  // traceCurrentRay's trace of a ray that is not a shadow ray, to its nearest surface (shaded,
  // answered by the GI engine, or the environment on a miss), without the volumes along it;
  // whether the surface is a light's own that lets light through (the ray goes on behind it).
  // Hidden, so that traceCurrentRay takes it inline.
  __attribute__((visibility("hidden"))) bool traceToSurface();
  // The shadow trace; derivsFrom, when given, sets the differentials as traceShadowRay describes.
  Color traceShadow(const NyraContext* derivsFrom = nullptr, int derivsKind = 0, float derivsLength = 0.0f);
  // Samples the volumes the ray travels in over its segment from tmin to `to` into a cleared
  // result (colour 0, transparency 1, alpha 0), each over what the ones before it left.
  ShadeResult sampleSegment(double to);
  // Whether dPdx (x) and dPdy (y) are still what the last hit carried them to from the ray's
  // present origin. Hidden, as is originDerivativesHere (originDerivatives' body), so the core's
  // own calls inline them.
  __attribute__((visibility("hidden"))) void derivativesCarried(bool& x, bool& y) const;
  __attribute__((visibility("hidden"))) void originDerivativesHere(Vector& dx, Vector& dy) const;
  // Takes n as the normal of the hit's tangents, made when first read.
  void setTangentNormal(const Vector& n) {
    tangentNormal = n;
    tangentsPending = true;
  }
  void makeSurfaceTangents() const;
  // hitDerivatives for the differentials its hit did not carry.
  void carryHitDerivatives(Vector& dx, Vector& dy) const;
  // The parent's fields of a deferred shadow spawn (newShadowSpawn) not yet copied from it
  // (spawnedFrom).
  void completeSpawn();
  NyraContext* spawnedFrom = nullptr;
  // What a continuation (continueBehind) passes over at its start: the hits passed there, its
  // parent's last.
  PassedSurfaces passed;
  void passOver(const NyraContext& from);
  bool pooled = false;
  bool spawnPending = false;
  mutable bool shadowSpawnsDeferred = false;
  // What the last hit carried the position differentials from (the ray's origin) and to.
  bool derivsAtHit = false;
  TracePoint derivsOrigin{0.0, 0.0, 0.0};
  Vector derivsFrom[2] = {Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)};
  Vector derivsTo[2] = {Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)};
  // The hit's tangents (surfaceTangent) once made, and the normal they are made from while pending.
  mutable Vector tangents[2] = {Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)};
  Vector tangentNormal{0.0f, 0.0f, 0.0f};
  mutable bool tangentsPending = false;
};

// The base of the engines' own contexts.
class NYRA_API NyraContext2 : public NyraContext {};

// A context identity no other context of the process has taken (never 0); any thread may ask.
NYRA_API uint64_t newContextIdentity();

}  // namespace NUtils
