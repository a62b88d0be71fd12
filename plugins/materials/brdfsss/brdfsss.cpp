// The translucent BRDF for thin and medium-thick objects, over the translucency sampler.
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/materials/brdfbases/texture_blend.h"
#include "plugins/materials/brdfbases/translucent.h"
#include "sdk/interfaces/textures.h"

namespace nyra_BRDFSSS {
using namespace NUtils;

// Parameters are bound to the fields once, in the constructor. For a shading point initBSDF then
// blends fields and textures into plain values and hands them to the element.
class BRDFSSS : public SimpleBSDF<SSSBRDF> {
 public:
  static constexpr const char* typeName = "BRDFSSS";
  static constexpr PluginID pluginID = 2006012301;
  static constexpr InterfaceID mainInterface = EXT_BSDF;

  using T = BRDFSSS;
  // The defaults here are repeated in the field initialisers below; change both together, or an
  // object's starting values will differ from the declared ones.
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
    // The default is far larger than ordinary scene sizes, so an object counts as thick until the
    // user gives a value.
    p.addParamFloat("thickness", &T::thickness, 1e18f, -1);
    p.addParamFloat("scatter_coeff", &T::scatterCoeff, 0.0f, -1);
    p.addParamFloat("scatter_direction", &T::scatterDirection, 1.0f, -1);
  }

  explicit BRDFSSS(NyraPluginDesc* desc) : SimpleBSDF(desc) { bindParameters(this); }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  void renderBegin(NyraRenderer* renderer) override {
    // The base goes first in both begin calls. The notice is reset once per render but checked at
    // each frame, after the base has begun it.
    SimpleBSDF::renderBegin(renderer);
    subdivsNotice.reset();
  }
  // A clamped run of the subdivs is said.
  void frameBegin(NyraRenderer* renderer) override {
    SimpleBSDF::frameBegin(renderer);
    subdivsNotice.check(renderer, this, "subdivs", subdivs);
  }

  // The textures' values as they are; the colour follows linear workflow, the translucency does
  // not; glossy effects off leave the glossiness.
  void initBSDF(const NyraContext& rc, Element* e, int) override {
    // Blending comes before the linear workflow step, so the conversion acts on the finished mix
    // of colour and texture and not on the plain colour alone.
    const Color c = linearWorkflowColor(rc, blendTextureColor(rc, color, colorTex, colorTexMult, false));
    const float g = blendTextureFloat(rc, glossiness, glossinessTex, glossinessTexMult, false);
    const Color t = blendTextureColor(rc, translucency, translucencyTex, translucencyTexMult, false);
    // Thickness, coefficient and direction are neighbouring floats, so swapping two of them would
    // still compile.
    e->init(rc, c, g, thickness, scatterCoeff, scatterDirection, subdivs, t);
  }

  Color color{1.0f, 1.0f, 1.0f};
  // Null means that no texture was given. initBSDF passes the pointer to the blend function
  // without testing it, and the two other texture fields are treated the same way.
  TextureInterface* colorTex = nullptr;
  float colorTexMult = 1.0f;
  Color translucency{1.0f, 1.0f, 1.0f};
  TextureInterface* translucencyTex = nullptr;
  float translucencyTexMult = 1.0f;
  float glossiness = 0.0f;
  TextureFloatInterface* glossinessTex = nullptr;
  float glossinessTexMult = 1.0f;
  int subdivs = 8;
  SubdivsNotice subdivsNotice;
  float thickness = 1e18f;
  float scatterCoeff = 0.0f;
  float scatterDirection = 1.0f;
};

}  // namespace nyra_BRDFSSS

NYRA_PLUGIN_LIBRARY(nyra_BRDFSSS::BRDFSSS, "SSS BRDF plugin for Nyra")
