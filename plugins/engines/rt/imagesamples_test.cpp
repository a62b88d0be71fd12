/*
 * Checks decodePacket and packetSampleCount on packets built by hand. The fixture's makePacket
 * writes the header words and the sample block, decode runs the packet into freshly filled arrays,
 * and pixelOf turns a sample back into a pixel to compare with the image's tile and pixel orders.
 * A skip is set after makePacket, which creates the packet anew. The statistics outlive a decode,
 * so tests that loop over cases reset them first.
 */
#include "plugins/engines/rt/imagesamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "plugins/engines/rt/imagebuffer.h"
#include "plugins/engines/rt/quasirandom.h"
#include "plugins/engines/rt/rt_test_util.h"

namespace NUtils {
namespace {

// A 20 x 12 image (3 x 2 tiles, 240 pixels) whose region starts at (100, 50).
class DecodeTest : public ::testing::Test {
 protected:
  void SetUp() override { rt_test::decodingImage(image); }

  // A packet of `count` samples from `first` on, with an optional sample block.
  void makePacket(uint64_t first, uint64_t count, uint32_t spp, const std::vector<uint32_t>& block = {},
                  uint32_t blockBytes = 0) {
    ASSERT_TRUE(packet.create(64, spp, 0));
    packet.setWord64(kPacketFirstSample, first);
    packet.setWord64(kPacketSampleCount, count);
    packet.setWord(kPacketSamplesPerPixel, spp);
    if (!block.empty()) {
      std::memcpy(packet.sampleBlock(), block.data(), 4 * block.size());
      // A blockBytes of 0 takes the block's real size; another value lets a case state a false
      // length, as 3 bytes for one word.
      packet.sampleBlockBytes = blockBytes ? blockBytes : uint32_t(4 * block.size());
      packet.setWord(kPacketSampleBlockBytes, packet.sampleBlockBytes);
    }
  }

  DecodeResult decode() {
    // The region starts at (100, 50), so a position still at -1 was not written. Set capacity
    // before the call.
    samples.assign(capacity, ImageSample{});
    xs.assign(capacity, -1.0);
    ys.assign(capacity, -1.0);
    return decodePacket(image, samples.data(), capacity, xs.data(), ys.data(), packet, statistics);
  }

  // The pixel (region origin not included) a sample lies on.
  static void pixelOf(const ImageSample& s, uint32_t& x, uint32_t& y) {
    // The cast cuts off the sub-pixel offset: x = 103.6 gives pixel 3. The fixed 100 and 50 hold
    // only while a test leaves the origin alone.
    x = uint32_t(s.x) - 100;
    y = uint32_t(s.y) - 50;
  }

  uint64_t area() const { return 240; }
  // The first position of level 64. Levels below it take one position a tile, those from it on
  // take all 240 pixels each.
  uint64_t pixelLevels() const { return image.levelStart[64]; }

  RTImageBuffer image;
  RenderDataPacket packet;
  SampleStatistics statistics;
  uint64_t capacity = 64;
  std::vector<ImageSample> samples;
  std::vector<double> xs, ys;
};

TEST_F(DecodeTest, TileLevelsTakeOnePositionInEachTile) {
  ASSERT_EQ(image.tileOrder.size(), 6u);
  // Starting one past the level's first position puts samples 0 and 1 in entry 1 of the tile
  // order, 2 and 3 in entry 2, 4 and 5 in entry 3.
  makePacket(image.levelStart[2] + 1, 3, 2);
  const DecodeResult r = decode();
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.emitted, 6u);
  EXPECT_EQ(statistics.sampledPixels, 3u);
  for (uint64_t i = 0; i < r.emitted; i++) {
    const ImageSample& s = samples[i];
    const RTPoint16 tile = image.tileOrder[1 + i / 2];
    uint32_t x, y;
    pixelOf(s, x, y);
    EXPECT_EQ(x, 8u * tile.x + uint32_t(tileSamplePosition(2, 0))) << i;
    EXPECT_EQ(y, 8u * tile.y + uint32_t(tileSamplePosition(2, 1))) << i;
    EXPECT_EQ(s.sampleNumber, i % 2);
    EXPECT_EQ(s.level, 2u);
    EXPECT_EQ(s.pixelHash, hashPixel(int(x), int(y)));
    float u, v;
    getQuasiRandomSample2D(s.pixelHash, s.sampleNumber, 0, 0, u, v);
    EXPECT_NEAR(s.x - std::floor(s.x), u - std::floor(u), 1e-5);
    EXPECT_NEAR(s.y - std::floor(s.y), v - std::floor(v), 1e-5);
    EXPECT_EQ(s.random, getQuasiRandomSampleF(s.pixelHash, s.sampleNumber, 797, 0, 1));
    EXPECT_GE(s.random, 0.0f);
    EXPECT_LT(s.random, 1.0f);
    EXPECT_EQ(s.header, packet.header);
    EXPECT_EQ(xs[i], s.x);
    EXPECT_EQ(ys[i], s.y);
  }
  EXPECT_EQ(xs[6], -1.0) << "nothing is written past the samples emitted";
}

TEST_F(DecodeTest, PixelLevelsContinueTheSampleNumbersAcrossLevels) {
  // The last pixel of level 64 and the first of level 65, three samples each.
  makePacket(pixelLevels() + area() - 1, 2, 3);
  const DecodeResult r = decode();
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.emitted, 6u);
  const RTPoint16 last = image.pixelOrder.back(), first = image.pixelOrder.front();
  for (int i = 0; i < 6; i++) {
    uint32_t x, y;
    pixelOf(samples[i], x, y);
    const RTPoint16 want = i < 3 ? last : first;
    EXPECT_EQ(x, want.x) << i;
    EXPECT_EQ(y, want.y) << i;
    EXPECT_EQ(samples[i].level, i < 3 ? 64u : 65u);
    // Level 64 begins at number 3, not 0, because the tile levels before it count as one pass of
    // three samples a pixel; level 65 goes on at 6.
    EXPECT_EQ(samples[i].sampleNumber, uint32_t(i < 3 ? 3 + i : 6 + (i - 3)));
  }
}

