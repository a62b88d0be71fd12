// The colour nodes of the XSI-style library: colour correction through HLS, colour mix,
// intensity and falloff, and the three conversion textures.
#pragma once

#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "plugins/textures/base/common_texture.h"
#include "plugins/textures/base/mapped_texture.h"

namespace nyra_TexXSI {
using namespace NUtils;

// Gamma, contrast and the hue, saturation and level shift in HLS space; alpha is kept.
AColor xsiColorCorrect(const AColor& c, float gamma, float contrast, float hue, float saturation, float level);

// Holds one input texture and the five scalars that correct() hands to xsiColorCorrect. The
// arithmetic therefore lives in a free function that needs neither a context nor a node.
class TexXSIColorCorrection : public CommonTexture {
 public:
  static constexpr const char* typeName = "TexXSIColorCorrection";
  static constexpr PluginID pluginID = 2008112750;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  // Ties each parameter name to a field through a member pointer, with the common parameters added
  // first. Defaults exist twice, here and in the in-class initialisers (contrast is 0.5 in both),
  // so a change to one needs the same change to the other.
  static void parameters(ParamTable<TexXSIColorCorrection>& p) {
    addCommonTextureParams(p);
    p.addParamTexture("xsi_color", &TexXSIColorCorrection::xsi_color, -1, "Input texture");
    p.addParamFloat("gamma", &TexXSIColorCorrection::gamma, 1.0f, -1,
                    "Used to compensate for non-linearity in displays. Often used as a general brightness control.");
    p.addParamFloat("contrast", &TexXSIColorCorrection::contrast, 0.5f, -1,
                    "Increases and decreases the contrast levels between light and dark colors. 0.5 = no change in "
                    "contrast");
    p.addParamFloat("hue", &TexXSIColorCorrection::hue, 0.0f, -1,
                    "Controls a 360 degrees hue shift through the HLS color space spectrum without modifying the "
                    "intensity or saturation of the color");
    p.addParamFloat("saturation", &TexXSIColorCorrection::saturation, 0.0f, -1,
                    "Adjusts the saturation, or amount of <pigment> in a color. A value of 1 results in no white and "
                    "all color; a value of 0 results in no color, just white light");
    p.addParamFloat("level", &TexXSIColorCorrection::level, 0.0f, -1,
                    "Adjusts the level or luminance of a color. Similar to intensity or brightness");
  }

  // Binding happens in the body, after the base constructor and the member initialisers have run.
  // If it came earlier, the initialisers would overwrite whatever had been stored in the members.
  explicit TexXSIColorCorrection(NyraPluginDesc* desc) : CommonTexture(desc, 0) { bindParameters(this); }

  AColor evalColor(const NyraContext& rc, bool& valid) override;
  void evalColorBounds(AColor& low, AColor& high) override;
  // A zero gradient means the node adds no bump of its own, even where xsi_color varies over the
  // surface. The flag argument is not written, so a caller that reads it must have set it
  // beforehand.
  Vector evalBumpGradient(const NyraContext&, bool&) override { return Vector(0.0f, 0.0f, 0.0f); }

  // Reads only the scalar members, never xsi_color, and needs no context, so it can be applied to
  // a colour from any source.
  AColor correct(const AColor& c) const { return xsiColorCorrect(c, gamma, contrast, hue, saturation, level); }

  // Null until a texture is bound. The class declares no destructor, so it does not release the
  // texture itself.
  TextureInterface* xsi_color = nullptr;
  float gamma = 1.0f, contrast = 0.5f, hue = 0.0f, saturation = 0.0f, level = 0.0f;
};

// Works on a single input in spite of its name: one texture, one scale and three switches.
class TexXSIColorMix : public CommonTexture {
 public:
  static constexpr const char* typeName = "TexXSIColorMix";
  static constexpr PluginID pluginID = 2008072550;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<TexXSIColorMix>& p) {
    addCommonTextureParams(p);
    p.addParamTexture("xsi_color", &TexXSIColorMix::xsi_color, -1, "Color or Texture");
    p.addParamFloat("xsi_scale", &TexXSIColorMix::xsi_scale, 1.0f, -1, "Scale color parameter");
    p.addParamBool("use_alpha", &TexXSIColorMix::use_alpha, false, -1, "Use alpha of the texture as return greyscale value");
    p.addParamBool("xsi_invert", &TexXSIColorMix::xsi_invert, false, -1, "Invert");
    p.addParamBool("fix_alpha_to_1", &TexXSIColorMix::fix_alpha_to_1, false, -1, "Make result alpha 1");
  }

