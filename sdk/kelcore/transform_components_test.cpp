#include "sdk/kelcore/transform_components.h"

#include "sdk/kelcore/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using KelNyraCore::QuickArchive;
using KelNyraCore::TransformComponents;

std::vector<unsigned char> written(const QuickArchive& a) {
  std::vector<unsigned char> out(a.getWriteCursor());
  std::memcpy(out.data(), a.getBlock(0)->data(), out.size());
  return out;
}

TEST(VersionWord, HalvesAndComposition) {
  static_assert(KelNyraCore::makeVersionWord(0, 1) == 0x00010000u);
  static_assert(KelNyraCore::makeVersionWord(0xBEEF, 0x1234) == 0x1234BEEFu);
  static_assert(KelNyraCore::versionLowWord(0x1234BEEFu) == 0xBEEFu);
  static_assert(KelNyraCore::versionHighWord(0x1234BEEFu) == 0x1234u);
  static_assert(KelNyraCore::getPi() == 3.1415927f);
}

TEST(TransformComponents, DefaultWritesItsFiftyTwoBytes) {
  TransformComponents t;
  QuickArchive a(1);
  EXPECT_TRUE(t.write(a));
  const std::vector<unsigned char> expected = {
      0x00, 0x00, 0x01, 0x00,                                                  // version 1
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                      // rotations 0.0
      0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F,                    // scales 1.0
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                      // offsets 0.0
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                      // mirrors 0
  };
  EXPECT_EQ(written(a), expected);
}

TEST(TransformComponents, RoundTripsEveryField) {
  TransformComponents t;
  t.x_rotation = 10.5f;
  t.y_rotation = -20.0f;
  t.z_rotation = 90.0f;
  t.x_scale = 2.0f;
  t.y_scale = 0.5f;
  t.z_scale = -1.0f;
  t.x_offset = 1.0f;
  t.y_offset = 2.0f;
  t.z_offset = 3.0f;
  t.x_mirror = 1;
  t.y_mirror = 0;
  t.z_mirror = -7;
  QuickArchive a(1);
  t.write(a);
  a.writeInt(1234);  // the next record

  TransformComponents r;
  EXPECT_NE(r, t);
  EXPECT_TRUE(r.read(a));
  EXPECT_EQ(r, t);
  int next = 0;
  a.readInt(next);
  EXPECT_EQ(next, 1234);

  TransformComponents copy(t);
  EXPECT_EQ(copy, t);
  copy.y_mirror = 1;
  EXPECT_NE(copy, t);  // differ only in a mirror flag
  copy = t;
  EXPECT_EQ(copy, t);
}

TEST(TransformComponents, NaNIsUnequalEvenToItself) {
  TransformComponents t;
  t.y_scale = std::nanf("");
  EXPECT_FALSE(t == t);
  EXPECT_TRUE(t != t);
}

TEST(TransformComponents, UnknownVersionsAreRefusedAndLeaveDefaults) {
  for (unsigned word : {0x00020000u, 0x00010001u, 0x00000000u}) {
    SCOPED_TRACE(word);
    QuickArchive a(1);
    a.writeUInt(word);
    TransformComponents().write(a);
    TransformComponents t;
    t.x_scale = 5.0f;
    t.z_mirror = 1;
    EXPECT_FALSE(t.read(a));
    EXPECT_EQ(t, TransformComponents());
    EXPECT_EQ(a.getReadCursor(), 4u);  // only the version word was consumed
  }
}

TEST(TransformComponents, RecordPastTheArchiveEndReportsFailure) {
  QuickArchive empty(0u);
  TransformComponents r;
  r.x_scale = 3.0f;
  EXPECT_FALSE(r.read(empty));
  EXPECT_EQ(r, TransformComponents());
  EXPECT_TRUE(empty.failed());

  // Only the version word and the first float fit into the last block.
  TransformComponents t;
  t.x_rotation = 45.0f;
  t.y_scale = 9.0f;
  QuickArchive full(1);
  for (unsigned k = 0; k < 4096 - 8; ++k) full.writeByte(0);
  t.write(full);
  QuickArchive tail(full.getBlock(0)->data(), 4096);
  tail.readBytes(std::vector<char>(4096 - 8).data(), 4096 - 8);
  EXPECT_FALSE(r.read(tail));
  EXPECT_TRUE(tail.failed());
  EXPECT_EQ(r.x_rotation, 45.0f);  // the float that could be read
  EXPECT_EQ(r.y_scale, 1.0f);      // the rest keeps the defaults
}

}  // namespace
