// The dome light: light from an infinitely distant hemisphere (or sphere) of directions around
// the light's zenith, of the light's colour or of a texture it samples by importance. Rays that
// leave the scene see it through an infinite primitive.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/rayserver.h"
#include "core/shading/services.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/lights/base/area_light.h"
#include "plugins/lights/dome/dome_table.h"

namespace nyra_LightDome {
using namespace NUtils;

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// Rays this long or longer leave the scene.
constexpr double kInfiniteRay = double(1e16f);

class DomeLight;

Vector matrixTimes(const Matrix& m, const Vector& v) { return m.f[0] * v.x + m.f[1] * v.y + m.f[2] * v.z; }

class DomeSampler : public PhotoAreaLightSampler {
public:
  float prepareSampling(const NyraContext&, float& multiplier) override {
    multiplier = 2.0f;
    return 2.0f;
  }
  bool generateSample(const NyraContext& rc, float u, float v, AreaLightSample& sample) override;
  float getMaxShadowDistance(const NyraContext& rc) override;
  DomeLight* owner = nullptr;
};

// What the ray server sees of the dome: the owner of its primitive, which fills the hits, and the
// material of those hits.
class DomeLightGeomGen : public GeometryGenerator, public MaterialInterface {
public:
  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;
  void shade(NyraContext& rc) override;
  int getMtlID(const NyraContext&) override { return 0; }
  PluginBase* getPlugin() override;
  DomeLight* light = nullptr;
  int renderId = 0;
};

// The infinite primitive: it takes the rays that leave the scene, by the dome's rules.
class DomeLightPrimitive : public RayTreePrimitive {
public:
  int intersect(RayQuery& ray) override;
  DomeLight* light = nullptr;
};

class DomeLight : public PhotoAreaLight, public RTLightInterface {
public:
  static constexpr const char* typeName = "LightDome";
  static constexpr PluginID pluginID = 2006092800;
  static constexpr InterfaceID mainInterface = EXT_LIGHT;

  static void parameters(ParamTable<DomeLight>& p) {
    areaParameters(p, 0);
    p.addParamTexture("dome_tex", &DomeLight::domeTex, -1);
    p.addParamBool("use_dome_tex", &DomeLight::useDomeTex, false, -1);
    p.addParamInt("tex_resolution", &DomeLight::texResolution, 512, -1);
    p.addParamFloat("dome_targetRadius", &DomeLight::targetRadius, 100.0f, -1);
    p.addParamFloat("dome_emitRadius", &DomeLight::emitRadius, 150.0f, -1);
    p.addParamBool("dome_spherical", &DomeLight::spherical, false, -1);
    p.addParamFloat("tex_adaptive", &DomeLight::texAdaptive, 1.0f, -1);
    p.addParamFloat("dome_rayDistance", &DomeLight::rayDistance, 100000.0f, -1);
    p.addParamInt("dome_rayDistanceMode", &DomeLight::rayDistanceMode, 0, -1);
  }

