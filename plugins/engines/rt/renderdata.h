// The interactive engine's renderer data: hands out render-data packets to the render threads of
// this machine and of render servers, and merges the results that come back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugins/engines/rt/imagebuffer.h"

namespace NUtils {

// Answers of produceRenderData.
enum RenderDataAnswer : int { kRenderDataPacket = 0, kRenderDataStop = 1, kRenderDataWait = 2 };
inline constexpr int kRenderDataDisabled = 4;  // consumeRenderData while disabled

class RTRendererData {
 public:
  explicit RTRendererData(RTPassRenderer* owner) : renderer(owner) { imageBuffer.renderer = owner; }

  void enable() { enabled = 1; }
  void disable() { enabled = 0; }
  // Builds one packet for the requester. On kRenderDataPacket the block (freed with free()) and
  // its length are in the out arguments.
  int produceRenderData(const uint64_t* requester, int sceneChangePosition, int frameVersion, uint8_t** block,
                        size_t* length);
  // Merges a result message of `length` bytes with `count` entries; kRenderDataDisabled while
  // disabled, else 0.
  int consumeRenderData(uint32_t count, uint32_t stamp, const uint8_t* data, size_t length);

  RTImageBuffer imageBuffer;
  int distributed = 0;
  RTPassRenderer* renderer = nullptr;
  int dataIndex = 0;
  int enabled = 0;
};

}  // namespace NUtils
