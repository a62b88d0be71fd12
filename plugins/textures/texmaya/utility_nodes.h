// The utility nodes of nyra_TexMaya: contrast, arithmetic and condition, colour conversion and
// correction, value conversion, range and vector nodes. Each unconnected input counts as the
// node's built-in constant.
#pragma once

#include <cstring>

#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "plugins/textures/base/cached_texture.h"

namespace nyra_TexMaya {
using namespace NUtils;

// The uvw generator of a plug-in, or null. A colour texture answers the generator's id with its
// texture part: only an interface that names itself a uvw generator is one.
inline UVWGenInterface* uvwGeneratorOf(PluginBase* p) {
  // A null plug-in short-circuits to a null interface, so callers can pass an unconnected input
  // straight in.
  PluginInterface* i = p ? p->newInterface(EXT_UVWGEN) : nullptr;
  // The static_cast is unchecked, so the name has to match before it runs; the null test in front
  // also keeps strcmp from reading through a null interface.
  return i && std::strcmp(i->getInterfaceName(), "EXT_UVWGEN") == 0 ? static_cast<UVWGenInterface*>(i) : nullptr;
}

// Publishes an instance's own interface as its output parameter.
inline void publishSelf(NyraParameterList* list, const char* output, PluginInterface* self) {
  // What is stored is a pointer to the node itself, not a copy, so it is good only while the node
  // lives. Without a parameter list nothing is published.
  if (list) list->setOutputParamCache(output, self);
}

// ---- contrast ----

// One channel of the contrast curve: v pushed away from the bias b with steepness c. The bias is
// held in [1e-6, 1 - 1e-6].
float contrastChannel(float v, float c, float b);

// The evaluation sits in computeTexColor, behind the result cache of NyraCachedTexture: a repeated
// lookup with the same index and key is answered without asking the inputs again. The three inputs
// are textures, so steepness and bias can vary per channel and per point.
class TexMayaContrast : public NyraCachedTexture {
 public:
  static constexpr const char* typeName = "TexMayaContrast";
  static constexpr PluginID pluginID = 2009022001;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexMayaContrast>& p) {
    // The constants are part of the node's look: with nothing connected the result is black with
    // alpha 1, and with only `value` connected a channel of 0.75 becomes 0.875 through contrast 2
    // and bias 0.5.
    p.addParamTexture("value", &TexMayaContrast::value, AColor(0.0f, 0.0f, 0.0f, 1.0f), -1);
    p.addParamTexture("contrast", &TexMayaContrast::contrast, AColor(2.0f, 2.0f, 2.0f, 1.0f), -1);
    p.addParamTexture("bias", &TexMayaContrast::bias, AColor(0.5f, 0.5f, 0.5f, 1.0f), -1);
  }
  // The field initialisers run before this body, so the three pointers are already null when the
  // parameters are bound to them.
  explicit TexMayaContrast(NyraPluginDesc* desc) : NyraCachedTexture(desc) { bindParameters(this); }
  AColor computeTexColor(const NyraContext& rc) override;
  // The ends come from the bounds of the inputs, not from a sample: a value range of 0.25 to 0.75
  // gives 0.125 to 0.875 with the default contrast and bias, while alpha keeps the range of
  // `value`.
  void getTexColorBounds(AColor& low, AColor& high) override;

  TextureInterface* value = nullptr;
  TextureInterface* contrast = nullptr;
  TextureInterface* bias = nullptr;
};

// ---- arithmetic and condition ----

// The float result of TexPlusMinusAverage over `input1D`.
class TexPlusMinusAverage1d : public TextureFloatInterface {
 public:
  // This is a part of a node and no plug-in of its own, so whoever asks an output for its plug-in
  // must expect null.
  PluginBase* getPlugin() override { return nullptr; }
  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override;
  // The list and the operation are pointers to objects held elsewhere. They are not owned here,
  // and both must outlive this part.
  const NyraPluginList* list = nullptr;
  const int* operation = nullptr;
};

