// The value and vector nodes of nyra_TexMaya: a float, a transform, a vector or a uvw generator
// wrapped as a texture, the unit conversion, the set-range, vector-product and distance nodes, and
// the black-body colour of a temperature.
#pragma once

#include "plugins/textures/texmaya/utility_nodes.h"

namespace nyra_TexMaya {

// ---- value conversion ----

class FloatToTex : public NyraTextureFloat {
 public:
  static constexpr const char* typeName = "FloatToTex";
  static constexpr PluginID pluginID = 2009021002;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<FloatToTex>& p) { p.addParamTextureFloat("input", &FloatToTex::input, 0.0f, -1); }
  explicit FloatToTex(NyraPluginDesc* desc) : NyraTextureFloat(desc) { bindParameters(this); }
  // The pointer is tested on every sample, so the node also works with nothing connected.
  float getTexFloat(const NyraContext& rc) override { return input ? input->getTexFloat(rc) : 0.0f; }
  void getTexFloatBounds(float& low, float& high) override;
  TextureFloatInterface* input = nullptr;
};

// Passes a transform texture through, or the identity without one. It joins the plug-in base and
// the transform interface itself, so it must route interface requests and name its plug-in below.
class TransformToTex : public NyraPlugin, public TextureTransformInterface {
 public:
  static constexpr const char* typeName = "TransformToTex";
  static constexpr PluginID pluginID = 2010021011;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TransformToTex>& p) {
    p.addParamTextureTransform("input", &TransformToTex::input, Transform(1), -1);
  }
  explicit TransformToTex(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }
  // The cast picks the transform part of the object, which lies at a different address from the
  // plug-in part; other ids go to the base.
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_TEXTURE_TRANSFORM ? static_cast<TextureTransformInterface*>(this) : NyraPlugin::newInterface(id);
  }
  // Leads from the transform interface back to the plug-in. The two using lines below select
  // NyraPlugin's versions of those names, so that unqualified calls on this class resolve to them.
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  using NyraPlugin::getInterfaceID;
  using NyraPlugin::getInterfaceName;
  Transform getTexTransform(const NyraContext& rc) override { return input ? input->getTexTransform(rc) : Transform(1); }
  TextureTransformInterface* input = nullptr;
};

// Carries a vector in the colour channels: (-1, 2, 0.5) becomes the colour (-1, 2, 0.5) with alpha
// 1, negative values included.
class TexVectorToColor : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexVectorToColor";
  static constexpr PluginID pluginID = 2008082703;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexVectorToColor>& p) {
    p.addParamTextureVector("input", &TexVectorToColor::input, -1);
    p.addOutputParamTexture("color", nullptr);
  }
  explicit TexVectorToColor(NyraPluginDesc* desc) : NyraTexture(desc) {
    bindParameters(this);
    // Publishes this object under the output name that parameters declared with a null value; the
    // two strings have to agree. It runs after bindParameters, and the cast chooses the texture
    // side of the object.
    publishSelf(paramList, "color", static_cast<TextureInterface*>(this));
  }
  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  TextureVectorInterface* input = nullptr;
};

// Shows uvw coordinates as a colour. It works in two stages: frameBegin finds the generator behind
// the input, and getTexColor then asks it for each sample.
class TexUVWGenToTexture : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexUVWGenToTexture";
  static constexpr PluginID pluginID = 2009021202;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexUVWGenToTexture>& p) {
    // The id alone does not prove that the input is a generator: the tests connect a colour
    // texture that answers it as well. frameBegin makes the real decision.
    p.addParamPlugin("input", &TexUVWGenToTexture::input, EXT_UVWGEN, -1);
  }
  explicit TexUVWGenToTexture(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }
  // The uvw generator of `input` for the frame.
  void frameBegin(NyraRenderer* renderer) override;
  // (u, v, w, 1), unclamped; (0, 0, 0, 1) without a generator or a valid uvw.
  AColor getTexColor(const NyraContext& rc) override;
  // The coordinates are unclamped and the generator is not asked for a range, so all four
  // channels, alpha included, get a very wide fixed one.
  void getTexColorBounds(AColor& low, AColor& high) override {
    low = AColor(-1e18f, -1e18f, -1e18f, -1e18f);
    high = AColor(1e18f, 1e18f, 1e18f, 1e18f);
  }
  PluginBase* input = nullptr;
  // Null until frameBegin has run, and black is returned while it is. A change of input takes
  // effect at the next frameBegin.
  UVWGenInterface* generator = nullptr;
};

