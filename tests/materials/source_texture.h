// A texture for the shader-text tests of the BRDFs: its plug-in answers the colour and float texture
// interfaces, and EXT_RTTEX or not, and its text names the request ("<var> = tex(<output>, <kind>);");
// the fixture those tests write into.
#pragma once

#include "core/shading/interfaces.h"
#include "core/shading/shader_source.h"
#include "sdk/interfaces/textures.h"

namespace NyraMaterialTest {

struct SourceTexture : PluginBase, NUtils::TextureInterface, NUtils::TextureFloatInterface, NUtils::RTTexInterface {
  explicit SourceTexture(bool writesSource) : writesSource(writesSource) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (writesSource && id == NUtils::EXT_RTTEX) return static_cast<NUtils::RTTexInterface*>(this);
    if (id == NUtils::EXT_TEXTURE) return static_cast<NUtils::TextureInterface*>(this);
    if (id == NUtils::EXT_TEXTURE_FLOAT) return static_cast<NUtils::TextureFloatInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  NUtils::AColor getTexColor(const NUtils::NyraContext&) override { return NUtils::AColor(1, 1, 1, 1); }
  void getTexColorBounds(NUtils::AColor& lo, NUtils::AColor& hi) override { lo = hi = NUtils::AColor(1, 1, 1, 1); }
  float getTexFloat(const NUtils::NyraContext&) override { return 1.0f; }
  void getTexFloatBounds(float& lo, float& hi) override { lo = hi = 1.0f; }
  int getRTTexSource(const char* output, const char* var, const char* kind, NUtils::ShaderSource& s,
                     NUtils::OCLData&) override {
    s.printf("%s = tex(%s, %s);\n", var, output, kind);
    return 1;
  }
  bool writesSource;
};

// What a shader-text test writes into, with a texture of each kind.
struct SourceFixture {
  NUtils::OCLData ocl;
  NUtils::ShaderSource s;
  SourceTexture withSource{true};
  SourceTexture withoutSource{false};
};

}  // namespace NyraMaterialTest
