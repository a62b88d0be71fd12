/*
 * Keeps the per-pixel accumulation records and lays out the sample buffers of one sampling level.
 * init() allocates the header, has computeLayout() fill in the sizes and then allocates that many
 * elements. The elements hold no defined samples until fillEmpty() or clearRecords() runs, and
 * reset() arms the header for a pass.
 */
#include "plugins/engines/rt/subsamples.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

namespace NUtils {

void RTBufferColor::clear() {
  sum[0] = sum[1] = sum[2] = 0.0;
  count = 0;
  // Starting this high lets the first ordinary sample set the minimum.
  minimum[0] = minimum[1] = minimum[2] = 1e18f;
  maximum[0] = maximum[1] = maximum[2] = 0.0f;
  alphaSum = 0.0f;
}

void RTBufferColor::add(const Color& c, float alpha) {
  const float v[3] = {c.r, c.g, c.b};
  for (int i = 0; i < 3; i++) {
    sum[i] += double(v[i]);
    minimum[i] = std::min(minimum[i], v[i]);
    maximum[i] = std::max(maximum[i], v[i]);
  }
  alphaSum += alpha;
  count++;
}

// A started tile counts as a whole one: 16 pixels give 2 tiles, 17 give ceil(2.125) = 3.
int tileCount(int pixels) { return int(std::ceil(float(pixels) * 0.125f)); }

template <class T>
SubSamplesBuffer<T>::~SubSamplesBuffer() {
  // Derived parts are already gone here, so a subclass that points these at memory not made with
  // new must null them first.
  delete m_header;
  delete[] m_elements;
  m_header = nullptr;
  m_elements = nullptr;
  m_count = 0;
}

template <class T>
bool SubSamplesBuffer<T>::init(int width, int height, int level) {
  release();
  m_level = level;
  bool ok = false;
  m_header = new (std::nothrow) SubSamplesHeader{};
  if (m_header) {
    // Writes through m_header and sets m_count, so it belongs between the two allocations.
    computeLayout(width, height, level);
    m_elements = new (std::nothrow) T[m_count ? m_count : 1];
    ok = m_elements != nullptr;
  }
  if (!ok) release();
  return ok;
}

template <class T>
void SubSamplesBuffer<T>::reset() {
  if (!m_header) return;
  m_header->progress = 0;
  m_header->flags |= 1u;
}

template <class T>
void SubSamplesBuffer<T>::release() {
  delete m_header;
  delete[] m_elements;
  m_header = nullptr;
  m_elements = nullptr;
  m_count = 0;
}

template <class T>
void SubSamplesBuffer<T>::computeLayout(int width, int height, int level) {
  // The header stores 16-bit sizes; with this limit the per-pixel product still fits 32 bits.
  width = std::clamp(width, 0, 65535);
  height = std::clamp(height, 0, 65535);
  if (level < 1) {
    m_header->width = uint16_t(width);
    m_header->height = uint16_t(height);
    m_count = m_header->validCount = uint32_t(width) * uint32_t(height);
    return;
  }
  const int tx = tileCount(width), ty = tileCount(height);
  const int n = tx * ty;
  const int rx = width % 8, ry = height % 8;
  const int px = tileSamplePosition(level, 0), py = tileSamplePosition(level, 1);
  int cx = 0, cy = 0, corner = 0;
  // Partial tiles of the right column and the bottom row whose sample lies beyond the image.
  if (rx != 0 && ty >= 2 && px >= rx) cx = ty - 1;
  if (ry != 0 && tx >= 2 && py >= ry) cy = tx - 1;
  // The corner tile is in both the right column and the bottom row, so it is left out of cx and cy
  // and subtracted once. For 20 x 17 at level 1 there are 3 x 3 tiles with the sample at (4, 0):
  // column x = 20 lies outside, cx = 2, corner = 1 and validCount = 6.
  if (n >= 1 && ((rx != 0 && px >= rx) || (ry != 0 && py >= ry))) corner = 1;
  m_header->width = uint16_t(tx);
  m_header->height = uint16_t(ty);
  m_header->validCount = uint32_t(n - cx - cy - corner);
  m_count = uint32_t(n);
}

template <class T>
void SubSamplesBuffer<T>::fillEmpty() {
  if constexpr (std::is_same_v<T, Color>) {
    if (!m_elements) return;
    // The smaller of the two counts keeps the loop inside the allocation even if the header's
    // sizes have changed since.
    const uint32_t n = std::min(headerCells(), m_count);
    for (uint32_t i = 0; i < n; i++) m_elements[i] = Color(kEmptySample, kEmptySample, kEmptySample);
  }
}

template <class T>
void SubSamplesBuffer<T>::clearRecords() {
  if constexpr (std::is_same_v<T, RTBufferColor>) {
    if (!m_elements) return;
    const uint32_t n = std::min(headerCells(), m_count);
    for (uint32_t i = 0; i < n; i++) m_elements[i].clear();
  }
}

// The header declares these two extern, so this is where their members are generated; another
// element type would need its own line.
template class SubSamplesBuffer<Color>;
template class SubSamplesBuffer<RTBufferColor>;

}  // namespace NUtils
