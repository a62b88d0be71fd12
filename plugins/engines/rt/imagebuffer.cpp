/*
 * Builds the two visiting orders of the progressive sampler and maps a running sample index to its
 * level. allocate passes the size fields to buildSampleOrders, which fills both curve orders and
 * the level table, and then replaces the jitter arrays and window images. levelOf reads that table
 * together with the width and height fields, so the orders must have been built for the same size
 * beforehand.
 */
#include "plugins/engines/rt/imagebuffer.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "sdk/utils/memory.h"

namespace NUtils {
namespace {

// Turn maps of the curve recursion; directions 0 = x - 1, 1 = x + 1, 2 = y - 1, 3 = y + 1.
int turnA(int d) {
  static const int map[4] = {3, 2, 0, 1};
  return d >= 0 && d < 4 ? map[d] : 3;
}
int turnB(int d) {
  static const int map[4] = {2, 3, 1, 0};
  return d >= 0 && d < 4 ? map[d] : 3;
}

// Walks the curve; every point inside the filter rectangle is appended.
struct HilbertWalk {
  uint16_t x = 0, y = 0;
  int width, height;
  std::vector<RTPoint16>& points;

  void emit() {
    if (x < width && y < height) points.push_back({x, y});
  }
  void move(int direction) {
    switch (direction) {
      case 0: x = uint16_t(x - 1); break;
      case 1: x = uint16_t(x + 1); break;
      case 2: y = uint16_t(y - 1); break;
      case 3: y = uint16_t(y + 1); break;
      default: return;
    }
    emit();
  }
  // turnB undoes turnA, so for direction d kind 1 runs along turnA(d), d, turnB(d) and kind 2
  // along turnB(d), d, turnA(d), two mirrored U shapes. Kind 0 moves one point at any level above
  // 0 and so joins the sub-squares. step(1, 2, 2) moves y + 1, x + 1, y - 1.
  void step(int direction, int level, int kind) {
    if (level == 0) return;
    const int L = level - 1;
    if (kind == 1) {
      const int d1 = turnA(direction);
      step(d1, L, 2);
      step(d1, L, 0);
      const int d2 = turnB(d1);
      step(d2, L, 1);
      step(d2, L, 0);
      step(d2, L, 1);
      const int d3 = turnB(d2);
      step(d3, L, 0);
      step(d3, L, 2);
    } else if (kind == 2) {
      const int e1 = turnB(direction);
      step(e1, L, 1);
      step(e1, L, 0);
      const int e2 = turnA(e1);
      step(e2, L, 2);
      step(e2, L, 0);
      step(e2, L, 2);
      const int e3 = turnA(e2);
      step(e3, L, 0);
      step(e3, L, 1);
    } else {
      move(direction);
    }
  }
};

int sideExponent(int n) {
  int k = 0;
  while ((1 << k) < n) k++;
  return k;
}

}  // namespace

std::vector<RTPoint16> hilbertOrder(int k, int width, int height) {
  std::vector<RTPoint16> points;
  points.reserve(size_t(std::max(width, 0)) * size_t(std::max(height, 0)));
  // The walk crosses the whole square and drops points outside the rectangle, so kept neighbours
  // can be apart: 3 x 2 tiles go from (0, 1) straight to (2, 1).
  HilbertWalk walk{0, 0, width, height, points};
  walk.emit();
  walk.step(1, k + 1, 2);
  return points;
}

RTImageBuffer::RTImageBuffer() : passStartTicks(tickCount()) {}

RTImageBuffer::~RTImageBuffer() {
  freeJitter();
  windowImage.reset();
  windowImage2.reset();
  separateWindow = 0;
  SpinCriticalSectionLock hold(lock);
  sampleMask.reset();
  sampleMask2.reset();
}

void RTImageBuffer::freeJitter() {
  alignedFree(jitterX);
  alignedFree(jitterY);
  jitterX = jitterY = nullptr;
  jitterThreads = 0;
}

void RTImageBuffer::buildSampleOrders(int w, int h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  if (w > 65535 || h > 65535) throw std::invalid_argument("image sides are at most 65535 pixels");
  const int tilesX = tileCount(w), tilesY = tileCount(h);
  pixelOrder = hilbertOrder(sideExponent(std::max(w, h)), w, h);
  tileOrder = hilbertOrder(sideExponent(std::max(tilesX, tilesY)), tilesX, tilesY);
  for (uint32_t i = 0; i <= 64; i++) levelStart[i] = i * uint64_t(tileOrder.size());
}

std::optional<RTImageBuffer::SampleLevel> RTImageBuffer::levelOf(uint64_t s) const {
  const uint64_t top = levelStart[64];
  if (s < top) {
    int level = 63;
    while (level > 0 && levelStart[level] > s) level--;
    return SampleLevel{uint64_t(level), std::min<uint64_t>(levelStart[level], s), levelStart[level + 1]};
  }
  const uint64_t area = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
  if (area == 0) return std::nullopt;
  // With 17 x 9 pixels and top = 384, s = 600 is 216 past top: 216 % 153 = 63 gives begin 537,
  // level 65 and end 690.
  const uint64_t begin = s - (s - top) % area;
  return SampleLevel{64 + (s - top) / area, begin, begin > UINT64_MAX - area ? UINT64_MAX : begin + area};
}

void RTImageBuffer::allocate(int renderThreads) {
  // This runs first because it can throw; the old orders, jitter arrays and window images are then
  // still in place.
  buildSampleOrders(width, height);
  freeJitter();
  const size_t bytes = size_t(std::max(renderThreads, 0)) * 256;
  if (bytes) {
    jitterX = static_cast<float*>(alignedMalloc(bytes));
    jitterY = static_cast<float*>(alignedMalloc(bytes));
    // The count stays 0 unless both arrays were obtained.
    if (jitterX && jitterY) jitterThreads = std::max(renderThreads, 0);
  }
  windowImage.reset();
  windowImage2.reset();
  if (separateWindow) {
    const size_t size = size_t(width) * size_t(height) * 3;
    windowImage = std::make_unique<uint8_t[]>(size);
    // Unlike windowImage, this one starts with indeterminate bytes.
    windowImage2 = std::make_unique_for_overwrite<uint8_t[]>(size);
  }
}

}  // namespace NUtils
