// MtlRoundEdges: a base material whose mesh edges look rounded. The hit surface's chamfered-edges
// interface gives the normal the surface would have with edges rounded to the radius; the shading
// normal is bent towards it (a height-map bump of the bump module) for the base's shading and BSDF.
// The core keeps one normal for shading and diffuse light, so bending it bends both.
#include "core/renderer.h"
#include "core/shading/bump.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/geometry/meshbase/shadeiface.h"
#include "plugins/materials/bump/bump.h"

namespace nyra_MtlRoundEdges {

using namespace NUtils;

class MtlRoundEdges : public NyraMaterial {
 public:
  static constexpr const char* typeName = "MtlRoundEdges";
  static constexpr PluginID pluginID = 2007041210;
  static constexpr InterfaceID mainInterface = EXT_MATERIAL;

  using T = MtlRoundEdges;
  static void parameters(ParamTable<T>& p) {
    p.addParamPlugin("base_mtl", &T::baseMaterial, EXT_MATERIAL, -1, "Base material");
    p.addParamTextureFloat("radius", &T::radius, -1, "Rounding radius");
  }

  explicit MtlRoundEdges(NyraPluginDesc* desc) : NyraMaterial(desc) { bindParameters(this); }
  ~MtlRoundEdges() override { pools.free(); }

  void frameBegin(NyraRenderer* renderer) override {
    NyraMaterial::frameBegin(renderer);
    baseMtl = baseMaterial ? static_cast<MaterialInterface*>(baseMaterial->newInterface(EXT_MATERIAL)) : nullptr;
    baseBSDF = baseMaterial ? static_cast<BSDFInterface*>(baseMaterial->newInterface(EXT_BSDF)) : nullptr;
    pools.free();
    pools.size(renderer);
  }
  void frameEnd(NyraRenderer*) override { pools.free(); }

  int getMtlID(const NyraContext& rc) override { return baseMtl ? baseMtl->getMtlID(rc) : 0; }

  void shade(NyraContext& rc) override {
    if (!baseMtl) {
      shadeOpaqueBlack(rc);
      return;
    }
    ChamferedEdgesInterface* edges = radius ? chamferedEdges(rc) : nullptr;
    const float r = edges ? radius->getTexFloat(rc) : 0.0f;
    if (!edges || !(r >= 1e-6f)) {
      baseMtl->shade(rc);
      return;
    }
    const Vector normal = rc.normal;
    rc.normal = bentNormal(normal, roundingBump(rc, edges, r));
    baseMtl->shade(rc);
    rc.normal = normal;
  }

  BSDFSampler* newBSDF(const NyraContext& rc, int flags) override {
    if (!baseBSDF) return nullptr;
    if (!radius) return baseBSDF->newBSDF(rc, flags);
    const float r = radius->getTexFloat(rc);
    ChamferedEdgesInterface* edges = chamferedEdges(rc);
    const Vector b = edges ? roundingBump(rc, edges, r) : Vector(0.0f, 0.0f, 0.0f);
    // The sampler and the set-up apply the normal-reversal flag themselves.
    return pools.wrap(baseBSDF, rc, flags, bumpHeight, b, Vector(0.0f, 0.0f, 0.0f));
  }

  void deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) override {
    if (!baseBSDF || !sampler) return;
    if (!radius) {
      baseBSDF->deleteBSDF(rc, sampler);
      return;
    }
    pools.unwrap(baseBSDF, rc, sampler);
  }

  PluginBase* baseMaterial = nullptr;
  TextureFloatInterface* radius = nullptr;

 private:
  static ChamferedEdgesInterface* chamferedEdges(const NyraContext& rc) {
    PluginBase* data = rc.hitShadeData();
    return data ? static_cast<ChamferedEdgesInterface*>(data->newInterface(EXT_CHAMFERED_EDGES)) : nullptr;
  }
  // The bump vector that turns the normal towards the surface's rounded normal at radius r.
  static Vector roundingBump(const NyraContext& rc, ChamferedEdgesInterface* edges, float r) {
    Vector rounded(0.0f, 0.0f, 0.0f);
    edges->getChamferedNormal(rounded, rc, r);
    return getBumpVector(-rc.normal, rounded);
  }

  MaterialInterface* baseMtl = nullptr;
  BSDFInterface* baseBSDF = nullptr;
  BumpPools pools;
};

}  // namespace nyra_MtlRoundEdges

NYRA_PLUGIN_LIBRARY(nyra_MtlRoundEdges::MtlRoundEdges, "Round edges material plugin for Nyra")
