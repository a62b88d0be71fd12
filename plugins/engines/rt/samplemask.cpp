/*
 * Finds the pixels of an accumulation image whose colour range over the 3 x 3 neighbourhood is
 * wide for their sample count, and packs them into runs. build fills the bits row by row,
 * remapToOrder rearranges them to follow a list of pixels, and firstMarkedFrom and encodeRun walk
 * the positions from a start, wrapping at the size. An empty bit vector means nothing is marked
 * even when the size is not zero, so the walks test for it before calling bit.
 */
#include "plugins/engines/rt/samplemask.h"

#include <algorithm>

namespace NUtils {

SampleMask::SampleMask(const SampleMask& other)
    : m_bits(other.m_bits), m_size(other.m_size), m_width(other.m_width), m_marked(other.m_marked) {}

std::unique_ptr<SampleMask> SampleMask::build(const SubSamplesBuffer<RTBufferColor>& image, uint16_t width,
                                              uint16_t height, float thresholdSquared) {
  auto mask = std::make_unique<SampleMask>();
  mask->m_size = uint32_t(width) * height;
  mask->m_width = width;
  const SubSamplesHeader* header = image.header();
  const int W = header ? header->width : 0, H = header ? header->height : 0;
  // The mask must lie inside the image, not only fit its record count.
  if (!header || !image.elements() || mask->m_size > image.count() || width > W || height > H) return mask;
  mask->m_bits.assign((mask->m_size + 31) / 32, 0u);
  const RTBufferColor* records = image.elements();
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      float lo[3], hi[3];
      const RTBufferColor& own = records[x + y * W];
      std::copy(own.minimum, own.minimum + 3, lo);
      std::copy(own.maximum, own.maximum + 3, hi);
      // The neighbourhood is clipped to the image, not to the mask, and records are indexed by the
      // image's row length W.
      for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, H - 1); ny++) {
        for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, W - 1); nx++) {
          const RTBufferColor& r = records[nx + ny * W];
          for (int c = 0; c < 3; c++) {
            lo[c] = std::min(lo[c], r.minimum[c]);
            hi[c] = std::max(hi[c], r.maximum[c]);
          }
        }
      }
      const float dr = hi[0] - lo[0], dg = hi[1] - lo[1], db = hi[2] - lo[2];
      const float contrast = dr * dr + dg * dg + db * db;
      const uint64_t n = own.count;
      // n (n + 2) + 1 is (n + 1) squared, which matches the squared range without a root: for n =
      // 3 the factor is 16, so the range must reach 4 thresholds.
      if (contrast >= float(n * (n + 2) + 1) * thresholdSquared) {
        mask->set(uint32_t(x) + uint32_t(y) * width);
        mask->m_marked++;
      }
    }
  }
  return mask;
}

void SampleMask::remapToOrder(const std::vector<RTPoint16>& order, uint16_t newWidth) {
  std::vector<uint32_t> bits((order.size() + 31) / 32, 0u);
  uint32_t marked = 0;
  for (size_t i = 0; i < order.size(); i++) {
    // This needs the old width, so m_width changes after the loop. An index past the old size
    // gives a clear bit, and a pixel listed twice counts twice.
    const uint32_t old = uint32_t(order[i].x) + uint32_t(order[i].y) * m_width;
    if (old < m_size && !m_bits.empty() && bit(old)) {
      bits[i >> 5] |= 1u << (i & 31);
      marked++;
    }
  }
  m_bits = std::move(bits);
  m_size = uint32_t(order.size());
  m_width = newWidth;
  m_marked = marked;
}

void SampleMask::release() { m_bits.clear(); }

uint32_t SampleMask::firstMarkedFrom(uint32_t start) const {
  if (m_size == 0 || m_bits.empty()) return m_size;
  for (uint32_t k = 0; k < m_size; k++) {
    // The sum is made in 64 bits, as start + k could wrap at 32.
    if (bit(uint32_t((uint64_t(start) + k) % m_size))) return k;
  }
  return m_size;
}

PixelRun SampleMask::encodeRun(uint32_t start, uint32_t n, uint32_t spanLimit) const {
  PixelRun run;
  const bool any = m_size > 0 && !m_bits.empty();
  const uint32_t w = std::min(n, spanLimit);
  uint32_t m = 0;
  if (any) {
    for (uint32_t k = 0; k < w; k++) m += bit(uint32_t((uint64_t(start) + k) % m_size));
  }
  if (w > 0 && float(m) / float(w) >= 0.25f) {
    run.words.assign(1 + (w + 31) / 32, 0u);
    run.words[0] = w | 0x80000000u;
    for (uint32_t k = 0; k < w; k++) {
      if (bit(uint32_t((uint64_t(start) + k) % m_size))) run.words[1 + (k >> 5)] |= 1u << (k & 31);
    }
    // The size counts the bits in use, not the padded words: w = 40 takes three words but 9 bytes.
    run.bytes = (w + 7) / 8 + 4;
    run.span = w;
    run.marked = m;
    return run;
  }
  run.words.push_back(0);
  uint64_t k = 0;
  if (any) {
    const uint64_t limit = std::min<uint64_t>(8ull * m_size, spanLimit);
    for (; run.words.size() - 1 < n && k < limit; k++) {
      if (bit(uint32_t((start + k) % m_size))) run.words.push_back(uint32_t(k));
    }
  }
  // The decoder walks a list up to its last offset: positions past it are not covered.
  if (run.words.size() > 1) k = uint64_t(run.words.back()) + 1;
  run.words[0] = uint32_t(k);
  run.span = uint32_t(k);
  run.marked = uint32_t(run.words.size() - 1);
  run.bytes = 4 * uint32_t(run.words.size());
  return run;
}

}  // namespace NUtils
