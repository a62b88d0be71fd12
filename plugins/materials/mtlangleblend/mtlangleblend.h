// MtlAngleBlend: two materials blended by the angle between the surface normal and the view.
#pragma once

#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"

namespace nyra_MtlAngleBlend {

using namespace NUtils;

// The weight of the second material at u in [0, 1] for a blend function (0..6; others 0.5).
float blend(float u, int function);

class MtlAngleBlend : public NyraMaterial {
public:
  static constexpr const char* typeName = "MtlAngleBlend";
  static constexpr PluginID pluginID = 2007110114;
  static constexpr InterfaceID mainInterface = EXT_MATERIAL;

  static void parameters(ParamTable<MtlAngleBlend>& p);

  explicit MtlAngleBlend(NyraPluginDesc* desc) : NyraMaterial(desc) { bindParameters(this); }
  ~MtlAngleBlend() override { pools.free(); }

  PluginInterface* newInterface(InterfaceID id) override;
  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer*) override {}
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer*) override { pools.free(); }

  void shade(NyraContext& rc) override { shadeWithBSDF(rc, *this, 0); }
  int getMtlID(const NyraContext&) override { return mtlID; }
  BSDFSampler* newBSDF(const NyraContext& rc, int flags) override;
  void deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) override;

  // The angle between the normal and the (possibly flipped) view direction, in radians.
  float angle(const NyraContext& rc) const;
  void resolve(double t);

  MaterialInterface* mtlOne = nullptr;
  MaterialInterface* mtlTwo = nullptr;
  BSDFInterface* bsdfOne = nullptr;
  BSDFInterface* bsdfTwo = nullptr;
  LayeredPools<LayeredBSDF> pools;
  float startAngle = 25.0f;
  float stopAngle = 75.0f;
  int mtlID = 0;
  int blendFunction = 0;
  int flipViewDir = 0;
};

}  // namespace nyra_MtlAngleBlend
