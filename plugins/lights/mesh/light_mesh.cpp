// The mesh light: the surface of a geometry that offers mesh information emits the light's colour,
// optionally a texture. The light makes an instance of the mesh whose material is its own surface,
// so rays that hit the mesh see the emitter.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/renderer_shading.h"
#include "core/shading/services.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/geometry/meshbase/geomsource.h"
#include "plugins/geometry/meshbase/meshinfo.h"
#include "plugins/geometry/meshbase/meshinstance.h"
#include "plugins/geometry/meshbase/shadedata.h"
#include "plugins/lights/base/area_light.h"
#include "plugins/lights/mesh/mesh_light_info.h"
#include "sdk/utils/progress.h"

namespace nyra_LightMesh {
using namespace NUtils;

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// The parameter table and the base constructor both take this set, so the parameters offered and
// the base light's idea of them stay the same.
constexpr int kMeshLightFlags = areaLightNoDecayParam | areaLightPortalParam | areaLightDoubleSidedParam;

class MeshLight;

// The world and object space of the emitter as the hits of the light's instance of its mesh give
// them, for the texture of its colour read away from a hit (the caches, the samples): the instance
// has its own only once compiled.
struct EmitterSpace {
  // The light's transform without motion; the vectors below hold one entry per motion sample, in
  // the same order. setEmitterSpace refills all of it at the start of each frame.
  TraceTransform baseTransform;
  Matrix baseNormalMatrix;
  // At least 1, even when no mesh information is held.
  int sampleCount = 0;
  std::vector<TraceTransform> transforms, inverseTransforms;
  std::vector<Matrix> normalMatrices;
};
using EmitterShadeInstance = BaseShadeInstance<1, EmitterSpace>;

// The area sampler of one shading point: points chosen on the emitter by area.
class MeshLightPhotoSampler : public PhotoAreaLightSampler {
public:
  // Has to run before generateSample, which reads the records, the texture switch and the plain
  // colour stored here.
  float prepareSampling(const NyraContext& rc, float&) override;
  bool generateSample(const NyraContext& rc, float u, float v, AreaLightSample& sample) override;
  float getMaxShadowDistance(const NyraContext&) override { return 1e18f; }
  // Must be set before prepareSampling, which dereferences it unchecked; illuminate does so for
  // its local sampler.
  MeshLight* owner = nullptr;

private:
  // Fixed by prepareSampling for the shading point: the records at its time and, for an emitter
  // without a texture, its colour there.
  MeshLightTime at;
  bool textured = false;
  Color plainColor{0.0f, 0.0f, 0.0f};
};

// The material of the light's own instance of its mesh.
class MeshLightMtl : public MaterialInterface {
public:
  void shade(NyraContext& rc) override;
  int getMtlID(const NyraContext&) override { return 0; }
  PluginBase* getPlugin() override;
  // Set by the constructor of MeshLight to the light that contains this material, and dereferenced
  // unchecked on shading.
  MeshLight* light = nullptr;
};

// Joins three roles: the area light, the source of triangles for the emitter records, and the
// interactive engine's light. frameBegin takes the mesh information, builds the records from it
// and makes the instance; prepareFrame then averages and caches the texture; compileGeometry adds
// the instance to the scene and clearGeometry gives instance and mesh information back. Sampling
// and density queries work on the records, while camera hits reach the light through the
// instance's material.
class MeshLight : public PhotoAreaLight, public MeshLightInfo, public RTLightInterface {
public:
  static constexpr const char* typeName = "LightMesh";
  static constexpr PluginID pluginID = 2009040601;
  static constexpr InterfaceID mainInterface = EXT_LIGHT;

  static void parameters(ParamTable<MeshLight>& p) {
    areaParameters(p, kMeshLightFlags);
    // Bound to no member: geometryPlugin reads the parameter by name, so that frameBegin can
    // compare it with the geometry used so far.
    p.addParamPlugin("geometry", nullptr, EXT_STATIC_GEOM_SOURCE, -1);
    p.addParamBool("ignoreLightNormals", &MeshLight::ignoreLightNormals, true, -1);
    p.addParamTexture("tex", &MeshLight::tex, -1, "The light texture");
    p.addParamBool("use_tex", &MeshLight::useTex, false, -1, "true if the texture should be used");
    p.addParamInt("tex_resolution", &MeshLight::texResolution, 256, -1, "The internal texture resolution");
    p.addParamBool("cache_tex", &MeshLight::cacheTex, true, -1,
                   "When this is true the texture will be cached at tex_resolution x tex_resolution and this cached "
                   "texture will be used to determine the texture color for shadows rays(speeding up light "
                   "evaluation, especially for complex procedural textures)");
  }

  explicit MeshLight(NyraPluginDesc* desc) : PhotoAreaLight(desc, kMeshLightFlags) {
    bindParameters(this);
    material.light = this;
  }
  // The instance and the mesh information are given back at render end at the latest, while
  // the geometry still exists.
  ~MeshLight() override = default;

  PluginInterface* newInterface(InterfaceID id) override {
    // The cast picks the right base subobject; returning this unconverted would hand out the wrong
    // address under multiple inheritance.
    if (id == EXT_RTLIGHT) return static_cast<RTLightInterface*>(this);
    return PhotoAreaLight::newInterface(id);
  }
  PluginBase* getPlugin() override { return PhotoAreaLight::getPlugin(); }
  using PhotoAreaLight::getInterfaceID;
  using PhotoAreaLight::getInterfaceName;