TEST_F(DecodeTest, AnEmptyUniformPacketEmitsNothing) {
  makePacket(5, 0, 4);
  const DecodeResult r = decode();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.emitted, 0u);
  EXPECT_EQ(statistics.sampledPixels, 0u);
  EXPECT_EQ(statistics.skippedPerLevel, (std::map<int, uint32_t>{{0, 0}}));
  ImageSample* none = nullptr;
  // With no samples to write, a null array is accepted even though the capacity says 8.
  EXPECT_EQ(decodePacket(image, none, 8, xs.data(), ys.data(), packet, statistics).emitted, 0u);
}

TEST_F(DecodeTest, SubPixelOffsetsThatRoundOntoTheNextPixelAreDropped) {
  // Far from the origin a float holds x to a quarter pixel, so offsets above 7/8 round up.
  image.originX = 4000000;
  capacity = 240 * 8;
  makePacket(pixelLevels(), area(), 8);
  const DecodeResult r = decode();
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.emitted, capacity);
  int dropped = 0;
  for (size_t i = 0; i < samples.size(); i++) {
    const ImageSample& s = samples[i];
    const double pixel = double(image.pixelOrder[i / 8].x) + 4000000.0;
    EXPECT_EQ(std::floor(s.x), pixel) << i;
    float u, v;
    getQuasiRandomSample2D(s.pixelHash, s.sampleNumber, 0, 0, u, v);
    if (u >= 1.0f) u -= 1.0f;
    // Near 4000000 floats step by 0.25: an offset of 0.9 would give 4000001, the next pixel, so
    // the sample is expected on the pixel's own edge instead.
    if (float(pixel) + u >= float(pixel + 1)) {
      EXPECT_EQ(s.x, pixel);
      dropped++;
    }
    EXPECT_LT(s.x, pixel + 1);
  }
  EXPECT_GT(dropped, 0) << "the image has offsets that round up";
}

TEST_F(DecodeTest, SkipsAreCountedOnTheLevelsTheySpan) {
  // Two positions left in level 0, then three of level 1; the samples follow the skip.
  makePacket(image.levelStart[1] - 2, 1, 1);
  packet.setWord64(kPacketSkip, 5);
  const DecodeResult r = decode();
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.emitted, 1u);
  EXPECT_EQ(statistics.skippedPerLevel, (std::map<int, uint32_t>{{0, 2}, {1, 3}}));
  uint32_t x, y;
  pixelOf(samples[0], x, y);
  // The skip used up indices 0 to 2 of level 1, so the sample falls on index 3.
  EXPECT_EQ(x, 8u * image.tileOrder[3].x + uint32_t(tileSamplePosition(1, 0)));
  EXPECT_EQ(samples[0].level, 1u);
}

