// The renderer classes that scripts drive: AdvancedPluginRenderer renders on its own thread pool
// and waits; BasicNyraRenderer starts a render and returns at once.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/region/region_done.h"
#include "core/frame_buffer.h"
#include "core/renderer.h"
#include "render/frame_data.h"
#include "render/gui_thread_proc.h"
#include "render/render_control.h"
#include "render/sequence_data.h"
#include "sdk/plugman/advanced_plugin_manager.h"
#include "sdk/utils/thread_manager.h"

class AdvancedPluginRenderer : public NUtils::NyraPluginRenderer, public AdvancedPluginManager {
public:
  // The job that runs one render on the renderer's pool.
  class RenderThread : public NUtils::ThreadProcedure {
  public:
    void run(void* param) override;
    std::atomic<bool> finished{false};
  };

  AdvancedPluginRenderer();
  ~AdvancedPluginRenderer() override;

  // Whether a render job runs on the renderer's pool: from its start until it has left the pool.
  bool isRendering() const;
  // Asks a running render to abort (its progress callback's abort flag) and waits, keeping the
  // calling thread's events moving, until its job has left the pool; at once when none runs. On
  // one of the renderer's own pool threads it only asks: the render would wait for its caller.
  void stopRender();
  // Whether the calling thread is one of the renderer's pool threads (the render's own).
  bool onRenderThread() const;
  // Deletes every instance, stopping a running render first: the render uses them. On the
  // render's own threads the render is only asked to abort and nothing is deleted. (It hides the
  // plug-in manager's clear, which the render's own end calls.)
  void clear();
  // The end of the process: every renderer alive stops its render as stopRender does, and no
  // render starts afterwards. Called without the interpreter lock.
  static void stopAllRenders();
  // Whether a renderer of this process renders now.
  static bool anyRendering();
  // Called on the render's job after it has left renderSequence and marked itself finished, when
  // neither the job nor the renderer may be touched any more (null: none).
  static void setRenderEndedHook(void (*hook)());
  // Runs every wait of a host thread for a render's thread (`wait` with its context): a host whose
  // lock that thread may take, even after the render has ended (its instances' deleting), lets go
  // of it around the wait (null: waits as it is called).
  using WaitWrapper = void (*)(void (*wait)(void*), void* context);
  static void setWaitWrapper(WaitWrapper wrapper);

  struct RunState;

  // Also the scene access (EXT_NYRARENDERER_SCENEACCESS): the renderer's scene.
  PluginInterface* newInterface(InterfaceID id) override;
  NUtils::NyraScene* getScene() { return scene; }

  // Where the ray hooks are: the hit's object-exclusion entry may skip a ray.
  int traceRay(NUtils::NyraContext& rc) override;
  void clearEnvironmentResult(NUtils::NyraContext& rc) override;
  // The thread's innermost environment override when it gives a colour, else the sequence's
  // environment selection.
  void shadeEnvironment(NUtils::NyraContext& rc) override;
  void setDefaultRenderChannels(NUtils::NyraContext& rc) override;

  void renderBegin() override;
  void renderEnd() override;
  void frameBegin() override;
  void frameEnd() override;

  virtual SequenceData* createSequenceData();
  virtual FrameData* createFrameData();
  virtual void setupSequenceData(NUtils::NyraSequenceData* sequence);
  // The frame's time window from the sequence's frame rate, start time and shutter.
  virtual void setupFrameData(NUtils::NyraFrameData* frame, NUtils::NyraSequenceData* sequence);
  // Renders on the pool and waits, keeping the calling thread's events moving.
  virtual void render();
  virtual bool export_to_nrscene(const char* fileName);
  // The body of a render, on a worker of the pool.
  virtual int renderSequence();

  NUtils::WinThreadManager* getThreadManager() { return threadManager; }
  SequenceData* getSequenceDataHolder() { return sequenceData.get(); }
  FrameData* getFrameDataHolder() { return frameData.get(); }

protected:
  // One error line for a render that ended by an exception.
  static void renderFailed(NUtils::NyraSequenceData* sequence, const char* what);
  // Starts renderSequence as a job on the pool: the job, or null when none started (no worker,
  // or the process is ending).
  std::shared_ptr<RenderThread> startRenderJob();
  // The job of the latest render (null before the first).
  std::shared_ptr<RenderThread> latestJob() const;

  // What a stop needs of the renderer's render (render/renderers.cpp), kept apart from the
  // renderer so that a stop of every render reaches it while renderers come and go.
  std::shared_ptr<RunState> runState;

  NUtils::NyraScene* scene = nullptr;
  class SceneAccess : public NUtils::NyraRendererSceneAccess {
  public:
    explicit SceneAccess(AdvancedPluginRenderer& renderer) : renderer(renderer) {}
    PluginBase* getPlugin() override { return static_cast<NUtils::NyraRenderer*>(&renderer); }
    NUtils::NyraScene* getScene() override { return renderer.scene; }
    AdvancedPluginRenderer& renderer;
  } sceneAccess{*this};
  NUtils::WinThreadManager* threadManager = nullptr;
  std::unique_ptr<SequenceData> sequenceData;
  std::unique_ptr<FrameData> frameData;
};

class BasicNyraRenderer : public AdvancedPluginRenderer {
public:
  BasicNyraRenderer();
  ~BasicNyraRenderer() override;

