#include "render/renderers.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "core/gui/zk_gui.h"
#include "core/render_channels.h"
#include "core/shading/channels.h"
#include "gui/gui_qt.h"
#include "render/intersection_shader.h"
#include "render/nfb_callback.h"
#include "render/region_redirect.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/utils/debug.h"
#include "sdk/utils/system.h"

using NUtils::NyraContext;
using NUtils::NyraFrameData;
using NUtils::NyraSequenceData;

namespace {

constexpr int kDepthChannel = 117;
constexpr int kEnvironmentChannel = 124;

std::atomic<AdvancedPluginRenderer::WaitWrapper> g_waitWrapper{nullptr};

// Keeps the calling thread's events moving until `done`, through the wait wrapper.
template <class Done>
void waitPumping(Done done) {
  if (done()) return;
  void (*const wait)(void*) = [](void* context) {
    Done& until = *static_cast<Done*>(context);
    while (!until()) {
      pumpHostEvents();
      std::this_thread::yield();
    }
  };
  if (AdvancedPluginRenderer::WaitWrapper wrapper = g_waitWrapper.load()) {
    wrapper(wait, &done);
  } else {
    wait(&done);
  }
}

void waitPumping(const std::atomic<bool>& flag, bool until) {
  waitPumping([&] { return flag.load() == until; });
}

// The output image's path: the file name in the folder when the name is relative, with the
// frame number before the file's suffix when asked for (frame < 0: none).
std::string outputImagePath(const char* name, const char* folder, int frame) {
  std::string path = name;
  if (frame >= 0) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const size_t at = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
    char number[16];
    std::snprintf(number, sizeof(number), ".%04d", frame);
    path.insert(at, number);
  }
  if (folder && *folder && path[0] != '/') {
    std::string joined = folder;
    if (joined.back() != '/') joined += '/';
    path = joined + path;
  }
  return path;
}

// Saves the frame buffer's image as the output image the settings name (SettingsOutput's
// img_file in img_dir) once its frame has been rendered; a cancelled frame writes none.
void writeOutputImage(NyraSequenceData* sequence, int frame, bool cancelled) {
  const NUtils::SequenceDataOutputOptions* options = NUtils::getOutputOptions(sequence);
  if (!options || !options->text1 || !*options->text1) return;
  const std::string path = outputImagePath(options->text1, options->text2, (options->option2 & 4) ? frame : -1);
  NUtils::ProgressCallback* progress = sequence->progress;
  if (cancelled) {
    if (progress) progress->logWarning("The render was cancelled: the output image \"%s\" is not written", path.c_str());
    return;
  }
  if (!sequence->frameBuffer) {
    if (progress)
      progress->logError("No frame buffer holds the image: the output image \"%s\" is not written", path.c_str());
    return;
  }
  const NUtils::ErrorCode result = sequence->frameBuffer->saveImage(path.c_str(), 0, 0, 0);
  if (!progress) return;
  if (!result.error()) {
    progress->logInfo("Output image written to \"%s\"", path.c_str());
    return;
  }
  char reason[512];
  result.getErrorString(reason, sizeof(reason));
  progress->logError("The output image \"%s\" is not written: %s", path.c_str(), reason);
}

}  // namespace

// The latest job, the running sequence's progress callback (null outside renderSequence),
// whether an abort was asked for, which a render that has not chosen its callback yet takes, and
// the process that started the job: a child forked meanwhile has none of its threads.
struct AdvancedPluginRenderer::RunState {
  mutable std::mutex lock;
  std::shared_ptr<RenderThread> job;
  NUtils::ProgressCallback* progress = nullptr;
  bool abortAsked = false;
  std::atomic<pid_t> jobProcess{0};
  // Raises the abort flag of the running render, or of the one about to choose its callback.
  void abort();
  // Also waits, keeping the calling thread's events moving, until the latest job has finished.
  void stopAndWait();
  // Whether a job runs; in a forked child, a job its parent was running when it forked does, as
  // far as the child knows (it neither stops nor waits for it).
  bool rendering() const;
  bool jobOfThisProcess() const { return jobProcess.load() == getpid(); }
};

