// The distributed-rendering block of a region: its rectangle and the pixels of every channel, and
// the host stamp that marks the bucket channel with the machine that rendered the region.
//
// Layout, little-endian: the mark 0x0F000001, 32 bytes of host name, x0, y0, x1, y1, the channel
// count n, then per channel its element type and, when it has a buffer, width * height elements.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "sdk/region/region_data.h"
#include "sdk/utils/debug.h"
#include "sdk/utils/pixels.h"
#include "sdk/utils/textbitmap.h"

static_assert(std::endian::native == std::endian::little, "blocks are written in the machine's byte order");

namespace NUtils {

namespace {

void put32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t get32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint32_t hostHash(const char* name) {
  uint32_t a = 0, h = 0x71E0FC17u;
  for (const char* p = name; *p; p++) {
    const uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    a = (a << 8) | c;
    h = (h ^ ((a << 3) | (a >> 7))) * (a + 0x2370CEFCu) + 0x7761001Fu;
  }
  return h;
}

Color hostColor(const char* name) {
  const uint32_t h = hostHash(name);
  const float hue = static_cast<float>(h & 0xFFFF) * 0.0054931640625f / 60.0f;
  const int s = std::clamp(static_cast<int>(std::floor(hue)), 0, 5);
  const float f = hue - static_cast<float>(s);
  const float v = 0.18f;
  switch (s) {
    case 0: return Color(v, f * v, 0.0f);
    case 1: return Color((1.0f - f) * v, v, 0.0f);
    case 2: return Color(0.0f, v, f * v);
    case 3: return Color(0.0f, (1.0f - f) * v, v);
    case 4: return Color(f * v, 0.0f, v);
    default: return Color(v, 0.0f, (1.0f - f) * v);
  }
}

// Writes a colour into an element of the given type, never past the element: three floats for
// colours and vectors, the mean for a float, red and green for two floats, and the 8-bit device
// colour r + 256 g + 65536 b for an integer.
void storeStamp(char* element, int type, const Color& c) {
  switch (type) {
    case kElementColor:
    case kElementVector: std::memcpy(element, &c, 12); break;
    case kElementFloat: {
      const float mean = (c.r + c.g + c.b) / 3.0f;
      std::memcpy(element, &mean, 4);
      break;
    }
    case kElementFloat2: {
      const float rg[2] = {c.r, c.g};
      std::memcpy(element, rg, 8);
      break;
    }
    case kElementInt: {
      const int32_t v = quantize8(c.r) | (quantize8(c.g) << 8) | (quantize8(c.b) << 16);
      std::memcpy(element, &v, 4);
      break;
    }
  }
}

}  // namespace

int NRRegionData::getBuffer(void* block, int size) {
  const int n = m_channels.count();
  const int64_t pixels = int64_t(std::max(m_width, 0)) * std::max(m_height, 0);
  int64_t needed = kBlockHeaderSize + 4 * int64_t(n);
  for (const Channel& ch : m_channels) needed += pixels * channelElementSize(ch.type);
  if (needed > 0x7FFFFFFF) {
    debugPrintf("[NRRegionData::getBuffer] region too large for a block\n");
    return 0;
  }
  if (!block) return static_cast<int>(needed);
  if (size < needed) {
    debugPrintf("[NRRegionData::getBuffer] buffer not large enough\n");
    return 0;
  }
  unsigned char* out = static_cast<unsigned char*>(block);
  put32(out, kBlockMark);
  std::memset(out + 4, 0, 32);
  std::memcpy(out + 4, m_hostName, std::min(std::strlen(m_hostName), size_t(31)));
  put32(out + 36, uint32_t(m_x0));
  put32(out + 40, uint32_t(m_y0));
  put32(out + 44, uint32_t(m_x1));
  put32(out + 48, uint32_t(m_y1));
  put32(out + 52, uint32_t(n));
  unsigned char* p = out + kBlockHeaderSize;
  for (const Channel& ch : m_channels) {
    put32(p, uint32_t(ch.type));
    p += 4;
    if (!ch.buffer) continue;
    const int esz = ch.buffer->elementSize();
    for (int64_t i = 0; i < pixels; i++, p += esz) {
      if (i < ch.buffer->count()) {
        std::memcpy(p, ch.buffer->element(int(i)), esz);
      } else {
        std::memset(p, 0, esz);
      }
    }
  }
  return 1;
}

int NRRegionData::setBuffer(const void* block, int size) {
  // The block comes from another machine: everything it claims is checked against its size and
  // against this region before the region changes.
  if (!block || size < kBlockHeaderSize) return 0;
  const unsigned char* in = static_cast<const unsigned char*>(block);
  if (get32(in) != kBlockMark) return 0;
  char host[32];
  std::memcpy(host, in + 4, 32);
  host[31] = 0;
  const int x0 = int(get32(in + 36)), y0 = int(get32(in + 40));
  const int x1 = int(get32(in + 44)), y1 = int(get32(in + 48));
  const int n = int(get32(in + 52));
  const int64_t width = int64_t(x1) - x0, height = int64_t(y1) - y0;
  if (width < 0 || height < 0 || n < 0) return 0;
  const int64_t pixels = width * height;
  const int64_t available = int64_t(size) - kBlockHeaderSize;
  if (4 * int64_t(n) > available) return 0;
  // Every known element type takes at least 4 bytes a pixel, so a block with channels bounds its
  // own rectangle; one without channels may describe at most a 4096 x 4096 bucket.
  if (n > 0 ? pixels * 4 > available - 4 * int64_t(n) : pixels > 4096 * 4096) return 0;

  // Walk the channels that will be read: this region's channel i has a buffer after
  // allocateBuffers unless it is flagged bufferless or of an unknown type.
  const int count = std::min(n, m_channels.count());
  int64_t pos = kBlockHeaderSize;
  for (int i = 0; i < count; i++) {
    const Channel& ch = m_channels[i];
    if (int(get32(in + pos)) != ch.type) return 0;  // a block laid out for other channels
    pos += 4;
    const bool buffered = !(ch.flags & kChannelNoBuffer) && channelElementSize(ch.type) > 0 && pixels > 0;
    if (buffered) pos += pixels * channelElementSize(ch.type);
    if (pos > size) return 0;
  }

  setRegion(x0, y0, x1, y1);
  allocateBuffers();
  int bucket = -1;
  const unsigned char* p = in + kBlockHeaderSize;
  for (int i = 0; i < count; i++) {
    Channel& ch = m_channels[i];
    if (ch.alias == kAliasDRBucket) bucket = i;
    p += 4;
    if (!ch.buffer) continue;
    const int esz = ch.buffer->elementSize();
    for (int64_t e = 0; e < pixels; e++, p += esz) std::memcpy(ch.buffer->element(int(e)), p, esz);
  }
  if (bucket >= 0 && m_channels[bucket].buffer) stampHost(bucket, host);
  return 1;
}

void NRRegionData::stampHost(int channelIndex, const char* name) {
  Channel& ch = m_channels[channelIndex];
  int mode = 1;
  if (ch.callback) {
    if (PluginInterface* i = ch.callback->newInterface(EXT_DRBUCKET_CHANNEL_SETTINGS)) {
      mode = static_cast<DRBucketChannelSettings*>(i)->getTextAlignment();
      i->release();
    }
  }
  const int wrap = mode == 3 ? m_width - 4 : 16777215;
  int textWidth = 0, textHeight = 0;
  unsigned char* bitmap = renderTextBitmap(name, textWidth, textHeight, wrap);
  const Color background = hostColor(name);
  const int pixels = std::min(m_width * m_height, ch.buffer->count());
  for (int row = 0; row < m_height; row++) {
    for (int col = 0; col < m_width; col++) {
      const int e = col + row * m_width;
      if (e >= pixels) continue;
      const int tc = mode == 1 ? col + 1 + textWidth - m_width : col - 2;
      const int tr = row - 2;
      const float t = (tc >= 0 && tc < textWidth && tr >= 0 && tr < textHeight && bitmap[tr * textWidth + tc]) ? 1.0f
                                                                                                               : 0.0f;
      const Color c(background.r * (1.0f - t) + t, background.g * (1.0f - t) + t, background.b * (1.0f - t) + t);
      storeStamp(ch.buffer->element(e), ch.type, c);
    }
  }
  delete[] bitmap;
}

}  // namespace NUtils
