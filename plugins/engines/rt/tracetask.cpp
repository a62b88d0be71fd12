/*
 * Moves waiting ray packets through the ray server into the shading task's top level. isLevelDone
 * refills an empty queue from the bins, and processItems then picks batch or single tracing by
 * thread index. Both forms call drainOnRestart before each look at the source.
 */
#include "plugins/engines/rt/tracetask.h"

#include "plugins/engines/rt/rayserver.h"

namespace NUtils {

PacketRaysTraceTask::PacketRaysTraceTask(TaskList& tasks, RTRayserver& server, int thread, PacketShadingStage& shading,
                                         RayPacketQueue& q, RayPacketSource& s)
    : rayServer(&server), threadIndex(thread), shaderTask(&shading), queue(&q), source(&s) {
  tasks.append(this);
}

bool PacketRaysTraceTask::isLevelDone() {
  if (!queue->empty()) return false;
  RayBins& bins = *source->bins;
  if (bins.bins[0]->count == 0 && bins.bins[1]->count == 0) return true;
  bins.flushAll();
  return queue->empty();
}

int PacketRaysTraceTask::processItems(int firstCall, RTRay**, int) {
  if (!firstCall) return 0;
  // With a GPU thread count of 2, threads 0 and 1 trace in batches and thread 2 traces packet by
  // packet.
  if (rayServer->gpuHookActive() && rayServer->getGpuThreadCount() > threadIndex) {
    traceBatch();
  } else {
    traceSingle();
  }
  return 0;
}

void PacketRaysTraceTask::traceBatch() {
  source->drainOnRestart();
  while (source->hasPendingPackets()) {
    // The element may still hold a packet of an earlier batch: the pop releases it.
    batch.setCount(batch.count() + 1);
    queue->pop(batch[batch.count() - 1]);
    source->drainOnRestart();
  }
  const int n = batch.count();
  if (n == 0) return;
  batchPackets.setCount(n);
  for (int i = 0; i < n; i++) batchPackets[i] = batch[i].get();
  rayServer->tracePacketBatch(threadIndex, batchPackets.data(), n);
  // Appended in pop order once the whole batch is traced; the shading item takes its own reference
  // before the count drops to 0.
  for (int i = 0; i < n; i++) shaderTask->addItem().packet = batch[i];
  batch.setCount(0);
}

void PacketRaysTraceTask::traceSingle() {
  source->drainOnRestart();
  while (source->hasPendingPackets()) {
    PacketShaderTaskParam& item = shaderTask->addItem();
    RayPacketRef packet;
    queue->pop(packet);
    rayServer->tracePacket(threadIndex, *packet.get());
    item.packet = packet;
    source->drainOnRestart();
  }
}

}  // namespace NUtils
