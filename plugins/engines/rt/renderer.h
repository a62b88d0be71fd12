// The interactive engine's renderer: the scene's global light manager that runs the progressive
// render of each image on the core's thread pool, with its scene lock, the setters behind the
// engine's parameters, its statistics and stop reasons, and the GPU module it loads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "core/renderer.h"
#include "plugins/engines/rt/rayserver.h"
#include "plugins/engines/rt/renderdata.h"
#include "plugins/engines/rt/sceneupdate.h"
#include "sdk/utils/sync.h"
#include "sdk/utils/threads.h"

class PluginManager;

namespace NUtils {

class RTRenderer;
class RTRenderThread;

// The renderer's own interface: the scene lock for users outside the engine.
constexpr InterfaceID EXT_RTRENDERER = 2010220801;
class RTRendererInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_RTRENDERER; }
  const char* getInterfaceName() override { return nullptr; }
  PluginBase* getPlugin() override { return nullptr; }
  virtual int isReady() { return 1; }
  // A shared lock lets other shared holders in; an exclusive one waits for them to leave and may be
  // taken again by its own thread (released as often).
  virtual void lockScene(bool shared) = 0;
  virtual void unlockScene(bool shared) = 0;
};

// Hears of the render's restarts and stops (set by the host).
class RTRenderListener {
 public:
  virtual ~RTRenderListener() = default;
  virtual void onRestart() = 0;
  virtual void onStop(int reason) = 0;
};

// The host's stop callback: told why the render stopped (0 time limit, 1 no pixel left to refine,
// 2 sample limit).
class RTStopCallback {
 public:
  virtual ~RTStopCallback() = default;
  virtual void reserved() {}
  virtual void renderStopped(int reason) = 0;
};

// The camera the packets carry, refreshed at every image begin: one record a process.
struct RTCurrentCamera {
  RTPacketCamera camera;
  float fov = 55.0f;
};
RTCurrentCamera& currentCamera();
// Held by whoever writes or copies the record: every engine of the process begins its images there.
std::mutex& currentCameraLock();

// What one render thread runs a packet through: the tracing kernel's pipeline of that thread.
class RTThreadPipeline {
 public:
  virtual ~RTThreadPipeline() = default;
  // Traces the samples of a packet into the image buffer; the task table runs until it is empty
  // or abortFlag is raised.
  virtual void renderPacket(RenderDataPacket& packet, const int& abortFlag) = 0;
  // The scene changed under the thread: the shading state starts over.
  virtual void sceneChanged() {}
};

// What a render thread builds its pipeline from.
struct RTPipelineSetup {
  RTImageBuffer* imageBuffer = nullptr;
  RayServerInterface* traceSource = nullptr;
  NyraRenderer* coreRenderer = nullptr;
  RTRenderer* renderer = nullptr;
  int threadIndex = 0;
  // The GPU module this thread drives and its device, or null and -1 for a processor thread.
  RTGpuHook* gpu = nullptr;
  int gpuDevice = -1;
};

// Builds each render thread's pipeline. Without one the threads run the tracing kernel
// (defaultPipelines()); a factory that answers null has its thread take its packets and skip them.
class RTPipelineFactory {
 public:
  virtual ~RTPipelineFactory() = default;
  virtual std::unique_ptr<RTThreadPipeline> makePipeline(const RTPipelineSetup& setup) = 0;
};

// The processor and GPU threads of a render.
struct RTThreadSplit {
  int cpuThreads = 0;
  int gpuThreads = 0;
};
// The threads a render runs: poolThreads the sequence's thread count, devices the GPU module's
// device count (0 without a module), mixedMode the mixed-mode value.
RTThreadSplit splitRenderThreads(int poolThreads, int devices, int mixedMode);

class RTRenderer : public NyraGlobalLightManager, public RTRendererInterface, public RTPassRenderer {
 public:
  RTRenderer();
  ~RTRenderer() override;
  RTRenderer(const RTRenderer&) = delete;
  RTRenderer& operator=(const RTRenderer&) = delete;

  PluginInterface* newInterface(InterfaceID id) override;

  // The light manager's hooks.
  void renderBegin(NyraRenderer* core) override;
  void renderEnd(NyraRenderer* core) override;
  void frameBegin(NyraRenderer*) override { stoppedFlag = 0; }
  void imageBegin(NyraRenderer* core) override;
  // The tracing kernel lights its own points: the core's queries get fixed answers.
  Color evalLight(const NyraContext&, BRDFSampler&) override { return Color(0.0f, 0.0f, 0.0f); }
  Color evalDiffuse(const NyraContext&) override { return Color(0.0f, 0.0f, 0.0f); }
  int isGatheringPoint(const NyraContext& rc) override;
  Color getRayContribution(const NyraContext&) override { return Color(1.0f, 1.0f, 1.0f); }

  void lockScene(bool shared) override;
  void unlockScene(bool shared) override;

  // The progressive render of the region of width x height at (x, y) of one image: returns once
  // every render thread has left its loop.
  void run(ThreadManager* threads, RayServerInterface* traceSource, ProgressCallback* progress, int width,
           int height, int x, int y, NyraRenderer* core);