// Multiplies a float texture by a constant: 100 with a factor of 0.0254 gives 2.54. The bounds use
// the same factor, so the two methods must change together.
class TexMayaConversion : public NyraTextureFloat {
 public:
  static constexpr const char* typeName = "TexMayaConversion";
  static constexpr PluginID pluginID = 2010041401;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexMayaConversion>& p) {
    p.addParamTextureFloat("input", &TexMayaConversion::input, -1);
    p.addParamFloat("conversion_factor", &TexMayaConversion::conversion_factor, 1.0f, -1);
    p.addOutputParamTextureFloat("output", nullptr);
  }
  explicit TexMayaConversion(NyraPluginDesc* desc) : NyraTextureFloat(desc) {
    bindParameters(this);
    publishSelf(paramList, "output", static_cast<TextureFloatInterface*>(this));
  }
  float getTexFloat(const NyraContext& rc) override { return input ? input->getTexFloat(rc) * conversion_factor : 0.0f; }
  // The input's bounds scaled by the factor, ordered; (0, 0) without an input.
  void getTexFloatBounds(float& low, float& high) override;
  TextureFloatInterface* input = nullptr;
  // 1 leaves the input unchanged. Negative factors are allowed, since the bounds are put back in
  // order.
  float conversion_factor = 1.0f;
};

// ---- range and vector nodes ----

class TexSetRange : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexSetRange";
  static constexpr PluginID pluginID = 2008082701;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  // The four range ends are textures like the value, so the mapping can differ from sample to
  // sample and from channel to channel.
  static void parameters(ParamTable<TexSetRange>& p) {
    p.addParamTexture("value", &TexSetRange::value, -1);
    p.addParamTexture("oldMin", &TexSetRange::oldMin, -1);
    p.addParamTexture("oldMax", &TexSetRange::oldMax, -1);
    p.addParamTexture("newMin", &TexSetRange::newMin, -1);
    p.addParamTexture("newMax", &TexSetRange::newMax, -1);
    p.addOutputParamTexture("color", nullptr);
  }
  explicit TexSetRange(NyraPluginDesc* desc) : NyraTexture(desc) {
    bindParameters(this);
    publishSelf(paramList, "color", static_cast<TextureInterface*>(this));
  }
  // Maps r, g and b separately from oldMin..oldMax to newMin..newMax, extrapolating outside the
  // old range. A reversed new range works: 0.25 from 0..1 into 10..0 gives 7.5.
  AColor getTexColor(const NyraContext& rc) override;
  // Tries the corners of the five inputs' bounds in each channel; alpha is 1 at both ends.
  void getTexColorBounds(AColor& low, AColor& high) override;
  // A null input counts as zero. With all five null the old range is empty and the result is
  // black.
  TextureInterface *value = nullptr, *oldMin = nullptr, *oldMax = nullptr, *newMin = nullptr, *newMax = nullptr;
};

// Applies one of several vector operations, chosen by number, to inputs read as x, y, z from r, g,
// b. Sampling and bounds each switch on the operation, so a new one needs a case in both.
class TexVectorProduct : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexVectorProduct";
  static constexpr PluginID pluginID = 2008082702;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexVectorProduct>& p) {
    // Numbers outside 0 to 4 are accepted and give the constant (1, 0, 0), in the samples as in
    // the bounds.
    p.addParamInt("operation", &TexVectorProduct::operation, 1, -1,
                  "Operation (0 - No operation, 1 - Dot Product, 2 - Cross Product, 3 - Vector Matrix Product, 4 - "
                  "Point Matrix Product)");
    p.addParamTexture("input1", &TexVectorProduct::input1, -1);
    p.addParamTexture("input2", &TexVectorProduct::input2, -1);
    p.addParamTextureTransform("transform", &TexVectorProduct::transform, -1);
    // For the dot product the inputs are normalised, for the others the result; operation 4
    // ignores the flag, since scaling a point to unit length would move it.
    p.addParamBool("normalize", &TexVectorProduct::normalize, false, -1,
                   "When this is true the output vector will be normalized (in case of dot product, the input vectors "
                   "are normalized before the operation)");
    p.addOutputParamTexture("color", nullptr);
  }
  explicit TexVectorProduct(NyraPluginDesc* desc) : NyraTexture(desc) {
    bindParameters(this);
    publishSelf(paramList, "color", static_cast<TextureInterface*>(this));
  }
  AColor getTexColor(const NyraContext& rc) override;
  // Operations 0 to 2 combine the ends of the inputs' bounds, while the matrix operations report a
  // wide fixed range. Normalising narrows this to -1..1, except for operation 4.
  void getTexColorBounds(AColor& low, AColor& high) override;
  int operation = 1;
  // An int, although it is registered as a bool parameter; any value other than zero switches it
  // on.
  int normalize = 0;
  TextureInterface* input1 = nullptr;
  TextureInterface* input2 = nullptr;
  // Used by operations 3 and 4 alone; null means the identity, so the input then passes through
  // unchanged.
  TextureTransformInterface* transform = nullptr;
};

