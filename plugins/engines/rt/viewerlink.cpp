/*
 * Collects samples arriving for numbered slots and adds completed slots to an accumulation image,
 * with the slot table and buffers either private or in named shared memory. addSamples claims a
 * slot and fills its buffer, nextReadySlot picks one whose samples are in, accumulate adds it to
 * the image records, and releaseSlot frees it for reuse. Slot flags, counters and the generation
 * live in the table behind m_index, which attach switches between a private and a shared copy.
 * attach takes the named lock itself while it sets up the shared table; the slot methods do not
 * take it.
 */
#include "plugins/engines/rt/viewerlink.h"

#include <algorithm>
#include <cstring>

namespace NUtils {

void RTClientTable::init() {
  std::memset(this, 0, sizeof(*this));
  // Makes slot 0 the next one: nextReadySlot starts at (255 + 1) & 127 = 0.
  currentSlot = 255;
  generation = kUnsetGeneration;
}

std::string slotBufferName(int slot, const std::string& suffix) {
  return kBufferFileName + std::to_string(slot) + suffix;
}

// --- IPCSubSamplesBuffer ---

IPCSubSamplesBuffer::IPCSubSamplesBuffer(int slot, RTReadyEvent* readyEvent, std::string suffix)
    : SubSamplesBuffer<Color>(0, readyEvent), m_slot(slot), m_suffix(std::move(suffix)) {}

// The qualified name pins the call to this class's release.
IPCSubSamplesBuffer::~IPCSubSamplesBuffer() { IPCSubSamplesBuffer::release(); }

bool IPCSubSamplesBuffer::init(int width, int height, int level) {
  release();
  m_level = level;
  SubSamplesHeader layout{};
  // computeLayout writes through m_header and sets m_count, but the block cannot be created before
  // its size is known. A local header stands in, and is copied to the front of the block once that
  // exists.
  m_header = &layout;
  computeLayout(width, height, level);
  m_header = nullptr;
  if (!m_memory.create(slotBufferName(m_slot, m_suffix), blockSize(m_count))) {
    m_count = 0;
    return false;
  }
  m_owner = true;
  auto* view = static_cast<unsigned char*>(m_memory.view());
  std::memcpy(view, &layout, sizeof(layout));
  m_header = reinterpret_cast<SubSamplesHeader*>(view);
  m_elements = reinterpret_cast<Color*>(view + sizeof(SubSamplesHeader));
  return true;
}

void IPCSubSamplesBuffer::release() {
  if (m_memory.isValid()) {
    m_memory.close();
    // Only the side that created the block removes its name; a buffer filled by attachExisting
    // just closes its view.
    if (m_owner) SharedMemory::unlink(slotBufferName(m_slot, m_suffix));
  }
  m_owner = false;
  m_header = nullptr;
  m_elements = nullptr;
  m_count = 0;
}

// Opens a block another link created, without owning it. Succeeds only if the header shows the
// same grid size and has flag bit 0 set, which releaseOnClear clears when it withdraws a buffer.
bool IPCSubSamplesBuffer::attachExisting(int width, int height) {
  release();
  if (width < 0 || height < 0 || width > 65535 || height > 65535) return false;
  // Cannot overflow after the range check: 65535 * 65535 = 4294836225 still fits 32 bits.
  const uint32_t cells = uint32_t(width) * uint32_t(height);
  if (!m_memory.open(slotBufferName(m_slot, m_suffix), blockSize(cells))) return false;
  auto* view = static_cast<unsigned char*>(m_memory.view());
  auto* header = reinterpret_cast<SubSamplesHeader*>(view);
  if (header->width != width || header->height != height || !(header->flags & 1u)) {
    m_memory.close();
    return false;
  }
  m_header = header;
  m_elements = reinterpret_cast<Color*>(view + sizeof(SubSamplesHeader));
  m_count = cells;
  return true;
}

// --- RTViewerLink ---

RTViewerLink::RTViewerLink(std::string nameSuffix)
    : m_suffix(std::move(nameSuffix)), m_rateWindowStart(std::chrono::steady_clock::now()) {}

RTViewerLink::~RTViewerLink() {
  // Must come before closeShared: reset writes through m_index, which may point into the shared
  // table.
  reset();
  m_accumulation.release();
  if (m_shared) closeShared();
}

// Detaches m_ready from the named event before that event is closed. m_index is left as it was, so
// a caller that goes on using the link must point it elsewhere, as attach does.
void RTViewerLink::closeShared() {
  m_ready.setNamed(nullptr);
  m_sharedTable.close();
  SharedMemory::unlink(kClientTableName + m_suffix);
  m_lock.close();
  NamedSemaphore::unlink(kBufferLockName + m_suffix);
  m_namedReady.close();
  NamedEvent::unlink(kReadyEventName + m_suffix);
  m_shared = false;
}

// Switches between the private and the shared table; asking for the current mode does nothing. If
// a named object cannot be created, the ones made so far are closed again, the link stays private
// and the answer is false.
bool RTViewerLink::attach(bool share) {
  if (share == m_shared) return true;
  // Slot buffers are private or shared with the table; none survives the switch.
  for (int s = 0; s < kBundleSlots; s++) dropSlotBuffer(s);
  if (!share) {
    if (!m_privateIndex) m_privateIndex = std::make_unique<RTClientTable>();
    *m_privateIndex = *m_index;  // a shared link always has its table
    closeShared();
    m_index = m_privateIndex.get();
  } else {
    const bool ok = m_lock.create(kBufferLockName + m_suffix) &&
                    m_sharedTable.create(kClientTableName + m_suffix, sizeof(RTClientTable)) &&
                    m_namedReady.create(kReadyEventName + m_suffix);
    if (!ok) {
      closeShared();
      return false;
    }
    m_lock.wait(kWaitForever);
    auto* table = static_cast<RTClientTable*>(m_sharedTable.view());
    // Only the link that created the table initialises it, carrying over the generation it had
    // privately. A table that already existed keeps its own.
    if (m_sharedTable.created()) {
      table->init();
      if (m_index) table->generation = m_index->generation;
    }
    m_lock.release();
    m_index = table;
    m_ready.setNamed(&m_namedReady);
    m_shared = true;
  }
  // The slots' buffers are gone: free the slots.
  if (m_index) {
    std::fill(std::begin(m_index->slotFlags), std::end(m_index->slotFlags), 0u);
    m_index->slotsInUse = 0;
    m_index->currentSlot = 255;
  }
  // Goes with currentSlot = 255: slot 0 has to be taken first.
  m_resetPending = true;
  return true;
}

// A private link has nothing to wait for and always succeeds; a shared one answers false when the
// wait fails.
bool RTViewerLink::lock(uint32_t timeoutMs) { return !m_shared || m_lock.wait(timeoutMs); }

void RTViewerLink::unlock() {
  if (m_shared) m_lock.release();
}

// Wipes the whole table, generation included, whereas reset keeps the generation. The slot buffers
// are not touched.
void RTViewerLink::resetIndex() {
  if (!m_shared) {
    m_privateIndex = std::make_unique<RTClientTable>();
    m_index = m_privateIndex.get();
  }
  m_index->init();
}

void RTViewerLink::resize(uint16_t width, uint16_t height) {
  // Drops the slot buffers first: ensureSlotBuffer hands out an existing buffer as it is, so one
  // of the old size would otherwise live on.
  reset();
  // 65535 & ~7 = 65528 is the largest multiple of 8 that fits 16 bits; a padded size of 65536
  // would wrap to 0.
  m_paddedWidth = uint16_t(std::min(tileCount(width) * 8, 65535 & ~7));
  m_paddedHeight = uint16_t(std::min(tileCount(height) * 8, 65535 & ~7));
  m_width = width;
  m_height = height;
  m_accumulation.init(m_paddedWidth, m_paddedHeight, 0);
  m_accumulation.clearRecords();
}

void RTViewerLink::dropSlotBuffer(int s) {
  m_slots[s].reset();
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<float>().swap(m_slotAlpha[s]);
}

void RTViewerLink::reset() {
  for (int s = 0; s < kBundleSlots; s++) dropSlotBuffer(s);
  if (m_index) {
    std::fill(std::begin(m_index->slotFlags), std::end(m_index->slotFlags), 0u);
    m_index->currentSlot = 255;
    m_index->slotsInUse = 0;
    m_index->samplesInWindow = 0;
    m_index->sampleRate = 0.0f;
    m_index->passes = 0;
  }
  m_rateWindowStart = std::chrono::steady_clock::now();
  m_sampleRate.store(0.0f, std::memory_order_relaxed);
  m_tilesInPass.store(0, std::memory_order_relaxed);
  m_accumulation.clearRecords();
  m_resetPending = true;
}

void RTViewerLink::bumpGeneration() {
  if (m_index) {
    std::atomic_ref<uint32_t> generation(m_index->generation);
    const uint32_t g = generation.load(std::memory_order_relaxed);
    // The unset value moves to 1, any other value g to g + 1. The release store lets a reader that
    // loads it with acquire also see what was written before.
    generation.store(g == kUnsetGeneration ? 1 : g + 1, std::memory_order_release);
  }
  m_passes.store(0, std::memory_order_relaxed);
  m_tilesInPass.store(0, std::memory_order_relaxed);
}

// Only ever raises: with 5 stored, 3 changes nothing and 9 is taken. An unset stored value takes g
// as it is, and an unset g is ignored.
void RTViewerLink::raiseGeneration(uint32_t g) {
  if (!m_index || g == kUnsetGeneration) return;
  std::atomic_ref<uint32_t> generation(m_index->generation);
  const uint32_t now = generation.load(std::memory_order_relaxed);
  generation.store(now == kUnsetGeneration ? g : std::max(now, g), std::memory_order_release);
}

bool RTViewerLink::isTileSlot(uint8_t slot) const {
  return m_index && (m_index->slotFlags[slot & 127] & kSlotTileMode);
}

// The low seven flag bits hold the slot's own number, so tile slot 3 answers 4. Slots not in tile
// mode answer 0.
int RTViewerLink::tileSpp(uint8_t slot) const {
  if (!m_index) return 0;
  const uint32_t f = m_index->slotFlags[slot & 127];
  return (f & kSlotTileMode) ? int(f & 127) + 1 : 0;
}

// The slot's flags must be set before this call, since the mode read from them decides the grid
// size.
SubSamplesBuffer<Color>* RTViewerLink::ensureSlotBuffer(int s) {
  if (m_slots[s]) return m_slots[s].get();
  const int t = tileSpp(uint8_t(s));
  const int w = t > 0 ? m_paddedWidth : m_width, h = t > 0 ? m_paddedHeight : m_height;
  std::unique_ptr<SubSamplesBuffer<Color>> buffer;
  if (m_shared) {
    buffer = std::make_unique<IPCSubSamplesBuffer>(s, &m_ready, m_suffix);
    // When shared memory cannot be had, the slot falls back to a private buffer.
    if (!buffer->init(w, h, t)) buffer.reset();
  }
  if (!buffer) {
    buffer = std::make_unique<SubSamplesBuffer<Color>>(s, &m_ready);
    if (!buffer->init(w, h, t)) return nullptr;
  }
  // Tile slots too: a tile the bundle never delivers must not reach the image.
  buffer->fillEmpty();
  buffer->reset();
  m_slotAlpha[s].assign(buffer->count(), 1.0f);
  m_slots[s] = std::move(buffer);
  return m_slots[s].get();
}

// The low seven bits of slotCode name the slot and the top bit asks for tile mode: 131 is slot 3
// in tile mode. The mode is fixed when the slot is claimed; later deliveries to a slot in use do
// not change it.
void RTViewerLink::addSamples(const RTSample* samples, uint32_t count, uint64_t dropped, int originX, int originY,
                              uint8_t slotCode, const float* alphas) {
  if (!m_index) return;
  const int s = slotCode & 127;
  uint32_t& flags = m_index->slotFlags[s];
  SubSamplesBuffer<Color>* buffer;
  if (flags & kSlotInUse) {
    buffer = ensureSlotBuffer(s);
  } else if (m_index->slotsInUse < kBundleSlots) {
    // Written before ensureSlotBuffer, which reads the mode from here.
    flags = uint32_t(s) | kSlotInUse | (slotCode >= 128 ? kSlotTileMode : 0u);
    m_index->slotsInUse++;
    buffer = ensureSlotBuffer(s);
    if (buffer) buffer->reset();
  } else {
    return;
  }
  if (!buffer) {
    // Undoes the claim, so a slot without a buffer does not keep counting as in use.
    releaseSlot(uint8_t(s));
    return;
  }
  SubSamplesHeader& header = *buffer->header();
  const int gridW = header.width, gridH = header.height;
  const bool tile = (flags & kSlotTileMode) != 0;
  Color* cells = buffer->elements();
  std::vector<float>& cellAlphas = m_slotAlpha[s];
  for (uint32_t i = 0; i < count; i++) {
    const RTSample& sample = samples[i];
    int cx = int(sample.x) - originX, cy = int(sample.y) - originY;
    if (tile) {
      // A tile slot has one cell per 8 x 8 pixel tile, so pixel 17 falls into cell 2.
      cx /= 8;
      cy /= 8;
    }
    if (cx >= 0 && cy >= 0 && cx < gridW && cy < gridH) {
      const size_t cell = size_t(cx) + size_t(cy) * size_t(gridW);
      cells[cell] = Color(sample.r, sample.g, sample.b);
      if (cell < cellAlphas.size()) cellAlphas[cell] = alphas ? alphas[i] : 1.0f;
    }
  }
  // Dropped samples will never arrive, so fewer are awaited; the count stops at zero instead of
  // wrapping.
  header.validCount = dropped >= header.validCount ? 0u : header.validCount - uint32_t(dropped);
  const uint32_t old = header.progress;
  // Counts every delivered sample, also those that fell outside the grid, or the slot might never
  // complete.
  header.progress = old + count;
  // Signals only on the call that crosses the mark. With 100 valid samples, going from 60 to 110
  // sets the event; the next delivery starts at 110 and does not.
  if (old < header.validCount && header.validCount <= header.progress) m_ready.set();
  m_index->samplesInWindow += count;
}

// Searches round the ring from the slot after the last one taken and answers -1 if none is
// complete. The search also gives up at the eighth partly filled slot.
int RTViewerLink::nextReadySlot() {
  if (!m_index) return -1;
  const int current = m_index->currentSlot & 127;
  int s = (m_index->currentSlot + 1) & 127;
  int partial = 0;
  for (;;) {
    const SubSamplesBuffer<Color>* buffer = m_slots[s].get();
    if ((m_index->slotFlags[s] & kSlotInUse) && buffer) {
      const SubSamplesHeader& h = *buffer->header();
      if (h.progress >= h.validCount) break;
      if (h.progress >= 1) partial++;
    }
    // After a reset only the slot right after the last one taken may go next.
    if (m_resetPending) return -1;
    s = (s + 1) % kBundleSlots;
    if (s == current || partial >= 8) return -1;
  }
  // Slots still filling were passed over, so currentSlot stays put and they are looked at again.
  // With 4 taken last, 5 partial and 6 complete, this returns 6 and the next call starts at 5
  // again.
  if (partial > 0) return s;
  m_index->currentSlot = uint8_t(s);
  // Tile slots keep the strict order in force; the first full-frame slot taken lifts it.
  if (!(m_index->slotFlags[s] & kSlotTileMode)) m_resetPending = false;
  return s;
}

// Adds a slot's samples to the image records and updates the rate and pass counters. The slot
// stays claimed; releaseSlot frees it. False without a table or buffer, and for tile slots that do
// not end a step of 1, 4, 16 or 64.
bool RTViewerLink::accumulate(uint8_t slot) {
  slot &= 127;
  const SubSamplesBuffer<Color>* buffer = m_slots[slot].get();
  if (!m_index || !buffer) return false;
  const uint32_t flags = m_index->slotFlags[slot];
  const bool tile = (flags & kSlotTileMode) != 0;
  const uint32_t spp = tile ? (flags & 127) + 1 : 0;
  const SubSamplesHeader& grid = *buffer->header();
  const Color* samples = buffer->elements();
  const std::vector<float>& alphas = m_slotAlpha[slot];
  // A cell without a stored alpha counts as opaque.
  auto alphaOf = [&](size_t k) { return k < alphas.size() ? alphas[k] : 1.0f; };
  RTBufferColor* records = m_accumulation.elements();
  const int stride = m_accumulation.header() ? m_accumulation.header()->width : 0;
  const int rows = m_accumulation.header() ? m_accumulation.header()->height : 0;
  bool result = true;
  if (tile) {
    const int ox = tileSampleOffset(slot, 0), oy = tileSampleOffset(slot, 1);
    int k = 0;
    for (int ty = 0; ty < grid.height; ty++) {
      for (int tx = 0; tx < grid.width; tx++, k++) {
        // Each tile slot supplies one pixel per tile, at an offset that depends on the slot
        // number. The padded grid may reach past the records, hence the bounds test.
        const int px = 8 * tx + ox, py = 8 * ty + oy;
        if (px < stride && py < rows && samples[k].r != kEmptySample)
          records[px + py * stride].add(samples[k], alphaOf(size_t(k)));
      }
    }
    result = spp == 1 || spp == 4 || spp == 16 || spp == 64;
  } else {
    for (int y = 0; y < grid.height && y < rows; y++) {
      for (int x = 0; x < grid.width && x < stride; x++) {
        const size_t k = size_t(x) + size_t(y) * grid.width;
        if (samples[k].r != kEmptySample) records[x + y * stride].add(samples[k], alphaOf(k));
      }
    }
  }
  m_lastSlot = slot;
  m_lastTileSpp = spp;

  // A tile slot needs samples for only an eighth of the records before a rate is taken: 38400 for
  // 640 x 480.
  const uint64_t threshold = spp > 0 ? m_accumulation.count() / 8 : m_accumulation.count();
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - m_rateWindowStart).count();
  // A window of half a second at least, but a render shorter than that still gets its first rate.
  const bool unmeasured = m_index->sampleRate == 0.0f;
  if (m_index->samplesInWindow >= threshold && seconds > 0.0 && (seconds >= 0.5 || unmeasured)) {
    m_index->sampleRate = float(double(m_index->samplesInWindow) / seconds);
    m_rateWindowStart = now;
    m_index->samplesInWindow = 0;
  }
  // A pass ends with a full-frame slot or with tile slot 63, whose spp is 64.
  if (spp == 0 || spp == 64) m_index->passes++;
  m_tilesInPass.store(spp == 64 ? 0 : spp, std::memory_order_relaxed);
  m_sampleRate.store(m_index->sampleRate, std::memory_order_relaxed);
  m_passes.store(m_index->passes, std::memory_order_relaxed);
  return result;
}