TEST_F(DecodeTest, AdaptiveBlocksEmitMarkedPositionsAndCountTheRest) {
  struct Case {
    const char* name;
    std::vector<uint32_t> block;
    std::vector<uint32_t> emittedIndices;  // pixel order positions
    uint32_t skipped;
  };
  // A set top bit in the first word marks a bitmap, with the number of positions below it: 0b10110
  // over 5 positions marks 1, 2 and 4 and skips 0 and 3. Otherwise the words after the first are
  // rising offsets: 0, 3, 4 skips 1 and 2, and nothing after the last offset is counted.
  const Case cases[] = {
      {"bitmap", {0x80000000u | 5, 0b10110}, {1, 2, 4}, 2},
      {"list", {9, 0, 3, 4}, {0, 3, 4}, 2},
      {"empty bitmap", {0x80000000u}, {}, 0},
      {"empty list", {7}, {}, 0},
  };
  for (const Case& c : cases) {
    statistics = {};
    const uint64_t start = pixelLevels() + 10;
    // The count of 99 must not matter once there is a block: 99 positions at 2 samples would be
    // 198, over the capacity of 64.
    makePacket(start, 99, 2, c.block);
    const DecodeResult r = decode();
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error;
    ASSERT_EQ(r.emitted, 2 * c.emittedIndices.size()) << c.name;
    for (size_t i = 0; i < c.emittedIndices.size(); i++) {
      uint32_t x, y;
      pixelOf(samples[2 * i], x, y);
      const RTPoint16 want = image.pixelOrder[10 + c.emittedIndices[i]];
      EXPECT_EQ(x, want.x) << c.name << " " << i;
      EXPECT_EQ(y, want.y) << c.name << " " << i;
    }
    const uint32_t atPixels = statistics.skippedPerLevel.count(64) ? statistics.skippedPerLevel[64] : 0;
    EXPECT_EQ(atPixels, c.skipped) << c.name;
    EXPECT_EQ(statistics.sampledPixels, c.emittedIndices.size()) << c.name;
  }
}

TEST_F(DecodeTest, MalformedPacketsAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::vector<uint32_t> block;
    uint32_t blockBytes;
    uint64_t count, skip;
    uint32_t spp;
  };
  const uint32_t limit = 8 * 240;
  // Several cases only just pass a bound: 33 bitmap positions need two words but have one, 33 x 2
  // = 66 samples exceed the 64 slots, and an offset or skip of 1920 is already refused. With 0
  // samples a pixel the product is 0, so a capacity check alone would not refuse the packet.
  const Case cases[] = {
      {"bitmap past its block", {0x80000000u | 33, 0xFFFFFFFFu}, 0, 0, 0, 1},
      {"offsets repeated", {9, 1, 1}, 0, 0, 0, 1},
      {"offsets decreasing", {9, 4, 2}, 0, 0, 0, 1},
      {"offset at the scan limit", {limit + 1, limit}, 0, 0, 0, 1},
      {"block shorter than a word", {0x80000000u | 1}, 3, 0, 0, 1},
      {"more adaptive samples than the array", {0x80000000u | 32, 0xFFFFFFFFu}, 0, 0, 0, 3},
      {"more uniform samples than the array", {}, 0, 33, 0, 2},
      {"a huge uniform count", {}, 0, UINT64_MAX, 0, 1},
      {"no samples per pixel", {}, 0, UINT64_MAX, 0, 0},
      {"skip at the scan limit", {}, 0, 1, limit, 1},
      {"a huge skip", {}, 0, 1, UINT64_MAX, 1},
  };
  for (const Case& c : cases) {
    statistics = {};
    // An entry from before the call, which a refused packet has to leave as the only one.
    statistics.skippedPerLevel[7] = 1;
    makePacket(pixelLevels(), c.count, c.spp, c.block, c.blockBytes);
    packet.setWord64(kPacketSkip, c.skip);
    const DecodeResult r = decode();
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error, nullptr) << c.name;
    EXPECT_EQ(r.emitted, 0u) << c.name;
    EXPECT_EQ(xs[0], -1.0) << c.name;
    EXPECT_EQ(statistics.skippedPerLevel, (std::map<int, uint32_t>{{7, 1}})) << c.name;
  }
  // An image without pixels has nothing to decode into.
  image.width = image.height = 0;
  image.buildSampleOrders(0, 0);
  makePacket(0, 1, 1);
  EXPECT_FALSE(decode().ok());
}

TEST(PacketSampleCountTest, TheProductIsSixtyFourBitAndBounded) {
  struct Case {
    uint32_t traceCount, spp;
    bool accepted;
    uint64_t count;
  };
  // The limit itself is accepted: 2^20 x 4 = 4194304 equals kMaxPacketSamples, while one more
  // trace gives 4194308 and is refused.
  const Case cases[] = {
      {64, 4, true, 256},
      {0, 9, true, 0},
      {1u << 20, 4, true, kMaxPacketSamples},
      {(1u << 20) + 1, 4, false, 0},
      {0x80000000u, 2, false, 0},  // 2^32: a 32-bit product would be 0
      {0xFFFFFFFFu, 0xFFFFFFFFu, false, 0},
  };
  for (const Case& c : cases) {
    RenderDataPacket p;
    ASSERT_TRUE(p.create(1, c.spp, 0));
    p.setWord(kPacketTraceCount, c.traceCount);
    p.setWord(kPacketSamplesPerPixel, c.spp);
    // Starts at 1 so that an expected 0 must have been written by the call, also when it refuses.
    uint64_t count = 1;
    EXPECT_EQ(packetSampleCount(p, count), c.accepted) << c.traceCount << " x " << c.spp;
    EXPECT_EQ(count, c.count) << c.traceCount << " x " << c.spp;
  }
}

}  // namespace
}  // namespace NUtils
