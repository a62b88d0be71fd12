// The cloth texture: its library, the weave with every input unset, the thread bands and yarn
// shading, waves, jitter, brightness and width spreads.
#include <gtest/gtest.h>

#include <cmath>

#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/cloth/tex_cloth.h"

namespace NyraTextureTest {
namespace {

using nyra_TexCloth::TexCloth;

TEST(TexCloth, LoadsWithItsNameIdAndParameters) {
  const int c = paramtype_texture, f = paramtype_texture_float;
  expectTextureLibrary({"nyra_TexCloth.so", "TexCloth", "Cloth Texture plugin for Nyra", 200505130, 0,
                        {{"gap_color", c},
                         {"u_color", c},
                         {"v_color", c},
                         {"u_width", f},
                         {"v_width", f},
                         {"u_wave", f},
                         {"v_wave", f},
                         {"randomness", f},
                         {"width_spread", f},
                         {"bright_spread", f}}});
}

AColor at(Made<TexCloth>& tex, float u, float v) {
  NyraContext rc;
  return tex->evalUVW(rc, Vector(u, v, 0.0f));
}

TEST(TexCloth, WithEveryInputUnsetWhiteThreadsAlongVOverBlack) {
  Made<TexCloth> tex;
  tex->frameBegin(nullptr);
  const float pi = 3.1415927f;
  struct Case {
    const char* what;
    float u, v, grey;
  };
  // Threads 0.375 wide; the white ones lie at fu in [0, 0.375) and (0.5, 0.875).
  const Case cases[] = {
      {"the middle of a white thread halfway along its run", 0.1875f, 0.6875f, 1.0f},
      {"the same in the second band", 0.6875f, 0.1875f, 1.0f},
      {"a white thread where it dips", 0.1875f, 0.45f, std::sin(pi * 0.12f)},
      {"a white thread off its middle", 0.09375f, 0.6875f, std::sqrt(0.75f)},
      {"the edge of a thread", 0.0f, 0.6875f, 0.0f},
      {"the gap", 0.45f, 0.45f, 0.0f},
      {"a black thread over the white one", 0.1875f, 0.1875f, 0.0f},
      {"negative coordinates tile: -0.3125 is 0.6875", -0.3125f, -0.8125f, 1.0f},
  };
  for (const Case& c : cases) expectColor(at(tex, c.u, c.v), AColor(c.grey, c.grey, c.grey, 1.0f), c.what, 1e-5);
}

TEST(TexCloth, BandsAndTheirOrderOfPrecedence) {
  ConstTex gap(AColor(0.0f, 0.0f, 1.0f, 1.0f)), uThread(AColor(1.0f, 0.0f, 0.0f, 1.0f)),
      vThread(AColor(0.0f, 1.0f, 0.0f, 1.0f));
  Made<TexCloth> tex;
  tex.setPlugin("gap_color", &gap);
  tex.setPlugin("u_color", &uThread);
  tex.setPlugin("v_color", &vThread);
  tex->frameBegin(nullptr);
  // Which thread shows over the gap: 0 none, 1 a u_color thread, 2 a v_color thread.
  auto kind = [&](float u, float v) {
    const AColor c = at(tex, u, v);
    if (c.color.r > 1e-6f) return 1;
    if (c.color.g > 1e-6f) return 2;
    return 0;
  };
  struct Case {
    const char* what;
    float u, v;
    int kind;
  };
  const Case cases[] = {
      {"first half: a v thread over a u thread", 0.2f, 0.1f, 2},
      {"first half: the u thread's run", 0.2f, 0.7f, 1},
      {"first half: the second v band", 0.45f, 0.7f, 2},
      {"first half: the gap", 0.45f, 0.45f, 0},
      {"fv exactly 0.5 lies in no band", 0.45f, 0.5f, 0},
      {"second half: the second v band over the u thread", 0.7f, 0.7f, 2},
      {"second half: the u thread", 0.7f, 0.3f, 1},
      {"second half: the first v band", 0.95f, 0.2f, 2},
      {"second half: the gap", 0.95f, 0.45f, 0},
      {"fu exactly 0.5 lies in no u band", 0.5f, 0.45f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(kind(c.u, c.v), c.kind) << c.what;
  AColor lo, hi;
  tex->evalUVWBounds(lo, hi);
  expectColor(lo, AColor(0.0f, 0.0f, 0.0f, 1.0f), "low");
  expectColor(hi, AColor(1.0f, 1.0f, 1.0f, 1.0f), "high");
}

TEST(TexCloth, WavesJitterBrightnessAndWidthSpread) {
  RecordRenderer renderer;
  ConstFloatTex uWave(0.1f), vWave(0.05f), jitter(0.2f), bright(0.6f), spread(0.5f);
  Made<TexCloth> plain, waved, jittered, dimmed, thinned;
  waved.setPlugin("u_wave", &uWave);
  waved.setPlugin("v_wave", &vWave);
  jittered.setPlugin("randomness", &jitter);
  dimmed.setPlugin("bright_spread", &bright);
  thinned.setPlugin("width_spread", &spread);
  for (Made<TexCloth>* t : {&plain, &waved, &jittered, &dimmed, &thinned}) {
    (*t)->renderBegin(&renderer);
    (*t)->frameBegin(&renderer);
  }
  const PerlinNoise* noise = plain->getNoise();
  ASSERT_NE(noise, nullptr);
  for (int i = 0; i < 40; ++i) {
    const float u = 0.037f * float(i) - 0.6f, v = 0.029f * float(i * 7 % 40) + 0.3f;
    // The waves move u by v and v by u with the constant 6.28318.
    const float wu = u - 0.1f * float(std::sin(double(6.28318f * v)));
    const float wv = v + 0.05f * float(std::sin(double(6.28318f * u)));
    expectColor(at(waved, u, v), at(plain, wu, wv), "waves", 1e-4);
    // The jitter moves both by the noise at the unwaved point.
    const float n = float(noise->noise(plain->clothNoise, u, v, 0.0));
    expectColor(at(jittered, u, v), at(plain, u + 0.2f * n, v + 0.2f * n), "jitter", 1e-4);
  }
  // The brightness spread takes the threads towards the gap.
  for (const Vector& p : {Vector(0.1875f, 0.6875f, 0.0f), Vector(2.6875f, -0.8125f, 0.0f)}) {
    const float n = float(noise->noise(plain->clothNoise, p.x, p.y, 0.0));
    const float t = (n + 1.0f) * 0.5f * 0.6f;
    expectColor(at(dimmed, p.x, p.y), AColor(1.0f - t, 1.0f - t, 1.0f - t, 1.0f), "brightness", 1e-5);
  }
  // The spread thins the two thread sets by 0.5 together: a point 0.37 into a white band of 0.375
  // falls off the thinner white thread (unless the noise is at its extreme).
  int gaps = 0;
  for (int i = 0; i < 20; ++i) {
    const float u = 0.37f + float(i), v = 0.7f + float(3 * i);
    gaps += at(thinned, u, v).color.r == 0.0f;
    EXPECT_GT(at(plain, u, v).color.r, 0.0f);
  }
  EXPECT_EQ(gaps, 20);
  for (Made<TexCloth>* t : {&plain, &waved, &jittered, &dimmed, &thinned}) (*t)->renderEnd(&renderer);
}

}  // namespace
}  // namespace NyraTextureTest
