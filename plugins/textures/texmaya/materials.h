// The matte and streak-fade materials of nyra_TexMaya: wrappers of a base material that change
// what it leaves in the shading context's result. MayaMtlMatte gives camera rays a black hole, a
// solid matte, an opacity gain or a solid alpha; MtlStreakFade darkens the result and makes it
// more transparent by its `fade` and the ray's fade coefficient.
#pragma once

#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"

namespace nyra_TexMaya {
using namespace NUtils;

// A material over the EXT_MATERIAL and EXT_BSDF parts of its `base_mtl`, looked up at each frame
// begin; its BSDFs are the base's.
class WrappingMaterial : public NyraMaterial {
 public:
  using NyraMaterial::NyraMaterial;
  void frameBegin(NyraRenderer* renderer) override;
  BSDFSampler* newBSDF(const NyraContext& rc, int flags) override {
    return baseBSDF ? baseBSDF->newBSDF(rc, flags) : nullptr;
  }
  void deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) override {
    if (baseBSDF) baseBSDF->deleteBSDF(rc, sampler);
  }

 protected:
  MaterialInterface* baseMtl = nullptr;
  BSDFInterface* baseBSDF = nullptr;
};

class MayaMtlMatte : public WrappingMaterial {
 public:
  static constexpr const char* typeName = "MayaMtlMatte";
  static constexpr PluginID pluginID = 2006113001;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static void parameters(ParamTable<MayaMtlMatte>& p) {
    p.addParamInt("mode", &MayaMtlMatte::mode, 2, -1,
                  "The matte mode (0 - black hole; 1 - solid matte; 2 - opacity gain; 3 - solid alpha)");
    p.addParamPlugin("base_mtl", nullptr, 0, -1, "Base material");
    p.addParamTextureFloat("matte_opacity", &MayaMtlMatte::matte_opacity, -1,
                           "Matte opacity (0 is transparent; 1 is opaque or normal)");
    p.addParamTextureFloat("alpha_transparency", &MayaMtlMatte::alpha_transparency, -1,
                           "Alpha transparency (used only in mode 3)");
  }
  explicit MayaMtlMatte(NyraPluginDesc* desc) : WrappingMaterial(desc) { bindParameters(this); }
  // Camera rays (flag 1, depth 0) get the mode's result; every other ray the base material's.
  void shade(NyraContext& rc) override;

  int mode = 2;
  TextureFloatInterface* matte_opacity = nullptr;
  TextureFloatInterface* alpha_transparency = nullptr;
};

class MtlStreakFade : public WrappingMaterial {
 public:
  static constexpr const char* typeName = "MtlStreakFade";
  static constexpr PluginID pluginID = 2010052001;
  static constexpr InterfaceID mainInterface = EXT_MATERIAL;
  static void parameters(ParamTable<MtlStreakFade>& p) {
    p.addParamPlugin("base_mtl", nullptr, 0, -1, "Base material");
    p.addParamFloat("fade", &MtlStreakFade::fade, 1.0f, -1, "1.0f - no fade, < 1.0f - fade");
  }
  explicit MtlStreakFade(NyraPluginDesc* desc) : WrappingMaterial(desc) { bindParameters(this); }
  // `fade` held in [0, 1] for the frame.
  void frameBegin(NyraRenderer* renderer) override;
  void shade(NyraContext& rc) override;
  int getMtlID(const NyraContext& rc) override { return baseMtl ? baseMtl->getMtlID(rc) : 0; }

  float fade = 1.0f;
};

}  // namespace nyra_TexMaya
