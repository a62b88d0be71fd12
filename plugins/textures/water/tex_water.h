// The water texture: an ocean surface evolved to each frame's time and looked up on the unit
// square of its mapping, packed in a colour: the horizontal displacements biased around 0.5 in red
// and green, the height in blue.
#pragma once

#include <atomic>

#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "plugins/textures/water/ocean_field.h"

namespace nyra_TexWater {

class TexWater : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexWater";
  static constexpr PluginID pluginID = 2007010701;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  // Grids of 2^(resolution + 5) a side; above this resolution (4096 a side) it counts as this.
  static constexpr int maxResolution = 7;
  static constexpr int minResolution = -5;

  static void parameters(ParamTable<TexWater>& p);
  explicit TexWater(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }

  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;

  // The frame's fields at the time, with the pool and share count the FFT passes run on.
  void updateField(double time, ThreadManager* pool, int jobs);
  // The grid side of the current resolution.
  int gridSide() const;
  // The resolution the grids are made for; a larger one is reported once on the progress.
  int effectiveResolution(ProgressCallback* progress);

  PluginBase* uvwgen = nullptr;
  float height_mult = 1.0f;
  int use_3d_mapping = 1;
  float wind_direction = 0.0f, wind_magnitude = 0.0f, wind_direction_mult = 0.0f;
  float choppy_mult = 0.0f, movement_rate = 1.0f;
  int seed = 1;
  int resolution = 4;
  float patch_size = 128.0f;

  UVWGenInterface* uvwInterface = nullptr;
  OceanField field;

 private:
  std::atomic<bool> warnedResolution{false};
};

}  // namespace nyra_TexWater
