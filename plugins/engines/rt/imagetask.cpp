/*
 * Turns a bundle into camera samples, hands them out for shading over several calls and sends the
 * shaded result as sample lists. processItems drives it: the first call decodes with generate,
 * emit hands out samples until none are pending, and one further call runs finish. The samples
 * array joins these steps: shading writes colours into it between the calls, and finish averages
 * them, so all packets must be shaded by then.
 */
#include "plugins/engines/rt/imagetask.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "plugins/engines/rt/camerarays.h"
#include "plugins/engines/rt/imagebuffer.h"
#include "plugins/engines/rt/quasirandom.h"

namespace NUtils {

namespace {

// At most this many packets a call.
constexpr int kPacketsPerCall = 8;

void putWord64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = uint8_t(v >> (8 * i));
}

void putWord16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void putFloat(uint8_t* p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, sizeof v);
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

uint32_t droppedOf(const PacketImageTaskParams& item, uint32_t slot) {
  const auto found = item.droppedBySlot.find(slot);
  return found == item.droppedBySlot.end() ? 0u : found->second;
}

}  // namespace

// The image, queue and pool are kept as pointers and must outlive the task. The receiver may be
// null; lists are then built but not delivered.
PacketImageTask::PacketImageTask(TaskList& tasks, RTImageBuffer& image, RayPacketQueue& q, RayPacketPool& p,
                                 NyraCore* c, int thread, RTSampleListReceiver* r, uint32_t job)
    : queue(&q), imageBuffer(&image), core(c), pool(&p), threadIndex(thread), receiver(r), jobId(job) {
  // The samples' offsets and lens jitters come from the quasi-random tables.
  initQuasiRandomTables();
  tasks.append(this);
}

// Stores the pointer only: emit and finish read the bundle again, so it has to live until the item
// is done.
void PacketImageTask::addBundle(const RenderDataPacket* bundle) {
  PacketImageTaskParams& item = addItem();
  item.generatedPixels = 0;
  item.droppedBySlot.clear();
  item.bundle = bundle;
}

// Answers 0 once the item is done. With 600 samples the first call makes 8 packets of 64, the
// second makes 64 and 24, and the third finishes.
int PacketImageTask::processItems(int firstCall, PacketImageTaskParams* items, int count) {
  if (count <= 0) return 0;
  PacketImageTaskParams& item = items[0];
  if (firstCall) {
    // Cleared before generate, so that a refused bundle leaves nothing pending and emit does
    // nothing.
    nextSample = 0;
    pendingSamples = 0;
    failed = !generate(item);
    emit(item, kPacketsPerCall);
    return count;
  }
  if (pendingSamples != 0) {
    emit(item, kPacketsPerCall);
    return 1;
  }
  if (!failed) finish(item);
  return 0;
}

bool PacketImageTask::generate(PacketImageTaskParams& item) {
  lastError = nullptr;
  item.generatedPixels = 0;
  item.droppedBySlot.clear();
  if (!item.bundle || !item.bundle->header) {
    lastError = "the bundle holds no packet";
    return false;
  }
  uint64_t needed = 0;
  // Checked before the arrays grow, so a header cannot make them larger than kMaxPacketSamples.
  if (!packetSampleCount(*item.bundle, needed)) {
    lastError = "the bundle asks for more samples than a packet may hold";
    return false;
  }
  // The arrays hold one sample at least, so that a bundle without samples is still decoded for its
  // dropped counts; the bundle's own count bounds what it may emit.
  if (needed > sampleCapacity || samples.empty()) {
    sampleCapacity = std::max<uint64_t>(needed, 1);
    // Growing can move the array, and queued rays point at the colours in it, so this may happen
    // only before the bundle's first packet is made.
    samples.assign(sampleCapacity, ImageSample{});
    sampleX.assign(sampleCapacity, 0.0);
    sampleY.assign(sampleCapacity, 0.0);
  }
  SampleStatistics statistics;
  const DecodeResult decoded = decodePacket(*imageBuffer, samples.data(), needed, sampleX.data(),
                                            sampleY.data(), *item.bundle, statistics);
  if (!decoded.ok()) {
    lastError = decoded.error;
    return false;
  }
  // The array is reused, so colours of an earlier bundle would otherwise enter the means.
  for (uint64_t i = 0; i < decoded.emitted; i++) {
    samples[i].colour = Color(0.0f, 0.0f, 0.0f);
    samples[i].alpha = 0.0f;
  }
  pendingSamples = decoded.emitted;
  item.generatedPixels = statistics.sampledPixels;
  for (const auto& [slot, dropped] : statistics.skippedPerLevel) item.droppedBySlot[uint32_t(slot)] = dropped;
  return true;
}