  // The area light's operations.
  float getEmissionArea(int motionSample, double time) override {
    int i = 0;
    float f = 0.0f;
    // With motion the earlier record around the time is taken as it is, its area not interpolated;
    // without motion the first record serves. No record gives area 0.
    const MeshLightAtTime* r = motionSample != 0 ? getRecord(time, i, f) : (records.empty() ? nullptr : records[0].get());
    // The surface area times pi, doubled when both sides emit: an area of 2 gives 6.28, or 12.57
    // double-sided.
    const float area = r ? float(r->totalArea) * kPi : 0.0f;
    return doubleSided ? 2.0f * area : area;
  }
  void prepareFrame(NyraRenderer* renderer, PluginNumbers& numbers) override;
  float getLightPdf(const NyraContext& rc) override;
  // The density of the point the ray from p along dir meets first: points are chosen by area.
  float getDirectionPdf(const Vector& p, const Vector& dir, double time) override;
  float frontDensity(const Vector& p, const Vector& dir, double time, double& distance) override;
  bool emitterBox(Vector& lo, Vector& hi) override;
  // The density of dir from p where the ray first meets the emitter (its front, or either side
  // with `bothSides`), with the distance there; 0 where it does not.
  float densityAlong(const Vector& p, const Vector& dir, double time, bool bothSides, double& t);
  Vector getSurfaceNormal(const NyraContext& rc) override { return normalize0(rc.isData.gnormal); }
  Color getRadiance(const NyraContext& rc, Color& transparency) override;
  // Samplers come from pools that exist from renderBegin to renderEnd and must go back through
  // deleteSampler; frameEnd reclaims those still out.
  PhotoAreaLightSampler* newSampler(const NyraContext& rc) override { return meshPools.take(rc, this, 1); }
  void deleteSampler(const NyraContext& rc, PhotoAreaLightSampler* s) override { meshPools.giveBack(rc, s); }
  bool isBelowCutoff(const NyraContext& rc, float value) override;

  // The plug-in's hooks.
  void renderBegin(NyraRenderer* renderer) override {
    PhotoAreaLight::renderBegin(renderer);
    threadCount = getRenderThreadCount(renderer);
    // Sized by the same thread count that frameBegin uses for the texture contexts.
    meshPools.init(threadCount);
  }
  void renderEnd(NyraRenderer* renderer) override {
    PhotoAreaLight::renderEnd(renderer);
    meshPools.free();
    // The releases come before the two pointers are cleared, as releaseInstance needs the source
    // and releaseMeshInfos the geometry.
    releaseInstance();
    releaseMeshInfos();
    geometry = nullptr;
    source = nullptr;
  }
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;

  // The light's operations.
  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample* irradiance) override {
    if (!instance || lendsOpening()) return Color(0.0f, 0.0f, 0.0f);
    // A sampler on the stack serves this single call, so nothing is taken from the pools.
    MeshLightPhotoSampler sampler;
    sampler.owner = this;
    sampler.finite = 1;
    return illuminateArea(rc, brdf, irradiance, sampler);
  }
  void emitPhoton(NyraContext& P, float weight) override;
  void getPhotonBounds(const void* record, float& areaDensity, float& dirDensity) override;

  // The geometry generator's operations.
  int compileGeometry(NyraRenderer* renderer) override;
  int clearGeometry(NyraRenderer* renderer) override;

  // The interactive engine's record.
  RTLightData* newRTLightData() override {
    // Without records the engine gets no light. A record that is returned belongs to the caller
    // until it comes back through deleteRTLightData.
    if (records.empty()) return nullptr;
    // Eleven words of four bytes, 44 in all; words 2 to 10 are filled below.
    RTLightData* r = newRTLightRecord(rtLightMesh, 11);
    setRTLightWord(*r, 2, float(transform.offs.x));
    setRTLightWord(*r, 3, float(transform.offs.y));
    setRTLightWord(*r, 4, float(transform.offs.z));
    // For a textured light prepareFrame has put the average of the texture here, so the engine
    // sees one mean colour.
    setRTLightWord(*r, 5, color.r);
    setRTLightWord(*r, 6, color.g);
    setRTLightWord(*r, 7, color.b);
    setRTLightWord(*r, 8, shadowBias);
    setRTLightWord(*r, 9, 0.0f);
    setRTLightWord(*r, 10, invisible ? 1.0f : 0.0f);
    return r;
  }
  void deleteRTLightData(RTLightData* r) override { deleteRTLightRecord(r); }

  // The emitter's queries.
  int getNumTimeSamples() override { return int(meshInfos.size()); }
  int getNumVertices(int t) override { return meshAt(t) ? meshAt(t)->getNumVertices() : 0; }
  Vector getVertex(int i, int t) override {
    MeshInfo* m = meshAt(t);
    const Vector* v = m ? m->getVertices() : nullptr;
    if (!v) return Vector(0.0f, 0.0f, 0.0f);
    // Vertices leave in world space, moved by the transform of their own motion sample, so the
    // records need no further transform. The index i is not checked against the vertex count.
    return transformPoint(sampleTransform(t), v[i]);
  }
  int getNumFaces(int t) override { return meshAt(t) ? meshAt(t)->getNumFaces() : 0; }
  void getFace(int face, int& i0, int& i1, int& i2, int t) override {
    const int* f = meshAt(t) ? meshAt(t)->getFaces() : nullptr;
    if (!f) {
      i0 = i1 = i2 = 0;
      return;
    }
    // Three consecutive indices per face: face 2 reads entries 6, 7 and 8. The face must lie below
    // getNumFaces(t).
    i0 = f[3 * face];
    i1 = f[3 * face + 1];
    i2 = f[3 * face + 2];
  }
  AColor getCachedColor(double time, float u, float v) override;
  AColor evalColor(double time, int face, const Vector& bary, int thread) override;

