// TexRamp on filled entries: the ramp types and interpolations, waves and wrap, colour noise,
// sorting, the four-corner blend and the bounds; the HSV conversion it shares.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "plugins/textures/base/hsv.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/ramp/texramp.h"
#include "sdk/params/list_params.h"

namespace NyraTextureTest {
namespace {

using nyra_TexRamp::TexRamp;

// The alphas differ so that a blend shows in alpha too: halfway between the two it is 0.75.
const AColor kRed(1.0f, 0.0f, 0.0f, 1.0f), kBlue(0.0f, 0.0f, 1.0f, 0.5f);
const AColor kBlack(0.0f, 0.0f, 0.0f, 1.0f), kWhite(1.0f, 1.0f, 1.0f, 1.0f);

// A ramp of constant colours at positions, its render and frame begun.
struct Ramp {
  // Sets both lists and the named values before renderBegin and frameBegin, because frameBegin
  // builds the entries from them.
  Ramp(std::initializer_list<float> positions, std::initializer_list<AColor> colors,
       std::initializer_list<std::pair<const char*, float>> values = {}) {
    auto* p = new DefFloatListParam("positions");
    p->setCount(int(positions.size()));
    int i = 0;
    for (float x : positions) (*p)[i++] = x;
    tex.set(p);
    auto* c = new DefAColorListParam("colors");
    c->setCount(int(colors.size()));
    i = 0;
    for (const AColor& x : colors) (*c)[i++] = x;
    tex.set(c);
    for (const auto& v : values) {
      // A std::string makes the comparisons below test the text, not the pointers.
      const std::string name = v.first;
      if (name == "type" || name == "interpolation")
        tex.setInt(v.first, int(v.second));
      else
        tex.setFloat(v.first, v.second);
    }
    tex->renderBegin(&renderer);
    tex->frameBegin(&renderer);
  }
  // The body runs before the members are destroyed, so the renderer is still there for renderEnd.
  ~Ramp() { tex->renderEnd(&renderer); }
  AColor at(float u, float v) { return tex->evalUVW(rc, Vector(u, v, 0.0f)); }
  RecordRenderer renderer;
  Made<TexRamp> tex;
  NyraContext rc;
};

// Compares all four channels; a tolerance of 0 demands exact equality, and what names the failing
// case.
void expectColor(const AColor& got, const AColor& want, double tolerance, const std::string& what) {
  EXPECT_NEAR(got.color.r, want.color.r, tolerance) << what;
  EXPECT_NEAR(got.color.g, want.color.g, tolerance) << what;
  EXPECT_NEAR(got.color.b, want.color.b, tolerance) << what;
  EXPECT_NEAR(got.alpha, want.alpha, tolerance) << what;
}

AColor grey(float g) { return AColor(g, g, g, 1.0f); }

// Covers the ends, the exact hit on a position and the weight of each interpolation mode.
TEST(TexRamp, TwoEntriesByInterpolation) {
  struct Case {
    const char* what;
    int interpolation;
    float v;
    AColor want;
  };
  // At v = 0.8 the search stops on the second entry with f = 1, not past it. Linear then gives all
  // of the second colour, while mode 0 still returns the first. Unknown modes matter only between
  // entries, since the ends return before the mode is read.
  const Case cases[] = {
      {"below the first: the first", 1, 0.1f, kRed},
      {"linear, the middle", 1, 0.5f, AColor(0.5f, 0.0f, 0.5f, 0.75f)},
      {"above the last: the last", 1, 0.9f, kBlue},
      {"linear at the second position: the second", 1, 0.8f, kBlue},
      {"none at the second position: the first", 0, 0.8f, kRed},
      {"an unknown mode below the first", 9, 0.2f, kRed},
      {"an unknown mode above the last", -1, 0.95f, kBlue},
      {"an unknown mode between", 9, 0.5f, AColor(0.0f, 0.0f, 0.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    // Type 0 looks up v alone, so the u of 0.3 has no effect.
    Ramp r({0.2f, 0.8f}, {kRed, kBlue}, {{"interpolation", float(c.interpolation)}});
    expectColor(r.at(0.3f, c.v), c.want, 1e-6, c.what);
  }
  // A quarter of the way from black to white, by mode.
  struct Mode {
    int interpolation;
    float weight;
  };
  // With f = 0.25 and g = 0.75 the weights of white are f * f = 0.0625, 1 - g * g = 0.4375,
  // (cos(1.25 pi) + 1) / 2 = 0.1464, sin(pi / 8) = 0.3827 and 1 - sin(3 pi / 8) = 0.0761.
  for (const Mode& m : {Mode{2, 0.0625f}, Mode{3, 0.4375f}, Mode{4, 0.1464466f}, Mode{5, 0.3826834f},
                        Mode{6, 0.0761205f}}) {
    Ramp r({0.0f, 1.0f}, {kBlack, kWhite}, {{"interpolation", float(m.interpolation)}});
    expectColor(r.at(0.0f, 0.25f), grey(m.weight), 1e-6, "mode " + std::to_string(m.interpolation));
  }
  // From white to black, bump and spike swap their curves.
  Ramp bump({0.0f, 1.0f}, {kWhite, kBlack}, {{"interpolation", 5.0f}});
  // The second entry is now the darker, so bump gives it the slow weight 0.0761 and the grey is
  // what remains of white.
  expectColor(bump.at(0.0f, 0.25f), grey(1.0f - 0.0761205f), 1e-6, "bump downwards");
  Ramp spike({0.0f, 1.0f}, {kWhite, kBlack}, {{"interpolation", 6.0f}});
  expectColor(spike.at(0.0f, 0.25f), grey(1.0f - 0.3826834f), 1e-6, "spike downwards");
}

TEST(TexRamp, TheCoordinateOfEachType) {
  // Black at 0 to white at 1, linear: the grey is the coordinate looked up.
  struct Case {
    const char* what;
    int type;
    float u, v, t;
  };
  // Circular doubles the squared distance before the root: a corner gives sqrt(0.5 * 2) = 1, an
  // edge middle sqrt(0.25 * 2) = 0.7071. Box takes twice the larger offset, so (0.7, 0) gives 2 *
  // 0.5 = 1.
  const Case cases[] = {
      {"V", 0, 0.3f, 0.6f, 0.6f},
      {"U", 1, 0.3f, 0.6f, 0.3f},
      {"(U+V)/2", 2, 0.2f, 0.6f, 0.4f},
      {"radial above the centre", 3, 0.5f, 1.0f, 0.5f},
      {"radial right of the centre", 3, 1.0f, 0.5f, 0.75f},
      {"radial below the centre", 3, 0.5f, 0.0f, 1.0f},
      {"radial left of the centre", 3, 0.0f, 0.5f, 0.25f},
      {"radial at the centre", 3, 0.5f, 0.5f, 0.5f},
      {"circular at the centre", 4, 0.5f, 0.5f, 0.0f},
      {"circular at a corner", 4, 1.0f, 1.0f, 1.0f},
      {"circular at an edge", 4, 1.0f, 0.5f, 0.7071068f},
      {"box at the centre", 5, 0.5f, 0.5f, 0.0f},
      {"box at an edge", 5, 0.7f, 0.0f, 1.0f},
      {"UV: the product of the mirrored lookups", 6, 0.75f, 1.0f, 0.5f},
      {"tartan: their mean", 8, 0.75f, 1.0f, 0.75f},
      {"U of 1 stays 1", 1, 1.0f, 0.0f, 1.0f},
      {"U of 1.5 wraps to 0.5", 1, 1.5f, 0.0f, 0.5f},
      {"U of -0.25 wraps to 0.75", 1, -0.25f, 0.0f, 0.75f},
  };
  for (const Case& c : cases) {
    Ramp r({0.0f, 1.0f}, {kBlack, kWhite}, {{"type", float(c.type)}});
    expectColor(r.at(c.u, c.v), grey(c.t), 1e-6, c.what);
  }
  // Type 9 passes every branch of rampColor and ends at its transparent black.
  Ramp none({0.0f, 1.0f}, {kBlack, kWhite}, {{"type", 9.0f}});
  expectColor(none.at(0.5f, 0.5f), AColor(0.0f, 0.0f, 0.0f, 0.0f), 0.0, "type 9");
  // The waves: u moves by u_wave sin(2 pi v), v by v_wave sin(2 pi u) of the u before its wave.
  Ramp uwave({0.0f, 1.0f}, {kBlack, kWhite}, {{"type", 1.0f}, {"u_wave", 0.1f}});
  // u becomes 0.5 - 0.1 * sin(pi / 2) = 0.4.
  expectColor(uwave.at(0.5f, 0.25f), grey(0.4f), 1e-6, "u wave");
  Ramp vwave({0.0f, 1.0f}, {kBlack, kWhite}, {{"u_wave", 0.1f}, {"v_wave", 0.2f}});
  // Type 0 reads v, which becomes 0.5 + 0.2 * sin(pi / 2) = 0.7.
  expectColor(vwave.at(0.25f, 0.5f), grey(0.7f), 1e-6, "v wave");
}

TEST(TexRamp, EntriesSortedCountedAndFourCorners) {
  // Out of order: sorted each frame, colours along.
  Ramp swapped({0.8f, 0.2f}, {kBlue, kRed});
  // Without the sort the search would meet 0.8 first and return plain blue.
  expectColor(swapped.at(0.0f, 0.5f), AColor(0.5f, 0.0f, 0.5f, 0.75f), 1e-6, "sorted");
  // Three colours and two positions: two entries.
  Ramp three({0.0f, 1.0f}, {kBlack, kWhite, kRed});
  // The shorter list sets the count, so red is dropped and white is the last entry.
  expectColor(three.at(0.0f, 1.0f), kWhite, 0.0, "two entries");
  // Four corners in list order, positions ignored: two entries blend c0 (1-u)(1-v) + c1 u(1-v).
  Ramp corners({0.9f, 0.1f}, {kWhite, kRed}, {{"type", 7.0f}});
  // All the weight falls on the third corner, (1-u)v = 1, which has no entry.
  expectColor(corners.at(0.0f, 1.0f), AColor(0.0f, 0.0f, 0.0f, 0.0f), 0.0, "far corner");
  // White weighs 0.75 * 0.5 = 0.375 and red 0.25 * 0.5 = 0.125; only red and alpha receive both.
  expectColor(corners.at(0.25f, 0.5f), AColor(0.5f, 0.375f, 0.375f, 0.5f), 1e-6, "inside");
  // No entries: transparent black.
  Ramp empty({}, {});
  expectColor(empty.at(0.5f, 0.5f), AColor(0.0f, 0.0f, 0.0f, 0.0f), 0.0, "empty");
  AColor low, high;
  empty.tex->evalUVWBounds(low, high);
  expectColor(low, AColor(0.0f, 0.0f, 0.0f, 0.0f), 0.0, "empty bounds");
  expectColor(high, AColor(0.0f, 0.0f, 0.0f, 0.0f), 0.0, "empty bounds");
  // Constant entries bound the ramp.
  Ramp two({0.2f, 0.8f}, {kRed, kBlue});
  two.tex->evalUVWBounds(low, high);
  // Each channel is bounded by itself, so neither bound has to be the colour of an entry.
  expectColor(low, AColor(0.0f, 0.0f, 0.0f, 0.5f), 0.0, "low");
  expectColor(high, AColor(1.0f, 0.0f, 1.0f, 1.0f), 0.0, "high");
}

// The texture is declared before the ramp and so outlives it; the entries hold plain pointers to
// it.
TEST(TexRamp, TexturedEntries) {
  ConstTex green(AColor(0.0f, 1.0f, 0.0f, 1.0f));
  // Differs from the texture's colour, so the test can tell a bound from a sampled colour.
  green.low = AColor(0.0f, 0.5f, 0.0f, 0.25f);
  Ramp r({0.0f, 1.0f}, {kBlack, kBlack});
  auto* list = new DefPluginListParam("colors");
  list->setCount(2);
  list->setPlugin(0, &green);
  list->setPlugin(1, &green);
  r.tex.set(list);
  // Entries are built only in frameBegin, so the new list takes effect through this second call.
  r.tex->frameBegin(&r.renderer);
  expectColor(r.at(0.0f, 0.5f), green.color, 1e-6, "the texture's colour");
  AColor low, high;
  r.tex->evalUVWBounds(low, high);
  expectColor(low, green.low, 0.0, "the texture's low bound");
  expectColor(high, green.high, 0.0, "the texture's high bound");
}

TEST(TexRamp, ColourNoise) {
  // A grey has no saturation: hue noise leaves it alone, saturation noise colours it somewhere.
  Ramp hue({0.0f, 1.0f}, {grey(0.5f), grey(0.5f)}, {{"hue_noise_amount", 1.0f}});
  // Both ends share one colour, so any change in the result comes from the noise and not from the
  // position.
  Ramp sat({0.0f, 1.0f}, {grey(0.5f), grey(0.5f)}, {{"saturation_noise_amount", 1.0f}});
  // A colour brighter than 1 keeps its value through hue noise; value noise clamps it.
  const AColor bright(2.0f, 0.5f, 0.5f, 1.0f);
  Ramp hueBright({0.0f, 1.0f}, {bright, bright}, {{"hue_noise_amount", 1.0f}});
  Ramp value({0.0f, 1.0f}, {bright, bright}, {{"value_noise_amount", 0.5f}});
  int coloured = 0, turned = 0;
  // The points stay inside 0 to 1, so none of them wraps.
  for (int i = 0; i < 20; ++i) {
    const float u = 0.05f * float(i) + 0.013f, v = 0.37f + 0.011f * float(i);
    expectColor(hue.at(u, v), grey(0.5f), 1e-6, "hue noise on grey");
    const AColor s = sat.at(u, v);
    coloured += std::fabs(s.color.r - s.color.g) + std::fabs(s.color.g - s.color.b) > 1e-3f;
    const AColor h = hueBright.at(u, v);
    // The value in HSV is the largest channel; turning the hue moves that maximum between channels
    // but leaves it at 2.
    EXPECT_NEAR(std::fmax(h.color.r, std::fmax(h.color.g, h.color.b)), 2.0f, 1e-5);
    // Red stays the largest channel until the hue has turned more than 60 degrees, so only larger
    // turns are counted.
    turned += std::fabs(h.color.r - 2.0f) > 1e-3f;
    const AColor c = value.at(u, v);
    EXPECT_LE(std::fmax(c.color.r, std::fmax(c.color.g, c.color.b)), 1.0f);
    // Colour noise converts only r, g and b, and alpha passes through.
    EXPECT_EQ(c.alpha, 1.0f);
  }
  // The noise may be near zero at some points, so only more than three of the twenty have to
  // change.
  EXPECT_GT(coloured, 3);
  EXPECT_GT(turned, 3);
}

TEST(HSV, ConversionBothWays) {
  struct Case {
    AColor rgb;
    float h, s, v;
  };
  // For (0.5, 0.25, 0.125) the spread is 0.375, so s = 0.375 / 0.5 = 0.75 and h = 60 * 0.125 /
  // 0.375 = 20. Grey has no hue of its own and is expected to give 0.
  const Case cases[] = {
      {AColor(1.0f, 0.0f, 0.0f, 1.0f), 0.0f, 1.0f, 1.0f},      {AColor(0.0f, 1.0f, 0.0f, 1.0f), 120.0f, 1.0f, 1.0f},
      {AColor(0.0f, 0.0f, 0.5f, 1.0f), 240.0f, 1.0f, 0.5f},    {AColor(1.0f, 1.0f, 0.0f, 1.0f), 60.0f, 1.0f, 1.0f},
      {AColor(1.0f, 0.0f, 0.5f, 1.0f), 330.0f, 1.0f, 1.0f},    {AColor(0.4f, 0.4f, 0.4f, 1.0f), 0.0f, 0.0f, 0.4f},
      {AColor(0.5f, 0.25f, 0.125f, 1.0f), 20.0f, 0.75f, 0.5f},
  };
  for (const Case& c : cases) {
    const HSV h = rgbToHsv(c.rgb.color.r, c.rgb.color.g, c.rgb.color.b);
    // Hue is in degrees up to 360, so its float error is larger and the tolerance wider.
    EXPECT_NEAR(h.h, c.h, 1e-4);
    EXPECT_NEAR(h.s, c.s, 1e-6);
    EXPECT_NEAR(h.v, c.v, 1e-6);
    float r, g, b;
    hsvToRgb(h, r, g, b);
    EXPECT_NEAR(r, c.rgb.color.r, 1e-6);
    EXPECT_NEAR(g, c.rgb.color.g, 1e-6);
    EXPECT_NEAR(b, c.rgb.color.b, 1e-6);
  }
}

}  // namespace
}  // namespace NyraTextureTest
