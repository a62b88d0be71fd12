// TexRamp: a colour ramp over entries of a position and a colour (or a colour texture), looked up
// by a coordinate the ramp type makes of u and v, blended by the interpolation mode; sine waves and
// noise distort u and v, and noise can vary the result's hue, saturation and value.
#pragma once

#include <vector>

#include "plugins/framework/plugin_library.h"
#include "plugins/textures/base/mapped_texture.h"
#include "plugins/textures/base/noise.h"

namespace nyra_TexRamp {
using namespace NUtils;

struct RampEntry {
  float position = 0.0f;
  TextureInterface* texture = nullptr;
  AColor color{0.0f, 0.0f, 0.0f, 0.0f};
};

class TexRamp : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexRamp";
  static constexpr PluginID pluginID = 200512270;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexRamp>& p) {
    addMappedTextureParams(p, 0);
    p.addParamFloat("positions", nullptr, 0.5f, -1, "positions of the given colors");
    p.addParamTexture("colors", nullptr, 0, "the given colors");
    p.addParamInt("type", &TexRamp::type, 0, -1,
                  "0:V, 1:U, 2:(U+V)/2, 3:radial, 4:circular, 5:box, 6:UV, 7:four corner, 8:tartan");
    p.addParamInt("interpolation", &TexRamp::interpolation, 1, -1,
                  "0:none, 1:linear, 2:expUp, 3:expDown, 4:smooth, 5:bump, 6:spike");
    p.addParamFloat("u_wave", &TexRamp::u_wave, 0.0f, -1, "Sine wave offset in the u direction");
    p.addParamFloat("v_wave", &TexRamp::v_wave, 0.0f, -1, "Sine wave offset in the v direction");
    p.addParamFloat("noise_amount", &TexRamp::noise_amount, 0.0f, -1, "Distortion noise amount");
    p.addParamFloat("noise_frequency", &TexRamp::noise_frequency, 0.5f, -1, "Distortion noise frequency");
    p.addParamFloat("hue_noise_amount", &TexRamp::hue_noise_amount, 0.0f, -1, "Hue noise amount");
    p.addParamFloat("hue_noise_frequency", &TexRamp::hue_noise_frequency, 0.5f, -1, "Hue noise frequency");
    p.addParamFloat("saturation_noise_amount", &TexRamp::saturation_noise_amount, 0.0f, -1,
                    "Saturation noise amount");
    p.addParamFloat("saturation_noise_frequency", &TexRamp::saturation_noise_frequency, 0.5f, -1,
                    "Saturation noise frequency");
    p.addParamFloat("value_noise_amount", &TexRamp::value_noise_amount, 0.0f, -1, "Value noise amount");
    p.addParamFloat("value_noise_frequency", &TexRamp::value_noise_frequency, 0.5f, -1, "Value noise frequency");
  }

  explicit TexRamp(NyraPluginDesc* desc) : MappedTexture(desc, 0), rampNoise(1) {
    rampNoise.frequency = 1.0f;
    bindParameters(this);
  }

  void frameBegin(NyraRenderer* renderer) override;
  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  AColor evalUVWFiltered(const NyraContext& rc, const Vector& uvw, const Vector&) override { return evalUVW(rc, uvw); }
  void evalUVWBounds(AColor& low, AColor& high) override;

  // The colour at (u, v) by the ramp type, and the lookup of one coordinate by type 0 to 5.
  AColor rampColor(const NyraContext& rc, float u, float v) const;
  AColor lookupRamp(const NyraContext& rc, double u, double v, int kind) const;

  int type = 0;
  int interpolation = 1;
  float u_wave = 0.0f, v_wave = 0.0f;
  float noise_amount = 0.0f, noise_frequency = 0.5f;
  float hue_noise_amount = 0.0f, hue_noise_frequency = 0.5f;
  float saturation_noise_amount = 0.0f, saturation_noise_frequency = 0.5f;
  float value_noise_amount = 0.0f, value_noise_frequency = 0.5f;
  // The entries of the frame (sorted by position but for the four-corner type).
  std::vector<RampEntry> entries;
  NoiseParams rampNoise;
  bool hsvNoise = false;

 private:
  float noiseAt(float x, float y) const;
  static AColor entryColor(const RampEntry& e, const NyraContext& rc) {
    return e.texture ? e.texture->getTexColor(rc) : e.color;
  }
};

}  // namespace nyra_TexRamp