// The colour result of TexPlusMinusAverage over `input2D` or `input3D`.
class TexPlusMinusAverage3d : public TextureInterface {
 public:
  PluginBase* getPlugin() override { return nullptr; }
  // All four channels take part in the arithmetic, alpha included: the sum of two opaque colours
  // has alpha 2 and their difference alpha 0. An empty list gives (0, 0, 0, 0), not opaque black.
  AColor getTexColor(const NyraContext& rc) override;
  // Subtraction crosses the ends: the low is the first low minus the other highs, the high is the
  // first high minus the other lows. With 0.1 to 0.2 minus 0.1 to 0.3 that is -0.2 to 0.1.
  void getTexColorBounds(AColor& low, AColor& high) override;
  const NyraPluginList* list = nullptr;
  const int* operation = nullptr;
};

// One operation serves three independent lists, each with its own output. The node has no
// evaluation method itself; results are read through the output parameters, and an output whose
// list is empty gives zeros whatever the others hold.
class TexPlusMinusAverage : public NyraPlugin {
 public:
  static constexpr const char* typeName = "TexPlusMinusAverage";
  static constexpr PluginID pluginID = 2009021001;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexPlusMinusAverage>& p) {
    // Operation 0 passes the first element through, and a value outside 0 to 3 gives zero in every
    // channel.
    p.addParamInt("operation", &TexPlusMinusAverage::operation, 1, -1,
                  "0 - No operation; 1 - Sum; 2 - Subtract from first; 3 - Average");
    // A list element may be null or have no texture interface. It then adds nothing but still
    // counts in the average: 2 and 0.5 with an empty element between them give 2.5 / 3.
    p.addParamPlugin("input1D", &TexPlusMinusAverage::input1D, EXT_TEXTURE_FLOAT, 0);
    p.addParamPlugin("input2D", &TexPlusMinusAverage::input2D, EXT_TEXTURE, 0);
    p.addParamPlugin("input3D", &TexPlusMinusAverage::input3D, EXT_TEXTURE, 0);
    p.addOutputParamTextureFloat("output1D", &TexPlusMinusAverage::output1D);
    p.addOutputParamTexture("output2D", &TexPlusMinusAverage::output2D);
    p.addOutputParamTexture("output3D", &TexPlusMinusAverage::output3D);
  }
  explicit TexPlusMinusAverage(NyraPluginDesc* desc);

  int operation = 1;
  NyraPluginList input1D, input2D, input3D;
  // The output parameters hand out these members themselves, so a reader's pointer is valid only
  // as long as the node is.
  TexPlusMinusAverage1d output1D;
  TexPlusMinusAverage3d output2D, output3D;
};

// The output `color` of MayaMultiplyDivide, over the copies of its inputs made at frame begin.
class MultiplyDivideTex : public TextureInterface {
 public:
  PluginBase* getPlugin() override { return nullptr; }
  // Alpha is not computed from the inputs: alphas 0.2 and 0.3 still multiply to a result with
  // alpha 1. Division gives 0 where the divisor is 0 or where 1e-6 times the numerator exceeds it,
  // so 1 / 1e-7 is 0 and not 1e7.
  AColor getTexColor(const NyraContext& rc) override;
  // The ends are the extremes over the corners of both input ranges, because a negative factor
  // swaps them: -1 to 1 times 2 to 3 spans -3 to 3.
  void getTexColorBounds(AColor& low, AColor& high) override;
  // Before the first frame: unconnected inputs and operation 0 (the first colour, white).
  TextureInterface* color1 = nullptr;
  TextureInterface* color2 = nullptr;
  // Differs on purpose of state from the node's own default of 1: this 0 holds until a frame begin
  // copies the parameter over it.
  int operation = 0;
};

