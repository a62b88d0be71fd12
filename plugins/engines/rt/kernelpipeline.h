// The render threads' default pipeline: the tracing kernel of one thread. A packet's samples
// become camera-ray packets, are traced through the engine's ray server and shaded, and the
// sample lists they end in are merged back into the image buffer.
#pragma once

#include <memory>

#include "plugins/engines/rt/renderer.h"

namespace NUtils {

class RTKernelPipelines : public RTPipelineFactory {
 public:
  // Null (the thread skips its packets) when the trace source is not the engine's ray server or
  // the setup has no image buffer.
  std::unique_ptr<RTThreadPipeline> makePipeline(const RTPipelineSetup& setup) override;
};

// The factory render threads use when their renderer was given none.
RTPipelineFactory& defaultPipelines();

}  // namespace NUtils
