#include "plugins/engines/rt/renderthread.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "plugins/engines/rt/faulthook.h"
#include "plugins/engines/rt/kernelpipeline.h"
#include "sdk/utils/debug.h"

namespace NUtils {

namespace {

constexpr int kOwnerPollMs = 1;
constexpr int kWaiterPollMs = 20;

int readFlag(int* word) { return std::atomic_ref<int>(*word).load(std::memory_order_acquire); }
void raiseFlag(int* word) { std::atomic_ref<int>(*word).store(1, std::memory_order_release); }
void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// An exception out of a thread's work: reported, and every thread leaves the render loop.
void abortOnException(int* abortWord) {
  std::fputs("Unhandled exception occured, will exit render loop\n", stdout);
  std::fflush(stdout);
  raiseFlag(abortWord);
}

// Answers a pause of the pass: the thread holds nothing between packets.
void acknowledgePause(RTImageBuffer& image, int threadIndex) {
  if (!image.pauseEvent.wait(0)) return;
  if (threadIndex >= 0 && size_t(threadIndex) < image.ackEvents.size() && image.ackEvents[size_t(threadIndex)])
    image.ackEvents[size_t(threadIndex)]->set();
}

// A poll that found no work: the image's bookkeeper keeps it updated, the others sleep.
void idleStep(RTImageBuffer& image, bool bookkeeper) {
  if (bookkeeper)
    image.update(false, kRenderPollMs);
  else
    sleepMs(kRenderPollMs);
}

}  // namespace

RTRenderThread::RTRenderThread(RTImageBuffer* image, RayServerInterface* source, NyraRenderer* coreRenderer,
                               RTRenderer* owner, int cpu)
    : imageBuffer(image), traceSource(source), core(coreRenderer), renderer(owner), cpuThreads(cpu) {}

bool RTRenderThread::barrier(bool ownsChanges, RenderDataPacket& packet, int* abortWord) {
  if (barrierActive) {
    barrierWaiting++;
    barrierLock.leave();
    // The owner holds the lock while it applies; the flag is read without it.
    while (readFlag(&barrierActive) && !readFlag(abortWord)) sleepMs(kWaiterPollMs);
    barrierLock.enter();
    barrierWaiting--;
    return true;
  }
  if (!ownsChanges) return false;
  raiseFlag(&barrierActive);
  barrierWaiting++;
  while (barrierWaiting < inLoop && !readFlag(abortWord)) {
    barrierLock.leave();
    sleepMs(kOwnerPollMs);
    barrierLock.enter();
  }
  // Every other thread is parked: the scene may change here.
  if (!readFlag(abortWord) && packet.sceneChangeBytes > 8) applySceneChanges(packet, abortWord);
  std::atomic_ref<int>(barrierActive).store(0, std::memory_order_release);
  barrierWaiting--;
  return true;
}

void RTRenderThread::applySceneChanges(RenderDataPacket& packet, int* abortWord) {
  applied++;
  try {
    renderer->applySceneChanges(packet.sceneChanges(), packet.sceneChangeBytes);
  } catch (...) {
    abortOnException(abortWord);
  }
  // A cancel cuts a rebuild short (the core's set-up reaches no more plug-ins): the threads leave
  // before the barrier drops, so none traces the scene it left.
  if (renderer->cancelRequested()) raiseFlag(abortWord);
}

void RTRenderThread::leaveLoop() {
  CriticalSectionLock hold(barrierLock);
  inLoop--;
}

void RTRenderThread::threadProc(int* abortWord, int* startWord, int threadIndex, int threadCount) {
  installFaultHook();
  {
    CriticalSectionLock hold(barrierLock);
    if (!counted) {
      inLoop = threadCount;
      counted = true;
    }
  }
  RTPipelineSetup setup;
  setup.imageBuffer = imageBuffer;
  setup.traceSource = traceSource;
  setup.coreRenderer = core;
  setup.renderer = renderer;
  setup.threadIndex = threadIndex;
  if (renderer->gpu() && threadIndex >= cpuThreads) {
    setup.gpu = renderer->gpu();
    setup.gpuDevice = threadIndex - cpuThreads;
  }
  std::unique_ptr<RTThreadPipeline> pipeline;
  RTPipelineFactory& factory = renderer->pipelineFactory ? *renderer->pipelineFactory : defaultPipelines();
  try {
    pipeline = factory.makePipeline(setup);
  } catch (const std::exception&) {
    pipeline.reset();
  }
  {
    CriticalSectionLock hold(startLock);
    if (startWord) *startWord = 0;
  }
  NyraSequenceData* sequence = core ? core->getSequenceData() : nullptr;
  const bool serverFlag = sequence && sequence->serverFlag;
  RTRendererData& data = *renderer->data();
  if (serverFlag) data.distributed = 1;
  bool renderLocally = !(data.distributed && !serverFlag);

  while (!readFlag(abortWord)) {
    if (!serverFlag) {
      if (!renderLocally && !renderer->servedRemotely()) renderLocally = true;
      if (!renderLocally) {
        idleStep(*imageBuffer, threadIndex == 0);
        continue;
      }
      if (threadIndex == 0) imageBuffer->update(true, kRenderPollMs);
    }
    // Ask for work until there is some, or a stop.
    void* block = nullptr;
    int length = 0;
    int result = kRenderDataStop;
    for (;;) {
      if (readFlag(abortWord)) {
        result = kRenderDataStop;
        break;
      }
      acknowledgePause(*imageBuffer, threadIndex);
      uint64_t requester = 0;
      // A render server lets a viewer that shares its image clear it between requests.
      if (renderer->serverMode && data.distributed) imageBuffer->syncViewerLink();
      int version = 0;
      if (!renderer->frameVersion(version)) version = 0;
      result = renderer->requestRenderData(&requester, version, &block, &length);
      if (result != kRenderDataWait) break;
      // Another thread has the scene's changes: this one waits for them at the barrier.
      if (readFlag(&barrierActive)) break;
      // Thread 0 keeps the pass's bookkeeping going while no work is handed out (a limit reached,
      // a pause), or a limit's stop would never be reported.
      idleStep(*imageBuffer, threadIndex == 0 && !serverFlag);
    }

    bool sceneDone = false;
    RenderDataPacket packet;
    {
      CriticalSectionLock hold(barrierLock);
      const bool attached = block && length > 0 && packet.view(block, size_t(length));
      sceneDone = barrier(result == kRenderDataPacket && attached && packet.sceneChangeBytes > 8, packet, abortWord);
      if (sceneDone && pipeline) pipeline->sceneChanged();
      if (!attached && block) result = kRenderDataWait;  // a block that does not read is no work
    }

    // A render server whose scene is down for a rebuild traces nothing until the commit that sets
    // it up again comes (it asks again after a poll's wait): the client restarts its pass at that
    // commit, so what is dropped here belongs to a pass whose results it drops.
    const bool down = result == kRenderDataPacket && !sceneDone && renderer->sceneDown();
    if (result == kRenderDataPacket && block && !sceneDone && !down && !readFlag(abortWord)) {
      try {
        renderer->takePacketSettings(packet);
        if (data.distributed) {
          const RTPacketCamera camera = renderer->camera();
          for (int i = 0; i < 3; i++) {
            packet.setFloatWord(kPacketCameraPosition + i, camera.position[i]);
            packet.setFloatWord(kPacketCameraTarget + i, camera.target[i]);
            packet.setFloatWord(kPacketCameraUp + i, camera.up[i]);
          }
        }
        if (pipeline) pipeline->renderPacket(packet, *abortWord);
      } catch (...) {
        abortOnException(abortWord);
      }
    }
    packet.release();
    std::free(block);
    if (down) sleepMs(kRenderPollMs);

    if (result == kRenderDataStop) break;
    if (result != kRenderDataPacket && result != kRenderDataWait) {
      debugPrintf("[RTRenderThread::threadProc] Thread %i exiting loop; getRenderData() returned %i\n", threadIndex,
                  result);
      raiseFlag(abortWord);
      break;
    }
    if (readFlag(abortWord)) {
      debugPrintf("[RTRenderThread::threadProc] Thread %i aborted, exiting render loop\n", threadIndex);
      break;
    }
  }
  leaveLoop();
  if (readFlag(abortWord))
    debugPrintf("[RTRenderThread::threadProc] Thread %i exiting loop because of abort\n", threadIndex);
  pipeline.reset();
  removeFaultHook();
}

}  // namespace NUtils