  explicit DomeLight(NyraPluginDesc* desc) : PhotoAreaLight(desc, 0) {
    bindParameters(this);
    geomGen.light = this;
    primitive.light = this;
  }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RTLIGHT) return static_cast<RTLightInterface*>(this);
    return PhotoAreaLight::newInterface(id);
  }
  PluginBase* getPlugin() override { return PhotoAreaLight::getPlugin(); }
  using PhotoAreaLight::getInterfaceID;
  using PhotoAreaLight::getInterfaceName;

  bool textured() const { return holder.usesTexture() && domeTex; }
  // The direction of texel coordinates (not normalised) and the texel coordinates of a direction.
  Vector directionOf(float u, float v) const {
    const float c = spherical ? 2.0f * u - 1.0f : u;
    const float s = std::sqrt(std::max(0.0f, 1.0f - c * c));
    const float phi = kTwoPi * v;
    return transform.m.f[0] * (std::cos(phi) * s) + transform.m.f[1] * (std::sin(phi) * s) + transform.m.f[2] * c;
  }
  void texelOf(const Vector& d, float& u, float& v) const {
    const Vector l = matrixTimes(inverseTransform.m, d);
    const float len = l.length();
    if (!(len > 0.0f)) {
      u = v = 0.0f;
      return;
    }
    const float c = l.z / len;
    v = std::atan2(l.y / len, l.x / len) / kPi * 0.5f;
    if (v < 0.0f) v += 1.0f;
    u = spherical ? std::clamp(c * 0.5f + 0.5f, 0.0f, 1.0f) : c;
  }
  // The dome's M: 2 for the sphere, 1 for the hemisphere, times the table's inverse density at d.
  float densityScale(const Vector& d) const {
    float m = spherical ? 2.0f : 1.0f;
    if (textured()) {
      float u, v;
      texelOf(d, u, v);
      Color c;
      m *= holder.table.lookup(u, v, c);
    }
    return m;
  }

  bool importanceDirection(float u, float v, Vector& d) override {
    if (!textured() || texAdaptive == 0.0f) return false;
    float tu = u, tv = v, inverse = 1.0f;
    Color c;
    holder.table.sample(u, v, tu, tv, inverse, c);
    d = normalize0(directionOf(tu, tv));
    return true;
  }
  float luminanceAlong(const Vector& d) override {
    if (!enabled || (!spherical && dot(surfaceNormal, d) > 0.0)) return 0.0f;
    Color c = frameStartColor();
    if (textured()) {
      float u, v;
      texelOf(d, u, v);
      holder.table.lookup(u, v, c);
      c *= intensityFactor;
    }
    return (c.r + c.g + c.b) / 3.0f;
  }

  float getEmissionArea(int, double) override { return spherical ? 2.0f : 1.0f; }
  void prepareFrame(NyraRenderer* renderer, PluginNumbers& numbers) override;
  float getDirectionPdf(const Vector&, const Vector& d, double) override {
    const float m = densityScale(d);
    return m <= 1e-12f ? 1e18f : 1.0f / m;
  }
  Color getRadiance(const NyraContext& rc, Color& transparency) override {
    transparency = Color(0.0f, 0.0f, 0.0f);
    if (!textured()) return getColorAt(rc);
    Color c;
    if (rc.giDepth > 0) {
      float u, v;
      texelOf(rc.dir, u, v);
      holder.table.lookup(u, v, c);
    } else {
      c = textureValues.finite(domeTex->getTexColor(rc).color, "dome_tex");
    }
    return c * intensityFactor;
  }
  PhotoAreaLightSampler* newSampler(const NyraContext& rc) override { return domePools.take(rc, this, 0); }
  void deleteSampler(const NyraContext& rc, PhotoAreaLightSampler* s) override { domePools.giveBack(rc, s); }

  void renderBegin(NyraRenderer* renderer) override {
    PhotoAreaLight::renderBegin(renderer);
    domes.join(this, renderer);
    holder.reset();
    threadCount = getRenderThreadCount(renderer);
    domePools.init(threadCount);
  }
  void renderEnd(NyraRenderer* renderer) override {
    PhotoAreaLight::renderEnd(renderer);
    domes.leave(this);
    others.clear();
    holder.table.clear();
    holder.reset();
    domePools.free();
  }
  void frameBegin(NyraRenderer* renderer) override {
    services = getShadingServices(renderer);
    PhotoAreaLight::frameBegin(renderer);
    others = domes.besides(this, renderer);
  }
  ~DomeLight() override { domes.leave(this); }

  // How far the dome's own samples look for what hides it (their shadow rays' length).
  double reach(const NyraContext& rc) const {
    switch (rayDistanceMode) {
      case 1:
        return rc.services ? rc.services->maxRayDistance : 1e18;
      case 2:
        return rayDistance;
      default:
        return 1e18;
    }
  }
  // A GI ray that ends at its ray distance meets the dome there (the dome's samples leave it the
  // share of the dome's light that GI rays take); what lies beyond that distance, as far as the
  // dome's samples look, hides the dome from it as from them: its light is what comes through.
  void hideBeyondRayDistance(NyraContext& rc) const {
    if (!(rc.rayFlags & rayFlagGI) || (rc.rayFlags & rayFlagShadow) || !(rc.tmax < kInfiniteRay)) return;
    const double end = reach(rc);
    if (!(rc.tmax < end) || rc.result.color.isBlack()) return;
    NyraContext* probe = rc.newSpawnContext(2, Color(1.0f, 1.0f, 1.0f), rayFlagShadow, rc.dir);
    if (!probe) return;
    const Color through = probe->traceUnitRay(rc.origin, rc.dir, rc.tmax, end);
    probe->releaseContext();
    rc.result.color *= through;
  }

  // Whether a ray that reached the end of the scene (a dome's place) along d meets this dome.
  bool meetsAtInfinity(const NyraContext& rc, const Vector& d) {
    if (!spherical && dot(surfaceNormal, d) > 0.0) return false;
    // A ray the dome's surface lets by sees what lies beyond it.
    return surfaceMeets(rc) != LightMeets::passes;
  }
  void frameEnd(NyraRenderer* renderer) override {
    PhotoAreaLight::frameEnd(renderer);
    domePools.reclaimAll();
    holder.reset();
  }

  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample* irradiance) override {
    DomeSampler sampler;
    sampler.owner = this;
    sampler.finite = 0;
    return illuminateArea(rc, brdf, irradiance, sampler);
  }
  void emitPhoton(NyraContext& P, float weight) override;
  void getPhotonBounds(const void* record, float& areaDensity, float& dirDensity) override;
  bool atInfinity() override { return true; }

  int compileGeometry(NyraRenderer* renderer) override {
    if (!enabled) return 0;
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    RayServerInterface* server = sequence ? sequence->rayServer : nullptr;
    if (!server) return 0;
    geomGen.renderId = server->newRenderID();
    server->addInfinitePrimitive(&primitive, static_cast<GeometryGenerator*>(&geomGen), server->newRenderID());
    return 1;
  }
  int clearGeometry(NyraRenderer*) override { return 0; }

  RTLightData* newRTLightData() override;
  void deleteRTLightData(RTLightData* r) override { deleteRTLightRecord(r); }

  TextureInterface* domeTex = nullptr;
  int useDomeTex = 0;
  int texResolution = 512;
  float targetRadius = 100.0f;
  float emitRadius = 150.0f;
  int spherical = 0;
  float texAdaptive = 1.0f;
  float rayDistance = 100000.0f;
  int rayDistanceMode = 0;

  DomeTextureTable holder;
  DomeLightGeomGen geomGen;
  DomeLightPrimitive primitive;
  AreaSamplerPools<DomeSampler> domePools;
  ShadingServices* services = nullptr;
  int threadCount = 1;
  // The render's other domes, which lie where this one does (found at frame begin).
  std::vector<DomeLight*> others;

  // The domes of every render in the process, by renderer.
  class Registry {
  public:
    void join(DomeLight* dome, NyraRenderer* renderer) {
      std::lock_guard<std::mutex> lock(mutex);
      leaveLocked(dome);
      members.push_back({dome, renderer});
    }
    void leave(DomeLight* dome) {
      std::lock_guard<std::mutex> lock(mutex);
      leaveLocked(dome);
    }
    std::vector<DomeLight*> besides(const DomeLight* dome, const NyraRenderer* renderer) {
      std::lock_guard<std::mutex> lock(mutex);
      std::vector<DomeLight*> found;
      for (const Member& m : members)
        if (m.renderer == renderer && m.dome != dome) found.push_back(m.dome);
      return found;
    }

  private:
    struct Member {
      DomeLight* dome;
      const NyraRenderer* renderer;
    };
    // A dome that leaves (deleted between frames, say) leaves no trace in the others' lists.
    void leaveLocked(const DomeLight* dome) {
      members.erase(std::remove_if(members.begin(), members.end(), [dome](const Member& m) { return m.dome == dome; }),
                    members.end());
      for (const Member& m : members) {
        std::vector<DomeLight*>& list = m.dome->others;
        list.erase(std::remove(list.begin(), list.end(), dome), list.end());
      }
    }
    std::mutex mutex;
    std::vector<Member> members;
  };
  static Registry domes;
};

