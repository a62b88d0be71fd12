// The interactive engine's image: its size, window images, per-thread jitter arrays, the viewer
// link with the sample buffer, the locks and events of the progressive passes, and the two orders
// in which the progressive sampler visits the image: a Hilbert curve over its pixels and one over
// its 8 x 8 tiles, with the level starts that turn a running sample index into a level.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plugins/engines/rt/renderpacket.h"
#include "plugins/engines/rt/samplemask.h"
#include "plugins/engines/rt/viewerlink.h"
#include "sdk/utils/sync.h"

namespace NUtils {

class RTRenderer;

// The points of the Hilbert curve over the 2^k x 2^k square that fall inside width x height, in
// curve order. The curve starts at (0, 0), ends at (2^k - 1, 0) and moves to an edge neighbour at
// every step.
std::vector<RTPoint16> hilbertOrder(int k, int width, int height);

class RTImageBuffer {
 public:
  RTImageBuffer();
  virtual ~RTImageBuffer();
  RTImageBuffer(const RTImageBuffer&) = delete;
  RTImageBuffer& operator=(const RTImageBuffer&) = delete;

  // Rebuilds the sample orders for width x height, the jitter arrays for `renderThreads` threads
  // (64 floats per thread in each) and, when separateWindow is set, the window images.
  void allocate(int renderThreads);
  // Fills pixelOrder, tileOrder and levelStart. Sides above 65535 pixels are refused
  // (std::invalid_argument); negative sides count as 0.
  void buildSampleOrders(int width, int height);

  // Fills a render-data packet with the next samples of the pass, at most `maximum`: one uniform
  // level at a time, then (once a sample mask exists) runs of the mask. True when the packet holds
  // work; the cursor moves on either way. Takes `lock`, then the viewer link for 2000 ms.
  bool assignSamples(RenderDataPacket& packet, uint32_t maximum, const RTTraceSettings& settings,
                     const RTPacketCamera& camera);
  // Merges a result message of `length` bytes with `count` entries when its pass stamp is the
  // link's after raising it; an older pass's results, and a message shorter than its entries, are
  // dropped. True when merged.
  bool mergeRemoteResults(const uint8_t* message, size_t length, uint32_t count, uint32_t stamp);
  // Builds the sample mask from the accumulation, with the threshold divided by `largest` when
  // that is above 0, re-indexed along pixelOrder; sampleMask2 keeps a row-major copy while showMask
  // is set.
  void rebuildSampleMask(float largest = 0.0f);

  // The current region.
  int width = 0, height = 0, originX = 0, originY = 0;
  // The requested region: width, height, x, y.
  int region[4] = {0, 0, 0, 0};
  // The engine's own 8-bit RGB images (3 bytes a pixel); null unless separateWindow was set.
  std::unique_ptr<uint8_t[]> windowImage, windowImage2;
  RTViewerLink viewerLink;
  int awaitingResults = 0, restartRequested = 0;
  // Guards the masks, the sample buffer and the hand-out of samples.
  SpinCriticalSection lock;
  uint32_t passStartTicks = 0;
  uint64_t sampleCursor = 0, passStartCursor = 0;
  int separateWindow = 0;
  RTRenderer* renderer = nullptr;
  // Signalled to park the render threads; each acknowledges through its own event.
  Event pauseEvent{true};
  std::vector<std::unique_ptr<Event>> ackEvents;
  int ackEventCount = 0;
  std::vector<RTPoint16> pixelOrder, tileOrder;
  bool showMask = false;
  float maskThreshold = 0.001f;
  std::unique_ptr<SampleMask> sampleMask, sampleMask2;
  bool maskRebuild = false;
  uint64_t levelStart[65] = {};
  // 64 floats per render thread each, 16-byte aligned; filled by camera-ray generation.
  float* jitterX = nullptr;
  float* jitterY = nullptr;
  float maxPathsPerSecond = 0.0f;
  int adaptiveDone = 0;
  bool shared = false;

 private:
  void freeJitter();
};

}  // namespace NUtils
