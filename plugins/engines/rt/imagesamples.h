// Decoding a render-data packet into the image samples a render thread traces: a pixel position
// with its sub-pixel offsets, a sample number, the pixel's hash, a random value and the level of
// each sample, for uniform levels and for the runs of an adaptive sample block.
#pragma once

#include <cstdint>
#include <map>

#include "plugins/engines/rt/renderpacket.h"
#include "sdk/math/color.h"

namespace NUtils {

class RTImageBuffer;

// One camera sample of a packet. `level` is the bundle slot its results go to.
struct ImageSample {
  double x = 0.0, y = 0.0;  // image position in frame pixels, region origin included
  Color colour{0.0f, 0.0f, 0.0f};  // the sum of the sample's shaded contributions
  uint32_t sampleNumber = 0;              // index within its pixel: the quasi-random sample index
  uint32_t pixelHash = 0;
  const uint8_t* header = nullptr;  // the packet's header
  uint32_t spare[2] = {0, 0};
  float random = 0.0f;  // in [0, 1)
  uint32_t level = 0;
  float alpha = 0.0f;  // the sum of the sample's alpha contributions
};

// The depth limits of a sample's packet (its word 19: trace depth x 256 + GI depth); the engine's
// defaults for a sample without a packet, or for none.
void sampleDepthLimits(const ImageSample* sample, int& traceDepth, int& giDepth);

struct SampleStatistics {
  // Samples emitted divided by the packet's samples per pixel.
  uint64_t sampledPixels = 0;
  // Per level, the positions the packet covers without samples.
  std::map<int, uint32_t> skippedPerLevel;
};

// The most samples one packet may ask for: its trace count (word 24) times its samples per pixel
// comes from a packet that may have crossed the network, and sizes the sample arrays.
inline constexpr uint64_t kMaxPacketSamples = uint64_t(1) << 22;

// Trace count x samples per pixel as a 64-bit product; false (and 0) above kMaxPacketSamples.
bool packetSampleCount(const RenderDataPacket& packet, uint64_t& count);

struct DecodeResult {
  uint64_t emitted = 0;
  const char* error = nullptr;  // why the packet was refused; nothing is emitted then
  bool ok() const { return error == nullptr; }
};

// Decodes `packet` into at most `capacity` samples (x and y also go to xs and ys, one value a
// sample) over the image's sample orders; the region origin is the image's originX, originY.
// Null samples decode nothing. A packet that would emit more than `capacity` samples, an adaptive
// block whose bitmap runs past the block, whose list offsets do not increase or reach 8 x the
// image's pixel count, or a skip of 8 x the pixel count or more is refused before any sample is
// written; statistics are changed only for packets that decode.
DecodeResult decodePacket(const RTImageBuffer& image, ImageSample* samples, uint64_t capacity, double* xs,
                          double* ys, const RenderDataPacket& packet, SampleStatistics& statistics);

}  // namespace NUtils
