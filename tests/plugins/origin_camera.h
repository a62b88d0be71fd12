// What the plug-in render tests share: the build's plug-in folder and a renderer whose camera sits
// at the world's origin with the identity orientation and a field of view of one radian.
#pragma once

#include <cstdlib>
#include <string>

#include "core/records.h"
#include "render/renderers.h"

namespace render_test {

using namespace NUtils;

inline std::string pluginDir() {
  const char* dir = std::getenv("NYRA_PLUGIN_DIR");
  return dir ? dir : "plugins";
}

class OriginCamera : public BasicNyraRenderer {
 public:
  void setupFrameData(NyraFrameData* frame, NyraSequenceData* sequence) override {
    BasicNyraRenderer::setupFrameData(frame, sequence);
    frame->camToWorld = TraceTransform(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
    frame->fov = 1.0f;
  }
};

}  // namespace render_test
