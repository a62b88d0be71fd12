// The image buffer's progressive pass: the hand-out of sample ranges, the merge of results that
// come back from other machines and the rebuild of the adaptive sample mask.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugins/engines/rt/imagebuffer.h"

namespace NUtils {

namespace {

constexpr uint32_t kLinkWaitMs = 2000;
constexpr uint32_t kRestartLinkWaitMs = 999666111;
constexpr int kPauseWaitMs = 66;

uint32_t clampByte(int v) { return uint32_t(std::clamp(v, 0, 255)); }

}  // namespace

// Milliseconds cut to 32 bits wrap after about 49.7 days; the elapsed time is a difference of two
// such values in uint32_t, which stays right across one wrap.
uint32_t RTImageBuffer::tickCount() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void RTImageBuffer::setRequestedRegion(int w, int h, int x, int y) {
  region[0] = w;
  region[1] = h;
  region[2] = x;
  region[3] = y;
}

void RTImageBuffer::setMaskThreshold(float value) {
  maskThreshold = value;
  maskRebuild = true;
}

// Asks the render threads to pause and waits for their acknowledgements against one shared
// deadline: if the first takes 50 ms, 16 ms are left for the second. The first missing answer ends
// the waiting, and the caller goes on regardless.
void RTImageBuffer::pauseRenderThreads() {
  RTPassRenderer* const owner = passRenderer();
  if ((owner && owner->isDistributed()) || ackEventCount < 1) return;
  pauseEvent.set();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPauseWaitMs);
  const size_t n = std::min(ackEvents.size(), size_t(ackEventCount));
  for (size_t i = 0; i < n; i++) {
    if (!ackEvents[i]) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!ackEvents[i]->wait(int(std::max<int64_t>(left.count(), 0)))) break;
  }
  pauseEvent.reset();
}

// Callers hold the lock. The renderer learns the new region before the link is resized. Zeroing
// the cursor here also means that a restart with a changed region records a pass start of 0.
void RTImageBuffer::takeRequestedRegion(bool resize) {
  width = region[0];
  height = region[1];
  originX = region[2];
  originY = region[3];
  RTPassRenderer* const owner = passRenderer();
  if (owner) owner->setFrameRegion(originX, width, originY, height);
  if (owner && owner->separateWindowSetting()) separateWindow = 1;  // the window form needs its image
  allocate(owner ? owner->renderThreadCount() : 0);
  if (resize) viewerLink.resize(uint16_t(std::clamp(width, 0, 65535)), uint16_t(std::clamp(height, 0, 65535)));
  sampleCursor = 0;
}

// Begins a new pass from sample 0 under the lock. The new generation makes mergeRemoteResults drop
// results stamped for an earlier pass, and the discarded masks send assignSamples back to uniform
// levels.
void RTImageBuffer::restart() {
  SpinCriticalSectionLock hold(lock);
  awaitingResults = 1;
  const bool linked = viewerLink.lock(kRestartLinkWaitMs);
  RTPassRenderer* const owner = passRenderer();
  const bool local = !owner || owner->hasLocalImage();
  if (width != region[0] || height != region[1] || originX != region[2] || originY != region[3]) {
    takeRequestedRegion(local || viewerLink.isShared());
  }
  viewerLink.bumpGeneration();
  passStartCursor = sampleCursor;
  if (local) {
    viewerLink.markCleared();
    viewerLink.reset();
  }
  sampleMask.reset();
  sampleMask2.reset();
  sampleCursor = 0;
  passStartTicks = tickCount();
  restartRequested = 0;
  maxPathsPerSecond = 0.0f;
  adaptiveDone = 0;
  if (linked) viewerLink.unlock();
}

void RTImageBuffer::restartPass() {
  pauseRenderThreads();
  restart();
}

void RTImageBuffer::start(int w, int h, int window, RTPassRenderer* owner, int x, int y) {
  renderer.store(owner, std::memory_order_release);
  separateWindow = window;
  viewerLink.attach(false);
  if (!viewerLink.index()) viewerLink.resetIndex();  // a link never attached has no table yet
  shared = false;
  setRequestedRegion(w, h, x, y);
  if (owner && !owner->hasLocalImage()) {
    SpinCriticalSectionLock hold(lock);
    if (width != region[0] || height != region[1] || originX != region[2] || originY != region[3]) {
      takeRequestedRegion(false);
    }
    return;
  }
  restartPass();
}

bool RTImageBuffer::timeLimitReached() const {
  RTPassRenderer* const owner = passRenderer();
  if (!owner) return false;
  const uint32_t elapsed = tickCount() - passStartTicks;
  // The factor is 1 / 60000, so maxTime is in minutes: 90000 ms give 1.5.
  return float(elapsed) * 1.6666667e-5f >= owner->maxTime();
}

