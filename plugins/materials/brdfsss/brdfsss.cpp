// The translucent BRDF for thin and medium-thick objects, over the translucency sampler.
#include <algorithm>

#include "core/textures.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/materials/brdfbases/texture_blend.h"
#include "plugins/materials/brdfbases/translucent.h"

namespace nyra_BRDFSSS {
using namespace NUtils;

namespace {

// base under the texture: base (1 - a m) + texture m, a the texture's alpha clamped to [0, 1], the
// texture's colour as it is; the path weight scaled by m during the lookup. m below 1e-12: base.
Color blend(const NyraContext& rc, const Color& base, TextureInterface* tex, float m) {
  if (!tex || !(m >= 1e-12f)) return base;
  NyraContext& w = const_cast<NyraContext&>(rc);
  const Color keep = w.rayWeight;
  w.rayWeight *= m;
  const AColor t = tex->getTexColor(rc);
  w.rayWeight = keep;
  const float a = std::min(1.0f, std::max(0.0f, t.alpha));
  return base * (1.0f - a * m) + t.color * m;
}

float blend(const NyraContext& rc, float base, TextureFloatInterface* tex, float m) {
  if (!tex || !(m >= 1e-12f)) return base;
  NyraContext& w = const_cast<NyraContext&>(rc);
  const Color keep = w.rayWeight;
  w.rayWeight *= m;
  const float t = tex->getTexFloat(rc);
  w.rayWeight = keep;
  return (1.0f - m) * base + t * m;
}

}  // namespace

class BRDFSSS : public SimpleBSDF<SSSBRDF> {
 public:
  static constexpr const char* typeName = "BRDFSSS";
  static constexpr PluginID pluginID = 2006012301;
  static constexpr InterfaceID mainInterface = EXT_BSDF;

  using T = BRDFSSS;
  static void parameters(ParamTable<T>& p) {
    p.addParamColor("color", &T::color, Color(1.0f, 1.0f, 1.0f), -1);
    p.addParamTexture("color_tex", &T::colorTex, -1);
    p.addParamFloat("color_tex_mult", &T::colorTexMult, 1.0f, -1);
    p.addParamColor("translucency", &T::translucency, Color(1.0f, 1.0f, 1.0f), -1);
    p.addParamTexture("translucency_tex", &T::translucencyTex, -1);
    p.addParamFloat("translucency_tex_mult", &T::translucencyTexMult, 1.0f, -1);
    p.addParamFloat("glossiness", &T::glossiness, 0.0f, -1);
    p.addParamTextureFloat("glossiness_tex", &T::glossinessTex, -1);
    p.addParamFloat("glossiness_tex_mult", &T::glossinessTexMult, 1.0f, -1);
    p.addParamInt("subdivs", &T::subdivs, 8, -1);
    p.addParamFloat("thickness", &T::thickness, 1e18f, -1);
    p.addParamFloat("scatter_coeff", &T::scatterCoeff, 0.0f, -1);
    p.addParamFloat("scatter_direction", &T::scatterDirection, 1.0f, -1);
  }

  explicit BRDFSSS(NyraPluginDesc* desc) : SimpleBSDF(desc) { bindParameters(this); }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  // The colour follows linear workflow, the translucency does not; the glossiness is not clamped
  // and glossy effects off leave it.
  void initBSDF(const NyraContext& rc, Element* e, int) override {
    const Color c = linearWorkflowColor(rc, blend(rc, color, colorTex, colorTexMult));
    const float g = blend(rc, glossiness, glossinessTex, glossinessTexMult);
    const Color t = blend(rc, translucency, translucencyTex, translucencyTexMult);
    e->init(rc, c, g, thickness, scatterCoeff, scatterDirection, subdivs, t);
  }

  Color color{1.0f, 1.0f, 1.0f};
  TextureInterface* colorTex = nullptr;
  float colorTexMult = 1.0f;
  Color translucency{1.0f, 1.0f, 1.0f};
  TextureInterface* translucencyTex = nullptr;
  float translucencyTexMult = 1.0f;
  float glossiness = 0.0f;
  TextureFloatInterface* glossinessTex = nullptr;
  float glossinessTexMult = 1.0f;
  int subdivs = 8;
  float thickness = 1e18f;
  float scatterCoeff = 0.0f;
  float scatterDirection = 1.0f;
};

}  // namespace nyra_BRDFSSS

NYRA_PLUGIN_LIBRARY(nyra_BRDFSSS::BRDFSSS, "SSS BRDF plugin for Nyra")
