// The sample buffer of the interactive engine and its link to viewer processes: 128 bundle slots
// that collect the samples of one bundle each, the client table that indexes them, and the
// double-precision accumulation image that complete slots are merged into, in slot order.
// With sharing on, the client table, its lock, the slot buffers and a ready event are named objects
// that a viewer process on the same machine and of the same user opens.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/engines/rt/ipc.h"
#include "plugins/engines/rt/subsamples.h"
#include "sdk/utils/sync.h"

namespace NUtils {

inline constexpr int kBundleSlots = 128;
inline constexpr uint32_t kSlotInUse = 0x80;
inline constexpr uint32_t kSlotTileMode = 0x100;
inline constexpr uint32_t kUnsetGeneration = 0xFFFFFFFF;

// The client table (552 bytes): the index of the 128 slots, in shared memory when shared.
struct RTClientTable {
  uint8_t currentSlot;  // the slot last taken for accumulation; 255 when none
  uint8_t cleared;      // set by a viewer: the link drops its slot buffers
  uint8_t reserved0[2];
  uint32_t slotFlags[kBundleSlots];  // bits 0-6 slot number, bit 7 in use, bit 8 tile bundle
  uint32_t generation;               // the pass stamp; kUnsetGeneration when unset
  uint32_t slotsInUse;
  float sampleRate;
  uint32_t reserved1;
  uint64_t samplesInWindow;
  uint32_t passes;
  uint32_t reserved2;

  void init();
};
static_assert(sizeof(RTClientTable) == 552, "the client table is 552 bytes");

// Names of the named objects; a link made with a name suffix appends it to each.
inline constexpr const char* kClientTableName = "NyraRTClientIndex";
inline constexpr const char* kBufferLockName = "NyraRTBufferLock";
inline constexpr const char* kReadyEventName = "NyraRTReadyEvent";
inline constexpr const char* kBufferFileName = "NYRARTBUFFERFILE";
std::string slotBufferName(int slot, const std::string& suffix);

// What the ready event of a link is: always an in-process auto-reset event for the link's own
// waiter and, while the link is shared, the named event of its viewers.
class RTReadyEvent {
 public:
  void set() {
    m_local.set();
    if (m_named) m_named->set();
  }
  bool wait(uint32_t timeoutMs) { return m_local.wait(timeoutMs == kWaitForever ? Event::kInfinite : int(timeoutMs)); }
  void setNamed(NamedEvent* named) { m_named = named; }

 private:
  Event m_local{false};
  NamedEvent* m_named = nullptr;
};

// A slot buffer whose header and colours live in the shared memory "NYRARTBUFFERFILE<slot>":
// 16 header bytes followed by 12-byte colours.
class IPCSubSamplesBuffer : public SubSamplesBuffer<Color> {
 public:
  IPCSubSamplesBuffer(int slot, RTReadyEvent* readyEvent, std::string suffix);
  ~IPCSubSamplesBuffer() override;

  bool init(int width, int height, int level) override;
  void release() override;
  // Viewer side: opens the existing buffer of this slot, whose header must describe the grid
  // `width` x `height` and whose block must be exactly its size; nothing is read otherwise.
  bool attachExisting(int width, int height);

  static size_t blockSize(uint32_t elements) { return sizeof(SubSamplesHeader) + sizeof(Color) * size_t(elements); }

 private:
  int m_slot;
  std::string m_suffix;
  SharedMemory m_memory;
  bool m_owner = false;
};

class RTViewerLink {
 public:
  // The suffix is appended to the names of the named objects (empty for the engine's own).
  explicit RTViewerLink(std::string nameSuffix = "");
  ~RTViewerLink();
  RTViewerLink(const RTViewerLink&) = delete;
  RTViewerLink& operator=(const RTViewerLink&) = delete;

  // With share on, publishes the client table, its lock, the ready event and the slot buffers as
  // named objects; stays private (and answers false) when they cannot be made. With share off,
  // unlinks them and works on a private table. The slots are emptied either way.
  bool attach(bool share);
  bool isShared() const { return m_shared; }
  // The suffix of the named objects a later attach(true) makes; a shared link stops sharing first.
  void setNameSuffix(std::string suffix) {
    attach(false);
    m_suffix = std::move(suffix);
  }
  // The named lock of the client table; without sharing lock answers true at once.
  bool lock(uint32_t timeoutMs);
  void unlock();

