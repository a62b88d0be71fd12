// The 2D displacement's sample map: the displacement texture sampled once a compile into a square,
// periodic grid of heights over uv space (N samples a side, sample (x, y) at uv (x / N, y / N)),
// a min/max tree over its texel cells, and the set-up that gives each 2D-displaced triangle the
// texels its footprint covers, their height range and the tree node its ray walks start from.
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/geometry/displacedmesh/helpers.h"
#include "sdk/math/vector.h"
#include "sdk/utils/sequence.h"

namespace NUtils {

class ProgressCallback;
class ThreadManager;

// A node of the min/max tree: the range of the samples at the corners of the cells below it. Its
// texel rectangle follows from the root's (0, 0)-(N, N) by halving along the axes.
struct MinMaxNode {
  float min = 1e20f, max = -1e20f;
  int16_t axis = 0;  // 0: split at a u texel line, 1: at a v texel line
  int16_t leaf = 0;
  MinMaxNode* left = nullptr;
  MinMaxNode* right = nullptr;
};

// A texel rectangle: u low, v low, u high, v high.
struct TexelBox {
  int16_t u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

class DisplacementMap2d;

// What a 2D-displaced triangle keeps of the map: its uvs (in texels once set up), its derivatives
// along u and v (per texel once set up), its height range, start node and texel box.
struct Map2dTriangle {
  float u[3] = {0, 0, 0}, v[3] = {0, 0, 0};
  Vector dPdu[3], dPdv[3];
  float minHeight = 0.0f, maxHeight = 0.0f;
  MinMaxNode* start = nullptr;
  TexelBox box;
  DisplacementMap2d* map = nullptr;
};

class DisplacementMap2d {
 public:
  struct Settings {
    TextureSampler* sampler = nullptr;
    float amount = 1.0f;
    float shift = 0.0f;
    int clip = 0;
    float waterLevel = -1e30f;
    int precision = 8;
    int resolution = 256;
    int reserved = 0;
    int tight = 0;
  };
  // The resolutions the map takes: N = resolution - 1 from 1 to 32767 (texel boxes are 16-bit).
  static constexpr int kMinResolution = 2, kMaxResolution = 32768;

  DisplacementMap2d() : nodes(20000) {}
  ~DisplacementMap2d() { clear(); }
  DisplacementMap2d(const DisplacementMap2d&) = delete;
  DisplacementMap2d& operator=(const DisplacementMap2d&) = delete;

  // Copies the settings (a resolution outside kMinResolution .. kMaxResolution is clamped into it,
  // with a warning) and samples the texture on threadCount workers of the pool (0: one per
  // processor). Rows an abort left unsampled hold 0.
  void init(const Settings& settings, ProgressCallback* progress, ThreadManager* threads, int threadCount);
  // The min/max tree over the texel cells; none (null) after an aborted sampling.
  MinMaxNode* buildTree(ProgressCallback* progress);
  // The smallest and largest texture value sampled, before amount and shift.
  void rawRange(float& lo, float& hi) const {
    lo = rawMin;
    hi = rawMax;
  }
  // Registers a triangle whose uvs and derivatives are stored: into texel units, and its texel
  // box, height range and start node.
  void setupTriangle(Map2dTriangle& t) const;
  // The range of the samples under the box within the node's rectangle (x0, y0)-(x1, y1), the
  // corners (in texels) steering the descent.
  void queryRange(const float (&cu)[3], const float (&cv)[3], float boxU0, float boxV0, float boxU1, float boxV1,
                  const MinMaxNode* node, int x0, int y0, int x1, int y1, float& lo, float& hi) const;
  void clear();

  // The height at integer texel coordinates, any integers (the map is periodic).
  float height(int x, int y) const {
    const int n = size;
    return samples[size_t(((y % n) + n) % n) * size_t(n) + size_t(((x % n) + n) % n)];
  }
  // The ray-server identity of the cell with low corner (x, y) of a tile: one of the ids reserved
  // for the map's cells (cells beyond their count share them); -2 without any.
  int cellId(int x, int y) const {
    if (cellIdCount <= 0 || size <= 0) return -2;
    const int64_t n = size;
    const int64_t k = ((int64_t(y) % n + n) % n) * n + ((int64_t(x) % n + n) % n);
    return cellIdBase + int(k % cellIdCount);
  }
  // The texel rectangle of the root, (0, 0)-(N, N).
  TexelBox rootBox() const { return TexelBox{0, 0, int16_t(size), int16_t(size)}; }

  Settings settings;
  int size = 0;  // N
  float rawMin = 1e30f, rawMax = -1e30f;
  std::vector<float> samples;
  MinMaxNode* root = nullptr;
  int maxDepth = 0;
  int leafCount = 0;
  bool aborted = false;
  int cellIdBase = 0;
  int cellIdCount = 0;

 private:
  void sample(ProgressCallback* progress, ThreadManager* threads, int threadCount);
  MinMaxNode* buildNode(int x0, int y0, int x1, int y1, int depth, ProgressCallback* progress);

  SequencePool<MinMaxNode> nodes;
};

}  // namespace NUtils
