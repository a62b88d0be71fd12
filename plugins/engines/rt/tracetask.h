// The render thread's tracing stage: every packet waiting on the thread (the queue, then the
// partly filled bins) is intersected by the ray server and handed to the shading task's top
// level; with the GPU module tracing this thread's packets, all of them in one batch.
#pragma once

#include "plugins/engines/rt/packets.h"
#include "plugins/engines/rt/tasks.h"
#include "sdk/utils/table.h"

namespace NUtils {

class RTRayserver;

// A traced packet waiting to be shaded.
struct PacketShaderTaskParam {
  RayPacketRef packet;
};

// The stage that shades traced packets: the trace task appends to its top level.
using PacketShadingStage = SimpleTask<PacketShaderTaskParam>;

class PacketRaysTraceTask : public SimpleTask<RTRay*> {
 public:
  // Registers itself with the task list.
  PacketRaysTraceTask(TaskList& tasks, RTRayserver& server, int threadIndex, PacketShadingStage& shading,
                      RayPacketQueue& queue, RayPacketSource& source);

  // Done when nothing waits: the bins are flushed into the queue when it is empty.
  bool isLevelDone() override;

  RTRayserver* rayServer;
  int32_t threadIndex;
  PacketShadingStage* shaderTask;
  RayPacketQueue* queue;
  RayPacketSource* source;
  // The packets of one GPU batch; references stay until the next batch overwrites them.
  Table<RayPacketRef> batch{100};
  Table<RayPacket*> batchPackets{100};

 protected:
  // Traces on the first call of a level and asks for no more calls.
  int processItems(int firstCall, RTRay** items, int count) override;

 private:
  void traceBatch();
  void traceSingle();
};

}  // namespace NUtils