void RTViewerLink::releaseSlot(uint8_t slot) {
  slot &= 127;
  // Releasing a free slot does nothing, which keeps slotsInUse from being lowered twice.
  if (!m_index || !(m_index->slotFlags[slot] & kSlotInUse)) return;
  dropSlotBuffer(slot);
  m_index->slotFlags[slot] = 0;
  m_index->slotsInUse--;
}

void RTViewerLink::releaseFreeSlotBuffers() {
  for (int s = 0; s < kBundleSlots; s++) {
    // Without a table no slot counts as in use, so all buffers go.
    if (!m_index || !(m_index->slotFlags[s] & kSlotInUse)) dropSlotBuffer(s);
  }
}

// Only leaves a mark in the shared table; releaseOnClear does the work and takes the mark away.
void RTViewerLink::markCleared() {
  if (m_shared && m_index) m_index->cleared = 1;
}

void RTViewerLink::releaseOnClear() {
  if (!m_shared || !m_index || !m_index->cleared) return;
  for (int s = 0; s < kBundleSlots; s++) {
    if (!m_slots[s]) continue;
    if (SubSamplesHeader* h = m_slots[s]->header()) {
      h->progress = 0;
      // Done before the buffer is dropped, so that a view still mapped elsewhere sees it withdrawn
      // and attachExisting refuses the block.
      h->flags &= ~1u;
    }
    dropSlotBuffer(s);
    if (m_index->slotFlags[s] & kSlotInUse) {
      m_index->slotFlags[s] = 0;
      m_index->slotsInUse--;
    }
  }
  m_index->cleared = 0;
}

}  // namespace NUtils
