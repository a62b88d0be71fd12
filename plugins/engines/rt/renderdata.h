// The interactive engine's renderer data: hands out render-data packets to the render threads of
// this machine and of render servers, and merges the results that come back. It is the engine's
// distributed task: the core calls it for the requests and results of the task's handle.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>

#include "core/distributed_task.h"
#include "plugins/engines/rt/imagebuffer.h"

namespace NUtils {

// Answers of produceRenderData.
enum RenderDataAnswer : int {
  kRenderDataPacket = kTaskWork,
  kRenderDataStop = kTaskStop,
  kRenderDataWait = kTaskWait
};
inline constexpr int kRenderDataDisabled = kTaskDisabled;  // consumeRenderData while disabled

class RTRendererData : public DRTask {
 public:
  explicit RTRendererData(RTPassRenderer* owner) : renderer(owner) { imageBuffer.renderer = owner; }
  virtual ~RTRendererData() = default;
  RTRendererData(const RTRendererData&) = delete;
  RTRendererData& operator=(const RTRendererData&) = delete;

  void reserved0(void*) override {}
  void reserved1(void*) override {}
  // Keeps the host and the display record of its sequence's image object (the three floats' words;
  // 1, 1, 1 without one); answers the first word.
  int queryHost(NyraCore* host) override;
  void disable(void*) override { enabled.store(0, std::memory_order_release); }
  void enable(void*) override { enabled.store(1, std::memory_order_release); }
  void release(void*) override { enabled.store(0, std::memory_order_release); }
  // Builds one packet for the requester. On kRenderDataPacket the block (freed with free()) and
  // its length are in the out arguments.
  int produceRenderData(uint64_t* requester, int sceneChangePosition, int reserved, int frameVersion, void** block,
                        int* length) override;
  // Merges a result message of *length bytes with `count` entries; kRenderDataDisabled while
  // disabled, else 0.
  int consumeRenderData(uint32_t* answer, int count, int reserved, int passStamp, const void* data,
                        const size_t* length) override;
  void reserved8(void*) override {}

  RTImageBuffer imageBuffer;
  // Set by the render threads and the image's begin, read by whoever asks for work.
  std::atomic<int> distributed{0};
  RTPassRenderer* renderer = nullptr;
  NyraCore* host = nullptr;
  uint32_t hostRecord[3] = {0, 0, 0};
  // The handle the renderer registered this object under (0: none).
  int taskHandle = 0;
  int dataIndex = 0;
  // The scene-change position from which a packet handed to one of the render threads carries the
  // changes (-1: none): that thread applies them at the barrier, so the others are given no copy of
  // their own (a scene text may be large) and wait for the index to move on. Under imageBuffer.lock.
  int changesHandedOut = -1;
  // Raised once the image is started: the core's share thread asks for work from its own thread.
  std::atomic<int> enabled{0};
  // The core's share thread asks for work and hands in results from the task's registration on:
  // the engine holds this exclusively while it sets up an image (its camera, region and pass),
  // each request and result holds it shared.
  std::shared_mutex setupLock;
};

}  // namespace NUtils
