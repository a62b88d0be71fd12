// The gradient noise every texture draws from, its per-texture settings, and the interface under
// which one set of tables is shared by all textures of a render.
#pragma once

#include <cstdint>

#include "sdk/math/vector.h"
#include "sdk/plugman/plugin_base.h"
#include "sdk/utils/table.h"

namespace NUtils {

class NyraRenderer;

// The noise settings of one texture. The noise reads only the frequency; the other fields belong
// to the texture types that use them.
struct NoiseParams {
  float f0, f1, f2;
  float frequency;
  float f4;
  int i5, i6;
  float f7, f8;
  uint32_t w9;

  // Any non-zero flag fills the defaults; 0 leaves the record as it is.
  explicit NoiseParams(int fill = 1);
};

// Improved gradient noise: quintic fade over a 256-cell lattice that repeats.
class PerlinNoise {
 public:
  PerlinNoise();
  // 0 on every lattice point of the scaled space, roughly within [-1, 1] elsewhere.
  double noise(const NoiseParams& params, double x, double y, double z) const;

  Table<Vector> gradients{256};
  Table<int> permutation{256};
};

constexpr InterfaceID EXT_COMMON_TEXTURE_NOISE = 0x77A213C9;

// The noise tables of a render, hung on the renderer by the first texture that asks.
class NoiseInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_COMMON_TEXTURE_NOISE; }
  PluginBase* getPlugin() override { return nullptr; }
  const char* getInterfaceName() override { return "EXT_COMMON_TEXTURE_NOISE"; }
  virtual void destroy() { delete this; }

  PerlinNoise noise;
  // The textures holding it; the hooks that change it run while nothing evaluates.
  int refCount = 0;
};

// The renderer's shared noise with one more holder (made and hung on it when there is none); null
// without a renderer.
NoiseInterface* getSharedNoise(NyraRenderer* renderer);
// One holder less; the last one takes it off the renderer and destroys it.
void releaseSharedNoise(NyraRenderer* renderer, NoiseInterface* noise);

// Appends the permutation (as floats) to perm and the gradients' x, y, z to grad, one value at a
// time: the tables "noise_perm" and "noise_grad" of the shader source.
void fillNoiseTables(Table<float>& perm, Table<float>& grad);

// A lattice coordinate as an int: the lower cell's index, with NaN at 0 and values beyond the int
// range held at its ends.
int latticeFloor(double v);

}  // namespace NUtils
