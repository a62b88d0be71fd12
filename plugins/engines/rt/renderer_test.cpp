// The engine's renderer driven by the core: the progressive render of an image on the render
// threads with a test pipeline that deposits one colour per pixel, its log lines, stop reasons,
// pause and cancel, the thread split with the test GPU module, the scene lock, and a packet run
// that throws.
#include "plugins/engines/rt/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "plugins/engines/rt/imagesamples.h"
#include "plugins/engines/rt/rayserver.h"
#include "plugins/engines/rt/renderthread.h"
#include "plugins/engines/rt/rt_test_util.h"
#include "sdk/utils/testing/quiet_progress.h"
#include "tests/plugins/scene_render.h"

using namespace NUtils;

namespace {

using namespace std::chrono_literals;

// Deposits each decoded sample with a colour of its pixel, as the tracing kernel deposits its
// results: one list a level, with the level's skipped positions.
class TestPipelines : public RTPipelineFactory {
 public:
  struct Pipeline : RTThreadPipeline {
    TestPipelines& owner;
    RTImageBuffer* image;
    std::minstd_rand random;
    explicit Pipeline(TestPipelines& o, RTImageBuffer* i) : owner(o), image(i) {}
    void renderPacket(RenderDataPacket& packet, const int&) override {
      owner.packets++;
      if (owner.throwInRun) throw std::runtime_error("a packet that cannot be traced");
      if (owner.noisy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      uint64_t n = 0;
      if (!packetSampleCount(packet, n)) return;
      std::vector<ImageSample> samples(n);
      std::vector<double> xs(n), ys(n);
      SampleStatistics statistics;
      const DecodeResult decoded = decodePacket(*image, samples.data(), n, xs.data(), ys.data(), packet, statistics);
      if (!decoded.ok()) return;
      std::map<uint32_t, std::vector<RTSample>> lists;
      for (const auto& [level, skipped] : statistics.skippedPerLevel) lists[uint32_t(level)];
      for (uint64_t i = 0; i < decoded.emitted; i++) {
        const ImageSample& s = samples[i];
        const auto x = uint16_t(s.x), y = uint16_t(s.y);
        const float red = owner.noisy ? float(random() % 1000) / 1000.0f : float(x % 7) / 7.0f;
        lists[s.level].push_back({x, y, red, float(y % 5) / 5.0f, 0.5f});
      }
      SpinCriticalSectionLock hold(image->lock);
      if (packet.word(kPacketStamp) != image->viewerLink.generation()) return;
      for (const auto& [level, list] : lists) {
        const auto skipped = statistics.skippedPerLevel.find(int(level));
        const uint64_t dropped = skipped == statistics.skippedPerLevel.end() ? 0 : skipped->second;
        const uint8_t code = uint8_t((level & 127) | (level < 64 ? 128 : 0));
        image->viewerLink.addSamples(list.data(), uint32_t(list.size()), dropped, 0, 0, code);
      }
    }
  };

  std::unique_ptr<RTThreadPipeline> makePipeline(const RTPipelineSetup& setup) override {
    std::lock_guard<std::mutex> hold(lock);
    setups.push_back(setup);
    return std::make_unique<Pipeline>(*this, setup.imageBuffer);
  }

  std::mutex lock;
  std::vector<RTPipelineSetup> setups;
  std::atomic<int> packets{0};
  bool throwInRun = false;
  // Reds at random (not quasi-random) and a millisecond a packet, so the adaptive sweep does not
  // run out of pixels soon.
  bool noisy = false;
};

// Keeps the log and answers an abort the test raises.
struct Log : NUtils::testing::QuietProgressCallback {
  std::atomic<int> abort{0};
  std::mutex lock;
  int CheckForAbort() override { return abort.load(); }
  int GetAbort() override { return abort.load(); }
  void SetAbort(int v) override { abort.store(v); }
  int DumpMsg(int kind, int level, const char* format, ...) override {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    std::lock_guard<std::mutex> hold(lock);
    (void)kind;
    lines.push_back(buffer);
    levels.push_back(level);
    return 1;
  }
  bool has(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  }
  int count(const std::string& prefix) {
    std::lock_guard<std::mutex> hold(lock);
    int n = 0;
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  std::vector<std::string> lines;
  std::vector<int> levels;
};

using Stops = rt_test::StopReasons;

// A core render of a small image whose global light manager is the engine's renderer.
template <class Engine>
struct EngineRenderOf : plugin_testing::SceneRender {
  Engine engine;
  TestPipelines pipelines;
  Log log;
  Stops stops;