DomeLight::Registry DomeLight::domes;

PluginBase* DomeLightGeomGen::getPlugin() { return light->getPlugin(); }

void DomeLightGeomGen::shade(NyraContext& rc) {
  // Every dome of the render lies where the ray ends, and only the first took its hit: each of the
  // others that the ray meets adds its light there, weighed by its own density against the ray's.
  const float density = rc.rayProb;
  double shared2 = double(density) * density;
  light->shadeSurface(rc);
  light->hideBeyondRayDistance(rc);
  if (light->others.empty()) return;
  const auto result = rc.result;
  Color sum = rc.result.color;
  shared2 = double(rc.rayProb) * rc.rayProb;
  for (DomeLight* other : light->others) {
    if (!other->enabled || !other->meetsAtInfinity(rc, rc.dir)) continue;
    rc.rayProb = density;
    other->shadeSurface(rc);
    other->hideBeyondRayDistance(rc);
    sum += rc.result.color;
    // A density the dome adds to the ray's (past a portal) joins the others'.
    shared2 += double(rc.rayProb) * rc.rayProb - double(density) * density;
  }
  rc.result = result;
  rc.result.color = sum;
  rc.rayProb = float(std::sqrt(shared2));
}

void DomeLightGeomGen::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  const Vector d(ray.direction[0], ray.direction[1], ray.direction[2]);
  data.normal = -d;
  data.gnormal = -d;
  data.faceIndex = 0;
  data.weights[0] = data.weights[1] = data.weights[2] = 0.0f;
  data.hitId = ray.hit.hitId;
  data.material = this;
  data.shadeData = &light->surfaceData;
}

