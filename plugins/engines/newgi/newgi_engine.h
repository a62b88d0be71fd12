// NewGI: the render-settings plug-in whose renderer becomes the sequence's global light manager
// and renders each frame's image itself, on the core's render threads, in one of three modes.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "core/engine_frame.h"
#include "core/renderer.h"
#include "plugins/engines/newgi/accumulation.h"
#include "plugins/framework/plugin_library.h"

namespace nyra_NewGI {
using namespace NUtils;

// The modes: progressive preview path tracing, light tracing, bidirectional path tracing.
enum NewGIMode { modePreview = 1, modeLightTracing = 2, modeBidirectional = 3 };

class NewGIRenderer : public NyraGlobalLightManager {
 public:
  PluginInterface* newInterface(InterfaceID) override { return nullptr; }
  void renderBegin(NyraRenderer*) override {}
  void renderEnd(NyraRenderer*) override {}
  // Renders the frame's image.
  void frameBegin(NyraRenderer* renderer) override;
  Color evalLight(const NyraContext&, BRDFSampler&) override { return Color(0.0f, 0.0f, 0.0f); }
  // 1/255 in each channel.
  Color evalDiffuse(const NyraContext&) override;
  int isGatheringPoint(const NyraContext&) override { return 0; }
  Color getRayContribution(const NyraContext&) override { return Color(1.0f, 1.0f, 1.0f); }

  // -1 until the settings are written.
  int mode = -1;

  // One worker of the frame (called on each render thread).
  void work(int threadIndex, int threadCount);

 private:
  void preview(int threadIndex, NyraContext& rc);
  void lightTracing(int threadIndex, int threadCount, NyraContext& rc);
  void bidirectional(int threadIndex, int threadCount, NyraContext& rc);

  NyraPluginRenderer* renderer = nullptr;
  // The mode the current frame renders in.
  int frameMode = modePreview;
  ProgressCallback* progress = nullptr;
  std::unique_ptr<EngineImage> image;
  std::vector<RegionRecord> regions;
  // Per region: the levels filled.
  std::unique_ptr<std::atomic<int>[]> levelsDone;
  std::atomic<int> counter{0};
  // The frame's region of the image: x0, y0, x1, y1.
  int area[4] = {0, 0, 0, 0};
  // The light-path modes: the frame's sums, the paths of the image (the light subpaths' indices
  // of the bidirectional visits), the visits to make, the visits made and the count the progress
  // reports against.
  std::unique_ptr<ImageAccumulation> accumulation;
  uint64_t lightPathTotal = 0;
  uint64_t visitTotal = 0;
  std::atomic<uint64_t> lightPathsDone{0};
  uint64_t progressTotal = 0;
};

class NewGIEngine : public NyraRenderSettings {
 public:
  static constexpr const char* typeName = "NewGI";
  static constexpr PluginID pluginID = 2007062701;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<NewGIEngine>&) {}

  explicit NewGIEngine(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  // The engine renders the frames (GI-engine kind 2) in the mode of the sequence's NewGI mode
  // record: 1 light tracing, 2 bidirectional, anything else (or no record) the preview.
  void writeSettings(NyraSequenceData* sequence) override;

  NewGIRenderer renderer;
};

}  // namespace nyra_NewGI
