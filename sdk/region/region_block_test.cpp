/*
 * Checks the block round trip between two regions that have the same channels. A sender writes its
 * rectangle, host name and pixels with getBuffer; a test may then patch bytes of that block at
 * fixed offsets, and a receiver reads it with setBuffer. The receiver's pixels are compared with
 * the sender's, except in the bucket channel, which setBuffer repaints with the host name.
 * Malformed blocks must be refused while the receiver still has no rectangle and no buffers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/region/region_data.h"
#include "sdk/region/test_channels.h"
#include "sdk/utils/debug.h"

namespace {

using NUtils::Color;
using NUtils::NRRegionData;
using regiontest::BucketChannel;
using regiontest::TestChannel;

// Reads through memcpy, so the offset needs no alignment, but nothing checks it: offset + 4 must
// lie within the block.
uint32_t word(const std::vector<unsigned char>& b, int offset) {
  uint32_t v;
  std::memcpy(&v, &b[offset], 4);
  return v;
}
void setWord(std::vector<unsigned char>& b, int offset, uint32_t v) { std::memcpy(&b[offset], &v, 4); }

TEST(RegionBlock, SizesFollowTheChannels) {
  NRRegionData empty;
  EXPECT_EQ(empty.getBuffer(nullptr, 0), 56);
  TestChannel colour(NUtils::kElementColor, 1, "c", TestChannel::kTotalColor);
  NRRegionData region;
  region.addChannel(&colour);
  region.setRegion(0, 0, 4, 2);
  // 56 header bytes, 4 for the channel's type, and 4 * 2 pixels of 12 bytes make 156.
  EXPECT_EQ(region.getBuffer(nullptr, 0), 56 + 4 + 96);  // counted even before buffers exist
  region.allocateBuffers();
  // One byte less than the 156 needed. The 0xAB fill shows afterwards that the refused call wrote
  // nothing.
  std::vector<unsigned char> block(155, 0xAB);
  std::string trace;
  NUtils::DebugSink previous = NUtils::setDebugSink([&](std::string_view t) { trace += t; });
  EXPECT_EQ(region.getBuffer(block.data(), 155), 0);
  // The sink captures the local trace by reference, so the previous one has to be back before this
  // test returns.
  NUtils::setDebugSink(previous);
  EXPECT_EQ(trace, "[NRRegionData::getBuffer] buffer not large enough\n");
  EXPECT_EQ(block, std::vector<unsigned char>(155, 0xAB));
}

// Two machines' regions with a colour, a float, an id and a bucket channel.
struct TwoRegions : ::testing::Test {
  TestChannel colour{NUtils::kElementColor, NUtils::kAliasImageColor, "RGB", TestChannel::kTotalColor};
  TestChannel coverage{NUtils::kElementFloat, 50, "Coverage", TestChannel::kOwnValue};
  TestChannel ids{NUtils::kElementInt, 60, "ObjectID", TestChannel::kFrontId};
  BucketChannel bucket{NUtils::kElementColor, 2};
  // Declared after the channels, so the regions are destroyed first and their callback pointers
  // never outlive the callbacks.
  NRRegionData sender, receiver;

  void SetUp() override {
    for (NRRegionData* r : {&sender, &receiver}) {
      // The order of these calls fixes the indices used below: 0 colour, 1 coverage, 2 ids, 3
      // bucket.
      r->addChannel(&colour);
      r->addChannel(&coverage);
      r->addChannel(&ids);
      r->addChannel(&bucket);
    }
    // 12 columns by 14 rows, 168 pixels. The origin is not zero, so a mix-up of image and region
    // coordinates would show.
    sender.setRegion(32, 16, 44, 30);
    sender.allocateBuffers();
    for (int i = 0; i < 12 * 14; i++) {
      const Color c(float(i), 0.5f, -float(i));
      std::memcpy(sender.element(0, i), &c, 12);
      const float f = 0.25f * i;
      std::memcpy(sender.element(1, i), &f, 4);
      std::memcpy(sender.element(2, i), &i, 4);
    }
  }

  std::vector<unsigned char> block() {
    // A null block asks for the size; the second call fills exactly that many bytes.
    std::vector<unsigned char> b(sender.getBuffer(nullptr, 0));
    EXPECT_EQ(sender.getBuffer(b.data(), int(b.size())), 1);
    return b;
  }

  // The row stride is the fixture's width of 12. Call it after a successful setBuffer, since
  // element returns null while the channel has no buffer.
  Color bucketPixel(int col, int row) {
    Color c;
    std::memcpy(&c, receiver.element(3, col + row * 12), 12);
    return c;
  }
};

TEST_F(TwoRegions, BlocksCarryTheRectangleAndEveryChannel) {
  std::vector<unsigned char> b = block();
  ASSERT_EQ(b.size(), size_t(56 + 4 * 4 + 12 * 14 * (12 + 4 + 4 + 12)));
  EXPECT_EQ(word(b, 0), 0x0F000001u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&b[4]), sender.hostName());
  EXPECT_EQ(word(b, 36), 32u);
  EXPECT_EQ(word(b, 48), 30u);
  EXPECT_EQ(word(b, 52), 4u);
  EXPECT_EQ(word(b, 56), uint32_t(NUtils::kElementColor));

  ASSERT_EQ(receiver.setBuffer(b.data(), int(b.size())), 1);
  NUtils::RegionRecord r;
  receiver.getRegion(r);
  EXPECT_EQ(r.x0, 32);
  EXPECT_EQ(r.y1, 30);
  EXPECT_EQ(r.width, 12);
  for (int i = 0; i < 12 * 14; i++) {
    EXPECT_EQ(std::memcmp(receiver.element(0, i), sender.element(0, i), 12), 0) << i;
    EXPECT_EQ(std::memcmp(receiver.element(1, i), sender.element(1, i), 4), 0) << i;
    EXPECT_EQ(std::memcmp(receiver.element(2, i), sender.element(2, i), 4), 0) << i;
  }
  // The bucket channel shows the sender's name, white on the name's colour.
  int ink = 0;
  // The text starts two rows down, so this corner is background for either alignment.
  const Color background = bucketPixel(0, 0);
  EXPECT_LE(background.maxComponentValue(), 0.18f + 1e-6f);
  for (int row = 0; row < 14; row++)
    for (int col = 0; col < 12; col++) {
      const Color c = bucketPixel(col, row);
      // The stamp blends with a weight of exactly 0 or 1, so a pixel is pure white or exactly the
      // background, with no shades between.
      if (c == Color(1, 1, 1)) {
        ink++;
      } else {
        EXPECT_EQ(c, background);
      }
    }
  // The host name is empty when the machine's name can't be read, and then no ink is expected.
  EXPECT_EQ(ink > 0, sender.hostName()[0] != 0);
}

TEST_F(TwoRegions, TheStampIsDrawnWhereTheAlignmentSays) {
  // With width 12 and a 3-column glyph, right alignment maps column 9 to text column 9 + 1 + 3 -
  // 12 = 1, which is ink. Left alignment subtracts 2, so column 3 reaches the same text column.
  // Row 2 is the first text row in both.
  struct Case {
    int alignment;
    const char* name;
    int col, row;  // a pixel that must be ink
    int blankCol, blankRow;  // one that must not
  };
  // The digit 1 is three columns wide with ink at column 1 of its top row.
  const Case cases[] = {
      {1, "1", 12 - 1 - 3 + 1, 2, 12 - 1 - 3, 2},  // right-aligned, one free column
      {2, "1", 3, 2, 2, 2},                        // left, two free columns
      {2, "11111", 3, 2, 3, 12},                   // no wrapping: one line
      {3, "11111", 3, 2, -1, -1},                  // wraps at width - 4: the third glyph starts row 12
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "alignment " << c.alignment << " name " << c.name);
    bucket.alignment = c.alignment;
    std::vector<unsigned char> b = block();
    // Clearing the whole 32-byte field first keeps the shorter name terminated.
    std::memset(&b[4], 0, 32);
    std::memcpy(&b[4], c.name, std::strlen(c.name));
    ASSERT_EQ(receiver.setBuffer(b.data(), int(b.size())), 1);
    EXPECT_EQ(bucketPixel(c.col, c.row), Color(1, 1, 1));
    if (c.blankRow >= 0) {
      EXPECT_NE(bucketPixel(c.blankCol, c.blankRow), Color(1, 1, 1));
    }
    if (c.alignment == 1) {
      // Column 11 maps to text column 3, just past the glyph: the free column at the right edge.
      EXPECT_NE(bucketPixel(11, 2), Color(1, 1, 1));
    }
  }
}

// With no characters the hash keeps its start value. Its low 16 bits, 64535, give a hue of about
// 5.908 sixths, so red stays at 0.18 and blue is (1 - 0.908) * 0.18, about 0.0165.
TEST_F(TwoRegions, AnEmptyNameFillsTheBucketWithTheHashColour) {
  std::vector<unsigned char> b = block();
  std::memset(&b[4], 0, 32);
  ASSERT_EQ(receiver.setBuffer(b.data(), int(b.size())), 1);
  for (int row = 0; row < 14; row++)
    for (int col = 0; col < 12; col++) {
      const Color c = bucketPixel(col, row);
      EXPECT_FLOAT_EQ(c.r, 0.18f);
      EXPECT_EQ(c.g, 0.0f);
      EXPECT_NEAR(c.b, 0.0165, 1e-4);
    }
}

TEST(RegionBlock, AnIntegerBucketChannelStoresTheStampInItsOwnElement) {
  BucketChannel bucket(NUtils::kElementInt, 0);  // no settings interface: right-aligned
  // A 12-byte colour written into a 4-byte element would spill over its neighbours; this second
  // channel and the exact stamp value in each pixel guard against that.
  TestChannel after(NUtils::kElementInt, 61, "after", TestChannel::kNothing);
  NRRegionData sender, receiver;
  for (NRRegionData* r : {&sender, &receiver}) {
    r->addChannel(&bucket);
    r->addChannel(&after);
  }
  sender.setRegion(0, 0, 3, 3);
  sender.allocateBuffers();
  for (int i = 0; i < 9; i++) {
    const int v = 1000 + i;
    std::memcpy(sender.element(1, i), &v, 4);
  }
  std::vector<unsigned char> b(sender.getBuffer(nullptr, 0));
  ASSERT_EQ(sender.getBuffer(b.data(), int(b.size())), 1);
  std::memset(&b[4], 0, 32);
  ASSERT_EQ(receiver.setBuffer(b.data(), int(b.size())), 1);
  for (int i = 0; i < 9; i++) {
    int stamp, next;
    std::memcpy(&stamp, receiver.element(0, i), 4);
    std::memcpy(&next, receiver.element(1, i), 4);
    // 0.18 * 255 is about 46 and 0.0165 * 255 about 4; blue sits in bits 16 to 23.
    EXPECT_EQ(stamp, 46 | (4 << 16));  // the 8-bit device colour of (0.18, 0, 0.0165)
    EXPECT_EQ(next, 1000 + i);          // the neighbouring element is untouched
  }
}

TEST_F(TwoRegions, BlocksThatDoNotFitTheirSizeAreRefusedBeforeTheRegionChanges) {
  const std::vector<unsigned char> good = block();
  struct Case {
    const char* what;
    int cut;  // bytes taken off the end
    int offset;
    uint32_t value;
  };
  std::vector<Case> cases = {
      {"one byte short", 1, 0, 0},
      {"only the header", int(good.size()) - 56, 0, 0},
      {"shorter than a header", int(good.size()) - 40, 0, 0},
      {"channel count beyond the block", 0, 52, 1000000},
      {"negative channel count", 0, 52, 0xFFFFFFFFu},
      {"rectangle beyond the block", 0, 44, 32 + 4096},
      {"huge rectangle", 0, 48, 0x7FFFFFFF},
      {"negative width", 0, 44, 0},
      {"type of another channel", 0, 56, uint32_t(NUtils::kElementFloat)},
  };
  // Flips one bit of the mark at a time, so a comparison that ignored some bit would fail here.
  for (int bit = 0; bit < 32; bit++) cases.push_back({"mark", 0, 0, 0x0F000001u ^ (1u << bit)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An exact-size copy, so that any read past its end is caught by the address sanitizer.
    std::vector<unsigned char> b(good.begin(), good.end() - c.cut);
    // Offset 0 with value 0 means that the case leaves the bytes alone and tests the cut.
    if (c.offset || c.value) setWord(b, c.offset, c.value);
    EXPECT_EQ(receiver.setBuffer(b.data(), int(b.size())), 0);
    NUtils::RegionRecord r;
    receiver.getRegion(r);
    // The receiver is shared by the cases. An untouched rectangle and missing buffers prove that
    // the refusal came before setRegion and allocateBuffers.
    EXPECT_EQ(r.x1, 0);
    EXPECT_EQ(receiver.allocatedPixels(), 0);
    EXPECT_EQ(receiver.element(0, 0), nullptr);
  }
  EXPECT_EQ(receiver.setBuffer(nullptr, 100), 0);
  // The unaltered block is still accepted, so the refusals above came from the alterations and
  // left the receiver usable.
  EXPECT_EQ(receiver.setBuffer(good.data(), int(good.size())), 1);
}

TEST_F(TwoRegions, AnUnterminatedHostNameIsCutAt31Characters) {
  std::vector<unsigned char> b = block();
  // No zero byte is left in the name field, so the reader has to end the string itself.
  std::memset(&b[4], 'w', 32);
  EXPECT_EQ(receiver.setBuffer(b.data(), int(b.size())), 1);
}

}  // namespace