  // The light colour of the emitter without a texture at a time of the frame.
  Color plainColorAt(double time) const;
  float intensityFactorAt(double time) const;
  // A portal counts as untextured here even when a texture is set and switched on.
  bool texturedEmitter() const { return tex && useTex && !isPortal(); }
  // The texture's colour and alpha at the context, each taken as 0 where it is not finite.
  AColor finiteTexColor(const NyraContext& rc) const {
    const AColor c = tex->getTexColor(rc);
    return AColor(textureValues.finite(c.color, "tex"), textureValues.finite(c.alpha, "tex"));
  }
  static AColor cacheSample(void* owner, float u, float v, int thread) {
    // The build loop knows the light only as an untyped owner. The time of the sample being cached
    // travels in cachingTime, which must be set before the loop runs.
    auto* self = static_cast<MeshLight*>(owner);
    const MeshLightPoint p = self->samplePoint(self->cachingTime, u, v, thread);
    // The cache keeps alpha, the complement of transparency: a transparency of 0.25 is stored as
    // 0.75.
    return AColor(p.color, 1.0f - p.transparency);
  }

  // With 0 the cosine at the emitter weighs each sample once more: a point that leaves the surface
  // at a cosine of 0.8 then brings 0.8 of the light.
  int ignoreLightNormals = 1;
  TextureInterface* tex = nullptr;
  int useTex = 0;
  int texResolution = 256;
  // Switching this off still costs a 256 x 256 pass over the texture in prepareFrame, for the
  // average colour.
  int cacheTex = 1;

private:
  MeshInfo* meshAt(int t) const { return t >= 0 && t < int(meshInfos.size()) ? meshInfos[size_t(t)] : nullptr; }
  const TraceTransform& sampleTransform(int t) const {
    // A single mesh information uses the light's plain transform even if motion transforms exist;
    // with several, a sample beyond the list falls back to it too.
    return meshInfos.size() > 1 && t < int(mbTransforms.size()) ? mbTransforms[size_t(t)] : transform;
  }
  PluginBase* geometryPlugin() {
    NyraPluginParameter* g = getParameter("geometry");
    return g ? g->getObject(0, 0.0) : nullptr;
  }
  void warn(NyraRenderer* renderer, const char* line, bool named);
  // Takes one mesh information per motion sample; false (nothing held) when one is missing.
  bool acquireMeshInfos(NyraRenderer* renderer);
  void releaseMeshInfos();
  void createInstance(NyraRenderer* renderer);
  void releaseInstance();
  void buildCaches(NyraRenderer* renderer);
  // The shade data of the instance serving a time of the frame.
  PluginBase* shadeDataAt(double time) const;
  // The emitter's space for the frame's motion samples, one shade instance per interval.
  void setEmitterSpace();

  // createInstance passes its address to the instance, so the light has to outlive the instance.
  MeshLightMtl material;
  AreaSamplerPools<MeshLightPhotoSampler> meshPools;
  // The geometry that lent the mesh information and the instance. It is remembered apart from the
  // parameter so that both can go back to it after the parameter changes.
  PluginBase* geometry = nullptr;
  StaticGeomSourceInterface* source = nullptr;
  MeshInfoInterface* meshSource = nullptr;
  NyraStaticGeometry* instance = nullptr;
  // On loan from the geometry, one per motion sample: either empty or without null entries, since
  // acquireMeshInfos keeps all or nothing.
  std::vector<MeshInfo*> meshInfos;
  // Frame times, not fractions of the frame, in step with meshInfos.
  std::vector<double> sampleTimes;
  PluginBase* shadeData = nullptr;
  // One entry per interval between motion samples, thus one fewer than meshInfos; a still emitter
  // uses shadeData instead.
  std::vector<PluginBase*> shadeDatas;
  std::vector<Matrix> normalMatrices;
  EmitterSpace emitterSpace;
  std::vector<std::unique_ptr<EmitterShadeInstance>> emitterInstances;
  std::vector<std::unique_ptr<CachedTexture>> caches;
  // One context per render thread, indexed by thread, so that concurrent texture lookups do not
  // share one.
  std::vector<std::unique_ptr<NyraContext>> textureContexts;
  int threadCount = 1;
  // While set, evalColor leaves out the intensity factor; getCachedColor applies it on reading.
  // Applying it in both places would count it twice.
  int buildingCaches = 0;
  // Reset in frameBegin. Both frameBegin and compileGeometry may try to take the mesh information,
  // and the warning should appear once per frame.
  bool invalidSourceWarned = false;
  double cachingTime = 0.0;
  // Valid from frameBegin to frameEnd and null otherwise, which plainColorAt checks.
  NyraRenderer* renderer = nullptr;
};

PluginBase* MeshLightMtl::getPlugin() { return light->getPlugin(); }

void MeshLightMtl::shade(NyraContext& rc) { light->shadeSurface(rc); }

