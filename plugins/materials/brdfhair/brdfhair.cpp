// The hair BRDF: a pooled strand sampler over the hair data of the hit.
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/materials/brdfhair/hair_sampler.h"
#include "sdk/interfaces/textures.h"

namespace nyra_BRDFHair {
using namespace NUtils;

// Only the highlight is set by parameters. The strand's colour, transparency and direction come
// from the shade data at the hit, which the sampler reads in its init.
class BRDFHair : public SimpleBSDF<MayaHairBSDF> {
 public:
  static constexpr const char* typeName = "BRDFHair";
  static constexpr PluginID pluginID = 2010021201;
  static constexpr InterfaceID mainInterface = EXT_BSDF;

  using T = BRDFHair;
  static void parameters(ParamTable<T>& p) {
    p.addParamTexture("specular_color_tex", &T::specularColorTex, -1);
    p.addParamFloat("specular_power", &T::specularPower, 1.0f, -1);
  }

  explicit BRDFHair(NyraPluginDesc* desc) : SimpleBSDF(desc) { bindParameters(this); }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  // Without a texture the highlight colour is black, which removes the highlight whatever the
  // power. The texture is looked up here, once per set-up, and the sampler keeps the result for
  // its later evaluations.
  void initBSDF(const NyraContext& rc, Element* e, int) override {
    const Color s0 = specularColorTex ? specularColorTex->getTexColor(rc).color : Color(0.0f, 0.0f, 0.0f);
    e->init(rc, s0, specularPower);
  }

  // Stays null when the scene sets no texture, as the parameter has no default.
  TextureInterface* specularColorTex = nullptr;
  float specularPower = 1.0f;
};

}  // namespace nyra_BRDFHair

NYRA_LISTED_PLUGIN(BRDFHairDesc, nyra_BRDFHair::BRDFHair)
NYRA_PLUGIN_LIST_LIBRARY("BRDFHair", "BRDF for shading hair, designed to be used with Maya hair.")
