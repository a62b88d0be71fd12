/*
 * Checks hair generation on a hand-made triangle by comparing generated knots, radius vectors and
 * counts with values worked out from the settings. A typical test fills a FurSettings, takes its
 * triangle from unitFace, lets generateFurHair write into the buffers of a Hair and measures the
 * result. The variation settings stay at zero where an exact length or radius is expected, and are
 * raised where repeatability, bounds or independence is the point. HairMapper supplies the
 * untextured values, while ConstantMapper replaces only the density, which culls hairs.
 */
#include "plugins/geometry/hair/fur_generation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace NUtils {
namespace {

// A right triangle in the plane z = 0 with both legs 2 long, so its area is 2 and its hypotenuse
// is x + y = 2. The tests below depend on these numbers and on the normals being exactly +z. The
// index matters because hairs are a function of it: another index grows other hairs on the same
// triangle.
FurFace unitFace(int index = 7) {
  FurFace f;
  f.faceIndex = index;
  f.position = 0;
  f.v[0] = Vector(0.0f, 0.0f, 0.0f);
  f.v[1] = Vector(2.0f, 0.0f, 0.0f);
  f.v[2] = Vector(0.0f, 2.0f, 0.0f);
  for (Vector& n : f.n) n = Vector(0.0f, 0.0f, 1.0f);
  return f;
}

// A mapper whose textures are constants.
struct ConstantMapper : HairMapper {
  // The chance that a hair is kept: 0 culls each one and 1 culls none. The other textures keep the
  // defaults of HairMapper.
  float density = 1.0f;
  float mapDensity(const FurFace&, const Vector&, const Vector&, const Vector&) const override { return density; }
};

// Output buffers for one hair, sized by the clamped s.knots() rather than the raw hairKnots. r1
// and r2 take their size from knots, so knots has to stay declared first.
struct Hair {
  std::vector<Vector> knots, r1, r2;
  explicit Hair(const FurSettings& s) : knots(size_t(s.knots())), r1(knots.size()), r2(knots.size()) {}
};

// The length of the cross product equals the distance only when unitDir has length 1. For w = (3,
// 0, 4) and the direction (0, 0, 1) it is 3, the part of w across the line.
double distanceToLine(const Vector& p, const Vector& origin, const Vector& unitDir) {
  const Vector w = p - origin;
  return crossProduct(w, unitDir).length();
}

TEST(HairSequence, DrawsLieInTheUnitIntervalAndRepeatForASeed) {
  // Zero, negative seeds and INT32_MIN are included because the seed is sign-extended to 64 bits
  // before the first step.
  for (int32_t seed : {0, 1, -1, 123456789, INT32_MIN}) {
    HairSequence a(seed), b(seed);
    for (int i = 0; i < 200; ++i) {
      const double x = a.next();
      ASSERT_GE(x, 0.0);
      ASSERT_LT(x, 1.0);
      ASSERT_EQ(x, b.next());
    }
  }
  // Seeds of opposite sign start different sequences.
  EXPECT_NE(HairSequence(5).next(), HairSequence(-5).next());
}

TEST(FurRoots, LieOnTheFaceAndCoverItEvenly) {
  double mean[3] = {0, 0, 0};
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const Vector w = hairRootBarycentrics(3, i);
    for (int k = 0; k < 3; ++k) {
      ASSERT_GE(w[k], 0.0f);
      ASSERT_LE(w[k], 1.0f);
      mean[k] += w[k];
    }
    ASSERT_NEAR(w.x + w.y + w.z, 1.0f, 1e-6f);
  }
  // Over an evenly covered triangle each weight averages 1/3 with a standard deviation of about
  // 0.24. The mean of 20000 independent draws then strays by about 0.0017, so 0.01 leaves room of
  // roughly six deviations. Roots crowded towards one corner would shift the means.
  for (double m : mean) EXPECT_NEAR(m / n, 1.0 / 3.0, 0.01);
}