float MeshLightPhotoSampler::prepareSampling(const NyraContext& rc, float&) {
  at = owner->timeAt(rc.timeFraction);
  // The colour samplePoint gives, the same at every point without a texture.
  textured = owner->texturedEmitter();
  // Computed once per shading point rather than at each sample, since it varies with time alone.
  if (!textured) plainColor = owner->plainColorAt(float(rc.timeFraction));
  return 1.0f;
}

bool MeshLightPhotoSampler::generateSample(const NyraContext& rc, float u, float v, AreaLightSample& s) {
  const MeshLightPoint p = owner->placePoint(at, u, v);
  const auto colorAt = [&]() -> Color {
    // A point without a face has no surface to read a colour from, so it gives black.
    if (p.face < 0) return Color(0.0f, 0.0f, 0.0f);
    if (!textured) return plainColor;
    // A copy, so that the point, whose address the call does not take, stays in registers.
    const Vector bary = p.bary;
    return owner->emitterColor(rc.timeFraction, p.face, bary, u, v, rc.threadIndex).color;
  };
  // The colour goes along as a callable, so a texture is read only if flatSample asks for it.
  return flatSample(rc, p.point, p.normal, p.area, colorAt, owner->ignoreLightNormals != 0, s);
}

Color MeshLight::plainColorAt(double time) const {
  Color c = color;
  if (mbSampleCount > 1 && mbColors.size() > 1) {
    const int n = int(mbColors.size());
    // The colours are spread evenly over the frame. With 3 of them, time 0.75 gives x = 1.5, i = 1
    // and f = 0.5: half of the second and half of the third.
    const double x = std::clamp(time, 0.0, 1.0) * (n - 1);
    // Keeps i + 1 inside the list at the end of the frame: with 3 colours, time 1 gives x = 2, but
    // i stays 1 and f becomes 1, which is exactly the last colour.
    const int i = std::min(int(x), n - 2);
    const float f = float(x - i);
    c = mbColors[size_t(i)] * (1.0f - f) + mbColors[size_t(i + 1)] * f;
  }
  if (useGlobalLightLevel && renderer) c *= renderer->getFrameData().globalLightLevel;
  return c;
}

// Interpolates as plainColorAt does, but for the factor that scales texture colours.
float MeshLight::intensityFactorAt(double time) const {
  if (mbSampleCount > 1 && mbIntensityFactors.size() > 1) {
    const int n = int(mbIntensityFactors.size());
    const double x = std::clamp(time, 0.0, 1.0) * (n - 1);
    const int i = std::min(int(x), n - 2);
    const float f = float(x - i);
    return mbIntensityFactors[size_t(i)] * (1.0f - f) + mbIntensityFactors[size_t(i + 1)] * f;
  }
  return intensityFactor;
}

Color MeshLight::getRadiance(const NyraContext& rc, Color& transparency) {
  if (tex && useTex) {
    const AColor c = finiteTexColor(rc);
    // Clamped so that the transparency stays within 0 to 1; the colour itself is not multiplied by
    // alpha.
    const float a = std::clamp(c.alpha, 0.0f, 1.0f);
    transparency = Color(1.0f - a, 1.0f - a, 1.0f - a);
    return c.color * intensityFactorAt(rc.timeFraction);
  }
  transparency = Color(0.0f, 0.0f, 0.0f);
  return getColorAt(rc);
}

float MeshLight::getLightPdf(const NyraContext& rc) {
  int i = 0;
  float f = 0.0f;
  const MeshLightAtTime* r = getRecord(rc.timeFraction, i, f);
  // The huge value stands for an unbounded density. It is also returned for a hit at the ray's
  // origin, for the back of a single-sided emitter and for a vanishing k.
  if (!r) return 1e18f;
  const Vector d(float(rc.point.x - rc.origin.x), float(rc.point.y - rc.origin.y), float(rc.point.z - rc.origin.z));
  const float len2 = d.lengthSqr();
  // Written as a negation so that a NaN length is caught as well.
  if (!(len2 > 0.0f)) return 1e18f;
  const Vector dir = d / std::sqrt(len2);
  // The direction runs towards the surface, so the sign is turned: positive means that the front
  // was hit.
  float c = -float(dot(getSurfaceNormal(rc), dir));
  if (c < 0.0f) {
    if (!doubleSided) return 1e18f;
    c = -c;
  }
  // Roughly the solid angle of the emitter as seen from the origin; 2 pi over it is the density
  // relative to a uniform hemisphere. Area 2 at distance 2, met head on, gives k = 0.5 and a
  // result of 12.57.
  const double k = double(c) / double(len2) * r->totalArea;
  return k > 1e-6 ? float(kTwoPi / k) : 1e18f;
}

float MeshLight::getDirectionPdf(const Vector& p, const Vector& dir, double time) {
  double t = 0.0;
  // The distance is not needed here and is dropped.
  return densityAlong(p, dir, time, doubleSided != 0, t);
}

float MeshLight::frontDensity(const Vector& p, const Vector& dir, double time, double& distance) {
  // Back faces count as missed even when the light is double-sided.
  return densityAlong(p, dir, time, false, distance);
}

bool MeshLight::emitterBox(Vector& lo, Vector& hi) {
  // The box covers the first motion sample alone. On failure lo and hi are left as they were.
  const MeshLightAtTime* r = records.empty() ? nullptr : records[0].get();
  if (!r || r->vertices.empty()) return false;
  // Starting from a real vertex avoids artificial limits, and a single vertex gives a box of size
  // zero.
  lo = hi = r->vertices[0];
  for (const Vector& v : r->vertices)
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], v[i]);
      hi[i] = std::max(hi[i], v[i]);
    }
  return true;
}