  explicit TexXSIColorMix(NyraPluginDesc* desc) : CommonTexture(desc, 0) { bindParameters(this); }

  AColor evalColor(const NyraContext& rc, bool& valid) override;
  void evalColorBounds(AColor& low, AColor& high) override;
  Vector evalBumpGradient(const NyraContext&, bool&) override { return Vector(0.0f, 0.0f, 0.0f); }

  // Expects a colour that has already been sampled, since without a context it cannot evaluate
  // xsi_color itself. Being const, it leaves the settings as they are.
  AColor mix(const AColor& c) const;

  TextureInterface* xsi_color = nullptr;
  float xsi_scale = 1.0f;
  // Integers rather than bool, because addParamBool receives pointers to these members and their
  // type has to fit that call. Zero is off, matching the false defaults declared above.
  int use_alpha = 0, xsi_invert = 0, fix_alpha_to_1 = 0;
};

// Pairs one texture with one multiplier. Its bounds are fixed and given inline, unlike those of
// the two classes above.
class TexXSIIntensity : public CommonTexture {
 public:
  static constexpr const char* typeName = "TexXSIIntensity";
  static constexpr PluginID pluginID = 2008041244;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<TexXSIIntensity>& p) {
    addCommonTextureParams(p);
    p.addParamTexture("xsi_color", &TexXSIIntensity::xsi_color, -1, "Color or Texture");
    p.addParamFloat("factor", &TexXSIIntensity::factor, 1.0f, -1, "multiply factor");
  }

  explicit TexXSIIntensity(NyraPluginDesc* desc) : CommonTexture(desc, 0) { bindParameters(this); }

  AColor evalColor(const NyraContext& rc, bool& valid) override;
  // The reported range is the constant 0 to 1 in all four channels. No call is made on xsi_color,
  // so an unconnected input needs no check here.
  void evalColorBounds(AColor& low, AColor& high) override {
    low = AColor(0.0f, 0.0f, 0.0f, 0.0f);
    high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  }
  Vector evalBumpGradient(const NyraContext&, bool&) override { return Vector(0.0f, 0.0f, 0.0f); }

  TextureInterface* xsi_color = nullptr;
  float factor = 1.0f;
};

// Derives from NyraTexture directly, not from CommonTexture. It therefore overrides getTexColor
// itself, has no validity flag to report through, and does not declare the common texture
// parameters that the nodes above add.
class TexXSIFalloff : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexXSIFalloff";
  static constexpr PluginID pluginID = 2008041801;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<TexXSIFalloff>& p) {
    p.addParamFloat("curve_falloff", &TexXSIFalloff::curve_falloff, 1.0f, -1, "Curve falloff");
    p.addParamFloat("facing_refl", &TexXSIFalloff::facing_refl, 1.0f, -1, "Facing reflectivity");
    p.addParamFloat("perp_refl", &TexXSIFalloff::perp_refl, 1.0f, -1, "Perpendicular reflectivity");
    p.addParamTexture("white_color", &TexXSIFalloff::white_color, -1, "Refraction (front) color");
    p.addParamTexture("black_color", &TexXSIFalloff::black_color, -1, "Reflection (side) color");
  }

  explicit TexXSIFalloff(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }

  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

  // With all three at 1, the facing and perpendicular reflectivities start out equal; they differ
  // only once one of them is changed.
  float curve_falloff = 1.0f, facing_refl = 1.0f, perp_refl = 1.0f;
  // By the parameter descriptions this is the front colour and black_color the side colour. The
  // names do not restrict the inputs: either can be a texture of any colour, and both start out
  // null.
  TextureInterface* white_color = nullptr;
  TextureInterface* black_color = nullptr;
};

