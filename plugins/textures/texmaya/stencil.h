// The stencil and projection textures of nyra_TexMaya. TexStencil lays an image over a default
// texture inside the 0..1 tile of the uv coordinates, softened towards the tile's edges, cut out by a
// mask and by an HSV chroma key; MayaProjectionTex shows its base texture where the mapped-texture
// placement of its uvw generator is valid.
#pragma once

#include "plugins/textures/base/common_texture.h"
#include "plugins/textures/base/mapped_texture.h"
#include "plugins/textures/texmaya/utility_nodes.h"

namespace nyra_TexMaya {

// The stencil's edge factor at (u, v): 1 inside, falling to 0 towards the tile's borders over
// edge_blend / 2, with rounded corners.
float stencilEdge(float u, float v, float edgeBlend);

class TexStencil : public CommonTexture {
 public:
  static constexpr const char* typeName = "TexStencil";
  static constexpr PluginID pluginID = 2009110901;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexStencil>& p) {
    addCommonTextureParams(p);
    p.addParamTexture("image", &TexStencil::image, -1, "The texture that is used as a stencil");
    p.addParamTextureFloat("mask", &TexStencil::mask, -1, "Represents the Stencil\u2019s transparency");
    p.addParamBool("key_masking", &TexStencil::key_masking, false, -1,
                   "If true, selects the areas in the texture similar to or equal to the Color Key and masks them out");
    p.addParamBool("positive_key", &TexStencil::positive_key, false, -1,
                   "If true, inverts the Chroma Key mask(only the colors specified in the Color Key and HSV Range are "
                   "displayed)");
    p.addParamTexture("color_key", &TexStencil::color_key, -1, "The color to be masked in the texture");
    p.addParamTextureFloat("hue_range", &TexStencil::hue_range, -1,
                           "The range of hues centered on the Color Key color which are also masked");
    p.addParamTextureFloat("sat_range", &TexStencil::sat_range, -1,
                           "The range of saturations centered on the Color Key color which are also masked");
    p.addParamTextureFloat("val_range", &TexStencil::val_range, -1,
                           "The range of values centered on the Color Key color which are also masked");
    p.addParamTexture("default_color", &TexStencil::default_color, -1, "Represents the texture that is underneath");
    p.addParamFloat("edge_blend", &TexStencil::edge_blend, 0.0f, -1, "Controls the sharpness of the texture edges.");
    p.addParamPlugin("uvwgen", &TexStencil::uvwgen, EXT_UVWGEN, -1, "UVWGen from which the uvw coordinates will be taken");
  }
  explicit TexStencil(NyraPluginDesc* desc) : CommonTexture(desc, 0) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override;
  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext& rc) override;

  // The base hooks: the stencil evaluates itself.
  AColor evalColor(const NyraContext&, bool&) override { return AColor(0.0f, 0.0f, 0.0f, 1.0f); }
  void evalColorBounds(AColor& low, AColor& high) override;
  Vector evalBumpGradient(const NyraContext&, bool&) override { return Vector(0.0f, 0.0f, 0.0f); }

  // The uv of the shading point and whether it has one.
  bool stencilUV(const NyraContext& rc, float& u, float& v) const;
  // The stencil factor f at a point with edge factor e: how much of the image shows.
  float stencilFactor(const NyraContext& rc, float e) const;

  TextureInterface* image = nullptr;
  TextureFloatInterface* mask = nullptr;
  int key_masking = 0;
  int positive_key = 0;
  TextureInterface* color_key = nullptr;
  TextureFloatInterface* hue_range = nullptr;
  TextureFloatInterface* sat_range = nullptr;
  TextureFloatInterface* val_range = nullptr;
  TextureInterface* default_color = nullptr;
  float edge_blend = 0.0f;
  PluginBase* uvwgen = nullptr;
  UVWGenInterface* generator = nullptr;
};

class MayaProjectionTex : public MappedTexture {
 public:
  static constexpr const char* typeName = "MayaProjectionTex";
  static constexpr PluginID pluginID = 2008052101;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<MayaProjectionTex>& p) {
    addMappedTextureParams(p, mappedTextureWrap);
    p.addParamTexture("base_texture", &MayaProjectionTex::base_texture, -1);
  }
  explicit MayaProjectionTex(NyraPluginDesc* desc) : MappedTexture(desc, mappedTextureWrap) { bindParameters(this); }

  // Warns when the base texture is missing.
  void frameBegin(NyraRenderer* renderer) override;
  // The base texture at the unchanged context: it does its own mapping.
  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  Vector evalUVWBumpGradient(const NyraContext&, const Vector&, const Vector&) override { return Vector(0.0f, 0.0f, 0.0f); }

  TextureInterface* base_texture = nullptr;
};

}  // namespace nyra_TexMaya
