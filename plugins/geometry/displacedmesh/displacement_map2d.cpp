/*
 * Samples a texture into a square grid of heights, builds a tree of height ranges over the grid's
 * cells, and gives a triangle in texture space its height range and the smallest tree node to
 * start from. init() fills the grid, buildTree() must follow it, and setupTriangle() then reads
 * the finished tree without changing it. The nodes keep no rectangle of their own: buildNode(),
 * queryRange() and setupTriangle() each derive it from the same integer midpoints, so the split
 * rule must stay the same in all three. An aborted sampling gives no tree, and queries then return
 * an empty range.
 */
#include "plugins/geometry/displacedmesh/displacement_map2d.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "sdk/utils/progress.h"
#include "sdk/utils/sync.h"
#include "sdk/utils/thread_manager.h"
#include "sdk/utils/threads.h"

namespace NUtils {

namespace {

// One sampling pass: the rows are claimed one at a time, so the workers finish together; each
// keeps the range of the raw values it read in its own slot.
class SampleMap : public MultiThreaded {
 public:
  SampleMap(float* samples, int n, float amount, float shift, TextureSampler* sampler, int threads)
      : samples(samples), n(n), amount(amount), shift(shift), sampler(sampler), claimed(size_t(n), 0),
        minima(size_t(threads), 1e30f), maxima(size_t(threads), -1e30f) {}

