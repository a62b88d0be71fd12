#include "plugins/engines/rt/renderdata.h"

#include <algorithm>
#include <bit>
#include <climits>

#include "core/records.h"
#include "sdk/interfaces/context.h"

namespace NUtils {

int RTRendererData::queryHost(NyraCore* h) {
  host = h;
  float record[3] = {1.0f, 1.0f, 1.0f};
  NyraSequenceData* sequence = h ? h->getSequenceData() : nullptr;
  if (sequence && sequence->imageObject) sequence->imageObject->getDisplayRecord(record);
  for (int i = 0; i < 3; i++) hostRecord[i] = std::bit_cast<uint32_t>(record[i]);
  return int(hostRecord[0]);
}

int RTRendererData::produceRenderData(uint64_t* requester, int position, int, int frameVersion, void** block,
                                      int* length) {
  std::shared_lock<std::shared_mutex> setup(setupLock);
  if (!renderer) return kRenderDataWait;
  // A rebuild's teardown disables the task until its commit sets the scene up again; the commit
  // still has to come through.
  const bool down = renderer->sceneDown();
  if (!enabled.load(std::memory_order_acquire) && !down) return kRenderDataWait;
  if (!block || !length) return kRenderDataWait;
  int current = 0;
  bool older = false;
  if (renderer->frameVersion(current)) {
    if (frameVersion < current) older = true;
    if (frameVersion > current) return kRenderDataWait;
  }
  if (older) return kRenderDataStop;
  if (renderer->autoStop() && (renderer->stopped() || imageBuffer.adaptiveDone)) return kRenderDataStop;
  if (renderer->paused()) return kRenderDataWait;
  // A pass that reached its limit takes no more samples, but the scene's edits still go out: their
  // commit starts a new pass.
  const bool limited = imageBuffer.timeLimitReached() || imageBuffer.pathLimitReached();
  const RTTraceSettings settings = renderer->traceSettings();

  SpinCriticalSectionLock hold(imageBuffer.lock);
  CommandQueue* queue = renderer->commandQueue();
  int cursor = position;
  const int size = queue ? std::max(queue->copySceneChangesToBuffer(nullptr, position, cursor), 0) : 0;
  const bool changes = size > 8;
  if ((down || limited) && !changes) return kRenderDataWait;
  // Requester 0 is a render thread of this engine (the core's share thread numbers the others).
  const bool ownThread = !requester || *requester == 0;
  if (changes && ownThread && changesHandedOut == position) return kRenderDataWait;
  const uint32_t limit = changes ? 0u : uint32_t(std::clamp(renderer->bundleSize(), 0, 1 << 24)) * 64u;
  RenderDataPacket packet;
  if (!packet.create(limit, uint32_t(settings.samplesPerPixel), uint32_t(size))) return kRenderDataWait;
  bool work;
  if (down || limited || (distributed && (!requester || *requester == 0))) {
    work = true;  // the zero header: scene changes only
  } else {
    work = imageBuffer.assignSamples(packet, limit, settings, renderer->camera());
  }
  if (queue) {
    cursor = position;
    queue->copySceneChangesToBuffer(packet.sceneChanges(), position, cursor);
  }
  if (!work || packet.totalLength() > size_t(INT_MAX)) return kRenderDataWait;
  if (changes && ownThread) changesHandedOut = position;
  packet.setWord(kPacketSampleBlockBytes, packet.sampleBlockBytes);
  *length = int(packet.totalLength());
  *block = packet.take();
  return kRenderDataPacket;
}

int RTRendererData::consumeRenderData(uint32_t*, int count, int, int passStamp, const void* data,
                                      const size_t* length) {
  std::shared_lock<std::shared_mutex> setup(setupLock);
  if (!enabled.load(std::memory_order_acquire)) return kRenderDataDisabled;
  if (count >= 0 && length)
    imageBuffer.mergeRemoteResults(static_cast<const uint8_t*>(data), *length, uint32_t(count), uint32_t(passStamp));
  return 0;
}

}  // namespace NUtils