  // Setters (the engine's control interface and the other parts of the engine).
  void setTraceDepth(int n);
  void setGiDepth(int n);
  void setSamplesPerPixel(int n);
  void setCoherentTracing(int v);
  void setStereo(int mode, float eyeDistance, int focus);
  void setBundleFlags(uint32_t flags);
  void setBundleSize(int n) { bundleSizeValue = n; }
  void setRegion(int x, int y, int width, int height);
  void setAutoStop(int v) { autoStopFlag = v; }
  void setPaused(int v) { pausedFlag = v; }
  void setMaxPaths(int n) { maxPathsValue = n < 1 ? 0 : n; }
  // Minutes; 0 means no limit.
  void setMaxTime(float minutes);
  void setDistributed(int v) { rendererData->distributed = v; }
  void setSkipThreadSync(int v) { skipThreadSync = v; }
  void setDataIndex(int n) { rendererData->dataIndex = n; }
  void requestRestart() { rendererData->imageBuffer.requestRestart(); }
  void setShowMask(bool show) { rendererData->imageBuffer.setShowMask(show); }
  void setMaskThreshold(float t) { rendererData->imageBuffer.setMaskThreshold(t); }
  void setStopCallback(RTStopCallback* callback) { stopCallback = callback; }
  void setListener(RTRenderListener* l) { listener = l; }
  void setPipelineFactory(RTPipelineFactory* factory) { pipelineFactory = factory; }

  // Statistics.
  uint32_t getSamplesPerPixelReached() const;
  // The samples per pixel the image holds, a pass under way included.
  uint32_t samplingLevel() const;
  double getPathsPerSecond() const;
  uint32_t getElapsedMs() const;

  // A render thread's request for work: through the core renderer the task is registered with (the
  // renderer data's hand-out of this machine, or on a render server its client's), else the
  // renderer data's.
  virtual int requestRenderData(uint64_t* requester, int frameVersion, void** block, int* length);
  // Whether the image's samples go to render servers only (the distributed flag). A client whose
  // render servers have all left the image has the flag it set for them cleared: it renders the
  // image itself from then on.
  bool servedRemotely();
  int sceneChangeIndex = 0;
  // The index after the scene changes applied last, for threads other than the barrier's owner.
  int appliedSceneChangeIndex() { return std::atomic_ref<int>(sceneChangeIndex).load(std::memory_order_acquire); }

  // Copies the settings a packet carries into the settings in force (and the sequence's trace
  // depth).
  void takePacketSettings(const RenderDataPacket& packet);

  // Live edits. The barrier's owner applies a packet's scene-change block of length bytes with
  // every other render thread parked: 1 when a commit was processed (liveedits.cpp).
  int applySceneChanges(const void* block, size_t length);
  RTSceneUpdate& sceneEdits() { return liveEdits; }
  // Whether the running render was cancelled (its progress callback's abort, which the thread
  // manager hands the render threads only at its next poll).
  bool cancelRequested() const;

  // RTPassRenderer: what the pass control reads.
  bool isDistributed() const override { return rendererData->distributed != 0 || skipThreadSync != 0; }
  bool hasLocalImage() const override { return !serverMode; }
  int renderThreadCount() const override { return threadsRunning; }
  void setFrameRegion(int x, int width, int y, int height) override;
  bool paused() const override { return pausedFlag != 0; }
  bool stopped() const override { return stoppedFlag != 0; }
  bool autoStop() const override { return autoStopFlag != 0; }
  float maxTime() const override { return maxTimeValue; }
  int maxPaths() const override { return maxPathsValue; }
  int bundleSize() const override { return bundleSizeValue; }
  RTTraceSettings traceSettings() const override { return requestedSettings; }
  RTPacketCamera camera() const override;
  bool frameVersion(int& version) const override;
  // The core renderer's queue (EXT_COMMAND_QUEUE), which records the scene's edits while a render runs.
  CommandQueue* commandQueue() override;
  bool sceneDown() const override { return liveEdits.sceneDown(); }
  // Takes the queue's commit. True only for a client whose render servers take its samples: it
  // applies none of the edits itself, so their commit restarts its pass here (a render that applies
  // its edits restarts once it has applied them).
  bool flushCommit() override;
  NyraSequenceData* sequenceData() override {
    NyraRenderer* core = host();
    return core ? core->getSequenceData() : nullptr;
  }
  bool separateWindowSetting() const override { return separateWindow != 0; }
  void stopRendering(int reason) override;

  RTRendererData* data() { return rendererData.get(); }
  NyraRenderer* host() const { return coreRenderer.load(std::memory_order_acquire); }
  RTGpuHook* gpu() const { return gpuModule; }
  int gpuDevices() const { return gpuDeviceCount; }
  // The threads of the last run.
  RTThreadSplit lastSplit() const { return split; }

  // Written by the settings plug-in.
  PluginBase* owner = nullptr;
  int separateWindow = 1;
  bool generatorFlag = false;
  bool serverMode = false;
  int gpuMode = 0;
  int gpuTextureSize = 512;
  int gpuMixedMode = 0;

