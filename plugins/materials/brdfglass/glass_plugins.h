// The glass plug-in classes over the glass samplers: the common parameters, the volume of the
// glass, the frosted glass's glossiness, dispersion and interpolation-map decision, and the shader
// text. The library (brdfglass.cpp) lists them; tests build them directly.
#pragma once

#include <memory>

#include "core/renderer.h"
#include "core/shading/interfaces.h"
#include "core/shading/services.h"
#include "core/shading/volume_multi.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/materials/brdfbases/glass.h"
#include "plugins/materials/brdfbases/glass_source.h"
#include "plugins/materials/brdfbases/interpolation_map.h"
#include "plugins/materials/brdfbases/texture_blend.h"
#include "sdk/interfaces/textures.h"

namespace nyra_BRDFGlass {
using namespace NUtils;

template <class T>
class BRDFGlassBase : public SimpleBSDF<T>, public RTMtlInterface {
 public:
  using Element = typename SimpleBSDF<T>::Element;
  static constexpr InterfaceID mainInterface = EXT_BSDF;

  template <class D>
  static void glassParameters(ParamTable<D>& p) {
    using B = BRDFGlassBase;
    p.addParamColor("color", &B::color, Color(1.0f, 1.0f, 1.0f), -1);
    p.addParamTexture("color_tex", &B::colorTex, -1);
    p.addParamFloat("color_tex_mult", &B::colorTexMult, 1.0f, -1);
    p.addParamColor("transparency", &B::transparency, Color(0.0f, 0.0f, 0.0f), -1);
    p.addParamTexture("transparency_tex", &B::transparencyTex, -1);
    p.addParamFloat("transparency_tex_mult", &B::transparencyTexMult, 1.0f, -1);
    p.addParamFloat("ior", &B::ior, 1.55f, -1,
                    "IOR for the glass; this is ignored if the surface has a volume shader (the volume IOR is used).");
    p.addParamFloat("cutoff", &B::cutoff, 0.01f, -1);
    p.addParamBool("affect_shadows", &B::affectShadows, false, -1);
    p.addParamInt("affect_alpha", &B::affectAlpha, 0, -1,
                  "Specifies how render channels are propagated through the glass (0 - only the color channel; 1 - "
                  "color and alpha; 2 - all channels");
    p.addParamBool("trace_refractions", &B::traceRefractions, true, -1);
    p.addParamInt("trace_depth", &B::traceDepth, -1, -1,
                  "The maximum refraction bounces (-1 is controlled by the global options)");
    p.addParamBool("exit_color_on", &B::exitColorOn, false, -1);
    p.addParamTexture("reflect_exit_color", &B::reflectExitTex, AColor(0.0f, 0.0f, 0.0f, 0.0f), -1,
                      "The color to use when the maximum depth is reached");
    p.addParamTexture("refract_exit_color", &B::refractExitTex, AColor(0.0f, 0.0f, 0.0f, 0.0f), -1,
                      "The color to use when maximum depth is reached when exit_color_on is true");
    p.addParamPlugin("volume", &B::volumePlugin, EXT_VOLUMETRIC, -1);
  }