TEST(FurGeneration, WithoutBendHairsAreStraightAlongTheNormal) {
  FurSettings s;
  s.lengthBase = 3.0f;
  s.hairKnots = 6;
  // Strong gravity and direction variation are set while bend stays 0, so any influence they had
  // without a bend would show against the plain hair.
  s.gravityBase = 50.0f;
  s.gravityVar = 0.7f;
  s.dirVar = 2.0f;
  FurSettings noGravity = s;
  noGravity.gravityBase = 0.0f;
  noGravity.dirVar = 0.0f;
  const FurFace face = unitFace();
  const HairMapper mapper;
  for (int i = 0; i < 50; ++i) {
    Hair h(s), plain(s);
    ASSERT_TRUE(generateFurHair(s, mapper, face, i, h.knots.data(), h.r1.data(), h.r2.data()));
    ASSERT_TRUE(generateFurHair(noGravity, mapper, face, i, plain.knots.data(), nullptr, nullptr));
    const Vector root = h.knots[0];
    EXPECT_NEAR(root.z, 0.0f, 1e-6f);
    EXPECT_GE(root.x, -1e-6f);
    EXPECT_GE(root.y, -1e-6f);
    // The hypotenuse of unitFace bounds the root, which together with the two checks above keeps
    // it inside the triangle.
    EXPECT_LE(root.x + root.y, 2.0f + 1e-5f);
    for (size_t k = 0; k < h.knots.size(); ++k) {
      EXPECT_LT(distanceToLine(h.knots[k], root, Vector(0.0f, 0.0f, 1.0f)), 1e-5);
      // Six knots make five equal segments of a hair of length 3, so knot 2 lies at 3 x 2 / 5 =
      // 1.2. This holds exactly only because lengthVar is 0.
      EXPECT_NEAR(h.knots[k].z, 3.0f * float(k) / 5.0f, 1e-5f);
      // Gravity and the direction variation only act through the bend.
      EXPECT_EQ(h.knots[k], plain.knots[k]);
    }
  }
}

TEST(FurGeneration, BentHairsKeepTheirSegmentLength) {
  FurSettings s;
  s.lengthBase = 4.0f;
  s.hairKnots = 9;
  s.bend = 0.3f;
  s.gravityBase = 2.0f;
  // Gravity pulls across the normal, so bending has to move the hair sideways and not just along
  // its own line.
  s.gravityVector = Vector(1.0f, 0.0f, 0.0f);
  const FurFace face = unitFace();
  Hair h(s);
  ASSERT_TRUE(generateFurHair(s, HairMapper(), face, 4, h.knots.data(), nullptr, nullptr));
  // Nine knots make eight segments, and 4 / 8 = 0.5. Bending may turn a segment but must not
  // stretch it.
  for (size_t k = 1; k < h.knots.size(); ++k) EXPECT_NEAR((h.knots[k] - h.knots[k - 1]).length(), 0.5f, 1e-5f);
  // Without this a hair that ignored the bend would pass the length check too.
  EXPECT_GT(distanceToLine(h.knots.back(), h.knots[0], Vector(0.0f, 0.0f, 1.0f)), 0.1);
}

TEST(FurGeneration, SameFaceAndIndexGiveIdenticalHairsOnEveryThread) {
  FurSettings s;
  s.bend = 0.4f;
  s.dirVar = 0.5f;
  s.lengthVar = 0.5f;
  s.thicknessVar = 0.5f;
  s.gravityVar = 0.5f;
  s.taper = 0.6f;
  const FurFace face = unitFace(11);
  const HairMapper mapper;
  const int hairs = 64;
  const size_t K = size_t(s.knots());
  const auto run = [&](std::vector<Vector>& out) {
    out.assign(size_t(hairs) * K * 3, Vector(0.0f, 0.0f, 0.0f));
    for (int i = 0; i < hairs; ++i) {
      // Each hair takes 3K consecutive vectors: knots, first radius vectors, second radius
      // vectors. With the default 8 knots, hair 2 starts at 48 and its radius vectors start at 56
      // and 64.
      Vector* base = out.data() + size_t(i) * K * 3;
      generateFurHair(s, mapper, face, i, base, base + K, base + 2 * K);
    }
  };
  std::vector<Vector> reference;
  run(reference);
  // The results are sized before the threads start, because each thread holds a reference to its
  // own element and a reallocation would invalidate it.
  std::vector<std::vector<Vector>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&run, &r] { run(r); });
  for (auto& t : threads) t.join();
  // The comparison is bytewise, so even a difference in the last bit or in the sign of a zero
  // fails.
  for (const auto& r : results) EXPECT_EQ(0, std::memcmp(r.data(), reference.data(), r.size() * sizeof(Vector)));
}

TEST(FurGeneration, DensityIsTheChanceAHairIsKept) {
  FurSettings s;
  const FurFace face = unitFace();
  Hair h(s);
  struct Case {
    float density;
    // The ends are exact: density 0 keeps nothing and density 1 keeps everything. For 0.5 the
    // share over 4000 independent hairs has a standard deviation of about 0.008, so the band of
    // 0.05 either way is about six deviations wide.
    double low, high;
  } cases[] = {{0.0f, 0.0, 0.0}, {0.5f, 0.45, 0.55}, {1.0f, 1.0, 1.0}};
  for (const Case& c : cases) {
    ConstantMapper m;
    m.density = c.density;
    int kept = 0;
    const int n = 4000;
    for (int i = 0; i < n; ++i) kept += generateFurHair(s, m, face, i, h.knots.data(), nullptr, nullptr);
    EXPECT_GE(double(kept) / n, c.low) << c.density;
    EXPECT_LE(double(kept) / n, c.high) << c.density;
  }
}

