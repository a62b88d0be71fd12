/*
 * Packs and reads render-data packets as one flat heap block. A producer calls create() and then
 * fills the header words itself, since create() sets only the object's fields; a receiver calls
 * view(), which takes those fields from the block. Both drop the previous block first, and the
 * owns flag decides whether release() frees it.
 */
#include "plugins/engines/rt/renderpacket.h"

#include <cstdlib>
#include <cstring>

namespace NUtils {

bool RenderDataPacket::create(uint32_t count, uint32_t spp, uint32_t sceneBytes) {
  release();
  // Computed in 64 bits so that sampleBlockCapacity() cannot wrap: a count of 0x3FFFFFFF gives
  // 0x100000000 and is refused.
  const uint64_t capacity = 4ull * count + 4;
  const uint64_t total = kPacketHeaderBytes + capacity + sceneBytes;
  if (capacity > UINT32_MAX || total > SIZE_MAX) return false;
  header = static_cast<uint8_t*>(std::calloc(1, size_t(total)));
  if (!header) return false;
  owns = true;
  sampleCount = count;
  samplesPerPixel = spp;
  sceneChangeBytes = sceneBytes;
  sampleBlockBytes = 0;
  return true;
}

bool RenderDataPacket::view(const void* block, size_t length) {
  release();
  if (!block || length < kPacketHeaderBytes) return false;
  uint32_t blockBytes;
  std::memcpy(&blockBytes, static_cast<const uint8_t*>(block) + 4 * kPacketSampleBlockBytes, 4);
  // The length check above keeps this subtraction from wrapping.
  if (blockBytes > length - kPacketHeaderBytes) return false;
  header = static_cast<uint8_t*>(const_cast<void*>(block));
  owns = false;
  sampleCount = word(kPacketSampleCount);
  samplesPerPixel = word(kPacketSamplesPerPixel);
  sampleBlockBytes = blockBytes;
  const size_t used = size_t(kPacketHeaderBytes) + blockBytes;
  // Whatever follows the sample block counts as scene changes: length 200 with a 40-byte sample
  // block leaves 200 - 156 = 44.
  sceneChangeBytes = used < length ? uint32_t(length - used) : 0;
  return true;
}

void RenderDataPacket::release() {
  if (owns) std::free(header);
  header = nullptr;
  owns = false;
  sceneChangeBytes = sampleCount = samplesPerPixel = sampleBlockBytes = 0;
}

uint8_t* RenderDataPacket::take() {
  owns = false;
  // The pointer stays set, so the packet remains readable until the caller frees the block.
  return header;
}

uint32_t RenderDataPacket::word(int i) const {
  uint32_t v;
  // memcpy because a received block need not be aligned.
  std::memcpy(&v, header + 4 * i, 4);
  return v;
}

void RenderDataPacket::setWord(int i, uint32_t v) { std::memcpy(header + 4 * i, &v, 4); }

float RenderDataPacket::floatWord(int i) const {
  float v;
  std::memcpy(&v, header + 4 * i, 4);
  return v;
}

void RenderDataPacket::setFloatWord(int i, float v) { std::memcpy(header + 4 * i, &v, 4); }

uint64_t RenderDataPacket::word64(int i) const { return uint64_t(word(i)) | uint64_t(word(i + 1)) << 32; }

void RenderDataPacket::setWord64(int i, uint64_t v) {
  setWord(i, uint32_t(v));
  setWord(i + 1, uint32_t(v >> 32));
}

}  // namespace NUtils