namespace {

// The run states of the renderers alive in the process, and whether the process is ending.
std::mutex g_runsLock;
std::vector<std::shared_ptr<AdvancedPluginRenderer::RunState>>& liveRuns() {
  static auto* runs = new std::vector<std::shared_ptr<AdvancedPluginRenderer::RunState>>;
  return *runs;
}
std::atomic<bool> g_closing{false};
std::atomic<void (*)()> g_renderEnded{nullptr};

}  // namespace

// AdvancedPluginRenderer.

void AdvancedPluginRenderer::RenderThread::run(void* param) {
  static_cast<AdvancedPluginRenderer*>(param)->renderSequence();
  void (*const ended)() = g_renderEnded.load();
  finished.store(true);
  // A stop waiting for the flag may delete the job and the renderer now.
  if (ended) ended();
}

void AdvancedPluginRenderer::RunState::abort() {
  if (!jobOfThisProcess()) return;
  std::lock_guard<std::mutex> guard(lock);
  abortAsked = true;
  if (progress) progress->SetAbort(1);
}

bool AdvancedPluginRenderer::RunState::rendering() const {
  std::lock_guard<std::mutex> guard(lock);
  return job && !job->finished.load();
}

void AdvancedPluginRenderer::RunState::stopAndWait() {
  // The render of a parent process goes on there; the threads it would be waited for are not here.
  if (!jobOfThisProcess()) return;
  std::shared_ptr<RenderThread> running;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!job || job->finished.load()) return;
    running = job;
    abortAsked = true;
    if (progress) progress->SetAbort(1);
  }
  waitPumping(running->finished, true);
}

AdvancedPluginRenderer::AdvancedPluginRenderer() : runState(std::make_shared<RunState>()) {
  NUtils::setMessagePump(&pumpHostEvents);
  scene = new NUtils::NyraScene(AdvancedPluginManager::getPluginManager(), nullptr);
  // Edits made through the scene while an interactive render records them go to the engine.
  scene->setCommandQueue(&commandQueue());
  threadManager = NUtils::newWinThreadManager();
  init(AdvancedPluginManager::getPluginManager());
  std::lock_guard<std::mutex> guard(g_runsLock);
  liveRuns().push_back(runState);
}

AdvancedPluginRenderer::~AdvancedPluginRenderer() {
  // A subclass whose render uses its own members has stopped it already.
  stopRender();
  {
    std::lock_guard<std::mutex> guard(g_runsLock);
    auto& runs = liveRuns();
    runs.erase(std::remove(runs.begin(), runs.end(), runState), runs.end());
  }
  // The instances go before their libraries are unloaded with the plug-in manager.
  AdvancedPluginManager::clear();
  delete scene;
  NUtils::deleteWinThreadManager(threadManager);
  frameData.reset();
  sequenceData.reset();
}

bool AdvancedPluginRenderer::isRendering() const { return runState->rendering(); }

bool AdvancedPluginRenderer::onRenderThread() const { return threadManager->getThreadIndex() >= 0; }

void AdvancedPluginRenderer::stopRender() {
  if (onRenderThread()) {
    runState->abort();
    return;
  }
  runState->stopAndWait();
}

void AdvancedPluginRenderer::clear() {
  if (onRenderThread()) {
    NUtils::debugPrintf("[AdvancedPluginRenderer::clear] - called on a thread of the render: the render is asked "
                        "to abort and the instances stay\n");
    runState->abort();
    return;
  }
  stopRender();
  AdvancedPluginManager::clear();
}

void AdvancedPluginRenderer::stopAllRenders() {
  std::vector<std::shared_ptr<RunState>> runs;
  {
    std::lock_guard<std::mutex> guard(g_runsLock);
    g_closing.store(true);
    runs = liveRuns();
  }
  // Every render is asked first, so that they end together.
  for (const auto& state : runs) state->abort();
  for (const auto& state : runs) state->stopAndWait();
}

bool AdvancedPluginRenderer::anyRendering() {
  std::lock_guard<std::mutex> guard(g_runsLock);
  for (const auto& state : liveRuns())
    if (state->rendering()) return true;
  return false;
}

