// The standard material BRDF: diffuse, reflection with four models and refraction with absorption
// fog and translucency, handed out per shading point as pooled BSDF objects.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <vector>

#include "core/records.h"
#include "core/renderer.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/materials/brdfnyramtl/nyramtl_bsdf.h"
#include "plugins/materials/brdfnyramtl/nyramtl_source.h"
#include "sdk/utils/progress.h"

namespace nyra_BRDFNyraMtl {
using namespace NUtils;

class BRDFNyraMtl : public NyraBSDF, public NyraVolume, public RTMtlInterface {
 public:
  static constexpr const char* typeName = "BRDFNyraMtl";
  static constexpr PluginID pluginID = 2009042303;
  static constexpr InterfaceID mainInterface = EXT_BSDF;

  using T = BRDFNyraMtl;
  static void parameters(ParamTable<T>& p) {
    p.addParamTextureFloat("opacity", &T::opacity, 1.0f, -1, "The opacity of the material");
    p.addParamTexture("diffuse", &T::diffuse, AColor(0.5f, 0.5f, 0.5f, 1.0f), -1, "The diffuse color of the material");
    p.addParamTextureFloat("roughness", &T::roughness, 0.0f, -1, "The roughness of the diffuse part of the material");
    p.addParamInt("brdf_type", &T::brdfType, 1, -1, "The BRDF type (0 - Phong, 1 - Blinn, 2 - Ward)");
    p.addParamTexture("reflect", &T::reflect, AColor(0.0f, 0.0f, 0.0f, 1.0f), -1, "The reflection color of the material");
    p.addParamTextureFloat("reflect_glossiness", &T::reflectGlossiness, 1.0f, -1, "The glossiness of the reflections");
    p.addParamTextureFloat("hilight_glossiness", &T::hilightGlossiness, 1.0f, -1, "The glossiness of the hilights");
    p.addParamBool("hilight_glossiness_lock", &T::hilightGlossinessLock, true, -1,
                   "true to use the reflection glossiness also for hilights (hilight_glossiness is ignored)");
    p.addParamBool("fresnel", &T::fresnel, false, -1, "true to enable fresnel reflections");
    p.addParamTextureFloat("fresnel_ior", &T::fresnelIOR, 1.6f, -1, "The ior for calculating the Fresnel term");
    p.addParamBool("fresnel_ior_lock", &T::fresnelIORLock, true, -1,
                   "true to use the refraction ior also for the Fresnel term (fresnel_ior is ignored)");
    p.addParamInt("reflect_subdivs", &T::reflectSubdivs, 8, -1, "Subdivs for glossy reflectons");
    p.addParamBool("reflect_trace", &T::reflectTrace, true, -1, "true to trace reflections and false to only do hilights");
    p.addParamInt("reflect_depth", &T::reflectDepth, 5, -1, "The maximum depth for reflections");
    p.addParamColor("reflect_exit_color", &T::reflectExitColor, Color(0.0f, 0.0f, 0.0f), -1,
                    "The color to use when the maximum depth is reached");
    p.addParamFloat("hilight_soften", &T::hilightSoften, 0.0f, -1,
                    "How much to soften hilights and reflections at grazing light angles");
    p.addParamFloat("reflect_dim_distance", &T::dimDistance, 1e18f, -1,
                    "How much to dim reflection as length of rays increases");
    p.addParamBool("reflect_dim_distance_on", &T::dimDistanceOn, false, -1, "True to enable dim distance");
    p.addParamFloat("reflect_dim_distance_falloff", &T::dimDistanceFalloff, 0.0f, -1, "Fall off for the dim distance");
    p.addParamTextureFloat("anisotropy", &T::anisotropy, 0.0f, -1,
                           "The anisotropy for glossy reflections, from -1 to 1 (0.0 is isotropic reflections)");
    p.addParamTextureFloat("anisotropy_rotation", &T::anisotropyRotation, 0.0f, -1,
                           "The rotation of the anisotropy axes, from 0.0 to 1.0");
    p.addParamInt("anisotropy_derivation", &T::anisotropyDerivation, 0, -1,
                  "What method to use for deriving anisotropy axes (0 - local object axis; 1 - a specified uvw generator)");
    p.addParamInt("anisotropy_axis", &T::anisotropyAxis, 2, -1,
                  "Which local object axis to use when anisotropy_derivation is 0");
    p.addParamPlugin("anisotropy_uvwgen", &T::anisotropyUVWGenPlugin, EXT_UVWGEN, -1,
                     "The uvw generator to use for anisotropy when anisotropy_derivation is 1");
    p.addParamTexture("refract", &T::refract, AColor(0.0f, 0.0f, 0.0f, 1.0f), -1, "The refraction color of the material");
    p.addParamTextureFloat("refract_ior", &T::refractIOR, 1.6f, -1, "The IOR for refractions");
    p.addParamTextureFloat("refract_glossiness", &T::refractGlossiness, 1.0f, -1, "Glossiness for refractions");
    p.addParamInt("refract_subdivs", &T::refractSubdivs, 8, -1, "Subdivs for glossy refractions");
    p.addParamBool("refract_trace", &T::refractTrace, true, -1, "1 to trace refractions; 0 to disable them");
    p.addParamInt("refract_depth", &T::refractDepth, 5, -1, "The maximum depth for refractions");
    p.addParamColor("refract_exit_color", &T::refractExitColor, Color(0.0f, 0.0f, 0.0f), -1,
                    "The color to use when maximum depth is reached when refract_exit_color_on is true");
    p.addParamBool("refract_exit_color_on", &T::refractExitColorOn, false, -1,
                   "If false, when the maximum refraction depth is reached, the material is assumed transparent, "
                   "instead of terminating the ray");
    p.addParamInt("refract_affect_alpha", &T::refractAffectAlpha, 0, -1,
                  "Determines how refractions affect the alpha channel (0 - opaque alpha; 1 - alpha is taken from "
                  "refractions; 2 - all channels are propagated");
    p.addParamBool("refract_affect_shadows", &T::refractAffectShadows, false, -1,
                   "true to enable the refraction to affect the shadows cast by the material (as transparent shadows)");
    p.addParamColor("fog_color", &T::fogColor, Color(1.0f, 1.0f, 1.0f), -1, "The absorption (fog) color");
    p.addParamFloat("fog_mult", &T::fogMult, 1.0f, -1, "Multiplier for the absorption");
    p.addParamFloat("fog_bias", &T::fogBias, 0.0f, -1, "Bias for the absorption");
    p.addParamBool("fog_unit_scale_on", &T::fogUnitScaleOn, true, -1,
                   "Enable unit scale multiplication, when calculating absorption");
    p.addParamInt("translucency", &T::translucency, 0, -1, "Translucency mode (0 - none)");
    p.addParamTexture("translucency_color", &T::translucencyColor, AColor(1.0f, 1.0f, 1.0f, 1.0f), -1,
                      "Filter color for the translucency effect");
    p.addParamFloat("translucency_light_mult", &T::translucencyLightMult, 1.0f, -1,
                    "A multiplier for the calculated lighting for the translucency effect");
    p.addParamFloat("translucency_scatter_dir", &T::translucencyScatterDir, 0.5f, -1,
                    "Scatter direction (0.0f is backward, 1.0f is forward)");
    p.addParamFloat("translucency_scatter_coeff", &T::translucencyScatterCoeff, 0.0f, -1,
                    "Scattering cone (0.0f - no scattering, 1.0f - full scattering");
    p.addParamFloat("translucency_thickness", &T::translucencyThickness, 1e18f, -1,
                    "Maximum distance to trace inside the object");
    p.addParamBool("option_double_sided", &T::doubleSided, true, -1, "true if the material is double-sided");
    p.addParamBool("option_reflect_on_back", &T::reflectOnBack, false, -1,
                   "true to compute reflections for back sides of objects");
    p.addParamInt("option_glossy_rays_as_gi", &T::glossyRaysAsGI, 1, -1,
                  "Specifies when to treat GI rays as glossy rays (0 - never; 1 - only for rays that are already GI "
                  "rays; 2 - always");
    p.addParamFloat("option_cutoff", &T::cutoff, 0.001f, -1,
                    "Specifies a cutoff threshold for tracing reflections/refractions");
    p.addParamBool("option_use_irradiance_map", &T::useIrradianceMap, true, -1,
                   "false to perform local brute-force GI calculatons and true to use the current GI engine");
    p.addParamInt("option_energy_mode", &T::energyMode, 0, -1,
                  "Energy preservation mode for reflections and refractions (0 - color, 1 - monochrome)");
    p.addParamInt("option_fix_dark_edges", &T::fixDarkEdges, 1, -1,
                  "true to fix dark edges for glossy reflections with low samples; only set this to false for "
                  "compatibility with older versions");
    p.addParamTexture("environment_override", &T::environmentOverride, -1, "Environment override texture");
    p.addParamInt("environment_priority", &T::environmentPriority, 0, -1,
                  "Environment override priority (used when several materials override it along a ray path)");
  }