TEST(FurGeneration, RadiusVectorsArePerpendicularAndTapered) {
  struct Case {
    float taper;
    // The tip radius as a fraction of the root radius. It is 1 - taper in the middle of the range,
    // but a taper as small as 0.005 leaves the hair untapered, and at 1 and above the tip stops at
    // 0.01 instead of reaching zero or going negative.
    float tipFraction;
  } cases[] = {{0.0f, 1.0f}, {0.005f, 1.0f}, {0.5f, 0.5f}, {1.0f, 0.01f}, {3.0f, 0.01f}};
  for (const Case& c : cases) {
    FurSettings s;
    s.taper = c.taper;
    s.bend = 0.2f;
    s.thicknessBase = 0.1f;
    s.lengthBase = 5.0f;
    Hair h(s);
    ASSERT_TRUE(generateFurHair(s, HairMapper(), unitFace(), 2, h.knots.data(), h.r1.data(), h.r2.data()));
    const size_t K = h.knots.size();
    for (size_t k = 0; k < K; ++k) {
      const Vector along = k + 1 < K ? h.knots[k + 1] - h.knots[k] : h.knots[k] - h.knots[k - 1];
      const float f = float(k) / float(K - 1);
      // The radius runs linearly from root to tip. With taper 0.5 it is 0.1 at the first knot and
      // 0.1 x 0.5 = 0.05 at the last.
      const float rho = 0.1f * (1.0f - f + f * c.tipFraction);
      EXPECT_NEAR(h.r1[k].length(), rho, 1e-5f) << c.taper;
      EXPECT_NEAR(h.r2[k].length(), rho, 1e-5f) << c.taper;
      EXPECT_NEAR(dot(h.r1[k], h.r2[k]), 0.0, 1e-6);
      // Only the root's vectors are held perpendicular to the segment leaving the knot. At later
      // knots of a bent hair just the lengths and the right angle between the two vectors are
      // checked.
      if (k == 0) {
        EXPECT_NEAR(dot(normalize(h.r1[k]), normalize(along)), 0.0, 1e-4);
        EXPECT_NEAR(dot(normalize(h.r2[k]), normalize(along)), 0.0, 1e-4);
      }
    }
  }
}

TEST(FurGeneration, DegenerateSettingsGrowNoHair) {
  struct Case {
    const char* what;
    int knots, sides;
    float length, thickness;
  } cases[] = {
      {"one knot", 1, 3, 1.0f, 0.01f},      {"no knots", 0, 3, 1.0f, 0.01f},
      {"negative knots", -4, 3, 1.0f, 0.01f}, {"no sides", 8, 0, 1.0f, 0.01f},
      {"zero length", 8, 3, 0.0f, 0.01f},   {"thin", 8, 3, 1.0f, 1e-7f},
      {"nan length", 8, 3, NAN, 0.01f},
  };
  // One buffer serves as all three outputs because only the refusal is checked; 16 entries exceed
  // the largest knot count in the table, 8.
  std::vector<Vector> buf(16);
  for (const Case& c : cases) {
    FurSettings s;
    s.hairKnots = c.knots;
    s.hairSides = c.sides;
    s.lengthBase = c.length;
    s.thicknessBase = c.thickness;
    EXPECT_FALSE(generateFurHair(s, HairMapper(), unitFace(), 0, buf.data(), buf.data(), buf.data())) << c.what;
  }
  FurSettings huge;
  huge.hairKnots = 1 << 30;
  huge.hairSides = 1 << 30;
  EXPECT_EQ(huge.knots(), kMaxHairKnots);
  EXPECT_EQ(huge.sides(), kMaxHairSides);
  // The table is given the raw side count, so its constructor has to clamp for itself.
  EXPECT_EQ(HairSideTables(huge.hairSides).cosTable.size(), size_t(kMaxHairSides));
}

