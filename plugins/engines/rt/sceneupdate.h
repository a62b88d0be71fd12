// The live scene edits of an interactive render: the scene-change blocks that render-data
// packets carry are applied to the core's scene, and what the changes need is rebuilt when a
// commit record arrives. Runs on one render thread while the others wait at the barrier.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/renderer.h"
#include "plugins/engines/rt/pluginids.h"

namespace NUtils {

class NyraCamera;
class NyraCameraSampler;
class RayServerInterface;

// The GPU module's notifications (the module is outside the system).
class RTSceneGpu {
 public:
  virtual ~RTSceneGpu() = default;
  virtual void pluginRemoved(Plugin* plugin) = 0;
  virtual void pluginChanged(Plugin* plugin) = 0;
  virtual void geometryUpdate(RayServerInterface* rayServer) = 0;
  virtual void geometryRecompiled(int recompiled) = 0;
  virtual void lightUpdate(NyraRenderer* core) = 0;
  virtual void sceneUpdate(NyraRenderer* core, int flags) = 0;
};

// What the edits need of the engine's renderer and the core renderer it renders for. The core
// renderer's operations default to its sequence and frame calls.
class RTSceneHost {
 public:
  virtual ~RTSceneHost() = default;
  virtual NyraRenderer* coreRenderer() = 0;
  // The scene of the core renderer's scene access; null without one.
  virtual NyraScene* scene();
  virtual bool serverMode() const = 0;
  virtual bool distributed() const = 0;
  // The instance id of the engine's own settings plug-in (0: none).
  virtual uint64_t settingsInstanceId() const = 0;
  // The scene-change index the render threads send with their next request.
  virtual void setSceneChangeIndex(int index) = 0;
  // The image buffer: a new pass, and a new image of the size at the origin.
  virtual void restartPass() = 0;
  virtual void restartImage(int width, int height, int originX, int originY) = 0;
  virtual void enableRendererData() = 0;
  virtual void onRestart() {}
  virtual RTSceneGpu* gpu() { return nullptr; }
  // The render was cancelled: a commit begins no more plug-ins (the render's end ends them all).
  virtual bool cancelled() { return false; }

  virtual NyraSequenceData* sequenceData();
  virtual NyraFrameData* frameData();
  virtual void releaseGeometry();
  virtual void compileGeometry();
  virtual void teardownFrame();
  virtual void teardownSequence();
  // The kept records back to what they held as the render began them (the core renderer's
  // renewRecords), before the set-up.
  virtual void renewRecords(NyraSequenceData* sequence, NyraFrameData* frame);
  virtual void setupSequence(NyraSequenceData* sequence);
  virtual void setupFrame(NyraFrameData* frame);
  // The camera the engine's camera rays come from: mode 0 a new camera, 2 its sampler changed.
  virtual void setCameraRaySampler(NyraCamera* camera, int mode) { (void)camera, (void)mode; }
};

// What a commit rebuilds, by the edits of its batch: a parameter change re-runs the plug-in and
// what depends on it through plug-in-valued parameters (geometry recompiled when geometry is among
// them, the light manager begun again for a light); an edit whose effect lives in the sequence's
// records and services (a plug-in deleted, a light or settings made or changed, a render channel,
// a scene text, a rebuild) tears the sequence down at its record and sets it up again at the commit.
class RTSceneUpdate {
 public:
  explicit RTSceneUpdate(RTSceneHost& host) : host(host) {}
  RTSceneUpdate(const RTSceneUpdate&) = delete;
  RTSceneUpdate& operator=(const RTSceneUpdate&) = delete;

  // Applies the block of length bytes: 1 when a commit record was processed, 0 otherwise (what
  // was collected waits for the next block's commit). A record that does not fit the block ends
  // the block with a line on the standard output; nothing of it is applied.
  int applySceneChanges(const void* block, size_t length);

  void beginSceneRebuild(bool resetScene);
  // Between a rebuild's teardown and the commit that constructs the scene again; read by the
  // threads that hand out work.
  bool sceneDown() const { return tornDown.load(std::memory_order_acquire); }
  void constructScene();
  void initNewPlugin(Plugin* plugin);
  void reapplySettingsPlugin(Plugin* plugin);
  // The image restarts at the frame's size and region (a set-up may have changed them).
  void resizeForOutput();

  // The collected state.
  int commitPending = 0, recompileGeometry = 0, fullRebuild = 0, rebuildLights = 0, reconstructScene = 0;
  uint32_t sceneBuildStart = 0;
  Plugin* changedCamera = nullptr;
  Plugin* changedDofSettings = nullptr;
  Plugin* changedCameraSettings = nullptr;
  NyraFrameData* keptFrameData = nullptr;
  NyraSequenceData* keptSequenceData = nullptr;
  PluginIdList createdIds, modifiedIds;
  PluginIdSet createdSet, modifiedSet, visitedSet;

  static constexpr PluginID kDofSettingsType = 2005092117;
  static constexpr PluginID kCameraSettingsType = 2005092101;
  static constexpr PluginID kOutputSettingsType = 2005052502;
  static constexpr PluginID kPhysicalCameraType = 2007012401;

 private:
  // The plug-ins a commit re-runs (referenced ones first) and what they need beyond their hooks.
  struct Rerun {
    std::vector<Plugin*> order;
    bool geometry = false, lights = false, sequence = false;
  };

  void applyRecord(NyraScene& scene, const struct SceneChangeRecord& r);
  void commit(NyraScene& scene);
  // The changed plug-ins and those that depend on them.
  Rerun dependentsOfChanges(NyraScene& scene);
  // Takes the sequence down (beginSceneRebuild) unless it is down already, once the plug-ins the
  // batch made are begun, so that the teardown's end hooks close what they opened; the commit
  // then sets it up again.
  void tearDown(NyraScene& scene, bool resetScene);
  // initNewPlugin for the batch's new plug-ins, which then count as begun.
  void beginCreated(NyraScene& scene);
  // Whether what the plug-in does lives in the sequence's records and services.
  bool sequenceWide(Plugin* p) const;
  // Whether a plug-in that comes or goes changes the sequence's set-up: its light list, its
  // camera, its records.
  bool comesWithTheSequence(Plugin* p) const;
  // The EXT_GEOM_GEN and EXT_LIGHT tests of a plug-in.
  void noteGeometryAndLights(Plugin* p);
  // The ids of the batch's lists and sets follow a renumbering.
  void renumberCollected(uint64_t from, uint64_t to);
  // The camera's and the camera sampler's end and begin hooks around a change.
  void cameraEnd();
  void cameraBegin();

  RTSceneHost& host;
  std::atomic<bool> tornDown{false};
};

}  // namespace NUtils