void AdvancedPluginRenderer::setRenderEndedHook(void (*hook)()) { g_renderEnded.store(hook); }

void AdvancedPluginRenderer::setWaitWrapper(WaitWrapper wrapper) { g_waitWrapper.store(wrapper); }

std::shared_ptr<AdvancedPluginRenderer::RenderThread> AdvancedPluginRenderer::startRenderJob() {
  auto job = std::make_shared<RenderThread>();
  {
    std::lock_guard<std::mutex> guard(runState->lock);
    // Checked under the state's lock: a stop of every render either sees this job or refuses it.
    if (g_closing.load()) {
      NUtils::debugPrintf("[AdvancedPluginRenderer::render] - the process is ending; no render starts\n");
      return nullptr;
    }
    runState->job = job;
    runState->abortAsked = false;
    runState->jobProcess.store(getpid());
  }
  if (threadManager->startJob(job.get(), this) != 0) {
    NUtils::debugPrintf("[AdvancedPluginRenderer::render] - could not start the render thread\n");
    job->finished.store(true);
    return nullptr;
  }
  return job;
}

std::shared_ptr<AdvancedPluginRenderer::RenderThread> AdvancedPluginRenderer::latestJob() const {
  std::lock_guard<std::mutex> guard(runState->lock);
  return runState->job;
}

PluginInterface* AdvancedPluginRenderer::newInterface(InterfaceID id) {
  if (id == NUtils::EXT_NYRARENDERER_SCENEACCESS) return &sceneAccess;
  return NyraPluginRenderer::newInterface(id);
}

SequenceData* AdvancedPluginRenderer::createSequenceData() {
  sequenceData = std::make_unique<SequenceData>(scene);
  sequenceData->NyraSequenceData::reset();
  sequenceData->intersectionShader = kelvanIntersectionShader();
  return sequenceData.get();
}

FrameData* AdvancedPluginRenderer::createFrameData() {
  frameData = std::make_unique<FrameData>();
  frameData->reset();
  return frameData.get();
}

void AdvancedPluginRenderer::setupSequenceData(NyraSequenceData* sequence) { sequence->threadManager = threadManager; }

void AdvancedPluginRenderer::setupFrameData(NyraFrameData* frame, NyraSequenceData* sequence) {
  NUtils::SequenceDataOutputOptions* options = NUtils::getOutputOptions(sequence);
  const float fps = options ? options->fps : 30.0f;
  const int first = options ? options->firstFrame : 0;
  const int i = frame->currentFrame - first;
  const double t0 = i / static_cast<double>(fps) + sequence->startTime;
  const double t1 = (i + 1) / static_cast<double>(fps) + sequence->startTime;
  const double centre = t0 + (t1 - t0) * static_cast<double>(sequence->shutterCenter);
  const double half = (static_cast<double>(sequence->shutterDuration) / static_cast<double>(fps)) * 0.5;
  frame->t = t0;
  frame->frameStart = centre - half;
  frame->frameEnd = centre + half;
}

