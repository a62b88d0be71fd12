// The snow texture: its library, the cover by the shading normal's y, the threshold, the
// thickness and the bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/snow/tex_snow.h"
#include "sdk/interfaces/context.h"

namespace NyraTextureTest {
namespace {

using nyra_TexSnow::TexSnow;

TEST(TexSnow, LoadsWithItsNameIdAndParameters) {
  const int c = paramtype_texture, f = paramtype_texture_float;
  // These literals repeat the id, mapping flags and input names declared by the class, so a change
  // there has to be made here too.
  expectTextureLibrary({"nyra_TexSnow.so", "TexSnow", "Snow texture plugin for Nyra", 200801120,
                        mappedTexture3DMapping | mappedTextureWrap,
                        {{"snow_tex", c}, {"surface_tex", c}, {"threshold", f}, {"depth_decay", f}, {"thickness", f}}});
}

TEST(TexSnow, CoverByTheNormal) {
  // Straight up with every input unset: b = (1 - 0.5) * 5 = 2.5, and the thickness of 1 leaves the
  // weight unscaled.
  const float w = 1.0f - 1.0f / (2.0f * 2.5f * std::sqrt(2.5f) + 1.0f);
  ASSERT_NEAR(w, 0.8877f, 1e-4);
  const AColor surface(0.5f, 0.0f, 0.0f, 1.0f);
  // Mixes the fallback surface with white by hand. Nothing is clamped: a weight of 1.7754 gives a
  // red of about 1.3877. Alpha stays 1 because both colours have it.
  auto mixed = [](float weight) { return AColor(0.5f * (1.0f - weight) + weight, weight, weight, 1.0f); };
  struct Case {
    const char* what;
    Vector normal;
    float thickness, threshold;
    AColor expected;
  };
  // A thickness or threshold of -1 means the input is left unset, so its fallback of 1 or 0.5
  // applies.
  const Case cases[] = {
      {"straight up, every input unset", Vector(0.0f, 1.0f, 0.0f), -1.0f, -1.0f, mixed(w)},
      {"at the threshold: the surface", Vector(0.0f, 0.5f, 0.866f), -1.0f, -1.0f, surface},
      {"just above it: a thin cover", Vector(0.0f, 0.52f, 0.854f), -1.0f, -1.0f, mixed(1.0f - 1.0f / (2.0f * 0.1f * std::sqrt(0.1f) + 1.0f))},
      {"facing down: the surface", Vector(0.0f, -1.0f, 0.0f), -1.0f, -1.0f, surface},
      {"thickness 0: the surface", Vector(0.0f, 1.0f, 0.0f), 0.0f, -1.0f, surface},
      {"thickness 2 extrapolates beyond the snow", Vector(0.0f, 1.0f, 0.0f), 2.0f, -1.0f, mixed(2.0f * w)},
      {"a threshold of 1: the surface", Vector(0.0f, 1.0f, 0.0f), -1.0f, 1.0f, surface},
  };
  for (const Case& c : cases) {
    // Declared before the texture that points at them, so they are destroyed after it.
    ConstFloatTex thickness(c.thickness), threshold(c.threshold);
    Made<TexSnow> tex;
    // The comparison includes 0, so the thickness 0 case connects a real input instead of testing
    // the fallback.
    if (c.thickness >= 0.0f) tex.setPlugin("thickness", &thickness);
    if (c.threshold >= 0.0f) tex.setPlugin("threshold", &threshold);
    tex->frameBegin(nullptr);
    NyraContext rc;
    rc.normal = c.normal;
    expectColor(tex->evalUVW(rc, Vector(0.3f, 0.2f, 0.1f)), c.expected, c.what, 1e-5);
    EXPECT_EQ(length(tex->evalUVWBumpGradient(rc, Vector(0.3f, 0.2f, 0.1f), Vector(0.1f, 0.1f, 0.1f))), 0.0f);
  }
  // A fresh instance without inputs takes its bounds from the two fallback colours. The
  // channelwise minimum of white and (0.5, 0, 0, 1) is the surface itself, and the maximum is
  // white.
  Made<TexSnow> tex;
  tex->frameBegin(nullptr);
  AColor lo, hi;
  tex->evalUVWBounds(lo, hi);
  expectColor(lo, surface, "low");
  expectColor(hi, AColor(1.0f, 1.0f, 1.0f, 1.0f), "high");
}

}  // namespace
}  // namespace NyraTextureTest
