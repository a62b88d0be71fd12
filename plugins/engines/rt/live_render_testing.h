// What the tests and benchmarks that watch a running interactive render share: a wait for a
// condition, and the core's frame buffer taking a renderer's regions.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "core/frame_buffer.h"
#include "render/progress_callbacks.h"
#include "render/renderers.h"

namespace NUtils::rt_testing {

// Polls done every `step` until it holds (true) or `limit` has passed (false).
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit,
                    std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

// The core's frame buffer as a renderer's main region sink, with the renderer's log.
class LiveFrameBuffer {
 public:
  void attach(BasicNyraRenderer& renderer, SimplifiedProgressCallback* log) {
    nfb = newDefaultNyraNFB(nullptr, 0);
    done = nfb->newRegionDoneCallback(1);
    renderer.setMainRegionSink(done);
    renderer.set_progress_callback(log);
  }
  // Cancels the render first: its threads write into the buffer.
  void detach(BasicNyraRenderer& renderer) {
    renderer.cancel_render();
    renderer.setMainRegionSink(nullptr);
    renderer.set_progress_callback(nullptr);
    if (nfb) {
      nfb->deleteRegionDoneCallback(done);
      deleteDefaultNyraNFB(nfb);
    }
    nfb = nullptr;
    done = nullptr;
  }

  NyraNFB* nfb = nullptr;
  RegionDoneCallback* done = nullptr;
};

}  // namespace NUtils::rt_testing