int AdvancedPluginRenderer::renderSequence() {
  SequenceData* sequence = createSequenceData();
  FrameData* frame = createFrameData();
  setupSequenceData(sequence);
  // A stop reaches the render through its progress callback from here to the end; one asked for
  // before it was chosen takes effect now.
  struct Published {
    RunState& state;
    Published(RunState& state, NUtils::ProgressCallback* progress) : state(state) {
      std::lock_guard<std::mutex> guard(state.lock);
      state.progress = progress;
      if (progress && state.abortAsked) progress->SetAbort(1);
    }
    ~Published() {
      std::lock_guard<std::mutex> guard(state.lock);
      state.progress = nullptr;
    }
  } published(*runState, sequence->progress);
  // Nothing throws out of the render thread: a failure ends the render with an error line.
  bool begun = false;
  try {
    begun = true;  // ended even when its beginning fails part way
    beginSequence(sequence);
    NUtils::SequenceDataOutputOptions* options = NUtils::getOutputOptions(sequence);
    // The settings plug-ins have written the image size and the camera plug-ins checked their
    // numbers: a size or a camera that cannot be rendered ends the render before any frame begins
    // (numbers refused at a frame's set-up or begin, the lights' and BRDFs', after that frame,
    // whose image is not rendered).
    if (options && imageSizeFits(sequence) && numbersFit(sequence)) {
      frame->currentFrame = options->firstFrame;
      for (int f = 0; f < options->frameCount && numbersFit(sequence); f++) {
        setupFrameData(frame, sequence);
        beginFrame(frame);
        NUtils::NyraImageData image;
        renderImage(&image);
        endFrame();
        const bool cancelled = sequence->progress && sequence->progress->GetAbort();
        // A frame whose numbers were refused rendered no image to write.
        if (numbersFit(sequence)) writeOutputImage(sequence, frame->currentFrame, cancelled);
        frame->currentFrame++;
        // A cancel ends the render with the frame it stopped.
        if (cancelled) break;
      }
    }
    return endSequence();
  } catch (const std::exception& e) {
    renderFailed(sequence, e.what());
  } catch (...) {
    renderFailed(sequence, "unknown exception");
  }
  if (begun) {
    try {
      endSequence();
    } catch (...) {
      NUtils::debugPrintf("[AdvancedPluginRenderer::renderSequence] - the failed render could not be ended\n");
    }
  }
  return 0;
}

void AdvancedPluginRenderer::renderFailed(NyraSequenceData* sequence, const char* what) {
  NUtils::debugPrintf("[AdvancedPluginRenderer::renderSequence] - the render failed: %s\n", what);
  if (sequence && sequence->progress) sequence->progress->logError("The render failed: %s", what);
}

void AdvancedPluginRenderer::render() {
  if (std::shared_ptr<RenderThread> job = startRenderJob()) waitPumping(job->finished, true);
}

bool AdvancedPluginRenderer::export_to_nrscene(const char* fileName) {
  NUtils::SceneInfoWithPlugMan info(AdvancedPluginManager::getPluginManager(), nullptr, nullptr);
  NUtils::NyraPluginsExporterBase* exporter = NUtils::NyraPluginsExporterBase::newNyraPluginsExporter(&info, fileName, 0);
  if (!exporter) return false;
  const int result = exporter->exportScene(0, 0.0, 0.0, 0.0, 0);
  NUtils::NyraPluginsExporterBase::deleteNyraPluginsExporter(exporter);
  return result != 0;
}

int AdvancedPluginRenderer::traceRay(NyraContext& rc) {
  NyraSequenceData* sequence = getSequenceData();
  if (sequence && rc.hitObject && rc.parent) {
    if (PluginInterface* found = sequence->newInterface(EXT_OBJECT_EXCLUSION_HOST)) {
      void* value = nullptr;
      if (static_cast<ObjectExclusionHostInterface*>(found)->findEntry(*rc.parent, value) && value &&
          static_cast<NUtils::ObjectExclusionInterface*>(value)->shortCircuit(rc)) {
        if (rc.rayFlags & NUtils::rayFlagEnvironmentWhenSkipped) {
          shadeEnvironment(rc);
          rc.result = rc.envResult;
        } else {
          rc.result.makeTransparent();
        }
        return 0;
      }
    }
  }
  return NyraPluginRenderer::traceRay(rc);
}

void AdvancedPluginRenderer::clearEnvironmentResult(NyraContext& rc) { rc.envResult.makeTransparent(); }