// dir must have unit length, as the cosine is its plain dot product with the normal.
float MeshLight::densityAlong(const Vector& p, const Vector& dir, double time, bool bothSides, double& t) {
  int i = 0;
  float f = 0.0f;
  const MeshLightAtTime* r = getRecord(time, i, f);
  // Here 0 means that no sample could have gone this way, unlike getLightPdf, which is asked about
  // a point already hit.
  if (!r || !(r->totalArea > 0.0)) return 0.0f;
  // The later record of the interval, for vertices between two motion samples; null when there is
  // none.
  const MeshLightAtTime* next = records.size() > 1 && size_t(i + 1) < records.size() ? records[size_t(i + 1)].get() : nullptr;
  const MeshLightHit hit = nearestHit(*r, next, f, p, dir);
  if (!hit.found) return 0.0f;
  // Written before the side is tested, so a rejected back face returns 0 but still changes t. A
  // ray that misses leaves t alone.
  t = hit.distance;
  Vector n = hit.normal;
  if (flipsNormals()) n = -n;
  float c = -float(dot(n, dir));
  if (c < 0.0f) {
    if (!bothSides) return 0.0f;
    c = -c;
  }
  // The same measure as in getLightPdf. The two must agree, because both describe points chosen by
  // area.
  const double k = double(c) / (hit.distance * hit.distance) * r->totalArea;
  return k > 1e-6 ? float(kTwoPi / k) : 1e18f;
}

bool MeshLight::isBelowCutoff(const NyraContext& rc, float value) {
  // A threshold of 0 switches the cut-off off.
  if (cutoffThreshold <= 0.0f) return false;
  int i = 0;
  float f = 0.0f;
  const MeshLightAtTime* r = getRecord(rc.timeFraction, i, f);
  // An emitter without faces lights nothing, so the point counts as out of reach.
  if (!r || !r->tree || !r->tree->root()) return true;
  Vector p = rc.point.toVector();
  if (mbTransforms.size() > 1 && size_t(i + 1) < mbTransforms.size())
  {
    const TracePoint& a = mbTransforms[size_t(i)].offs;
    const TracePoint& b = mbTransforms[size_t(i + 1)].offs;
    // The tree stands at the earlier sample, so the point is moved back instead of the tree
    // forward. If the light shifts by 10 along x and f is 0.5, a point at x = 7 is tested at x =
    // 2. Only the translation is followed, not rotation or scale.
    p -= Vector(float(b.x - a.x), float(b.y - a.y), float(b.z - a.z)) * f;
  }
  // The squared distance at which value × area / (pi d²) falls to the threshold.
  const float r2 = float(double(value) * r->totalArea / (double(kPi) * cutoffThreshold));
  // Distance is measured to the faces, not to their corners, so a point close under a large face
  // stays lit. With value 1, area 116913 and threshold 2, r2 is about 18607, a radius of about
  // 136.
  return !r->withinRange(p, r2);
}

// u and v are the sample coordinates from which samplePoint chooses a point, as in cacheSample,
// not the mapping coordinates of the texture.
AColor MeshLight::getCachedColor(double time, float u, float v) {
  // Without a cache the plain colour is returned, fully opaque.
  if (!texturedEmitter() || caches.empty() || !caches[0]) return AColor(plainColorAt(time), 1.0f);
  if (caches.size() == 1) {
    AColor c = caches[0]->at(u, v);
    const float k = intensityFactorAt(0.0);
    return AColor(c.color * k, c.alpha * k);
  }
  int i = 0;
  float f = 0.0f;
  // Called for the index and fraction alone: prepareFrame makes one cache per record, so both
  // share the same numbering.
  getRecord(time, i, f);
  const AColor& a = caches[size_t(i)]->at(u, v);
  const AColor& b = caches[size_t(i + 1)]->at(u, v);
  // Interpolation weight and intensity in one factor. With intensities 2 and 4 and f = 0.25 the
  // weights are 1.5 and 1, so equal texels are scaled by 2.5, the interpolated intensity.
  const float ka = mbIntensityFactors.size() > size_t(i) ? mbIntensityFactors[size_t(i)] * (1.0f - f) : 0.0f;
  const float kb = mbIntensityFactors.size() > size_t(i + 1) ? mbIntensityFactors[size_t(i + 1)] * f : 0.0f;
  return AColor(a.color * ka + b.color * kb, a.alpha * ka + b.alpha * kb);
}

PluginBase* MeshLight::shadeDataAt(double time) const {
  if (meshInfos.size() <= 1 || shadeDatas.empty()) return shadeData;
  const int n = int(meshInfos.size());
  // Picks the interval holding the time: with 3 samples, time 0.6 gives 1. Time 1 would give 2,
  // one past the last interval, and is clamped to 1.
  const int i = std::clamp(int(std::floor((n - 1) * time)), 0, std::min(n - 2, int(shadeDatas.size()) - 1));
  return shadeDatas[size_t(i)];
}