int DomeLightPrimitive::intersect(RayQuery& ray) {
  const auto* rc = static_cast<const NyraContext*>(ray.context);
  if (!light || !rc) return 0;
  const Vector d(ray.direction[0], ray.direction[1], ray.direction[2]);
  // The dome lies where a ray leaves the scene, as far as it goes: a search that starts there (a
  // ray taken on past its hit) has met the dome already. Every other ray meets it, whichever
  // context casts it and however many rays that context has cast before.
  if (!(ray.rayStart < kInfiniteRay)) return 0;
  if (ray.hit.primitive) return 0;
  // No shadow ray meets it but a simple portal's probe, which stands for a GI ray and finds the
  // sky behind the dome hidden; nor does any other ray that ends short of it, but a GI ray at any
  // length: one that ends at its distance sees the environment, and the dome's samples leave it
  // the share of the dome's light that GI rays take.
  const int flags = rc->rayFlags;
  if ((flags & rayFlagShadow) && light->rayKindOf(*rc) != LightRay::simplePortalShadow) return 0;
  if (ray.maxDistance < kInfiniteRay && !(flags & rayFlagGI)) return 0;
  if (!light->meetsAtInfinity(*rc, d)) return 0;
  ray.hit.primitive = this;
  ray.hit.weights[0] = ray.hit.weights[1] = ray.hit.weights[2] = 0.0f;
  ray.hit.hitId = id;
  return 1;
}

