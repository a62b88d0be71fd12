// The fluid textures of nyra_TexMaya: data sources sampled in a fluid container's unit cube (a voxel
// grid, an analytic shape, the product of two sources) behind EXT_MAYA_FLUID_TEXTURE, and the
// texture that places a source in the world, scales it and modulates it with a noise texture.
#pragma once

#include <cstdint>

#include "plugins/textures/texmaya/utility_nodes.h"
#include "sdk/math/reflists.h"

namespace nyra_TexMaya {

constexpr InterfaceID EXT_MAYA_FLUID_TEXTURE = 0x77CEC919;

// A fluid data source; points are in container space, the cube from -0.5 to 0.5 on each axis.
class MayaFluidTextureInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_MAYA_FLUID_TEXTURE; }
  const char* getInterfaceName() override { return "EXT_MAYA_FLUID_TEXTURE"; }
  virtual float getFluidValue(const double p[3]) = 0;
  virtual void getFluidValueBounds(float& low, float& high) = 0;
  virtual Color getFluidColor(const double p[3]) = 0;
  virtual void getFluidColorBounds(Color& low, Color& high) = 0;
};

// A voxel grid of T (float or Color): voxel (x, y, z) at index sizeX sizeY z + sizeX y + x.
template <class T>
struct MayaFluidGrid {
  int size[3] = {0, 0, 0};
  int rowStride = 0;
  int interpolation = 0;
  RefList<T> data;
  int count = 0;
  T outside{};

  // The grid over data with the given sizes; empty unless the sizes are positive and their
  // product is data's length.
  void set(const int sizes[3], int interpolationType, RefList<T> values);
  // The sampled value at a container point (the outside value beyond the container and for an
  // empty grid).
  T sample(const double p[3]) const;
  T at(int64_t x, int64_t y, int64_t z) const {
    return data[int(int64_t(size[0]) * size[1] * z + int64_t(size[0]) * y + x)];
  }
};

class TexMayaFluid : public NyraTexture, public TextureFloatInterface, public MayaFluidTextureInterface {
 public:
  static constexpr const char* typeName = "TexMayaFluid";
  static constexpr PluginID pluginID = 2010042501;
  static constexpr InterfaceID mainInterface = EXT_MAYA_FLUID_TEXTURE;
  static void parameters(ParamTable<TexMayaFluid>& p);
  explicit TexMayaFluid(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }
  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;

  float getFluidValue(const double p[3]) override { return values.sample(p); }
  void getFluidValueBounds(float& low, float& high) override;
  Color getFluidColor(const double p[3]) override { return colors.sample(p); }
  void getFluidColorBounds(Color& low, Color& high) override;

  // At the world-space hit point.
  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }
  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override { getFluidValueBounds(low, high); }
  Vector getFloatBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

  int size_x = 1, size_y = 1, size_z = 1;
  int interpolation_type = 0;
  MayaFluidGrid<float> values;
  MayaFluidGrid<Color> colors;
};

// A source of no colour: black, with bounds (black, black).
class FluidValueSource : public NyraPlugin, public MayaFluidTextureInterface {
 public:
  explicit FluidValueSource(NyraPluginDesc* desc) : NyraPlugin(desc) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_MAYA_FLUID_TEXTURE) return static_cast<MayaFluidTextureInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  Color getFluidColor(const double*) override { return Color(0.0f, 0.0f, 0.0f); }
  void getFluidColorBounds(Color& low, Color& high) override { low = high = Color(0.0f, 0.0f, 0.0f); }
};

// The analytic shape of `type` at a container point, in [0, 1].
float fluidShape(int type, float edgeFadeOut, const double p[3]);

class TexMayaFluidProcedural : public FluidValueSource {
 public:
  static constexpr const char* typeName = "TexMayaFluidProcedural";
  static constexpr PluginID pluginID = 2010042502;
  static constexpr InterfaceID mainInterface = EXT_MAYA_FLUID_TEXTURE;
  static void parameters(ParamTable<TexMayaFluidProcedural>& p);
  explicit TexMayaFluidProcedural(NyraPluginDesc* desc) : FluidValueSource(desc) { bindParameters(this); }
  float getFluidValue(const double p[3]) override { return fluidShape(type, edge_fade_out, p); }
  void getFluidValueBounds(float& low, float& high) override {
    low = 0.0f;
    high = 1.0f;
  }
  int type = 1;
  float edge_fade_out = 0.0f;
};

class TexMayaFluidCombined : public FluidValueSource {
 public:
  static constexpr const char* typeName = "TexMayaFluidCombined";
  static constexpr PluginID pluginID = 2010052401;
  static constexpr InterfaceID mainInterface = EXT_MAYA_FLUID_TEXTURE;
  static void parameters(ParamTable<TexMayaFluidCombined>& p);
  explicit TexMayaFluidCombined(NyraPluginDesc* desc) : FluidValueSource(desc) { bindParameters(this); }
  void frameBegin(NyraRenderer* renderer) override;
  float getFluidValue(const double p[3]) override;
  void getFluidValueBounds(float& low, float& high) override;
  PluginBase* tex1 = nullptr;
  PluginBase* tex2 = nullptr;
  MayaFluidTextureInterface* source1 = nullptr;
  MayaFluidTextureInterface* source2 = nullptr;
};

class TexMayaFluidTransformed : public NyraTexture, public TextureFloatInterface {
 public:
  static constexpr const char* typeName = "TexMayaFluidTransformed";
  static constexpr PluginID pluginID = 2010042503;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE_FLOAT;
  static void parameters(ParamTable<TexMayaFluidTransformed>& p);
  explicit TexMayaFluidTransformed(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_TEXTURE_FLOAT) return static_cast<TextureFloatInterface*>(this);
    return NyraTexture::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  // The source's interface and the inverse of `object_to_world` (zero when it is singular).
  void frameBegin(NyraRenderer* renderer) override;
  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }
  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override;
  Vector getFloatBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

  // The hit in container space.
  void objectPoint(const NyraContext& rc, double p[3]) const;

  TraceTransform object_to_world = TraceTransform(Transform(1));
  PluginBase* fluid_tex = nullptr;
  float fluid_value_scale = 1.0f;
  int noise_tex_on = 0;
  TextureInterface* noise_tex = nullptr;
  TextureFloatInterface* noise_gain = nullptr;
  float noise_size_x = 1.0f, noise_size_y = 1.0f, noise_size_z = 1.0f;

  MayaFluidTextureInterface* source = nullptr;
  Matrix inverseMatrix{1};
  double inverseOffset[3] = {0.0, 0.0, 0.0};
  bool gainSet = false;
};

}  // namespace nyra_TexMaya