  explicit BRDFNyraMtl(NyraPluginDesc* desc) : NyraBSDF(desc) { bindParameters(this); }
  ~BRDFNyraMtl() override { freePools(); }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RTMTL) return static_cast<RTMtlInterface*>(this);
    return NyraBSDF::newInterface(id);
  }

  void renderBegin(NyraRenderer* renderer) override {
    const int n = getRenderThreadCount(renderer);
    phongPools.init(n);
    blinnPools.init(n);
    wardPools.init(n);
    nyraPools.init(n);
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    log = sequence ? sequence->progress : nullptr;
    allocationReported = 0;
    reflectSubdivsNotice.reset();
    refractSubdivsNotice.reset();
  }

  void renderEnd(NyraRenderer*) override {
    freePools();
    channelList.clear();
    channelList.shrink_to_fit();
  }

  void frameBegin(NyraRenderer* renderer) override {
    NyraBSDF::frameBegin(renderer);
    reflectSubdivsNotice.check(renderer, this, "reflect_subdivs", reflectSubdivs);
    refractSubdivsNotice.check(renderer, this, "refract_subdivs", refractSubdivs);
    if (fogColor.r == 1.0f && fogColor.g == 1.0f && fogColor.b == 1.0f) {
      fogOn = 0;
    } else {
      fogOn = 1;
      fogColor = Color(std::pow(fogColor.r, fogMult), std::pow(fogColor.g, fogMult), std::pow(fogColor.b, fogMult));
      NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
      if (fogUnitScaleOn && sequence) {
        if (auto* units = static_cast<SequenceDataUnitsInfo*>(sequence->newInterface(EXT_SDATA_UNITSINFO))) {
          const float e = float(units->metersScale * 100.0);
          fogColor = Color(std::pow(fogColor.r, e), std::pow(fogColor.g, e), std::pow(fogColor.b, e));
        }
      }
      fogColor = Color(std::clamp(fogColor.r, 0.0f, 1.0f), std::clamp(fogColor.g, 0.0f, 1.0f),
                       std::clamp(fogColor.b, 0.0f, 1.0f));
    }
    const float t = std::min(translucencyScatterDir, 0.99999f);
    translucencyScatterDir = 1.0f / std::pow(1.0f - t, 3.5f) - 1.0f;
    fogBias = fogBias > 0.0f ? 1.0f / (1.0f + fogBias) : 1.0f - fogBias;
    clampColors = 1;
    anisotropyUVWGen = anisotropyUVWGenPlugin
                           ? static_cast<UVWGenInterface*>(anisotropyUVWGenPlugin->newInterface(EXT_UVWGEN))
                           : nullptr;
    // The core leaves an unset parameter out of the list: the default of "opacity" is a number.
    int opacityType = paramtype_float;
    if (NyraParameterList* list = getParameterList()) {
      if (NyraPluginParameter* param = list->getParam("opacity")) opacityType = param->getType(0, 0.0);
    } else {
      opacityType = paramtype_unspecified;
    }
    if (fresnelIORLock) fresnelIOR = refractIOR;
    if ((opacityType == paramtype_float || opacityType == paramtype_double) && refractIOR) {
      volume = static_cast<NyraVolume*>(this);
    } else {
      if (opacityType != paramtype_float && opacityType != paramtype_double) refractIOR = nullptr;
      volume = fogOn == 1 ? static_cast<NyraVolume*>(this) : nullptr;
    }
  }

  BSDFSampler* newBSDF(const NyraContext& rc, int flags) override {
    const float o = opacity ? opacity->getTexFloat(rc) : 1.0f;
    switch (brdfType) {
      case 0: return take(phongPools, rc, o, flags);
      case 1: return take(blinnPools, rc, o, flags);
      case 2: return take(wardPools, rc, o, flags);
      case 3: return take(nyraPools, rc, o, flags);
      default: return nullptr;
    }
  }

  void deleteBSDF(const NyraContext& rc, BSDFSampler* bsdf) override {
    if (!bsdf) return;
    switch (brdfType) {
      case 0: giveBack(phongPools, rc, bsdf); break;
      case 1: giveBack(blinnPools, rc, bsdf); break;
      case 2: giveBack(wardPools, rc, bsdf); break;
      case 3: giveBack(nyraPools, rc, bsdf); break;
      default: break;
    }
  }

  // The interior: absorbing fog over the segment, or, for translucency rays of a translucent
  // material, one scattering event that brings back the light found from the scattering point.
  void sampleVolume(NyraContext& rc) override;
  float getIOR(const NyraContext& rc) override { return refractIOR ? refractIOR->getTexFloat(rc) : 1.0f; }
  float getMaxDensity(const NyraContext&) override { return std::max(fogColor.r, std::max(fogColor.g, fogColor.b)); }

  template <class S>
  void initBSDF(const NyraContext& crc, DRR_BRDF<S>& e, float o, int oneSided);

  // The text for the interactive engine, from the values as frame begin left them.
  int getRTMtlFlags() override { return 0; }
  void updateRTMtl(void*) override {}
  int getRTMtlSource(const char* function, const char* resultVar, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override;

 private:
  template <class M>
  BSDFSampler* take(PerThreadPools<PoolElement<M>>& table, const NyraContext& rc, float o, int flags) {
    BlockPool<PoolElement<M>>* pool = table.get(rc.threadIndex);
    if (!pool) return nullptr;
    PoolElement<M>* e = nullptr;
    try {
      e = pool->take();
    } catch (const std::exception&) {
      --pool->inUse;
      if (log && allocationReported.exchange(1) == 0)
        log->warning("[BRDFNyraMtl::newBSDF] Could not allocate memory for a BSDF; the surface is not shaded\n");
      return nullptr;
    }
    initBSDF(rc, *e, o, flags & 1);
    e->setupGlossiness(const_cast<NyraContext*>(&rc));
    return static_cast<BSDFSampler*>(e);
  }

  template <class M>
  static void giveBack(PerThreadPools<PoolElement<M>>& table, const NyraContext& rc, BSDFSampler* bsdf) {
    if (BlockPool<PoolElement<M>>* pool = table.get(rc.threadIndex))
      pool->giveBack(static_cast<PoolElement<M>*>(static_cast<M*>(bsdf)));
  }

  void freePools() {
    nyraPools.free();
    wardPools.free();
    blinnPools.free();
    phongPools.free();
  }

 public:
  TextureFloatInterface* opacity = nullptr;
  TextureInterface* diffuse = nullptr;
  TextureFloatInterface* roughness = nullptr;
  int brdfType = 1;
  TextureInterface* reflect = nullptr;
  TextureFloatInterface* reflectGlossiness = nullptr;
  TextureFloatInterface* hilightGlossiness = nullptr;
  TextureFloatInterface* fresnelIOR = nullptr;
  int hilightGlossinessLock = 1;
  int reflectSubdivs = 8;
  SubdivsNotice reflectSubdivsNotice;
  int reflectTrace = 1;
  int fresnel = 0;
  int reflectDepth = 5;
  Color reflectExitColor{0.0f, 0.0f, 0.0f};
  int fresnelIORLock = 1;
  float hilightSoften = 0.0f;
  float dimDistance = 1e18f;
  int dimDistanceOn = 0;
  float dimDistanceFalloff = 0.0f;
  TextureFloatInterface* anisotropy = nullptr;
  TextureFloatInterface* anisotropyRotation = nullptr;
  int anisotropyDerivation = 0;
  int anisotropyAxis = 2;
  PluginBase* anisotropyUVWGenPlugin = nullptr;
  UVWGenInterface* anisotropyUVWGen = nullptr;
  TextureInterface* refract = nullptr;
  TextureFloatInterface* refractIOR = nullptr;
  TextureFloatInterface* refractGlossiness = nullptr;
  int refractSubdivs = 8;
  SubdivsNotice refractSubdivsNotice;
  int refractTrace = 1;
  int refractDepth = 5;
  Color refractExitColor{0.0f, 0.0f, 0.0f};
  int refractExitColorOn = 0;
  int refractAffectAlpha = 0;
  int refractAffectShadows = 0;
  Color fogColor{1.0f, 1.0f, 1.0f};
  float fogMult = 1.0f;
  float fogBias = 0.0f;
  int fogUnitScaleOn = 1;
  int translucency = 0;
  TextureInterface* translucencyColor = nullptr;
  float translucencyLightMult = 1.0f;
  float translucencyScatterDir = 0.5f;
  float translucencyScatterCoeff = 0.0f;
  float translucencyThickness = 1e18f;
  int doubleSided = 1;
  int glossyRaysAsGI = 1;
  float cutoff = 0.001f;
  int useIrradianceMap = 1;
  int energyMode = 0;
  int reflectOnBack = 0;
  int fixDarkEdges = 1;
  TextureInterface* environmentOverride = nullptr;
  int environmentPriority = 0;
  PerThreadPools<PoolElement<PhongBRDF>> phongPools;
  PerThreadPools<PoolElement<BlinnBRDF>> blinnPools;
  PerThreadPools<PoolElement<WardBRDF>> wardPools;
  PerThreadPools<PoolElement<TheNyraBRDF>> nyraPools;
  // Render-channel ids that receive each point's total light; nothing fills it.
  std::vector<int> channelList;
  int fogOn = 0;
  int clampColors = 1;
  NyraVolume* volume = nullptr;

 private:
  ProgressCallback* log = nullptr;
  std::atomic<int> allocationReported{0};
};