bool DomeSampler::generateSample(const NyraContext& rc, float u, float v, AreaLightSample& s) {
  const DomeLight& l = *owner;
  float m = l.spherical ? 2.0f : 1.0f;
  Color c;
  if (l.textured()) {
    if (l.texAdaptive != 0.0f) {
      float inverse = 1.0f, nu = u, nv = v;
      l.holder.table.sample(u, v, nu, nv, inverse, c);
      m *= inverse;
      u = nu;
      v = nv;
    } else {
      l.holder.table.lookup(u, v, c);
    }
    c *= l.intensityFactor;
  } else {
    c = l.areaColorAt(rc);
  }
  const Vector d = normalize0(l.directionOf(u, v));
  s.cosine = float(dot(rc.gnormal, d));
  if (!std::isfinite(s.cosine)) return false;
  if (l.bumpedBelowSurfaceCheck ? dot(rc.normal, d) < 1e-6 : s.cosine < 1e-6f) return false;
  s.color = c * m;
  s.vector = d;
  s.dir = d;
  s.density = m <= 1e-12f ? 1e18f : 1.0f / m;
  s.extra = d * 1e18f;
  s.lightNormal = -d;
  return true;
}

float DomeSampler::getMaxShadowDistance(const NyraContext& rc) { return float(owner->reach(rc)); }

void DomeLight::prepareFrame(NyraRenderer* renderer, PluginNumbers& numbers) {
  PhotoAreaLight::prepareFrame(renderer, numbers);
  // The photons' disk: one of no radius carries nothing, a negative radius or distance would be
  // taken as its opposite.
  checkSize(numbers, "dome_targetRadius", targetRadius, false);
  checkSize(numbers, "dome_emitRadius", emitRadius, true);
  holder.texture = useDomeTex && domeTex;
  // The table is built at its resolution with or without a texture.
  holder.resolution = clampCount(renderer, "tex_resolution", texResolution, 1, kMaxLightTextureSide);
  holder.adaptive = texAdaptive;
  // One shading context per render thread for the texel evaluation.
  std::vector<NyraContext> contexts(size_t(std::max(1, threadCount)));
  for (size_t j = 0; j < contexts.size(); ++j) {
    contexts[j].core = renderer;
    contexts[j].init(services, int(j));
  }
  TextureInterface* tex = holder.texture ? domeTex : nullptr;
  auto texel = [this, tex, &contexts](float u, float v, int thread) {
    if (!tex) return Color(0.0f, 0.0f, 0.0f);
    NyraContext& c = contexts[size_t(std::clamp(thread, 0, int(contexts.size()) - 1))];
    c.clear();
    c.setRay(TracePoint(0.0, 0.0, 0.0), directionOf(u, v), 0.0, double(1e18f));
    c.rayWeight = Color(1.0f, 1.0f, 1.0f);
    c.rayProb = 0.0f;
    return textureValues.finite(tex->getTexColor(c).color, "dome_tex");
  };
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  ThreadManager* threads = sequence ? sequence->threadManager : nullptr;
  holder.build(texel, threads, threads ? int(contexts.size()) : 1, color, 1.0f);
}

void DomeLight::emitPhoton(NyraContext& P, float weight) {
  float power = photonMult(P, weight);
  float u1 = P.getDMCValue(), u2 = P.getDMCValue();
  float m = spherical ? 2.0f : 1.0f;
  Color c(0.0f, 0.0f, 0.0f);
  if (textured()) {
    float u = u1, v = u2, inverse = 1.0f;
    holder.table.sample(u1, u2, u, v, inverse, c);
    c *= intensityFactor;
    m *= inverse;
    u1 = u;
    u2 = v;
  }
  const Vector d = directionOf(u1, u2);
  Vector t1, t2;
  makeLightFrame(d, t1, t2);
  const float r1 = P.getDMCValue(), r2 = P.getDMCValue();
  const float t = photonTime(P);
  const float R = targetRadius;
  const float a = kTwoPi * r2;
  const Vector p = position + (t1 * std::cos(a) + t2 * std::sin(a)) * (R * std::sqrt(r1));
  Color colour = textured() ? c * m : getColorAt(P);
  power *= R * R;
  P.setRay(TracePoint(p + d * emitRadius), -d, 0.0, double(1e18f));
  P.timeFraction = t;
  P.rayWeight = Color(1.0f, 1.0f, 1.0f);
  P.photonPower = colour * power;
  markContext(P, 1);
  if (P.rayFlags & photonFlagStoreBounds) {
    P.photonBounds[0] = R > 0.0f ? 1.0f / (R * R) : 0.0f;
    P.photonBounds[1] = m <= 1e-12f ? 1e18f : 1.0f / m;
    P.normal = -d;
  }
}

