/*
 * Turns a render-data packet into the camera samples a thread traces. decodePacket first checks
 * the whole packet, then lets a Decoder walk the running sample index from the packet's first
 * sample: over the skipped run, then over the uniform count or the adaptive block. For each
 * position the Decoder finds the level, looks the tile or pixel up in the image's orders and
 * writes one sample per requested sample number, or counts the position as skipped. The Decoder
 * does not check the capacity itself and relies on the checks made before it.
 */
#include "plugins/engines/rt/imagesamples.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "plugins/engines/rt/imagebuffer.h"
#include "plugins/engines/rt/quasirandom.h"
#include "plugins/engines/rt/subsamples.h"

namespace NUtils {

namespace {

// Top bit of an adaptive block's first word. When set, the other 31 bits give the number of
// positions in the bitmap that follows; when clear, the block is a list of 32-bit offsets whose
// length comes from the block size.
constexpr uint32_t kBitmapForm = 0x80000000u;

uint32_t readWord(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

class Decoder {
 public:
  Decoder(const RTImageBuffer& image, const RenderDataPacket& packet, ImageSample* samples, double* xs, double* ys,
          SampleStatistics& statistics)
      : m_image(image),
        m_header(packet.header),
        m_samples(samples),
        m_xs(xs),
        m_ys(ys),
        m_spp(packet.word(kPacketSamplesPerPixel)),
        m_x0(uint32_t(std::max(image.originX, 0))),
        m_y0(uint32_t(std::max(image.originY, 0))),
        m_skipped(statistics.skippedPerLevel) {}

  uint64_t emitted() const { return m_emitted; }

  // The running index of the next position; the level is found again once it passes its end.
  void enter(uint64_t s) {
    if (!m_hasLevel || s >= m_levelEnd || s < m_levelBegin) findLevel(s);
    m_index = s - m_levelBegin;
  }

  // Splits the run at level ends so that each level gets its own share, and advances the caller's
  // index. With 6 tiles, s = 4 and k = 5 add 2 to level 0 and 3 to level 1, leaving s at 9.
  void countSkipped(uint64_t& s, uint64_t k) {
    while (k > 0) {
      findLevel(s);
      const uint64_t segment = std::min(k, m_levelEnd - s);
      m_skipped[levelKey()] += uint32_t(segment);
      s += segment;
      k -= segment;
    }
  }

  // Counts for the level found by the last enter, which therefore has to come first; emitSamples
  // depends on it in the same way.
  void skipOne() { m_skipped[levelKey()] += 1; }

  void emitSamples() {
    uint32_t px, py;
    if (m_level < 64) {
      if (m_index >= m_image.tileOrder.size()) return;
      const RTPoint16 tile = m_image.tileOrder[size_t(m_index)];
      px = 8u * tile.x + uint32_t(tileSamplePosition(int(m_level), 0));
      py = 8u * tile.y + uint32_t(tileSamplePosition(int(m_level), 1));
    } else {
      if (m_index >= m_image.pixelOrder.size()) return;
      const RTPoint16 p = m_image.pixelOrder[size_t(m_index)];
      px = p.x;
      py = p.y;
    }
    const uint32_t hash = hashPixel(int(px), int(py));
    // All tile levels share the numbers from 0, as together they are the first pass; each pixel
    // level continues after it. With 4 samples per pixel, level 64 uses 4 to 7 and level 65 uses 8
    // to 11.
    const uint32_t firstNumber = m_level < 64 ? 0u : uint32_t((m_level - 63) * m_spp);
    for (uint32_t j = 0; j < m_spp; j++) {
      ImageSample& sample = m_samples[m_emitted];
      sample = ImageSample{};
      sample.sampleNumber = firstNumber + j;
      sample.pixelHash = hash;
      sample.level = uint32_t(levelKey());
      float u, v;
      getQuasiRandomSample2D(hash, sample.sampleNumber, 0, 0, u, v);
      // Keeps the offset below 1, so that the sample stays on its own pixel.
      if (u >= 1.0f) u -= 1.0f;
      if (v >= 1.0f) v -= 1.0f;
      sample.x = onPixel(px + m_x0, u);
      sample.y = onPixel(py + m_y0, v);
      sample.random = getQuasiRandomSampleF(hash, sample.sampleNumber, 797, 0, 1);
      sample.header = m_header;
      m_xs[m_emitted] = sample.x;
      m_ys[m_emitted] = sample.y;
      m_emitted++;
    }
  }

 private:
  // The pixel coordinate plus its offset, or the coordinate alone when the sum rounds onto the
  // next pixel.
  static double onPixel(uint32_t coordinate, float offset) {
    // Floats near 65535 are 1/256 apart, so 65535 + 0.9999 rounds to 65536; the sample then falls
    // back to 65535 exactly.
    const float sum = float(coordinate) + offset;
    return double(uint32_t(sum) == coordinate ? sum : float(coordinate));
  }

  // Levels are 64-bit but the statistics map has int keys, so very high levels share the last key.
  int levelKey() const { return int(std::min<uint64_t>(m_level, INT_MAX)); }

  void findLevel(uint64_t s) {
    m_hasLevel = true;
    // The caller refuses images without pixels before any index reaches the pixel levels.
    const RTImageBuffer::SampleLevel level = m_image.levelOf(s).value_or(RTImageBuffer::SampleLevel{64, s, s});
    m_level = level.level;
    m_levelBegin = level.begin;
    m_levelEnd = level.end;
  }

  const RTImageBuffer& m_image;
  const uint8_t* m_header;
  ImageSample* m_samples;
  double* m_xs;
  double* m_ys;
  const uint32_t m_spp;
  const uint32_t m_x0, m_y0;
  std::map<int, uint32_t>& m_skipped;
  bool m_hasLevel = false;
  uint64_t m_level = 0, m_levelBegin = 0, m_levelEnd = 0, m_index = 0;
  uint64_t m_emitted = 0;
};

// Bits are read from the lowest upwards, after the 4-byte first word: k = 10 is bit 2 of byte 5.
bool bitSet(const uint8_t* block, uint64_t k) { return (block[4 + (k >> 3)] >> (k & 7)) & 1u; }

// Checks an adaptive block before it is walked and counts its marked positions.
const char* checkSampleBlock(const uint8_t* block, uint32_t bytes, uint64_t area, uint64_t& marked) {
  marked = 0;
  if (bytes < 4) return "the packet's sample block is shorter than its first word";
  const uint32_t first = readWord(block);
  if (first & kBitmapForm) {
    const uint64_t n = first & ~kBitmapForm;
    // Ten positions need 4 + 2 = 6 bytes. n is 64-bit, so the rounding up cannot overflow.
    if (4 + (n + 7) / 8 > bytes) return "the packet's sample bitmap runs past its block";
    for (uint64_t k = 0; k < n; k++) marked += bitSet(block, k);
    return nullptr;
  }
  const uint32_t count = bytes / 4 - 1;
  const uint64_t limit = 8 * area;
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t offset = readWord(block + 4 + 4 * i);
    if (offset >= limit) return "an offset of the packet's sample list lies beyond the mask's scan limit";
    // Entry i lies at byte 4 + 4 * i, so 4 * i is the entry before it. Equal offsets are refused
    // too, because the walk in decodePacket matches one entry per position and takes the last as
    // the largest.
    if (i > 0 && offset <= readWord(block + 4 * i)) return "the offsets of the packet's sample list do not increase";
  }
  marked = count;
  return nullptr;
}

}  // namespace

void sampleDepthLimits(const ImageSample* sample, int& traceDepth, int& giDepth) {
  const RTTraceSettings defaults;
  traceDepth = defaults.traceDepth;
  giDepth = defaults.giDepth;
  if (!sample || !sample->header) return;
  uint32_t word;
  std::memcpy(&word, sample->header + 4 * kPacketDepths, 4);
  // A word of 0x0503 gives trace depth 5 and GI depth 3.
  traceDepth = int((word >> 8) & 255);
  giDepth = int(word & 255);
}

bool packetSampleCount(const RenderDataPacket& packet, uint64_t& count) {
  count = 0;
  if (!packet.header) return true;
  // Widening both factors first keeps the product of two 32-bit words from wrapping before it is
  // compared.
  const uint64_t product = uint64_t(packet.word(kPacketTraceCount)) * uint64_t(packet.word(kPacketSamplesPerPixel));
  if (product > kMaxPacketSamples) return false;
  count = product;
  return true;
}

DecodeResult decodePacket(const RTImageBuffer& image, ImageSample* samples, uint64_t capacity, double* xs,
                          double* ys, const RenderDataPacket& packet, SampleStatistics& statistics) {
  DecodeResult result;
  if (!samples || !packet.header) return result;
  const uint64_t spp = packet.word(kPacketSamplesPerPixel);
  const uint64_t area = uint64_t(std::max(image.width, 0)) * uint64_t(std::max(image.height, 0));
  const uint64_t skip = packet.word64(kPacketSkip);
  const uint8_t* block = packet.sampleBlockBytes ? packet.sampleBlock() : nullptr;
  const uint64_t count = packet.word64(kPacketSampleCount);
  uint64_t positions = count;
  if (block) {
    // A block replaces the packet's sample count: positions becomes the number of marked
    // positions.
    if ((result.error = checkSampleBlock(block, packet.sampleBlockBytes, area, positions))) return result;
  }
  if (area == 0 && (skip > 0 || positions > 0)) {
    result.error = "the packet names samples of an image without pixels";
    return result;
  }
  if (skip >= 8 * area && skip > 0) {
    result.error = "the packet's skip lies beyond the mask's scan limit";
    return result;
  }
  if (spp == 0 && positions > 0) {
    result.error = "the packet asks for no samples per pixel";
    return result;
  }
  // Dividing avoids an overflow of positions * spp. A capacity of 10 at 4 samples per pixel admits
  // 2 positions.
  if (spp > 0 && positions > capacity / spp) {
    result.error = "the packet names more samples than its sample array holds";
    return result;
  }

  // Level 0 gets an entry even when nothing is skipped; this comes after the checks so that a
  // refused packet leaves the statistics alone.
  if (statistics.skippedPerLevel.find(0) == statistics.skippedPerLevel.end()) statistics.skippedPerLevel[0] = 0;
  Decoder decoder(image, packet, samples, xs, ys, statistics);
  uint64_t s = packet.word64(kPacketFirstSample);
  decoder.countSkipped(s, skip);
  if (block) {
    const uint32_t first = readWord(block);
    const bool bitmap = first & kBitmapForm;
    const uint64_t listed = bitmap ? 0 : packet.sampleBlockBytes / 4 - 1;
    // A list is walked up to its last offset. Offsets 2 and 5 walk 6 positions: 2 and 5 emit
    // samples, while 0, 1, 3 and 4 count as skipped. An empty list walks none.
    const uint64_t walk = bitmap ? uint64_t(first & ~kBitmapForm) : listed ? uint64_t(readWord(block + 4 * listed)) + 1 : 0;
    uint64_t next = 0;  // the next listed offset's index
    for (uint64_t k = 0; k < walk; k++) {
      bool markedHere;
      if (bitmap) {
        markedHere = bitSet(block, k);
      } else {
        // next stays within the list, because the last entry matches at the final k and the loop
        // ends there.
        markedHere = readWord(block + 4 + 4 * next) == k;
        if (markedHere) next++;
      }
      decoder.enter(s++);
      if (markedHere) {
        decoder.emitSamples();
      } else {
        decoder.skipOne();
      }
    }
  } else {
    for (uint64_t i = 0; i < count; i++) {
      decoder.enter(s++);
      decoder.emitSamples();
    }
  }
  result.emitted = decoder.emitted();
  statistics.sampledPixels = spp ? result.emitted / spp : 0;
  return result;
}

}  // namespace NUtils
