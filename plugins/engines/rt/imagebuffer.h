// The interactive engine's image: its size, window images, per-thread jitter arrays, the viewer
// link with the sample buffer, the locks and events of the progressive passes, and the two orders
// in which the progressive sampler visits the image: a Hilbert curve over its pixels and one over
// its 8 x 8 tiles, with the level starts that turn a running sample index into a level.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/command_queue.h"
#include "core/records.h"
#include "plugins/engines/rt/delivery.h"
#include "plugins/engines/rt/renderpacket.h"
#include "plugins/engines/rt/samplemask.h"
#include "plugins/engines/rt/viewerlink.h"
#include "sdk/utils/sync.h"

namespace NUtils {

// What the pass control asks of the renderer that owns the image.
class RTPassRenderer {
 public:
  virtual ~RTPassRenderer() = default;
  // The renderer data takes part in distributed rendering: restarts do not pause the threads.
  virtual bool isDistributed() const = 0;
  // False for frames this machine renders for another machine (nothing is harvested locally).
  virtual bool hasLocalImage() const = 0;
  virtual int renderThreadCount() const = 0;
  // Writes the region into the host's frame record.
  virtual void setFrameRegion(int x, int width, int y, int height) = 0;

  // The state the hand-out of work reads, without a lock.
  virtual bool paused() const { return false; }
  virtual bool stopped() const { return false; }
  virtual bool autoStop() const { return false; }
  virtual float maxTime() const { return std::numeric_limits<float>::infinity(); }  // minutes
  virtual int maxPaths() const { return 0; }  // 0: no limit
  virtual int bundleSize() const { return 128; }
  virtual RTTraceSettings traceSettings() const { return {}; }
  virtual RTPacketCamera camera() const { return {}; }
  // The version word of the host's frame record; false without a host or frame record.
  virtual bool frameVersion(int& version) const {
    (void)version;
    return false;
  }
  // The core's command queue; null without a host or queue (no scene changes).
  virtual CommandQueue* commandQueue() { return nullptr; }
  // The scene is torn down for a rebuild whose commit has not come: only scene changes are handed out.
  virtual bool sceneDown() const { return false; }

  // The core's sequence record of the render (null: none). The harvest delivers to its frame
  // buffer (the region-done callback) through its region notifier, and the mask threshold is
  // scaled by its image object's display record.
  virtual NyraSequenceData* sequenceData() { return nullptr; }
  virtual bool separateWindowSetting() const { return false; }
  virtual RegionDoneCallback* frameBuffer() {
    NyraSequenceData* sequence = sequenceData();
    return sequence ? sequence->regionDoneCallback : nullptr;
  }
  virtual NyraRegionNotifier* regionNotifier() {
    NyraSequenceData* sequence = sequenceData();
    return sequence ? sequence->regionNotifier : nullptr;
  }
  // Stop reasons: 0 time limit, 1 adaptive sampling finished, 2 path limit.
  virtual void stopRendering(int reason) { (void)reason; }
  // Commits the queued scene changes; true when there were any.
  virtual bool flushCommit() { return false; }
};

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

  // The sample level running index s lies in and the indices it begins and ends at: the 64 tile
  // levels of levelStart, then pixel levels of one position per pixel (the end saturates). An index
  // past the tile levels of an image without pixels is in no level (nullopt).
  struct SampleLevel {
    uint64_t level, begin, end;
  };
  std::optional<SampleLevel> levelOf(uint64_t s) const;

  // Binds the renderer and the window request, attaches the viewer link privately, stores the
  // requested region and sets up the first pass: with a local image the threads are paused and the
  // pass restarted; without one only a changed region is taken over.
  void start(int width, int height, int separateWindow, RTPassRenderer* renderer, int x, int y);
  // Pauses the render threads and restarts the pass.
  void restartPass();
  // Signals pauseEvent and waits at most 66 ms in all for every acknowledge event; nothing in
  // distributed mode or without acknowledge events.
  void pauseRenderThreads();
  // Starts a new pass from sample 0, taking over the requested region first when it changed.
  void restart();
  void requestRestart() { restartRequested = 1; }
  void setRequestedRegion(int w, int h, int x, int y);
  void setShowMask(bool show) { showMask = show; }
  void setMaskThreshold(float value);
  void clearWindowImage() { separateWindow = 0; }
  // The per-cycle update of render thread 0: waits up to waitMs for results when it has no work,
  // harvests, reports a stop reason that holds, and restarts the pass after committed scene
  // changes or a restart request, once a tile has been harvested since the last restart.
  void update(bool haveWork, int waitMs);
  // Merges finished tiles into the accumulation and delivers them; true once a tile has been
  // harvested since the last restart.
  bool harvest();
  float pathsPerSecondNow() const;
  // The limits of the renderer's settings, measured from the pass start.
  bool timeLimitReached() const;
  bool pathLimitReached() const;
  // The sample index at which the renderer's path limit is met: the end of the first pass over the
  // image whose samples reach it (the 64 tile levels are the first pass, each pixel level one
  // more). The hand-out gives out nothing from there on. None without a limit.
  std::optional<uint64_t> sampleLimit() const;
  // Milliseconds of a monotonic clock, modulo 2^32 (the pass timer's clock).
  static uint32_t tickCount();

  // Fills a render-data packet with the next samples of the pass, at most `maximum`: one uniform
  // level at a time, then (once a sample mask exists) runs of the mask, never past sampleLimit.
  // True when the packet holds work; the cursor moves on either way, except at the sample limit,
  // where no packet holds work. Takes `lock`, then the viewer link for 2000 ms.
  bool assignSamples(RenderDataPacket& packet, uint32_t maximum, const RTTraceSettings& settings,
                     const RTPacketCamera& camera);
  // On a render server, before each request for work: while the image is shared through the
  // viewer link, lets the link drop its slot buffers once a viewer marked the table cleared.
  // Takes `lock`, then the link's lock without a time-out.
  void syncViewerLink();
  // Merges a result message of `length` bytes with `count` entries when its pass stamp is the
  // link's after raising it; an older pass's results, and a message shorter than its entries, are
  // dropped. True when merged.
  bool mergeRemoteResults(const uint8_t* message, size_t length, uint32_t count, uint32_t stamp);
  // Builds the sample mask from the accumulation, re-indexed along pixelOrder; sampleMask2 keeps a
  // row-major copy while showMask is set. The threshold is divided by the largest value of the
  // display record of the sequence's image object when that is above 0.
  void rebuildSampleMask();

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
  // Written at each restart under `lock`, read without it by the requests for work.
  std::atomic<uint32_t> passStartTicks{0};
  uint64_t sampleCursor = 0, passStartCursor = 0;
  int separateWindow = 0;
  // Bound again at each start while render threads and the core's share thread read it.
  std::atomic<RTPassRenderer*> renderer{nullptr};
  RTPassRenderer* passRenderer() const { return renderer.load(std::memory_order_acquire); }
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
  int jitterThreads = 0;
  float maxPathsPerSecond = 0.0f;
  int adaptiveDone = 0;
  bool shared = false;

 private:
  // Takes over the requested region; the accumulation is resized when `resize` is set.
  void takeRequestedRegion(bool resize);

  void freeJitter();
};

}  // namespace NUtils