void DomeLight::getPhotonBounds(const void* record, float& areaDensity, float& dirDensity) {
  areaDensity = dirDensity = 0.0f;
  if (!record) return;
  const auto& rc = *static_cast<const NyraContext*>(record);
  const Vector d = rc.dir;
  Vector t1, t2;
  makeLightFrame(d, t1, t2);
  const Vector delta = rc.origin.toVector() - position;
  const float a = float(dot(t1, delta)), b = float(dot(t2, delta));
  const float R = targetRadius;
  if (a * a + b * b > R * R) return;
  const Vector l = matrixTimes(inverseTransform.m, d);
  if (!spherical && l.z < 0.0f) return;
  const float m = densityScale(d);
  areaDensity = R > 0.0f ? 1.0f / (R * R) : 0.0f;
  dirDensity = m <= 1e-12f ? 1e18f : 1.0f / m;
}

RTLightData* DomeLight::newRTLightData() {
  const DomeImportanceTable& t = holder.table;
  const bool table = t.built();
  const int cols = table ? t.cols : -1, rows = table ? t.rows : -1;
  const int words = (rows + 1) * (4 * cols + 6) + 29;
  RTLightData* r = newRTLightRecord(rtLightDome, words);
  setRTLightWord(*r, 1, position.x);
  setRTLightWord(*r, 2, position.y);
  setRTLightWord(*r, 3, position.z);
  setRTLightWord(*r, 4, color.r);
  setRTLightWord(*r, 5, color.g);
  setRTLightWord(*r, 6, color.b);
  setRTLightWord(*r, 7, 1.0f);
  setRTLightWord(*r, 8, shadowBias);
  setRTLightWord(*r, 9, texAdaptive);
  setRTLightWord(*r, 10, 23.0f);
  setRTLightWord(*r, 11, intensityFactor);
  setRTLightWord(*r, 12, spherical ? 1.0f : 0.0f);
  for (int k = 0; k < 3; ++k) {
    const Vector& m = transform.m.f[k];
    setRTLightWord(*r, 13 + 3 * k, m.x);
    setRTLightWord(*r, 14 + 3 * k, m.y);
    setRTLightWord(*r, 15 + 3 * k, m.z);
  }
  setRTLightWord(*r, 22, useDomeTex && domeTex && table ? 1.0f : 0.0f);
  setRTLightWord(*r, 23, float(table ? t.total : 0.0));
  setRTLightWord(*r, 24, float(cols));
  setRTLightWord(*r, 25, float(rows));
  setRTLightWord(*r, 26, float(table ? t.maxCols : -1));
  setRTLightWord(*r, 27, float(table ? t.maxRows : -1));
  setRTLightWord(*r, 28, texAdaptive);
  int w = 29;
  for (int j = 0; table && j < rows; ++j) {
    const DomeImportanceRow& row = t.rowList[size_t(j)];
    setRTLightWord(*r, w++, float(row.total));
    setRTLightWord(*r, w++, float(row.start));
    for (int i = 0; i <= cols; ++i) setRTLightWord(*r, w++, float(row.cdf[size_t(i)]));
    for (int i = 0; i <= cols; ++i) {
      setRTLightWord(*r, w++, row.colours[size_t(i)].r);
      setRTLightWord(*r, w++, row.colours[size_t(i)].g);
      setRTLightWord(*r, w++, row.colours[size_t(i)].b);
    }
  }
  std::printf("DOME LIGHT: %f,%f,%f\n", double(position.x), double(position.y), double(position.z));
  return r;
}

}  // namespace nyra_LightDome

NYRA_PLUGIN_LIBRARY(nyra_LightDome::DomeLight, "Dome light plugin for Nyra")
