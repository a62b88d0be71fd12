// The noise texture: its library, its tables in every instance, the gradient noise and its lattice,
// the four noise types, bias, amplitude and the mix remap, the colour textures, the points it is
// looked up at, the bounds, and the counts that are held.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/noise/tex_noise.h"

namespace NyraTextureTest {
namespace {

using nyra_TexNoise::NoiseGenerator;
using nyra_TexNoise::TexNoise;

// Each row holds a parameter's name, its type and its expected default; the object and texture
// rows carry no default. The numbers repeat the member initialisers of TexNoise and OctaveParams,
// so a default changed there has to change here too.
TEST(TexNoise, LoadsWithItsNameIdAndParameters) {
  const int fl = paramtype_float, in = paramtype_int, co = paramtype_color, tx = paramtype_texture;
  expectTextureLibrary({"nyra_TexNoise.so", "TexNoise", "Noise Texture plugin for Nyra", 200501110, -1,
                        {{"uvwgen", paramtype_object},
                         {"persistence", fl, 1},
                         {"amplitude_ratio", fl, 1},
                         {"frequency_ratio", fl, 2},
                         {"frequency1", fl, 1},
                         {"amplitude1", fl, 1},
                         {"octaves", in, 3},
                         {"noiseType", in, 0},
                         {"size", fl, 1},
                         {"inflection", in, 0},
                         {"mix_ratio", fl, 0.5},
                         {"bias", fl, 0},
                         {"color1", co, 1},
                         {"color2", co, 0},
                         {"color1_tex", tx},
                         {"color2_tex", tx},
                         {"color1_tex_mult", fl, 1},
                         {"color2_tex_mult", fl, 1},
                         {"use_3d_mapping", paramtype_bool, 1}}});
}

// The two instances are compared with each other and then with fixed numbers, because equality
// alone would also hold for tables that change from run to run.
TEST(TexNoise, TheSameTablesInEveryInstanceAndNoiseZeroOnTheLattice) {
  Made<TexNoise> a, b;
  const NoiseGenerator &ga = a->generator, &gb = b->generator;
  EXPECT_EQ(ga.permutation, gb.permutation);
  // With 256 entries, all within 0 to 255 and none repeated, the table holds each value exactly
  // once.
  bool seen[256] = {};
  for (int p : ga.permutation) {
    // This check has to be an ASSERT that stops the test, since p indexes seen on the next lines.
    ASSERT_TRUE(p >= 0 && p < 256);
    EXPECT_FALSE(seen[p]) << p;
    seen[p] = true;
  }
  for (size_t i = 0; i < 256; ++i) {
    EXPECT_EQ(ga.gradients[i].x, gb.gradients[i].x);
    EXPECT_NEAR(length(ga.gradients[i]), 1.0f, 1e-6) << i;
  }
  // The sequence seeded 3 fixes the tables in every run.
  const int first[8] = {160, 255, 147, 103, 61, 86, 90, 116};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ga.permutation[size_t(i)], first[i]) << i;
  // The coordinates include negative ones and ones past 255, so the wrap of the tables is
  // exercised along with the zeros.
  for (int x : {-300, -1, 0, 1, 7, 255, 1000})
    for (int y : {-2, 0, 3})
      for (int z : {-1, 0, 256}) EXPECT_EQ(ga.noise(float(x), float(y), float(z)), 0.0f) << x << " " << y << " " << z;
  // Lattice index -1 is 255, -256 is 0: the noise repeats every 256 cells, negative cells too.
  EXPECT_EQ(ga.gradientAt(-1, 0, 0).x, ga.gradientAt(255, 0, 0).x);
  EXPECT_EQ(ga.gradientAt(3, -1, -256).y, ga.gradientAt(3, 255, 0).y);
  // Adding 256 is exact for these values except -0.001, where the sum near 255.999 is rounded to a
  // float step of about 1.5e-5. Hence a tolerance of 2e-5 in place of equality.
  for (float x : {-0.5f, -1.0f, -1.25f, -0.001f, -255.5f})
    EXPECT_NEAR(ga.noise(x, 0.3f, 0.7f), ga.noise(x + 256.0f, 0.3f, 0.7f), 2e-5) << x;
  // The samples run along a slanted line with z held at 0.5, which keeps them off the lattice. The
  // lower limit rules out a noise that is zero everywhere, and the upper one leaves some room
  // above 1.
  float high = 0.0f;
  for (int i = 0; i < 500; ++i) high = std::fmax(high, std::fabs(ga.noise(0.37f * float(i), 0.11f * float(i), 0.5f)));
  EXPECT_GT(high, 0.2f);
  EXPECT_LT(high, 1.2f);
}

// A noise texture whose colour is its remapped value e: colour 1 black, colour 2 white.
struct Gray {
  // The two colours are swapped against the defaults, so the blend 0 + (1 - 0) * e is e itself and
  // the red channel can be read as the value.
  Gray() {
    tex.set(new DefColorParam("color1", Color(0.0f, 0.0f, 0.0f)));
    tex.set(new DefColorParam("color2", Color(1.0f, 1.0f, 1.0f)));
  }
  // Runs frameBegin before the lookup on each call, so a test sets its parameters first and then
  // calls this. The null renderer means that there is nowhere to report to.
  float at(const Vector& p) {
    tex->frameBegin(nullptr);
    NyraContext rc;
    // With the hit flag set, 3D mapping reads rc.point; without it the lookup falls back to the
    // ray direction.
    rc.hasHit = true;
    rc.point = TracePoint(p.x, p.y, p.z);
    const AColor c = tex->getTexColor(rc);
    EXPECT_EQ(c.alpha, 1.0f);
    return c.color.r;
  }
  // The colour of a noise value n with the defaults' bias 0, amplitude 1 and mix ratio 0.5.
  static float expected(float n, float bias = 0.0f) {
    // m moves the noise from [-1, 1] to [0, 1], and b does the same for the bias: -1 gives b = 0
    // and the straight line, 1 gives b = 1 and the full cosine curve, and values between mix the
    // two.
    const float m = (n + 1.0f) * 0.5f, b = (bias + 1.0f) * 0.5f;
    const float t = b * (1.0f - std::cos(3.1415f * m)) * 0.5f + (1.0f - b) * m;
    // The remap stretches the parts below and above the mix ratio to half the range each. At a
    // ratio of 0.5 it is nearly the identity: t = 0.5 gives 0.25 / 0.500001 = 0.4999990.
    return t <= 0.5f + 1e-6f ? 0.5f * t / (0.5f + 1e-6f) : 0.5f + 0.5f * (t - 0.5f) / (0.5f + 1e-6f);
  }
  Made<TexNoise> tex;
};

// The expected values are put together from single samples of a separate instance, which works
// only because the tables are the same in every instance.
TEST(TexNoise, TheFourNoiseTypes) {
  Made<TexNoise> reference;
  const NoiseGenerator& g = reference->generator;
  // Samples at frequency f. The default frequency ratio of 2 is why the second octave in the cases
  // below uses f = 2.
  auto n = [&](const Vector& p, float f) { return g.noise(p.x * f, p.y * f, p.z * f); };
  struct Case {
    const char* what;
    int type, octaves, inflection;
    std::function<float(const Vector&)> value;
  };
  // With the default amplitudes each octave weighs 1, so types 1 and 2 divide two octaves by 2,
  // while marble adds them undivided to x inside the sine. Type 0 is given three octaves to show
  // that it ignores the count.
  const Case cases[] = {
      {"type 0: one sample", 0, 3, 0, [&](const Vector& p) { return n(p, 1.0f); }},
      {"type 1, one octave", 1, 1, 0, [&](const Vector& p) { return n(p, 1.0f); }},
      {"type 1, two octaves", 1, 2, 0, [&](const Vector& p) { return (n(p, 1.0f) + n(p, 2.0f)) / 2.0f; }},
      {"type 1 inflected", 1, 2, 1,
       [&](const Vector& p) { return (std::fabs(n(p, 1.0f)) + std::fabs(n(p, 2.0f))) / 2.0f; }},
      {"type 2: absolute values", 2, 2, 0,
       [&](const Vector& p) { return (std::fabs(n(p, 1.0f)) + std::fabs(n(p, 2.0f))) / 2.0f; }},
      {"type 3: marble", 3, 2, 0,
       [&](const Vector& p) { return float(std::sin(double(p.x + n(p, 1.0f) + n(p, 2.0f)))); }},
      {"type 3 without octaves: stripes", 3, 0, 0, [&](const Vector& p) { return float(std::sin(double(p.x))); }},
      {"type 4 adds nothing", 4, 3, 0, [&](const Vector&) { return 0.0f; }},
      {"no octaves: 0", 1, 0, 0, [&](const Vector&) { return 0.0f; }},
      {"negative octaves: 0", 2, -5, 0, [&](const Vector&) { return 0.0f; }},
  };
  for (const Case& c : cases) {
    // A new texture for each case keeps the settings of one case out of the next.
    Gray t;
    t.tex.setInt("noiseType", c.type);
    t.tex.setInt("octaves", c.octaves);
    t.tex.setInt("inflection", c.inflection);
    for (int i = 0; i < 12; ++i) {
      // Over the twelve points x runs from -1.7 to 1.71 and z from 2.9 down to -1.61, so both
      // signs are covered.
      const Vector p(0.31f * float(i) - 1.7f, 0.173f * float(i), 2.9f - 0.41f * float(i));
      EXPECT_NEAR(t.at(p), Gray::expected(c.value(p)), 1e-5) << c.what << " " << i;
    }
  }
}

TEST(TexNoise, BiasAmplitudeMixAndSize) {
  Made<TexNoise> reference;
  const NoiseGenerator& g = reference->generator;
  const Vector p(0.3f, 1.7f, -2.2f);
  const float n = g.noise(p.x, p.y, p.z);
  // Near n = 0 the line and the S-curve meet at 0.5 and the amplitude has nothing to scale, so the
  // cases below could not be told apart.
  ASSERT_GT(std::fabs(n), 0.05f);
  struct Case {
    const char* what;
    float bias, amplitude, mix, size;
    float expected;
  };
  const float m = (n + 1.0f) * 0.5f;
  const float scurve = (1.0f - std::cos(3.1415f * m)) * 0.5f;
  // The amplitude scales around the middle: m = 0.6 with amplitude 3 gives (0.2 * 3 + 1) / 2 =
  // 0.8. For the mix, t = 0.5 over a ratio of 0.2 gives 0.5 + 0.5 * 0.3 / 0.8, about 0.6875, and
  // under 0.8 it gives 0.5 * 0.5 / 0.8, about 0.3125.
  const Case cases[] = {
      {"bias -1 is linear", -1.0f, 1.0f, 0.5f, 1.0f, Gray::expected(n, -1.0f)},
      {"bias -1 and amplitude 1 give m", -1.0f, 1.0f, 0.5f, 1.0f, m},
      {"bias 1: the full S-curve", 1.0f, 1.0f, 0.5f, 1.0f, Gray::expected(n, 1.0f)},
      {"bias 1 equals the cosine of 3.1415", 1.0f, 1.0f, 0.5f, 1.0f, scurve},
      {"amplitude 0: t = 0.5", 0.0f, 0.0f, 0.5f, 1.0f, 0.4999990f},
      {"amplitude 3 goes beyond color2", -1.0f, 3.0f, 0.5f, 1.0f, ((2.0f * m - 1.0f) * 3.0f + 1.0f) * 0.5f},
      {"mix 0.2: t = 0.5 lies above it", -1.0f, 0.0f, 0.2f, 1.0f, 0.6874996f},
      {"mix 0.8: t = 0.5 lies below it", -1.0f, 0.0f, 0.8f, 1.0f, 0.3124996f},
      {"size 0 counts as 1", -1.0f, 1.0f, 0.5f, 0.0f, m},
  };
  for (const Case& c : cases) {
    Gray t;
    t.tex.setFloat("bias", c.bias);
    t.tex.setFloat("amplitude1", c.amplitude);
    t.tex.setFloat("mix_ratio", c.mix);
    t.tex.setFloat("size", c.size);
    EXPECT_NEAR(t.at(p), c.expected, 2e-5) << c.what;
  }
  // The size divides the point.
  Gray sized;
  sized.tex.setFloat("size", 4.0f);
  EXPECT_NEAR(sized.at(Vector(4.0f * p.x, 4.0f * p.y, 4.0f * p.z)), Gray::expected(n), 1e-5);
}

TEST(TexNoise, PointsItIsLookedUpAt) {
  Made<TexNoise> probe;
  const NoiseGenerator& g = probe->generator;
  // 3D mapping: the hit point; without a hit the generator's point, else the ray direction.
  Gray hit;
  EXPECT_NEAR(hit.at(Vector(0.3f, 0.6f, 0.9f)), Gray::expected(g.noise(0.3f, 0.6f, 0.9f)), 1e-5);
  Gray missed;
  // Gray::at would set the hit flag, so this case calls frameBegin and the lookup itself.
  missed.tex->frameBegin(nullptr);
  NyraContext rc;
  rc.dir = Vector(0.2f, -0.7f, 0.4f);
  EXPECT_NEAR(missed.tex->getTexColor(rc).color.r, Gray::expected(g.noise(0.2f, -0.7f, 0.4f)), 1e-5);
  // Without 3D mapping and without a generator every point is the origin: the middle colour.
  Gray flat;
  flat.tex.setInt("use_3d_mapping", 0);
  for (const Vector& p : {Vector(0.3f, 0.6f, 0.9f), Vector(-5.0f, 2.0f, 1.5f)}) {
    EXPECT_NEAR(flat.at(p), Gray::expected(0.0f), 1e-6);
    // The origin is a lattice point, so n = 0 and m = 0.5. As 3.1415 is a little short of pi, the
    // cosine is about 0.00005 and not 0, which leaves the colour just under 0.49999.
    EXPECT_NEAR(flat.at(p), 0.49999f, 1e-5);
  }
}

TEST(TexNoise, ColourTexturesAndBounds) {
  ConstTex clear(AColor(0.25f, 0.5f, 0.0f, 0.0f)), solid(AColor(0.1f, 0.2f, 0.3f, 1.0f));
  clear.low = AColor(0.0f, 0.0f, 0.0f, 0.0f);
  clear.high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  Made<TexNoise> tex;
  // Without mapping the lookup stays at the origin, and amplitude 0 holds t at 0.5, so the blend
  // factor is known and only the colour textures decide the result.
  tex.setInt("use_3d_mapping", 0);
  tex.setFloat("amplitude1", 0.0f);
  tex.setPlugin("color1_tex", &clear);
  tex.setFloat("color1_tex_mult", 2.0f);
  tex.setPlugin("color2_tex", &solid);
  tex->frameBegin(nullptr);
  NyraContext rc;
  // A transparent texture adds its colour times its multiplier to the whole base colour; an opaque
  // one replaces it. e is 0.4999990.
  const Color c1(1.0f + 0.5f, 1.0f + 1.0f, 1.0f), c2(0.1f, 0.2f, 0.3f);
  const float e = 0.5f * 0.5f / (0.5f + 1e-6f);
  const AColor c = tex->getTexColor(rc);
  // Red goes from 1.5 towards 0.1 and ends near 0.8; green goes from 2 towards 0.2 and ends near
  // 1.1, so colours above 1 are not clamped.
  EXPECT_NEAR(c.color.r, c1.r + (c2.r - c1.r) * e, 1e-5);
  EXPECT_NEAR(c.color.g, c1.g + (c2.g - c1.g) * e, 1e-5);
  EXPECT_NEAR(c.color.b, c1.b + (c2.b - c1.b) * e, 1e-5);
  EXPECT_EQ(c.alpha, 1.0f);
  AColor lo, hi;
  tex->getTexColorBounds(lo, hi);
  // Colour 1 (1, 1, 1) under a texture of 0 to 1 with multiplier 2: from -1 to 1; colour 2 (0, 0, 0)
  // under its constant texture: (0.1, 0.2, 0.3).
  expectColor(lo, AColor(-1.0f, -1.0f, -1.0f, 1.0f), "low");
  expectColor(hi, AColor(1.0f, 1.0f, 1.0f, 1.0f), "high");
  EXPECT_EQ(length(tex->getColorBumpGradient(rc)), 0.0f);
}

TEST(TexNoise, OctavesAbove64CountAs64WithOneWarning) {
  RecordRenderer renderer;
  Gray many, most;
  many.tex.setInt("noiseType", 1);
  many.tex.setInt("octaves", 100000000);
  // A ratio of 1.01 keeps the 64 frequencies between 1 and about 1.87, where the default of 2
  // would reach 2 to the power of 63.
  many.tex.setFloat("frequency_ratio", 1.01f);
  most.tex.setInt("noiseType", 1);
  most.tex.setInt("octaves", 64);
  most.tex.setFloat("frequency_ratio", 1.01f);
  many.tex->renderBegin(&renderer);
  // Two frames follow one renderBegin, because the warning has to appear once in the render and
  // not once in each frame.
  many.tex->frameBegin(&renderer);
  many.tex->frameBegin(&renderer);
  int warnings = 0;
  for (const std::string& line : renderer.progress.lines) warnings += line.find("octaves") != std::string::npos;
  EXPECT_EQ(warnings, 1);
  const Vector p(0.3f, 0.2f, 0.1f);
  // Exact equality is right here: both sides sum the same 64 octaves in the same order.
  EXPECT_EQ(many.at(p), most.at(p));
}

}  // namespace
}  // namespace NyraTextureTest
