#include "plugins/engines/rt/rtengine.h"

#include <cstdlib>
#include <cstring>

namespace NUtils {

namespace {

// The process's mixed-mode value and whether it has been read.
int mixedMode = 0;
bool mixedModeRead = false;

}  // namespace

int rtMixedMode() {
  if (!mixedModeRead) {
    mixedMode = 0;
    if (const char* text = std::getenv("NYRA_OPENCL_MIXED_MODE")) {
      if (std::strcmp(text, "1") == 0) mixedMode = 1;
      else if (std::strcmp(text, "2") == 0) mixedMode = 2;
    }
    mixedModeRead = true;
  }
  return mixedMode;
}

PluginInterface* RTEngine::newInterface(InterfaceID id) {
  if (id == EXT_RTENGINE) return static_cast<RTEngineInterface*>(this);
  return NyraRenderSettings::newInterface(id);
}

void RTEngine::writeSettings(NyraSequenceData* sequence) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!enabled || !sequence) return;
  sequence->giEngineKind = 2;
  if (separateWindow) sequence->showFrameBuffer = 0;
  renderer.separateWindow = separateWindow;
  renderer.owner = this;
  // The GI depth the render starts with; the host may change it live through the control interface.
  renderer.requestedSettings.giDepth = giDepth;
  // The engine renders no buckets and the image is always rendered.
  sequence->markBuckets = 0;
  sequence->options.gi_dontRenderImage = 0;
  sequence->rayServer = &rayserver;
  sequence->globalLightManager = &renderer;
  renderer.generatorFlag = sequence->regionsGenerator != nullptr;
  renderer.serverMode = sequence->serverFlag != 0;
  const int mode = rtMixedMode();
  renderer.gpuMode = useOpenCL;
  renderer.gpuTextureSize = openclTexsize;
  renderer.gpuMixedMode = mode;
  if (useOpenCL && mode == 2) renderer.gpuMode = 3;
}

int RTEngine::getStats(RTEngineStats& stats) {
  stats.pathsPerSecond = renderer.getPathsPerSecond();
  stats.elapsedMs = renderer.getElapsedMs();
  stats.samplesPerPixel = renderer.getSamplesPerPixelReached();
  return 1;
}

}  // namespace NUtils
