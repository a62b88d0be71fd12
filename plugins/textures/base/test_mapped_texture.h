// A mapped texture for tests: its colour is its uvw point (u, v, 1) with alpha 1.
#pragma once

#include <atomic>

#include "plugins/textures/base/mapped_texture.h"

namespace nyra_TestMappedTexture {
using namespace NUtils;

template <int Flags>
class UVWColorTexture : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexTestUVWColor";
  static constexpr PluginID pluginID = 2026121901 + Flags;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<UVWColorTexture>& p) { addMappedTextureParams(p, Flags); }

  explicit UVWColorTexture(NyraPluginDesc* desc) : MappedTexture(desc, Flags) { bindParameters(this); }

  AColor evalUVW(const NyraContext&, const Vector& p) override {
    ++lookups;
    return AColor(p.x, p.y, 1.0f, 1.0f);
  }
  void evalUVWBounds(AColor& low, AColor& high) override {
    low = AColor(0.0f, 0.0f, 1.0f, 1.0f);
    high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  }

  // Raw evaluations so far.
  std::atomic<int> lookups{0};
};

}  // namespace nyra_TestMappedTexture
