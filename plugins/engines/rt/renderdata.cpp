#include "plugins/engines/rt/renderdata.h"

#include <algorithm>

namespace NUtils {

int RTRendererData::produceRenderData(const uint64_t* requester, int position, int frameVersion, uint8_t** block,
                                      size_t* length) {
  if (!enabled || !renderer) return kRenderDataWait;
  int current = 0;
  bool older = false;
  if (renderer->frameVersion(current)) {
    if (frameVersion < current) older = true;
    if (frameVersion > current) return kRenderDataWait;
  }
  if (older) return kRenderDataStop;
  if (renderer->autoStop() && (renderer->stopped() || imageBuffer.adaptiveDone)) return kRenderDataStop;
  if (renderer->paused()) return kRenderDataWait;
  if (imageBuffer.timeLimitReached() || imageBuffer.pathLimitReached()) return kRenderDataWait;
  const RTTraceSettings settings = renderer->traceSettings();

  SpinCriticalSectionLock hold(imageBuffer.lock);
  CommandQueue* queue = renderer->commandQueue();
  int cursor = position;
  const int size = queue ? std::max(queue->copySceneChangesToBuffer(nullptr, position, cursor), 0) : 0;
  const bool changes = size > 8;
  const uint32_t limit = changes ? 0u : uint32_t(std::clamp(renderer->bundleSize(), 0, 1 << 24)) * 64u;
  RenderDataPacket packet;
  if (!packet.create(limit, uint32_t(settings.samplesPerPixel), uint32_t(size))) return kRenderDataWait;
  bool work;
  if (distributed && (!requester || *requester == 0)) {
    work = true;  // the zero header: scene changes only
  } else {
    work = imageBuffer.assignSamples(packet, limit, settings, renderer->camera());
  }
  if (queue) {
    cursor = position;
    queue->copySceneChangesToBuffer(packet.sceneChanges(), position, cursor);
  }
  if (!work) return kRenderDataWait;
  packet.setWord(kPacketSampleBlockBytes, packet.sampleBlockBytes);
  *length = packet.totalLength();
  *block = packet.take();
  return kRenderDataPacket;
}

int RTRendererData::consumeRenderData(uint32_t count, uint32_t stamp, const uint8_t* data, size_t length) {
  if (!enabled) return kRenderDataDisabled;
  imageBuffer.mergeRemoteResults(data, length, count, stamp);
  return 0;
}

}  // namespace NUtils