  // Every worker walks all the rows from 0 and skips those already claimed. The abort word is read
  // only between rows, so a claimed row is completed.
  void threadProc(int* abortWord, int* progressCount, int threadIndex, int) override {
    float lo = 1e30f, hi = -1e30f;
    for (int i = 0; i < n && !__atomic_load_n(abortWord, __ATOMIC_RELAXED); ++i) {
      {
        // The lock covers only the claim. Sampling runs outside it, since no two workers write the
        // same row.
        std::lock_guard<std::mutex> guard(lock);
        if (claimed[size_t(i)]) continue;
        claimed[size_t(i)] = 1;
      }
      float* row = samples + size_t(i) * size_t(n);
      const float v = float(i) / float(n);
      for (int j = 0; j < n; ++j) {
        // The coordinates run from 0 to (n - 1) / n; the sample at 1 is not stored.
        const float c = sampler ? sampler->sample(float(j) / float(n), v, threadIndex) : 0.0f;
        row[j] = amount * c + shift;
        // The range is taken before amount and shift are applied, unlike the stored row.
        lo = std::min(lo, c);
        hi = std::max(hi, c);
      }
      __atomic_store_n(progressCount, __atomic_load_n(progressCount, __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED);
    }
    if (threadIndex >= 0 && size_t(threadIndex) < minima.size()) {
      minima[size_t(threadIndex)] = lo;
      maxima[size_t(threadIndex)] = hi;
    }
  }

  float* samples;
  int n;
  float amount, shift;
  TextureSampler* sampler;
  std::mutex lock;
  std::vector<char> claimed;
  std::vector<float> minima, maxima;
};

// The absolute term gives a margin near 0, the relative one at large heights: at 100 neighbouring
// floats are about 7.6e-6 apart, so 1e-6 alone would be rounded away, while the relative term adds
// 1e-4.
float padLow(float lo) { return lo - 1e-6f - std::fabs(lo) * 1e-6f; }
float padHigh(float hi) { return hi + 1e-6f + std::fabs(hi) * 1e-6f; }

}  // namespace

void DisplacementMap2d::init(const Settings& s, ProgressCallback* progress, ThreadManager* threads, int threadCount) {
  clear();
  settings = s;
  const int resolution = std::clamp(s.resolution, kMinResolution, kMaxResolution);
  if (resolution != s.resolution && progress)
    progress->warning("The 2d displacement resolution %d is outside %d to %d; %d is used", s.resolution,
                      kMinResolution, kMaxResolution, resolution);
  settings.resolution = resolution;
  // A resolution of 512 gives 511 cells and 511 stored samples per side.
  size = resolution - 1;
  sample(progress, threads, threadCount);
  root = nullptr;
}

void DisplacementMap2d::sample(ProgressCallback* progress, ThreadManager* threads, int threadCount) {
  // Zero-filled, so rows an abort leaves unsampled hold 0.
  samples.assign(size_t(size) * size_t(size), 0.0f);
  if (progress) {
    progress->SetTotal(size);
    progress->SetProgress(0);
  }
  rawMin = 1e30f;
  rawMax = -1e30f;
  if (threadCount <= 0) threadCount = std::max(1, getNumProcessors());
  // Without a thread manager the pass runs on the calling thread as worker 0, so one range slot is
  // enough.
  if (!threads) threadCount = 1;
  SampleMap job(samples.data(), size, settings.amount, settings.shift, settings.sampler, threadCount);
  int abort = 0;
  if (threads) {
    abort = threads->run(threadCount, &job, progress, 1);
  } else {
    job.threadProc(&job.abort, &job.progress, 0, 1);
    abort = job.abort;
  }
  aborted = abort != 0;
  // Slots of workers that read nothing still hold 1e30 and -1e30 and leave the result unchanged.
  for (size_t i = 0; i < job.minima.size(); ++i) {
    if (job.minima[i] < rawMin) rawMin = job.minima[i];
    if (job.maxima[i] > rawMax) rawMax = job.maxima[i];
  }
}

MinMaxNode* DisplacementMap2d::buildTree(ProgressCallback* progress) {
  maxDepth = 0;
  leafCount = 0;
  if (aborted || size < 1) return root = nullptr;
  if (progress) progress->SetTotal(size * size);
  root = buildNode(0, 0, size, size, 1, progress);
  return root;
}

// Builds the node for the cells x0 .. x1 - 1 by y0 .. y1 - 1, children first, then joins their
// ranges.
MinMaxNode* DisplacementMap2d::buildNode(int x0, int y0, int x1, int y1, int depth, ProgressCallback* progress) {
  if (x0 == x1 || y0 == y1) return nullptr;
  maxDepth = std::max(maxDepth, depth);
  MinMaxNode* node;
  {
    // The lock is released before the recursion, which takes it again. The node pointer is used
    // after further appends, so the container must not move its elements.
    SpinCriticalSectionLock guard(nodes.criticalSection());
    node = nodes.append();
  }
  *node = MinMaxNode();
  if (x1 == x0 + 1 && y1 == y0 + 1) {
    // A cell takes in all four corner samples, so neighbours share them and a range includes its
    // border. In the last cell the index passed to height() reaches size, one past the stored
    // samples.
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const float h = height(x, y);
        node->min = std::min(node->min, h);
        node->max = std::max(node->max, h);
      }
    node->leaf = 1;
    if (++leafCount % 2048 == 0 && progress) progress->SetProgress(leafCount);
    return node;
  }
  // Halving the longer side (v on a tie) means it has at least 2 cells, so neither child is empty:
  // 5 by 3 cells split at x = 2 into 2 by 3 and 3 by 3.
  if (y1 - y0 < x1 - x0) {
    node->axis = 0;
    const int m = (x0 + x1) / 2;
    node->left = buildNode(x0, y0, m, y1, depth + 1, progress);
    node->right = buildNode(m, y0, x1, y1, depth + 1, progress);
  } else {
    node->axis = 1;
    const int m = (y0 + y1) / 2;
    node->left = buildNode(x0, y0, x1, m, depth + 1, progress);
    node->right = buildNode(x0, m, x1, y1, depth + 1, progress);
  }
  for (const MinMaxNode* child : {node->left, node->right}) {
    if (!child) continue;
    node->min = std::min(node->min, child->min);
    node->max = std::max(node->max, child->max);
  }
  return node;
}

void DisplacementMap2d::queryRange(const float (&cu)[3], const float (&cv)[3], float boxU0, float boxV0, float boxU1,
                                   float boxV1, const MinMaxNode* node, int x0, int y0, int x1, int y1, float& lo,
                                   float& hi) const {
  // The outputs are overwritten, not extended; a caller joining several queries must merge them
  // itself.
  lo = 1e20f;
  hi = -1e20f;
  if (!node) return;
  // A node inside the triangle's bounding box counts whole, even where the triangle misses it, so
  // the range can be too wide but not too narrow.
  if (node->leaf || (boxU0 <= float(x0) && boxU1 >= float(x1) && boxV0 <= float(y0) && boxV1 >= float(y1))) {
    lo = node->min;
    hi = node->max;
    return;
  }
  const float* c = node->axis == 0 ? cu : cv;
  const int m = node->axis == 0 ? (x0 + x1) / 2 : (y0 + y1) / 2;
  // Corners exactly on the split need one side only, as both children include the samples there.
  const bool below = c[0] <= float(m) && c[1] <= float(m) && c[2] <= float(m);
  const bool above = c[0] >= float(m) && c[1] >= float(m) && c[2] >= float(m);
  auto left = [&](float& l, float& h) {
    if (node->axis == 0)
      queryRange(cu, cv, boxU0, boxV0, boxU1, boxV1, node->left, x0, y0, m, y1, l, h);
    else
      queryRange(cu, cv, boxU0, boxV0, boxU1, boxV1, node->left, x0, y0, x1, m, l, h);
  };
  auto right = [&](float& l, float& h) {
    if (node->axis == 0)
      queryRange(cu, cv, boxU0, boxV0, boxU1, boxV1, node->right, m, y0, x1, y1, l, h);
    else
      queryRange(cu, cv, boxU0, boxV0, boxU1, boxV1, node->right, x0, m, x1, y1, l, h);
  };
  if (below) {
    left(lo, hi);
  } else if (above) {
    right(lo, hi);
  } else {
    float l1, h1, l2, h2;
    left(l1, h1);
    right(l2, h2);
    lo = std::min(l1, l2);
    hi = std::max(h1, h2);
  }
}

// Scales the triangle's coordinates to cells in place, and its derivatives to match, so it must
// run once per triangle.
void DisplacementMap2d::setupTriangle(Map2dTriangle& t) const {
  t.map = const_cast<DisplacementMap2d*>(this);
  const float n = float(size);
  for (int k = 0; k < 3; ++k) {
    t.u[k] *= n;
    t.v[k] *= n;
    t.dPdu[k] = t.dPdu[k] / n;
    t.dPdv[k] = t.dPdv[k] / n;
  }
  const float minU = std::min({t.u[0], t.u[1], t.u[2]}), maxU = std::max({t.u[0], t.u[1], t.u[2]});
  const float minV = std::min({t.v[0], t.v[1], t.v[2]}), maxV = std::max({t.v[0], t.v[1], t.v[2]});
  // Floor keeps negative coordinates in the right tile: u = -0.25 is in tile -1. A corner exactly
  // at u = 1 already counts as tile 1.
  const int iu0 = int(std::floor(minU / n)), iu1 = int(std::floor(maxU / n));
  const int iv0 = int(std::floor(minV / n)), iv1 = int(std::floor(maxV / n));
  const bool oneTile = iu0 == iu1 && iv0 == iv1;
  if (settings.tight) {
    float lo = 1e20f, hi = -1e20f;
    for (int a = iu0; a <= iu1; ++a)
      for (int b = iv0; b <= iv1; ++b) {
        float cu[3], cv[3];
        for (int k = 0; k < 3; ++k) {
          // With n = 100, corners at 90, 110 and 120 become 90, 100, 100 in tile 0 and 0, 10, 20
          // in tile 1. This is no exact clip, but queryRange() depends only on the corners'
          // extents, which equal the bounding box cut to the tile.
          cu[k] = std::clamp(t.u[k] - float(a) * n, 0.0f, n);
          cv[k] = std::clamp(t.v[k] - float(b) * n, 0.0f, n);
        }
        float l, h;
        queryRange(cu, cv, std::min({cu[0], cu[1], cu[2]}), std::min({cv[0], cv[1], cv[2]}),
                   std::max({cu[0], cu[1], cu[2]}), std::max({cv[0], cv[1], cv[2]}), root, 0, 0, size, size, l, h);
        lo = std::min(lo, l);
        hi = std::max(hi, h);
      }
    t.minHeight = padLow(lo);
    t.maxHeight = padHigh(hi);
  }
  // No node below the root spans a tile border, so the start is the whole map.
  if (!oneTile) {
    t.box = rootBox();
    t.start = root;
    if (!settings.tight && root) {
      t.minHeight = root->min - 1e-6f;
      t.maxHeight = root->max + 1e-6f;
    }
    return;
  }
  // One tile: the smallest node whose rectangle holds the three corners.
  float cu[3], cv[3];
  for (int k = 0; k < 3; ++k) {
    cu[k] = t.u[k] - float(iu0) * n;
    cv[k] = t.v[k] - float(iv0) * n;
  }
  const MinMaxNode* node = root;
  int r[4] = {0, 0, size, size};  // u low, v low, u high, v high
  // With size 8, u in 5 .. 7 and v in 1 .. 3, the descent takes v below 4, then u above 4, and
  // stops at v = 2, which the corners straddle: the box is 4, 0, 8, 4.
  while (node && !node->leaf) {
    const int axis = node->axis;
    const float* c = axis == 0 ? cu : cv;
    const int m = (r[axis] + r[axis + 2]) / 2;
    if (c[0] <= float(m) && c[1] <= float(m) && c[2] <= float(m)) {
      if (!node->left) break;
      r[axis + 2] = m;
      node = node->left;
    } else if (c[0] >= float(m) && c[1] >= float(m) && c[2] >= float(m)) {
      if (!node->right) break;
      r[axis] = m;
      node = node->right;
    } else {
      break;
    }
  }
  // The narrowing requires size to fit in 16 signed bits.
  t.box = TexelBox{int16_t(r[0]), int16_t(r[1]), int16_t(r[2]), int16_t(r[3])};
  t.start = const_cast<MinMaxNode*>(node);
  // Without the tight setting the range is that of the whole start node, cheaper but often wider
  // than the queried one.
  if (!settings.tight && node) {
    t.minHeight = padLow(node->min);
    t.maxHeight = padHigh(node->max);
  }
}

void DisplacementMap2d::clear() {
  // Swapping with an empty vector releases the memory, which clear() on the vector would keep.
  std::vector<float>().swap(samples);
  size = 0;
  {
    SpinCriticalSectionLock guard(nodes.criticalSection());
    // Triangles set up earlier point into these nodes and must be set up again after a rebuild.
    nodes.clear();
  }
  root = nullptr;
  aborted = false;
}

}  // namespace NUtils
