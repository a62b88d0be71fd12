#include "plugins/engines/rt/kernelpipeline.h"

#include "plugins/engines/rt/imagetask.h"
#include "plugins/engines/rt/rayserver.h"
#include "plugins/engines/rt/shadertask.h"
#include "plugins/engines/rt/tracetask.h"

namespace NUtils {

namespace {

// Merges each finished slot's list into the image buffer, as a render server's results are; a
// render server sends it through its core to the client whose task handed out the packet.
struct MergeIntoImage : RTSampleListReceiver {
  explicit MergeIntoImage(const RTPipelineSetup& setup) : image(*setup.imageBuffer) {
    RTRenderer* renderer = setup.renderer;
    if (renderer && renderer->serverMode && setup.coreRenderer && renderer->data()->taskHandle) {
      core = setup.coreRenderer;
      handle = renderer->data()->taskHandle;
    }
  }
  void receiveSampleList(uint32_t, uint32_t entries, uint32_t generation, const uint8_t* list,
                         size_t length) override {
    if (core) {
      uint32_t answer[2] = {0, 0};
      core->setRenderData(answer, handle, int(entries), 0, int(generation), list, length);
      return;
    }
    image.mergeRemoteResults(list, length, entries, generation);
  }
  RTImageBuffer& image;
  NyraCore* core = nullptr;
  int handle = 0;
};

class KernelPipeline : public RTThreadPipeline {
 public:
  KernelPipeline(const RTPipelineSetup& setup, RTRayserver& server)
      : merge(setup),
        source(queue, bins, *setup.imageBuffer, setup.threadIndex),
        imageTask(tasks, *setup.imageBuffer, queue, pool, setup.coreRenderer, setup.threadIndex, &merge,
                  uint32_t(setup.threadIndex)),
        traceTask(tasks, server, setup.threadIndex, shaderTask, queue, source),
        core(setup.coreRenderer),
        renderer(setup.renderer),
        gpuDevice(setup.gpu ? setup.gpuDevice : -1) {
    shaderTask.init(tasks, bins, sceneLights(), core);
    if (gpuDevice >= 0) imageTask.setGpuSink(samplesOf(setup.gpu), gpuDevice);
  }

  void renderPacket(RenderDataPacket& packet, const int& abortFlag) override {
    imageTask.addBundle(&packet);
    runTaskPipelineOnWord(tasks, const_cast<int*>(&abortFlag), 0);
  }

  // A rebuild sets the core's sequence up again, with a light list of its own and a new instance
  // of the GPU module.
  void sceneChanged() override {
    shaderTask.lightList = sceneLights();
    shaderTask.reset();
    if (gpuDevice >= 0 && renderer) imageTask.setGpuSink(samplesOf(renderer->gpu()), gpuDevice);
  }

 private:
  GlobalLightManager* sceneLights() const {
    ShadingServices* services = core ? core->getPublishedServices() : nullptr;
    return services ? services->lightManager : nullptr;
  }
  static RTGpuSampleSink* samplesOf(RTGpuHook* gpu) {
    PluginBase* plugin = gpu ? gpu->getPlugin() : nullptr;
    return plugin ? static_cast<RTGpuSampleSink*>(plugin->newInterface(EXT_GPUHELM_SAMPLES)) : nullptr;
  }

  RayPacketPool pool;
  RayPacketQueue queue;
  RayBins bins{pool, queue};
  MergeIntoImage merge;
  RayPacketSource source;
  TaskList tasks;
  PacketShaderTask shaderTask;
  PacketImageTask imageTask;
  PacketRaysTraceTask traceTask;
  NyraCore* core;
  RTRenderer* renderer;
  // The GPU device this thread feeds, -1 for a processor thread.
  int gpuDevice;
};

}  // namespace

std::unique_ptr<RTThreadPipeline> RTKernelPipelines::makePipeline(const RTPipelineSetup& setup) {
  auto* server = dynamic_cast<RTRayserver*>(setup.traceSource);
  if (!server || !setup.imageBuffer) return nullptr;
  return std::make_unique<KernelPipeline>(setup, *server);
}

RTPipelineFactory& defaultPipelines() {
  static RTKernelPipelines pipelines;
  return pipelines;
}

}  // namespace NUtils
