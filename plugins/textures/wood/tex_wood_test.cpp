// The wood texture: its library, the ring table and its generator, the ring position, the colour
// without a table, circles without noise, the grain and the octave and ring limits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/textures/base/random.h"
#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/cellnoise/cell_noise.h"
#include "plugins/textures/wood/tex_wood.h"

namespace NyraTextureTest {
namespace {

using nyra_TexWood::TexWood;

int linesWith(const LineProgress& progress, const char* text) {
  int n = 0;
  for (const std::string& line : progress.lines) n += line.find(text) != std::string::npos;
  return n;
}

TEST(TexWood, LoadsWithItsNameIdAndParameters) {
  const int c = paramtype_texture, f = paramtype_float;
  expectTextureLibrary({"nyra_TexWood.so", "TexWood", "Wood texture plugin for Nyra", 200711300,
                        mappedTexture3DMapping | mappedTextureWrap,
                        {{"filler_color_tex", c}, {"vein_color_tex", c}, {"vein_spread", f, 0.25},
                         {"layer_size", f, 0.05}, {"randomness", f, 0.5}, {"age", f, 20}, {"grain_color_tex", c},
                         {"grain_contr", f, 0.5}, {"grain_spacing", f, 0.01}, {"center_u", f, 0.5},
                         {"center_v", f, -0.5}, {"amplitude_x", f}, {"amplitude_y", f}, {"ratio", f, 0.35},
                         {"ripples_x", f, 1}, {"ripples_y", f, 1}, {"ripples_z", f, 1}, {"depth_min", f},
                         {"depth_max", f, 8}}});
}

struct Wood {
  Wood() { tex->renderBegin(&renderer); }
  ~Wood() { tex->renderEnd(&renderer); }
  Wood& begin() {
    tex->frameBegin(&renderer);
    return *this;
  }
  AColor at(float u, float v, float w = 0.0f) {
    NyraContext rc;
    return tex->evalUVW(rc, Vector(u, v, w));
  }
  RecordRenderer renderer;
  Made<TexWood> tex;
};

TEST(TexWood, TheDefaultRingTableAndItsGenerator) {
  Wood wood;
  wood.begin();
  ASSERT_EQ(wood.tex->ringCount, 200);
  // base_i = (0.05 - 0.5 - 0.5 / 160) + i 0.05^2 21, widened by 0.75 + r_i from the sine-perturbed
  // drand48 restarted at state 1 with one step taken.
  SineRand48 random(1);
  random.step();
  float sum = 0.0f;
  for (int i = 0; i < 200; ++i) {
    const double base = -0.453125 + i * 0.0025 * 21.0;
    sum += float(base * (0.75 + random.nextDouble()));
    ASSERT_NEAR(wood.tex->ringBounds[size_t(i)], sum, 1e-3 * (1.0 + std::fabs(sum))) << i;
  }
  // The first widths are negative; the same table in the next frame.
  EXPECT_LT(wood.tex->ringBounds[0], 0.0f);
  EXPECT_LT(wood.tex->ringBounds[1], wood.tex->ringBounds[0]);
  std::vector<float> first(wood.tex->ringBounds.get(), wood.tex->ringBounds.get() + 200);
  wood.tex->frameEnd(&wood.renderer);
  EXPECT_EQ(wood.tex->ringBounds, nullptr);
  wood.begin();
  ASSERT_EQ(wood.tex->ringCount, 200);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(wood.tex->ringBounds[size_t(i)], first[size_t(i)]) << i;
}

TEST(TexWood, RingPosition) {
  Wood wood;
  wood.tex.setFloat("layer_size", 2.5f);  // four rings
  wood.begin();
  ASSERT_EQ(wood.tex->ringCount, 4);
  float* B = wood.tex->ringBounds.get();
  B[0] = -0.5f, B[1] = 0.2f, B[2] = 0.6f, B[3] = 1.0f;
  struct Case {
    float rho, t;
  };
  // Up to the first boundary above 0 the ring's lower bound is the negative one before it; then
  // ring by ring; from B[n - 2] on, extrapolated.
  for (const Case& c : {Case{0.0f, 0.5f / 0.7f}, Case{0.1f, 0.6f / 0.7f}, Case{0.2f, 0.0f}, Case{0.5f, 0.75f},
                        Case{0.6f, 0.0f}, Case{0.8f, 0.5f}, Case{1.4f, 2.0f}})
    EXPECT_NEAR(wood.tex->ringPosition(c.rho), c.t, 1e-6) << c.rho;
  // A table of one ring: 1 everywhere.
  Wood one;
  one.tex.setFloat("layer_size", 7.0f);
  one.begin();
  ASSERT_EQ(one.tex->ringCount, 1);
  EXPECT_EQ(one.tex->ringPosition(0.3f), 1.0f);
}

TEST(TexWood, WithoutATableTheColourIsTheFixedMix) {
  // layer_size above 10 builds no table: t = 1 everywhere, T = s / (2 + s).
  const AColor filler(0.82f, 0.62f, 0.47f, 1.0f), vein(0.15f, 0.07f, 0.03f, 1.0f);
  for (float layer : {10.5f, 0.0f, -1.0f}) {
    Wood wood;
    wood.tex.setFloat("layer_size", layer);
    wood.tex.setFloat("grain_contr", 0.0f);
    wood.begin();
    EXPECT_EQ(wood.tex->ringCount, 0) << layer;
    EXPECT_EQ(wood.tex->ringBounds, nullptr) << layer;
    const float T = 0.25f / 2.25f;
    for (float u : {0.1f, 0.5f, 3.7f})
      expectColor(wood.at(u, 0.3f), AColor(filler.color.r * (1 - T) + vein.color.r * T,
                                            filler.color.g * (1 - T) + vein.color.g * T,
                                            filler.color.b * (1 - T) + vein.color.b * T, 1.0f),
                  "layer " + std::to_string(layer), 1e-5);
  }
}

TEST(TexWood, CirclesAroundTheCentreInEveryCellWithoutNoise) {
  Wood wood;
  wood.tex.setFloat("grain_contr", 0.0f);
  wood.tex.setFloat("center_u", 0.4f);
  wood.tex.setFloat("center_v", 0.3f);
  wood.begin();
  // Points at one radius around the centre, in several unit cells, share their colour.
  const AColor ref = wood.at(0.4f + 0.25f, 0.3f);
  for (float a : {0.7f, 1.9f, 3.3f, 5.1f})
    for (auto [cu, cv] : {std::pair{0, 0}, {2, -1}, {-3, 5}})
      expectColor(wood.at(float(cu) + 0.4f + 0.25f * std::cos(a), float(cv) + 0.3f + 0.25f * std::sin(a)), ref,
                  "angle " + std::to_string(a), 2e-4);
  // Another radius falls in another part of a ring.
  const AColor other = wood.at(0.4f + 0.05f, 0.3f);
  EXPECT_GT(std::fabs(other.color.r - ref.color.r), 1e-3);
}

TEST(TexWood, GrainDots) {
  // grain_spacing below 0.004 counts as 0.004: a dot then reaches one cell.
  Wood fine;
  fine.tex.setFloat("grain_spacing", 0.001f);
  fine.begin();
  EXPECT_FLOAT_EQ(fine.tex->grainRadiusSquare, 1.0f);
  // At a grain point the grain colour replaces grain_contr of the wood's; grain_contr 0 shows the
  // wood alone.
  Wood plain, grained;
  plain.tex.setFloat("grain_contr", 0.0f);
  plain.tex.setFloat("layer_size", 20.0f);
  grained.tex.setFloat("layer_size", 20.0f);
  grained.tex.setFloat("grain_contr", 0.8f);
  plain.begin();
  grained.begin();
  const float g = 0.01f;
  // The grain point of cell (10, 20) of the grain lattice.
  const uint32_t s0 = cellSeed2(10, 20), s1 = cellNext(s0);
  const float u = float((10 + cellUniform(s0)) * g), v = float((20 + cellUniform(s1)) * g);
  const AColor wood = plain.at(u, v), grain(0.11f, 0.03f, 0.0f, 1.0f);
  expectColor(grained.at(u, v), AColor(wood.color.r * 0.2f + grain.color.r * 0.8f, wood.color.g * 0.2f + grain.color.g * 0.8f,
                                       wood.color.b * 0.2f + grain.color.b * 0.8f, 1.0f),
              "at a grain point", 2e-3);
  // Bounds: filler, vein and the grain scaled by grain_contr.
  AColor lo, hi;
  grained.tex->evalUVWBounds(lo, hi);
  expectColor(lo, AColor(0.11f * 0.8f, 0.03f * 0.8f, 0.0f, 0.8f), "low");
  expectColor(hi, AColor(0.82f, 0.62f, 0.47f, 1.0f), "high");
}

TEST(TexWood, NoiseBendsTheRingsAndItsLimits) {
  Wood straight, bent;
  straight.tex.setFloat("grain_contr", 0.0f);
  bent.tex.setFloat("grain_contr", 0.0f);
  bent.tex.setFloat("amplitude_x", 0.3f);
  straight.begin();
  bent.begin();
  int differ = 0;
  for (float u = 0.05f; u < 1.0f; u += 0.1f) differ += std::fabs(straight.at(u, 0.2f).color.r - bent.at(u, 0.2f).color.r) > 1e-4f;
  EXPECT_GT(differ, 3);
  EXPECT_GT(bent.tex->noiseTerm(Vector(0.3f, 0.7f, 0.1f)), 0.0f);
  // ratio 1 or no octaves: no noise term; octaves beyond 64 count as 64 with one warning.
  Wood flat;
  flat.tex.setFloat("amplitude_x", 0.3f);
  flat.tex.setFloat("depth_max", 1.0f);
  flat.begin();
  EXPECT_EQ(flat.tex->octaves, 0);
  EXPECT_EQ(flat.tex->noiseTerm(Vector(0.3f, 0.7f, 0.1f)), 0.0f);
  Wood deep;
  deep.tex.setFloat("amplitude_x", 0.3f);
  deep.tex.setFloat("depth_max", 1000.0f);
  deep.begin();
  deep.begin();
  EXPECT_EQ(deep.tex->octaves, 64);
  EXPECT_EQ(linesWith(deep.renderer.progress, "octaves count as 64"), 1);
}

TEST(TexWood, RingCountIsCapped) {
  Wood wood;
  wood.tex.setFloat("layer_size", 1e-9f);
  wood.begin();
  wood.begin();
  EXPECT_EQ(wood.tex->ringCount, TexWood::maxRings);
  EXPECT_EQ(linesWith(wood.renderer.progress, "rings"), 1);
  EXPECT_TRUE(std::isfinite(wood.at(0.3f, 0.3f).color.r));
}

}  // namespace
}  // namespace NyraTextureTest