  RTTraceSettings requestedSettings{5, 3, 4, 0, 0, 6.5f, 2, 0};
  RTTraceSettings settingsInForce{5, 3, 4, 0, 0, 6.5f, 2, 0};
  // Every render thread takes its packets' settings.
  CriticalSection settingsLock;

 private:
  void loadGpuModule(NyraRenderer* core);
  // The module's stop, once for each start.
  void stopGpuModule(NyraRenderer* core);
  // The core's queue records the scene's edits from the start of a run to its end; what was
  // recorded and not yet applied when the threads have left is applied then; what is recorded
  // still as it stops is dropped with a line.
  void beginEditRecording(NyraRenderer* core);
  void endEditRecording(ProgressCallback* progress);
  // The renderer data is the core renderer's distributed task from the render's begin to its end
  // (a null task on a render server).
  void registerTask(NyraRenderer* core);
  void unregisterTask();
  // A render server's rebuild (the sequence ended and begun again while the render threads run)
  // keeps the task and its handle: its requests go on reaching the client, which hands it the
  // commit that sets the scene up again, and its results go on through the handle its threads hold.
  bool keepsRoute(NyraRenderer* core) const;
  // A client whose core has render servers for the image hands its samples out to them
  // (the distributed flag) instead of tracing them.
  void followRenderServers(NyraRenderer* core);
  // A restart of the pass once the render has a host.
  void restartIfRendering();

  std::unique_ptr<RTRendererData> rendererData;
  // Set at the render's and each image's begin while the core's share thread may be asking the
  // renderer data for work.
  std::atomic<NyraRenderer*> coreRenderer{nullptr};
  float maxTimeValue;
  int maxPathsValue = 0;
  // Set by the host or render thread 0 while every render thread and the share thread read them.
  std::atomic<int> autoStopFlag{0};
  std::atomic<int> pausedFlag{0};
  std::atomic<int> stoppedFlag{0};
  int skipThreadSync = 0;
  int bundleSizeValue = 128;
  int threadsRunning = 0;
  RTThreadSplit split;
  RTRenderListener* listener = nullptr;
  NyraRenderer* taskCore = nullptr;
  std::atomic<bool> followsServers{false};
  RTStopCallback* stopCallback = nullptr;
  RTPipelineFactory* pipelineFactory = nullptr;
  // The progress callback of the running render (null between renders).
  std::atomic<ProgressCallback*> runProgress{nullptr};

  // The GPU module: its library (kept loaded once loaded), plug-in instance and hook.
  PluginLibDesc* gpuLibrary = nullptr;
  ::PluginManager* gpuPluginManager = nullptr;
  Plugin* gpuPlugin = nullptr;
  RTGpuHook* gpuModule = nullptr;
  int gpuDeviceCount = 0;
  // The instance was started and is not stopped yet.
  bool gpuStarted = false;
  // The render threads of a run are running: an instance a rebuild makes meanwhile is started at once.
  bool threadsActive = false;

  // The scene lock.
  CriticalSection sceneLockSection;
  int readers = 0;
  int depth = 0;
  std::thread::id ownerThread;

  // What the live edits reach of this renderer, its core renderer and its GPU module.
  class SceneHost final : public RTSceneHost, public RTSceneGpu {
   public:
    explicit SceneHost(RTRenderer& r) : renderer(r) {}
    NyraRenderer* coreRenderer() override { return renderer.editCore ? renderer.editCore : renderer.host(); }
    bool serverMode() const override { return renderer.serverMode; }
    bool distributed() const override { return renderer.rendererData->distributed != 0; }
    uint64_t settingsInstanceId() const override;
    void setSceneChangeIndex(int index) override;
    void restartPass() override;
    void restartImage(int width, int height, int originX, int originY) override;
    void enableRendererData() override;
    void onRestart() override;
    RTSceneGpu* gpu() override { return renderer.gpuModule ? this : nullptr; }
    bool cancelled() override { return renderer.cancelRequested(); }
    void pluginRemoved(Plugin* plugin) override;
    void pluginChanged(Plugin* plugin) override;
    void geometryUpdate(RayServerInterface* rayServer) override;
    void geometryRecompiled(int recompiled) override;
    void lightUpdate(NyraRenderer* core) override;
    void sceneUpdate(NyraRenderer* core, int flags) override;

   private:
    RTRenderer& renderer;
  };
  SceneHost sceneHost{*this};
  RTSceneUpdate liveEdits{sceneHost};
  // The queue whose recording this renderer turned on (null: none); read by the threads that hand
  // out work, a render server's requests among them.
  std::atomic<SceneChangeQueue*> recordingQueue{nullptr};
  // The core renderer of the run whose edits are recorded. A rebuild ends the core's sequence,
  // whose renderEnd clears coreRenderer, and begins it again: the edits reach the core meanwhile.
  NyraRenderer* editCore = nullptr;

  friend class RTRenderThread;
};

}  // namespace NUtils
