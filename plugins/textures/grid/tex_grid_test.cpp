// The grid texture: its library, the lines centred on integer u and v with inclusive edges, the
// exact box filter and the bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/grid/tex_grid.h"

namespace NyraTextureTest {
namespace {

using nyra_TexGrid::TexGrid;

// The expected id, description, parameter names and defaults repeat the plugin's own literals, so
// changing one side alone fails here.
TEST(TexGrid, LoadsWithItsNameIdAndParameters) {
  expectTextureLibrary({"nyra_TexGrid.so", "TexGrid", "Grid Texture plugin for Nyra", 2005051303, 0,
                        {{"line_color", paramtype_texture},
                         {"fill_color", paramtype_texture},
                         {"u_width", paramtype_float, 0.1},
                         {"v_width", paramtype_float, 0.1}}});
}

// Point lookups with the default widths of 0.1, where a line reaches 0.05 to each side of an
// integer.
TEST(TexGrid, LinesAreCentredOnIntegerUAndV) {
  Made<TexGrid> tex;
  tex->frameBegin(nullptr);
  NyraContext rc;
  const AColor line(1.0f, 1.0f, 1.0f, 1.0f), fill(0.0f, 0.0f, 0.0f, 1.0f);
  struct Case {
    float u, v;
    bool filled;
  };
  // The edges 0.05 and 0.95 count as fill because fillAt compares inclusively. The negative values
  // check the wrap into the cell: -0.97 lands at 0.03, on a line, and -0.25 at 0.75, in the fill.
  const Case cases[] = {{0.5f, 0.5f, true},   {0.0f, 0.5f, false},  {0.04f, 0.5f, false}, {0.96f, 0.5f, false},
                        {0.5f, 3.02f, false}, {0.05f, 0.5f, true},  {0.95f, 0.5f, true},  {0.5f, 0.05f, true},
                        {-0.25f, 0.5f, true}, {-0.97f, 0.5f, false}, {-1.5f, -2.5f, true}, {7.99f, 0.5f, false}};
  // A tolerance of 0 works because a point's share is exactly 0 or 1, so no real mixing takes
  // place.
  for (const Case& c : cases)
    expectColor(tex->evalUVW(rc, Vector(c.u, c.v, 0.0f)), c.filled ? fill : line,
                std::to_string(c.u) + ", " + std::to_string(c.v), 0.0);
  // Widths of 1 leave only the centre line of a cell, widths above 1 no fill at all.
  Made<TexGrid> wide;
  // The half width becomes 0.5, and only a fraction of exactly 0.5 passes both comparisons.
  wide.setFloat("u_width", 1.0f);
  wide->frameBegin(nullptr);
  EXPECT_EQ(wide->fillAt(Vector(0.5f, 0.5f, 0.0f)), 1.0f);
  EXPECT_EQ(wide->fillAt(Vector(0.49f, 0.5f, 0.0f)), 0.0f);
  wide.setFloat("u_width", 1.5f);
  // fillAt reads the cached half width, so the new width counts only after this call. The half is
  // now 0.75, and no fraction is both at least 0.75 and at most 0.25.
  wide->frameBegin(nullptr);
  EXPECT_EQ(wide->fillAt(Vector(0.5f, 0.5f, 0.0f)), 0.0f);
}

// Checks fillOver against shares worked out by hand, then its range, then the colours blended from
// it.
TEST(TexGrid, TheBoxFilterIsTheExactShareOfFill) {
  Made<TexGrid> tex;
  tex->frameBegin(nullptr);
  struct Case {
    const char* what;
    Vector uvw, footprint;
    float fill;
  };
  // A whole cell holds 0.9 * 0.9 = 0.81 fill wherever the box starts, as the pattern repeats. Over
  // a u line, the box from -0.1 to 0.1 has 0.1 of its 0.2 covered by the line, hence 0.5; at a
  // crossing both directions halve, hence 0.25. The first case has an area of 1e-13 and so takes
  // the point path.
  const Case cases[] = {
      {"a footprint below 1e-12 is the point", Vector(0.02f, 0.5f, 0.0f), Vector(1e-7f, 1e-6f, 0.0f), 0.0f},
      {"a point footprint in the fill", Vector(0.5f, 0.5f, 0.0f), Vector(0.0f, 0.3f, 0.0f), 1.0f},
      {"one whole cell", Vector(0.5f, 0.5f, 0.0f), Vector(1.0f, 1.0f, 0.0f), 0.81f},
      {"one whole cell anywhere", Vector(0.123f, -3.7f, 0.0f), Vector(1.0f, 1.0f, 0.0f), 0.81f},
      {"three by two cells", Vector(10.3f, 2.9f, 0.0f), Vector(3.0f, 2.0f, 0.0f), 0.81f},
      {"a negative footprint", Vector(0.5f, 0.5f, 0.0f), Vector(-1.0f, 1.0f, 0.0f), 0.81f},
      {"inside the fill", Vector(0.5f, 0.5f, 0.0f), Vector(0.2f, 0.4f, 0.0f), 1.0f},
      {"half over a u line", Vector(0.0f, 0.5f, 0.0f), Vector(0.2f, 0.2f, 0.0f), 0.5f},
      {"over a crossing", Vector(0.0f, 0.0f, 0.0f), Vector(0.2f, 0.2f, 0.0f), 0.25f},
      {"inside a line", Vector(0.0f, 0.5f, 0.0f), Vector(0.08f, 0.2f, 0.0f), 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(tex->fillOver(c.uvw, c.footprint), c.fill, 1e-5) << c.what;
  // The weight never leaves [0, 1], whatever the footprint.
  const float big = std::numeric_limits<float>::max();
  // These footprints reach the integral with mixed signs, an area that overflows float, NaN and a
  // tiny box, where rounding could push the quotient slightly past 0 or 1.
  for (const Vector& f : {Vector(0.3f, -0.01f, 0.0f), Vector(-5.0f, -0.5f, 0.0f), Vector(big, big, 0.0f),
                          Vector(std::nanf(""), 1.0f, 0.0f), Vector(1e-3f, 1e-3f, 0.0f)})
    for (float u : {0.0f, 0.04f, 0.05f, 0.5f, 0.951f, -7.3f}) {
      const float h = tex->fillOver(Vector(u, 0.33f, 0.0f), f);
      EXPECT_TRUE(h >= 0.0f && h <= 1.0f) << u << " " << f.x << " " << f.y;
    }
  // The colour weighs the line and the fill by the share.
  ConstTex line(AColor(1.0f, 0.0f, 0.0f, 1.0f)), fill(AColor(0.0f, 0.0f, 1.0f, 0.5f));
  tex.setPlugin("line_color", &line);
  tex.setPlugin("fill_color", &fill);
  tex->frameBegin(nullptr);
  NyraContext rc;
  // The line weighs 0.19 and the fill 0.81, so alpha is 0.19 * 1 + 0.81 * 0.5 = 0.595.
  expectColor(tex->evalUVWFiltered(rc, Vector(0.5f, 0.5f, 0.0f), Vector(1.0f, 1.0f, 0.0f)),
              AColor(0.19f, 0.0f, 0.81f, 0.595f), "whole cell");
}

// Without textures the bounds come from the white and black fallbacks, which share an alpha of 1.
TEST(TexGrid, BoundsOfTheTwoColours) {
  Made<TexGrid> tex;
  tex->frameBegin(nullptr);
  AColor lo, hi;
  tex->evalUVWBounds(lo, hi);
  expectColor(lo, AColor(0.0f, 0.0f, 0.0f, 1.0f), "low");
  expectColor(hi, AColor(1.0f, 1.0f, 1.0f, 1.0f), "high");
  // Channels outside [0, 1] must come through unclamped. Each channel is compared on its own with
  // the black fallback fill, so one colour can supply the low of one channel and the high of
  // another.
  ConstTex line(AColor(0.5f, 2.0f, -1.0f, 0.25f));
  tex.setPlugin("line_color", &line);
  tex->frameBegin(nullptr);
  tex->evalUVWBounds(lo, hi);
  expectColor(lo, AColor(0.0f, 0.0f, -1.0f, 0.25f), "low with a line texture");
  expectColor(hi, AColor(0.5f, 2.0f, 0.0f, 1.0f), "high with a line texture");
}

}  // namespace
}  // namespace NyraTextureTest
