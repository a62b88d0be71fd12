// MtlBump: a base material shaded with its normal (and optionally its point) moved by a bump
// texture or a normal map, through the shared bump module: the base builds its BSDF under the
// bumped normal, and the pooled bump sampler bends the normal again for its diffuse normal and
// forward trace.
#include <cmath>

#include "core/renderer.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/materials/bump/bump.h"

namespace nyra_MtlBump {

using namespace NUtils;

class MtlBump : public NyraMaterial, public BumpInputs {
 public:
  static constexpr const char* typeName = "MtlBump";
  static constexpr PluginID pluginID = 2005052650;
  static constexpr InterfaceID mainInterface = EXT_MATERIAL;

  using T = MtlBump;
  static void parameters(ParamTable<T>& p) {
    p.addParamPlugin("base_mtl", &T::baseMaterial, EXT_MATERIAL, -1, "Base material");
    bumpTextureParameters(p);
    p.addParamPlugin("bump_tex", &T::bumpTex, 0, -1,
                     "Bump texture; this is deprecated, use bump_tex_color or bump_tex_float instead");
    p.addParamBool("bump_shadows", &T::bumpShadows, false, -1,
                   "true to offset the surface shading point, in addition to the normal");
    p.addParamBool("maya_compatible", &T::mayaCompatible, false, -1,
                   "When this is true the BRDFBump will try to match the Maya bump/normal mapping");
    p.addParamInt("map_type", &T::mapType, 0, -1,
                  "The type of the map (0 - from regular texture output, 1 - normal map in tangent space, 2 - normal map "
                  "in object space, 3 - normal map in camera space, 4 - normal map in world space, 5 - from texture bump "
                  "output, 6 - explicit normal)");
    p.addParamPlugin("normal_uvwgen", &T::normalUVWGen, EXT_UVWGEN, -1,
                     "The uvw generator for the normal map texture when map_type is 1.");
    p.addParamBool("compute_bump_for_shadows", &T::computeBumpForShadows, true, -1,
                   "true to compute bump mapping for shadow rays in case the material is transparent; false to skip the "
                   "bump map for shadow rays (faster rendering)");
  }

  explicit MtlBump(NyraPluginDesc* desc) : NyraMaterial(desc) { bindParameters(this); }
  ~MtlBump() override { pools.free(); }

  void frameBegin(NyraRenderer* renderer) override {
    NyraMaterial::frameBegin(renderer);
    baseMtl = baseMaterial ? static_cast<MaterialInterface*>(baseMaterial->newInterface(EXT_MATERIAL)) : nullptr;
    params = frameParams(baseMaterial ? static_cast<BSDFInterface*>(baseMaterial->newInterface(EXT_BSDF)) : nullptr,
                         renderer);
    pools.free();
    pools.size(renderer);
  }
  void frameEnd(NyraRenderer*) override { pools.free(); }

  void shade(NyraContext& rc) override {
    if (!baseMtl) {
      shadeOpaqueBlack(rc);
      return;
    }
    // Whatever the map type, no texture or no amount is the base's own shading.
    if ((!params.texColor && !params.texFloat) || !(std::fabs(bumpTexMult) >= 1e-12f)) {
      baseMtl->shade(rc);
      return;
    }
    BSDFSampler* sampler = newBSDF(rc, 0);
    if (!sampler) {
      baseMtl->shade(rc);
      return;
    }
    rc.shadeWithSampler(sampler);
    deleteBSDF(rc, sampler);
  }

  BSDFSampler* newBSDF(const NyraContext& rc, int flags) override { return pools.newBSDF(params, rc, flags); }
  void deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) override { pools.deleteBSDF(params, rc, sampler); }

  PluginBase* baseMaterial = nullptr;

 private:
  MaterialInterface* baseMtl = nullptr;
  BumpParams params;
  BumpPools pools;
};

}  // namespace nyra_MtlBump

NYRA_PLUGIN_LIBRARY(nyra_MtlBump::MtlBump, "Bumped material plugin for Nyra")
