// The car paint's flakes map: flakes scattered at random over a square tile of cells, rasterised
// once per render into mip-mapped 8-bit bitmaps, in the simple mode (the nearest flake's encoded
// normal, alpha marking coverage) or the directional mode (the coverage of each of 36 orientation
// classes, four per buffer, and a mask).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sdk/math/color.h"
#include "sdk/math/vector.h"
#include "sdk/utils/multithreaded_for.h"

namespace NUtils {

class BmpFloatBuf;

// The random placement of the flakes: the mean count per cell and its cumulative Poisson table,
// the scale and size with their reciprocals (0 for a value at or below 1e-9).
struct FlakeCellParams {
  void set(float density, float scale, float size);

  double poisson[11] = {-1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  float density = 0.0f;
  float scale = 0.0f, invScale = 0.0f;
  float size = 0.0f, invSize = 0.0f;
  int flag = 1;
};

// The generator of the flakes: s = s * 1217 + 179424671 (mod 2^32).
struct FlakeRandom {
  uint32_t s;
  uint32_t nextInt() { return s = s * 1217u + 179424671u; }
  double uniform() { return double(nextInt()) / 4294967296.0; }
  // The state of cell (a, b) for a seed.
  static FlakeRandom cell(uint32_t a, uint32_t b, uint32_t seed);
};

// The unit direction of a point of the unit square mapped to the hemisphere around +z.
Vector flakeClassDirection(float x, float y);

class FlakesMap final : public MultiThreadedFor {
 public:
  static constexpr int kClasses = 36;

  FlakesMap();
  FlakesMap(const FlakesMap&) = delete;
  FlakesMap& operator=(const FlakesMap&) = delete;
  ~FlakesMap();

  // Scatters the flakes of every cell and rasterises them in bands of four rows on threadCount
  // workers of manager (0: one per processor; null: the calling thread). A map size below 4 makes
  // no buffers.
  void build(float flakeSize, const FlakeCellParams& cells, ThreadManager* manager, int mapSize, int filteringMode,
             int seed, int threadCount = 0);
  void body(int band, int threadIndex) override;

  // The buffers through the map, so that its users need not see the image library: their count,
  // side, a texel of level 0 and the mip-mapped lookup with wrapping of a buffer.
  int bufferCount() const { return int(buffers.size()); }
  int bufferSide(int buffer) const;
  AColor texel(int buffer, int x, int y) const;
  AColor lookup(int buffer, const float uv[2], const float footprint[2]) const;

  int classCount = 0;
  int cellsPerSide = 0;
  int mapSize = 0;
  // Simple mode: one buffer; directional mode: nine class buffers, then the mask.
  std::vector<std::unique_ptr<BmpFloatBuf>> buffers;
  float classCentres[kClasses][2] = {};
  float flakeSize = 0.0f;
  int filteringMode = 0;
  int pointMemory = 0;

 private:
  struct Point {
    float x, y;
    int id;
  };
  struct Node {
    float lo[2], hi[2];
    int axis = -1;  // -1: a leaf of the points [first, first + count)
    float split = 0.0f;
    int first = 0, count = 0;
    int children[2] = {-1, -1};
  };
  int buildTree(int first, int count);
  void nearest(int node, float qx, float qy, double& best, int& bestIndex) const;
  void freeBuffers();

  std::vector<Point> points;
  std::vector<Node> nodes;
  std::mutex writeLock;  // the buffers' pixels and colour ranges, written by the bands
};

}  // namespace NUtils
