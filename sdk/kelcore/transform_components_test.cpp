/*
 * Checks the component placement, its matrix and its archive record, along with the version word,
 * pi and colour comparison helpers. The matrix tests set a few fields, send a vector through the
 * result and compare within a tolerance, or exactly where the rounding itself is the subject. The
 * archive tests write records into a QuickArchive and read them back, also from one that ends in
 * the middle of a record, and look at the fields, the cursor and the failure state.
 */
#include "sdk/kelcore/transform_components.h"

#include "sdk/kelcore/values.h"
#include "sdk/utils/debug.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using KelNyraCore::QuickArchive;
using KelNyraCore::TransformComponents;

// Copies from block 0 alone, so what was written has to fit into the first block.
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

TEST(AColorComparison, ExactAndNaNUnequal) {
  const NUtils::AColor a(0.1f, 0.2f, 0.3f, 0.5f);
  EXPECT_TRUE(a == NUtils::AColor(0.1f, 0.2f, 0.3f, 0.5f));
  // The first pair differs in alpha alone and the second in one colour component alone, so neither
  // part can be dropped from the comparison.
  EXPECT_TRUE(a != NUtils::AColor(0.1f, 0.2f, 0.3f, 0.25f));
  EXPECT_TRUE(a != NUtils::AColor(0.1f, 0.2f, 0.31f, 0.5f));
  const NUtils::AColor n(0.1f, std::nanf(""), 0.3f, 0.5f);
  EXPECT_FALSE(n == n);
  EXPECT_TRUE(n != n);
}

// Applies the transform's matrix to v.
NUtils::Vector apply(const TransformComponents& t, const NUtils::Vector& v) {
  NUtils::Transform out;
  t.getTransform(out);
  // The offset plays no part here, so the cases see rotation, scale and mirror alone.
  return out.m * v;
}

// The tolerance is needed because the float cosine of 90 degrees is about 4e-8 in size, not 0.
void expectNear(const NUtils::Vector& got, const NUtils::Vector& want) {
  EXPECT_NEAR(got.x, want.x, 1e-6f);
  EXPECT_NEAR(got.y, want.y, 1e-6f);
  EXPECT_NEAR(got.z, want.z, 1e-6f);
}

TEST(TransformComponents, DefaultIsTheIdentity) {
  TransformComponents t;
  // Starting from the zero transform shows that getTransform fills in the whole result itself.
  NUtils::Transform out(0);
  t.getTransform(out);
  EXPECT_EQ(out, NUtils::Transform(1));
}

TEST(TransformComponents, FactorsActZFirstThenYThenX) {
  using NUtils::Vector;
  struct {
    const char* name;
    std::function<void(TransformComponents&)> set;
    Vector in;
    Vector out;
  } cases[] = {
      {"z 90", [](TransformComponents& t) { t.z_rotation = 90.0f; }, Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f)},
      {"x 90", [](TransformComponents& t) { t.x_rotation = 90.0f; }, Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)},
      {"y 90", [](TransformComponents& t) { t.y_rotation = 90.0f; }, Vector(0.0f, 0.0f, 1.0f), Vector(1.0f, 0.0f, 0.0f)},
      {"x mirror", [](TransformComponents& t) { t.x_mirror = 1; }, Vector(1.0f, 0.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f)},
      {"x scale, z 90: x axis",
       [](TransformComponents& t) {
         // The x axis turns onto y first and so escapes the x scale. Scaling first would give (0,
         // 2, 0).
         t.x_scale = 2.0f;
         t.z_rotation = 90.0f;
       },
       Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f)},
      {"x scale, z 90: y axis",
       [](TransformComponents& t) {
         // The y axis turns to (-1, 0, 0) and is then doubled. Scaling first would give (-1, 0,
         // 0).
         t.x_scale = 2.0f;
         t.z_rotation = 90.0f;
       },
       Vector(0.0f, 1.0f, 0.0f), Vector(-2.0f, 0.0f, 0.0f)},
      {"z 90 then x 90",
       [](TransformComponents& t) {
         // The z turn takes x to y, then the x turn takes y to z. In the other order the x turn
         // would leave the x axis alone and the result would be (0, 1, 0).
         t.x_rotation = 90.0f;
         t.z_rotation = 90.0f;
       },
       Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)},
      {"mirror and scale of one axis",
       [](TransformComponents& t) {
         // The flag's size does not matter: 4 times 0.5, reversed once, is -2.
         t.y_mirror = -3;
         t.y_scale = 0.5f;
       },
       Vector(0.0f, 4.0f, 0.0f), Vector(0.0f, -2.0f, 0.0f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransformComponents t;
    c.set(t);
    expectNear(apply(t, c.in), c.out);
  }

  TransformComponents t;
  t.x_offset = 1.5f;
  t.y_offset = -2.0f;
  t.z_offset = 8.0f;
  NUtils::Transform out;
  t.getTransform(out);
  EXPECT_EQ(out.offs, NUtils::Vector(1.5f, -2.0f, 8.0f));
}