// Derives from MappedTexture, so its evaluation hooks receive a uvw point besides the context. Its
// two inputs have different interfaces, one returning a colour and the other a single number,
// which is why they are separate members.
class TexXSIScalar2Color : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSIScalar2Color";
  static constexpr PluginID pluginID = 2008021428;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<TexXSIScalar2Color>& p) {
    // The same 0 goes to the MappedTexture constructor below; both calls configure the one base
    // class, so look at them together when changing either.
    addMappedTextureParams(p, 0);
    p.addParamTexture("clr_txt", &TexXSIScalar2Color::clr_txt, -1,
                      "Scalar2Color will be calculated on the base of a color or float texture");
    p.addParamTextureFloat("float_txt", &TexXSIScalar2Color::float_txt, -1,
                           "Specifies the input scalar value (value between 0 and 1) to be copied to RGB channels");
    p.addParamFloat("alpha", &TexXSIScalar2Color::alpha, 1.0f, -1,
                    "Specifies the input scalar value to be copied to the alpha channel of the output");
  }

  explicit TexXSIScalar2Color(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  Vector evalUVWBumpGradient(const NyraContext&, const Vector&, const Vector&) override { return Vector(0.0f, 0.0f, 0.0f); }

  TextureInterface* clr_txt = nullptr;
  TextureFloatInterface* float_txt = nullptr;
  // A plain number and not a texture, so one value holds for the whole node.
  float alpha = 1.0f;
};

// Takes its intensity from a texture, where TexXSIScalar2Color has a plain alpha number, so the
// value can vary with the context. Class name and typeName both start with a lower-case letter; a
// lookup by that string has to use the same case.
class texXSIColor2Alpha : public MappedTexture {
 public:
  static constexpr const char* typeName = "texXSIColor2Alpha";
  static constexpr PluginID pluginID = 2009040833;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<texXSIColor2Alpha>& p) {
    addMappedTextureParams(p, 0);
    p.addParamTexture("clr_txt", &texXSIColor2Alpha::clr_txt, -1, "Scalar2Alpha will be calculated on the base of a color texture");
    p.addParamTextureFloat("intensity_txt", &texXSIColor2Alpha::intensity_txt, -1, "The intensity to output");
  }

  explicit texXSIColor2Alpha(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  Vector evalUVWBumpGradient(const NyraContext&, const Vector&, const Vector&) override { return Vector(0.0f, 0.0f, 0.0f); }

  TextureInterface* clr_txt = nullptr;
  TextureFloatInterface* intensity_txt = nullptr;
};

// Adds a mode switch to the pattern of the two classes above: one colour input, one float texture
// as scale, and an integer that selects the conversion.
class texXSIColor2Vector : public MappedTexture {
 public:
  static constexpr const char* typeName = "texXSIColor2Vector";
  static constexpr PluginID pluginID = 2009082112;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<texXSIColor2Vector>& p) {
    addMappedTextureParams(p, 0);
    p.addParamTexture("clr_txt", &texXSIColor2Vector::clr_txt, -1, "Scalar2Vector will be calculated on the base of a color texture");
    p.addParamTextureFloat("output_scale", &texXSIColor2Vector::output_scale, 1, "The intensity to output");
    // The declaration passes a default but no range, so evaluation can meet integers other than
    // the two named in the description.
    p.addParamInt("method", &texXSIColor2Vector::method, 0, -1, "method: direct copy(0), normal map(1)");
  }

  explicit texXSIColor2Vector(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  Vector evalUVWBumpGradient(const NyraContext&, const Vector&, const Vector&) override { return Vector(0.0f, 0.0f, 0.0f); }

  TextureInterface* clr_txt = nullptr;
  // Starts as null, with no numeric default stored in the member, so evaluation has to allow for
  // an unconnected scale.
  TextureFloatInterface* output_scale = nullptr;
  int method = 0;
};

}  // namespace nyra_TexXSI