namespace {

inline float clampGlossiness(float v) { return v > 1.0f ? 1.0f : std::max(v, 0.0f); }

inline Color raised(const Color& c, float g) { return Color(std::pow(c.r, g), std::pow(c.g, g), std::pow(c.b, g)); }

}  // namespace

namespace {

// What the fog lets through over the distance L, and the alpha it leaves.
void absorb(ShadeResult& r, const Color& fog, float L) {
  const Color t(std::pow(fog.r, L), std::pow(fog.g, L), std::pow(fog.b, L));
  r.color = Color(0.0f, 0.0f, 0.0f);
  r.transparency = r.alphaTransparency = t;
  r.alpha = Color(std::max(0.0f, 1.0f - t.r), std::max(0.0f, 1.0f - t.g), std::max(0.0f, 1.0f - t.b));
}

void opaque(ShadeResult& r, const Color& c) {
  r.color = c;
  r.transparency = r.alphaTransparency = Color(0.0f, 0.0f, 0.0f);
  r.alpha = Color(1.0f, 1.0f, 1.0f);
}

}  // namespace

void BRDFNyraMtl::sampleVolume(NyraContext& rc) {
  const TracePoint& H = rc.segmentStart;
  const TracePoint& Q = rc.segmentEnd;
  const Vector a(float(Q.x - H.x), float(Q.y - H.y), float(Q.z - H.z));
  const float len = a.length();
  const float L = std::pow(len, fogBias);
  ShadeResult& r = rc.result;
  if (!translucency || (rc.rayFlags & rayFlagShadow) || !(rc.rayFlags & rayFlagTranslucent)) {
    absorb(r, fogColor, L);
    return;
  }
  const float g = getMaxDensity(rc);
  if (g > 0.9999f) {
    r.makeTransparent();
    return;
  }
  // A black fog absorbs at once: nothing scatters (the distance below would be 0/0).
  if (!(g > 0.0f)) {
    absorb(r, fogColor, L);
    return;
  }
  // The scattering child: one level deeper in the volume's own kind.
  NyraContext* nrc = rc.newSpawnContext(3, Color(1.0f, 1.0f, 1.0f), 0x8000, -rc.gnormal);
  nrc->rayFlags &= ~rayFlagTranslucent;
  const float u1 = nrc->getDMCValue();
  const float lg = std::log(g);
  const float t = std::log(u1) / lg;
  if (t > len) {
    nrc->releaseContext();
    absorb(r, fogColor, L);
    return;
  }
  if (t > translucencyThickness) {
    nrc->releaseContext();
    opaque(r, Color(0.0f, 0.0f, 0.0f));
    return;
  }
  const Color W = Color(std::pow(fogColor.r, t), std::pow(fogColor.g, t), std::pow(fogColor.b, t)) *
                  translucencyLightMult / std::exp(lg * t);
  nrc->rayWeight *= W;
  const Vector axis = a / len;
  const float u2 = nrc->getDMCValue();
  const float u3 = nrc->getDMCValue();
  const float phi = 6.2831855f * u3;
  const float k = translucencyScatterDir + 1.0f;
  const float c = translucencyScatterCoeff;
  float cosT, sgn;
  if (c >= u2) {
    cosT = std::pow(u2 / c, 1.0f / k);
    sgn = -1.0f;
  } else {
    cosT = std::pow((u2 - c) / (1.0f - c), 1.0f / k);
    sgn = 1.0f;
  }
  const float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
  const Matrix frame = makeNormalMatrix(axis);
  const Vector d = (frame.f[0] * (sinT * std::cos(phi)) + frame.f[1] * (sinT * std::sin(phi)) + axis * cosT) * sgn;
  const TracePoint P(H.x + double(axis.x * t), H.y + double(axis.y * t), H.z + double(axis.z * t));
  nrc->point = P;
  const Color C = nrc->traceUnitRay(P, d, 0.0, double(1e18f)) * W;
  nrc->releaseContext();
  opaque(r, C);
}

