// The all-purpose refraction BRDF: sharp or frosted glass with dispersion, or translucency, with
// a fog volume made once per render.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/volume_multi.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/def_float_param.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/materials/brdfbases/material_interfaces.h"
#include "plugins/materials/brdfrefraction/refraction_sampler.h"
#include "sdk/interfaces/textures.h"
#include "sdk/params/params.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/utils/memory.h"

namespace nyra_BRDFRefraction {
using namespace NUtils;

namespace {

// base x (1 - a) + m x texture; the texture's alpha a clamped to [0, 1].
Color blendTexture(const NyraContext& rc, const Color& base, TextureInterface* tex, float mult) {
  const AColor t = tex->getTexColor(rc);
  const float a = std::min(1.0f, std::max(0.0f, t.alpha));
  return base * (1.0f - a) + t.color * mult;
}

// Inline: most parameters have no texture, and then the base is taken without a call.
inline Color blend(const NyraContext& rc, const Color& base, TextureInterface* tex, float mult) {
  return tex ? blendTexture(rc, base, tex, mult) : base;
}

inline float blend(const NyraContext& rc, float base, TextureFloatInterface* tex, float mult) {
  return tex ? mult * tex->getTexFloat(rc) : base;
}

}  // namespace

class BRDFRefraction : public SimpleBSDF<RefractionBRDF>,
                       public KavVolumeProviderInterface,
                       public ShortCircuitReflectRefractInterface {
 public:
  static constexpr const char* typeName = "BRDFRefraction";
  static constexpr PluginID pluginID = 200906251109;
  static constexpr InterfaceID mainInterface = EXT_BSDF;

  using T = BRDFRefraction;
  static void parameters(ParamTable<T>& p) {
    p.addParamColor("color", &T::color, Color(1.0f, 1.0f, 1.0f), -1);
    p.addParamTexture("color_tex", &T::colorTex, -1);
    p.addParamFloat("color_tex_mult", &T::colorTexMult, 1.0f, -1);
    p.addParamColor("transparency", &T::transparency, Color(0.0f, 0.0f, 0.0f), -1);
    p.addParamTexture("transparency_tex", &T::transparencyTex, -1);
    p.addParamFloat("transparency_tex_mult", &T::transparencyTexMult, 1.0f, -1);
    p.addParamFloat("ior", &T::ior, 1.55f, -1,
                    "IOR for the glass; this is ignored if the surface has a volume shader (the volume IOR is used).");
    p.addParamTexture("ior_tex", &T::iorTex, -1);
    p.addParamFloat("ior_tex_mult", &T::iorTexMult, 1.0f, -1);
    p.addParamFloat("cutoff", &T::cutoff, 0.01f, -1);
    p.addParamBool("affect_shadows", &T::affectShadows, false, -1);
    p.addParamBool("affect_alpha", &T::affectAlpha, false, -1);
    p.addParamBool("trace_refractions", &T::traceRefractions, true, -1);
    p.addParamInt("trace_depth", &T::traceDepth, -1, -1, "The maximum refraction bounces (-1 is controlled by the global options)");
    p.addParamBool("exit_color_on", &T::exitColorOn, false, -1);
    p.addParamColor("reflect_exit_color", &T::reflectExitColor, Color(0.0f, 0.0f, 0.0f), -1,
                    "The color to use when the maximum depth is reached");
    p.addParamColor("refract_exit_color", &T::refractExitColor, Color(0.0f, 0.0f, 0.0f), -1,
                    "The color to use when maximum depth is reached when exit_color_on is true");
    p.addParamColor("fog_color", &T::fogColor, Color(1.0f, 1.0f, 1.0f), -1, "A fog color");
    p.addParamFloat("fog_color_mult", &T::fogColorMult, 1.0f, -1, "A multiplier for the fog plugin");
    p.addParamFloat("glossiness", &T::glossiness, 0.8f, -1);
    p.addParamTextureFloat("glossiness_tex", &T::glossinessTex, -1);
    p.addParamFloat("glossiness_tex_mult", &T::glossinessTexMult, 1.0f, -1);
    p.addParamInt("subdivs", &T::subdivs, 8, -1);
    p.addParamBool("dispersion_on", &T::dispersionOn, false, -1, "Whether to enable dispersion");
    p.addParamFloat("dispersion", &T::dispersion, -1.0f, -1, "The dispersion amount");
    p.addParamBool("translucency_on", &T::translucencyOn, false, -1, "Whether or not transluceny should be turned on");
    p.addParamColor("translucency", &T::translucency, Color(1.0f, 1.0f, 1.0f), -1);
    p.addParamTexture("translucency_tex", &T::translucencyTex, -1);
    p.addParamFloat("translucency_tex_mult", &T::translucencyTexMult, 1.0f, -1);
    p.addParamFloat("thickness", &T::thickness, 1e18f, -1);
    p.addParamFloat("scatter_coeff", &T::scatterCoeff, 0.0f, -1);
    p.addParamFloat("scatter_direction", &T::scatterDirection, 1.0f, -1);
  }

  explicit BRDFRefraction(NyraPluginDesc* desc) : SimpleBSDF(desc) { bindParameters(this); }
  // A fog still held belongs to the plug-in manager, which deletes it with the others.
  ~BRDFRefraction() override = default;

  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_KAV_VOLUME_PROVIDER) return static_cast<KavVolumeProviderInterface*>(this);
    if (id == EXT_SHORT_CIRCUIT_REFLECT_REFRACT) return static_cast<ShortCircuitReflectRefractInterface*>(this);
    if (id == EXT_SHADOW_OPACITY) return &shadowOpacity;
    return SimpleBSDF::newInterface(id);
  }

  void renderBegin(NyraRenderer* r) override {
    SimpleBSDF::renderBegin(r);
    dropFog();
    subdivsNotice.reset();
    renderer = r;
    pluginManager = nullptr;
    threadState.assign(size_t(std::max(0, pools.size())), ThreadState());
    NyraSequenceData* sequence = r ? r->getSequenceData() : nullptr;
    if (!sequence) return;
    auto* access = static_cast<NyraRendererSceneAccess*>(sequence->newInterface(EXT_NYRARENDERER_SCENEACCESS));
    NyraScene* scene = access ? access->getScene() : nullptr;
    if (!scene) return;
    pluginManager = scene->getPluginManager();
    if (NyraParameterList* list = getParameterList()) list->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  }

  void renderEnd(NyraRenderer* r) override {
    SimpleBSDF::renderEnd(r);
    dropFog();
    threadState.clear();
    renderer = nullptr;
  }
  // A clamped run of the subdivs is said.
  void frameBegin(NyraRenderer* r) override {
    SimpleBSDF::frameBegin(r);
    subdivsNotice.check(r, this, "subdivs", subdivs);
  }

  // The index's squares, with the dispersion when it is on (a translucent layer refracts nothing).
  void checkNumbers(PluginNumbers& numbers) override {
    if (!translucencyOn) checkGlassIndex(numbers, ior, dispersionOn ? dispersion : -1.0f);
  }

  bool hasVolume() override { return true; }

  // The fog of this render: made by the first call, under the lock; later calls read it without
  // one. The types of the plug-in manager do not change during a render, so a creation that
  // failed is not tried again before the next render.
  PluginBase* getVolume() override {
    if (Plugin* fog = fogPlugin.load(std::memory_order_acquire)) return fog;
    if (!pluginManager || fogFailed.load(std::memory_order_acquire)) return nullptr;
    std::lock_guard<std::mutex> guard(fogLock);
    if (Plugin* fog = fogPlugin.load(std::memory_order_relaxed)) return fog;
    if (fogFailed.load(std::memory_order_relaxed)) return nullptr;
    Plugin* fog = pluginManager->newPlugin("VolumeFog", nullptr, 0);
    if (!fog) {
      fogFailed.store(true, std::memory_order_release);
      return nullptr;
    }
    fogParams.push_back(std::make_unique<DefColorParam>("color", fogColor));
    fogParams.push_back(std::make_unique<DefFloatParam>("color_mult", fogColorMult));
    fogParams.push_back(std::make_unique<DefFloatParam>("ior", ior));
    if (auto* np = static_cast<NyraPluginInterface*>(fog->newInterface(EXT_NYRA_PLUGIN))) {
      for (auto& param : fogParams) np->setParameter(param.get());
      // Made after the render began: it gets the render and frame hooks it missed.
      np->renderBegin(renderer);
      np->frameBegin(renderer);
    }
    fogVolume = static_cast<VolumetricInterface*>(fog->newInterface(EXT_VOLUMETRIC));
    fogPlugin.store(fog, std::memory_order_release);
    return fog;
  }

  void setShortCircuit(const NyraContext& rc, int flag) override {
    if (rc.threadIndex < 0 || size_t(rc.threadIndex) >= threadState.size()) return;
    ThreadState& ts = threadState[size_t(rc.threadIndex)];
    ts.shortCircuit = flag != 0;
    if (ts.lastSampler) ts.lastSampler->shortCircuit = ts.shortCircuit;
  }

  void initBSDF(const NyraContext& rc, Element* e, int) override {
    ThreadState* ts = (rc.threadIndex >= 0 && size_t(rc.threadIndex) < threadState.size())
                          ? &threadState[size_t(rc.threadIndex)]
                          : nullptr;
    if (ts) ts->lastSampler = e;
    static const ShadingServices::MaterialOptions defaults;
    const ShadingServices::MaterialOptions& mtl = rc.services ? rc.services->mtl : defaults;
    const bool maps = mtl.textures != 0;
    const float gloss = mtl.glossy ? blend(rc, glossiness, maps ? glossinessTex : nullptr, glossinessTexMult) : 1.0f;
    const float dispersionAmount = dispersionOn ? dispersion : -1.0f;
    getVolume();
    VolumetricInterface* volume = fogPlugin.load(std::memory_order_acquire) ? fogVolume : nullptr;

    GlassSettings s;
    s.ior = blend(rc, ior, maps ? iorTex : nullptr, iorTexMult);
    const Color translucencyColor = blend(rc, translucency, maps ? translucencyTex : nullptr, translucencyTexMult);
    const Color transp = blend(rc, transparency, maps ? transparencyTex : nullptr, transparencyTexMult);
    const Color c = blend(rc, color, maps ? colorTex : nullptr, colorTexMult);
    s.cutoff = cutoff;
    s.affectShadows = affectShadows;
    s.affectAlpha = affectAlpha;
    s.traceRefractions = traceRefractions;
    s.traceDepth = traceDepth;
    s.exitColorOn = exitColorOn;
    s.reflectExitColor = reflectExitColor;
    s.refractExitColor = refractExitColor;
    s.volume = volume;

    // Only the layer the sampler answers with is filled.
    e->translucent = translucencyOn != 0;
    if (e->translucent) {
      e->sss.init(rc, c, gloss, thickness, scatterCoeff, scatterDirection, subdivs, translucencyColor);
    } else {
      e->glass.initGlass(rc, c, transp, s);
      e->glass.initGlossy(gloss, subdivs, dispersionAmount);
    }
    e->shortCircuit = ts ? ts->shortCircuit : false;
  }

  // The sampler a render thread filled last and that thread's short-circuit switch.
  struct alignas(kThreadSlotAlign) ThreadState {
    RefractionBRDF* lastSampler = nullptr;
    bool shortCircuit = false;
  };

  Color color{1.0f, 1.0f, 1.0f}, transparency{0.0f, 0.0f, 0.0f};
  float ior = 1.55f, cutoff = 0.01f;
  int affectShadows = 0, affectAlpha = 0, traceRefractions = 1;
  TextureInterface* colorTex = nullptr;
  TextureInterface* transparencyTex = nullptr;
  TextureFloatInterface* iorTex = nullptr;
  float colorTexMult = 1.0f, transparencyTexMult = 1.0f, iorTexMult = 1.0f;
  TextureFloatInterface* glossinessTex = nullptr;
  float glossiness = 0.8f, glossinessTexMult = 1.0f, dispersion = -1.0f;
  int dispersionOn = 0, subdivs = 8, traceDepth = -1, exitColorOn = 0;
  SubdivsNotice subdivsNotice;
  Color reflectExitColor{0.0f, 0.0f, 0.0f}, refractExitColor{0.0f, 0.0f, 0.0f}, fogColor{1.0f, 1.0f, 1.0f};
  float fogColorMult = 1.0f;
  Color translucency{1.0f, 1.0f, 1.0f};
  TextureInterface* translucencyTex = nullptr;
  int translucencyOn = 0;
  float translucencyTexMult = 1.0f, thickness = 1e18f, scatterCoeff = 0.0f, scatterDirection = 1.0f;

  // Glass that does not affect shadows passes a shadow ray its transparency alone: with a black
  // transparency and no texture for it (and no translucency, which shades shadow rays its own
  // way) it stops every one.
  bool stopsEveryShadowRay() const {
    return !affectShadows && !translucencyOn && !transparencyTex && transparency.isBlack();
  }
  OwnedShadowOpacity<BRDFRefraction> shadowOpacity{this};

 private:
  // The fog belongs to the render that made it: the plug-in manager keeps instances across
  // renders, so it is deleted with its parameters when the render ends.
  void dropFog() {
    Plugin* fog = fogPlugin.exchange(nullptr);
    if (fog && pluginManager) pluginManager->deletePlugin(fog);
    fogVolume = nullptr;
    fogParams.clear();
    fogFailed.store(false);
  }

  NyraRenderer* renderer = nullptr;
  ::PluginManager* pluginManager = nullptr;
  std::mutex fogLock;
  std::atomic<Plugin*> fogPlugin{nullptr};
  std::atomic<bool> fogFailed{false};
  VolumetricInterface* fogVolume = nullptr;
  std::vector<std::unique_ptr<NyraPluginParameter>> fogParams;
  std::vector<ThreadState> threadState;
};

}  // namespace nyra_BRDFRefraction

NYRA_PLUGIN_LIBRARY(nyra_BRDFRefraction::BRDFRefraction,
                    "All purpose refraction shader that wraps Glass, Glossy Glass, and Translucency")
