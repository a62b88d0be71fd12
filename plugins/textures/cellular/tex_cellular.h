// The cellular texture: feature points scattered through space, a Poisson-distributed number per
// unit cell, and the squared distances F1 <= F2 <= F3 from the shading point to the three nearest
// turned by one of five patterns (dots, chips, cells, chess cells, plasma) into a blend of three
// colours; dots and chips can add finer octaves. The distances are an output of their own.
#pragma once

#include <atomic>
#include <mutex>

#include "plugins/textures/base/mapped_texture.h"

namespace nyra_TexCellular {
using namespace NUtils;

class TexCellular;

// The squared distances to the three nearest feature points and the parity bits of those points.
struct CellDistances {
  double f[3];
  int parity[3];
};

// The frame's copies of the parameters and the Poisson table of the point counts.
struct CellNoiseState {
  // The table of the current lambda, made at frame begin; an evaluation that finds it not made
  // makes it under the lock.
  void markPoissonUncomputed() { computed.store(false, std::memory_order_release); }
  void computePoisson();
  void ensurePoisson();
  // The distances at p (in the texture's space), scaled by the spread.
  CellDistances distances(const Vector& p);

  std::recursive_mutex lock;
  double poisson[11] = {-1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::atomic<bool> computed{false};
  float lambda = 0.25f;
  float size = 0.2f;
  float spread = 0.5f, invSpread = 2.0f;
  bool wantParity = false;
};

// The output "components": (F1, F2, F3) at the context's position.
class CellularComponents : public TextureVectorInterface {
 public:
  PluginBase* getPlugin() override;
  Vector getTexVector(const NyraContext& rc) override;
  void getTexVectorBounds(Vector& low, Vector& high) override;
  TexCellular* owner = nullptr;
};

class TexCellular : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexCellular";
  static constexpr PluginID pluginID = 200711050;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  // Each octave is a whole neighbour search.
  static constexpr float maxFractalIterations = 64.0f;

  static void parameters(ParamTable<TexCellular>& p);
  explicit TexCellular(NyraPluginDesc* desc);

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  Vector evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& duvw) override;

  void renderBegin(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;

  CellularComponents components;
  TextureInterface* center_color = nullptr;
  TextureInterface* edge_color = nullptr;
  TextureInterface* bg_color = nullptr;
  float size = 0.2f, spread = 0.5f, density = 0.25f;
  float low = 0.0f, middle = 0.5f, high = 1.0f;
  int type = 0;
  int fractal = 0;
  float fractal_iterations = 3.0f, fractal_roughness = 0.0f;
  CellNoiseState state;

 private:
  // The pattern value of dots (chips: false) with its octaves.
  double fractalValue(const Vector& uvw, double v, bool chips);
  bool warnedIterations = false;
};

}  // namespace nyra_TexCellular