  EngineRenderOf(int width, int height, int threads) : SceneRender(width, height) {
    sequence.numThreads = threads;
    sequence.progress = &log;
    sequence.globalLightManager = &engine;
    sequence.giEngineKind = 2;
    engine.separateWindow = 0;
    engine.setPipelineFactory(&pipelines);
    engine.setStopCallback(&stops);
  }
};
using EngineRender = EngineRenderOf<RTRenderer>;

// A renderer that hands out one packet of scene changes once armed and then stops the render, so
// that the other threads leave their loops while the packet's owner waits at the barrier.
struct ChangesOnce : RTRenderer {
  std::atomic<bool> armed{false};
  std::atomic<int> handedOut{0};
  int requestRenderData(uint64_t* requester, int version, void** block, int* length) override {
    bool expected = true;
    if (!armed.compare_exchange_strong(expected, false))
      return RTRenderer::requestRenderData(requester, version, block, length);
    RenderDataPacket packet;
    if (!packet.create(0, 1, 16)) return kRenderDataWait;
    packet.setWord(kPacketSampleBlockBytes, 0);
    std::memset(packet.sceneChanges(), 1, 16);
    *length = int(packet.totalLength());
    *block = packet.take();
    handedOut++;
    stopRendering(1);
    // The others see the stop and leave before this thread reaches the barrier.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return kRenderDataPacket;
  }
};

// Counts the requests that began while the render was paused, and the packets they got.
struct CountsPausedWork : RTRenderer {
  std::atomic<int> requestsWhilePaused{0}, packetsWhilePaused{0};
  int requestRenderData(uint64_t* requester, int version, void** block, int* length) override {
    const bool wasPaused = paused();
    const int result = RTRenderer::requestRenderData(requester, version, block, length);
    if (wasPaused) {
      requestsWhilePaused++;
      if (result == kRenderDataPacket) packetsWhilePaused++;
    }
    return result;
  }
};

// A render server's engine whose image a viewer process shares: at its first request for work
// it shares the image's link under the suffix, fills slot 5 with a whole bundle and lets the viewer
// read it (asking for a clear or not), and answers "wait"; at the next it records what the link
// holds and answers "stop".
struct SharedOnAServer : RTRenderer {
  std::string suffix;
  bool viewerClears = false;
  std::atomic<int> requests{0};
  rt_test::ProcessResult viewer;
  bool bufferBefore = false, bufferAfter = false, clearedAfter = false;
  uint32_t slotsInUseAfter = 0;
  int requestRenderData(uint64_t*, int, void**, int*) override {
    RTViewerLink& link = data()->imageBuffer.viewerLink;
    if (requests++ == 0) {
      link.setNameSuffix(suffix);
      if (!link.attach(true)) return kRenderDataStop;
      link.resetIndex();
      link.resize(4, 2);
      link.bumpGeneration();
      std::vector<RTSample> bundle;
      for (uint16_t y = 0; y < 2; y++)
        for (uint16_t x = 0; x < 4; x++) bundle.push_back({x, y, 0.5f, 0.5f, 0.5f});
      if (!link.lock(1000)) return kRenderDataStop;
      link.addSamples(bundle.data(), uint32_t(bundle.size()), 0, 0, 0, 5);
      link.unlock();
      bufferBefore = link.slotBuffer(5) != nullptr;
      viewer = rt_test::runViewer({"view", suffix, "4", "2", viewerClears ? "1" : "0"});
      return kRenderDataWait;
    }
    bufferAfter = link.slotBuffer(5) != nullptr;
    clearedAfter = !link.isNotCleared();
    slotsInUseAfter = link.index()->slotsInUse;
    link.attach(false);
    return kRenderDataStop;
  }
};

}  // namespace

// Between its requests for work a render server's thread lets the viewer link drop the slot
// buffers a viewer asked to clear; a viewer that asks nothing keeps them.
TEST(RTRendererThreads, ARenderServerReleasesTheSlotBuffersAViewerCleared) {
  for (bool clears : {true, false}) {
    SCOPED_TRACE(clears);
    EngineRenderOf<SharedOnAServer> r(16, 16, 1);
    r.sequence.serverFlag = 1;
    r.engine.suffix = "-server" + std::to_string(getpid()) + (clears ? "c" : "k");
    r.engine.viewerClears = clears;
    r.render();
    ASSERT_EQ(r.engine.requests.load(), 2);
    ASSERT_EQ(r.engine.viewer.exitCode, 0) << r.engine.viewer.out;
    EXPECT_TRUE(r.engine.bufferBefore);
    EXPECT_EQ(r.engine.bufferAfter, !clears);
    EXPECT_EQ(r.engine.clearedAfter, false) << "the mark is lowered once the buffers are gone";
    EXPECT_EQ(r.engine.slotsInUseAfter, clears ? 0u : 1u);
  }
}

TEST(RTRendererThreads, TheSplitOfProcessorAndGpuThreads) {
  const struct {
    int pool, devices, mixed, cpu, gpu;
  } cases[] = {
      {8, 2, 1, 7, 2}, {1, 2, 1, 1, 2}, {8, 2, 2, 8, 0}, {8, 2, 0, 0, 2}, {8, 2, 5, 0, 2},
      {8, 0, 1, 8, 0}, {3, 1, 1, 2, 1}, {0, 0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    const RTThreadSplit s = splitRenderThreads(c.pool, c.devices, c.mixed);
    EXPECT_EQ(s.cpuThreads, c.cpu) << c.pool << " " << c.devices << " " << c.mixed;
    EXPECT_EQ(s.gpuThreads, c.gpu) << c.pool << " " << c.devices << " " << c.mixed;
  }
}

TEST(RTRendererThreads, TheGpuModuleBesideTheProgramGivesItsDevicesToTheLastThreads) {
  const struct {
    int pool, mixed, cpu, gpu;
  } cases[] = {{8, 1, 7, 2}, {1, 1, 1, 2}, {8, 2, 8, 0}, {8, 0, 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pool << " threads, mixed mode " << c.mixed);
    EngineRender r(16, 16, c.pool);
    r.engine.gpuMode = 1;
    r.engine.gpuMixedMode = c.mixed;
    r.engine.setMaxPaths(4);
    r.engine.setAutoStop(1);
    ASSERT_TRUE(r.render());
    EXPECT_EQ(r.engine.gpuDevices(), 2);
    EXPECT_EQ(r.engine.lastSplit().cpuThreads, c.cpu);
    EXPECT_EQ(r.engine.lastSplit().gpuThreads, c.gpu);
    ASSERT_EQ(int(r.pipelines.setups.size()), c.cpu + c.gpu);
    std::vector<int> devices(size_t(c.cpu + c.gpu), -2);
    for (const RTPipelineSetup& s : r.pipelines.setups) {
      devices[size_t(s.threadIndex)] = s.gpuDevice;
      EXPECT_EQ(s.gpu != nullptr, s.gpuDevice >= 0);
    }
    for (int i = 0; i < c.cpu + c.gpu; i++) EXPECT_EQ(devices[size_t(i)], i < c.cpu ? -1 : i - c.cpu) << i;
    EXPECT_TRUE(r.log.has("GpuHelm start 1, texture size 512, mixed mode " + std::to_string(c.mixed)));
    EXPECT_TRUE(r.log.has("GpuHelm lights after the geometry"));
    EXPECT_TRUE(r.log.has("GpuHelm stop"));
    // The module's instance lives for the render only.
    EXPECT_EQ(r.engine.gpu(), nullptr);
  }
}

TEST(RTRendererThreads, WithoutTheGpuSettingTheRenderRunsOnProcessorThreadsOnly) {
  EngineRender r(16, 16, 3);
  r.engine.gpuMixedMode = 1;
  r.engine.setMaxPaths(4);
  r.engine.setAutoStop(1);
  ASSERT_TRUE(r.render());
  EXPECT_EQ(r.engine.lastSplit().cpuThreads, 3);
  EXPECT_EQ(r.engine.lastSplit().gpuThreads, 0);
  EXPECT_EQ(r.log.count("GpuHelm"), 0);
}

// Cancelled once half of its first pass, which samples the image tile by tile, is handed out and
// a quarter of it is done (a whole sample a pixel of the four asked for).
struct CancelsInTheFirstPass : RTRenderer {
  std::atomic<int>* abort = nullptr;
  int requestRenderData(uint64_t* requester, int version, void** block, int* length) override {
    RTImageBuffer& image = data()->imageBuffer;
    bool half;
    {
      SpinCriticalSectionLock hold(image.lock);
      half = image.sampleCursor >= image.levelStart[32];
    }
    if (half) {
      // No more of the pass is handed out until a quarter of it is done, however slowly the
      // threads get there: the cancel comes before the pass can end.
      if (image.viewerLink.passLevel() < 0.25) return kRenderDataWait;
      abort->store(1);
      stopRendering(1);
      return kRenderDataStop;
    }
    return RTRenderer::requestRenderData(requester, version, block, length);
  }
};

TEST(RTRenderer, ACancelInTheFirstPassReportsTheSamplesTheImageHolds) {
  EngineRenderOf<CancelsInTheFirstPass> r(256, 192, 2);
  r.engine.abort = &r.log.abort;
  r.engine.setSamplesPerPixel(4);
  r.render();
  const RTViewerLink& link = r.engine.data()->imageBuffer.viewerLink;
  ASSERT_EQ(link.passes(), 0u);
  ASSERT_GE(link.passLevel(), 0.25);
  EXPECT_TRUE(r.log.has("Closing RTEngine (cancelled)"));
  EXPECT_TRUE(r.log.has("Sampling level reached: " + std::to_string(int(link.passLevel() * 4)) + " samples per pixel"))
      << ::testing::PrintToString(r.log.lines);
}

TEST(RTRenderer, ASampleLimitWithAutoStopEndsTheRenderWithReasonTwo) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    EngineRender r(24, 16, threads);
    r.pipelines.noisy = true;  // no pixel is ever refined enough to stop for that
    r.engine.setSamplesPerPixel(2);
    r.engine.setMaxPaths(4);
    r.engine.setAutoStop(1);
    ASSERT_TRUE(r.render());
    ASSERT_FALSE(r.stops.reasons.empty());
    EXPECT_EQ(r.stops.reasons.front(), 2);
    EXPECT_GE(r.engine.getSamplesPerPixelReached(), 4u);
    EXPECT_TRUE(r.log.has("Running RTEngine\n"));
    EXPECT_TRUE(r.log.has("Closing RTEngine"));
    EXPECT_EQ(r.log.count("Max. Mpaths per second: "), 1);
    // A render shorter than the rate's half-second window still reports its rate.
    for (const std::string& line : r.log.lines)
      if (line.rfind("Max. Mpaths per second: ", 0) == 0) {
        EXPECT_GT(std::stod(line.substr(24)), 0.0) << line;
      }
    EXPECT_TRUE(r.log.has("Sampling level reached: " + std::to_string(r.engine.getSamplesPerPixelReached()) +
                          " samples per pixel"));
    // The frame buffer got the image: every sample's blue is 0.5.
    float rgba[4] = {};
    ASSERT_TRUE(r.nfb->getColor(10, 6, rgba));
    EXPECT_NEAR(rgba[2], 0.5f, 1e-6f);
    EXPECT_EQ(rgba[3], 1.0f);
  }
}

TEST(RTRenderer, ATimeLimitWithAutoStopEndsTheRenderWithReasonZero) {
  EngineRender r(16, 16, 2);
  r.pipelines.noisy = true;
  r.engine.setBundleSize(1);
  r.engine.setMaxTime(0.005f);  // 300 ms
  r.engine.setAutoStop(1);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(r.render());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 290ms);
  ASSERT_FALSE(r.stops.reasons.empty());
  EXPECT_EQ(r.stops.reasons.front(), 0);
  EXPECT_TRUE(r.log.has("Closing RTEngine"));
}

