// Render-data packets: the unit of work that the interactive engine hands to a render thread, on
// this machine or another. One heap block: a 116-byte header of little-endian 32-bit words, the
// optional sample block of an adaptive sweep and the scene-change block behind it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace NUtils {

inline constexpr uint32_t kPacketHeaderBytes = 116;

// Header words (byte offset = 4 x word). 64-bit fields take two words, low word first.
enum PacketWord : int {
  kPacketCameraPosition = 0,  // 3 floats
  kPacketCameraTarget = 3,    // 3 floats: position minus view direction times target distance
  kPacketCameraUp = 6,        // 3 floats
  kPacketFirstSample = 11,    // 64-bit
  kPacketSampleCount = 13,    // 64-bit: samples (uniform) or mask positions covered (adaptive)
  kPacketPassStart = 15,      // 64-bit
  kPacketSkip = 17,           // 64-bit: mask positions skipped before the covered run
  kPacketDepths = 19,         // traceDepth x 256 + giDepth, each clamped to 0..255
  kPacketSamplesPerPixel = 20,
  kPacketCoherent = 21,
  kPacketStamp = 22,
  kPacketSampleBlockBytes = 23,
  kPacketTraceCount = 24,  // samples to trace
  kPacketStereoMode = 25,
  kPacketEyeDistance = 26,  // float
  kPacketStereoFocus = 27,
  kPacketFlags = 28,
};

// The settings a packet carries to the render threads.
struct RTTraceSettings {
  int traceDepth = 5;
  int giDepth = 3;
  int samplesPerPixel = 1;
  int coherentTracing = 0;
  int stereoMode = 0;
  float stereoEyeDistance = 0.0f;
  int stereoFocus = 0;
  uint32_t flags = 0;
};

// The camera the packets carry; the engine's record until the first image begins.
struct RTPacketCamera {
  float position[3] = {0.0f, -500.0f, 30.0f};
  float target[3] = {0.0f, 0.0f, 0.0f};
  float up[3] = {0.0f, 1.0f, 0.0f};
};

class RenderDataPacket {
 public:
  RenderDataPacket() = default;
  ~RenderDataPacket() { release(); }
  RenderDataPacket(const RenderDataPacket&) = delete;
  RenderDataPacket& operator=(const RenderDataPacket&) = delete;

  // A producing packet: one zeroed block of 116 + (4 x sampleCount + 4) + sceneChangeBytes bytes,
  // owned. False (and no block) when it cannot be allocated.
  bool create(uint32_t sampleCount, uint32_t samplesPerPixel, uint32_t sceneChangeBytes);
  // A view of a received block, not owned. False, and no view, when the block is shorter than the
  // header or its sample block runs past the end.
  bool view(const void* block, size_t length);
  // Frees an owned block; the packet is empty afterwards.
  void release();
  // Hands the block to the caller, who frees it with free(); the packet no longer owns it.
  uint8_t* take();

  uint32_t word(int i) const;
  void setWord(int i, uint32_t v);
  float floatWord(int i) const;
  void setFloatWord(int i, float v);
  uint64_t word64(int i) const;
  void setWord64(int i, uint64_t v);

  uint32_t sampleBlockCapacity() const { return 4 * sampleCount + 4; }
  uint8_t* sampleBlock() const { return header ? header + kPacketHeaderBytes : nullptr; }
  // Right behind the sample block at its current size.
  uint8_t* sceneChanges() const { return header ? header + kPacketHeaderBytes + sampleBlockBytes : nullptr; }
  size_t totalLength() const { return size_t(kPacketHeaderBytes) + sampleBlockBytes + sceneChangeBytes; }

  uint8_t* header = nullptr;
  uint32_t sceneChangeBytes = 0;
  uint32_t sampleCount = 0;
  uint32_t samplesPerPixel = 0;
  uint32_t sampleBlockBytes = 0;
  bool owns = false;
};

}  // namespace NUtils
