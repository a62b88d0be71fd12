// The bump BRDF: a base BSDF shaded with a normal perturbed by a texture, through the shared bump
// module.
#include "core/renderer.h"
#include "core/textures.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/materials/bump/bump.h"

namespace nyra_BRDFBump {
using namespace NUtils;

class BRDFBump : public NyraBSDF {
 public:
  static constexpr const char* typeName = "BRDFBump";
  static constexpr PluginID pluginID = 2005060602;
  static constexpr InterfaceID mainInterface = EXT_BSDF;

  using T = BRDFBump;
  static void parameters(ParamTable<T>& p) {
    p.addParamPlugin("base_brdf", &T::baseBRDF, EXT_BSDF, -1, "Base BRDF");
    p.addParamTexture("bump_tex_color", &T::bumpTexColor, -1, "Bump texture");
    p.addParamTextureFloat("bump_tex_float", &T::bumpTexFloat, -1, "Bump texture");
    p.addParamFloat("bump_tex_mult", &T::bumpTexMult, 1.0f, -1, "Bump amount");
    p.addParamTextureFloat("bump_tex_mult_tex", &T::bumpTexMultTex, -1, "Bump amount texture");
    p.addParamPlugin("bump_tex", &T::bumpTex, 0, -1,
                     "Bump texture; this is deprecated, use bump_tex_color or bump_tex_float");
    p.addParamBool("bump_shadows", &T::bumpShadows, false, -1,
                   "true to offset the surface shading point, in addition to the normal");
    p.addParamInt("map_type", &T::mapType, 0, -1,
                  "The type of the map (0 - from regular texture output, 1 - normal map in tangent space, 2 - normal map "
                  "in object space, 3 - normal map in camera space, 4 - normal map in world space, 5 - from texture bump "
                  "output, 6 - explicit normal)");
    p.addParamPlugin("normal_uvwgen", &T::normalUVWGen, EXT_UVWGEN, -1,
                     "The uvw generator for the normal map texture when map_type is 1.");
    p.addParamBool("maya_compatible", &T::mayaCompatible, false, -1,
                   "When this is true the BRDFBump will try to match the Maya bump/normal mapping");
    p.addParamBool("compute_bump_for_shadows", &T::computeBumpForShadows, true, -1,
                   "true to compute bump mapping for shadow rays in case the material is transparent; false to skip the "
                   "bump map for shadow rays (faster rendering)");
  }

  explicit BRDFBump(NyraPluginDesc* desc) : NyraBSDF(desc) { bindParameters(this); }
  ~BRDFBump() override { pools.free(); }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  void renderBegin(NyraRenderer*) override {}
  void renderEnd(NyraRenderer*) override {}

  void frameBegin(NyraRenderer* renderer) override {
    NyraBSDF::frameBegin(renderer);
    params.mult = bumpTexMult;
    params.bumpShadows = bumpShadows;
    params.mapType = mapType;
    params.base = baseBRDF ? static_cast<BSDFInterface*>(baseBRDF->newInterface(EXT_BSDF)) : nullptr;
    params.texColor = bumpTexColor;
    params.texFloat = bumpTexFloat;
    if (bumpTex) {
      params.texColor = static_cast<TextureInterface*>(bumpTex->newInterface(EXT_TEXTURE));
      params.texFloat = static_cast<TextureFloatInterface*>(bumpTex->newInterface(EXT_TEXTURE_FLOAT));
    }
    params.multTex = bumpTexMultTex;
    params.normalUVWGen = normalUVWGen;
    params.mayaCompatible = mayaCompatible;
    params.computeBumpForShadows = computeBumpForShadows;
    if (renderer) params.cameraRotation = renderer->getFrameData().camToWorld.m;
    pools.free();
    pools.size(renderer);
  }
  void frameEnd(NyraRenderer*) override { pools.free(); }

  BSDFSampler* newBSDF(const NyraContext& rc, int flags) override { return pools.newBSDF(params, rc, flags); }
  void deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) override { pools.deleteBSDF(params, rc, sampler); }

  PluginBase* baseBRDF = nullptr;
  TextureInterface* bumpTexColor = nullptr;
  TextureFloatInterface* bumpTexFloat = nullptr;
  float bumpTexMult = 1.0f;
  TextureFloatInterface* bumpTexMultTex = nullptr;
  PluginBase* bumpTex = nullptr;
  int bumpShadows = 0;
  int mapType = 0;
  PluginBase* normalUVWGen = nullptr;
  int mayaCompatible = 0;
  int computeBumpForShadows = 1;

  BumpParams params;
  BumpPools pools;
};

}  // namespace nyra_BRDFBump

NYRA_PLUGIN_LIBRARY(nyra_BRDFBump::BRDFBump, "Bump-map BRDF plugin for Nyra")
