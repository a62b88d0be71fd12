// The adaptive sample mask: one bit per pixel marking the pixels whose neighbourhood still varies
// more than the noise threshold allows for their sample count, and the runs in which the image
// buffer hands the marked pixels out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plugins/engines/rt/subsamples.h"

namespace NUtils {

// A pixel position of the sample orders: x, then y.
struct RTPoint16 {
  uint16_t x, y;
  bool operator==(const RTPoint16&) const = default;
};

// One encoded run. Bit-field form: word 0 = n | 0x80000000, then one bit per position; list form:
// word 0 = the positions scanned, then the offset of each marked position from the run's start.
struct PixelRun {
  std::vector<uint32_t> words;
  uint32_t bytes = 0;   // the run's size: ceil(n / 8) + 4 (bit field) or 4 (k + 1) (list)
  uint32_t span = 0;    // positions covered or scanned
  uint32_t marked = 0;  // marked positions in the run
};

class SampleMask {
 public:
  SampleMask() = default;
  SampleMask(const SampleMask& other);
  SampleMask& operator=(const SampleMask&) = delete;

  // The mask of the top-left width x height pixels of an accumulation image; without storage
  // (size width x height, nothing marked) when the image does not hold those pixels.
  static std::unique_ptr<SampleMask> build(const SubSamplesBuffer<RTBufferColor>& image, uint16_t width,
                                           uint16_t height, float thresholdSquared);

  // One bit per listed position, in list order: bit i = the old bit of pixel order[i].
  void remapToOrder(const std::vector<RTPoint16>& order, uint16_t newWidth);
  void release();
  // Unmarked positions from start (modulo the size) to the next marked one; the size when none.
  uint32_t firstMarkedFrom(uint32_t start) const;
  // A run from `start` for n marked positions covering at most `spanLimit` positions: the bit field
  // of min(n, spanLimit) positions when a quarter of them are marked, else the list of the marked
  // positions found within eight turns of the mask and the limit. A list that found one ends at its
  // last marked position, so the unmarked ones behind it are left to the next run's skip.
  PixelRun encodeRun(uint32_t start, uint32_t n, uint32_t spanLimit = UINT32_MAX) const;

  bool bit(uint32_t i) const { return (m_bits[i >> 5] >> (i & 31)) & 1u; }
  bool hasStorage() const { return !m_bits.empty(); }
  uint32_t size() const { return m_size; }
  uint16_t width() const { return uint16_t(m_width); }
  uint32_t marked() const { return m_marked; }
  const uint32_t* bits() const { return m_bits.empty() ? nullptr : m_bits.data(); }

 private:
  void set(uint32_t i) { m_bits[i >> 5] |= 1u << (i & 31); }

  std::vector<uint32_t> m_bits;
  uint32_t m_size = 0;
  uint32_t m_width = 0;
  uint32_t m_marked = 0;
};

}  // namespace NUtils
