// The checker texture: its library, the squares and the contrast, the exact box filter, the bounds
// and the bump scale, and its shader source against golden texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_inputs.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/checker/tex_checker.h"

namespace NyraTextureTest {
namespace {

using nyra_TexChecker::TexChecker;

TEST(TexChecker, LoadsWithItsNameIdAndParameters) {
  expectTextureLibrary({"nyra_TexChecker.so", "TexChecker", "Checker-board Texture plugin for Nyra", 2004110502, 0,
                        {{"white_color", paramtype_texture, 1},
                         {"black_color", paramtype_texture, 1},
                         {"contrast", paramtype_texture_float, 1}}});
  Made<TexChecker> tex;
  // The interface pointer has to be cast back to the exact base that newInterface returned, since
  // the object carries two interface bases at different addresses.
  auto* rt = static_cast<RTTexInterface*>(tex->newInterface(EXT_RTTEX));
  ASSERT_NE(rt, nullptr);
  // Both bases must lead to the same plugin object, whichever interface a caller holds.
  EXPECT_EQ(rt->getPlugin(), static_cast<PluginBase*>(tex->getPlugin()));
  EXPECT_EQ(rt->getRTTexFlags(), 0);
  EXPECT_EQ(tex->newInterface(EXT_TEXTURE), static_cast<TextureInterface*>(&*tex));
}

TEST(TexChecker, SquaresAndContrast) {
  const AColor W(1.0f, 1.0f, 1.0f, 1.0f), B(0.0f, 0.0f, 0.0f, 0.0f);
  struct Case {
    float u, v;
    bool white;
  };
  // A point on an edge belongs to the square above it, so u = 0.5 is already black. The last case
  // has floors 20 + 7 = 27, which is odd. The negative cases check that the parity survives sums
  // of -1 and -2.
  const Case squares[] = {{0.25f, 0.25f, true},  {0.75f, 0.25f, false}, {0.75f, 0.75f, true},
                          {-0.25f, 0.25f, false}, {0.0f, 0.0f, true},    {0.5f, 0.0f, false},
                          {-0.5f, -0.5f, true},  {10.25f, 3.75f, false}};
  Made<TexChecker> tex;
  // The null renderer is enough here; the call still has to come before evaluation, as in a real
  // frame.
  tex->frameBegin(nullptr);
  NyraContext rc;
  for (const Case& c : squares)
    expectColor(tex->evalUVW(rc, Vector(c.u, c.v, 0.0f)), c.white ? W : B,
                std::to_string(c.u) + ", " + std::to_string(c.v), 0.0);
  // Contrast k: a white square shows W (1 + k) / 2 + B (1 - k) / 2.
  ConstTex white(AColor(0.8f, 0.4f, 0.2f, 1.0f)), black(AColor(0.0f, 0.2f, 0.4f, 0.5f));
  // Covers the unchanged pattern, the flat mixture, a halfway value, one beyond the normal range,
  // and the exchange of the two colours.
  for (float k : {1.0f, 0.0f, 0.5f, 2.0f, -1.0f}) {
    ConstFloatTex contrast(k);
    Made<TexChecker> t;
    t.setPlugin("white_color", &white);
    t.setPlugin("black_color", &black);
    t.setPlugin("contrast", &contrast);
    t->frameBegin(nullptr);
    // This is the weight that mix reaches for f = 1: 1 - 0.5 (1 - k) = (1 + k) / 2. For f = 0 it
    // is 0.5 (1 - k), the complement used for the black square. With k = 0.5 the weights are 0.75
    // and 0.25.
    const float w = (1.0f + k) * 0.5f;
    const AColor onWhite = blendColors(black.color, white.color, w), onBlack = blendColors(black.color, white.color, 1.0f - w);
    expectColor(t->evalUVW(rc, Vector(0.25f, 0.25f, 0.0f)), onWhite, "white square, contrast " + std::to_string(k));
    expectColor(t->evalUVW(rc, Vector(0.75f, 0.25f, 0.0f)), onBlack, "black square, contrast " + std::to_string(k));
  }
}

TEST(TexChecker, TheBoxFilterIsTheExactShareOfWhite) {
  struct Case {
    const char* what;
    Vector uvw, footprint;
    float white;
  };
  // Footprints are full widths in uv, centred on the point. The tiny one has area 4 * 1e-7 * 1e-6
  // = 4e-13 and so takes the point value. The corner case covers four equal quarters, two of them
  // white. Whole periods give one half wherever they are placed.
  const Case cases[] = {
      {"no footprint: the point", Vector(0.25f, 0.25f, 0.0f), Vector(0.0f, 0.0f, 0.0f), 1.0f},
      {"an area below 1e-12: the point", Vector(0.75f, 0.25f, 0.0f), Vector(1e-7f, 1e-6f, 0.0f), 0.0f},
      {"one whole period", Vector(0.3f, 0.1f, 0.0f), Vector(1.0f, 1.0f, 0.0f), 0.5f},
      {"one whole period elsewhere", Vector(-7.7f, 2.35f, 0.0f), Vector(1.0f, 1.0f, 0.0f), 0.5f},
      {"inside a white square", Vector(0.25f, 0.25f, 0.0f), Vector(0.2f, 0.3f, 0.0f), 1.0f},
      {"inside a black square", Vector(0.25f, -0.25f, 0.0f), Vector(0.2f, 0.3f, 0.0f), 0.0f},
      {"half over an edge", Vector(0.5f, 0.25f, 0.0f), Vector(0.5f, 0.25f, 0.0f), 0.5f},
      {"over a corner", Vector(0.5f, 0.5f, 0.0f), Vector(0.2f, 0.2f, 0.0f), 0.5f},
      {"three quarters white", Vector(0.375f, 0.125f, 0.0f), Vector(0.5f, 0.25f, 0.0f), 0.75f},
      {"a negative footprint", Vector(0.375f, 0.125f, 0.0f), Vector(-0.5f, 0.25f, 0.0f), 0.75f},
  };
  for (const Case& c : cases) EXPECT_NEAR(TexChecker::whiteOver(c.uvw, c.footprint), c.white, 1e-6) << c.what;
  // Here only the range is promised, not the value. The wide footprint subtracts large areas,
  // where rounding counts, and the NaN one must end as a plain 0 or 1.
  for (float u : {-3.3f, 0.01f, 0.49f, 0.5f, 1.7f})
    for (const Vector& f : {Vector(0.01f, 3.0f, 0.0f), Vector(1e6f, 1e-3f, 0.0f), Vector(-0.3f, -0.7f, 0.0f),
                            Vector(std::nanf(""), 1.0f, 0.0f)}) {
      const float w = TexChecker::whiteOver(Vector(u, 0.2f, 0.0f), f);
      EXPECT_TRUE(w >= 0.0f && w <= 1.0f) << u << " " << f.x;
    }
  Made<TexChecker> tex;
  tex->frameBegin(nullptr);
  NyraContext rc;
  // The unset black is transparent, so the alpha is halved together with the colour.
  expectColor(tex->evalUVWFiltered(rc, Vector(0.3f, 0.1f, 0.0f), Vector(1.0f, 1.0f, 0.0f)),
              AColor(0.5f, 0.5f, 0.5f, 0.5f), "a period filtered");
}

TEST(TexChecker, BoundsAndBump) {
  Made<TexChecker> tex;
  tex->frameBegin(nullptr);
  AColor lo, hi;
  tex->evalUVWBounds(lo, hi);
  // An unset black ranges over opaque black, although it shows transparent.
  expectColor(lo, AColor(0.0f, 0.0f, 0.0f, 1.0f), "low");
  expectColor(hi, AColor(1.0f, 1.0f, 1.0f, 1.0f), "high");
  ConstTex black(AColor(0.1f, 0.2f, 0.3f, 0.0f));
  // A low bound apart from the constant colour shows that the input's range is used and not its
  // value.
  black.low = AColor(-1.0f, 0.0f, 0.0f, 0.0f);
  tex.setPlugin("black_color", &black);
  // A new frame is needed after the parameter is set, because blackSet is read from the parameter
  // list only there.
  tex->frameBegin(nullptr);
  tex->evalUVWBounds(lo, hi);
  // The low end is the channel-wise minimum of white's ones and the black input's low colour. Its
  // alpha 0 replaces the opaque range of the unset case.
  expectColor(lo, AColor(-1.0f, 0.0f, 0.0f, 0.0f), "low with a black texture");
  expectColor(hi, AColor(1.0f, 1.0f, 1.0f, 1.0f), "high with a black texture");

  // The bump is the finite difference without the factor 0.01: from a white square one step of
  // 0.25 across its edge into black loses the whole intensity.
  Made<TexChecker> plain;
  plain->frameBegin(nullptr);
  NyraContext rc;
  rc.rayFlags = rayFlagShadow;
  // The step runs from u = 0.4 to 0.65 and passes the edge at 0.5. The intensity falls from 1 to
  // 0, and 1 / 0.25 = 4, positive where the brightness drops. There is no step in v, so that
  // component stays exactly 0.
  const Vector g = plain->evalUVWBumpGradient(rc, Vector(0.4f, 0.1f, 0.0f), Vector(0.25f, 0.0f, 0.0f));
  EXPECT_NEAR(g.x, 4.0f, 1e-5);
  EXPECT_EQ(g.y, 0.0f);
  EXPECT_EQ(g.z, 0.0f);
}

TEST(TexChecker, ShaderSourceOfItsThreeOutputs) {
  SourceGenerator gen;
  SourceTex white, black;
  // A null golden marks a request that must be refused.
  struct Case {
    const char* what;
    const char* output;
    const char* kind;
    const char* var;
    bool whiteSet, blackSet;
    const char* golden;
    // The functions of the inputs' text that come with it.
    int functions;
  };
  // The function counts follow the outputs asked of the inputs: the colour requests need one,
  // while bumpVector needs the inputs' bump and colour. The two unset-input cases fail after part
  // of the text has been written, which is what puts the separate source to the test.
  const Case cases[] = {
      {"color", "color", "OCL", "result", true, true, "color.cl", 1},
      {"colorForBump", "colorForBump", "OCL", "result", true, true, "color_for_bump.cl", 1},
      {"bumpVector", "bumpVector", "OCL", "bump", true, true, "bump_vector.cl", 2},
      {"the material descriptor", "color", "MaterialDescriptor", "result", true, true, nullptr, 0},
      {"another output", "alpha", "OCL", "result", true, true, nullptr, 0},
      {"no variable", "color", "OCL", nullptr, true, true, nullptr, 0},
      {"an unset black writes nothing", "color", "OCL", "result", true, false, nullptr, 0},
      {"an unset white writes nothing", "bumpVector", "OCL", "result", false, true, nullptr, 0},
  };
  for (const Case& c : cases) {
    Made<TexChecker> tex;
    // Only the low 32 bits enter the name of the temporary, so the text says tempColor66 (0x42)
    // and the high half must leave no trace.
    tex->setInstanceID(0x1234567800000042ull);
    tex.setPlugin("uvwgen", &gen);
    if (c.whiteSet) tex.setPlugin("white_color", &white);
    if (c.blackSet) tex.setPlugin("black_color", &black);
    tex->frameBegin(nullptr);
    ShaderSource source;
    // The source starts with an indented line of its own, so the comparison shows both that
    // accepted text is appended after it and that a refused request leaves it alone.
    source.indent(1);
    source.append("// before\n");
    OCLData data;
    const int answer = tex->getRTTexSource(c.output, c.var, c.kind, source, data);
    EXPECT_EQ(answer, c.golden ? 1 : 0) << c.what;
    const std::string expected =
        "\t// before\n" + (c.golden ? goldenText(NYRA_CHECKER_GOLDEN_DIR, c.golden) : std::string());
    EXPECT_EQ(source.text(), expected) << c.what;
    // The inputs' functions come with the text, and only with it.
    EXPECT_EQ(source.getFunctionCount(), c.functions) << c.what;
  }
}

}  // namespace
}  // namespace NyraTextureTest
