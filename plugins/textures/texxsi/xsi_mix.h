// The compositing textures of the XSI-style library: the eight-colour mix, the gradient, the
// bitmap, the layered texture and the normal map.
#pragma once

#include <array>
#include <vector>

#include "core/shading/bitmap_buffer.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "plugins/textures/base/common_texture.h"
#include "plugins/textures/base/mapped_texture.h"

namespace nyra_TexXSI {
using namespace NUtils;

// The eight-colour mix's blend of layer colour c with weight w onto b, by mode (0 to 16); a mode
// outside the table leaves b.
AColor color8Blend(int mode, const AColor& b, const AColor& c, const AColor& w);

class TexColor8Mix : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexColor8Mix";
  static constexpr PluginID pluginID = 2007112600;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static constexpr int kLayers = 7;

  static void parameters(ParamTable<TexColor8Mix>& p);

  explicit TexColor8Mix(NyraPluginDesc* desc);

  void frameBegin(NyraRenderer* renderer) override;
  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  AColor evalUVWFiltered(const NyraContext& rc, const Vector& uvw, const Vector&) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  Vector evalUVWBumpGradient(const NyraContext&, const Vector&, const Vector&) override { return Vector(0.0f, 0.0f, 0.0f); }

  struct Layer {
    TextureInterface* color = nullptr;
    int mode = 0;
    TextureInterface* weight = nullptr;
    int alpha = 0;
    int inuse = 0;
  };

  TextureInterface* base_color = nullptr;
  // The bound parameters, slot by slot; the frame's active layers, compacted in slot order.
  std::array<Layer, kLayers> params{};
  std::array<Layer, kLayers> active{};
  int count = 0;
};

class TexXSIGradient : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSIGradient";
  static constexpr PluginID pluginID = 2007102219;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static constexpr int kStops = 8;

  static void parameters(ParamTable<TexXSIGradient>& p);

  explicit TexXSIGradient(NyraPluginDesc* desc);

  void frameBegin(NyraRenderer* renderer) override;
  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  Vector evalUVWBumpGradient(const NyraContext&, const Vector&, const Vector&) override { return Vector(0.0f, 0.0f, 0.0f); }

  // The gradient value of (u, v) for a gradient type; -1 for a type outside 0 to 5.
  static double gradientValue(int type, double u, double v);

  std::array<TextureInterface*, kStops> colors{};
  std::array<float, kStops> positions{0.0f, 1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
  int gradient_type = 0, invert_direction = 0, clip = 0, alpha_output = 0;
  TextureFloatInterface* alpha_factor = nullptr;
  float input = -1.0f;

  // The frame's stops: compacted, sorted, with their count.
  struct Stop {
    TextureInterface* color = nullptr;
    float position = -1.0f;
  };
  std::array<Stop, kStops> stops{};
  int count = 0;
  bool inputMode = false;
  int inputIndex = -1;
  float inputFraction = 0.0f;

 private:
  AColor stopColor(const NyraContext& rc, int i) const;
};

class TexXSIBitmap : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSIBitmap";
  static constexpr PluginID pluginID = 2008013019;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexXSIBitmap>& p);

  explicit TexXSIBitmap(NyraPluginDesc* desc) : MappedTexture(desc, 1) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override;
  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  AColor evalUVWFiltered(const NyraContext& rc, const Vector& uvw, const Vector& footprint) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  Vector evalUVWBumpGradient(const NyraContext&, const Vector&, const Vector&) override { return Vector(0.0f, 0.0f, 0.0f); }

  // The colour effect on (r, g, b) with the frame's hue, saturation, gain and brightness.
  Color effect(const Color& c) const;

  PluginBase* bitmap = nullptr;
  float hue = 0.0f, saturation = 100.0f, gain = 100.0f, brightness = 0.0f;
  int rgba_to_grayscl = 0, flip_u = 0, flip_v = 0, enable_effects = 0;
  float exposure = 0.0f;

 private:
  AColor finish(const AColor& c) const;
  BitmapBufferInterface* buffer = nullptr;
  float frameSaturation = 1.0f, frameGain = 1.0f, frameBrightness = 0.0f;
};

// The layered texture's blend of the masked layer l with weight w onto r, by mode (0 to 14), over
// the operands premultiplied by their own alpha; a mode outside the table leaves r.
AColor xsiLayerBlend(int mode, const AColor& r, const AColor& l, float w);

class TexXSILayered : public CommonTexture {
 public:
  static constexpr const char* typeName = "TexXSILayered";
  static constexpr PluginID pluginID = 2008040248;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexXSILayered>& p);

  explicit TexXSILayered(NyraPluginDesc* desc) : CommonTexture(desc, 0) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;
  AColor evalColor(const NyraContext& rc, bool& valid) override;
  void evalColorBounds(AColor& low, AColor& high) override;
  Vector evalBumpGradient(const NyraContext&, bool&) override { return Vector(0.0f, 0.0f, 0.0f); }

  NyraPluginList textures, mask_textures;
  TextureFloatInterface* alpha = nullptr;

  // The frame's layers, one per element of textures.
  struct Layer {
    TextureInterface* texture = nullptr;
    TextureFloatInterface* mask = nullptr;
    int blendMode = 0, maskMode = 0;
    float weight = 1.0f, threshold = 0.0f;
  };
  std::vector<Layer> layers;

 private:
  // The layer colour c masked by the layer's mode (v: the mask texture's value, when it has one).
  static AColor masked(const Layer& layer, const AColor& c, float v);
};

class TexXSINormalMap : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSINormalMap";
  static constexpr PluginID pluginID = 2008121932;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<TexXSINormalMap>& p);

  explicit TexXSINormalMap(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  Vector evalUVWBumpGradient(const NyraContext&, const Vector&, const Vector&) override { return Vector(0.0f, 0.0f, 0.0f); }

  TextureInterface* xsi_color = nullptr;
  TextureInterface* tangents = nullptr;
  TextureInterface* dir_tex = nullptr;
  int TangentsAreUnbiased = 0;
};

}  // namespace nyra_TexXSI