// Reads the texture away from any ray by making up the hit a ray would have left at this point of
// the face. The caches are filled through this path too, so what a texture reads from a hit has to
// be set here.
AColor MeshLight::evalColor(double time, int face, const Vector& bary, int thread) {
  if (!texturedEmitter() || thread < 0 || thread >= int(textureContexts.size()) || !textureContexts[size_t(thread)])
    return AColor(plainColorAt(time), 1.0f);
  const MeshLightTime at = timeAt(time);
  // The face index is checked before the corners are read with it.
  if (!at.record || face < 0 || face >= at.record->faceCount()) return AColor(plainColorAt(time), 1.0f);
  const int i = at.index;
  Vector p[3];
  // The corners at the requested time, in world space like the point and the triangle derived from
  // them.
  at.corners(face, p);
  IntersectionData data;
  data.shadeData = shadeDataAt(time);
  // Gives object-space mappings the emitter's own space. Without it they would read the world
  // position, and the pattern would slide when the light is moved.
  if (!emitterInstances.empty())
    data.shadeInstance = emitterInstances[size_t(std::min(i, int(emitterInstances.size()) - 1))].get();
  data.faceIndex = face;
  data.weights[0] = bary.x;
  data.weights[1] = bary.y;
  data.weights[2] = bary.z;
  data.point = TracePoint(p[0] * bary.x + p[1] * bary.y + p[2] * bary.z);
  // The normal of the winding is the fallback when no mesh information is held.
  Vector n = crossProduct(p[1] - p[0], p[2] - p[0]);
  MeshInfo* mesh = meshAt(records.size() > 1 ? i : 0);
  Vector smooth = n;
  if (mesh) {
    const Matrix& nm = normalMatrices.empty() ? Matrix(1) : normalMatrices[size_t(std::min(i, int(normalMatrices.size()) - 1))];
    n = transformVector(nm, mesh->getFaceNormal(face));
    smooth = transformVector(nm, mesh->getInterpolatedNormal(face, bary));
  }
  // A degenerate face has no direction, so the z axis replaces a vector that could not be
  // normalized.
  if (n.lengthSqr() < 1e-24f) n = Vector(0.0f, 0.0f, 1.0f);
  if (smooth.lengthSqr() < 1e-24f) smooth = Vector(0.0f, 0.0f, 1.0f);
  data.gnormal = n;
  data.normal = smooth;
  data.triangle[0] = p[0];
  // Entries 1 and 2 are edges from the first corner, not corners.
  data.triangle[1] = p[1] - p[0];
  data.triangle[2] = p[2] - p[0];
  data.distance = 0.0;
  NyraContext& tc = *textureContexts[size_t(thread)];
  // The context is reused by the next lookup of this thread, so what the last one left is cleared
  // before the new hit is entered.
  tc.clear();
  tc.setRay(TracePoint(0.0, 0.0, 0.0), Vector(0.0f, 0.0f, 0.0f), 0.0, 1e18);
  tc.timeFraction = time;
  tc.setRayResult(true, &data, 0);
  AColor c = finiteTexColor(tc);
  // The caches hold colours without intensity; direct lookups get it here.
  if (!buildingCaches) {
    const float k = intensityFactorAt(time);
    c = AColor(c.color * k, c.alpha * k);
  }
  return c;
}

void MeshLight::warn(NyraRenderer* r, const char* line, bool named) {
  NyraSequenceData* sequence = r ? r->getSequenceData() : nullptr;
  ProgressCallback* progress = sequence ? sequence->progress : nullptr;
  if (!progress) return;
  if (named) {
    const char* name = getName();
    // Here line is the format itself and needs one %s for the name. The other branch passes line
    // as an argument, so a percent sign in it is printed as it stands.
    progress->logWarning(line, name ? name : "");
  } else {
    progress->logWarning("%s", line);
  }
}

bool MeshLight::acquireMeshInfos(NyraRenderer* r) {
  meshSource = geometry ? static_cast<MeshInfoInterface*>(geometry->newInterface(EXT_MESH_INFO)) : nullptr;
  if (!meshSource) {
    if (!invalidSourceWarned) {
      warn(r, "Invalid geometry source for mesh light \"%s\" !\n", true);
      warn(r, "Only GeomStaticMesh or another plugin with the EXT_MESH_INFO interface are supported.\n", false);
    }
    invalidSourceWarned = true;
    return false;
  }
  // A light without motion samples still takes one mesh information.
  const int n = std::max(1, mbSampleCount);
  const NyraFrameData* frame = r ? &r->getFrameData() : nullptr;
  meshInfos.assign(size_t(n), nullptr);
  sampleTimes.assign(size_t(n), frame ? frame->t : 0.0);
  for (int i = 0; i < n; ++i) {
    if (frame) sampleTimes[size_t(i)] = motionSampleTime(*frame, i, n);
    MeshInfo* m = meshSource->getMeshInfo(sampleTimes[size_t(i)]);
    if (!m) {
      // What was already taken goes back before giving up, so that a failure leaves no loan open.
      for (MeshInfo*& held : meshInfos)
        if (held) meshSource->releaseMeshInfo(held);
      meshInfos.clear();
      return false;
    }
    // Loaded before it is stored, since build reads its vertices and faces through getVertex and
    // getFace.
    m->load(nullptr);
    meshInfos[size_t(i)] = m;
  }
  return true;
}

void MeshLight::releaseMeshInfos() {
  if (!meshInfos.empty()) {
    // The geometry may have gone; its interface is asked again.
    MeshInfoInterface* m = geometry ? static_cast<MeshInfoInterface*>(geometry->newInterface(EXT_MESH_INFO)) : nullptr;
    // Without a geometry there is nobody to give them back to, and the list is simply emptied.
    if (m)
      for (MeshInfo* info : meshInfos)
        if (info) m->releaseMeshInfo(info);
  }
  meshInfos.clear();
  meshInfos.shrink_to_fit();
}