// Parameters are bound to this node's fields, but evaluation goes through `result`, which works on
// copies. A change to a field therefore shows up only after the next frameBegin.
class MultiplyDivide : public NyraTexture {
 public:
  static constexpr const char* typeName = "MayaMultiplyDivide";
  static constexpr PluginID pluginID = 2006072902;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static void parameters(ParamTable<MultiplyDivide>& p) {
    p.addParamTexture("color1", &MultiplyDivide::color1, -1, "First color");
    p.addParamTexture("color2", &MultiplyDivide::color2, -1, "Second color");
    p.addParamInt("operation", &MultiplyDivide::operation, 1, -1, "Operation (1 - multiply, 2 - divide, 3 - power)");
    p.addOutputParamTexture("color", &MultiplyDivide::result, "The resulting color");
  }
  explicit MultiplyDivide(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }
  // Has to run before the first evaluation; until then `result` has no inputs and the node answers
  // white even with color1 connected.
  void frameBegin(NyraRenderer* renderer) override;
  AColor getTexColor(const NyraContext& rc) override { return result.getTexColor(rc); }
  void getTexColorBounds(AColor& low, AColor& high) override { result.getTexColorBounds(low, high); }

  // Shared by the node's own methods and the output parameter `color`, so both give the same
  // colour.
  MultiplyDivideTex result;
  TextureInterface* color1 = nullptr;
  TextureInterface* color2 = nullptr;
  int operation = 1;
};

// The relation of TexCondition2's `operation` with the tolerance 1e-6; other values never hold.
bool condition2Holds(int operation, float a, float b);

// Compares two floats and then asks just the chosen colour input, so the other branch costs
// nothing. The chosen input's alpha goes along with its colour.
class TexCondition2 : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexCondition2";
  static constexpr PluginID pluginID = 2009021201;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexCondition2>& p) {
    p.addParamInt("operation", &TexCondition2::operation, 0, -1,
                  "0 : Equal; 1 : Not equal; 2 : Greater than; 3 : Greater or equal; 4 : Less than; 5 : Less or "
                  "equal");
    // Both terms default to 0 and the default operation is Equal, so an untouched node takes the
    // true branch and gives black.
    p.addParamTextureFloat("first_term", &TexCondition2::first_term, 0.0f, -1);
    p.addParamTextureFloat("second_term", &TexCondition2::second_term, 0.0f, -1);
    p.addParamTexture("color_if_true", &TexCondition2::color_if_true, AColor(0.0f, 0.0f, 0.0f, 1.0f), -1);
    p.addParamTexture("color_if_false", &TexCondition2::color_if_false, AColor(1.0f, 1.0f, 1.0f, 1.0f), -1);
  }
  explicit TexCondition2(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }
  AColor getTexColor(const NyraContext& rc) override;
  // Covers both colours whichever way the condition falls: with the two constants the range is
  // black to white, even for an operation that never holds.
  void getTexColorBounds(AColor& low, AColor& high) override;

  int operation = 0;
  TextureFloatInterface* first_term = nullptr;
  TextureFloatInterface* second_term = nullptr;
  TextureInterface* color_if_true = nullptr;
  TextureInterface* color_if_false = nullptr;
};

// ---- colour conversion and correction ----

// (h, s, v) with h in degrees to RGB: black above 360, the saturation at most 1, the hue not
// wrapped (360 takes the last sector).
Color mayaHsvToRgb(float h, float s, float v);

class TexHSVToRGB : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexHSVToRGB";
  static constexpr PluginID pluginID = 2008061302;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexHSVToRGB>& p) {
    p.addParamTexture("inHsv", &TexHSVToRGB::inHsv, -1);
    // No member stands behind this output, as the node is its own result; the constructor fills it
    // in through publishSelf.
    p.addOutputParamTexture("color", nullptr);
  }
  explicit TexHSVToRGB(NyraPluginDesc* desc) : NyraTexture(desc) {
    bindParameters(this);
    // The cast settles which base the stored pointer refers to. Readers of `color` cast it back to
    // TextureInterface, so the two must agree.
    publishSelf(paramList, "color", static_cast<TextureInterface*>(this));
  }
  // An unconnected input counts as (0, 0, 0, 1).
  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  TextureInterface* inHsv = nullptr;
};

