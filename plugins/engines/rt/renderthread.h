// The interactive engine's render threads: each pool thread builds its pipeline, then asks for
// render-data packets, traces their samples into the image buffer and applies the scene changes
// they carry behind a barrier, until the render stops, fails or is aborted.
#pragma once

#include <cstdint>

#include "plugins/engines/rt/renderer.h"
#include "sdk/utils/sync.h"
#include "sdk/utils/threads.h"

namespace NUtils {

// The sleep between requests answered "wait", of idle threads and of thread 0's per-cycle update.
inline constexpr int kRenderPollMs = 66;

class RTRenderThread : public MultiThreaded {
 public:
  RTRenderThread(RTImageBuffer* imageBuffer, RayServerInterface* traceSource, NyraRenderer* core,
                 RTRenderer* renderer, int cpuThreads);
  ~RTRenderThread() = default;
  RTRenderThread(const RTRenderThread&) = delete;
  RTRenderThread& operator=(const RTRenderThread&) = delete;

  // abortWord is the job's shared abort flag (nonzero: stop), startWord is cleared once the thread
  // has set itself up. Answers the abort flag as the loop left it.
  void threadProc(int* abortWord, int* startWord, int threadIndex, int threadCount) override;
  const char* getThreadName() override { return "rtEngineThread"; }

  // Packets whose scene changes a barrier owner applied.
  int sceneChangePackets() const { return applied; }

 private:
  // The scene-change barrier: true when this thread applied or waited for scene changes.
  bool barrier(bool ownsChanges, RenderDataPacket& packet, int* abortWord);
  // The owner's part: the packet's changes applied; an exception raises the abort flag.
  void applySceneChanges(RenderDataPacket& packet, int* abortWord);
  void leaveLoop();

  RTImageBuffer* imageBuffer;
  RayServerInterface* traceSource;
  NyraRenderer* core;
  RTRenderer* renderer;
  int cpuThreads;

  CriticalSection startLock;
  CriticalSection barrierLock;
  // Threads parked at the barrier or owning it, and threads still in their loop (the owner waits
  // for those, so a thread that has left never holds it up).
  int barrierWaiting = 0;
  int barrierActive = 0;
  int inLoop = 0;
  bool counted = false;
  int applied = 0;
};

}  // namespace NUtils