int BRDFNyraMtl::getRTMtlSource(const char* function, const char* var, const char* kind, ShaderSource& s,
                                OCLData& ocl) {
  NyraMtlSourceValues v;
  v.name = getName();
  v.id = int(uint32_t(getInstanceID()));
  v.opacity = opacity;
  v.diffuse = diffuse;
  v.reflect = reflect;
  v.refract = refract;
  v.reflectGlossiness = reflectGlossiness;
  v.refractGlossiness = refractGlossiness;
  v.hilightGlossiness = hilightGlossiness;
  v.fresnelIOR = fresnelIOR;
  v.refractIOR = refractIOR;
  v.hilightGlossinessLock = hilightGlossinessLock;
  v.fresnel = fresnel;
  v.fresnelIORLock = fresnelIORLock;
  v.reflectDepth = reflectDepth;
  v.refractDepth = refractDepth;
  v.refractExitColor = refractExitColor;
  v.refractExitColorOn = refractExitColorOn;
  v.refractAffectShadows = refractAffectShadows;
  v.doubleSided = doubleSided;
  v.reflectOnBack = reflectOnBack;
  v.fixDarkEdges = fixDarkEdges;
  v.glossyRaysAsGI = glossyRaysAsGI;
  v.brdfType = brdfType;
  v.fogColor = fogColor;
  v.fogOn = fogOn;
  v.clampColors = clampColors;
  return NyraMtlSourceWriter(v).write(function, var, kind, s, ocl);
}