TEST(RTRenderer, APauseStopsNewWorkAndACancelEndsTheRender) {
  EngineRenderOf<CountsPausedWork> r(16, 16, 2);
  r.engine.setPaused(1);
  std::thread render([&] { r.render(); });
  while (!r.log.has("Running RTEngine\n")) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(r.pipelines.packets.load(), 0);
  r.engine.setPaused(0);
  while (r.pipelines.packets.load() == 0) std::this_thread::sleep_for(5ms);
  r.engine.setPaused(1);
  std::this_thread::sleep_for(200ms);
  r.log.abort.store(1);
  render.join();
  EXPECT_GT(r.engine.requestsWhilePaused.load(), 0);
  EXPECT_EQ(r.engine.packetsWhilePaused.load(), 0);
  EXPECT_TRUE(r.log.has("Closing RTEngine (cancelled)"));
  EXPECT_TRUE(r.stops.reasons.empty());
}

TEST(RTRenderer, AnExceptionInAPacketRunEndsTheRenderCleanly) {
  EngineRender r(16, 16, 3);
  r.pipelines.throwInRun = true;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(r.render());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Unhandled exception occured, will exit render loop\n"), std::string::npos);
  EXPECT_GE(r.pipelines.packets.load(), 1);
  EXPECT_TRUE(r.log.has("Closing RTEngine"));
}