// Measures the distance between two points, each moved by its own transform. A missing point is
// the origin and a missing transform the identity, so transforms alone are enough to measure
// between two places.
class TexDistanceBetween : public NyraTextureFloat {
 public:
  static constexpr const char* typeName = "TexDistanceBetween";
  static constexpr PluginID pluginID = 2008082801;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexDistanceBetween>& p) {
    p.addParamTexture("point1", &TexDistanceBetween::point1, -1);
    p.addParamTexture("point2", &TexDistanceBetween::point2, -1);
    p.addParamTextureTransform("transform1", &TexDistanceBetween::transform1, -1);
    p.addParamTextureTransform("transform2", &TexDistanceBetween::transform2, -1);
    p.addOutputParamTextureFloat("distance", nullptr);
  }
  explicit TexDistanceBetween(NyraPluginDesc* desc) : NyraTextureFloat(desc) {
    bindParameters(this);
    publishSelf(paramList, "distance", static_cast<TextureFloatInterface*>(this));
  }
  float getTexFloat(const NyraContext& rc) override;
  // A fixed range that consults neither points nor transforms.
  void getTexFloatBounds(float& low, float& high) override {
    low = -1e18f;
    high = 1e18f;
  }
  TextureInterface* point1 = nullptr;
  TextureInterface* point2 = nullptr;
  TextureTransformInterface* transform1 = nullptr;
  TextureTransformInterface* transform2 = nullptr;
};

// ---- temperature ----

// The black-body colour of a temperature in kelvin, its channels' mean 1 (before the largest is
// made 1).
Color blackBodyColor(float kelvin);

// Turns a temperature, the mean of the input's r, g and b times a factor, into a colour. The
// brightness of the black body is discarded; only its hue and saturation remain.
class TexTemperatureToColor : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexTemperatureToColor";
  static constexpr PluginID pluginID = 2010101101;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexTemperatureToColor>& p) {
    p.addParamTexture("input", &TexTemperatureToColor::input, -1);
    // With the default of 1 the input is read directly in kelvin. Otherwise it scales the input: a
    // mean of 3 times 1000 is 3000 K.
    p.addParamFloat("temperature", &TexTemperatureToColor::temperature, 1.0f, 1);
    p.addOutputParamTexture("color", nullptr);
  }
  explicit TexTemperatureToColor(NyraPluginDesc* desc) : NyraTexture(desc) {
    bindParameters(this);
    publishSelf(paramList, "color", static_cast<TextureInterface*>(this));
  }
  // The black-body colour of the input's mean times `temperature` (at least 1000 K), its largest
  // channel 1, with the input's alpha; (0, 0, 0, 1) without an input.
  AColor getTexColor(const NyraContext& rc) override;
  // Converts the two ends of the input's bounds separately, with the same function that sampling
  // uses.
  void getTexColorBounds(AColor& low, AColor& high) override;
  // Hands on the gradient of the input itself, not that of the converted colour; zero without an
  // input.
  Vector getColorBumpGradient(const NyraContext& rc) override {
    return input ? input->getColorBumpGradient(rc) : Vector(0.0f, 0.0f, 0.0f);
  }
  TextureInterface* input = nullptr;
  float temperature = 1.0f;
};

}  // namespace nyra_TexMaya
