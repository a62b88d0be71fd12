// The procedural textures of the XSI-style library: cells, rock and wood.
#pragma once

#include "plugins/framework/plugin_library.h"
#include "plugins/textures/base/mapped_texture.h"
#include "plugins/textures/base/noise.h"

namespace nyra_TexXSI {
using namespace NUtils;

// The squared distance from (x, y) to the nearest feature point of a square lattice of cell
// size s, one pseudo-random point per lattice square, in units of the cell size.
double cellDistance(double x, double y, double s);
// The feature point of lattice square (X, Y), its offsets within the square in [0, 1).
void cellFeaturePoint(int32_t X, int32_t Y, double& fx, double& fy);
// The first of the square's two hash words (fx times 2^32).
uint32_t cellHash(int32_t X, int32_t Y);

class texCell : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSICell";
  static constexpr PluginID pluginID = 2008010300;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<texCell>& p) {
    addMappedTextureParams(p, 0);
    p.addParamTexture("cells_color_tex", &texCell::cells_color_tex, -1);
    p.addParamTexture("background_color_tex", &texCell::background_color_tex, -1);
  }

  explicit texCell(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;

  TextureInterface* cells_color_tex = nullptr;
  TextureInterface* background_color_tex = nullptr;
};

class texRock : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSIRock";
  static constexpr PluginID pluginID = 2008010401;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<texRock>& p) {
    addMappedTextureParams(p, mappedTexture3DMapping);
    p.addParamTexture("color1_tex", &texRock::color1_tex, -1);
    p.addParamTexture("color2_tex", &texRock::color2_tex, -1);
    p.addParamFloat("grain_size", &texRock::grain_size, 0.01f, -1);
    p.addParamFloat("diffusion", &texRock::diffusion, 1.0f, -1);
    p.addParamFloat("mix_ratio", &texRock::mix_ratio, 0.5f, -1);
  }

  explicit texRock(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override;
  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;

  TextureInterface* color1_tex = nullptr;
  TextureInterface* color2_tex = nullptr;
  float grain_size = 0.01f, diffusion = 1.0f, mix_ratio = 0.5f;
};

class texWood : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSIWood";
  static constexpr PluginID pluginID = 2007121400;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<texWood>& p) {
    addMappedTextureParams(p, 0);
    p.addParamTexture("filler_color_tex", &texWood::filler_color_tex, -1);
    p.addParamTexture("vein_color_tex", &texWood::vein_color_tex, -1);
    p.addParamFloat("vein_spread", &texWood::vein_spread, 0.25f, -1);
    p.addParamTexture("grain_color_tex", &texWood::grain_color_tex, -1);
    p.addParamFloat("grain_bias", &texWood::grain_bias, 0.5f, -1);
    p.addParamFloat("grain_size", &texWood::grain_size, 0.5f, -1);
    p.addParamFloat("grain_density", &texWood::grain_density, 0.5f, -1);
    p.addParamBool("wobbly_struct", &texWood::wobbly_struct, true, -1);
    p.addParamFloat("age", &texWood::age, 50.0f, -1);
    p.addParamFloat("layer_size", &texWood::layer_size, 0.05f, -1);
    p.addParamFloat("randomness", &texWood::randomness, 0.5f, -1);
    p.addParamFloat("center_u", &texWood::center_u, 0.5f, -1);
    p.addParamFloat("center_v", &texWood::center_v, -0.5f, -1);
    p.addParamFloat("ratio", &texWood::ratio, 0.35f, -1);
    p.addParamFloat("complexity", &texWood::complexity, 0.35f, -1);
    p.addParamFloat("u_amp", &texWood::u_amp, 0.0f, -1);
    p.addParamFloat("v_amp", &texWood::v_amp, 0.0f, -1);
    p.addParamVector("frequency", &texWood::frequency, Vector(1.0f, 1.0f, 1.0f), -1);
    p.addParamBool("absolute", &texWood::absolute, false, -1);
  }

  explicit texWood(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;

  // The wobble displacement of the uvw point.
  void wobble(const Vector& p, float& wu, float& wv) const;
  // The growth-ring index at a distance r from the ring centre.
  float ringIndex(float r) const;
  // The grain value q at (u, v) and the third coordinate z.
  float grainValue(float u, float v, float z) const;

  TextureInterface* filler_color_tex = nullptr;
  TextureInterface* vein_color_tex = nullptr;
  TextureInterface* grain_color_tex = nullptr;
  float vein_spread = 0.25f, grain_bias = 0.5f, grain_size = 0.5f, grain_density = 0.5f;
  int wobbly_struct = 1;
  float age = 50.0f, layer_size = 0.05f, randomness = 0.5f, center_u = 0.5f, center_v = -0.5f;
  float ratio = 0.35f, complexity = 0.35f, u_amp = 0.0f, v_amp = 0.0f;
  Vector frequency{1.0f, 1.0f, 1.0f};
  int absolute = 0;
};

class texVein : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSIVein";
  static constexpr PluginID pluginID = 2008052701;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<texVein>& p) {
    addMappedTextureParams(p, mappedTexture3DMapping);
    p.addParamTexture("color1", &texVein::color1, -1);
    p.addParamTexture("color2", &texVein::color2, -1);
    p.addParamFloat("complexity", &texVein::complexity, 2.0f, -1);
    p.addParamFloat("thickness", &texVein::thickness, 0.5f, -1);
    p.addParamFloat("falloff", &texVein::falloff, 0.5f, -1);
    p.addParamFloat("sharpness", &texVein::sharpness, 0.5f, -1);
    p.addParamFloat("intensity", &texVein::intensity, 1.0f, -1);
    p.addParamFloat("time", &texVein::time, 0.0f, -1);
  }

  explicit texVein(NyraPluginDesc* desc) : MappedTexture(desc, 0), veinNoise(1) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override;
  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;

  // The mean of the Perlin noise over the octaves, in [-1, 1]; 0 without octaves or noise.
  float octaveMean(const Vector& p, int octaves) const;
  // The colour of a noise level u in [0, 1].
  AColor veinColor(float u, const AColor& c1, const AColor& c2) const;

  TextureInterface* color1 = nullptr;
  TextureInterface* color2 = nullptr;
  float complexity = 2.0f, thickness = 0.5f, falloff = 0.5f, sharpness = 0.5f, intensity = 1.0f, time = 0.0f;
  NoiseParams veinNoise;
};

