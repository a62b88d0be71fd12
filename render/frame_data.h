// The frame data of a render: the core's frame record under a type of the integration's own.
#pragma once

#include "sdk/records/render_blocks.h"

class FrameData : public NUtils::NyraFrameData {
public:
  FrameData() = default;
  ~FrameData() override = default;
};