bool RTImageBuffer::pathLimitReached() const {
  RTPassRenderer* const owner = passRenderer();
  if (!owner) return false;
  const int maxPaths = owner->maxPaths();
  return maxPaths >= 1 && int64_t(owner->traceSettings().samplesPerPixel) * viewerLink.passes() >= maxPaths;
}

// Gives the cursor position at which the path limit is met, or nothing without a limit. The passes
// are rounded up, and the 64 tile levels together count as the first: 5 paths at 2 per pixel need
// 3 passes, which for 17 x 9 pixels is 384 + 2 * 153 = 690.
std::optional<uint64_t> RTImageBuffer::sampleLimit() const {
  RTPassRenderer* const owner = passRenderer();
  if (!owner) return std::nullopt;
  const int maxPaths = owner->maxPaths();
  const int spp = owner->traceSettings().samplesPerPixel;
  if (maxPaths < 1 || spp < 1) return std::nullopt;  // no product of passes reaches the limit
  const uint64_t passes = (uint64_t(maxPaths) + uint64_t(spp) - 1) / uint64_t(spp);
  const uint64_t area = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
  return levelStart[64] + (passes - 1) * area;
}

float RTImageBuffer::pathsPerSecondNow() const {
  RTPassRenderer* const owner = passRenderer();
  return owner ? float(owner->traceSettings().samplesPerPixel) * viewerLink.sampleRate() : 0.0f;
}

// Merges the ready slots into the accumulation, if the image is kept locally, and delivers it
// after each merge. Returns true once anything has been merged since the last restart, not just in
// this call, because awaitingResults stays 0 until a restart sets it.
bool RTImageBuffer::harvest() {
  SpinCriticalSectionLock hold(lock);
  const bool linked = viewerLink.lock(kRestartLinkWaitMs);
  viewerLink.releaseFreeSlotBuffers();
  bool harvested = false;
  RegionDoneCallback* frame = nullptr;
  RTPassRenderer* const owner = passRenderer();
  if (!owner || owner->hasLocalImage()) {
    for (int t; (t = viewerLink.nextReadySlot()) >= 0;) {
      const bool merged = viewerLink.accumulate(uint8_t(t));
      const bool level = viewerLink.isTileSlot(uint8_t(t));
      viewerLink.releaseSlot(uint8_t(t));
      if (!merged) continue;
      harvested = true;
      // Tile slots never trigger a rebuild here. A full slot does when there is no mask yet, and
      // afterwards only when its number is a multiple of 4.
      if (!level && (!(sampleMask && sampleMask->size() > 0) || t % 4 == 0)) rebuildSampleMask();
      const std::unique_ptr<IPixelPipe> pipe = deliveryPipe(viewerLink);
      if (owner && owner->separateWindowSetting()) {
        if (windowImage) {
          WindowImageSink sink(windowImage.get(), size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 3,
                               originX, originY);
          deliverImage(*this, *pipe, sink);
        }
        continue;
      }
      frame = owner ? owner->frameBuffer() : nullptr;
      if (!frame) continue;
      auto* channels = static_cast<FrameBufferChannels*>(frame->newInterface(EXT_FRAME_BUFFER_CHANNELS));
      frame->updateRegion(originX, originY, originX, originY);
      // The mask starts at the region's first pixel while the sinks write frame coordinates, and
      // the offset bridges the two. For origin (3, 4) and width 17 it is 4 * 17 + 3 = 71, which
      // belongs to mask index 0.
      const MaskTint tint = showMask && sampleMask2
                                ? MaskTint{sampleMask2.get(), uint32_t(originY * width + originX), width}
                                : MaskTint{};
      if (channels) {
        LineSink sink(*channels, tint);
        deliverImage(*this, *pipe, sink);
        channels->release();
      } else {
        PixelSink sink(*frame, tint);
        deliverImage(*this, *pipe, sink);
      }
    }
  }
  if (linked) viewerLink.unlock();
  if (harvested) {
    if (frame) frame->updateRegion(originX, originY, originX + width, originY + height);
    maxPathsPerSecond = std::max(maxPathsPerSecond, pathsPerSecondNow());
  }
  shared = viewerLink.isShared();
  if (harvested) awaitingResults = 0;
  return awaitingResults == 0;
}