  // A new index: generation unset, every slot free, no slot taken.
  void resetIndex();
  // Empties the slots and sizes the accumulation image for width x height pixels (padded to 8).
  void resize(uint16_t width, uint16_t height);
  // Frees every slot and clears the accumulation image; the generation stays.
  void reset();
  void bumpGeneration();
  void raiseGeneration(uint32_t g);
  // Read and written atomically: a host reads it while the render threads raise it.
  uint32_t generation() const {
    return m_index ? std::atomic_ref<uint32_t>(m_index->generation).load(std::memory_order_acquire) : kUnsetGeneration;
  }
  bool waitReady(uint32_t timeoutMs) { return m_ready.wait(timeoutMs); }

  // Deposits samples of the bundle slot slotCode & 127 (a tile bundle when bit 7 is set); the
  // bundle does not deliver `dropped` of the slot's samples. alphas holds each sample's alpha
  // (null: every sample is opaque).
  void addSamples(const RTSample* samples, uint32_t count, uint64_t dropped, int originX, int originY,
                  uint8_t slotCode, const float* alphas = nullptr);
  // The next slot to accumulate, or -1.
  int nextReadySlot();
  // Merges a complete slot into the accumulation image; true when a level is complete.
  bool accumulate(uint8_t slot);
  void releaseSlot(uint8_t slot);
  void releaseFreeSlotBuffers();
  bool isTileSlot(uint8_t slot) const;
  int tileSpp(uint8_t slot) const;

  // A viewer's clear request: true while no viewer asked; markCleared asks.
  bool isNotCleared() const { return !m_index || m_index->cleared == 0; }
  void markCleared();
  // When shared and a viewer marked the table cleared: drops every slot buffer (and frees the
  // slots that held one) and clears the mark. Callers hold the lock around it.
  void releaseOnClear();

  static int tileSampleOffset(int slot, int axis) { return tileSamplePosition(slot, axis); }
  static void addTileSampleOffset(int slot, int& x, int& y) { addTileSamplePosition(slot, x, y); }

  SubSamplesBuffer<RTBufferColor>& accumulationImage() { return m_accumulation; }
  const SubSamplesBuffer<Color>* slotBuffer(int slot) const { return m_slots[slot & 127].get(); }
  // The alphas of a slot's elements, beside its colours (a viewer reads colours only): one a
  // colour element while the slot has a buffer, else empty.
  const std::vector<float>& slotAlphas(int slot) const { return m_slotAlpha[slot & 127]; }
  const RTClientTable* index() const { return m_index; }
  float sampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }
  uint32_t passes() const { return m_passes.load(std::memory_order_relaxed); }
  // The completed passes and the share of the tiled pass under way (its tiles taken of 64): the
  // image's samples per pixel over the samples a pass gives each pixel.
  double passLevel() const {
    return double(passes()) + double(m_tilesInPass.load(std::memory_order_relaxed)) / 64.0;
  }
  uint8_t lastSlot() const { return m_lastSlot; }
  uint32_t lastTileSpp() const { return m_lastTileSpp; }
  uint16_t width() const { return m_width; }
  uint16_t height() const { return m_height; }
  uint16_t paddedWidth() const { return m_paddedWidth; }
  uint16_t paddedHeight() const { return m_paddedHeight; }
  const std::string& nameSuffix() const { return m_suffix; }

 private:
  SubSamplesBuffer<Color>* ensureSlotBuffer(int slot);
  // Drops slot s's buffer and its alphas.
  void dropSlotBuffer(int s);
  void closeShared();

  std::string m_suffix;
  std::unique_ptr<SubSamplesBuffer<Color>> m_slots[kBundleSlots];
  std::vector<float> m_slotAlpha[kBundleSlots];
  RTReadyEvent m_ready;
  SubSamplesBuffer<RTBufferColor> m_accumulation{0, &m_ready};
  std::unique_ptr<RTClientTable> m_privateIndex;
  RTClientTable* m_index = nullptr;
  uint8_t m_lastSlot = 255;
  uint32_t m_lastTileSpp = 0;
  uint16_t m_paddedWidth = 0, m_paddedHeight = 0;
  uint16_t m_width = 0, m_height = 0;
  std::chrono::steady_clock::time_point m_rateWindowStart;
  // Kept under the link's lock, read without it by the pass's limits and the statistics.
  std::atomic<float> m_sampleRate{0.0f};
  std::atomic<uint32_t> m_passes{0};
  std::atomic<uint32_t> m_tilesInPass{0};
  bool m_resetPending = true;

  bool m_shared = false;
  SharedMemory m_sharedTable;
  NamedSemaphore m_lock;
  NamedEvent m_namedReady;
};

}  // namespace NUtils