// The hue goes into the red channel in degrees, not in 0 to 1: (0, 0.5, 1) becomes (210, 1, 1).
// Greys and black get hue 0 and saturation 0, and alpha passes through.
class TexRGBToHSV : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexRGBToHSV";
  static constexpr PluginID pluginID = 2008061301;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexRGBToHSV>& p) {
    p.addParamTexture("inRgb", &TexRGBToHSV::inRgb, -1);
    p.addOutputParamTexture("color", nullptr);
  }
  explicit TexRGBToHSV(NyraPluginDesc* desc) : NyraTexture(desc) {
    bindParameters(this);
    publishSelf(paramList, "color", static_cast<TextureInterface*>(this));
  }
  // An unconnected input counts as (0, 0, 0, 1).
  AColor getTexColor(const NyraContext& rc) override;
  // Converts the low and the high colour of the input as if each were a sample: a low of (0.5,
  // 0.5, 0.5) becomes (0, 0, 0.5).
  void getTexColorBounds(AColor& low, AColor& high) override;
  TextureInterface* inRgb = nullptr;
};

// Turns a colour into one float. Without an input the value and both bounds are 0, and white gives
// exactly 1.
class TexLuminance : public NyraTextureFloat {
 public:
  static constexpr const char* typeName = "TexLuminance";
  static constexpr PluginID pluginID = 2009052801;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexLuminance>& p) {
    p.addParamTexture("input", &TexLuminance::input, -1);
    p.addOutputParamTextureFloat("luminance", nullptr);
  }
  explicit TexLuminance(NyraPluginDesc* desc) : NyraTextureFloat(desc) {
    bindParameters(this);
    // Published as the float interface, unlike the colour nodes, because readers of `luminance`
    // cast it to that type.
    publishSelf(paramList, "luminance", static_cast<TextureFloatInterface*>(this));
  }
  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override;
  TextureInterface* input = nullptr;
};

// The output `color` of MayaGamma.
class GammaTex : public TextureInterface {
 public:
  PluginBase* getPlugin() override { return nullptr; }
  // Raises each channel to 1 / gamma, so gamma 0.5 turns 0.5 into 0.25. Gamma 0 or below gives 0
  // in that channel, and alpha is 1 whatever the input has.
  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  TextureInterface* input = nullptr;
  TextureInterface* gamma = nullptr;
};

// Holds no colour evaluation of its own; `color` is read from the output parameter. The inputs
// live inside `result`, so no copy at frame begin is needed, in contrast to MayaMultiplyDivide.
class Gamma : public NyraPlugin {
 public:
  static constexpr const char* typeName = "MayaGamma";
  static constexpr PluginID pluginID = 2006072903;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static void parameters(ParamTable<Gamma>& p) {
    // Declared without a member because a pointer to a member of Gamma cannot name a field inside
    // `result`; the constructor supplies the addresses.
    p.addParamTexture("input", nullptr, -1, "The input color");
    p.addParamTexture("gamma", nullptr, -1, "Gamma values");
    p.addOutputParamTexture("color", &Gamma::result, "The resulting color");
  }
  explicit Gamma(NyraPluginDesc* desc) : NyraPlugin(desc) {
    bindParameters(this);
    // Without a parameter list both inputs stay null, and the constants apply.
    if (paramList) {
      paramList->setParamCache("input", &result.input);
      paramList->setParamCache("gamma", &result.gamma);
    }
  }
  GammaTex result;
};

// Takes the colour from one input and the alpha from the other; the alpha of a connected colour is
// replaced when alpha_input is connected.
class TexColorAndAlpha : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexColorAndAlpha";
  static constexpr PluginID pluginID = 2009101501;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexColorAndAlpha>& p) {
    // Neither parameter carries a constant, so evaluation has to cope with null pointers: only
    // alpha 0.3 gives (0, 0, 0, 0.3), and no input at all gives (0, 0, 0, 1).
    p.addParamTexture("color_input", &TexColorAndAlpha::color_input, -1);
    p.addParamTextureFloat("alpha_input", &TexColorAndAlpha::alpha_input, -1);
  }
  explicit TexColorAndAlpha(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }
  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  // The gradient of the colour input wins when both are connected; the alpha input's gradient is
  // used when it stands alone.
  Vector getColorBumpGradient(const NyraContext& rc) override;
  TextureInterface* color_input = nullptr;
  TextureFloatInterface* alpha_input = nullptr;
};

}  // namespace nyra_TexMaya