// Until something has been harvested since the last restart this does nothing more, so a restart
// request stays pending till then. If several stop reasons hold, the finished mask sweep wins over
// time, and time over paths.
void RTImageBuffer::update(bool haveWork, int waitMs) {
  if (!haveWork) viewerLink.waitReady(uint32_t(std::max(waitMs, 0)));
  if (!harvest()) return;
  int reason = -1;
  if (adaptiveDone) {
    reason = 1;
  } else if (timeLimitReached()) {
    reason = 0;
  } else if (pathLimitReached()) {
    reason = 2;
  }
  RTPassRenderer* const owner = passRenderer();
  if (reason >= 0 && owner) owner->stopRendering(reason);
  const bool committed = owner && owner->flushCommit();
  if (!committed && !restartRequested) return;
  pauseRenderThreads();
  restart();
}

// Hands out the next range of samples and writes it, with camera and settings, into the packet.
// The first 64 levels and images without a mask go out as uniform ranges; later ones follow the
// sample mask. False means there is nothing to trace now, though the cursor may still have moved
// past an unmarked sweep.
bool RTImageBuffer::assignSamples(RenderDataPacket& packet, uint32_t maximum, const RTTraceSettings& settings,
                                  const RTPacketCamera& camera) {
  SpinCriticalSectionLock hold(lock);
  if (!packet.header) return false;
  if (shared) {
    if (!viewerLink.lock(kLinkWaitMs)) return false;
    const bool cleared = !viewerLink.isNotCleared();
    viewerLink.unlock();
    if (cleared) return false;
  }
  for (int i = 0; i < 3; i++) {
    packet.setFloatWord(kPacketCameraPosition + i, camera.position[i]);
    packet.setFloatWord(kPacketCameraTarget + i, camera.target[i]);
    packet.setFloatWord(kPacketCameraUp + i, camera.up[i]);
  }
  const uint64_t n = tileOrder.size();
  const uint64_t area = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
  // The samples left before the path limit.
  const std::optional<uint64_t> limit = sampleLimit();
  if (limit && sampleCursor >= *limit) return false;
  const uint64_t room = limit ? *limit - sampleCursor : UINT64_MAX;
  bool work = true;
  packet.sampleBlockBytes = 0;
  packet.setWord64(kPacketSkip, 0);
  if (sampleMask && sampleCursor >= 64 * n && maximum > 0 && area > 0) {
    // The place inside the current sweep over the image: with 6 tiles and 153 pixels a cursor of
    // 684 gives (684 - 384) % 153 = 147.
    const uint32_t position = uint32_t((sampleCursor - 64 * n) % area);
    uint32_t skip = sampleMask->firstMarkedFrom(position);
    uint32_t covered = 0, marked = 0;
    bool limited = false;
    const bool anyMarked = skip < sampleMask->size() && sampleMask->marked() > 0;
    if (anyMarked && skip >= room) {
      // The limit comes first: the packet only skips the positions up to it, so that their levels
      // are complete.
      skip = uint32_t(room);
      limited = true;
    } else if (anyMarked) {
      const uint32_t start = uint32_t((uint64_t(position) + skip) % sampleMask->size());
      const PixelRun run =
          sampleMask->encodeRun(start, maximum, uint32_t(std::min<uint64_t>(room - skip, UINT32_MAX)));
      if (run.bytes <= packet.sampleBlockCapacity()) {
        std::memcpy(packet.sampleBlock(), run.words.data(), run.bytes);
        packet.sampleBlockBytes = run.bytes;
        covered = run.span;
        marked = run.marked;
      }
    } else if (maskRebuild) {
      rebuildSampleMask();
    }
    packet.setWord64(kPacketSampleCount, covered);
    packet.setWord(kPacketTraceCount, marked);
    packet.setWord64(kPacketSkip, skip);
    if (covered == 0 && !limited) {
      adaptiveDone = 1;
      work = false;
    }
  } else {
    uint64_t levelEnd = sampleCursor;
    if (const std::optional<SampleLevel> level = levelOf(sampleCursor))
      levelEnd = level->end;
    else
      work = false;  // nothing to sample
    // A packet never crosses a level: at cursor 383 with the level ending at 384, a maximum of 10
    // gives 1 sample.
    const uint64_t count = std::min<uint64_t>({maximum, levelEnd - sampleCursor, room});
    packet.setWord64(kPacketSampleCount, count);
    packet.setWord(kPacketTraceCount, uint32_t(count));
  }
  packet.setWord64(kPacketFirstSample, sampleCursor);
  packet.setWord64(kPacketPassStart, passStartCursor);
  packet.setWord(kPacketDepths, clampByte(settings.traceDepth) * 256 + clampByte(settings.giDepth));
  packet.setWord(kPacketSamplesPerPixel, uint32_t(settings.samplesPerPixel));
  packet.setWord(kPacketCoherent, uint32_t(settings.coherentTracing));
  packet.setWord(kPacketStereoMode, uint32_t(settings.stereoMode));
  packet.setFloatWord(kPacketEyeDistance, settings.stereoEyeDistance);
  packet.setWord(kPacketStereoFocus, uint32_t(settings.stereoFocus));
  packet.setWord(kPacketFlags, settings.flags & ~7u);
  // Failing here returns before the cursor moves, so the same range is handed out at the next
  // request.
  if (!viewerLink.lock(kLinkWaitMs)) return false;
  viewerLink.raiseGeneration(0);
  packet.setWord(kPacketStamp, viewerLink.generation());
  viewerLink.unlock();
  // Skipped positions count as done too: a sweep that finds nothing marked among 153 pixels moves
  // the cursor on by 153.
  sampleCursor += packet.word64(kPacketSampleCount) + packet.word64(kPacketSkip);
  return work;
}

