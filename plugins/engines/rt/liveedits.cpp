// The renderer's live edits: the core's queue records the scene's edits while a render runs, the
// renderer data ships them in packets, and the barrier's owner applies them through the
// renderer's RTSceneUpdate, which reaches the renderer and its GPU module through SceneHost.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "core/command_queue.h"
#include "plugins/engines/rt/renderer.h"
#include "sdk/utils/progress.h"

namespace NUtils {

CommandQueue* RTRenderer::commandQueue() {
  // A rebuild's teardown clears the host until its commit sets the sequence up again: the edits,
  // that commit among them, come from the queue this renderer records with meanwhile.
  if (SceneChangeQueue* queue = recordingQueue.load(std::memory_order_acquire)) return queue;
  NyraRenderer* core = host();
  auto* access = core ? static_cast<CommandQueueInterface*>(core->newInterface(EXT_COMMAND_QUEUE)) : nullptr;
  return access ? access->getCommandQueue() : nullptr;
}

bool RTRenderer::flushCommit() {
  CommandQueue* queue = commandQueue();
  const bool committed = queue && queue->flushCommit() != 0;
  // The servers take the edits with their next request; results traced before that carry the old
  // pass stamp and are dropped.
  return committed && !serverMode && rendererData->distributed.load() != 0;
}

int RTRenderer::applySceneChanges(const void* block, size_t length) {
  return liveEdits.applySceneChanges(block, length);
}

void RTRenderer::beginEditRecording(NyraRenderer* core) {
  coreRenderer.store(core, std::memory_order_release);
  editCore = core;
  auto* queue = dynamic_cast<SceneChangeQueue*>(commandQueue());
  if (!queue) return;
  // A full rebuild resets the scene: the engine's own settings stay.
  if (NyraScene* scene = sceneHost.scene())
    if (const uint64_t id = sceneHost.settingsInstanceId()) scene->keepOnReset(id);
  queue->setRecording(true);
  recordingQueue.store(queue, std::memory_order_release);
  sceneChangeIndex = queue->nextPosition();
  rendererData->dataIndex = sceneChangeIndex;
}

void RTRenderer::endEditRecording(ProgressCallback* progress) {
  SceneChangeQueue* queue = recordingQueue.exchange(nullptr, std::memory_order_acq_rel);
  // Edits the threads did not come to would be dropped with the records: no thread runs now, so
  // they are applied here, again while the host recorded more meanwhile (a few times: a host that
  // goes on recording does not hold the render's end).
  for (int round = 0; queue && round < 4 && queue->nextPosition() > sceneChangeIndex; round++) {
    int position = sceneChangeIndex;
    const int size = queue->copySceneChangesToBuffer(nullptr, sceneChangeIndex, position);
    if (size <= 8) break;
    std::vector<uint8_t> block(static_cast<size_t>(size));
    position = sceneChangeIndex;
    const int copied = queue->copySceneChangesToBuffer(block.data(), sceneChangeIndex, position);
    if (copied <= 8) break;
    applySceneChanges(block.data(), size_t(copied));
    sceneChangeIndex = position;
  }
  // A rebuild whose commit never came: the core ends the sequence it began, set up again, and the
  // next run starts with its scene up.
  if (liveEdits.sceneDown()) liveEdits.constructScene();
  if (queue) {
    const int dropped = queue->stopRecording(sceneChangeIndex);
    if (dropped > 0 && progress)
      progress->logWarning("%d scene change(s) recorded as the render ended are not applied", dropped);
  }
  editCore = nullptr;
}

uint64_t RTRenderer::SceneHost::settingsInstanceId() const {
  const auto* settings = dynamic_cast<const Plugin*>(renderer.owner);
  return settings ? settings->getInstanceID() : 0;
}

void RTRenderer::SceneHost::setSceneChangeIndex(int index) {
  std::atomic_ref<int>(renderer.sceneChangeIndex).store(index, std::memory_order_release);
  renderer.rendererData->dataIndex = index;
}

// The other render threads are parked at the barrier, so the pass restarts without the pause
// handshake (which they could not answer).
void RTRenderer::SceneHost::restartPass() { renderer.rendererData->imageBuffer.restart(); }

void RTRenderer::SceneHost::restartImage(int width, int height, int originX, int originY) {
  std::unique_lock<std::shared_mutex> setup(renderer.rendererData->setupLock);
  renderer.rendererData->imageBuffer.start(width, height, 0, &renderer, originX, originY);
}

void RTRenderer::SceneHost::enableRendererData() { renderer.rendererData->enable(renderer.host()); }

void RTRenderer::SceneHost::onRestart() {
  if (renderer.listener) renderer.listener->onRestart();
}

void RTRenderer::SceneHost::pluginRemoved(Plugin* plugin) {
  if (renderer.gpuModule) renderer.gpuModule->pluginRemoved(plugin);
}

void RTRenderer::SceneHost::pluginChanged(Plugin* plugin) {
  if (renderer.gpuModule) renderer.gpuModule->pluginChanged(plugin);
}

void RTRenderer::SceneHost::geometryUpdate(RayServerInterface* rayServer) {
  if (renderer.gpuModule) renderer.gpuModule->updateGeometry(rayServer);
}

void RTRenderer::SceneHost::geometryRecompiled(int recompiled) {
  if (renderer.gpuModule) renderer.gpuModule->geometryRecompiled(recompiled);
}

void RTRenderer::SceneHost::lightUpdate(NyraRenderer* core) {
  if (renderer.gpuModule) renderer.gpuModule->updateLights(core);
}

void RTRenderer::SceneHost::sceneUpdate(NyraRenderer* core, int flags) {
  if (renderer.gpuModule) renderer.gpuModule->sceneUpdate(core, flags);
}

}  // namespace NUtils
