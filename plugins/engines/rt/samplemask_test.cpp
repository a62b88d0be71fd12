#include "plugins/engines/rt/samplemask.h"

#include <gtest/gtest.h>

#include <memory>

namespace NUtils {
namespace {

// An accumulation image of w x h records, all holding `count` samples of the colour v.
std::unique_ptr<SubSamplesBuffer<RTBufferColor>> uniformImage(int w, int h, uint32_t count, float v) {
  auto image = std::make_unique<SubSamplesBuffer<RTBufferColor>>(0, nullptr);
  image->init(w, h, 0);
  image->clearRecords();
  for (uint32_t i = 0; i < image->count(); i++) {
    RTBufferColor& r = image->elements()[i];
    r.count = count;
    for (int c = 0; c < 3; c++) r.minimum[c] = r.maximum[c] = v;
  }
  return image;
}

TEST(SampleMaskTest, NoiseTestComparesTheNeighbourhoodRangeWithTheCountScaledThreshold) {
  struct Case {
    uint32_t count;
    float neighbourMax;  // green maximum of the right neighbour; every other value is 0.5
    float threshold;
    bool marked;
  } cases[] = {
      {0, 0.5625f, 0.0625f, true},  // count 0: marked once the range reaches the threshold
      {0, 0.5624f, 0.0625f, false},
      {99, 0.6f, 0.001f, true},           // 99 samples: the range must reach 100 x threshold
      {99, 0.59f, 0.001f, false},
      {5, 0.5f, 0.0f, true},              // no range: marked only without a threshold
      {5, 0.5f, 1e-9f, false},
  };
  for (const Case& c : cases) {
    auto image = uniformImage(3, 1, c.count, 0.5f);
    image->elements()[2].maximum[1] = c.neighbourMax;
    const float dr = c.neighbourMax - 0.5f;
    auto mask = SampleMask::build(*image, 3, 1, c.threshold * c.threshold);
    ASSERT_TRUE(mask->hasStorage());
    EXPECT_EQ(mask->bit(1), c.marked) << c.count << " " << c.neighbourMax << " " << c.threshold << " range " << dr;
    // Pixel 0 does not see pixel 2.
    if (c.threshold > 0) {
      EXPECT_FALSE(mask->bit(0));
    }
  }
}

TEST(SampleMaskTest, EdgePixelsSeeTheImageAroundTheMask) {
  auto image = uniformImage(8, 8, 1, 0.0f);
  image->elements()[1 + 1 * 8].maximum[0] = 1.0f;  // outside the 1 x 1 mask, inside the image
  auto mask = SampleMask::build(*image, 1, 1, 0.01f);
  EXPECT_EQ(mask->size(), 1u);
  EXPECT_EQ(mask->marked(), 1u);
  // A mask the image cannot hold has no storage.
  for (auto [w, h] : {std::pair{9, 1}, std::pair{4, 16}, std::pair{64, 2}}) {
    auto big = SampleMask::build(*image, uint16_t(w), uint16_t(h), 0.01f);
    EXPECT_FALSE(big->hasStorage());
    EXPECT_EQ(big->size(), uint32_t(w * h));
    EXPECT_EQ(big->marked(), 0u);
    EXPECT_EQ(big->firstMarkedFrom(0), big->size());
  }
}

// A mask of n positions with the listed bits set: a fully marked mask (threshold 0) remapped
// through an order whose other positions point outside it.
SampleMask maskWith(uint32_t n, std::initializer_list<uint32_t> set) {
  auto mask = SampleMask::build(*uniformImage(int(n), 1, 1, 0.0f), uint16_t(n), 1, 0.0f);
  std::vector<RTPoint16> order(n, RTPoint16{uint16_t(n), 0});
  for (uint32_t i : set) order[i] = {uint16_t(i), 0};
  mask->remapToOrder(order, uint16_t(n));
  return *mask;
}

TEST(SampleMaskTest, RemappingFollowsTheOrder) {
  auto image = uniformImage(4, 2, 1, 0.0f);
  image->elements()[3 + 1 * 4].maximum[0] = 1.0f;  // marks (2..3, 0..1)
  auto mask = SampleMask::build(*image, 4, 2, 0.25f);
  ASSERT_EQ(mask->marked(), 4u);
  mask->remapToOrder({{3, 1}, {0, 0}, {2, 0}, {1, 1}, {0, 1}}, 9);
  EXPECT_EQ(mask->size(), 5u);
  EXPECT_EQ(mask->width(), 9);
  EXPECT_EQ(mask->marked(), 2u);
  const bool expected[5] = {true, false, true, false, false};
  for (int i = 0; i < 5; i++) EXPECT_EQ(mask->bit(uint32_t(i)), expected[i]) << i;
  SampleMask copy(*mask);
  EXPECT_EQ(copy.marked(), 2u);
  EXPECT_TRUE(copy.bit(2));
}

TEST(SampleMaskTest, RunsUseTheBitFieldFromAQuarterMarkedAndTheListBelow) {
  const SampleMask two = maskWith(16, {1, 6});
  const PixelRun field = two.encodeRun(0, 8);
  EXPECT_EQ(field.words, (std::vector<uint32_t>{8u | 0x80000000u, (1u << 1) | (1u << 6)}));
  EXPECT_EQ(field.bytes, 5u);
  EXPECT_EQ(field.span, 8u);
  EXPECT_EQ(field.marked, 2u);

  const SampleMask one = maskWith(16, {6});
  const PixelRun list = one.encodeRun(0, 8);
  EXPECT_EQ(list.words[0] & 0x80000000u, 0u);
  EXPECT_EQ(list.marked, 8u);  // the walk goes round the mask until it has 8 positions
  EXPECT_EQ(list.words[1], 6u);
  EXPECT_EQ(list.words[2], 22u);
  EXPECT_EQ(list.words[0], 7u * 16 + 7);
}

TEST(SampleMaskTest, ASpanLimitBoundsTheRunAndAListEndsAtItsLastMarkedPosition) {
  const SampleMask two = maskWith(16, {1, 6});
  // One of the first four positions marked: a bit field of four.
  EXPECT_EQ(two.encodeRun(0, 8, 4).words, (std::vector<uint32_t>{4u | 0x80000000u, 1u << 1}));
  EXPECT_EQ(two.encodeRun(0, 8, 4).span, 4u);
  // The list stops at the limit and covers up to its last marked position only.
  const PixelRun list = maskWith(16, {6}).encodeRun(0, 8, 30);
  EXPECT_EQ(list.words, (std::vector<uint32_t>{23, 6, 22}));
  EXPECT_EQ(list.span, 23u);
  EXPECT_EQ(list.marked, 2u);
  // Nine asked for, eight found in the eight turns of 128 positions: the run ends at the eighth.
  const PixelRun turns = maskWith(16, {6}).encodeRun(10, 9);
  EXPECT_EQ(turns.marked, 8u);
  EXPECT_EQ(turns.words.back(), 7u * 16 + 12);
  EXPECT_EQ(turns.span, 7u * 16 + 13);
}

TEST(SampleMaskTest, SparseRunsRepeatPositionsAndEmptyRunsAreOneWord) {
  const SampleMask mask = maskWith(10, {2});
  const PixelRun run = mask.encodeRun(5, 3);
  EXPECT_EQ(run.words, (std::vector<uint32_t>{28, 7, 17, 27}));
  EXPECT_EQ(run.span, 28u);
  EXPECT_EQ(run.bytes, 16u);
  EXPECT_EQ(run.marked, 3u);
  EXPECT_EQ(mask.firstMarkedFrom(8), 4u);

  const PixelRun empty = mask.encodeRun(0, 0);
  EXPECT_EQ(empty.words, std::vector<uint32_t>{0});
  EXPECT_EQ(empty.bytes, 4u);
  EXPECT_EQ(empty.span, 0u);

  // The walk ends after eight turns of a mask that has fewer marked positions than asked for.
  const PixelRun capped = maskWith(4, {}).encodeRun(0, 2);
  EXPECT_EQ(capped.words, std::vector<uint32_t>{32});
  const SampleMask nothing;
  EXPECT_EQ(nothing.firstMarkedFrom(3), 0u);
  EXPECT_EQ(nothing.encodeRun(0, 5).words, std::vector<uint32_t>{0});
}

}  // namespace
}  // namespace NUtils
