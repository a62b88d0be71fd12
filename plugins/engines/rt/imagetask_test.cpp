#include "plugins/engines/rt/imagetask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugins/engines/rt/imagebuffer.h"
#include "plugins/engines/rt/quasirandom.h"
#include "plugins/engines/rt/rt_test_util.h"

namespace NUtils {
namespace {

struct ReceivedList {
  uint32_t job, entries, generation;
  std::vector<uint8_t> bytes;

  uint64_t dropped() const {
    uint64_t v;
    std::memcpy(&v, bytes.data(), 8);
    return v;
  }
  uint8_t slotCode() const { return bytes[8]; }
  uint16_t x(int i) const { return uint16_t(bytes[16 + 16 * i] | bytes[17 + 16 * i] << 8); }
  uint16_t y(int i) const { return uint16_t(bytes[18 + 16 * i] | bytes[19 + 16 * i] << 8); }
  float colour(int i, int c) const {
    float f;
    std::memcpy(&f, &bytes[20 + 16 * i + 4 * c], 4);
    return f;
  }
  float alpha(int i) const {
    float f;
    std::memcpy(&f, &bytes[16 + 16 * entries + 4 * i], 4);
    return f;
  }
};

struct TestReceiver : RTSampleListReceiver {
  void receiveSampleList(uint32_t job, uint32_t entries, uint32_t generation, const uint8_t* list,
                         size_t length) override {
    lists.push_back({job, entries, generation, std::vector<uint8_t>(list, list + length)});
  }
  std::vector<ReceivedList> lists;
};

// The decoding tests' image and one render thread's image task over it.
class ImageTaskTest : public ::testing::Test {
 protected:
  ImageTaskTest() : core(120, 62), task(tasks, image, queue, pool, &core, 0, &receiver, 77) {}

  void SetUp() override {
    rt_test::decodingImage(image);
    image.allocate(1);
  }

  // A bundle of `count` positions from `first` on after a skip, at spp samples a position.
  void makeBundle(uint64_t first, uint64_t count, uint32_t spp, uint64_t skip = 0, uint32_t stamp = 1) {
    bundle.release();
    ASSERT_TRUE(bundle.create(64, spp, 0));
    bundle.setWord64(kPacketFirstSample, first);
    bundle.setWord64(kPacketSampleCount, count);
    bundle.setWord64(kPacketSkip, skip);
    bundle.setWord(kPacketSamplesPerPixel, spp);
    bundle.setWord(kPacketTraceCount, uint32_t(count));
    bundle.setWord(kPacketStamp, stamp);
  }

  // Adds the bundle and runs the task's first call; answers the call's result.
  int start() {
    task.addBundle(&bundle);
    task.pushLevel();
    return task.runLevel(1);
  }
  int again() { return task.runLevel(0); }

  // The packets queued since the last call, by ray count.
  std::vector<uint32_t> takePackets() {
    std::vector<uint32_t> counts;
    while (!queue.empty()) {
      RayPacketRef p;
      queue.pop(p);
      counts.push_back(p->count);
    }
    return counts;
  }

  uint64_t pixelLevels() const { return image.levelStart[64]; }