void AdvancedPluginRenderer::shadeEnvironment(NyraContext& rc) {
  rc.envResult.transparency = NUtils::Color(1.0f, 1.0f, 1.0f);
  rc.envResult.alphaTransparency = NUtils::Color(1.0f, 1.0f, 1.0f);
  rc.envResult.alpha = NUtils::Color(0.0f, 0.0f, 0.0f);
  NyraSequenceData* sequence = getSequenceData();
  NUtils::Color colour(0.0f, 0.0f, 0.0f);
  bool overridden = false;
  if (sequence) {
    if (PluginInterface* found = sequence->newInterface(EXT_ENVIRONMENT_OVERRIDABLE)) {
      if (void* top = static_cast<EnvironmentOverridableInterface*>(found)->getEnvironmentOverride(rc))
        overridden = static_cast<EnvironmentOverrideInterface*>(top)->overrideEnvironment(rc, colour) != 0;
    }
    if (!overridden) {
      if (PluginInterface* g = sequence->newInterface(NUtils::EXT_SDATA_ENVIRONMENTGEOMETRY)) {
        // The environment objects over the background.
        static_cast<NUtils::SequenceDataEnvironmentGeometry*>(g)->traceEnvironment(rc);
        colour = rc.envResult.color;
      } else if (PluginInterface* env = sequence->newInterface(NUtils::EXT_SDATA_BGMAP)) {
        colour = static_cast<NUtils::SequenceDataBgMap*>(env)->computeEnvironment(rc);
      }
    }
  }
  rc.envResult.color = colour;
  if (rc.channels && !(rc.rayFlags & NUtils::rayFlagGI)) rc.channels->store(kEnvironmentChannel, colour);
}

void AdvancedPluginRenderer::setDefaultRenderChannels(NyraContext& rc) {
  // A hit that let the camera ray by leaves the depth to what lies behind it, which stored it.
  const bool behind = (rc.channelFlags & NUtils::channelFlagGBufferBehind) != 0;
  NyraPluginRenderer::setDefaultRenderChannels(rc);
  if (!rc.channels || behind) return;
  // The depth as one float, kept in every component of the channel's value.
  const float depth = -static_cast<float>(rc.hitDistance) * rc.dir.length();
  rc.channels->store(kDepthChannel, NUtils::Color(depth, depth, depth));
}

void AdvancedPluginRenderer::renderBegin() {
  NyraPluginRenderer::renderBegin();
  if (sequenceData) sequenceData->renderBegin(this);
}

void AdvancedPluginRenderer::renderEnd() {
  NyraPluginRenderer::renderEnd();
  if (sequenceData) sequenceData->renderEnd(this);
}

void AdvancedPluginRenderer::frameBegin() {
  NyraPluginRenderer::frameBegin();
  if (sequenceData) sequenceData->frameBegin(this);
}

void AdvancedPluginRenderer::frameEnd() {
  NyraPluginRenderer::frameEnd();
  if (sequenceData) sequenceData->frameEnd(this);
}

// BasicNyraRenderer.

BasicNyraRenderer::BasicNyraRenderer() {
  globalLightManager = NUtils::newDefaultGlobalLightManager();
  ensureRenderFinishedListener();
}

BasicNyraRenderer::~BasicNyraRenderer() {
  // A render still running ends first: the render thread uses every member.
  stopRender();
  userProgress.store(nullptr);
  activeProgress.store(nullptr);
  if (ownClient && ownClientDeleter) ownClientDeleter(ownClient);
  if (!ownSceneFile.empty()) ::unlink(ownSceneFile.c_str());
  redirect.reset();
  frameBuffers.release();
  NUtils::deleteDefaultGlobalLightManager(globalLightManager);
}

namespace {
BasicNyraRenderer::DRClientFactory g_makeClient = nullptr;
BasicNyraRenderer::DRClientDeleter g_deleteClient = nullptr;
}  // namespace

void BasicNyraRenderer::setDRClientFactory(DRClientFactory make, DRClientDeleter destroy) {
  g_makeClient = make;
  g_deleteClient = destroy;
}

void BasicNyraRenderer::setup_dr_client() {
  if (ownClient) {
    if (drClient == ownClient) drClient = nullptr;
    ownClientDeleter(ownClient);
    ownClient = nullptr;
  }
  if (!g_makeClient || !g_deleteClient) {
    NUtils::debugPrintf("[BasicNyraRenderer::setup_dr_client] - no distributed-rendering client here; renders stay local\n");
    return;
  }
  ownClient = g_makeClient(this);
  ownClientDeleter = g_deleteClient;
  drClient = ownClient;
}