class texFabric : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSIFabric";
  static constexpr PluginID pluginID = 2008061601;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<texFabric>& p) {
    addMappedTextureParams(p, mappedTexture3DMapping);
    p.addParamTexture("uthread_color", &texFabric::uthread_color, -1);
    p.addParamTexture("vthread_color", &texFabric::vthread_color, -1);
    p.addParamTexture("gap_color", &texFabric::gap_color, -1);
    p.addParamFloat("uthread_width", &texFabric::uthread_width, 0.5f, -1);
    p.addParamFloat("vthread_width", &texFabric::vthread_width, 0.5f, -1);
    p.addParamFloat("u_wave", &texFabric::u_wave, 0.5f, -1);
    p.addParamFloat("v_wave", &texFabric::v_wave, 0.5f, -1);
    p.addParamFloat("randomness", &texFabric::randomness, 0.5f, -1);
    p.addParamFloat("width_variation", &texFabric::width_variation, 0.5f, -1);
    p.addParamFloat("bright_variation", &texFabric::bright_variation, 0.5f, -1);
  }

  explicit texFabric(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override;
  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;

  TextureInterface* uthread_color = nullptr;
  TextureInterface* vthread_color = nullptr;
  TextureInterface* gap_color = nullptr;
  float uthread_width = 0.5f, vthread_width = 0.5f, u_wave = 0.5f, v_wave = 0.5f, randomness = 0.5f;
  float width_variation = 0.5f, bright_variation = 0.5f;
};

class texRipple : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSIRipple";
  static constexpr PluginID pluginID = 2008060601;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<texRipple>& p) {
    addMappedTextureParams(p, mappedTexture3DMapping);
    p.addParamTexture("color1", &texRipple::color1, -1);
    p.addParamTexture("color2", &texRipple::color2, -1);
    p.addParamFloat("Amplitude", &texRipple::amplitude, 1.0f, -1);
    p.addParamVector("Origin", &texRipple::origin, Vector(-1.0f, -1.0f, 0.0f), -1);
    p.addParamFloat("Time", &texRipple::time, 1.0f, -1);
    p.addParamFloat("Frequency", &texRipple::frequency, 10.0f, -1);
    p.addParamFloat("Decay", &texRipple::decay, 0.0f, -1);
    p.addParamFloat("Group_Velocity", &texRipple::groupVelocity, 0.0f, -1);
    p.addParamFloat("Phase_Velocity", &texRipple::phaseVelocity, 0.0f, -1);
    p.addParamFloat("Spread_Start", &texRipple::spreadStart, 1.0f, -1);
    p.addParamFloat("Spread_Rate", &texRipple::spreadRate, 0.0f, -1);
  }

  explicit texRipple(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override;
  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  // The wave height at (u, v).
  float height(float u, float v) const;

  TextureInterface* color1 = nullptr;
  TextureInterface* color2 = nullptr;
  float amplitude = 1.0f;
  Vector origin{-1.0f, -1.0f, 0.0f};
  float time = 1.0f, frequency = 10.0f, decay = 0.0f, groupVelocity = 0.0f, phaseVelocity = 0.0f;
  float spreadStart = 1.0f, spreadRate = 0.0f;
};

class texFlagstone : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSIFlagstone";
  static constexpr PluginID pluginID = 2008053001;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<texFlagstone>& p) {
    addMappedTextureParams(p, 0);
    p.addParamTexture("color2", &texFlagstone::color2, -1);
    p.addParamTexture("color1", &texFlagstone::color1, -1);
    p.addParamFloat("mortar_width", &texFlagstone::mortar_width, 0.05f, -1);
  }

  explicit texFlagstone(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  // The nearest stone's feature point to (x, y) in cell units, and whether the point lies on it
  // (outside the mortar).
  bool stoneAt(double x, double y, double& px, double& py) const;

  TextureInterface* color2 = nullptr;
  TextureInterface* color1 = nullptr;
  float mortar_width = 0.05f;
};

class texSnow : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexXSISnow";
  static constexpr PluginID pluginID = 2008102300;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<texSnow>& p) {
    addMappedTextureParams(p, 0);
    p.addParamTexture("snow_col", &texSnow::snow_col, -1);
    p.addParamTexture("surface_col", &texSnow::surface_col, -1);
    p.addParamFloat("threshold", &texSnow::threshold, 0.9f, -1);
    p.addParamFloat("depth_decay", &texSnow::depth_decay, 5.0f, -1);
    p.addParamFloat("thickness", &texSnow::thickness, 0.7f, -1);
    p.addParamFloat("randomness", &texSnow::randomness, 0.5f, -1);
    p.addParamFloat("rand_freq", &texSnow::rand_freq, 15.0f, -1);
  }

  explicit texSnow(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;

  TextureInterface* snow_col = nullptr;
  TextureInterface* surface_col = nullptr;
  float threshold = 0.9f, depth_decay = 5.0f, thickness = 0.7f, randomness = 0.5f, rand_freq = 15.0f;
};

// The standard normal cumulative distribution at z = k / 10, k = 0 .. 36.
extern const float kGaussianTable[37];

}  // namespace nyra_TexXSI