  explicit BRDFGlassBase(NyraPluginDesc* desc) : SimpleBSDF<T>(desc) {}
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RTMTL) return static_cast<RTMtlInterface*>(this);
    return SimpleBSDF<T>::newInterface(id);
  }

  // The parameters, then the volume of the glass: the plug-in's EXT_VOLUMETRIC part, or none.
  void frameBegin(NyraRenderer* renderer) override {
    SimpleBSDF<T>::frameBegin(renderer);
    auto* v = volumePlugin ? static_cast<VolumetricInterface*>(volumePlugin->newInterface(EXT_VOLUMETRIC)) : nullptr;
    volume = v ? static_cast<NyraVolume*>(v) : nullptr;
  }

  // The index's squares (the frosted glass adds its dispersion).
  void checkNumbers(PluginNumbers& numbers) override { checkGlassIndex(numbers, ior, -1.0f); }

  // The set-up every glass shares: the colour (raised to the gamma in linear workflow), the
  // transparency and the exit colours at rc, and the settings.
  void initGlass(const NyraContext& rc, GlassBRDFBase& e) const {
    const Color c = linearWorkflowColor(rc, blendTextureColor(rc, color, colorTex, colorTexMult));
    const Color t = blendTextureColor(rc, transparency, transparencyTex, transparencyTexMult);
    GlassSettings s;
    s.ior = ior;
    s.cutoff = cutoff;
    s.affectShadows = affectShadows;
    s.affectAlpha = affectAlpha;
    s.traceRefractions = traceRefractions;
    s.traceDepth = traceDepth;
    s.exitColorOn = exitColorOn;
    s.reflectExitColor = reflectExitTex ? reflectExitTex->getTexColor(rc).color : Color(0.0f, 0.0f, 0.0f);
    s.refractExitColor = refractExitTex ? refractExitTex->getTexColor(rc).color : Color(0.0f, 0.0f, 0.0f);
    s.volume = volume;
    e.initGlass(rc, c, t, s);
  }

  int getRTMtlFlags() override { return 0; }
  void updateRTMtl(void*) override {}
  int getRTMtlSource(const char* section, const char* target, const char* scope, ShaderSource& source,
                     OCLData& ocl) override {
    GlassSourceValues v;
    v.name = this->getName();
    v.id = uint32_t(this->getInstanceID());
    v.frosted = frosted();
    v.color = color;
    v.transparency = transparency;
    v.colorTex = colorTex;
    v.transparencyTex = transparencyTex;
    v.transparencyTexMult = transparencyTexMult;
    v.ior = ior;
    v.traceDepth = traceDepth;
    v.affectShadows = affectShadows;
    v.exitColorOn = exitColorOn;
    if (refractExitTex) {
      // Once, at a point of no ray: the interactive engine takes one colour.
      const NyraContext none;
      v.refractExitColor = refractExitTex->getTexColor(none).color;
    }
    return GlassSourceWriter(v).write(section, target, scope, source, ocl);
  }
  virtual bool frosted() const = 0;

  Color color{1.0f, 1.0f, 1.0f};
  TextureInterface* colorTex = nullptr;
  float colorTexMult = 1.0f;
  Color transparency{0.0f, 0.0f, 0.0f};
  TextureInterface* transparencyTex = nullptr;
  float transparencyTexMult = 1.0f;
  float ior = 1.55f;
  float cutoff = 0.01f;
  int affectShadows = 0;
  int affectAlpha = 0;
  int traceRefractions = 1;
  int traceDepth = -1;
  int exitColorOn = 0;
  TextureInterface* reflectExitTex = nullptr;
  TextureInterface* refractExitTex = nullptr;
  PluginBase* volumePlugin = nullptr;
  // The volume found at frame begin.
  NyraVolume* volume = nullptr;
};

class BRDFGlass : public BRDFGlassBase<GlassBRDF> {
 public:
  static constexpr const char* typeName = "BRDFGlass";
  static constexpr PluginID pluginID = 2004110201;
  static void parameters(ParamTable<BRDFGlass>& p) { glassParameters(p); }
  explicit BRDFGlass(NyraPluginDesc* desc) : BRDFGlassBase(desc) { bindParameters(this); }
  void initBSDF(const NyraContext& rc, Element* e, int) override { initGlass(rc, *e); }
  bool frosted() const override { return false; }
};

