// The illumination map's tree: its splits, its sums and its look-up against the sum over every
// sample.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "plugins/materials/brdfsss2/illumination_map.h"

using namespace NUtils;

namespace {

// Owns the samples of a test; the irradiance is stored packed, so values read back may differ
// slightly from the colours given.
struct Samples {
  std::vector<IrradianceSample> store;
  void add(float x, float y, float z, const Color& c) {
    IrradianceSample s{};
    s.position[0] = x, s.position[1] = y, s.position[2] = z;
    s.irradiance = packIrradiance(c);
    store.push_back(s);
  }
  // The pointers lead into store, so they must be taken after the last add: a later push_back may
  // move the samples.
  std::vector<const IrradianceSample*> pointers() const {
    std::vector<const IrradianceSample*> p;
    for (const IrradianceSample& s : store) p.push_back(&s);
    return p;
  }
};

// Builds coefficients whose green and blue radii are a half and a quarter of the red one, so the
// three channels fall off differently with distance.
DipoleCoefficients coefficients(float radius) {
  SSSFrameTables t;
  t.compute(1.0f, 1.3f, 0.0f, 1);
  DipoleCoefficients c;
  c.compute(t, Color(0.8f, 0.6f, 0.4f), Color(radius, 0.5f * radius, 0.25f * radius), 0.0f);
  return c;
}

// Counts the nodes on the longest path, so a lone leaf has depth 1. It recurses, which suits only
// the shallow trees expected here.
int depth(const std::vector<IlluminationMap::Node>& nodes, int i) {
  const IlluminationMap::Node& n = nodes[size_t(i)];
  return n.left < 0 ? 1 : 1 + std::max(depth(nodes, n.left), depth(nodes, n.right));
}

// Covers the smallest trees, one node and none. The sample is black, which shows that the 0.001 in
// the weight keeps the division by weight in gather defined.
TEST(IlluminationMap, OneSampleIsALeafEvaluatedEvenFromInsideItsBox) {
  Samples s;
  s.add(1.0f, 2.0f, 3.0f, Color(0.0f, 0.0f, 0.0f));
  IlluminationMap map;
  map.build(s.pointers(), 1.0f);
  ASSERT_EQ(map.getNodes().size(), 1u);
  const IlluminationMap::Node& leaf = map.getNodes()[0];
  EXPECT_EQ(leaf.left, -1);
  EXPECT_EQ(leaf.count, 1);
  EXPECT_FLOAT_EQ(leaf.weight, 0.001f);  // no irradiance still weighs 0.001
  EXPECT_FLOAT_EQ(leaf.weightedPosition[2], 0.003f);
  const DipoleCoefficients c = coefficients(0.5f);
  Color S(0.0f, 0.0f, 0.0f), W(0.0f, 0.0f, 0.0f);
  const float P[3] = {1.0f, 2.0f, 3.0f};
  map.gather(P, c, S, W);
  EXPECT_NEAR(W.r, c.profile(0, 0.0f), 1e-6f * W.r);
  // Without this check the comparison above would also pass if both sides were zero.
  EXPECT_GT(W.r, 0.0f);
  // Nothing at all: an empty tree and a black look-up.
  IlluminationMap empty;
  empty.build(std::vector<const IrradianceSample*>(), 1.0f);
  EXPECT_TRUE(empty.getNodes().empty());
  EXPECT_EQ(empty.lookup(P, c), Color(0.0f, 0.0f, 0.0f));
}

TEST(IlluminationMap, SplitsAndTheirSums) {
  {
    SCOPED_TRACE("samples on one side of the middle: n - 1 and 1");
    Samples s;
    for (float x : {0.0f, 0.01f, 0.02f, 1.0f}) s.add(x, 0.0f, 0.0f, Color(1.0f, 0.5f, 0.25f));
    IlluminationMap map;
    map.build(s.pointers(), 1.0f);
    const auto& n = map.getNodes();
    ASSERT_EQ(n.size(), 7u);
    const IlluminationMap::Node& root = n[0];
    EXPECT_EQ(root.count, 4);
    EXPECT_FLOAT_EQ(root.color[0], 4.0f);
    // Each sample weighs its mean irradiance, (1 + 0.5 + 0.25) / 3, plus 0.001, and the root adds
    // up four of them.
    EXPECT_FLOAT_EQ(root.weight, 4.0f * (1.75f / 3.0f + 0.001f));
    EXPECT_EQ(n[size_t(root.left)].count, 3);
    EXPECT_EQ(n[size_t(root.right)].count, 1);
    EXPECT_FLOAT_EQ(n[size_t(root.left)].boxMax[0], 0.5f);
    EXPECT_FLOAT_EQ(n[size_t(root.right)].boxMin[0], 0.5f);
    // The left box runs from 0 to 0.5, so its middle, 0.25, has all three samples on one side; one
    // is moved across, which gives 2 and 1.
    const IlluminationMap::Node& three = n[size_t(root.left)];
    EXPECT_EQ(n[size_t(three.left)].count, 2);
    EXPECT_EQ(n[size_t(three.right)].count, 1);
  }
  {
    SCOPED_TRACE("coincident samples are halved by count: a shallow tree however many");
    Samples s;
    for (int i = 0; i < 100000; ++i) s.add(0.5f, 0.5f, 0.5f, Color(0.1f, 0.1f, 0.1f));
    IlluminationMap map;
    map.build(s.pointers(), 1.0f);
    // One leaf per sample and 99999 inner nodes: 2 x 100000 - 1.
    ASSERT_EQ(map.getNodes().size(), 199999u);
    // Halving 100000 samples takes 17 steps to reach single ones, as 2^17 = 131072, and the root
    // adds one level.
    EXPECT_LE(depth(map.getNodes(), 0), 18);
    EXPECT_EQ(map.getNodes()[0].count, 100000);
    const float P[3] = {0.5f, 0.5f, 2.0f};
    // With equal irradiances S / W is that irradiance whatever the profile gives, so only packing
    // and rounding need the tolerance.
    EXPECT_NEAR(map.lookup(P, coefficients(0.5f)).r, 0.1f, 1e-3f);
  }
}

// Samples over a patch of the plane z = 0 with a gradient of light: the tree's look-up from
// points on and off the patch against the sum over every sample; a higher accuracy comes closer.
TEST(IlluminationMap, LookUpAgreesWithTheSumOverEverySample) {
  // The fixed seed keeps the samples, and so the errors measured against the tolerances, the same
  // from run to run.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  Samples s;
  for (int i = 0; i < 3000; ++i) {
    const float x = u(rng), y = u(rng);
    s.add(x, y, 0.0f, Color(2.0f * x, 1.0f, 0.2f + y));
  }
  const DipoleCoefficients c = coefficients(0.1f);
  // The reference: the same ratio as lookup, with every sample taken at its own position and a
  // count of 1.
  auto brute = [&](const float P[3]) {
    Color S(0, 0, 0), W(0, 0, 0);
    for (const IrradianceSample& smp : s.store) {
      const Color e = unpackIrradiance(smp.irradiance);
      float d2 = 0.0f;
      for (int k = 0; k < 3; ++k) d2 += (smp.position[k] - P[k]) * (smp.position[k] - P[k]);
      for (int ch = 0; ch < 3; ++ch) {
        const float R = c.profile(ch, d2);
        channel(S, ch) += channel(e, ch) * R;
        channel(W, ch) += R;
      }
    }
    return Color(S.r / W.r, S.g / W.g, S.b / W.b);
  };
  // Two points lie on or just above the patch, one well above its middle, and one in its plane but
  // beyond the edge.
  const float points[][3] = {{0.2f, 0.3f, 0.0f}, {0.8f, 0.5f, 0.01f}, {0.5f, 0.5f, 0.3f}, {1.1f, 0.5f, 0.0f}};
  for (float accuracy : {1.0f, 4.0f}) {
    IlluminationMap map;
    map.build(s.pointers(), accuracy);
    for (const auto& P : points) {
      SCOPED_TRACE(testing::Message() << accuracy << ": " << P[0] << " " << P[1] << " " << P[2]);
      const Color want = brute(P), got = map.lookup(P, c);
      const float tolerance = accuracy > 1.0f ? 0.01f : 0.05f;
      for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(channel(got, ch), channel(want, ch), tolerance * channel(want, ch)) << ch;
    }
  }
  // An accuracy so high that every sample is visited gives the sum itself.
  IlluminationMap exact;
  // inverseAccuracy becomes 1e-9, so an inner node is taken whole only if its squared diagonal is
  // below a billionth of the squared distance.
  exact.build(s.pointers(), 1e9f);
  const Color want = brute(points[0]), got = exact.lookup(points[0], c);
  EXPECT_NEAR(got.g, want.g, 1e-4f * want.g);
  EXPECT_NEAR(got.r, want.r, 1e-4f * want.r);
}

}  // namespace