TEST(TransformComponents, AnglesUseTheSinglePrecisionFactor) {
  // 90 degrees times the float nearest pi/180, in float, is not exactly pi/2: the cosine is the
  // float nearest cos(1.5707964f), not 0.
  TransformComponents t;
  t.z_rotation = 90.0f;
  NUtils::Transform out;
  t.getTransform(out);
  // The parentheses matter: the quotient is rounded to float first, as in the code under test, and
  // another grouping could round to a different angle.
  const float a = 90.0f * (3.1415927f / 180.0f);
  EXPECT_EQ(out.m.f[0].x, static_cast<float>(std::cos(static_cast<double>(a))));
  EXPECT_EQ(out.m.f[0].y, static_cast<float>(std::sin(static_cast<double>(a))));
  EXPECT_NE(out.m.f[0].x, 0.0f);
}

TEST(TransformComponents, DefaultWritesItsFiftyTwoBytes) {
  TransformComponents t;
  QuickArchive a(1);
  EXPECT_TRUE(t.write(a));
  // The bytes are little-endian: 1.0f is 0x3F800000 and appears as 00 00 80 3F. The sizes add up
  // to 4 + 9 * 4 + 3 * 4 = 52.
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
  // The flag comes back as -7, not reduced to 0 or 1.
  t.z_mirror = -7;
  QuickArchive a(1);
  t.write(a);
  a.writeInt(1234);  // the next record

  TransformComponents r;
  // The two differ before the read, so the equality afterwards must come from the archive.
  EXPECT_NE(r, t);
  EXPECT_TRUE(r.read(a));
  EXPECT_EQ(r, t);
  int next = 0;
  // This gives 1234 only if the read consumed exactly as many bytes as the write produced.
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
  // These are version 2, version 1 with a non-zero low half, and version 0; both halves have to
  // match.
  for (unsigned word : {0x00020000u, 0x00010001u, 0x00000000u}) {
    SCOPED_TRACE(word);
    QuickArchive a(1);
    a.writeUInt(word);
    // A complete record follows the bad word, so the refusal is due to the word and not to a lack
    // of data.
    TransformComponents().write(a);
    TransformComponents t;
    // Values other than the defaults make the reset visible.
    t.x_scale = 5.0f;
    t.z_mirror = 1;
    EXPECT_FALSE(t.read(a));
    EXPECT_EQ(t, TransformComponents());
    EXPECT_EQ(a.getReadCursor(), 4u);  // only the version word was consumed
  }
}

TEST(TransformComponents, RecordPastTheArchiveEndReportsFailure) {
  std::vector<std::string> trace;
  NUtils::setDebugSink([&](std::string_view text) { trace.emplace_back(text); });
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
  // The 4088 filler bytes leave 8 of the block's 4096, enough for the version word and x_rotation.
  for (unsigned k = 0; k < 4096 - 8; ++k) full.writeByte(0);
  t.write(full);
  QuickArchive tail(full.getBlock(0)->data(), 4096);
  // Moves the read cursor past the filler. The temporary vector lives until the end of the
  // statement, so its pointer stays valid during the call.
  tail.readBytes(std::vector<char>(4096 - 8).data(), 4096 - 8);
  EXPECT_FALSE(r.read(tail));
  EXPECT_TRUE(tail.failed());
  EXPECT_EQ(r.x_rotation, 45.0f);  // the float that could be read
  EXPECT_EQ(r.y_scale, 1.0f);      // the rest keeps the defaults
  // The sink refers to trace and has to be removed before trace goes out of scope.
  NUtils::setDebugSink({});
  // In tail, eight float reads and three integer reads find no data, yet together they add one
  // line.
  EXPECT_EQ(trace.size(), 2u);  // one line per failed archive
}

}  // namespace