void MeshLight::createInstance(NyraRenderer* r) {
  // Does nothing when an instance exists, so frameBegin and compileGeometry can both call it.
  if (instance || !source) return;
  instance = source->newInstance(&material, nullptr, renderID, nullptr, nullptr, transform, objectID, nullptr,
                                 invisible ? 0 : 1);
  if (!instance) return;
  shadeData = nullptr;
  shadeDatas.clear();
  // The shade data is compiled now rather than with the geometry, because evalColor needs it to
  // read textures from a made-up hit.
  if (auto* q = static_cast<QueryShadeDataInterface*>(instance->newInterface(EXT_QUERY_SHADA_DATA))) {
    const int n = int(meshInfos.size());
    if (n <= 1) {
      const double t = r ? r->getFrameData().t : 0.0;
      q->compileShadeData(r, &transform, &t, 1);
      shadeData = q->getShadeDataAtTime(t);
    } else {
      // The transforms and times are parallel arrays of n entries.
      q->compileShadeData(r, mbTransforms.data(), sampleTimes.data(), n);
      // One per interval, asked for at the interval's start: 3 samples give 2 entries.
      for (int i = 0; i + 1 < n; ++i) shadeDatas.push_back(q->getShadeDataAtTime(sampleTimes[size_t(i)]));
    }
  }
}

void MeshLight::releaseInstance() {
  // The instance goes back to the source that made it. The shade data came from the instance, so
  // its pointers are dropped along with it.
  if (instance && source) source->deleteInstance(instance);
  instance = nullptr;
  shadeData = nullptr;
  shadeDatas.clear();
}

void MeshLight::frameBegin(NyraRenderer* r) {
  NyraPlugin::frameBegin(r);
  renderer = r;
  invalidSourceWarned = false;
  PluginBase* g = geometryPlugin();
  if (g != geometry) {
    // Another geometry: what the previous one gave is handed back to it.
    releaseInstance();
    // Both releases still use the old geometry and source, so the pointers change only afterwards.
    releaseMeshInfos();
    geometry = g;
    // Asked of the new geometry further down.
    source = nullptr;
  }
  if (!geometry) {
    warn(r, "\"geometry\" parameter missing for mesh light \"%s\" !\n", true);
    // compileGeometry checks this, so no emitter is made for the frame.
    enabled = 0;
    return;
  }
  if (!enabled) return;
  ShadingServices* services = getShadingServices(r);
  textureContexts.clear();
  for (int j = 0; j < threadCount; ++j) {
    auto c = std::make_unique<NyraContext>();
    c->core = r;
    c->init(services, j);
    textureContexts.push_back(std::move(c));
  }
  // The per-frame transforms and motion samples (the parameters are cached again).
  CommonLight::frameBegin(r);
  const int n = std::max(1, mbSampleCount);
  // Mesh information still held in sufficient number is kept. Otherwise the old loans go back
  // before new ones are taken.
  if (int(meshInfos.size()) < n) {
    releaseMeshInfos();
    if (!acquireMeshInfos(r)) meshInfos.clear();
  }
  if (!meshInfos.empty()) {
    NyraSequenceData* sequence = r ? r->getSequenceData() : nullptr;
    // Builds the records through this class's own vertex and face queries, so the mesh information
    // and the transforms must be in place by now.
    build(sequence ? sequence->threadManager : nullptr);
  }
  if (!source) source = static_cast<StaticGeomSourceInterface*>(geometry->newInterface(EXT_STATIC_GEOM_SOURCE));
  if (!meshInfos.empty()) createInstance(r);
  if (source) {
    // The cofactor matrix of each sample's transform.
    normalMatrices.clear();
    for (int i = 0; i < int(std::max<size_t>(1, meshInfos.size())); ++i) {
      const Matrix& m = sampleTransform(i).m;
      Matrix nm;
      // Each vector is the cross product of the other two, which keeps normals perpendicular under
      // uneven scaling. Stretching x by 2 gives the factors 1, 2, 2: the normal (1, 1, 0) becomes
      // (1, 2, 0), perpendicular to the stretched tangent (2, -1, 0).
      for (int k = 0; k < 3; ++k) {
        const Vector& a = m.f[(k + 1) % 3];
        const Vector& b = m.f[(k + 2) % 3];
        nm.f[k] = Vector(float(double(a.y) * b.z - double(a.z) * b.y), float(double(a.z) * b.x - double(a.x) * b.z),
                         float(double(a.x) * b.y - double(a.y) * b.x));
      }
      normalMatrices.push_back(nm);
    }
  }
  setEmitterSpace();
  // Noted before the base call, which reads the parameters again and may switch the light back on.
  const bool off = instance == nullptr;
  PhotoAreaLight::frameBegin(r);
  // The parameters were cached again: a light without an instance stays off for the frame.
  if (off) enabled = 0;
}