template <class S>
void BRDFNyraMtl::initBSDF(const NyraContext& crc, DRR_BRDF<S>& e, float o, int oneSided) {
  NyraContext& rc = const_cast<NyraContext&>(crc);
  static const ShadingServices::MaterialOptions defaults;
  const ShadingServices::MaterialOptions& mtl = rc.services ? rc.services->mtl : defaults;
  const float gamma = rc.services ? rc.services->gamma : 1.0f;

  const Vector savedNormal = rc.normal;
  const bool flag8 = (rc.rayFlags & rayFlagShadow) != 0;
  const float ior = refractIOR ? refractIOR->getTexFloat(rc) : 1.0f;
  const Color rT = refract ? refract->getTexColor(rc).color : Color(0.0f, 0.0f, 0.0f);
  const bool hasRefraction = (rT.r + rT.g + rT.b) / 3.0f > 0.001f;
  const bool flipped = hasRefraction && rc.normalFlipped;
  if (flipped) rc.flipNormal();

  e.sideNormal = e.normal = rc.normal;
  e.sideGNormal = e.gnormal = rc.gnormal;
  e.sideBackSide = e.backSide = rc.backSide;
  if (rc.normalFlipped) {
    e.normal = -rc.normal;
    e.gnormal = -rc.gnormal;
    e.backSide = rc.backSide == 0 ? 1 : 0;
  }
  // The core turns the normals of a hit from behind to face the ray: the object keeps the
  // surface's own, so a one-sided point seen from behind refracts out of its medium and a
  // double-sided one hands out the facing normals for its back side.
  if (rc.backSide) {
    e.normal = -e.normal;
    e.gnormal = -e.gnormal;
  }
  e.transparency = Color(1.0f - o, 1.0f - o, 1.0f - o);
  e.channelList = &channelList;
  e.doubleSided = (doubleSided && !oneSided && !hasRefraction) ? 1 : 0;
  e.diffuseColor = (flag8 || !diffuse || o < 1e-12f) ? Color(0.0f, 0.0f, 0.0f) : diffuse->getTexColor(rc).color * o;
  e.giSubdivs = mtl.giSubdivs;
  e.roughness = roughness ? std::min(roughness->getTexFloat(rc), 0.999f) : 0.0f;
  e.refractColor = rT * o;
  e.refractGlossiness =
      (flag8 || !mtl.glossy || !refractGlossiness) ? 1.0f : clampGlossiness(refractGlossiness->getTexFloat(rc));
  e.refractIOR = ior;
  e.refractSubdivs = refractSubdivs;
  e.refractTrace = e.traceRefractions = refractTrace;
  e.refractMaxDepth = refractDepth;
  e.refractExitColor = refractExitColor;
  e.refractExitColorOn = refractExitColorOn;
  e.refractAffectShadows = refractAffectShadows;
  e.refractAffectAlpha = refractAffectAlpha;
  e.fogOn = fogOn;

  if (!reflect || (flag8 && (e.refractColor.r + e.refractColor.g + e.refractColor.b) / 3.0f < 1e-12f && o > 0.999999f)) {
    e.reflectGlossiness = e.hilightGlossiness = 1.0f;
    e.reflectColor = Color(0.0f, 0.0f, 0.0f);
  } else {
    e.reflectColor = reflect->getTexColor(rc).color * o;
    e.reflectGlossiness =
        (!mtl.glossy || !reflectGlossiness) ? 1.0f : clampGlossiness(reflectGlossiness->getTexFloat(rc));
    if (hilightGlossinessLock) {
      e.hilightGlossiness = e.reflectGlossiness;
    } else {
      e.hilightGlossiness = hilightGlossiness ? clampGlossiness(hilightGlossiness->getTexFloat(rc)) : 1.0f;
    }
  }
  e.doHilights = 1;
  e.reflectSubdivs = reflectSubdivs;
  e.reflectTrace = reflectTrace;
  e.fresnel = fresnel;
  e.reflectMaxDepth = reflectDepth;
  e.reflectExitColor = reflectExitColor;
  // A Fresnel index that binds no float texture takes the point's refraction index.
  e.fresnelIOR = fresnelIOR ? fresnelIOR->getTexFloat(rc) : ior;
  e.dimDistanceOn = dimDistanceOn;
  e.dimDistance = dimDistance;
  e.dimDistanceFalloff = dimDistanceFalloff;
  e.fogColor = fogColor;
  e.fogBias = fogBias;
  e.translucencyLightMult = translucencyLightMult;
  e.translucencyScatterDir = translucencyScatterDir;
  e.translucencyScatterCoeff = translucencyScatterCoeff;
  e.translucencyThickness = translucencyThickness;
  e.translucencyMode = translucency;
  e.translucencyColor = translucencyColor ? translucencyColor->getTexColor(rc).color : Color(0.0f, 0.0f, 0.0f);
  if (mtl.glossyHilightOverride) {
    e.glossyReflectCaustics = e.glossyRefractCaustics = 0;
  } else {
    e.glossyReflectCaustics = glossyRaysAsGI == 0 ? 1 : mtl.reflectCaustics;
    e.glossyRefractCaustics = mtl.refractCaustics;
  }
  e.cutoff = cutoff;
  e.useIrradianceMap_ = useIrradianceMap;
  e.energyMode = energyMode;
  e.clampColors = clampColors;
  e.fixDarkEdges = fixDarkEdges;
  e.anisotropy = anisotropy ? anisotropy->getTexFloat(rc) : 0.0f;
  e.anisotropyRotation = anisotropyRotation ? anisotropyRotation->getTexFloat(rc) * 360.0f : 0.0f;
  e.anisotropyDerivation = anisotropyDerivation;
  e.anisotropyAxis = anisotropyAxis;
  e.anisotropyUVWGen = anisotropyUVWGen;
  e.hilightSoften = hilightSoften;
  e.environmentOverride = environmentOverride;
  e.environmentPriority = environmentOverride ? environmentPriority : int(0x80000000u);
  e.glossyRaysAsGI = glossyRaysAsGI;
  e.reflectOnBack = reflectOnBack;
  e.traceReflections = reflectTrace;
  e.volume = volume;

  if (!mtl.reflectionRefraction) {
    e.traceRefractions = 0;
    e.traceReflections = 0;
  } else if (mtl.limitDepth) {
    e.reflectMaxDepth = e.refractMaxDepth = mtl.maxDepth;
  }
  if (rc.rayFlags & rayFlagGI) {
    if (!mtl.reflectCaustics) {
      e.traceReflections = 0;
      e.doHilights = 0;
    }
    if (!mtl.refractCaustics) e.traceRefractions = 0;
  }
  if (flipped) rc.flipNormal();
  rc.normal = savedNormal;

  if (mtl.linearWorkflow && gamma != 1.0f) {
    e.diffuseColor = raised(e.diffuseColor, gamma);
    e.reflectColor = raised(e.reflectColor, gamma);
    e.refractColor = raised(e.refractColor, gamma);
    e.translucencyColor = raised(e.translucencyColor, gamma);
  }
}

}  // namespace nyra_BRDFNyraMtl

NYRA_LISTED_PLUGIN(BRDFNyraMtlDesc, nyra_BRDFNyraMtl::BRDFNyraMtl)
NYRA_PLUGIN_LIST_LIBRARY("BRDFNyraMtl", "The BRDF of the NyraMtl")
