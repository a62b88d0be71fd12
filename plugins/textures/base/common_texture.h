// The base of every colour texture: the adjustments all textures share (inversion, colour and alpha
// multipliers and offsets, alpha from intensity, the colour where there are no uvw coordinates)
// under the rules of the application the texture comes from, a per-thread result cache, the
// transparency, alpha and intensity outputs, and the render's shared noise for types that ask.
#pragma once

#include <cstdint>

#include "core/shading/interfaces.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "plugins/textures/base/noise.h"
#include "plugins/textures/base/thread_cache.h"

namespace NUtils {

// Construction flags of CommonTexture.
constexpr int commonTextureNeedsNoise = 4;

// The output "out_transparency": (1 - a, 1 - a, 1 - a, 1) of the texture's alpha a.
class CommonTransparencyTex : public TextureInterface {
 public:
  PluginBase* getPlugin() override { return nullptr; }
  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext& rc) override;
  TextureInterface* tex = nullptr;
};

// The output "out_alpha".
class CommonAlphaTex : public TextureFloatInterface {
 public:
  PluginBase* getPlugin() override { return nullptr; }
  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override;
  Vector getFloatBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }
  TextureInterface* tex = nullptr;
};

// The output "out_intensity": the mean of r, g and b; a small plug-in of its own that also
// forwards shader-source requests to the texture.
class CommonIntensTex : public PluginBase, public TextureFloatInterface, public RTTexInterface {
 public:
  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return this; }
  using TextureFloatInterface::getInterfaceID;
  using TextureFloatInterface::getInterfaceName;
  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override;
  Vector getFloatBumpGradient(const NyraContext& rc) override;
  int getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override;
  TextureInterface* tex = nullptr;
};

class CommonTexture : public NyraTexture {
 public:
  // The results a render thread has cached, one per ray level.
  struct ResultEntry {
    uint32_t key = 0;
    AColor color{0.0f, 0.0f, 0.0f, 0.0f};
  };

  CommonTexture(NyraPluginDesc* desc, int flags);
  ~CommonTexture() override;

  // The parameters every texture starts its table with.
  template <class T>
  static void addCommonTextureParams(ParamTable<T>& p) {
    p.addParamInt("compatibility_with", &CommonTexture::compatibility_with, 0, -1,
                  "This is used to differentiate between textures exported from different applications. The value "
                  "means : 0 - 3ds Max (this is also the default), 1 - Maya, ...");
    p.addParamBool("alpha_from_intensity", &CommonTexture::alpha_from_intensity, false, -1,
                   "If true, the resulting alpha is the color intensity; otherwise the alpha is taken from the "
                   "bitmap alpha");
    p.addParamBool("invert", &CommonTexture::invert, false, -1, "If true, the resulting texture color will be inverted");
    p.addParamBool("invert_alpha", &CommonTexture::invert_alpha, true, -1,
                   "If true and invert is on, the resulting texture alpha will be inverted too. If false, just the "
                   "color will be inverted");
    p.addParamTexture("color_mult", &CommonTexture::color_mult, AColor(1.0f, 1.0f, 1.0f, 1.0f), -1,
                      "A multiplier for the texture color");
    p.addParamTexture("color_offset", &CommonTexture::color_offset, AColor(0.0f, 0.0f, 0.0f, 0.0f), -1,
                      "An additional offset for the texture color");
    p.addParamTextureFloat("alpha_mult", &CommonTexture::alpha_mult, 1.0f, -1, "A multiplier for the texture alpha");
    p.addParamTextureFloat("alpha_offset", &CommonTexture::alpha_offset, 0.0f, -1,
                           "An additional offset for the texture alpha");
    p.addParamTexture("nouvw_color", &CommonTexture::nouvw_color, AColor(0.5f, 0.5f, 0.5f, 1.0f), -1,
                      "The color when there are no valid uvw coordinates");
    p.addOutputParamTexture("color", nullptr, "The resulting color");
    p.addOutputParamTexture("out_transparency", &CommonTexture::transparencyOut, "The resulting transparency");
    p.addOutputParamTextureFloat("out_alpha", &CommonTexture::alphaOut, "The resulting alpha");
    // Bound by the constructor: the output is the intensity object's float part.
    p.addOutputParamTextureFloat("out_intensity", nullptr, "The resulting intensity");
  }

  // The raw colour, bounds and bump gradient of the derived type; valid is set by the caller and
  // cleared where there are no valid uvw coordinates.
  virtual AColor evalColor(const NyraContext& rc, bool& valid) = 0;
  virtual void evalColorBounds(AColor& low, AColor& high) = 0;
  virtual Vector evalBumpGradient(const NyraContext& rc, bool& valid) = 0;

  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext& rc) override;

  // The adjustments getTexColor applies to an evaluated colour, under the rules of the application
  // numbered compatibility (0: inversion last; 1: inversion and alpha from intensity first); on a
  // ray asking for unadjusted values only the inversion's sign change.
  AColor adjustColor(const NyraContext& rc, AColor c, int compatibility) const;

  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;

  // The noise of the render's shared tables, or null.
  PerlinNoise* getNoise() const { return noise ? &noise->noise : nullptr; }

  CommonTransparencyTex transparencyOut;
  CommonAlphaTex alphaOut;
  CommonIntensTex intensityOut;

  TextureInterface* color_mult = nullptr;
  TextureInterface* color_offset = nullptr;
  TextureFloatInterface* alpha_mult = nullptr;
  TextureFloatInterface* alpha_offset = nullptr;
  int alpha_from_intensity = 0;
  int invert = 0;
  int invert_alpha = 1;
  TextureInterface* nouvw_color = nullptr;
  ThreadResultCaches<ResultEntry> resultCaches;
  int compatibility_with = 0;
  int flags = 0;
  NoiseInterface* noise = nullptr;
};

}  // namespace NUtils
