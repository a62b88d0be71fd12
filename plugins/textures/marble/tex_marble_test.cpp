// The marble texture: its library, straight veins without amplitude, the octaves of the noise and
// their count, the held widths and diffusions, and contrast.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/marble/tex_marble.h"

namespace NyraTextureTest {
namespace {

using nyra_TexMarble::TexMarble;

TEST(TexMarble, LoadsWithItsNameIdAndParameters) {
  const int c = paramtype_texture, f = paramtype_texture_float;
  expectTextureLibrary({"nyra_TexMarble.so", "TexMarble", "Marble texture plugin for Nyra", 200712100,
                        mappedTexture3DMapping | mappedTextureWrap,
                        {{"filler_color_tex", c}, {"vein_color_tex", c}, {"vein_width", f}, {"diffusion", f},
                         {"contrast", f}, {"amplitude", f}, {"ratio", f}, {"ripples", c}, {"depth_min", f},
                         {"depth_max", f}}});
}

struct Marble {
  Marble() { tex->renderBegin(&renderer); }
  ~Marble() { tex->renderEnd(&renderer); }
  AColor at(float x, float y, float z) {
    tex->frameBegin(&renderer);
    NyraContext rc;
    return tex->evalUVW(rc, Vector(x, y, z));
  }
  RecordRenderer renderer;
  Made<TexMarble> tex;
};

TEST(TexMarble, WithoutAmplitudeTheVeinsAreStraight) {
  ConstFloatTex none(0.0f);
  Marble m;
  m.tex.setPlugin("amplitude", &none);
  const AColor vein(0.3f, 0.0f, 0.0f, 1.0f), filler(1.0f, 1.0f, 1.0f, 1.0f);
  // Around every integer v the vein; x and z do not matter.
  for (float y : {0.0f, 0.02f, 0.98f, 3.01f, -2.0f, -0.99f}) expectColor(m.at(0.37f, y, -5.0f), vein, std::to_string(y));
  // With a narrow diffusion the filler shows away from them.
  ConstFloatTex narrow(0.1f);
  Marble sharp;
  sharp.tex.setPlugin("amplitude", &none);
  sharp.tex.setPlugin("diffusion", &narrow);
  for (float y : {0.3f, 0.7f, 2.3f, -1.3f}) expectColor(sharp.at(9.0f, y, 2.0f), filler, std::to_string(y));
  expectColor(sharp.at(9.0f, 2.0f, 2.0f), vein, "a vein with a narrow diffusion");
  // Half way between the veins: s = 1, t = 1, k = sin(pi / 4) x 1.5, the weights of contrast 0.5.
  const float k = float(std::sin(0.25 * 1.57079f * 1.0f / 0.5f)) * 1.5f;
  expectColor(m.at(0.0f, 0.5f, 0.0f), AColor(0.3f * (1.0f - k) + (k), k, k, 1.0f), "between the veins", 1e-5);
}

TEST(TexMarble, OctavesOfTheNoise) {
  Marble m;
  m.tex->frameBegin(&m.renderer);
  const PerlinNoise* perlin = m.tex->getNoise();
  ASSERT_NE(perlin, nullptr);
  NyraContext rc;
  // The defaults: ten octaves of weights 0.707^k at frequencies 1.5^k of half the point.
  for (const Vector& p : {Vector(0.3f, 1.7f, -0.4f), Vector(5.1f, -2.2f, 0.9f)}) {
    double sum = 0.0, weights = 0.0, a = 1.0, f = 1.0;
    for (int k = 0; k < 10; ++k) {
      sum += a * perlin->noise(NoiseParams(1), 0.5 * p.x * f, 0.5 * p.y * f, 0.5 * p.z * f);
      weights += a;
      a *= 0.707f;
      f *= 1.5;
    }
    float n = 0.0f;
    ASSERT_TRUE(m.tex->noiseSum(rc, p, n));
    EXPECT_NEAR(n, sum / weights, 1e-6);
  }
  // Depths adding up to less than 2: no octaves, the filler everywhere.
  ConstFloatTex half(0.5f);
  Marble flat;
  flat.tex.setPlugin("depth_min", &half);
  flat.tex.setPlugin("depth_max", &half);
  for (float y : {0.0f, 0.5f, 1.0f, 2.02f}) expectColor(flat.at(0.1f, y, 0.2f), AColor(1.0f, 1.0f, 1.0f, 1.0f), "no octaves");
  // Depths far beyond 64 octaves count as 64, with one warning.
  ConstFloatTex deep(1e9f);
  Marble many, most;
  ConstFloatTex sixtyFour(128.0f);
  many.tex.setPlugin("depth_max", &deep);
  most.tex.setPlugin("depth_max", &sixtyFour);
  for (int i = 0; i < 3; ++i) {
    const AColor a = many.at(0.2f + float(i), 0.3f, 0.4f), b = most.at(0.2f + float(i), 0.3f, 0.4f);
    EXPECT_EQ(a.color.r, b.color.r) << i;
  }
  int warnings = 0;
  for (const std::string& line : many.renderer.progress.lines) warnings += line.find("octaves") != std::string::npos;
  EXPECT_EQ(warnings, 1);
}

TEST(TexMarble, HeldWidthsDiffusionAndContrast) {
  ConstFloatTex none(0.0f), full(1.0f), overfull(3.0f);
  struct Case {
    const char* what;
    ConstFloatTex *width, *diffusion, *contrast;
  };
  const Case cases[] = {{"vein width 1", &full, nullptr, nullptr},
                        {"vein width above 1", &overfull, nullptr, nullptr},
                        {"diffusion 0", nullptr, &none, nullptr},
                        {"contrast above 1", nullptr, nullptr, &overfull}};
  for (const Case& c : cases) {
    Marble m;
    m.tex.setPlugin("amplitude", &none);
    if (c.width) m.tex.setPlugin("vein_width", c.width);
    if (c.diffusion) m.tex.setPlugin("diffusion", c.diffusion);
    if (c.contrast) m.tex.setPlugin("contrast", c.contrast);
    for (float y : {0.1f, 0.3f, 0.5f, 0.9f}) {
      const AColor r = m.at(0.0f, y, 0.0f);
      EXPECT_TRUE(std::isfinite(r.color.r) && std::isfinite(r.alpha)) << c.what << " " << y;
    }
  }
  // Contrast 1: between the veins the filler weighs k + 0.5 and the vein 0.5 - k.
  Marble m;
  m.tex.setPlugin("amplitude", &none);
  m.tex.setPlugin("contrast", &full);
  const float k = float(std::sin(0.25 * 1.57079f * 1.0f / 0.5f)) * 2.0f;
  const AColor r = m.at(0.0f, 0.5f, 0.0f);
  EXPECT_NEAR(r.color.g, k + 0.5f, 1e-5);
  EXPECT_GT(r.color.g, 1.0f);
  EXPECT_NEAR(r.color.r, 0.3f * (0.5f - k) + (k - 0.5f + 1.0f), 1e-5);
}

}  // namespace
}  // namespace NyraTextureTest
