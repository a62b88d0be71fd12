// Sub-sample buffers: one image of one sampling level, either one element per pixel or one element
// per 8 x 8 tile, behind a 16-byte header that the viewer link also places in shared memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/math/color.h"

namespace NUtils {

class RTReadyEvent;

// The accumulation record of one pixel (56 bytes): sums, sample count, the per-channel range and,
// in the record's last four bytes, the sum of the samples' alphas.
struct RTBufferColor {
  double sum[3];
  uint32_t count;
  float minimum[3];
  float maximum[3];
  float alphaSum;

  void clear();
  // Adds one sample (opaque unless its alpha is given): sums in double precision, the range per
  // channel.
  void add(const Color& c, float alpha = 1.0f);
  // The mean alpha (0 for no samples).
  float alpha() const { return count ? alphaSum / float(count) : 0.0f; }
};
static_assert(sizeof(RTBufferColor) == 56, "the accumulation record is 56 bytes");

// One sample as the render threads deliver it (16 bytes); its alpha travels beside it.
struct RTSample {
  uint16_t x, y;
  float r, g, b;
};
static_assert(sizeof(RTSample) == 16, "a delivered sample is 16 bytes");

// The bytes of a sample list: a 16-byte head (the slot's dropped count, 64-bit; the slot code;
// the flags byte; six zero bytes), then 16 bytes an entry (an RTSample: x and y as 16 bits, r, g,
// b as floats), little-endian. With kSampleListAlphas in the flags byte the entries' alphas
// follow them, a float each; a list without it holds opaque samples.
inline constexpr size_t kSampleListHead = 16;
inline constexpr size_t kSampleListEntry = 16;
inline constexpr size_t kSampleListFlags = 9;
inline constexpr uint8_t kSampleListAlphas = 1;
inline constexpr size_t sampleListLength(size_t entries) {
  return kSampleListHead + (kSampleListEntry + sizeof(float)) * entries;
}

// A colour element holding this red value was not computed.
inline constexpr float kEmptySample = -1e18f;

// The 16-byte header of a sub-sample buffer. validCount is the number of samples the buffer
// expects, progress the number it has received; bit 0 of flags marks an armed (or, in shared
// memory, an initialised) buffer.
struct SubSamplesHeader {
  uint16_t width;
  uint16_t height;
  uint32_t validCount;
  uint32_t progress;
  uint32_t flags;
};
static_assert(sizeof(SubSamplesHeader) == 16, "the sub-sample header is 16 bytes");

// The position (0 to 7 on each axis) inside every 8 x 8 tile of the sample that a tile level
// places there; it depends only on the low six bits of the level: x = 4 b0 + 2 b2 + b4,
// y = 4 b1 + 2 b3 + b5. Levels 0 to 63 cover the 64 positions once.
inline int tileSamplePosition(int level, int axis) {
  const unsigned l = unsigned(level) >> (axis ? 1 : 0);
  return int(4 * (l & 1) + 2 * ((l >> 2) & 1) + ((l >> 4) & 1));
}
inline void addTileSamplePosition(int level, int& x, int& y) {
  x += tileSamplePosition(level, 0);
  y += tileSamplePosition(level, 1);
}

// Number of 8 x 8 tiles over n pixels, ceil(n * 0.125) in single precision.
int tileCount(int pixels);

template <class T>
class SubSamplesBuffer {
 public:
  SubSamplesBuffer(int level, RTReadyEvent* readyEvent) : m_readyEvent(readyEvent), m_level(level) {}
  virtual ~SubSamplesBuffer();
  SubSamplesBuffer(const SubSamplesBuffer&) = delete;
  SubSamplesBuffer& operator=(const SubSamplesBuffer&) = delete;

  // (Re)creates header and elements for a width x height image at a level (below 1: per pixel,
  // otherwise per tile). The elements are not initialised. False when an allocation failed.
  virtual bool init(int width, int height, int level);
  // A plain buffer cannot attach to an existing one.
  virtual bool attach() { return false; }
  // Arms the buffer for a new pass: progress 0, flags bit 0 set.
  virtual void reset();
  virtual void release();

  // Fills the header's width, height and validCount and sets count.
  void computeLayout(int width, int height, int level);

  // Every element as not computed (colour elements).
  void fillEmpty();
  // Every record empty: sums 0, count 0, minimum 1e18, maximum 0 (record elements).
  void clearRecords();

  uint32_t count() const { return m_count; }
  T* elements() { return m_elements; }
  const T* elements() const { return m_elements; }
  SubSamplesHeader* header() { return m_header; }
  const SubSamplesHeader* header() const { return m_header; }
  RTReadyEvent* readyEvent() const { return m_readyEvent; }
  int level() const { return m_level; }

 protected:
  // Elements counted by the header (width x height).
  uint32_t headerCells() const { return m_header ? uint32_t(m_header->width) * m_header->height : 0; }

  uint32_t m_count = 0;
  T* m_elements = nullptr;
  RTReadyEvent* m_readyEvent;
  SubSamplesHeader* m_header = nullptr;
  int m_level;
};

extern template class SubSamplesBuffer<Color>;
extern template class SubSamplesBuffer<RTBufferColor>;

}  // namespace NUtils
