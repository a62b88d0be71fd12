// The hair textures of nyra_TexMaya: the hit's distance along a fur strand, and the colour,
// incandescence and transparency an explicit hair strand carries. On other geometry they give
// neutral values (distance 0, transparent black).
#pragma once

#include "core/mapped_surface.h"
#include "plugins/textures/texmaya/utility_nodes.h"

namespace nyra_TexMaya {

// The output "distance_along_strand" of TexNyraFurSampler.
class DistanceAlongStrandTex : public TextureFloatInterface {
 public:
  // The texture is a member of TexNyraFurSampler and not a plugin itself, so it names none;
  // callers have to allow for null.
  PluginBase* getPlugin() override { return nullptr; }
  float getTexFloat(const NyraContext& rc) override;
  // Fixed bounds that match the [0,1] range promised for the output; they do not depend on the
  // strands in the scene.
  void getTexFloatBounds(float& low, float& high) override {
    low = 0.0f;
    high = 1.0f;
  }
  Vector getFloatBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }
};

// Its main interface is the plain plugin one, so it is not a texture itself: the value is read
// through the output parameter, which refers to the member `distance`. That member has no state
// and takes everything from the context it is given.
class TexNyraFurSampler : public NyraPlugin {
 public:
  static constexpr const char* typeName = "TexNyraFurSampler";
  static constexpr PluginID pluginID = 2010031001;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static void parameters(ParamTable<TexNyraFurSampler>& p) {
    p.addOutputParamTextureFloat("distance_along_strand", &TexNyraFurSampler::distance,
                                 "Distance along the hair strand where the intersection occurred, in the [0,1] range.");
  }
  explicit TexNyraFurSampler(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }
  DistanceAlongStrandTex distance;
};

// One of the three strand values of NyraMayaHairDataInterface.
enum class HairValue { color, incandescence, transparency };

// The strand value is chosen by the template argument, so each subclass needs to add just its
// name, id and main interface. There are no parameters: the table stays empty.
template <HairValue value>
class TexMayaHairValue : public NyraTexture {
 public:
  explicit TexMayaHairValue(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }
  template <class T>
  static void parameters(ParamTable<T>&) {}
  AColor getTexColor(const NyraContext& rc) override {
    PluginBase* shade = rc.hitShadeData();
    auto* hair = shade ? static_cast<NyraMayaHairDataInterface*>(shade->newInterface(EXT_MAYA_HAIR_DATA)) : nullptr;
    // Alpha 0 sets a hit without hair data apart from a black strand, which returns alpha 1.
    if (!hair) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
    // `value` is a compile-time constant, so an instantiation calls one getter and never the other
    // two.
    const Color c = value == HairValue::color           ? hair->getHairColor(rc)
                    : value == HairValue::incandescence ? hair->getHairIncandescence(rc)
                                                        : hair->getHairTransparency(rc);
    return AColor(c.r, c.g, c.b, 1.0f);
  }
  void getTexColorBounds(AColor& low, AColor& high) override {
    low = AColor(0.0f, 0.0f, 0.0f, 1.0f);
    high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  }
  Vector getColorBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }
};

class TexMayaHairColor : public TexMayaHairValue<HairValue::color> {
 public:
  static constexpr const char* typeName = "TexMayaHairColor";
  static constexpr PluginID pluginID = 2010021102;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  using TexMayaHairValue::TexMayaHairValue;
};

class TexMayaHairIncandescence : public TexMayaHairValue<HairValue::incandescence> {
 public:
  static constexpr const char* typeName = "TexMayaHairIncandescence";
  static constexpr PluginID pluginID = 2010021103;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  using TexMayaHairValue::TexMayaHairValue;
};

// The strand's transparency is returned as a colour in r, g and b; alpha stays 1 and does not
// carry it.
class TexMayaHairTransparency : public TexMayaHairValue<HairValue::transparency> {
 public:
  static constexpr const char* typeName = "TexMayaHairTransparency";
  static constexpr PluginID pluginID = 2010021104;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  using TexMayaHairValue::TexMayaHairValue;
};

}  // namespace nyra_TexMaya
