// The float textures of the XSI-style library: the surface incidence and the five scalar nodes.
#pragma once

#include <vector>

#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"

namespace nyra_TexXSI {
using namespace NUtils;

// The material id of the shaded surface (its shade data's EXT_SURFACE_INFO), -1 without one.
int surfaceMaterialID(const NyraContext& rc);

// Measures how the surface normal or ray direction lines up with an axis, each other or
// custom_vector, then shapes the result with bias and gain. The inputs are plain numbers and a
// vector, so it needs no other texture.
class TexSurfIncidence : public NyraTextureFloat {
 public:
  static constexpr const char* typeName = "TexSurfIncidence";
  static constexpr PluginID pluginID = 2008020819;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE_FLOAT;

  // inc_mode is bound, but function is not: the setting passes through frameBegin before
  // evaluation sees it.
  static void parameters(ParamTable<TexSurfIncidence>& p) {
    p.addParamInt("inc_mode", &TexSurfIncidence::inc_mode, 0, -1, "Incidence mode");
    p.addParamFloat("bias", &TexSurfIncidence::bias, 100.0f, -1, "Controls the contrast between dark and light areas of shading");
    p.addParamFloat("gain", &TexSurfIncidence::gain, 100.0f, -1, "Controls the brightness of the effect");
    p.addParamVector("custom_vector", &TexSurfIncidence::custom_vector, Vector(0.0f, 0.0f, 0.0f), -1, "custom vector");
    p.addParamInt("invert", &TexSurfIncidence::invert, 0, -1, "Invert if enabled");
    p.addParamInt("range", &TexSurfIncidence::range, 0, -1, "Range (0 - 0 to 90 degrees, 1 - 0 to 180 degrees)");
  }

  explicit TexSurfIncidence(NyraPluginDesc* desc) : NyraTextureFloat(desc) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override;
  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override {
    low = -1.0f;
    high = 1.0f;
  }
  // A zero gradient means that this texture adds no bump of its own. Of the float textures here,
  // TexXSIMulti is the one that forwards a gradient instead.
  Vector getFloatBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

  // The raw setting, which can hold any int. getTexFloat reads function, so a changed mode takes
  // effect at the next frameBegin.
  int inc_mode = 0;
  float bias = 100.0f;
  float gain = 100.0f;
  // frameBegin overwrites this with its unit vector, so the length entered by the user is lost.
  // Left at zero, it makes modes 7 to 11 start from 0, or from 0.5 when range is set.
  Vector custom_vector{0.0f, 0.0f, 0.0f};
  int invert = 0;
  // Any value other than 0 selects the wider range, as the code tests for 0 and not for 1.
  int range = 0;
  // The incidence function of the frame (mode 0 to 11; -1 before the first frame).
  int function = -1;
};

// Combines two float textures with one operation and an optional upper limit. The operation is
// chosen once per frame, so both the values and the bounds of that frame use the same one.
class TexScalarMathBasic : public NyraTextureFloat {
 public:
  static constexpr const char* typeName = "TexScalarMathBasic";
  static constexpr PluginID pluginID = 2008030757;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE_FLOAT;

  static void parameters(ParamTable<TexScalarMathBasic>& p) {
    // The names in the help text stand in the order of the numbers 0 to 5, which are the cases in
    // apply. Keep the list and the switch in step.
    p.addParamInt("op", &TexScalarMathBasic::op, 0, -1,
                  "Operation: Add(), Subtract(), Multiply(), Divide(), Minimum(), Maximum()");
    p.addParamTextureFloat("input1", &TexScalarMathBasic::input1, -1, "The first scalar input");
    p.addParamTextureFloat("input2", &TexScalarMathBasic::input2, -1, "The second scalar input");
    p.addParamFloat("max_displacement", &TexScalarMathBasic::max_displacement, -1.0f, -1,
                    "Specifies the maximum displacement value.  If the displacement value is higher than the Max "
                    "Displacement value, displacement will be clipped");
  }

  explicit TexScalarMathBasic(NyraPluginDesc* desc) : NyraTextureFloat(desc) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override;
  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override;
  Vector getFloatBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

  // Shared by getTexFloat and getTexFloatBounds, so a new operation or a changed special case
  // reaches both. It reads operation and not op, and does not apply the limit.
  float apply(float a, float b) const;

  int op = 0;
  // An unconnected input counts as 0, so a product with one input missing is 0, and a minimum with
  // one missing cannot exceed 0.
  TextureFloatInterface* input1 = nullptr;
  TextureFloatInterface* input2 = nullptr;
  // -1 means no limit, so a limit of exactly -1 cannot be set. Other negative values do work as
  // limits.
  float max_displacement = -1.0f;
  // The operation chosen at frame begin (-1: none yet).
  int operation = -1;
};

// Maps a value linearly from one range to another. The four range ends are textures, so the
// mapping can vary over a surface, and nothing is stored between calls.
class TexInterpLinear : public NyraTextureFloat {
 public:
  static constexpr const char* typeName = "TexInterpLinear";
  static constexpr PluginID pluginID = 2008033150;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE_FLOAT;

