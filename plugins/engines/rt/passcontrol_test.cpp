#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "core/frame_buffer.h"
#include "plugins/engines/rt/imagebuffer.h"
#include "plugins/engines/rt/imagesamples.h"
#include "plugins/engines/rt/quasirandom.h"
#include "plugins/engines/rt/renderpacket.h"

namespace NUtils {
namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// An image buffer over a w x h region with its orders built and its link in a first pass.
void startImage(RTImageBuffer& image, int w, int h) {
  image.width = w;
  image.height = h;
  image.buildSampleOrders(w, h);
  image.viewerLink.resetIndex();
  image.viewerLink.resize(uint16_t(w), uint16_t(h));
  image.viewerLink.bumpGeneration();
  image.viewerLink.reset();
}

// Every accumulation record of the image holds one sample of grey 0.5; the pixel (nx, ny), when
// nx >= 0, has a red range of 1 that marks its neighbourhood.
void fillAccumulation(RTImageBuffer& image, int nx, int ny) {
  SubSamplesBuffer<RTBufferColor>& acc = image.viewerLink.accumulationImage();
  for (uint32_t i = 0; i < acc.count(); i++) {
    RTBufferColor& r = acc.elements()[i];
    r.count = 1;
    for (int c = 0; c < 3; c++) r.minimum[c] = r.maximum[c] = 0.5f;
  }
  if (nx >= 0) acc.elements()[ny * acc.header()->width + nx].maximum[0] = 1.5f;
}

TEST(RenderPacketTest, AProducedPacketIsOneBlockWithTheSceneChangesBehindTheSampleBlock) {
  RenderDataPacket p;
  ASSERT_TRUE(p.create(10, 2, 24));
  EXPECT_TRUE(p.owns);
  EXPECT_EQ(p.sampleBlockCapacity(), 44u);
  EXPECT_EQ(p.totalLength(), 116u + 24u);
  EXPECT_EQ(p.sceneChanges(), p.header + 116);
  p.sampleBlockBytes = 12;
  EXPECT_EQ(p.totalLength(), 116u + 12u + 24u);
  EXPECT_EQ(p.sceneChanges(), p.header + 128);
  p.setWord64(kPacketFirstSample, 0x123456789ull);
  EXPECT_EQ(p.word(11), 0x23456789u);
  EXPECT_EQ(p.word(12), 1u);
  uint8_t* block = p.take();
  EXPECT_FALSE(p.owns);
  p.release();
  EXPECT_EQ(p.header, nullptr);
  std::free(block);
}

TEST(RenderPacketTest, AReceivedPacketIsCheckedBeforeItIsRead) {
  struct Case {
    size_t length;
    uint32_t blockBytes;
    bool accepted;
    uint32_t sceneBytes;
  } cases[] = {
      {0, 0, false, 0},     {115, 0, false, 0},  {116, 0, true, 0},
      {116, 4, false, 0},   {120, 4, true, 0},   {130, 4, true, 10},
      {130, 15, false, 0},  {130, 0xFFFFFFFFu, false, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block(std::max<size_t>(c.length, 116), 0);
    std::memcpy(block.data() + 4 * kPacketSampleBlockBytes, &c.blockBytes, 4);
    const uint32_t count = 77, spp = 3;
    std::memcpy(block.data() + 4 * kPacketSampleCount, &count, 4);
    std::memcpy(block.data() + 4 * kPacketSamplesPerPixel, &spp, 4);
    RenderDataPacket v;
    ASSERT_EQ(v.view(block.data(), c.length), c.accepted) << c.length << " " << c.blockBytes;
    if (!c.accepted) {
      EXPECT_EQ(v.header, nullptr);
      continue;
    }
    EXPECT_FALSE(v.owns);
    EXPECT_EQ(v.sampleCount, 77u);
    EXPECT_EQ(v.samplesPerPixel, 3u);
    EXPECT_EQ(v.sampleBlockBytes, c.blockBytes);
    EXPECT_EQ(v.sceneChangeBytes, c.sceneBytes);
  }
  RenderDataPacket none;
  EXPECT_FALSE(none.view(nullptr, 200));
}

TEST(PassControlTest, AUniformPacketCarriesTheHeaderWordForWord) {
  RTImageBuffer image;
  startImage(image, 17, 9);  // 3 x 2 tiles: levels 0-63 of 6 samples, then 153 a level
  image.sampleCursor = 5;
  image.passStartCursor = 2;
  RTTraceSettings s;
  s.traceDepth = 300;
  s.giDepth = -2;
  s.samplesPerPixel = 4;
  s.coherentTracing = 1;
  s.stereoMode = 1;
  s.stereoEyeDistance = 6.5f;
  s.stereoFocus = 2;
  s.flags = 0xF0F;
  RTPacketCamera cam;
  cam.position[0] = 1.5f;
  cam.target[2] = -3.0f;
  RenderDataPacket p;
  ASSERT_TRUE(p.create(10, 4, 0));
  ASSERT_TRUE(image.assignSamples(p, 10, s, cam));
  const uint32_t expected[29] = {bits(1.5f), bits(-500.0f), bits(30.0f), 0, 0, bits(-3.0f), 0, bits(1.0f), 0,
                                 0, 0,
                                 5, 0,     // first sample
                                 1, 0,     // the rest of level 0
                                 2, 0,     // pass start
                                 0, 0,     // skip
                                 255 * 256, 4, 1,
                                 1,        // the link's pass stamp
                                 0, 1, 1, bits(6.5f), 2, 0xF08};
  for (int w = 0; w < 29; w++) EXPECT_EQ(p.word(w), expected[w]) << "word " << w;
  EXPECT_EQ(p.sampleBlockBytes, 0u);
  EXPECT_EQ(image.sampleCursor, 6u);
}

TEST(PassControlTest, UniformPacketsNeverSpanALevelAndTheCursorIs64Bit) {
  const uint64_t big = 384 + 153ull * 30000000 + 5;  // past 2^32
  struct Case {
    uint64_t cursor;
    uint32_t maximum;
    uint64_t count;
  } cases[] = {
      {0, 4, 4},    {4, 4, 2},        {6, 100, 6},     {383, 10, 1},   {384, 500, 153},
      {384 + 150, 64, 3}, {384 + 153, 64, 64}, {big, 200, 148}, {big, 0, 0},
  };
  for (const Case& c : cases) {
    RTImageBuffer image;
    startImage(image, 17, 9);
    image.sampleCursor = c.cursor;
    RenderDataPacket p;
    ASSERT_TRUE(p.create(c.maximum, 1, 0));
    EXPECT_TRUE(image.assignSamples(p, c.maximum, RTTraceSettings{}, RTPacketCamera{})) << c.cursor;
    EXPECT_EQ(p.word64(kPacketFirstSample), c.cursor);
    EXPECT_EQ(p.word64(kPacketSampleCount), c.count) << c.cursor;
    EXPECT_EQ(p.word(kPacketTraceCount), uint32_t(c.count));
    EXPECT_EQ(image.sampleCursor, c.cursor + c.count);
  }
  // An image without pixels has nothing to hand out.
  RTImageBuffer empty;
  startImage(empty, 0, 0);
  RenderDataPacket p;
  ASSERT_TRUE(p.create(8, 1, 0));
  EXPECT_FALSE(empty.assignSamples(p, 8, RTTraceSettings{}, RTPacketCamera{}));
  EXPECT_EQ(empty.sampleCursor, 0u);
}

TEST(PassControlTest, AdaptivePacketsCarryTheMaskRunInBitmapOrListForm) {
  const uint64_t sweep = 64 * 6;
  {
    // Every pixel marked: a bitmap of exactly `maximum` positions, wrapping over the mask's end.
    RTImageBuffer image;
    startImage(image, 17, 9);
    fillAccumulation(image, -1, 0);
    image.maskThreshold = 0.0f;
    image.rebuildSampleMask();
    ASSERT_EQ(image.sampleMask->marked(), 153u);
    image.sampleCursor = sweep + 153 * 2 + 150;
    RenderDataPacket p;
    ASSERT_TRUE(p.create(8, 1, 0));
    ASSERT_TRUE(image.assignSamples(p, 8, RTTraceSettings{}, RTPacketCamera{}));
    EXPECT_EQ(p.word64(kPacketSampleCount), 8u);
    EXPECT_EQ(p.word(kPacketTraceCount), 8u);
    EXPECT_EQ(p.word64(kPacketSkip), 0u);
    ASSERT_EQ(p.sampleBlockBytes, 5u);
    uint32_t block[2];
    std::memcpy(block, p.sampleBlock(), 8);
    EXPECT_EQ(block[0], 8u | 0x80000000u);
    EXPECT_EQ(block[1] & 0xFF, 0xFFu);
    EXPECT_EQ(image.sampleCursor, sweep + 153 * 3 + 5);
  }
  {
    // A few marked pixels: a list of offsets from the first marked position after the skip.
    RTImageBuffer image;
    startImage(image, 17, 9);
    fillAccumulation(image, 8, 4);
    image.rebuildSampleMask();
    const SampleMask& mask = *image.sampleMask;
    ASSERT_GT(mask.marked(), 0u);
    ASSERT_LT(mask.marked(), 16u);
    image.sampleCursor = sweep;
    RenderDataPacket p;
    ASSERT_TRUE(p.create(16, 1, 0));
    ASSERT_TRUE(image.assignSamples(p, 16, RTTraceSettings{}, RTPacketCamera{}));
    const uint32_t skip = uint32_t(p.word64(kPacketSkip));
    EXPECT_EQ(skip, mask.firstMarkedFrom(0));
    const uint32_t marked = p.word(kPacketTraceCount);
    EXPECT_EQ(marked, 16u);  // the scan goes round the mask until it has found 16
    ASSERT_EQ(p.sampleBlockBytes, 4 * (marked + 1));
    std::vector<uint32_t> words(marked + 1);
    std::memcpy(words.data(), p.sampleBlock(), p.sampleBlockBytes);
    EXPECT_EQ(words[0], p.word64(kPacketSampleCount));
    EXPECT_EQ(words[0] & 0x80000000u, 0u);
    for (uint32_t i = 1; i <= marked; i++) {
      EXPECT_TRUE(mask.bit((skip + words[i]) % mask.size())) << i;
      if (i > 1) {
        EXPECT_GT(words[i], words[i - 1]);
      }
    }
    EXPECT_EQ(image.sampleCursor, sweep + skip + words[0]);
  }
}

// A renderer with a path limit and its samples per pixel.
struct LimitRenderer : RTPassRenderer {
  int paths = 0, spp = 1;
  bool isDistributed() const override { return false; }
  bool hasLocalImage() const override { return true; }
  int renderThreadCount() const override { return 1; }
  void setFrameRegion(int, int, int, int) override {}
  int maxPaths() const override { return paths; }
  RTTraceSettings traceSettings() const override {
    RTTraceSettings s;
    s.samplesPerPixel = spp;
    return s;
  }
};

TEST(PassControlTest, ThePathLimitEndsTheHandOutAtTheEndOfAPassOverTheImage) {
  // 17 x 9: the tile levels end at 384, each pixel level is 153 samples.
  const struct {
    int paths, spp;
    std::optional<uint64_t> limit;
  } cases[] = {
      {0, 4, std::nullopt}, {3, 0, std::nullopt}, {1, 4, 384}, {4, 4, 384},
      {5, 2, 384 + 2 * 153}, {16, 1, 384 + 15 * 153},
  };
  for (const auto& c : cases) {
    LimitRenderer r;
    r.paths = c.paths;
    r.spp = c.spp;
    RTImageBuffer image;
    image.renderer = &r;
    startImage(image, 17, 9);
    EXPECT_EQ(image.sampleLimit(), c.limit) << c.paths << " paths, " << c.spp << " a pixel";
  }
}

// From several cursors, over masks that mark every pixel or a few and none (uniform levels), the
// hand-out runs until it has nothing more: it stops exactly at the path limit, and the decoder
// accounts for every position up to it once, as a sample or as skipped, so that every level's
// slot completes.
TEST(PassControlTest, NoSampleIsHandedOutPastThePathLimitAndEveryPositionBeforeItIsAccountedFor) {
  initQuasiRandomTables();
  constexpr uint64_t kLimit = 384 + 3 * 153;
  enum Mask { none, every, few };
  for (const Mask mask : {none, every, few}) {
    for (const uint64_t from : {uint64_t(0), uint64_t(384 + 10), uint64_t(384 + 153 + 100), kLimit - 1}) {
      for (const uint32_t maximum : {40u, 500u}) {
        SCOPED_TRACE(::testing::Message() << "mask " << mask << ", from " << from << ", at most " << maximum);
        LimitRenderer r;
        r.paths = 4;
        RTImageBuffer image;
        image.renderer = &r;
        startImage(image, 17, 9);
        ASSERT_EQ(image.sampleLimit(), kLimit);
        if (mask != none) {
          fillAccumulation(image, mask == few ? 8 : -1, 4);
          image.maskThreshold = mask == few ? 0.001f : 0.0f;
          image.rebuildSampleMask();
          ASSERT_GT(image.sampleMask->marked(), 0u);
          if (mask == few) {
            ASSERT_LT(image.sampleMask->marked(), 16u);
          }
        }
        image.sampleCursor = from;
        uint64_t accounted = 0, lastIndex = 0;
        int packets = 0;
        for (;; packets++) {
          ASSERT_LT(packets, 1000);
          RenderDataPacket p;
          ASSERT_TRUE(p.create(maximum, 1, 0));
          const uint64_t cursor = image.sampleCursor;
          if (!image.assignSamples(p, maximum, RTTraceSettings{}, RTPacketCamera{})) {
            EXPECT_EQ(image.sampleCursor, cursor) << "a request at the limit moves nothing";
            break;
          }
          EXPECT_LE(image.sampleCursor, kLimit);
          std::vector<ImageSample> samples(maximum);
          std::vector<double> xs(maximum), ys(maximum);
          SampleStatistics statistics;
          const DecodeResult decoded =
              decodePacket(image, samples.data(), maximum, xs.data(), ys.data(), p, statistics);
          ASSERT_TRUE(decoded.ok()) << decoded.error;
          accounted += decoded.emitted;
          for (const auto& [level, skipped] : statistics.skippedPerLevel) accounted += skipped;
          for (uint64_t i = 0; i < decoded.emitted; i++) lastIndex = std::max<uint64_t>(lastIndex, samples[i].level);
          EXPECT_EQ(accounted, image.sampleCursor - from) << "packet " << packets;
        }
        EXPECT_EQ(image.sampleCursor, kLimit);
        EXPECT_EQ(accounted, kLimit - from);
        EXPECT_LE(lastIndex, 66u);  // the last level below the limit
        EXPECT_EQ(image.adaptiveDone, 0);
      }
    }
  }
}

TEST(PassControlTest, ASweepOverAMaskWithNothingMarkedIsDone) {
  RTImageBuffer image;
  startImage(image, 17, 9);
  fillAccumulation(image, -1, 0);
  image.rebuildSampleMask();
  ASSERT_EQ(image.sampleMask->marked(), 0u);
  image.maskRebuild = true;
  image.sampleCursor = 64 * 6 + 10;
  RenderDataPacket p;
  ASSERT_TRUE(p.create(32, 1, 0));
  EXPECT_FALSE(image.assignSamples(p, 32, RTTraceSettings{}, RTPacketCamera{}));
  EXPECT_EQ(image.adaptiveDone, 1);
  EXPECT_FALSE(image.maskRebuild);  // the empty sweep rebuilt the mask
  EXPECT_EQ(p.word64(kPacketSampleCount), 0u);
  EXPECT_EQ(p.word(kPacketTraceCount), 0u);
  EXPECT_EQ(p.word64(kPacketSkip), 153u);
  EXPECT_EQ(image.sampleCursor, 64u * 6 + 10 + 153);
}

TEST(PassControlTest, ShowMaskKeepsARowMajorCopyOfTheMask) {
  RTImageBuffer image;
  startImage(image, 17, 9);
  fillAccumulation(image, 0, 8);  // bottom-left corner: its neighbourhood is (0-1, 7-8)
  image.showMask = true;
  image.rebuildSampleMask();
  ASSERT_TRUE(image.sampleMask2);
  for (int y = 0; y < 9; y++) {
    for (int x = 0; x < 17; x++) {
      EXPECT_EQ(image.sampleMask2->bit(uint32_t(y * 17 + x)), x <= 1 && y >= 7) << x << " " << y;
    }
  }
  for (size_t i = 0; i < image.pixelOrder.size(); i++) {
    const RTPoint16 q = image.pixelOrder[i];
    EXPECT_EQ(image.sampleMask->bit(uint32_t(i)), image.sampleMask2->bit(q.y * 17u + q.x)) << i;
  }
}

TEST(PassControlTest, ResultsOfAnOlderPassAreDroppedAndANewerStampIsTakenOver) {
  struct Case {
    uint32_t stamp;
    bool merged;
    uint32_t generation;
  } cases[] = {{3, false, 5}, {5, true, 5}, {9, true, 9}, {0xFFFFFFFFu, false, 5}};
  for (const Case& c : cases) {
    RTImageBuffer image;
    startImage(image, 17, 9);
    image.viewerLink.raiseGeneration(5);
    // Two entries for slot 3, one byte into the buffer so that they are not aligned.
    std::vector<uint8_t> buffer(1 + 16 + 32, 0);
    uint8_t* message = buffer.data() + 1;
    const uint32_t code = 3;
    std::memcpy(message + 8, &code, 4);
    const RTSample entries[2] = {{1, 2, 0.5f, 0.5f, 0.5f}, {3, 4, 1.0f, 1.0f, 1.0f}};
    std::memcpy(message + 16, entries, sizeof entries);
    EXPECT_EQ(image.mergeRemoteResults(message, 48, 2, c.stamp), c.merged) << c.stamp;
    EXPECT_EQ(image.viewerLink.generation(), c.generation) << c.stamp;
    EXPECT_EQ(image.viewerLink.slotBuffer(3) != nullptr, c.merged) << c.stamp;
  }
  // A message shorter than its entries is refused and changes nothing.
  RTImageBuffer image;
  startImage(image, 17, 9);
  image.viewerLink.raiseGeneration(5);
  std::vector<uint8_t> shortMessage(16 + 31, 0);
  EXPECT_FALSE(image.mergeRemoteResults(shortMessage.data(), shortMessage.size(), 2, 7));
  EXPECT_FALSE(image.mergeRemoteResults(shortMessage.data(), 15, 0, 7));
  EXPECT_EQ(image.viewerLink.generation(), 5u);
}

TEST(PassControlTest, TheAlphasOfAListReachTheImageAndAListWithoutThemIsOpaque) {
  // Two entries, each with its alpha behind the entries when the list says so; a list of a peer
  // that sends no alphas, or one cut short of them, holds opaque samples.
  struct Case {
    const char* what;
    uint8_t slotCode;
    bool flagged;
    size_t alphaBytes;
    float alpha0, alpha1;
  } cases[] = {
      {"full slot", 0, true, 8, 0.25f, 0.0f},
      {"tile slot", 128, true, 8, 0.25f, 0.0f},
      {"no alphas", 0, false, 0, 1.0f, 1.0f},
      {"alphas cut short", 0, true, 4, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    RTImageBuffer image;
    startImage(image, 16, 16);
    const uint32_t stamp = image.viewerLink.generation();
    const bool tile = c.slotCode >= 128;
    std::vector<uint8_t> message(16 + 32 + c.alphaBytes, 0);
    // Every other sample of the slot is not delivered.
    const uint64_t dropped = tile ? 2 : 16 * 16 - 2;
    std::memcpy(message.data(), &dropped, 8);
    message[8] = c.slotCode;
    message[9] = c.flagged ? kSampleListAlphas : 0;
    const RTSample entries[2] = {{0, 0, 0.5f, 0.5f, 0.5f}, {8, 8, 1.0f, 1.0f, 1.0f}};
    std::memcpy(message.data() + 16, entries, sizeof entries);
    const float alphas[2] = {0.25f, 0.0f};
    std::memcpy(message.data() + 48, alphas, c.alphaBytes);
    ASSERT_TRUE(image.mergeRemoteResults(message.data(), message.size(), 2, stamp)) << c.what;
    const int slot = image.viewerLink.nextReadySlot();
    ASSERT_EQ(slot, c.slotCode & 127) << c.what;
    image.viewerLink.accumulate(uint8_t(slot));
    const RTBufferColor* records = image.viewerLink.accumulationImage().elements();
    const int stride = image.viewerLink.paddedWidth();
    EXPECT_EQ(records[0].count, 1u) << c.what;
    EXPECT_EQ(records[0].alpha(), c.alpha0) << c.what;
    EXPECT_EQ(records[8 + 8 * stride].count, 1u) << c.what;
    EXPECT_EQ(records[8 + 8 * stride].alpha(), c.alpha1) << c.what;
  }
}

// A renderer that records the frame regions written, with the link's width at that moment.
struct TestRenderer : RTPassRenderer {
  RTImageBuffer* image = nullptr;
  bool distributed = false, local = true;
  struct Region {
    int x, w, y, h;
    uint16_t linkWidth;
  };
  std::vector<Region> regions;
  bool isDistributed() const override { return distributed; }
  bool hasLocalImage() const override { return local; }
  int renderThreadCount() const override { return 2; }
  void setFrameRegion(int x, int w, int y, int h) override {
    regions.push_back({x, w, y, h, image->viewerLink.width()});
  }
};

TEST(PassControlTest, ARestartWaitsAtMost66MsForAThreadThatNeverAnswersAndStartsFromSampleZero) {
  RTImageBuffer image;
  TestRenderer r;
  r.image = &image;
  image.start(17, 9, 0, &r, 0, 0);
  const uint32_t generation = image.viewerLink.generation();
  image.ackEvents.push_back(std::make_unique<Event>());
  image.ackEvents.push_back(std::make_unique<Event>());
  image.ackEventCount = 2;
  image.ackEvents[0]->set();  // thread 0 answers, thread 1 never does
  image.sampleCursor = 1000;
  image.restartRequested = 1;
  image.adaptiveDone = 1;
  image.sampleMask = std::make_unique<SampleMask>();
  const auto t0 = std::chrono::steady_clock::now();
  image.restartPass();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 60);
  EXPECT_LT(ms, 2000);
  EXPECT_FALSE(image.pauseEvent.wait(0));
  EXPECT_EQ(image.sampleCursor, 0u);
  EXPECT_EQ(image.passStartCursor, 1000u);
  EXPECT_EQ(image.viewerLink.generation(), generation + 1);
  EXPECT_EQ(image.restartRequested, 0);
  EXPECT_EQ(image.adaptiveDone, 0);
  EXPECT_EQ(image.awaitingResults, 1);
  EXPECT_FALSE(image.sampleMask);

  // In distributed mode, or without acknowledge events, nothing is waited for.
  r.distributed = true;
  image.ackEvents[1]->set();
  image.restartPass();
  EXPECT_TRUE(image.ackEvents[1]->wait(0));  // not taken by a wait
  r.distributed = false;
  image.ackEventCount = 0;
  image.ackEvents[1]->set();
  image.restartPass();
  EXPECT_TRUE(image.ackEvents[1]->wait(0));
}

TEST(PassControlTest, ARegionChangeIsWrittenToTheFrameBeforeTheAccumulationIsResized) {
  RTImageBuffer image;
  TestRenderer r;
  r.image = &image;
  image.start(17, 9, 0, &r, 3, 4);
  ASSERT_EQ(r.regions.size(), 1u);
  EXPECT_EQ(r.regions[0].x, 3);
  EXPECT_EQ(r.regions[0].w, 17);
  EXPECT_EQ(r.regions[0].y, 4);
  EXPECT_EQ(r.regions[0].h, 9);
  EXPECT_EQ(r.regions[0].linkWidth, 0u);
  EXPECT_EQ(image.viewerLink.width(), 17u);
  EXPECT_EQ(image.tileOrder.size(), 6u);
  // The same region again: no new frame region; a new one through the setter and a restart.
  image.sampleCursor = 50;
  image.restartPass();
  EXPECT_EQ(r.regions.size(), 1u);
  EXPECT_EQ(image.passStartCursor, 50u);
  image.setRequestedRegion(30, 5, 0, 0);
  image.sampleCursor = 50;
  image.restartPass();
  ASSERT_EQ(r.regions.size(), 2u);
  EXPECT_EQ(r.regions[1].linkWidth, 17u);
  EXPECT_EQ(image.viewerLink.width(), 30u);
  EXPECT_EQ(image.passStartCursor, 0u);  // the region change set the cursor back first
}

TEST(PassControlTest, WithoutALocalImageStartOnlyRecordsAChangedRegion) {
  RTImageBuffer image;
  TestRenderer r;
  r.image = &image;
  r.local = false;
  image.ackEvents.push_back(std::make_unique<Event>());
  image.ackEventCount = 1;
  image.ackEvents[0]->set();
  const uint32_t generation = image.viewerLink.generation();
  image.sampleCursor = 7;
  image.start(17, 9, 0, &r, 1, 2);
  ASSERT_EQ(r.regions.size(), 1u);
  EXPECT_EQ(image.width, 17);
  EXPECT_EQ(image.originY, 2);
  EXPECT_EQ(image.sampleCursor, 0u);
  EXPECT_EQ(image.viewerLink.width(), 0u);  // not resized
  EXPECT_EQ(image.viewerLink.generation(), generation);  // no restart
  EXPECT_TRUE(image.ackEvents[0]->wait(0));  // no pause
  image.start(17, 9, 0, &r, 1, 2);
  EXPECT_EQ(r.regions.size(), 1u);
}

// A frame buffer that records what the harvest delivers, with or without its channel interface.
struct RecordingFrameBuffer : RegionDoneCallback, FrameBufferChannels {
  bool haveChannels = true;
  int lines = 0, pixels = 0;
  std::vector<std::array<int, 4>> updates;
  PluginBase* getPlugin() override { return this; }
  PluginInterface* newInterface(InterfaceID id) override {
    return haveChannels && id == EXT_FRAME_BUFFER_CHANNELS ? static_cast<FrameBufferChannels*>(this) : nullptr;
  }
  void release() override {}
  void updateRegion(int x0, int y0, int x1, int y1) override { updates.push_back({x0, y0, x1, y1}); }
  void writePixel(const AColor&, const Color&, int, int, int, int) override { pixels++; }
  void writeLine(int, int, int, const AColor*) override { lines++; }
};

// A renderer with a frame buffer that records what the harvest delivers.
struct FrameRenderer : RTPassRenderer {
  bool window = false, haveFrame = true, committed = false;
  RecordingFrameBuffer frame;
  std::vector<int> stops;
  bool isDistributed() const override { return false; }
  bool hasLocalImage() const override { return true; }
  int renderThreadCount() const override { return 1; }
  void setFrameRegion(int, int, int, int) override {}
  bool separateWindowSetting() const override { return window; }
  RegionDoneCallback* frameBuffer() override { return haveFrame ? &frame : nullptr; }
  void stopRendering(int reason) override { stops.push_back(reason); }
  bool flushCommit() override { return committed; }
};

// Deposits one sample of every pixel of a 17 x 9 image into a full bundle slot.
void depositFullBundle(RTImageBuffer& image) {
  std::vector<RTSample> full;
  for (uint16_t y = 0; y < 9; y++) {
    for (uint16_t x = 0; x < 17; x++) full.push_back({x, y, 1.0f, 1.0f, 1.0f});
  }
  image.viewerLink.addSamples(full.data(), uint32_t(full.size()), 0, 0, 0, 0);
}

TEST(PassControlTest, HarvestDeliversFinishedTilesThroughTheSinkThatApplies) {
  struct Case {
    const char* what;
    bool window, frame, channels;
    int lines, pixels, updates;
  } cases[] = {
      {"line form", false, true, true, 9, 0, 2},
      {"per-pixel form", false, true, false, 0, 153, 2},
      {"no frame buffer", false, false, true, 0, 0, 0},
      {"window image", true, true, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    RTImageBuffer image;
    FrameRenderer r;
    r.window = c.window;
    r.haveFrame = c.frame;
    r.frame.haveChannels = c.channels;
    image.start(17, 9, 0, &r, 3, 4);
    EXPECT_FALSE(image.harvest()) << c.what;  // nothing finished since the restart
    depositFullBundle(image);
    EXPECT_TRUE(image.harvest()) << c.what;
    EXPECT_EQ(image.awaitingResults, 0) << c.what;
    EXPECT_EQ(r.frame.lines, c.lines) << c.what;
    EXPECT_EQ(r.frame.pixels, c.pixels) << c.what;
    ASSERT_EQ(int(r.frame.updates.size()), c.updates) << c.what;
    if (c.updates) {
      EXPECT_EQ(r.frame.updates[0], (std::array<int, 4>{3, 4, 3, 4}));
      EXPECT_EQ(r.frame.updates[1], (std::array<int, 4>{3, 4, 20, 13}));
    }
    if (c.window) {
      ASSERT_TRUE(image.windowImage);
      EXPECT_EQ(image.windowImage[0], 255);
      EXPECT_EQ(image.windowImage[17 * 9 * 3 - 1], 255);
    }
    EXPECT_TRUE(image.sampleMask) << c.what;  // a full pass rebuilds the mask
  }
}

// The sequence's region notifier as a display conversion: half the colour, alpha 0.5.
struct HalvingNotifier : NyraRegionNotifier {
  void notifyRegion2(const Color* raw, AColor* display, int count, int) override {
    for (int i = 0; i < count; i++) display[i] = AColor(raw[i] * 0.5f, 0.5f);
  }
};

// The core's frame buffer behind a callback without the channel interface, so that the harvest
// writes it pixel by pixel.
struct PixelOnlyFrameBuffer : RegionDoneCallback {
  RegionDoneCallback* inner = nullptr;
  void updateRegion(int x0, int y0, int x1, int y1) override { inner->updateRegion(x0, y0, x1, y1); }
  void writePixel(const AColor& c, const Color& w, int x0, int y0, int x1, int y1) override {
    inner->writePixel(c, w, x0, y0, x1, y1);
  }
};

// A renderer over a sequence record whose frame buffer is the core's default one.
struct CoreFrameRenderer : RTPassRenderer {
  NyraSequenceData sequence;
  bool pixelsOnly = false;
  PixelOnlyFrameBuffer hider;
  bool isDistributed() const override { return false; }
  bool hasLocalImage() const override { return true; }
  int renderThreadCount() const override { return 1; }
  void setFrameRegion(int, int, int, int) override {}
  NyraSequenceData* sequenceData() override { return &sequence; }
  RegionDoneCallback* frameBuffer() override { return pixelsOnly ? &hider : sequence.regionDoneCallback; }
};

TEST(PassControlTest, HarvestWritesIntoTheCoreFrameBufferAtTheRegionOrigin) {
  struct Case {
    const char* what;
    bool pixelsOnly, showMask;
  } cases[] = {
      {"line form", false, false},
      {"per-pixel form", true, false},
      {"masked line form", false, true},
      {"masked per-pixel form", true, true},
  };
  const int x0 = 3, y0 = 4;
  for (const Case& c : cases) {
    NyraNFB* nfb = newDefaultNyraNFB(nullptr, 0);
    nfb->setImageSize(24, 16);
    RegionDoneCallback* done = nfb->newRegionDoneCallback(0);
    HalvingNotifier halving;
    CoreFrameRenderer r;
    r.sequence.regionDoneCallback = done;
    r.sequence.regionNotifier = &halving;
    r.pixelsOnly = c.pixelsOnly;
    r.hider.inner = done;
    RTImageBuffer image;
    image.setShowMask(c.showMask);
    image.start(17, 9, 0, &r, x0, y0);
    // Grey 0.5 everywhere but a black pixel at (8, 4) of the region, which marks the mask around it.
    std::vector<RTSample> full;
    for (uint16_t y = 0; y < 9; y++) {
      for (uint16_t x = 0; x < 17; x++) {
        const float v = x == 8 && y == 4 ? 0.0f : 0.5f;
        full.push_back({uint16_t(x + x0), uint16_t(y + y0), v, v, v});
      }
    }
    image.viewerLink.addSamples(full.data(), uint32_t(full.size()), 0, x0, y0, 0);
    ASSERT_TRUE(image.harvest()) << c.what;
    ASSERT_EQ(bool(image.sampleMask2), c.showMask) << c.what;
    const MaskTint tint =
        c.showMask ? MaskTint{image.sampleMask2.get(), uint32_t(y0 * 17 + x0), 17} : MaskTint{};
    int tinted = 0;
    for (int y = 0; y < 16; y++) {
      for (int x = 0; x < 24; x++) {
        float rgba[4];
        ASSERT_TRUE(nfb->getColor(x, y, rgba));
        const bool inside = x >= x0 && x < x0 + 17 && y >= y0 && y < y0 + 9;
        if (!inside) {
          EXPECT_EQ(rgba[3], 0.0f) << c.what << " " << x << " " << y;
          continue;
        }
        const float grey = x == x0 + 8 && y == y0 + 4 ? 0.0f : 0.25f;
        const bool t = tint.tinted(x, y);
        tinted += t;
        EXPECT_FLOAT_EQ(rgba[0], grey + (t ? 0.7f : 0.0f)) << c.what << " " << x << " " << y;
        EXPECT_FLOAT_EQ(rgba[1], grey) << c.what << " " << x << " " << y;
        EXPECT_FLOAT_EQ(rgba[3], t && !c.pixelsOnly ? 1.5f : 0.5f) << c.what << " " << x << " " << y;
      }
    }
    // The mask marks the black pixel's neighbourhood only.
    EXPECT_EQ(tinted, c.showMask ? 9 : 0) << c.what;
    nfb->deleteRegionDoneCallback(done);
    deleteDefaultNyraNFB(nfb);
  }
}

// The display record of the sequence's image object scales the mask threshold by its largest value.
TEST(PassControlTest, TheImageObjectsLargestDisplayValueDividesTheMaskThreshold) {
  struct Record : NyraImageObject {
    float values[3];
    void getDisplayRecord(float out[3]) override { std::copy(values, values + 3, out); }
  };
  struct Case {
    float record[3];
    bool present;
    uint32_t marked;
  } cases[] = {
      {{1.0f, 1.0f, 1.0f}, false, 0},  // no image object: 0.6 is above the pixel's contrast
      {{1.0f, 4.0f, 2.0f}, true, 4},   // 0.6 / 4: the corner's neighbourhood is marked
      {{0.0f, 0.0f, 0.0f}, true, 0},   // no positive value: unscaled
  };
  for (const Case& c : cases) {
    Record object;
    std::copy(c.record, c.record + 3, object.values);
    CoreFrameRenderer r;
    if (c.present) r.sequence.imageObject = &object;
    RTImageBuffer image;
    image.renderer = &r;
    startImage(image, 17, 9);
    fillAccumulation(image, 0, 0);
    image.maskThreshold = 0.6f;
    image.rebuildSampleMask();
    EXPECT_EQ(image.sampleMask->marked(), c.marked) << c.record[1];
  }
}

TEST(PassControlTest, UpdateReportsStopReasonsAndRestartsOnlyAfterAHarvest) {
  RTImageBuffer image;
  FrameRenderer r;
  image.start(17, 9, 0, &r, 0, 0);
  const uint32_t generation = image.viewerLink.generation();
  image.requestRestart();
  image.update(true, 0);  // nothing harvested since the start: no restart
  EXPECT_EQ(image.viewerLink.generation(), generation);
  EXPECT_TRUE(r.stops.empty());
  depositFullBundle(image);
  image.update(true, 0);
  EXPECT_EQ(image.viewerLink.generation(), generation + 1);
  EXPECT_EQ(image.restartRequested, 0);

  // A sweep that found nothing: reason 1 on the next update, on every cycle while it holds.
  depositFullBundle(image);
  image.harvest();
  image.adaptiveDone = 1;
  image.update(true, 0);
  image.update(true, 0);
  EXPECT_EQ(r.stops, (std::vector<int>{1, 1}));
  EXPECT_EQ(image.viewerLink.generation(), generation + 1);
  // Committed scene changes restart the pass.
  r.committed = true;
  image.update(true, 0);
  EXPECT_EQ(image.viewerLink.generation(), generation + 2);
  EXPECT_EQ(image.adaptiveDone, 0);
}

}  // namespace
}  // namespace NUtils
