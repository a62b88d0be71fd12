/*
 * Takes an image of the interactive engine from the core's begin calls to the render threads and
 * to its end. renderBegin registers the distributed task and loads the GPU module when one is
 * wanted, imageBegin records the camera and region, and run sizes the shared image buffer, enables
 * the task and hands the job to the thread pool; renderEnd takes module and registration down
 * again. Setters write requestedSettings and ask for a restart, while packets bring the settings
 * in force. The setup lock is held exclusively while camera, region or pass change, which keeps
 * work requests and results out meanwhile.
 */
#include "plugins/engines/rt/renderer.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "plugins/engines/rt/quasirandom.h"
#include "plugins/engines/rt/renderthread.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/utils/progress.h"

namespace NUtils {

namespace {

// The folder of the running program, with its trailing separator; empty when it cannot be read.
std::string executableFolder() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
  // counts as a failure and the length comes from its answer.
  if (n <= 0 || size_t(n) >= path.size()) return {};
  path.resize(size_t(n));
  const size_t slash = path.find_last_of("/\\");
  // The separator stays in: for "/opt/app/bin/tool" the last slash is at 12, and the first 13
  // characters give "/opt/app/bin/".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

::PluginManager* pluginManagerOf(NyraRenderer* core) {
  if (!core) return nullptr;
  auto* access = static_cast<NyraPluginRendererInterface*>(core->newInterface(EXT_PLUGIN_RENDERER));
  return access ? access->getPluginManager() : nullptr;
}

}  // namespace

RTCurrentCamera& currentCamera() {
  // One record for the whole process, shared by every renderer instance. Hold currentCameraLock()
  // around each use, as imageBegin and camera() do.
  static RTCurrentCamera record;
  return record;
}

std::mutex& currentCameraLock() {
  static std::mutex lock;
  return lock;
}

// Divides the work between CPU and GPU threads. With 8 pool threads and 2 devices, mode 1 gives 7
// and 2, mode 2 gives 8 and 0, and other modes give 0 and 2. Without devices all threads trace on
// the CPU, and a pool size below 1 counts as 1.
RTThreadSplit splitRenderThreads(int poolThreads, int devices, int mixedMode) {
  const int n = std::max(poolThreads, 1);
  const int g = std::max(devices, 0);
  if (g == 0) return {n, 0};
  switch (mixedMode) {
    case 1:
      return {std::max(n - 1, 1), g};
    case 2:
      return {n, 0};
    default:
      return {0, g};
  }
}

RTRenderer::RTRenderer()
    : rendererData(std::make_unique<RTRendererData>(this)), maxTimeValue(std::numeric_limits<float>::infinity()) {}

// The renderer data keeps a raw pointer to this renderer, so it goes first, while the other
// members still exist.
RTRenderer::~RTRenderer() { rendererData.reset(); }

PluginInterface* RTRenderer::newInterface(InterfaceID id) {
  if (id == EXT_RTRENDERER) return static_cast<RTRendererInterface*>(this);
  return NyraGlobalLightManager::newInterface(id);
}

int RTRenderer::isGatheringPoint(const NyraContext& rc) { return (rc.rayFlags & rayFlagGI) != 0; }

void RTRenderer::loadGpuModule(NyraRenderer* core) {
  ::PluginManager* manager = pluginManagerOf(core);
  if (!manager) return;
  // The library is loaded once and its handle outlives renderEnd, which deletes only the plugin
  // instance.
  if (!gpuLibrary) {
    const std::string path = executableFolder() + "gpuhelm.so";
    if (::access(path.c_str(), R_OK) == 0) gpuLibrary = manager->loadLibrary(path.c_str(), nullptr, nullptr);
  }
  gpuPlugin = manager->newPlugin("GpuHelm", nullptr, 0);
  // Going without a module is no error: gpuModule stays null, run then counts no devices, and the
  // CPU threads do all the work.
  if (!gpuPlugin) return;
  // Kept before the hook is asked for, so that renderEnd can delete a plugin that turned out to
  // have no hook.
  gpuPluginManager = manager;
  gpuModule = static_cast<RTGpuHook*>(gpuPlugin->newInterface(EXT_GPUHELM));
  if (!gpuModule) return;
  NyraSequenceData* sequence = core->getSequenceData();
  if (auto* server = sequence ? dynamic_cast<RTRayserver*>(sequence->rayServer) : nullptr) server->setGpuHook(gpuModule);
  gpuModule->setTextureSize(gpuTextureSize);
  gpuModule->setMixedMode(gpuMixedMode);
}

void RTRenderer::stopGpuModule(NyraRenderer* core) {
  // run and renderEnd both come here; the flag lets only the first call after a start reach the
  // module.
  if (gpuModule && gpuStarted) gpuModule->stop(core);
  gpuStarted = false;
}

void RTRenderer::renderBegin(NyraRenderer* core) {
  coreRenderer.store(core, std::memory_order_release);
  NyraSequenceData* sequence = core ? core->getSequenceData() : nullptr;
  // Must be set before registerTask, which reads it both to keep an existing route and to choose
  // the null task.
  serverMode = sequence && sequence->serverFlag;
  registerTask(core);
  stoppedFlag = 0;
  if (gpuMode && core) loadGpuModule(core);
  // A rebuild while the render threads run: the new instance starts as the first did, and the
  // rebuild hands it the geometry and the lights once they are set up.
  if (gpuModule && threadsActive) {
    gpuDeviceCount = gpuModule->start(core, gpuMode);
    gpuStarted = true;
  }
}

void RTRenderer::registerTask(NyraRenderer* core) {
  if (keepsRoute(core)) return;
  rendererData->taskHandle = 0;
  if (!core) return;
  // A render server hands out no work of its own: its null task's requests reach its client.
  rendererData->taskHandle = core->registerDistributedTask(serverMode ? nullptr : rendererData.get());
  taskCore = core;
}

// True for a render server whose scene is rebuilt under the same core while its threads run. Those
// threads keep requesting work through the handle, so neither renderEnd nor the following
// renderBegin may replace it.
bool RTRenderer::keepsRoute(NyraRenderer* core) const {
  return serverMode && threadsActive && core && core == taskCore && rendererData->taskHandle;
}

void RTRenderer::unregisterTask() {
  // Handle and core are both cleared afterwards, so a second call does nothing.
  if (taskCore && rendererData->taskHandle) taskCore->unregisterDistributedTask(rendererData->taskHandle);
  rendererData->taskHandle = 0;
  taskCore = nullptr;
}

void RTRenderer::followRenderServers(NyraRenderer* core) {
  followsServers.store(false);
  if (serverMode) return;
  auto* plugins = dynamic_cast<NyraPluginRenderer*>(core);
  if (!plugins || plugins->renderServers() < 1) return;
  // Set before followsServers is raised: servedRemotely clears this value once it sees the flag,
  // and in the opposite order this store could come after that clear and leave the image marked as
  // distributed.
  rendererData->distributed = 1;
  followsServers.store(true);
}

bool RTRenderer::servedRemotely() {
  // When no servers are followed, the value was set elsewhere and is only reported, never cleared
  // here.
  if (!followsServers.load()) return rendererData->distributed.load() != 0;
  auto* plugins = dynamic_cast<NyraPluginRenderer*>(host());
  if (plugins && plugins->renderServers() > 0) return true;
  bool expected = true;
  // Several threads may notice that the last server has gone; the exchange lets one of them clear
  // the mark. The threads of this machine are then given samples again instead of scene changes
  // only.
  if (followsServers.compare_exchange_strong(expected, false))
    rendererData->distributed.store(0);
  return false;
}

void RTRenderer::renderEnd(NyraRenderer* core) {
  NyraSequenceData* sequence = core ? core->getSequenceData() : nullptr;
  // The ray server lets go of the hook before the plugin behind it is stopped and deleted;
  // otherwise it would keep a dangling pointer.
  if (auto* server = sequence ? dynamic_cast<RTRayserver*>(sequence->rayServer) : nullptr) server->setGpuHook(nullptr);
  stopGpuModule(core);
  if (gpuPlugin && gpuPluginManager) gpuPluginManager->deletePlugin(gpuPlugin);
  gpuPlugin = nullptr;
  gpuModule = nullptr;
  gpuPluginManager = nullptr;
  if (!keepsRoute(core)) unregisterTask();
  coreRenderer.store(nullptr, std::memory_order_release);
}

void RTRenderer::imageBegin(NyraRenderer* core) {
  NyraSequenceData* sequence = core ? core->getSequenceData() : nullptr;
  NyraFrameData* frame = core ? core->getCurrentFrameData() : nullptr;
  if (!sequence || !frame) return;
  std::unique_lock<std::shared_mutex> setup(rendererData->setupLock);
  coreRenderer.store(core, std::memory_order_release);
  // The camera looks along -z of its transform, towards its focus distance.
  {
    std::lock_guard<std::mutex> hold(currentCameraLock());
    RTCurrentCamera& record = currentCamera();
    const TraceTransform& tm = frame->camToWorld;
    // A focus distance of zero or less is replaced by 1, which keeps the target apart from the
    // position.
    const double distance = frame->dofFocalDist > 0.0f ? frame->dofFocalDist : 1.0;
    const double position[3] = {tm.offs.x, tm.offs.y, tm.offs.z};
    for (int i = 0; i < 3; i++) {
      record.camera.position[i] = float(position[i]);
      // Example: position z 10, third axis (0, 0, 1) and distance 5 put the target at z 5.
      record.camera.target[i] = float(position[i] - double(tm.m.f[2][i]) * distance);
      record.camera.up[i] = tm.m.f[1][i];
    }
    record.fov = frame->fov;
    // Where the scene names its own up direction, it replaces the one just taken from the camera's
    // transform.
    if (auto* units = static_cast<SequenceDataUnitsInfo*>(sequence->newInterface(EXT_SDATA_UNITSINFO)))
      for (int i = 0; i < 3; i++) record.camera.up[i] = units->upDirection[i];
  }
  // The frame's region of the image, as the core's buckets would cover it.
  int width = 0, height = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  NyraPluginRenderer::outputSize(sequence, width, height);
  NyraPluginRenderer::frameArea(frame, width, height, x0, y0, x1, y1);
  followRenderServers(core);
  // run locks the same mutex, and a std::shared_mutex must not be locked again by the thread that
  // holds it.
  setup.unlock();
  run(sequence->threadManager, sequence->rayServer, sequence->progress, x1 - x0, y1 - y0, x0, y0, core);
}

void RTRenderer::run(ThreadManager* threads, RayServerInterface* traceSource, ProgressCallback* progress, int width,
                     int height, int x, int y, NyraRenderer* core) {
  initQuasiRandomTables();
  std::unique_lock<std::shared_mutex> setup(rendererData->setupLock);
  coreRenderer.store(core, std::memory_order_release);
  setup.unlock();
  NyraSequenceData* sequence = core ? core->getSequenceData() : nullptr;
  if (!threads)
    if (auto* plugins = dynamic_cast<NyraPluginRenderer*>(core)) threads = plugins->renderThreads();
  if (!threads) {
    if (progress) progress->logError("The interactive engine has no render threads; nothing is rendered");
    return;
  }
  threads->setLowPriority(1);
  if (gpuModule) {
    gpuDeviceCount = gpuModule->start(core, gpuMode);
    gpuStarted = true;
    gpuModule->updateGeometry(traceSource);
    gpuModule->updateLights(core);
  } else {
    gpuDeviceCount = 0;
  }
  const int poolThreads = sequence ? sequence->renderThreadCount() : 1;
  split = splitRenderThreads(poolThreads, gpuModule ? gpuDeviceCount : 0, gpuMixedMode);
  // The image's per-thread arrays and acknowledge events are sized by the threads that run.
  threadsRunning = split.cpuThreads + split.gpuThreads;
  RTImageBuffer& image = rendererData->imageBuffer;
  // One event for each thread of this run, rebuilt each time because the split may differ from the
  // previous run's.
  image.ackEvents.clear();
  for (int i = 0; i < threadsRunning; i++) image.ackEvents.push_back(std::make_unique<Event>(false));
  image.ackEventCount = threadsRunning;
  // Exclusive again, so that no request or result sees the image buffer half set up.
  setup.lock();
  image.start(width, height, separateWindow, this, x, y);
  setup.unlock();
  threads->setLowPriority(1);
  // Announced once the scene's edits are recorded: a host that sees the line may edit the render.
  beginEditRecording(core);
  if (progress) progress->logInfo("Running RTEngine\n");
  rendererData->enable(nullptr);
  if (listener) listener->onRestart();

  {
    RTRenderThread job(&image, traceSource, core, this, split.cpuThreads);
    // True only while the pool runs the job; renderBegin and keepsRoute use it to tell a rebuild
    // during rendering from a first start.
    threadsActive = true;
    runProgress.store(progress, std::memory_order_release);
    threads->run(threadsRunning, &job, progress, 0);
    threadsActive = false;
  }

  // Results arriving from here on are answered with kRenderDataDisabled, before the GPU module and
  // the window image are taken down.
  rendererData->disable(nullptr);
  stopGpuModule(core);
  image.clearWindowImage();
  if (progress) {
    const bool cancelled = progress->GetAbort() != 0;
    progress->logInfo("Closing RTEngine%s", cancelled ? " (cancelled)" : "");
    progress->logInfo("Max. Mpaths per second: %f", double(image.maxPathsPerSecond) * 0.000001);
    progress->logInfo("Sampling level reached: %i samples per pixel", int(samplingLevel()));
  }
  endEditRecording(progress);
  // cancelRequested must not reach the caller's progress object once run has returned.
  runProgress.store(nullptr, std::memory_order_release);
}

bool RTRenderer::cancelRequested() const {
  // Loaded once, so the null check and the call use the same pointer even if run clears the field
  // in between.
  ProgressCallback* progress = runProgress.load(std::memory_order_acquire);
  return progress && progress->GetAbort() != 0;
}

int RTRenderer::requestRenderData(uint64_t* requester, int frameVersion, void** block, int* length) {
  // Through the core, which routes a render server's requests to its client.
  if (taskCore && rendererData->taskHandle)
    return taskCore->getRenderData(requester, rendererData->taskHandle, sceneChangeIndex, 0, frameVersion, block,
                                   length, 0);
  return rendererData->produceRenderData(requester, sceneChangeIndex, 0, frameVersion, block, length);
}

RTPacketCamera RTRenderer::camera() const {
  std::lock_guard<std::mutex> hold(currentCameraLock());
  return currentCamera().camera;
}

bool RTRenderer::frameVersion(int& version) const {
  NyraRenderer* core = host();
  NyraFrameData* frame = core ? core->getCurrentFrameData() : nullptr;
  // The version argument is left untouched; produceRenderData then skips its frame comparison.
  if (!frame) return false;
  version = frame->version;
  return true;
}

void RTRenderer::takePacketSettings(const RenderDataPacket& packet) {
  CriticalSectionLock hold(settingsLock);
  // Two depths share one word: 0x0503 gives a trace depth of 5 and a GI depth of 3.
  const uint32_t depths = packet.word(kPacketDepths);
  settingsInForce.traceDepth = int((depths >> 8) & 255);
  settingsInForce.giDepth = int(depths & 255);
  settingsInForce.samplesPerPixel = int(packet.word(kPacketSamplesPerPixel));
  settingsInForce.coherentTracing = int(packet.word(kPacketCoherent));
  settingsInForce.stereoMode = int(packet.word(kPacketStereoMode));
  settingsInForce.stereoEyeDistance = packet.floatWord(kPacketEyeDistance);
  settingsInForce.stereoFocus = int(packet.word(kPacketStereoFocus));
  // Every render thread takes each packet's settings: the sequence's depth changes only with them.
  NyraSequenceData* sequence = sequenceData();
  if (sequence && sequence->traceDepth != settingsInForce.traceDepth) sequence->traceDepth = settingsInForce.traceDepth;
}

void RTRenderer::restartIfRendering() {
  if (host()) rendererData->imageBuffer.requestRestart();
}

void RTRenderer::setTraceDepth(int n) {
  // Stored before the restart is requested, so whoever acts on the request finds the new value in
  // place. The setters below keep this order.
  requestedSettings.traceDepth = n;
  restartIfRendering();
}

void RTRenderer::setGiDepth(int n) {
  requestedSettings.giDepth = n;
  restartIfRendering();
}

void RTRenderer::setSamplesPerPixel(int n) {
  requestedSettings.samplesPerPixel = n;
  restartIfRendering();
}

void RTRenderer::setCoherentTracing(int v) {
  requestedSettings.coherentTracing = v;
  restartIfRendering();
}

void RTRenderer::setStereo(int mode, float eyeDistance, int focus) {
  requestedSettings.stereoMode = mode;
  requestedSettings.stereoEyeDistance = eyeDistance;
  requestedSettings.stereoFocus = focus;
  restartIfRendering();
}

void RTRenderer::setBundleFlags(uint32_t flags) {
  requestedSettings.flags = flags;
  restartIfRendering();
}

void RTRenderer::setRegion(int x, int y, int width, int height) {
  RTImageBuffer& image = rendererData->imageBuffer;
  // The buffer takes the size first and the origin after it, unlike this method.
  image.setRequestedRegion(width, height, x, y);
  restartIfRendering();
}

void RTRenderer::setMaxTime(float minutes) {
  // Zero means no limit. NaN needs its own test because it compares unequal to everything, zero
  // included.
  maxTimeValue = minutes == 0.0f || std::isnan(minutes) ? std::numeric_limits<float>::infinity() : minutes;
}

uint32_t RTRenderer::getSamplesPerPixelReached() const {
  // Counts whole passes: 3 passes of 4 samples give 12. A negative setting counts as 0.
  return uint32_t(rendererData->imageBuffer.viewerLink.passes()) * uint32_t(std::max(requestedSettings.samplesPerPixel, 0));
}

uint32_t RTRenderer::samplingLevel() const {
  // Takes the pass level as a fraction and cuts the product: level 2.3 with 4 samples gives 9.
  return uint32_t(rendererData->imageBuffer.viewerLink.passLevel() * double(std::max(requestedSettings.samplesPerPixel, 0)));
}

double RTRenderer::getPathsPerSecond() const {
  return double(float(requestedSettings.samplesPerPixel) * rendererData->imageBuffer.viewerLink.sampleRate());
}

uint32_t RTRenderer::getElapsedMs() const {
  // The unsigned result stays right when the tick counter wraps: a start at 0xFFFFFFF0 and a
  // reading of 0x10 give 32.
  return RTImageBuffer::tickCount() - rendererData->imageBuffer.passStartTicks;
}

// Each origin is followed by its extent here: x, width, y, height, not the order of setRegion.
void RTRenderer::setFrameRegion(int x, int width, int y, int height) {
  NyraRenderer* core = host();
  NyraFrameData* frame = core ? core->getCurrentFrameData() : nullptr;
  if (!frame) return;
  frame->rLeft = x;
  frame->rWidth = width;
  frame->rTop = y;
  frame->rHeight = height;
}

void RTRenderer::stopRendering(int reason) {
  if (listener) listener->onStop(reason);
  // The listener hears of every stop, the callback only of the first until renderBegin clears the
  // flag.
  if (stopCallback && !stoppedFlag) stopCallback->renderStopped(reason);
  stoppedFlag = 1;
}

void RTRenderer::lockScene(bool shared) {
  if (shared) {
    CriticalSectionLock hold(sceneLockSection);
    // A reader holds the section just long enough to be counted, so many can share the scene.
    readers++;
    return;
  }
  sceneLockSection.enter();
  const std::thread::id self = std::this_thread::get_id();
  if (ownerThread == self) {
    // A nested exclusive lock leaves the section entered once more, to be matched by its own
    // unlockScene.
    depth++;
    return;
  }
  while (readers > 0 || ownerThread != std::thread::id()) {
    // Readers need the section to count themselves out, so it is released while waiting; otherwise
    // the count could never reach zero.
    sceneLockSection.leave();
    std::this_thread::yield();
    sceneLockSection.enter();
  }
  depth++;
  // Returns with the section still entered. That is what holds off new readers and other writers
  // until unlockScene leaves it.
  ownerThread = self;
}

void RTRenderer::unlockScene(bool shared) {
  if (shared) {
    CriticalSectionLock hold(sceneLockSection);
    readers--;
    return;
  }
  // Only the outermost unlock gives up ownership: depth 2 falls to 1 and keeps the owner. This
  // comes before the leave because the section guards both fields.
  if (--depth == 0) ownerThread = std::thread::id();
  sceneLockSection.leave();
}

}  // namespace NUtils