void RTImageBuffer::syncViewerLink() {
  SpinCriticalSectionLock hold(lock);
  shared = viewerLink.isShared();
  if (!shared || !viewerLink.lock(kWaitForever)) return;
  viewerLink.releaseOnClear();
  viewerLink.unlock();
}

// Takes a list of results: 8 bytes with the number of dropped samples, 4 bytes whose low byte is
// the slot code, the entries from byte 16 on and, if flagged, one float alpha for each entry.
// Returns whether its stamp belonged to the current pass.
bool RTImageBuffer::mergeRemoteResults(const uint8_t* message, size_t length, uint32_t count, uint32_t stamp) {
  SpinCriticalSectionLock hold(lock);
  // Dividing the length avoids the overflow that count * sizeof(RTSample) could have: with 16-byte
  // entries, 47 bytes leave 31 / 16 = 1 and cannot hold 2.
  if (!message || length < 16 || (length - 16) / sizeof(RTSample) < count) return false;
  if (!viewerLink.lock(kLinkWaitMs)) return false;
  // A newer stamp raises the link's generation and so matches below, while an older one changes
  // nothing and fails the comparison: at 5, stamp 9 is merged and 3 is dropped.
  viewerLink.raiseGeneration(stamp);
  const bool current = stamp != kUnsetGeneration && viewerLink.generation() == stamp;
  if (current) {
    viewerLink.releaseFreeSlotBuffers();
    uint64_t dropped;
    std::memcpy(&dropped, message, 8);
    uint32_t tileCode;
    std::memcpy(&tileCode, message + 8, 4);
    std::vector<RTSample> entries(count);
    if (count) std::memcpy(entries.data(), message + 16, size_t(count) * sizeof(RTSample));
    // The alphas that follow the entries; a list without them (or cut short of them) is opaque.
    std::vector<float> alphas;
    if ((message[kSampleListFlags] & kSampleListAlphas) && length >= sampleListLength(count)) {
      alphas.resize(count);
      if (count) std::memcpy(alphas.data(), message + 16 + size_t(count) * sizeof(RTSample), size_t(count) * sizeof(float));
    }
    viewerLink.addSamples(entries.data(), count, dropped, originX, originY, uint8_t(tileCode),
                          alphas.empty() ? nullptr : alphas.data());
  }
  viewerLink.unlock();
  shared = viewerLink.isShared();
  return current;
}

void RTImageBuffer::rebuildSampleMask() {
  // harvest and assignSamples call this with the lock held, so the lock has to allow its owner to
  // enter again.
  SpinCriticalSectionLock hold(lock);
  float threshold = maskThreshold;
  RTPassRenderer* const owner = passRenderer();
  NyraSequenceData* sequence = owner ? owner->sequenceData() : nullptr;
  if (sequence && sequence->imageObject) {
    float record[3] = {0.0f, 0.0f, 0.0f};
    sequence->imageObject->getDisplayRecord(record);
    const float largest = std::max({record[0], record[1], record[2]});
    // The largest display value scales the threshold: 0.6 with (1, 4, 2) becomes 0.15. Zero or
    // less leaves it as it is, which also avoids a division by zero.
    if (largest > 0.0f) threshold /= largest;
  }
  sampleMask = SampleMask::build(viewerLink.accumulationImage(), uint16_t(std::clamp(width, 0, 65535)),
                                 uint16_t(std::clamp(height, 0, 65535)), threshold * threshold);
  sampleMask2.reset();
  // The copy for display must be taken before the remap, while the mask is still in row order.
  if (showMask) sampleMask2 = std::make_unique<SampleMask>(*sampleMask);
  sampleMask->remapToOrder(pixelOrder, uint16_t(std::clamp(width, 0, 65535)));
  maskRebuild = false;
}

}  // namespace NUtils
