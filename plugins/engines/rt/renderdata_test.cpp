#include "plugins/engines/rt/renderdata.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "core/frame_buffer.h"
#include "plugins/engines/rt/imagesamples.h"
#include "plugins/engines/rt/quasirandom.h"

namespace NUtils {
namespace {

// A queue holding `bytes` of scene changes, each byte its offset plus 1.
struct TestQueue : CommandQueue {
  int bytes = 0;
  int copySceneChangesToBuffer(void* buffer, int, int&) override {
    if (buffer) {
      for (int i = 0; i < bytes; i++) static_cast<uint8_t*>(buffer)[i] = uint8_t(i + 1);
    }
    return bytes;
  }
};

struct TestHost : RTPassRenderer {
  bool distributed = false, isPaused = false, isStopped = false, stopAtLimits = false, haveFrame = true, down = false;
  float minutes = std::numeric_limits<float>::infinity();
  int paths = 0, bundle = 1, version = 7;
  RTTraceSettings settings;
  TestQueue queue;
  NyraSequenceData* sequence = nullptr;
  NyraSequenceData* sequenceData() override { return sequence; }
  bool isDistributed() const override { return distributed; }
  bool hasLocalImage() const override { return true; }
  int renderThreadCount() const override { return 1; }
  void setFrameRegion(int, int, int, int) override {}
  bool paused() const override { return isPaused; }
  bool stopped() const override { return isStopped; }
  bool autoStop() const override { return stopAtLimits; }
  float maxTime() const override { return minutes; }
  int maxPaths() const override { return paths; }
  int bundleSize() const override { return bundle; }
  RTTraceSettings traceSettings() const override { return settings; }
  bool frameVersion(int& v) const override {
    v = version;
    return haveFrame;
  }
  CommandQueue* commandQueue() override { return &queue; }
  bool sceneDown() const override { return down; }
};

// Renderer data over a 17 x 9 region, enabled, after one complete pass over the image.
struct Fixture {
  TestHost host;
  RTRendererData data{&host};
  Fixture() {
    data.imageBuffer.start(17, 9, 0, &host, 0, 0);
    std::vector<RTSample> full;
    for (uint16_t y = 0; y < 9; y++) {
      for (uint16_t x = 0; x < 17; x++) full.push_back({x, y, 0.5f, 0.5f, 0.5f});
    }
    RTViewerLink& link = data.imageBuffer.viewerLink;
    link.addSamples(full.data(), uint32_t(full.size()), 0, 0, 0, 0);
    const int slot = link.nextReadySlot();
    if (slot >= 0) link.accumulate(uint8_t(slot));
    data.enable(nullptr);
  }
  // The answer to a request; the packet's block and length when one came.
  int request(std::vector<uint8_t>* packet = nullptr, int frame = 7, uint64_t requester = 1, int position = 0) {
    void* block = nullptr;
    int length = 0;
    const int answer = data.produceRenderData(&requester, position, 0, frame, &block, &length);
    if (answer == kRenderDataPacket && packet)
      packet->assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + length);
    std::free(block);
    return answer;
  }
  // The answer to a result message.
  int consume(int count, uint32_t stamp, const std::vector<uint8_t>& message) {
    uint32_t answer[2] = {0, 0};
    const size_t length = message.size();
    return data.consumeRenderData(answer, count, 0, int(stamp), message.data(), &length);
  }
};

uint32_t wordOf(const std::vector<uint8_t>& p, int w) {
  uint32_t v;
  std::memcpy(&v, p.data() + 4 * w, 4);
  return v;
}

// A limit of two passes of 2 paths, the samples before `cursor` handed out.
void twoPassesHandedOutTo(Fixture& f, uint64_t cursor) {
  f.host.paths = 4;
  f.host.settings.samplesPerPixel = 2;
  f.data.imageBuffer.sampleCursor = cursor;
}

TEST(RendererDataTest, RequestsAreAnsweredByTheTaskAndRenderState) {
  ASSERT_EQ(Fixture().data.imageBuffer.viewerLink.passes(), 1u);
  struct Case {
    const char* what;
    void (*set)(Fixture&);
    int frame;
    int answer;
  } cases[] = {
      {"enabled", [](Fixture&) {}, 7, kRenderDataPacket},
      {"disabled", [](Fixture& f) { f.data.disable(nullptr); }, 7, kRenderDataWait},
      // A rebuild's teardown disables the task: the commit that constructs the scene again still
      // comes through, and no samples go out without a scene.
      {"torn down with scene changes",
       [](Fixture& f) { f.data.disable(nullptr), f.host.down = true, f.host.queue.bytes = 20; }, 7,
       kRenderDataPacket},
      {"torn down without", [](Fixture& f) { f.data.disable(nullptr), f.host.down = true; }, 7, kRenderDataWait},
      {"torn down, enabled", [](Fixture& f) { f.host.down = true; }, 7, kRenderDataWait},
      {"older frame", [](Fixture&) {}, 6, kRenderDataStop},
      {"newer frame", [](Fixture&) {}, 8, kRenderDataWait},
      {"no frame record", [](Fixture& f) { f.host.haveFrame = false; }, 3, kRenderDataPacket},
      {"paused", [](Fixture& f) { f.host.isPaused = true; }, 7, kRenderDataWait},
      {"stopped without auto-stop", [](Fixture& f) { f.host.isStopped = true; }, 7, kRenderDataPacket},
      {"stopped", [](Fixture& f) { f.host.isStopped = f.host.stopAtLimits = true; }, 7, kRenderDataStop},
      {"sweep done", [](Fixture& f) { f.host.stopAtLimits = true; f.data.imageBuffer.adaptiveDone = 1; }, 7,
       kRenderDataStop},
      {"time limit", [](Fixture& f) { f.host.minutes = 0.0f; }, 7, kRenderDataWait},
      {"time left", [](Fixture& f) { f.host.minutes = 5.0f; }, 7, kRenderDataPacket},
      {"path limit", [](Fixture& f) { f.host.paths = 4; f.host.settings.samplesPerPixel = 4; }, 7, kRenderDataWait},
      {"below the path limit", [](Fixture& f) { f.host.paths = 4; f.host.settings.samplesPerPixel = 3; }, 7,
       kRenderDataPacket},
      // Two passes of 2 paths: the second ends at 64 x 6 + 153. Handed out but not yet merged, they
      // count as the limit reached.
      {"the path limit's samples handed out", [](Fixture& f) { twoPassesHandedOutTo(f, 64 * 6 + 153); }, 7,
       kRenderDataWait},
      {"the last sample before the path limit", [](Fixture& f) { twoPassesHandedOutTo(f, 64 * 6 + 152); }, 7,
       kRenderDataPacket},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.set(f);
    EXPECT_EQ(f.request(nullptr, c.frame), c.answer) << c.what;
  }
}

TEST(RendererDataTest, ThePacketLengthIsTheHeaderTheSampleBlockAndTheSceneChanges) {
  struct Case {
    const char* what;
    int sceneBytes;
    bool adaptive;
    uint32_t samples;  // header word 13
  } cases[] = {
      {"uniform", 0, false, 6},            // level 0 of 3 x 2 tiles: 6 of the 64 allowed
      {"8 bytes are no change", 8, false, 6},
      {"scene changes only", 20, false, 0},
      {"adaptive", 4, true, 64},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.host.queue.bytes = c.sceneBytes;
    if (c.adaptive) {
      f.data.imageBuffer.maskThreshold = 0.0f;
      f.data.imageBuffer.rebuildSampleMask();
      f.data.imageBuffer.sampleCursor = 64 * 6;
    }
    std::vector<uint8_t> p;
    ASSERT_EQ(f.request(&p), kRenderDataPacket) << c.what;
    const uint32_t blockBytes = wordOf(p, kPacketSampleBlockBytes);
    EXPECT_EQ(wordOf(p, kPacketSampleCount), c.samples) << c.what;
    EXPECT_EQ(blockBytes, c.adaptive ? 64u / 8 + 4 : 0u) << c.what;
    ASSERT_EQ(p.size(), 116u + blockBytes + uint32_t(c.sceneBytes)) << c.what;
    for (int i = 0; i < c.sceneBytes; i++) EXPECT_EQ(p[116 + blockBytes + i], uint8_t(i + 1)) << c.what;
    RenderDataPacket v;
    ASSERT_TRUE(v.view(p.data(), p.size()));
    EXPECT_EQ(v.sceneChangeBytes, uint32_t(c.sceneBytes));
  }
}

TEST(RendererDataTest, ADistributedRequestWithoutARequesterGetsOnlyTheSceneChanges) {
  Fixture f;
  f.data.distributed = 1;
  f.host.queue.bytes = 5;
  std::vector<uint8_t> p;
  ASSERT_EQ(f.request(&p, 7, 0), kRenderDataPacket);
  ASSERT_EQ(p.size(), 116u + 5u);
  for (int w = 0; w < 29; w++) EXPECT_EQ(wordOf(p, w), 0u) << "word " << w;
  EXPECT_EQ(f.data.imageBuffer.sampleCursor, 0u);
  // A named requester is given samples.
  ASSERT_EQ(f.request(&p, 7, 42), kRenderDataPacket);
  EXPECT_EQ(wordOf(p, kPacketSampleCount), 6u);
}

TEST(RendererDataTest, ATornDownSceneGetsOnlyTheSceneChanges) {
  Fixture f;
  f.data.disable(nullptr);
  f.host.down = true;
  f.host.queue.bytes = 20;
  std::vector<uint8_t> p;
  ASSERT_EQ(f.request(&p), kRenderDataPacket);
  ASSERT_EQ(p.size(), 116u + 20u);
  EXPECT_EQ(wordOf(p, kPacketSampleCount), 0u);
  EXPECT_EQ(f.data.imageBuffer.sampleCursor, 0u);
  RenderDataPacket v;
  ASSERT_TRUE(v.view(p.data(), p.size()));
  EXPECT_EQ(v.sceneChangeBytes, 20u);
}

TEST(RendererDataTest, OneRenderThreadCarriesTheSceneChangesAndTheOthersWaitForThem) {
  // The thread given the changes applies them at the barrier, where the others wait: a copy each
  // (a scene text may be large) would only be dropped.
  Fixture f;
  f.host.queue.bytes = 20;
  std::vector<uint8_t> p;
  ASSERT_EQ(f.request(&p, 7, 0, 3), kRenderDataPacket);
  EXPECT_EQ(p.size(), 116u + wordOf(p, kPacketSampleBlockBytes) + 20u);
  EXPECT_EQ(f.request(nullptr, 7, 0, 3), kRenderDataWait);
  EXPECT_EQ(f.request(nullptr, 7, 0, 3), kRenderDataWait);
  // A render server of the image is given its own.
  ASSERT_EQ(f.request(&p, 7, 42, 3), kRenderDataPacket);
  RenderDataPacket v;
  ASSERT_TRUE(v.view(p.data(), p.size()));
  EXPECT_EQ(v.sceneChangeBytes, 20u);
  // Once they are applied the threads ask from the next position: changes recorded since come to one.
  ASSERT_EQ(f.request(&p, 7, 0, 5), kRenderDataPacket);
  ASSERT_TRUE(v.view(p.data(), p.size()));
  EXPECT_EQ(v.sceneChangeBytes, 20u);
  EXPECT_EQ(f.request(nullptr, 7, 0, 5), kRenderDataWait);
  // Without changes every thread is given work.
  f.host.queue.bytes = 0;
  EXPECT_EQ(f.request(nullptr, 7, 0, 5), kRenderDataPacket);
  EXPECT_EQ(f.request(nullptr, 7, 0, 5), kRenderDataPacket);
}

TEST(RendererDataTest, ResultsAreRefusedWhileDisabled) {
  Fixture f;
  std::vector<uint8_t> message(16 + 16, 0);
  const uint32_t stamp = f.data.imageBuffer.viewerLink.generation();
  EXPECT_EQ(f.consume(1, stamp, message), 0);
  EXPECT_NE(f.data.imageBuffer.viewerLink.slotBuffer(0), nullptr);
  f.data.disable(nullptr);
  EXPECT_EQ(f.consume(1, stamp, message), kRenderDataDisabled);
}

// A core renderer whose sequence record's image object has the display record (2, 0.5, 1).
struct TestCore : NyraCore {
  struct Display : NyraImageObject {
    void getDisplayRecord(float v[3]) override {
      v[0] = 2.0f;
      v[1] = 0.5f;
      v[2] = 1.0f;
    }
  } display;
  NyraSequenceData sequence;
  TestCore() {
    sequence.imageObject = &display;
    setCurrentSequenceData(&sequence);
  }
};

TEST(RendererDataTest, TheCoreRoutesRequestsAndResultsToTheRegisteredTask) {
  Fixture f;
  f.data.disable(nullptr);
  TestCore core;
  f.data.taskHandle = core.registerDistributedTask(&f.data);
  ASSERT_GE(f.data.taskHandle, 1);
  EXPECT_EQ(f.data.enabled, 1);
  EXPECT_EQ(f.data.host, &core);
  EXPECT_EQ(f.data.hostRecord[0], std::bit_cast<uint32_t>(2.0f));
  EXPECT_EQ(f.data.hostRecord[1], std::bit_cast<uint32_t>(0.5f));
  EXPECT_EQ(f.data.hostRecord[2], std::bit_cast<uint32_t>(1.0f));

  // A request through the core gets the packet the task would hand out itself.
  uint64_t requester = 1;
  void* block = nullptr;
  int length = 0;
  ASSERT_EQ(core.getRenderData(&requester, f.data.taskHandle, 0, 0, 7, &block, &length, 0), kRenderDataPacket);
  ASSERT_EQ(length, 116);
  uint32_t words[29];
  std::memcpy(words, block, sizeof words);
  std::free(block);
  EXPECT_EQ(words[kPacketSampleCount], 6u);  // level 0 of 3 x 2 tiles
  EXPECT_EQ(words[kPacketStamp], f.data.imageBuffer.viewerLink.generation());
  EXPECT_EQ(core.getRenderData(&requester, f.data.taskHandle, 0, 0, 6, &block, &length, 0), kRenderDataStop);

  // Results through the core's transfer are merged into the pass they belong to.
  std::vector<uint8_t> message(16 + 16, 0);
  const uint16_t xy[2] = {4, 3};
  const float colour[3] = {1.0f, 0.25f, 0.5f};
  std::memcpy(message.data() + 16, xy, 4);
  std::memcpy(message.data() + 20, colour, 12);
  message[8] = 5;  // slot 5
  ASSERT_EQ(f.data.imageBuffer.viewerLink.slotBuffer(5), nullptr);
  uint32_t answer[2] = {9, 9};
  EXPECT_EQ(core.setRenderData(answer, f.data.taskHandle, 1, 0, int(words[kPacketStamp]), message.data(),
                               message.size()),
            0);
  EXPECT_EQ(answer[0], 0u);
  EXPECT_NE(f.data.imageBuffer.viewerLink.slotBuffer(5), nullptr);
  // A message shorter than its entries is dropped.
  message[8] = 6;
  EXPECT_EQ(core.setRenderData(answer, f.data.taskHandle, 3, 0, int(words[kPacketStamp]), message.data(),
                               message.size()),
            0);
  EXPECT_EQ(f.data.imageBuffer.viewerLink.slotBuffer(6), nullptr);

  // Once unregistered the task is disabled and the handle answers nothing.
  core.unregisterDistributedTask(f.data.taskHandle);
  EXPECT_EQ(f.data.enabled, 0);
  EXPECT_EQ(core.getRenderData(&requester, f.data.taskHandle, 0, 0, 7, &block, &length, 0), kTaskNone);
}


// The colour a pixel of the region traces to in the refinement test: a ramp, which the preview's
// bilinear interpolation between the sampled pixels gives back exactly.
Color rampColour(int x, int y) { return Color(0.05f * float(x), 0.1f * float(y), 0.5f); }

// Stands in for a render thread: asks the core for a packet of the task, decodes it, gives every
// sample its pixel's ramp colour and sends the results back through the core, one message a
// bundle slot. Answers the number of samples traced.
uint64_t traceOnePacket(NyraCore& core, RTRendererData& data) {
  uint64_t requester = 1;
  void* block = nullptr;
  int length = 0;
  if (core.getRenderData(&requester, data.taskHandle, 0, 0, 7, &block, &length, 0) != kRenderDataPacket) return 0;
  RenderDataPacket packet;
  EXPECT_TRUE(packet.view(block, size_t(length)));
  uint64_t capacity = 0;
  EXPECT_TRUE(packetSampleCount(packet, capacity));
  std::vector<ImageSample> samples(capacity);
  std::vector<double> xs(capacity), ys(capacity);
  SampleStatistics statistics;
  const DecodeResult decoded =
      decodePacket(data.imageBuffer, samples.data(), capacity, xs.data(), ys.data(), packet, statistics);
  const uint32_t stamp = packet.word(kPacketStamp);
  std::free(block);
  EXPECT_TRUE(decoded.ok());
  std::map<uint32_t, std::vector<uint8_t>> messages;  // by slot code
  for (uint64_t i = 0; i < decoded.emitted; i++) {
    const ImageSample& s = samples[i];
    const uint32_t code = s.level < 64 ? (s.level | 0x80u) : (s.level & 127u);
    std::vector<uint8_t>& m = messages[code];
    if (m.empty()) {
      m.assign(16, 0);
      std::memcpy(m.data() + 8, &code, 4);
    }
    const uint16_t xy[2] = {uint16_t(s.x), uint16_t(s.y)};
    const Color c = rampColour(int(s.x) - data.imageBuffer.originX, int(s.y) - data.imageBuffer.originY);
    const float rgb[3] = {c.r, c.g, c.b};
    const size_t at = m.size();
    m.resize(at + 16);
    std::memcpy(m.data() + at, xy, 4);
    std::memcpy(m.data() + at + 4, rgb, 12);
  }
  for (const auto& [code, m] : messages) {
    uint32_t answer[2] = {0, 0};
    EXPECT_EQ(core.setRenderData(answer, data.taskHandle, int((m.size() - 16) / 16), 0, int(stamp), m.data(),
                                 m.size()),
              0);
  }
  return decoded.emitted;
}

TEST(RendererDataTest, PacketsTracedAndMergedBackRefineTheFrameBufferLevelByLevel) {
  initQuasiRandomTables();
  const int x0 = 2, y0 = 3, w = 17, h = 9;
  NyraNFB* nfb = newDefaultNyraNFB(nullptr, 0);
  nfb->setImageSize(x0 + w + 1, y0 + h + 1);
  TestCore core;
  core.sequence.regionDoneCallback = nfb->newRegionDoneCallback(0);
  TestHost host;
  host.sequence = &core.sequence;
  RTRendererData data(&host);
  data.imageBuffer.start(w, h, 0, &host, x0, y0);
  data.taskHandle = core.registerDistributedTask(&data);
  RTImageBuffer& image = data.imageBuffer;
  const SubSamplesBuffer<RTBufferColor>& acc = image.viewerLink.accumulationImage();
  const int stride = acc.header()->width;
  // The frame buffer shows the ramp over the region, and nothing outside it.
  auto expectRamp = [&](const char* when) {
    for (int y = 0; y < y0 + h + 1; y++) {
      for (int x = 0; x < x0 + w + 1; x++) {
        float rgba[4];
        ASSERT_TRUE(nfb->getColor(x, y, rgba));
        if (x < x0 || y < y0 || x >= x0 + w || y >= y0 + h) {
          EXPECT_EQ(rgba[3], 0.0f) << when << " " << x << " " << y;
          continue;
        }
        const Color c = rampColour(x - x0, y - y0);
        EXPECT_NEAR(rgba[0], c.r, 1e-5) << when << " " << x << " " << y;
        EXPECT_NEAR(rgba[1], c.g, 1e-5) << when << " " << x << " " << y;
        EXPECT_EQ(rgba[3], 1.0f) << when << " " << x << " " << y;
      }
    }
  };

  // The first level: one sample a tile, at every 8th pixel of each row and column; the preview
  // fills the pixels between.
  EXPECT_EQ(traceOnePacket(core, data), 6u);
  ASSERT_TRUE(image.harvest());
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      EXPECT_EQ(acc.elements()[y * stride + x].count, x % 8 == 0 && y % 8 == 0 ? 1u : 0u) << x << " " << y;
    }
  }
  expectRamp("after the first level");

  // The other 63 tile levels sample every pixel once (and the positions of the edge tiles past the
  // region); the image is then the pixels' own samples.
  uint64_t traced = 6;
  for (int level = 1; level < 64; level++) {
    traced += traceOnePacket(core, data);
    image.harvest();
  }
  EXPECT_EQ(traced, 64u * 6u);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) EXPECT_EQ(acc.elements()[y * stride + x].count, 1u) << x << " " << y;
  }
  expectRamp("after every tile level");
  core.unregisterDistributedTask(data.taskHandle);
  nfb->deleteRegionDoneCallback(core.sequence.regionDoneCallback);
  deleteDefaultNyraNFB(nfb);
}

}  // namespace
}  // namespace NUtils