TEST(FurGeneration, HairCountOfAFace) {
  const FurFace face = unitFace();  // area 2
  struct Case {
    const char* what;
    int distribution, perFace, fixedAreas, position;
    float perArea;
    std::vector<float> areas;
    // A per-area count is floor(density x area) + 1: 2.2 x 2 = 4.4 gives 5, 1.5 x 2 = 3 gives 4,
    // and density 0 still gives 1. With fixedAreas set, the list entry at the face's position
    // replaces the area, so 2 x 0.5 gives 2; a position past the list falls back to the real area.
    int expected;
  } cases[] = {
      {"per face", 0, 10, 0, 0, 5.0f, {}, 10},
      {"per face none", 0, 0, 0, 0, 5.0f, {}, 0},
      {"per face negative", 0, -3, 0, 0, 5.0f, {}, 0},
      {"per area", 1, 10, 0, 0, 2.2f, {}, 5},
      {"per area exact", 1, 10, 0, 0, 1.5f, {}, 4},
      {"per area zero", 1, 10, 0, 0, 0.0f, {}, 1},
      {"fixed area", 1, 10, 1, 1, 2.0f, {9.0f, 0.5f}, 2},
      {"fixed area past the list", 1, 10, 1, 2, 2.0f, {9.0f, 0.5f}, 5},
      {"area list unused", 1, 10, 0, 0, 2.0f, {9.0f}, 5},
      {"huge", 1, 10, 0, 0, 1e30f, {}, kMaxHairsPerFace},
      {"nan", 1, 10, 0, 0, NAN, {}, 0},
  };
  for (const Case& c : cases) {
    FurSettings s;
    s.distribution = c.distribution;
    s.perFace = c.perFace;
    s.fixedAreas = c.fixedAreas;
    s.perArea = c.perArea;
    FurFace f = face;
    f.position = c.position;
    EXPECT_EQ(furHairCount(s, f, c.areas), c.expected) << c.what;
  }
}

TEST(FurGeneration, EveryKnotLiesInTheFaceBox) {
  FurSettings s;
  s.bend = 0.5f;
  s.gravityBase = 3.0f;
  s.lengthVar = 0.8f;
  s.dirVar = 1.0f;
  s.thicknessVar = 1.0f;
  const FurFace face = unitFace(5);
  const HairMapper mapper;
  const StaticBox box = furFaceBox(s, mapper, face, 30);
  ASSERT_TRUE(box.isValid());
  Hair h(s);
  int made = 0;
  for (int i = 0; i < 30; ++i) {
    if (!generateFurHair(s, mapper, face, i, h.knots.data(), h.r1.data(), h.r2.data())) continue;
    ++made;
    for (const Vector& p : h.knots)
      for (int k = 0; k < 3; ++k) {
        // No tolerance is allowed, so furFaceBox has to widen by the same margin and arrive at the
        // same knots as generateFurHair.
        EXPECT_GE(p[k] - s.thicknessBase, box.pmin[k]);
        EXPECT_LE(p[k] + s.thicknessBase, box.pmax[k]);
      }
  }
  // Shows that the loop above skipped no hair and so checked all 30.
  EXPECT_EQ(made, 30);
  ConstantMapper bald;
  bald.density = 0.0f;
  // A hair count of 30 is not enough for a box; when the density culls each hair, the box stays
  // empty.
  EXPECT_FALSE(furFaceBox(s, bald, face, 30).isValid());
}

TEST(FurGeneration, MovingHairsInterpolateBetweenTheirEnds) {
  FurSettings s;
  s.bend = 0.3f;
  s.taper = 0.5f;
  FurFace start = unitFace(9), end = start;
  // The end face is the start face shifted sideways. Over an interval of 0.5 the shift of 1 in x
  // gives a rate of 2, and the value at time 0 lies 2 x 0.25 = 0.5 before the start knot.
  for (Vector& v : end.v) v = v + Vector(1.0f, 0.5f, 0.0f);
  const float t0 = 0.25f, t1 = 0.75f;
  const size_t K = size_t(s.knots());
  Hair a(s), b(s), at(s), rate(s);
  std::vector<Vector> r1Rate(K), r2Rate(K);
  ASSERT_TRUE(generateFurHair(s, HairMapper(), start, 3, a.knots.data(), a.r1.data(), a.r2.data()));
  ASSERT_TRUE(generateFurHair(s, HairMapper(), end, 3, b.knots.data(), b.r1.data(), b.r2.data()));
  ASSERT_TRUE(generateMovingFurHair(s, HairMapper(), start, end, t0, t1, 3, at.knots.data(), at.r1.data(),
                                    at.r2.data(), rate.knots.data(), r1Rate.data(), r2Rate.data()));
  for (size_t k = 0; k < K; ++k) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR((at.knots[k] + rate.knots[k] * t0)[c], a.knots[k][c], 1e-4f);
      EXPECT_NEAR((at.knots[k] + rate.knots[k] * t1)[c], b.knots[k][c], 1e-4f);
      // The radius rates are tested at the end time, where a start value not extrapolated back to
      // time 0 would show if the radius vectors changed.
      EXPECT_NEAR((at.r1[k] + r1Rate[k] * t1)[c], b.r1[k][c], 1e-5f);
    }
  }
  ConstantMapper bald;
  bald.density = 0.0f;
  EXPECT_FALSE(generateMovingFurHair(s, bald, start, end, t0, t1, 3, at.knots.data(), nullptr, nullptr,
                                     rate.knots.data(), nullptr, nullptr));
}

}  // namespace
}  // namespace NUtils
