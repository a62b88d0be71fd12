// The bulge texture: its library, 1 at every tile centre and 0 in the gaps, the tiling of negative
// coordinates, and the widths that leave no bulge.
#include <gtest/gtest.h>

#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/bulge/tex_bulge.h"

namespace NyraTextureTest {
namespace {

using nyra_TexBulge::TexBulge;

TEST(TexBulge, LoadsWithItsNameIdAndParameters) {
  expectTextureLibrary({"nyra_TexBulge.so", "TexBulge", "Bulge Texture plugin for Nyra", 200505137, 0,
                        {{"u_width", paramtype_float, 0.1}, {"v_width", paramtype_float, 0.1}}});
}

// Calls evalUVW directly, so no mapping alters the coordinates. The channels are compared exactly
// because they are copies of one value.
float bulge(Made<TexBulge>& tex, float u, float v) {
  NyraContext rc;
  const AColor c = tex->evalUVW(rc, Vector(u, v, 0.0f));
  EXPECT_EQ(c.color.r, c.color.g);
  EXPECT_EQ(c.color.r, c.color.b);
  EXPECT_EQ(c.alpha, 1.0f);
  return c.color.r;
}

TEST(TexBulge, OneAtTheCentresNoneInTheGaps) {
  Made<TexBulge> tex;
  tex->frameBegin(nullptr);
  struct Case {
    float u, v, value;
  };
  // At the width 0.1 each margin is 0.05 wide. For 0.275 the position across is 0.5 - 0.225 * (0.5
  // / 0.45) = 0.25, so with v at the centre the value is 16 * 0.25 * 0.75 * 0.25 = 0.75, and with
  // both at 0.275 it is 0.75 squared, 0.5625.
  const Case cases[] = {{0.5f, 0.5f, 1.0f},   {3.5f, -1.5f, 1.0f}, {0.0f, 0.5f, 0.0f},  {0.04f, 0.5f, 0.0f},
                        {0.97f, 0.5f, 0.0f},  {0.05f, 0.5f, 0.0f}, {0.5f, 0.02f, 0.0f}, {0.275f, 0.5f, 0.75f},
                        {0.275f, 0.275f, 0.5625f}};
  for (const Case& c : cases) EXPECT_NEAR(bulge(tex, c.u, c.v), c.value, 1e-6) << c.u << ", " << c.v;
  // u = -0.25 is u = 0.75.
  for (float v : {0.3f, 0.5f, 0.9f}) EXPECT_EQ(bulge(tex, -0.25f, v), bulge(tex, 0.75f, v)) << v;
  AColor lo, hi;
  tex->evalUVWBounds(lo, hi);
  expectColor(lo, AColor(0.0f, 0.0f, 0.0f, 1.0f), "low");
  expectColor(hi, AColor(1.0f, 1.0f, 1.0f, 1.0f), "high");
}

// With no gap the position across is the tile coordinate itself, so u = 0.25 gives 0.75 and the
// tile's edge gives 0.
TEST(TexBulge, WidthsOfZeroSpanTheTileWidthsOfOneOrMoreLeaveNothing) {
  Made<TexBulge> tex;
  tex.setFloat("u_width", 0.0f);
  tex.setFloat("v_width", 0.0f);
  tex->frameBegin(nullptr);
  EXPECT_NEAR(bulge(tex, 0.25f, 0.5f), 0.75f, 1e-6);
  EXPECT_NEAR(bulge(tex, 0.0f, 0.5f), 0.0f, 1e-6);
  for (float w : {1.0f, 1.5f, 40.0f}) {
    // v_width stays 0 and v stays at the centre, so the zero comes from u alone. It is exact,
    // since across returns 0 before its division.
    tex.setFloat("u_width", w);
    tex->frameBegin(nullptr);
    for (float u : {0.0f, 0.25f, 0.5f, 0.75f}) EXPECT_EQ(bulge(tex, u, 0.5f), 0.0f) << w << " " << u;
  }
}

}  // namespace
}  // namespace NyraTextureTest
