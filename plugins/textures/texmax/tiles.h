// TexTiles: bricks and tiles. The unit square is cut into rows of tiles parted by mortar gaps,
// laid out by one of seven bond presets or a custom layout whose every n-th row or column holds a
// different number of tiles; rows shift and tiles go missing at random, fixed per frame by the
// seed; edges roughen by noise and each tile's colour varies by noise keyed to the tile.
#pragma once

#include <map>
#include <vector>

#include "plugins/textures/base/mapped_texture.h"
#include "plugins/textures/base/noise.h"
#include "plugins/textures/base/random.h"

namespace nyra_TexMax {
using namespace NUtils;

// The tiles' random numbers: SineRand48 seeded by the sign-extended seed and one step.
class TileRandom {
 public:
  explicit TileRandom(int seed) {
    rand.state = uint64_t(int64_t(seed));
    rand.step();
  }
  float draw() { return rand.nextFloat(); }
  uint64_t state() const { return rand.state; }

 private:
  SineRand48 rand;
};

class TexTiles : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexTiles";
  static constexpr PluginID pluginID = 200809051;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  // The most tiles frame begin draws hole flags for; beyond them no tile is a hole.
  static constexpr long long kMaxTableTiles = 1 << 22;

  static void parameters(ParamTable<TexTiles>& p);

  explicit TexTiles(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override;
  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  AColor evalUVWFiltered(const NyraContext& rc, const Vector& uvw, const Vector&) override { return evalUVW(rc, uvw); }
  void evalUVWBounds(AColor& low, AColor& high) override;
  Vector evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& step) override;

  enum class Mode { color, strict, lenient };
  // -1 a void cell (strict mode), 1 inside a tile, 0 on mortar; the tile's key and value.
  int locateTile(const Vector& uvw, Mode mode, int& key, float& value) const;

  TextureInterface* color_mortar = nullptr;
  TextureInterface* color_tiles = nullptr;
  float horizontal_count = 1.0f, vertical_count = 1.0f, horizontal_gap = 0.0f, vertical_gap = 0.0f,
        color_variance = 0.0f, fade_variance = 0.0f, line_shift = 0.5f, random_shift = 0.0f, edge_roughness = 0.0f;
  int pattern_type = 0, holes = 0, random_seed = 0, row_modify = 0, column_modify = 0, per_row = 1, per_column = 1;
  float row_change = 1.0f, column_change = 1.0f;

  int numColumns = 0, numRows = 0;
  std::map<int, int> holeTable;
  std::vector<float> rowShifts;

 private:
  float noiseAt(const NoiseParams& params, double x, double y, double z) const;
  NoiseParams edgeNoise, varianceNoise;
};

}  // namespace nyra_TexMax