void BasicNyraRenderer::render() {
  bool idle = false;
  if (!running.compare_exchange_strong(idle, true)) {
    NUtils::debugPrintf("[BasicNyraRenderer::render] - a render is running; the new render is ignored\n");
    if (SimplifiedProgressCallback* p = activeProgress.load())
      p->logWarning("A render is running; the new render is ignored");
    return;
  }
  // The previous job has left renderSequence; it is dropped once it has left its run too. A job
  // of the process this one was forked from does not run here.
  if (std::shared_ptr<RenderThread> previous = latestJob(); previous && runState->jobOfThisProcess())
    waitPumping(previous->finished, true);
  // The render's progress callback is chosen before its job starts: a render asked for meanwhile
  // is ignored with a warning there.
  SimplifiedProgressCallback* progress = userProgress.load();
  if (progress) {
    logInUse.reset();
  } else {
    logInUse = getDefaultLog();
    progress = &logInUse->callback;
  }
  activeProgress.store(progress);
  // A distributed render's slaves render the scene as it is now.
  if (drClient && xmlSceneFiles.empty()) writeOwnScene();
  callableInUse = renderFinishedCallable;
  if (!startRenderJob()) {
    callableInUse.reset();
    running.store(false);
  }
}

void BasicNyraRenderer::setupSequenceData(NyraSequenceData* sequence) {
  AdvancedPluginRenderer::setupSequenceData(sequence);
  redirectInUse = redirect;
  sequence->regionDoneCallback = redirectInUse ? redirectInUse.get() : mainRegionSink;
  SimplifiedProgressCallback* progress = activeProgress.load();  // chosen by render
  if (auto* notify = dynamic_cast<MyNFBCallback*>(frameBuffers.mainNotify.get())) notify->setProgressCallback(progress);
  sequence->progress = progress;
  progress->SetAbort(0);
  progress->SetDone(0);
  sequence->globalLightManager = globalLightManager;
  sequence->markBuckets = 1;
  sequence->bucketSize = 16;
  sequence->distributedRenderer = drClient;
  sequence->frameBuffer = mainBuffer;
}

void BasicNyraRenderer::setupFrameData(NyraFrameData* frame, NyraSequenceData* sequence) {
  AdvancedPluginRenderer::setupFrameData(frame, sequence);
  int left = 0, top = 0, right = 0, bottom = 0;
  if (mainBuffer && mainBuffer->getRenderRegion(left, top, right, bottom)) {
    frame->rLeft = left;
    frame->rWidth = right - left;
    frame->rTop = top;
    frame->rHeight = bottom - top;
  }
}

int BasicNyraRenderer::renderSequence() {
  const int result = AdvancedPluginRenderer::renderSequence();
  // The render's end empties the table (the ids are free at once) and deletes the instances after
  // it has said it ended: a cancel waits for the render, not for the deleting of a large scene.
  DefaultPluginManager::TakenInstances ended = AdvancedPluginManager::getPluginManager()->takeAll();
  SimplifiedProgressCallback* progress = activeProgress.load();
  if (progress) progress->SetDone(1);
  if (logInUse && progress == &logInUse->callback) NUtils::debugWrite(logInUse->takeText());
  if (callableInUse) postRenderFinished(callableInUse);
  callableInUse.reset();
  redirectInUse.reset();
  running.store(false);
  ended.deleteNow();
  return result;
}

void BasicNyraRenderer::cancel_render() {
  const std::shared_ptr<RenderThread> job = latestJob();
  if (!running.load() || !job || onRenderThread() || !runState->jobOfThisProcess()) {
    if (running.load()) stopRender();
    return;
  }
  runState->abort();
  waitPumping([&] { return !running.load() || job->finished.load(); });
}

void BasicNyraRenderer::waitForEndedRender() {
  const std::shared_ptr<RenderThread> previous = latestJob();
  if (!previous || !runState->jobOfThisProcess()) return;
  waitPumping([&] { return running.load() || previous->finished.load(); });
}

void BasicNyraRenderer::set_render_finished_callback(std::shared_ptr<RenderFinishedCallable> callable) {
  if (callable) renderFinishedCallable = std::move(callable);
}