  rt_test::FrameCore core;
  RTImageBuffer image;
  TaskList tasks;
  // The pool outlives the queue, whose packets go back to it.
  RayPacketPool pool;
  RayPacketQueue queue;
  TestReceiver receiver;
  PacketImageTask task;
  RenderDataPacket bundle;
};

TEST_F(ImageTaskTest, BundlesAreCutIntoAtMostEightPacketsACall) {
  struct Case {
    uint64_t samples;
    std::vector<std::vector<uint32_t>> calls;  // the packets of each call
  } cases[] = {
      {130, {{64, 64, 2}}},
      {600, {{64, 64, 64, 64, 64, 64, 64, 64}, {64, 24}}},
      {64, {{64}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    receiver.lists.clear();
    makeBundle(pixelLevels(), c.samples, 1);
    EXPECT_NE(start(), 0);
    EXPECT_EQ(takePackets(), c.calls[0]);
    for (size_t k = 1; k < c.calls.size(); k++) {
      EXPECT_EQ(again(), 1);
      EXPECT_EQ(takePackets(), c.calls[k]);
    }
    EXPECT_TRUE(receiver.lists.empty()) << "nothing is sent before the bundle is shaded";
    EXPECT_EQ(again(), 0);
    EXPECT_TRUE(takePackets().empty());
    // One list a pixel level the samples reach, 240 pixels a level.
    ASSERT_EQ(receiver.lists.size(), size_t((c.samples + 239) / 240));
    uint64_t entries = 0;
    for (size_t l = 0; l < receiver.lists.size(); l++) {
      EXPECT_EQ(receiver.lists[l].slotCode(), 64 + l) << "pixel slots are not tile slots";
      entries += receiver.lists[l].entries;
    }
    EXPECT_EQ(entries, c.samples);
    EXPECT_EQ(task.error(), nullptr);
    task.popLevel();
  }
}

TEST_F(ImageTaskTest, PacketsCarryTheSamplesCameraRays) {
  makeBundle(pixelLevels() + 5, 3, 2);
  start();
  ASSERT_EQ(queue.size(), 1u);
  RayPacketRef p;
  queue.pop(p);
  ASSERT_EQ(p->count, 6u);
  EXPECT_EQ(p->core, &core);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(p->rays[i].resultColor, &task.samples[i].colour);
    EXPECT_EQ(p->rays[i].imagePos[0], task.samples[i].x);
    EXPECT_EQ(p->rayFlags[i], 0x18001u);
  }
}

TEST_F(ImageTaskTest, ListsHoldEachSlotsPixelsWithItsDroppedCount) {
  // Two positions of tile level 0 and three of level 1 skipped, then the last three positions of
  // level 1 and the first of level 2, at two samples a pixel.
  makeBundle(image.levelStart[1] - 2, 4, 2, 5, 9);
  start();
  ASSERT_EQ(takePackets(), (std::vector<uint32_t>{8}));
  // What shading would add: sample i gets (i, 2i, 1).
  for (int i = 0; i < 8; i++) {
    task.samples[i].colour = Color(float(i), float(2 * i), 1.0f);
    task.samples[i].alpha = 0.125f * float(i);
  }
  task.samples[0].x = -0.7;
  task.samples[2].x = 3.9;
  EXPECT_EQ(again(), 0);
  ASSERT_EQ(receiver.lists.size(), 3u);
  const ReceivedList& empty = receiver.lists[0];
  EXPECT_EQ(empty.bytes.size(), 16u);
  EXPECT_EQ(empty.entries, 0u);
  EXPECT_EQ(empty.dropped(), 2u);
  EXPECT_EQ(empty.slotCode(), 128u);
  const ReceivedList& tile1 = receiver.lists[1];
  ASSERT_EQ(tile1.entries, 3u);
  // The entries, then their alphas.
  EXPECT_EQ(tile1.bytes.size(), 16u + 48u + 12u);
  EXPECT_EQ(tile1.dropped(), 3u);
  EXPECT_EQ(tile1.slotCode(), 129u);
  EXPECT_EQ(tile1.job, 77u);
  EXPECT_EQ(tile1.generation, 9u);
  EXPECT_EQ(tile1.bytes[9], kSampleListAlphas);
  for (int k = 10; k < 16; k++) EXPECT_EQ(tile1.bytes[k], 0) << "reserved byte " << k;
  EXPECT_EQ(tile1.x(0), 0) << "-0.7 is sent as 0";
  EXPECT_EQ(tile1.x(1), 3) << "3.9 is sent as 3";
  EXPECT_EQ(tile1.x(2), uint16_t(task.samples[4].x));
  EXPECT_EQ(tile1.y(2), uint16_t(task.samples[4].y));
  // The mean of the pixel's two samples.
  EXPECT_EQ(tile1.colour(1, 0), 2.5f);
  EXPECT_EQ(tile1.colour(1, 1), 5.0f);
  EXPECT_EQ(tile1.colour(1, 2), 1.0f);
  EXPECT_EQ(tile1.alpha(0), 0.0625f);
  EXPECT_EQ(tile1.alpha(1), 0.3125f);
  const ReceivedList& tile2 = receiver.lists[2];
  ASSERT_EQ(tile2.entries, 1u);
  EXPECT_EQ(tile2.dropped(), 0u);
  EXPECT_EQ(tile2.slotCode(), 130u);
  EXPECT_EQ(tile2.colour(0, 0), 6.5f);
}

TEST(SampleLists, SlotCodes) {
  const struct {
    uint32_t slot;
    uint8_t code;
  } cases[] = {{0, 128}, {5, 133}, {63, 191}, {64, 64}, {70, 70}, {127, 127}, {130, 2}};
  for (const auto& c : cases) EXPECT_EQ(sampleListSlotCode(c.slot), c.code) << c.slot;
}

TEST_F(ImageTaskTest, OneSamplePerPixelIsSentUnscaled) {
  makeBundle(pixelLevels(), 2, 1);
  start();
  task.samples[1].colour = Color(0.3f, 0.7f, 0.9f);
  again();
  ASSERT_EQ(receiver.lists.size(), 1u);
  EXPECT_EQ(receiver.lists[0].colour(1, 0), 0.3f);
  EXPECT_EQ(receiver.lists[0].colour(1, 2), 0.9f);
}

TEST_F(ImageTaskTest, ABundleWithoutSamplesSendsTheDroppedCountsOnly) {
  // The skip covers one position of level 0 and four of level 1; nothing is traced.
  makeBundle(image.levelStart[1] - 1, 0, 1, 5);
  start();
  EXPECT_TRUE(takePackets().empty());
  EXPECT_EQ(again(), 0);
  ASSERT_EQ(receiver.lists.size(), 2u);
  EXPECT_EQ(receiver.lists[0].slotCode(), 128u);
  EXPECT_EQ(receiver.lists[0].dropped(), 1u);
  EXPECT_EQ(receiver.lists[1].slotCode(), 129u);
  EXPECT_EQ(receiver.lists[1].dropped(), 4u);
  for (const ReceivedList& l : receiver.lists) EXPECT_EQ(l.entries, 0u);
}

TEST_F(ImageTaskTest, ANewerGenerationEmptiesTheQueueFirst) {
  RayPacketRef stale(pool.get(), &pool);
  stale->count = 1;
  queue.push(stale);
  makeBundle(pixelLevels(), 3, 1, 0, 5);
  start();
  ASSERT_EQ(queue.size(), 1u);
  RayPacketRef front;
  queue.pop(front);
  EXPECT_NE(front.get(), stale.get());
  EXPECT_EQ(task.lastGeneration, 5u);
  again();
  task.popLevel();
  // An older bundle leaves what is queued.
  queue.push(stale);
  makeBundle(pixelLevels(), 3, 1, 0, 4);
  start();
  EXPECT_EQ(queue.size(), 2u);
  EXPECT_EQ(task.lastGeneration, 5u);
}

TEST_F(ImageTaskTest, RefusedBundlesMakeNoPacketsAndSendNothing) {
  struct Case {
    const char* what;
    uint32_t traceCount, spp;
  } cases[] = {{"too many samples", uint32_t(1) << 21, 4}, {"no samples per pixel", 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    receiver.lists.clear();
    makeBundle(pixelLevels(), 3, c.spp);
    bundle.setWord(kPacketTraceCount, c.traceCount);
    start();
    EXPECT_NE(task.error(), nullptr);
    EXPECT_TRUE(takePackets().empty());
    EXPECT_EQ(again(), 0);
    EXPECT_TRUE(receiver.lists.empty());
    EXPECT_LE(task.sampleCapacity, kMaxPacketSamples);
    task.popLevel();
  }
}

// A GPU module's sample sink that takes at most `step` samples a call and colours them.
struct TestSink : RTGpuSampleSink {
  PluginBase* getPlugin() override { return nullptr; }
  bool isActive() override { return active; }
  uint32_t submitSamples(const RenderDataPacket&, ImageSample* samples, uint32_t count, int device) override {
    const uint32_t n = std::min(count, step);
    for (uint32_t i = 0; i < n; i++) samples[i].colour = Color(0.25f, 0.5f, float(device));
    calls++;
    return n;
  }
  bool active = false;
  uint32_t step = 3;
  int calls = 0;
};

TEST_F(ImageTaskTest, AThreadFeedingAGpuHandsItsSamplesToTheSink) {
  TestSink sink;
  task.setGpuSink(&sink, 2);
  makeBundle(pixelLevels(), 10, 1);
  start();
  EXPECT_TRUE(takePackets().empty()) << "no camera rays for the processor";
  EXPECT_EQ(sink.calls, 4);
  EXPECT_EQ(again(), 0);
  ASSERT_EQ(receiver.lists.size(), 1u);
  ASSERT_EQ(receiver.lists[0].entries, 10u);
  for (int i = 0; i < 10; i++) {
    EXPECT_EQ(receiver.lists[0].colour(i, 2), 2.0f);
    // The module colours the samples only: they are opaque.
    EXPECT_EQ(receiver.lists[0].alpha(i), 1.0f);
  }
  task.popLevel();
  // While the module traces packets, the thread makes them.
  sink.active = true;
  makeBundle(pixelLevels(), 10, 1);
  start();
  EXPECT_EQ(takePackets(), (std::vector<uint32_t>{10}));
  task.popLevel();
  // A sink that takes nothing ends the bundle as an error instead of being asked for ever.
  sink.active = false;
  sink.step = 0;
  receiver.lists.clear();
  makeBundle(pixelLevels(), 10, 1);
  start();
  EXPECT_NE(task.error(), nullptr);
  EXPECT_EQ(again(), 0);
  EXPECT_TRUE(receiver.lists.empty());
}

}  // namespace
}  // namespace NUtils