  void setupSequenceData(NUtils::NyraSequenceData* sequence) override;
  void setupFrameData(NUtils::NyraFrameData* frame, NUtils::NyraSequenceData* sequence) override;
  // Starts a render on the pool and returns at once; ignored, with a log line, while one runs.
  void render() override;
  int renderSequence() override;

  // Asks the running render to abort and waits until it has ended (is_render_finished), not for
  // the deleting of its instances that follows on its job (waitForEndedRender). On a render thread
  // it only asks, as stopRender does.
  void cancel_render();
  // While no render runs: waits, keeping the calling thread's events moving, until the last
  // render's job has left the pool (render, setup_nfb and destroy_nfb do first). The deleting may
  // take the interpreter lock: the wait goes through the wait wrapper.
  void waitForEndedRender();
  // True while no render runs: false from render until that render has ended.
  bool is_render_finished() const { return !running.load(); }
  // Null: later renders report into the default log.
  void set_progress_callback(SimplifiedProgressCallback* callback) { userProgress.store(callback); }
  void set_render_finished_callback(std::shared_ptr<RenderFinishedCallable> callable);
  void use_lowThreadPriority(bool low) { threadManager->setLowPriority(low ? 1 : 0); }
  NUtils::DefaultGlobalLightManager* get_global_light_manager() { return globalLightManager; }
  void append_to_xml_scene(const std::string& fileName) { xmlSceneFiles.push_back(fileName); }
  int get_xml_scene_count() const { return static_cast<int>(xmlSceneFiles.size()); }
  // Null for an index outside the list.
  const char* get_xml_scene_file_at_index(int i) const;
  // The XML scene files a distributed render sends its slaves: those appended, else the
  // renderer's own instances as the render started (written by render when a client is set up;
  // none when they could not be written).
  std::vector<std::string> sceneFilesToSend() const;

  // The region-done callback of the main frame buffer, and the region redirect, which wins
  // over it; each takes effect at the next render.
  void setMainRegionSink(NUtils::RegionDoneCallback* sink) { mainRegionSink = sink; }
  // The main frame buffer, whose chosen render region each frame renders (null: none).
  void setMainFrameBuffer(NUtils::NyraNFB* buffer) { mainBuffer = buffer; }
  void setRegionRedirect(std::shared_ptr<NUtils::RegionDoneCallback> callback) { redirect = std::move(callback); }
  // The distributed-rendering client handed to each sequence; null until one is set up.
  void setDistributedRenderer(NUtils::NyraDistributedRenderer* client) { drClient = client; }
  // Makes the renderer's distributed-rendering client through the factory the embedding module
  // installed (a previous client is deleted first); without a factory renders stay local.
  void setup_dr_client();
  using DRClientFactory = NUtils::NyraDistributedRenderer* (*)(BasicNyraRenderer* renderer);
  using DRClientDeleter = void (*)(NUtils::NyraDistributedRenderer* client);
  static void setDRClientFactory(DRClientFactory make, DRClientDeleter destroy);
  SimplifiedProgressCallback* getActiveProgress() const { return activeProgress.load(); }

  // Builds the frame-buffer pair on the calling thread (a pair built before is released first)
  // and replaces the default log. Refused while a render runs: it renders into the pair.
  void setup_nfb(void* parentWindow);
  // Shows (and raises) or hides the main frame buffer; nothing without frame buffers.
  void show_nfb(bool show);
  // Releases the frame-buffer pair and ends a redirect into it; refused while a render runs.
  void destroy_nfb();
  // Saves the main frame buffer's image; false without frame buffers or when the save failed, whose
  // reason (the core's error text) is then an error line of the progress callback set (else the
  // default log's).
  bool save_nfb_image(const char* fileName);
  GuiThreadProc& getFrameBuffers() { return frameBuffers; }
  // From the next render on, every finished region is also painted into the paint target
  // registered under the key; every notification still reaches the second frame buffer.
  void redirect_to_hdc(uintptr_t paintTargetKey);
  void stop_redirect();

private:
  // Traces the refusal of a call while a render runs and warns the render's log; true then.
  bool refusedWhileRendering(const char* method);

  // Points a redirect at the second frame buffer as it is now (none: no forwarding).
  void retargetRedirect();

  GuiThreadProc frameBuffers;
  uintptr_t redirectKey = 0;  // the paint target of the redirect; 0 for none
  NUtils::DefaultGlobalLightManager* globalLightManager = nullptr;
  NUtils::NyraDistributedRenderer* drClient = nullptr;
  // The client setup_dr_client made, deleted with its factory's deleter.
  NUtils::NyraDistributedRenderer* ownClient = nullptr;
  DRClientDeleter ownClientDeleter = nullptr;
  NUtils::RegionDoneCallback* mainRegionSink = nullptr;
  NUtils::NyraNFB* mainBuffer = nullptr;
  std::shared_ptr<NUtils::RegionDoneCallback> redirect;
  std::shared_ptr<NUtils::RegionDoneCallback> redirectInUse;
  std::atomic<SimplifiedProgressCallback*> userProgress{nullptr};
  std::atomic<SimplifiedProgressCallback*> activeProgress{nullptr};
  std::shared_ptr<DefaultLog> logInUse;
  std::vector<std::string> xmlSceneFiles;
  // The export of the renderer's instances for its slaves (empty: none); removed with the renderer.
  std::string ownSceneFile;
  bool ownSceneWritten = false;
  void writeOwnScene();
  std::shared_ptr<RenderFinishedCallable> renderFinishedCallable;
  std::shared_ptr<RenderFinishedCallable> callableInUse;
  std::atomic<bool> running{false};
};