std::vector<std::string> BasicNyraRenderer::sceneFilesToSend() const {
  if (!xmlSceneFiles.empty()) return xmlSceneFiles;
  if (ownSceneWritten) return {ownSceneFile};
  return {};
}

void BasicNyraRenderer::writeOwnScene() {
  ownSceneWritten = false;
  if (ownSceneFile.empty()) {
    char folder[4096];
    NUtils::getTempFolder(folder, int(sizeof(folder)));
    std::string path = std::string(folder) + "nyra-dr-own-scene-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd >= 0) {
      ::close(fd);
      ownSceneFile = path;
    }
  }
  ownSceneWritten = !ownSceneFile.empty() && export_plugman_as_xml(ownSceneFile.c_str());
  if (!ownSceneWritten) {
    NUtils::debugPrintf("[BasicNyraRenderer::render] - the scene could not be written for the slaves\n");
    if (SimplifiedProgressCallback* p = activeProgress.load())
      p->logWarning("The scene could not be written for the render slaves; they render nothing");
  }
}

const char* BasicNyraRenderer::get_xml_scene_file_at_index(int i) const {
  if (i < 0 || i >= static_cast<int>(xmlSceneFiles.size())) return nullptr;
  return xmlSceneFiles[i].c_str();
}

bool BasicNyraRenderer::refusedWhileRendering(const char* method) {
  if (!running.load()) return false;
  NUtils::debugPrintf("[BasicNyraRenderer::%s] - a render is running; the call is ignored\n", method);
  if (SimplifiedProgressCallback* p = activeProgress.load())
    p->logWarning("A render is running; %s is ignored", method);
  return true;
}

void BasicNyraRenderer::setup_nfb(void* parentWindow) {
  if (refusedWhileRendering("setup_nfb")) return;
  waitForEndedRender();  // the instances the last render's end deletes may use the frame buffers
  frameBuffers.setup(parentWindow);
  setMainRegionSink(frameBuffers.mainRegionSink);
  setMainFrameBuffer(frameBuffers.mainBuffer);
  retargetRedirect();
  createDefaultLog();
}

void BasicNyraRenderer::show_nfb(bool show) {
  NUtils::NyraNFB* buffer = frameBuffers.mainBuffer;
  if (!buffer) return;
  if (!show) {
    buffer->hide();
    return;
  }
  buffer->show(1);
  if (ZK_GUI::GenWnd* window = buffer->getWindow()) raiseWindowWidget(window->widget);
}

void BasicNyraRenderer::destroy_nfb() {
  if (!frameBuffers.exists() || refusedWhileRendering("destroy_nfb")) return;
  waitForEndedRender();
  setMainRegionSink(nullptr);
  setMainFrameBuffer(nullptr);
  frameBuffers.release();
  retargetRedirect();
}

bool BasicNyraRenderer::save_nfb_image(const char* fileName) {
  if (!frameBuffers.mainBuffer || !fileName) return false;
  const NUtils::ErrorCode result = frameBuffers.mainBuffer->saveImage(fileName, 0, 0, 0);
  if (!result.error()) return true;
  // The answer is a bool: the reason goes to the log the renders report into.
  char reason[512];
  result.getErrorString(reason, sizeof(reason));
  NUtils::debugPrintf("[BasicNyraRenderer::save_nfb_image] - %s\n", reason);
  std::shared_ptr<DefaultLog> log;
  SimplifiedProgressCallback* progress = userProgress.load();
  if (!progress) {
    log = getDefaultLog();
    progress = &log->callback;
  }
  progress->logError("%s", reason);
  return false;
}

void BasicNyraRenderer::redirect_to_hdc(uintptr_t paintTargetKey) {
  redirectKey = paintTargetKey;
  setRegionRedirect(std::make_shared<NUtils::HDCRegionDoneCallback>(frameBuffers.secondRegionSink, paintTargetKey));
}

void BasicNyraRenderer::stop_redirect() {
  redirectKey = 0;
  setRegionRedirect(nullptr);
}

// A render in progress keeps the callback it started with (redirectInUse).
void BasicNyraRenderer::retargetRedirect() {
  if (redirect) redirect_to_hdc(redirectKey);
}