void MeshLight::setEmitterSpace() {
  EmitterSpace& e = emitterSpace;
  // A light without mesh information still gets one entry, from its plain transform.
  const int n = int(std::max<size_t>(1, meshInfos.size()));
  e.baseTransform = transform;
  e.baseNormalMatrix = cofactorMatrix(transform.m);
  e.sampleCount = n;
  e.transforms.clear();
  e.inverseTransforms.clear();
  e.normalMatrices.clear();
  for (int i = 0; i < n; ++i) {
    e.transforms.push_back(sampleTransform(i));
    e.inverseTransforms.push_back(invertLightTransform(sampleTransform(i)));
    e.normalMatrices.push_back(cofactorMatrix(sampleTransform(i).m));
  }
  emitterInstances.clear();
  // Each instance covers one interval and points at the shared emitterSpace member, which
  // therefore has to stay in place: 1 sample gives 1 instance, 3 samples give 2.
  for (int i = 0; i < std::max(1, n - 1); ++i) emitterInstances.push_back(std::make_unique<EmitterShadeInstance>(i, &e));
}

void MeshLight::prepareFrame(NyraRenderer* r, PluginNumbers& numbers) {
  PhotoAreaLight::prepareFrame(r, numbers);
  caches.clear();
  cacheReady = false;
  // The old caches are already gone at this point, so an untextured frame cannot read stale ones.
  if (!tex || !useTex || records.empty()) return;
  const int n = int(records.size());
  caches.resize(size_t(n));
  buildingCaches = 1;
  NyraSequenceData* sequence = r ? r->getSequenceData() : nullptr;
  ThreadManager* threads = sequence ? sequence->threadManager : nullptr;
  // Without a thread manager the loop runs with a single worker.
  const int workers = threads ? std::max(1, threadCount) : 1;
  for (int j = 0; j < n; ++j) {
    cacheReady = false;
    // The record's place in the frame as a fraction: 3 records are cached at 0, 0.5 and 1.
    cachingTime = n > 1 ? double(j) / double(n - 1) : 0.0;
    const int side = cacheTex ? clampCount(r, "tex_resolution", texResolution, 1, kMaxLightTextureSide) : 256;
    caches[size_t(j)] = std::make_unique<CachedTexture>();
    CachedTextureBuildLoop loop(*caches[size_t(j)], side, &MeshLight::cacheSample, this, workers);
    loop.run(threads, side, workers);
    const AColor average = loop.average();
    // Replaces the light's colour with the texture's average for uses that need one colour; with
    // motion the last sample's average remains.
    color = average.color;
    cacheReady = cacheTex != 0;
    if (!cacheTex) {
      caches.clear();
      // Needed as well as a saving: the list has just been emptied, and the next round would index
      // into it.
      break;
    }
  }
  // From here on evalColor applies the intensity again.
  buildingCaches = 0;
}

void MeshLight::frameEnd(NyraRenderer* r) {
  PhotoAreaLight::frameEnd(r);
  // Samplers not given back are collected before the records they refer to are cleared.
  meshPools.reclaimAll();
  textureContexts.clear();
  emitterInstances.clear();
  clearRecords();
  caches.clear();
  cacheReady = false;
  renderer = nullptr;
}

int MeshLight::compileGeometry(NyraRenderer* r) {
  // A light that is off makes no emitter for the frame.
  if (!geometry || !enabled) return 0;
  // clearGeometry gives the mesh information back, so it may have to be taken again and the
  // records rebuilt.
  if (meshInfos.empty() && acquireMeshInfos(r)) build(nullptr);
  createInstance(r);
  // A portal whose opening is lent to the lights beyond is not there for any ray.
  if (!instance || lendsOpening()) return 0;
  const int n = int(meshInfos.size());
  if (n <= 1) {
    const double t = r ? r->getFrameData().t : 0.0;
    instance->compileGeometry(r, &transform, &t, 1);
    NyraSequenceData* sequence = r ? r->getSequenceData() : nullptr;
    if (sequence && sequence->rayServer) sequence->rayServer->setInstanceLight(static_cast<PluginBase*>(this));
  } else {
    instance->compileGeometry(r, mbTransforms.data(), sampleTimes.data(), n);
  }
  return 1;
}

int MeshLight::clearGeometry(NyraRenderer* r) {
  // Whatever the light holds is given back, also when it switched itself off for the frame.
  if (instance) instance->clearGeometry(r);
  // The instance goes first, while its geometry's mesh information is still held, and after its
  // own geometry was cleared.
  releaseInstance();
  releaseMeshInfos();
  return 1;
}

void MeshLight::emitPhoton(NyraContext& P, float weight) {
  emitFlatPhoton(P, weight, [&](float t, float u, float v) {
    // The thread index selects the texture context, so photons from several threads can look up
    // the texture at the same time.
    const MeshLightPoint p = samplePoint(t, u, v, P.threadIndex);
    return FlatPoint{p.point, p.normal, p.area, p.color};
  });
}

void MeshLight::getPhotonBounds(const void* record, float& areaDensity, float& dirDensity) {
  // Zeroed first, so a missing record leaves both bounds defined.
  areaDensity = dirDensity = 0.0f;
  if (!record) return;
  const auto& rc = *static_cast<const NyraContext*>(record);
  int i = 0;
  float f = 0.0f;
  const MeshLightAtTime* r = getRecord(rc.timeFraction, i, f);
  // Without an emitter record the bounds are computed for an area of 0.
  flatPhotonBounds(rc, r ? float(r->totalArea) : 0.0f, areaDensity, dirDensity);
}

}  // namespace nyra_LightMesh

NYRA_PLUGIN_LIBRARY(nyra_LightMesh::MeshLight, "Mesh light plugin for Nyra")
