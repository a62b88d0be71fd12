// A test texture whose colour is the uvw of its generator, (u, v, w) with alpha 1, or its
// "nouvw_color" where the generator has no valid coordinates.
#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "sdk/interfaces/context.h"

namespace nyra_TestUVWTexture {
using namespace NUtils;

// frameBegin resolves the plugged generator to an interface pointer once, and getTexColor reads
// that pointer for each sample; until frameBegin has run, a sample gets nouvw_color.
class TexTestUVW : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexTestUVW";
  static constexpr PluginID pluginID = 2026121970;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexTestUVW>& p) {
    p.addParamPlugin("uvwgen", &TexTestUVW::uvwgen, EXT_UVWGEN, -1, "The uvw generator shown");
    p.addParamAColor("nouvw_color", &TexTestUVW::nouvw_color, AColor(0.0f, 0.0f, 5.0f, 1.0f), -1,
                     "The colour where the generator gives no uvw");
  }

  explicit TexTestUVW(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override {
    NyraTexture::frameBegin(renderer);
    // Looked up again at each frame, so a generator plugged in between frames is picked up; an
    // unset uvwgen leaves null, which getTexColor accepts.
    generator = uvwgen ? static_cast<UVWGenInterface*>(uvwgen->newInterface(EXT_UVWGEN)) : nullptr;
  }

  AColor getTexColor(const NyraContext& rc) override {
    // Starts false, so that without a generator, when nothing sets it, the result is nouvw_color.
    bool valid = false;
    const Vector uvw = generator ? generator->getUVW(rc, valid) : Vector(0.0f, 0.0f, 0.0f);
    return valid ? AColor(uvw.x, uvw.y, uvw.z, 1.0f) : nouvw_color;
  }
  // Coordinates are not confined to 0..1 and are passed on unclamped, so the range given is very
  // wide yet finite.
  void getTexColorBounds(AColor& low, AColor& high) override {
    low = AColor(-1e18f, -1e18f, -1e18f, 1.0f);
    high = AColor(1e18f, 1e18f, 1e18f, 1.0f);
  }

  PluginBase* uvwgen = nullptr;
  AColor nouvw_color{0.0f, 0.0f, 5.0f, 1.0f};
  UVWGenInterface* generator = nullptr;
};

}  // namespace nyra_TestUVWTexture

NYRA_PLUGIN_LIBRARY(nyra_TestUVWTexture::TexTestUVW, "A test texture that shows its uvw generator's coordinates")
