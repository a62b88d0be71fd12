// Helpers of the engine's tests: running the test viewer process.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/records.h"
#include "plugins/engines/rt/imagebuffer.h"
#include "plugins/engines/rt/imagetask.h"
#include "plugins/engines/rt/packets.h"
#include "plugins/engines/rt/quasirandom.h"
#include "plugins/engines/rt/rayserver.h"
#include "plugins/engines/rt/renderer.h"
#include "plugins/engines/rt/shadertask.h"
#include "plugins/engines/rt/tracetask.h"
#include "sdk/records/render_blocks.h"

extern char** environ;

namespace rt_test {

// The image of the decoding tests: 20 x 12 pixels (3 x 2 tiles, 240 pixels) whose region starts at
// (100, 50), with its sample orders; the quasi-random tables built.
inline void decodingImage(NUtils::RTImageBuffer& image) {
  NUtils::initQuasiRandomTables();
  image.width = 20;
  image.height = 12;
  image.originX = 100;
  image.originY = 50;
  image.buildSampleOrders(20, 12);
}

// A core holding a frame of width x height pixels whose camera sits at (1, 2, 3) looking along
// -z, and a sequence without a camera of its own.
struct FrameCore : NUtils::NyraCore {
  FrameCore(int width = 8, int height = 4) {
    frame.reset();
    frame.bmpWidth = width;
    frame.bmpHeight = height;
    frame.fov = 1.2f;
    frame.dofFocalDist = 6.0f;
    frame.dofAperture = 0.5f;
    frame.camToWorld = NUtils::TraceTransform(NUtils::Transform(NUtils::Matrix(1), NUtils::Vector(1.0f, 2.0f, 3.0f)));
    frame.worldToCam = NUtils::TraceTransform(NUtils::Transform(NUtils::Matrix(1), NUtils::Vector(-1.0f, -2.0f, -3.0f)));
    setCurrentFrameData(&frame);
    setCurrentSequenceData(&sequence);
  }
  NUtils::NyraFrameData frame;
  NUtils::NyraSequenceData sequence;
};

// Keeps the stop reasons the renderer reports, from any thread.
struct StopReasons : NUtils::RTStopCallback {
  std::mutex lock;
  std::vector<int> reasons;
  void renderStopped(int reason) override {
    std::lock_guard<std::mutex> hold(lock);
    reasons.push_back(reason);
  }
};

// A hook that claims the first `threads` threads; the server was built without it, so it traces
// their batches on the processor.
struct ClaimingHook : NUtils::RTGpuHook {
  PluginBase* getPlugin() override { return nullptr; }
  bool isActive() override { return true; }
  int threadCount() override { return threads; }
  void traceBatch(NUtils::RTGpuBatch&) override { calls++; }
  int threads = 1;
  int calls = 0;
};

// A bundle of `positions` sample positions from `first`, `spp` samples each, all traced, at pass
// stamp 1.
inline void uniformBundle(NUtils::RenderDataPacket& bundle, uint64_t first, uint64_t positions, uint32_t spp) {
  bundle.create(64, 2, 0);
  bundle.setWord64(NUtils::kPacketFirstSample, first);
  bundle.setWord64(NUtils::kPacketSampleCount, positions);
  bundle.setWord(NUtils::kPacketSamplesPerPixel, spp);
  bundle.setWord(NUtils::kPacketTraceCount, uint32_t(positions));
  bundle.setWord(NUtils::kPacketStamp, 1);
}

// One render thread's kernel over a bundle: the image task's camera packets, the trace task over
// the server and the shading task under the lights, its sample lists sent to `lists`. The image
// task's error, null when none.
inline const char* runThreadKernel(NUtils::RTImageBuffer& image, NUtils::RTRayserver& server, NUtils::NyraCore* core,
                                   NUtils::GlobalLightManager* lights, NUtils::RTSampleListReceiver* lists,
                                   NUtils::RenderDataPacket& bundle) {
  using namespace NUtils;
  RayPacketPool pool;
  RayPacketQueue queue;
  RayBins bins{pool, queue};
  RayPacketSource source{queue, bins, image, 0};
  TaskList tasks;
  PacketShaderTask shaderTask;
  PacketImageTask imageTask(tasks, image, queue, pool, core, 0, lists, 1);
  PacketRaysTraceTask traceTask(tasks, server, 0, shaderTask, queue, source);
  shaderTask.init(tasks, bins, lights, core);
  imageTask.addBundle(&bundle);
  runTaskPipeline(tasks, nullptr, 0);
  return imageTask.error();
}

// Puts the n rays into the packet's lanes as the engine's contexts carry them (origins rounded to
// float, as lanes hold them).
inline void loadPacket(NUtils::RayPacket& p, const NUtils::RayQuery* rays, int n) {
  p.count = 0;
  for (int i = 0; i < n; i++) {
    const NUtils::RayQuery& q = rays[i];
    NUtils::RTRay& r = p.appendLanes(1);
    r.origin = NUtils::TracePoint(q.origin[0], q.origin[1], q.origin[2]);
    r.dir = NUtils::Vector(q.direction[0], q.direction[1], q.direction[2]);
    r.tmin = q.rayStart;
    r.tmax = q.maxDistance;
    r.timeFraction = q.time;
    NUtils::copyToLane(r, p, i);
  }
}

// Planar faces at x = 1e30 / 2^i for i < n (Tri: a struct of nine floats): every midpoint split of
// a tree over them peels off one face, so the tree reaches the builder's depth bound.
template <class Tri>
std::vector<Tri> faceChain(int n) {
  std::vector<Tri> chain;
  for (int i = 0; i < n; i++) {
    const float x = std::ldexp(1e30f, -i);
    chain.push_back({{x, 0, 0, x, 1, 0, x, 0, 1}});
  }
  return chain;
}

struct ProcessResult {
  int exitCode = -1;
  std::string out;
};

// Runs the test viewer with the arguments and collects its standard output.
inline ProcessResult runViewer(const std::vector<std::string>& args) {
  ProcessResult result;
  // The viewer sits beside the test program unless the environment names it.
  std::string path;
  if (const char* env = std::getenv("NYRA_RT_TEST_VIEWER")) {
    path = env;
  } else {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return result;
    path.assign(self, size_t(n));
    path = path.substr(0, path.rfind('/') + 1) + "rt_test_viewer";
  }
  const char* program = path.c_str();
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid;
  const int rc = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) result.out.append(buf, size_t(n));
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(fds[0]);
  return result;
}

}  // namespace rt_test
