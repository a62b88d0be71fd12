// Mtl2Sided: a front and a back material on the two sides of a surface, with a translucency that
// lets the far side's material show through.
#pragma once

#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/interfaces/textures.h"

namespace nyra_Mtl2Sided {

using namespace NUtils;

// The layered BSDF of one hit; side is 1 for a hit on the back of the surface.
class Mtl2SidedLayeredBSDF : public LayeredBSDF {
public:
  unsigned char side = 0;
};

class Mtl2Sided : public NyraMaterial {
public:
  static constexpr const char* typeName = "Mtl2Sided";
  static constexpr PluginID pluginID = 2006140877;
  static constexpr InterfaceID mainInterface = EXT_MATERIAL;

  static void parameters(ParamTable<Mtl2Sided>& p);

  explicit Mtl2Sided(NyraPluginDesc* desc) : NyraMaterial(desc) { bindParameters(this); }
  ~Mtl2Sided() override { pools.free(); }

  // Its own interfaces, then those of the front material, then those of the back one.
  PluginInterface* newInterface(InterfaceID id) override;

  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer*) override {}
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer*) override { pools.free(); }

  void shade(NyraContext& rc) override { shadeWithBSDF(rc, *this, force1Sided & 1); }
  int getMtlID(const NyraContext&) override { return mtlID; }
  BSDFSampler* newBSDF(const NyraContext& rc, int flags) override;
  void deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) override;

  // The sub-materials and the translucency texture at time t.
  void resolve(double t);

  MaterialInterface* frontMtl = nullptr;
  MaterialInterface* backMtl = nullptr;
  BSDFInterface* frontBSDF = nullptr;
  BSDFInterface* backBSDF = nullptr;
  LayeredPools<Mtl2SidedLayeredBSDF> pools;
  Color translucency{0.0f, 0.0f, 0.0f};
  int force1Sided = 0;
  int mtlID = 0;
  TextureInterface* translucencyTex = nullptr;
  float translucencyTexMult = 1.0f;
};

}  // namespace nyra_Mtl2Sided