void PacketImageTask::emit(const PacketImageTaskParams& item, int steps) {
  for (int step = 0; step < steps && pendingSamples != 0; step++) {
    const uint32_t generation = item.bundle->word(kPacketStamp);
    // A newer stamp drops the queued packets before the first push; later steps see an equal
    // stamp. After stamp 5, a bundle with 4 leaves the queue alone.
    if (generation > lastGeneration) {
      queue->clear();
      lastGeneration = generation;
    }
    if (gpuSink && !gpuSink->isActive()) {
      // The sink gets everything in this one step: 10 samples at 3 a call take 4 calls.
      while (pendingSamples != 0) {
        const uint32_t n = gpuSink->submitSamples(*item.bundle, &samples[nextSample], uint32_t(pendingSamples), gpuDevice);
        if (n == 0 || n > pendingSamples) {
          // A sink that takes nothing would be asked for ever.
          lastError = "the GPU module took no samples";
          failed = true;
          pendingSamples = 0;
          return;
        }
        // The module writes the samples' colours only: they are opaque.
        for (uint32_t i = 0; i < n; i++) samples[nextSample + i].alpha = 1.0f;
        nextSample += n;
        pendingSamples -= n;
      }
      return;
    }
    const int n = int(std::min<uint64_t>(pendingSamples, kPacketLanes));
    RayPacketRef packet(pool->get(), pool);
    packet->threadIndex = uint32_t(threadIndex);
    packet->core = core;
    // Each thread's slice is 64 floats, so thread 2 starts at 128; an index without a slice uses
    // the task's own arrays.
    const bool ownSlice = threadIndex >= 0 && threadIndex < imageBuffer->jitterThreads;
    float* jx = ownSlice ? imageBuffer->jitterX + 64 * threadIndex : jitterX;
    float* jy = ownSlice ? imageBuffer->jitterY + 64 * threadIndex : jitterY;
    makeCameraRays(*packet.get(), n, &samples[nextSample], &sampleX[nextSample], &sampleY[nextSample], jx, jy,
                   *item.bundle);
    nextSample += uint64_t(n);
    pendingSamples -= uint64_t(n);
    if (packet->count != 0) queue->push(packet);
  }
}

void PacketImageTask::finish(const PacketImageTaskParams& item) {
  // Every slot the bundle covers gets its list: the runs of its pixels with its dropped count,
  // or an empty list when it has none and drops samples.
  std::set<uint32_t> sent;
  const uint32_t firstSlot = item.generatedPixels != 0 ? samples[0].level : UINT32_MAX;
  for (const auto& [slot, dropped] : item.droppedBySlot) {
    // The map is in rising order. With {0: 2, 1: 3} and pixels from slot 1 on, slot 0 gets an
    // empty list and slot 1's count travels with its run.
    if (slot >= firstSlot) break;
    if (dropped != 0) sendEmpty(item, slot);
    sent.insert(slot);
  }
  uint64_t start = 0, remaining = item.generatedPixels;
  // The first pixel always matches its own slot, so m is at least 1 and the loop ends.
  while (remaining != 0) {
    uint32_t slot = 0;
    const uint64_t m = sendRun(item, start, remaining, slot);
    sent.insert(slot);
    start += m;
    remaining -= std::min(m, remaining);
  }
  for (const auto& [slot, dropped] : item.droppedBySlot)
    if (dropped != 0 && !sent.count(slot)) sendEmpty(item, slot);
}

uint64_t PacketImageTask::sendRun(const PacketImageTaskParams& item, uint64_t start, uint64_t remaining,
                                  uint32_t& slot) {
  const uint32_t spp = item.bundle->word(kPacketSamplesPerPixel);
  slot = samples[start * spp].level;
  list.assign(sampleListLength(remaining), 0);
  alphas.clear();
  const float scale = 1.0f / float(spp);
  uint32_t entries = 0;
  for (uint64_t p = start; p < start + remaining; p++) {
    const ImageSample& first = samples[p * spp];
    if (first.level != slot) continue;
    Color sum(0.0f, 0.0f, 0.0f);
    float alpha = 0.0f;
    for (uint32_t j = 0; j < spp; j++) {
      sum += samples[p * spp + j].colour;
      alpha += samples[p * spp + j].alpha;
    }
    uint8_t* e = &list[kSampleListHead + kSampleListEntry * entries];
    // The cast cuts towards zero: 3.9 is sent as 3 and -0.7 as 0.
    putWord16(e, uint32_t(int32_t(first.x)));
    putWord16(e + 2, uint32_t(int32_t(first.y)));
    putFloat(e + 4, sum.r * scale);
    putFloat(e + 8, sum.g * scale);
    putFloat(e + 12, sum.b * scale);
    // Kept aside because their place depends on the final number of entries: with 3 they start at
    // byte 16 + 48 = 64.
    alphas.push_back(alpha * scale);
    entries++;
  }
  // The alphas follow the entries.
  for (uint32_t i = 0; i < entries; i++)
    putFloat(&list[kSampleListHead + kSampleListEntry * entries + sizeof(float) * i], alphas[i]);
  sendList(item, slot, list.data(), entries);
  // Pixels of one slot come in a row: the run ends where the slot changes.
  return entries;
}

void PacketImageTask::sendList(const PacketImageTaskParams& item, uint32_t slot, uint8_t* head, uint32_t entries) {
  putWord64(head, droppedOf(item, slot));
  head[8] = sampleListSlotCode(slot);
  // Clears the reserved bytes as well, so it has to come before the flag is set.
  std::memset(head + kSampleListFlags, 0, kSampleListHead - kSampleListFlags);
  head[kSampleListFlags] = kSampleListAlphas;
  if (receiver)
    receiver->receiveSampleList(jobId, entries, item.bundle->word(kPacketStamp), head, sampleListLength(entries));
}

void PacketImageTask::sendEmpty(const PacketImageTaskParams& item, uint32_t slot) {
  // A local buffer: a receiver that keeps the list must copy it.
  uint8_t head[sampleListLength(0)] = {};
  sendList(item, slot, head, 0);
}

}  // namespace NUtils