TEST(RTRenderer, TheExclusiveSceneLockIsReentrantAndKeepsSharedHoldersOut) {
  RTRenderer renderer;
  RTRendererInterface* lock = static_cast<RTRendererInterface*>(renderer.newInterface(EXT_RTRENDERER));
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->isReady(), 1);
  lock->lockScene(false);
  lock->lockScene(false);
  std::atomic<bool> shared{false};
  std::thread reader([&] {
    lock->lockScene(true);
    shared.store(true);
    lock->unlockScene(true);
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(shared.load());
  lock->unlockScene(false);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(shared.load());  // released once of twice
  lock->unlockScene(false);
  reader.join();
  EXPECT_TRUE(shared.load());

  // An exclusive holder waits for the shared holders to leave.
  lock->lockScene(true);
  std::atomic<bool> exclusive{false};
  std::thread writer([&] {
    lock->lockScene(false);
    exclusive.store(true);
    lock->unlockScene(false);
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(exclusive.load());
  lock->unlockScene(true);
  writer.join();
  EXPECT_TRUE(exclusive.load());
}

TEST(RTRenderer, ThePacketSettingsComeIntoForce) {
  RTRenderer renderer;
  RenderDataPacket packet;
  ASSERT_TRUE(packet.create(0, 1, 0));
  packet.setWord(kPacketDepths, 9 * 256 + 4);
  packet.setWord(kPacketSamplesPerPixel, 8);
  packet.setWord(kPacketCoherent, 1);
  packet.setWord(kPacketStereoMode, 1);
  packet.setFloatWord(kPacketEyeDistance, 2.5f);
  packet.setWord(kPacketStereoFocus, 1);
  renderer.takePacketSettings(packet);
  const RTTraceSettings& s = renderer.settingsInForce;
  EXPECT_EQ(s.traceDepth, 9);
  EXPECT_EQ(s.giDepth, 4);
  EXPECT_EQ(s.samplesPerPixel, 8);
  EXPECT_EQ(s.coherentTracing, 1);
  EXPECT_EQ(s.stereoMode, 1);
  EXPECT_EQ(s.stereoEyeDistance, 2.5f);
  EXPECT_EQ(s.stereoFocus, 1);
  // The requested settings are the engine's defaults until a setter changes them.
  EXPECT_EQ(renderer.traceSettings().traceDepth, 5);
  EXPECT_EQ(renderer.traceSettings().giDepth, 3);
  EXPECT_EQ(renderer.traceSettings().samplesPerPixel, 4);
  EXPECT_EQ(renderer.traceSettings().stereoEyeDistance, 6.5f);
  EXPECT_EQ(renderer.traceSettings().stereoFocus, 2);
}

TEST(RTRenderer, TheBarrierOwnerDoesNotWaitForThreadsThatLeftTheirLoops) {
  for (int threads : {2, 4}) {
    SCOPED_TRACE(threads);
    EngineRenderOf<ChangesOnce> r(16, 16, threads);
    r.engine.setAutoStop(1);
    r.engine.armed.store(true);  // the first request
    std::atomic<bool> done{false};
    std::thread render([&] {
      r.render();
      done.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(done.load()) << "the render hangs at the barrier";
    r.log.abort.store(1);  // frees a hanging render so that the test ends
    render.join();
    EXPECT_EQ(r.engine.handedOut.load(), 1);
    EXPECT_EQ(r.log.count("Closing RTEngine (cancelled)"), 0);
  }
}

TEST(RTRenderer, TheRendererDataIsTheCoresTaskFromRenderBeginToRenderEnd) {
  EngineRender r(16, 16, 2);
  std::thread render([&] { r.render(); });
  while (!r.log.has("Running RTEngine\n")) std::this_thread::sleep_for(5ms);
  RTRendererData& data = *r.engine.data();
  const int handle = data.taskHandle;
  ASSERT_GT(handle, 0);
  EXPECT_EQ(data.host, static_cast<NyraCore*>(&r.renderer));
  int version = 0;
  ASSERT_TRUE(r.engine.frameVersion(version));
  // Work and results through the core reach the renderer data while the render runs.
  void* block = nullptr;
  int length = 0;
  uint64_t requester = 0;
  EXPECT_EQ(r.renderer.getRenderData(&requester, handle, 0, 0, version, &block, &length, 0), kTaskWork);
  RenderDataPacket packet;
  EXPECT_TRUE(block && length > 0 && packet.view(block, size_t(length)));
  packet.release();
  std::free(block);
  uint32_t answer[2] = {1, 1};
  const uint8_t none = 0;
  EXPECT_EQ(r.renderer.setRenderData(answer, handle, 0, 0, 0, &none, 0), 0);
  EXPECT_EQ(r.renderer.setRenderData(answer, handle + 1, 0, 0, 0, &none, 0), kTaskNone);
  r.log.abort.store(1);
  render.join();
  // Once the render has ended the core has let it go.
  EXPECT_EQ(data.taskHandle, 0);
  EXPECT_EQ(data.enabled, 0);
  block = nullptr;
  EXPECT_EQ(r.renderer.getRenderData(&requester, handle, 0, 0, version, &block, &length, 0), kTaskNone);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(r.renderer.setRenderData(answer, handle, 0, 0, 0, &none, 0), kTaskNone);
}

TEST(RTRenderer, TheRenderThreadsAskTheCoreForTheirWork) {
  // A task the core lets go mid-render answers no more work: the threads leave and the render
  // closes without a cancel.
  EngineRender r(16, 16, 3);
  std::atomic<bool> done{false};
  std::thread render([&] {
    r.render();
    done.store(true);
  });
  while (r.pipelines.packets.load() == 0) std::this_thread::sleep_for(5ms);
  r.renderer.unregisterDistributedTask(r.engine.data()->taskHandle);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(done.load()) << "the threads went on without the core";
  r.log.abort.store(1);  // frees a render that went on, so that the test ends
  render.join();
  EXPECT_TRUE(r.log.has("Closing RTEngine"));
}

namespace {

// Two glowing balls before the background, in the core's test server for the bucket renderer and
// in the engine's server for the tracing kernel.
template <class Render>
void glowingBalls(Render& r) {
  r.background = Color(0.0625f, 0.125f, 0.25f);
  r.sphere(-0.6, 0.2, -5.0, 1.2, 1)->glow.sampler.color = Color(1.0f, 0.5f, 0.25f);
  r.sphere(1.1, -0.4, -4.0, 0.7, 2);
}

using plugin_testing::frameImage;
using plugin_testing::Image;

constexpr int kBallsWidth = 32, kBallsHeight = 24;

struct BallsRender {
  Image image;
  std::vector<uint32_t> samples;  // each pixel's sample count in the accumulation
  uint32_t reached = 0;
  std::vector<int> stops;
};

// The balls through the engine's renderer on the given render threads with its default pipeline,
// until the sample limit of `passes` stops it. A noise threshold of 0 marks every pixel in the
// sample mask, so each pass of the adaptive sweeps takes every pixel as the uniform levels do:
// with a threshold above 0 the mask depends on which results had come back when it was rebuilt.
BallsRender kernelBalls(int threads, int passes) {
  EngineRender r(kBallsWidth, kBallsHeight, threads);
  glowingBalls(r);
  RTRayserver server;
  for (const auto& shape : r.server.shapes)
    server.addUnboundedPrimitive(shape.get(), static_cast<GeometryGenerator*>(shape.get()), shape->id);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  r.sequence.rayServer = &server;
  r.engine.setPipelineFactory(nullptr);
  r.engine.setSamplesPerPixel(1);
  r.engine.setMaskThreshold(0.0f);
  r.engine.setMaxPaths(passes);
  r.engine.setAutoStop(1);
  BallsRender out;
  EXPECT_TRUE(r.render());
  out.image = frameImage(r, kBallsWidth, kBallsHeight);
  const SubSamplesBuffer<RTBufferColor>& acc = r.engine.data()->imageBuffer.viewerLink.accumulationImage();
  for (int y = 0; y < kBallsHeight; y++)
    for (int x = 0; x < kBallsWidth; x++) out.samples.push_back(acc.elements()[y * acc.header()->width + x].count);
  out.reached = r.engine.getSamplesPerPixelReached();
  out.stops = r.stops.reasons;
  return out;
}

}  // namespace

// The render stops at its sample limit with every pixel's samples in the image, whatever the
// threads had in flight: on one and four threads the image is the same up to the order of the sums.
TEST(RTRendererKernel, OnOneAndFourThreadsTheImageMatchesTheBucketRenderer) {
  constexpr int kPasses = 16;
  plugin_testing::SceneRender buckets(kBallsWidth, kBallsHeight);
  glowingBalls(buckets);
  ASSERT_TRUE(buckets.render());
  const Image reference = frameImage(buckets, kBallsWidth, kBallsHeight);
  // A pixel whose neighbours all have its bucket colour lies inside one surface (or the
  // background): every sample of it sees that colour.
  const std::vector<bool> uniform = plugin_testing::uniformPixels(reference, kBallsWidth, kBallsHeight);
  const int inside = int(std::count(uniform.begin(), uniform.end(), true));
  const int edges = kBallsWidth * kBallsHeight - inside;
  ASSERT_GT(inside, kBallsWidth * kBallsHeight / 2);
  ASSERT_GT(edges, 50);

  std::vector<BallsRender> renders;
  for (int threads : {1, 4}) {
    SCOPED_TRACE(::testing::Message() << threads << " render threads");
    renders.push_back(kernelBalls(threads, kPasses));
    const BallsRender& r = renders.back();
    ASSERT_EQ(r.image.size(), reference.size());
    ASSERT_FALSE(r.stops.empty());
    EXPECT_EQ(r.stops.front(), 2);
    EXPECT_EQ(r.reached, uint32_t(kPasses));
    for (size_t i = 0; i < r.samples.size(); i++) ASSERT_EQ(r.samples[i], uint32_t(kPasses)) << "pixel " << i;
    double largestInside = 0.0, sumEdges = 0.0;
    for (size_t i = 0; i < r.image.size(); i++)
      for (int c = 0; c < 3; c++) {
        const double d = std::fabs(double(r.image[i][c]) - double(reference[i][c]));
        if (uniform[i]) largestInside = std::max(largestInside, d);
        else sumEdges += d;
      }
    // Inside a surface the colours are the bucket renderer's up to rounding; on the balls' edges
    // the kernel's samples and the bucket renderer's estimate the covered fraction differently
    // (about 0.04 a channel on average): a ball shifted by a pixel or a lost colour gives 0.2 and more.
    EXPECT_LE(largestInside, 1e-5);
    EXPECT_LE(sumEdges / (3.0 * edges), 0.1);
    std::printf("%d threads: largest difference inside %g, mean on %d edge pixels %g\n", threads, largestInside,
                edges, sumEdges / (3.0 * edges));
  }
  // Every pixel holds the same samples on both: the sums differ at most by their order, far below
  // 1e-5 of the colour (one sample of 16 more or less on an edge moves it by 1e-2 and more).
  double largest = 0.0;
  for (size_t i = 0; i < reference.size(); i++)
    for (int c = 0; c < 3; c++) {
      const double a = renders[0].image[i][c], b = renders[1].image[i][c];
      const double relative = std::fabs(a - b) / std::max({std::fabs(a), std::fabs(b), 1e-3});
      largest = std::max(largest, relative);
      EXPECT_LE(relative, 1e-5) << "pixel " << i % kBallsWidth << ", " << i / kBallsWidth << " channel " << c;
    }
  std::printf("one against four threads: largest relative difference %g\n", largest);
}