  static void parameters(ParamTable<TexInterpLinear>& p) {
    p.addParamTextureFloat("input", &TexInterpLinear::input, -1, "scalar value to be remapped");
    p.addParamTextureFloat("oldrange_min", &TexInterpLinear::oldrange_min, -1, "start of the current range of values");
    p.addParamTextureFloat("oldrange_max", &TexInterpLinear::oldrange_max, -1, "end of the current range of values");
    p.addParamTextureFloat("newrange_min", &TexInterpLinear::newrange_min, -1, "start of the new range of values");
    p.addParamTextureFloat("newrange_max", &TexInterpLinear::newrange_max, -1, "end of the new range of values");
  }

  explicit TexInterpLinear(NyraPluginDesc* desc) : NyraTextureFloat(desc) { bindParameters(this); }

  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override;
  Vector getFloatBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

  // The fallbacks for unconnected inputs are in getTexFloat: 0.5 for this one, 0 and 1 for the old
  // range, 0.2 and 0.8 for the new range. With no input connected the result is 0.5.
  TextureFloatInterface* input = nullptr;
  TextureFloatInterface* oldrange_min = nullptr;
  // When this end lies within 1e-5 of oldrange_min the result is 0 and not newrange_min, as the
  // division has no usable divisor. A reversed range, with the maximum below the minimum, still
  // maps.
  TextureFloatInterface* oldrange_max = nullptr;
  TextureFloatInterface* newrange_min = nullptr;
  TextureFloatInterface* newrange_max = nullptr;
};

// Passes one float texture through with an upper limit, using the same rule and the same -1 as
// TexScalarMathBasic but without a frame step.
class TexDisplacacementRestrict : public NyraTextureFloat {
 public:
  static constexpr const char* typeName = "TexDisplacacementRestrict";
  static constexpr PluginID pluginID = 2008052854;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE_FLOAT;

  static void parameters(ParamTable<TexDisplacacementRestrict>& p) {
    p.addParamTextureFloat("input_tex", &TexDisplacacementRestrict::input_tex, -1, "Input Float Texture");
    // The value has to stay equal to the one tested in getTexFloat and getTexFloatBounds, because
    // both recognise no limit by this exact number.
    p.addParamFloat("max_displacement", &TexDisplacacementRestrict::max_displacement, -1.0f, -1,
                    "Specifies the maximum displacement value.  If an input value is higher than the Max Displacement "
                    "value, it will be clipped");
  }

  explicit TexDisplacacementRestrict(NyraPluginDesc* desc) : NyraTextureFloat(desc) { bindParameters(this); }

  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override;
  Vector getFloatBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

  TextureFloatInterface* input_tex = nullptr;
  float max_displacement = -1.0f;
};

// Reduces a colour to the plain mean of its channels, scaled by mult. Without a colour texture the
// result is 0, whatever mult is.
class TexColor2Scalar : public NyraTextureFloat {
 public:
  static constexpr const char* typeName = "TexColor2Scalar";
  static constexpr PluginID pluginID = 2008090815;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE_FLOAT;

  static void parameters(ParamTable<TexColor2Scalar>& p) {
    p.addParamTexture("clr_txt", &TexColor2Scalar::clr_txt, -1, "Color texture, which intensity will be used");
    p.addParamTextureFloat("mult", &TexColor2Scalar::mult, -1, "intensity multiplier");
    p.addParamInt("use_alpha", &TexColor2Scalar::use_alpha, 0, -1, "add alpha in the average calculation");
  }

  explicit TexColor2Scalar(NyraPluginDesc* desc) : NyraTextureFloat(desc) { bindParameters(this); }

  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override {
    low = -1.0f;
    high = 1.0f;
  }
  Vector getFloatBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

  TextureInterface* clr_txt = nullptr;
  // Counts as 1 when unconnected, so the mean then passes unchanged.
  TextureFloatInterface* mult = nullptr;
  int use_alpha = 0;
};

// Chooses one of several float textures by the material id of the shaded surface. The lists exist
// between frameBegin and frameEnd; outside that span select returns null, and both the value and
// the gradient are zero.
class TexXSIMulti : public NyraTextureFloat {
 public:
  static constexpr const char* typeName = "TexXSIMulti";
  static constexpr PluginID pluginID = 2008110452;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE_FLOAT;

  static void parameters(ParamTable<TexXSIMulti>& p) {
    // Bound to no field, hence the null pointer: frameBegin fetches both lists by name. The
    // strings here and in its getParam calls have to match, or the list is taken as empty.
    p.addParamPlugin("textures", nullptr, EXT_TEXTURE_FLOAT, 0, "A list of float textures");
    p.addParamInt("ids_list", nullptr, 1, 0, "A list of material IDs");
  }

  explicit TexXSIMulti(NyraPluginDesc* desc) : NyraTextureFloat(desc) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override;
  // Drops the pointers gathered at the frame start without deleting the textures, and sets
  // disabled again so that select does not search.
  void frameEnd(NyraRenderer* renderer) override;
  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override;
  // Uses the same select as getTexFloat, so value and gradient come from the same texture.
  Vector getFloatBumpGradient(const NyraContext& rc) override;

  // The texture of the surface's material id, or null.
  TextureFloatInterface* select(const NyraContext& rc, bool& matched) const;

  // Runs parallel to ids: after frameBegin both have the same length, and select relies on it when
  // it uses one index for both. Entries may be null.
  std::vector<TextureFloatInterface*> textures;
  std::vector<int> ids;
  // True when no entry has an id other than -1, which also covers an empty list. It lets select
  // return before looking up the surface's id.
  bool disabled = true;
};

}  // namespace nyra_TexXSI