class BRDFGlassGlossy : public BRDFGlassBase<GlossyGlassBRDF> {
 public:
  static constexpr const char* typeName = "BRDFGlassGlossy";
  static constexpr PluginID pluginID = 2006130101;
  using T = BRDFGlassGlossy;
  static void parameters(ParamTable<T>& p) {
    glassParameters(p);
    p.addParamFloat("glossiness", &T::glossiness, 0.8f, -1);
    p.addParamTextureFloat("glossiness_tex", &T::glossinessTex, -1);
    p.addParamFloat("glossiness_tex_mult", &T::glossinessTexMult, 1.0f, -1);
    p.addParamInt("subdivs", &T::subdivs, 8, -1);
    p.addParamInt("dispersion_on", &T::dispersionOn, 0, -1);
    p.addParamFloat("dispersion", &T::dispersion, 1.0f, -1);
    p.addParamInt("interpolation_on", &T::interpolationOn, 0, -1);
    p.addParamInt("imap_min_rate", &T::imapMinRate, -1, -1);
    p.addParamInt("imap_max_rate", &T::imapMaxRate, 1, -1);
    p.addParamFloat("imap_color_thresh", &T::imapColorThresh, 0.25f, -1);
    p.addParamFloat("imap_norm_thresh", &T::imapNormThresh, 0.4f, -1);
    p.addParamInt("imap_samples", &T::imapSamples, 20, -1);
  }
  explicit BRDFGlassGlossy(NyraPluginDesc* desc) : BRDFGlassBase(desc) { bindParameters(this); }
  bool frosted() const override { return true; }
  void checkNumbers(PluginNumbers& numbers) override {
    checkGlassIndex(numbers, ior, dispersionOn ? dispersion : -1.0f);
  }

  // Glossiness (1 with glossy effects off), the sample count and the Abbe number (-1: no
  // dispersion) after the common set-up.
  void initBSDF(const NyraContext& rc, Element* e, int) override {
    initGlass(rc, *e);
    const float g = materialGlossy(rc) ? blendTextureFloat(rc, glossiness, glossinessTex, glossinessTexMult) : 1.0f;
    e->initGlossy(g, subdivs, dispersionOn ? dispersion : -1.0f);
    e->interpolationMap = refIMap.mapFor(rc);
  }

  void renderBegin(NyraRenderer* renderer) override {
    BRDFGlassBase::renderBegin(renderer);
    mapRegistered = 0;
    // A render that registers nothing must not look up an earlier render's index.
    refIMap.mapIndex = -1;
    subdivsNotice.reset();
  }
  void renderEnd(NyraRenderer* renderer) override {
    BRDFGlassBase::renderEnd(renderer);
    mapRegistered = 0;
  }
  // A clamped run of the subdivs is said; the interpolation-map decision, once per render at its
  // first frame: a map with refractions traced, interpolation on, a glossiness texture or a
  // glossiness below 0.999999, and the global reflections and refractions on.
  void frameBegin(NyraRenderer* renderer) override {
    BRDFGlassBase::frameBegin(renderer);
    subdivsNotice.check(renderer, this, "subdivs", subdivs);
    if (mapRegistered) return;
    mapRegistered = 1;
    ShadingServices* services = getShadingServices(renderer);
    const int globalOn = services ? services->mtl.reflectionRefraction : 1;
    if (traceRefractions && interpolationOn && (glossinessTex || glossiness < 0.999999f) && globalOn)
      refIMap.registerWith(renderer, "Registering refraction interpolation map for BRDFGlassGlossy\n");
  }

  float glossiness = 0.8f;
  TextureFloatInterface* glossinessTex = nullptr;
  float glossinessTexMult = 1.0f;
  int subdivs = 8;
  SubdivsNotice subdivsNotice;
  int dispersionOn = 0;
  float dispersion = 1.0f;
  int interpolationOn = 0;
  int imapMinRate = -1;
  int imapMaxRate = 1;
  float imapColorThresh = 0.25f;
  float imapNormThresh = 0.4f;
  int imapSamples = 20;
  unsigned char mapRegistered = 0;
  // The map's owner; its index is -1 until registered and again at every render begin.
  RefIMap<BRDFGlassGlossy> refIMap{this};

 private:
  static bool materialGlossy(const NyraContext& rc) { return !rc.services || rc.services->mtl.glossy; }
};

}  // namespace nyra_BRDFGlass

