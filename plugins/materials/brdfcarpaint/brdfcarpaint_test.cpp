// The car-paint library as the plug-in manager loads it: its name, id, description, interfaces and
// its table with the declared defaults.
#include <gtest/gtest.h>

#include <iterator>

#include "core/shading/interfaces.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/reflective_rows.h"

using namespace NUtils;
using namespace NyraMaterialTest;

namespace {

// Rows are matched by position and the default checks further down use the same indices, so the
// table and the three lists of defaults have to be edited together when a parameter moves.
TEST(BRDFCarPaintLibrary, LoadsWithItsParameterTable) {
  RenderFixture f;
  const NyraParameterListDesc* table =
      expectBSDFLibrary(f, "BRDFCarPaint", "Car paint BRDF plugin for Nyra", PluginID(2010072301));
  ASSERT_NE(table, nullptr);
  PluginDesc* desc = f.manager.getPluginDesc("BRDFCarPaint");
  ASSERT_NE(desc, nullptr);
  // The descriptor must deny interfaces the library doesn't offer, the ID 0 among them. The ID is
  // streamed so that a failure tells which one was claimed.
  for (InterfaceID id : {EXT_RTMTL, EXT_MATERIAL, EXT_TEXTURE, InterfaceID(0)}) EXPECT_FALSE(desc->supportsInterface(id)) << id;
  const int tex = paramtype_texture, ftex = paramtype_texture_float, fl = paramtype_float, in = paramtype_int;
  const ParamRow rows[] = {
      {"base_color", tex, nullptr},
      {"base_reflection", ftex, nullptr},
      {"base_glossiness", ftex, nullptr},
      {"flake_color", tex, nullptr},
      {"flake_glossiness", ftex, nullptr},
      {"flake_orientation", ftex, nullptr},
      {"flake_density", fl, nullptr},
      {"flake_scale", fl, nullptr},
      {"flake_size", fl, nullptr},
      {"flake_map_size", in, "The size of the internal flakes map"},
      {"flake_filtering_mode", in, "Flake filtering mode (0 - simple; 1 - directional)"},
      {"flake_seed", in, "The random seed for the flakes"},
      {"coat_color", tex, nullptr},
      {"coat_strength", ftex, nullptr},
      {"coat_glossiness", ftex, "The glossiness of the coat layer"},
      {"coat_bump_float", ftex, "Bump texture for the coat layer"},
      {"coat_bump_color", tex, "Bump texture for the coat layer (color version)"},
      {"coat_bump_amount", ftex, "Bump amount for the coat layer"},
      {"coat_bump_type", in, "The type of bump mapping (see BRDFBump for more details)"},
      {"traceReflections", in, nullptr},
      {"doubleSided", in, nullptr},
      {"subdivs", in, nullptr},
      {"cutoff_threshold", fl, nullptr},
      {"mapping_type", in,
       "The mapping method for the flakes (0 - explicit mapping channel, 1 - triplanar projection in object space)"},
      {"mapping_channel", in, "The mapping channel when the mapping_type is 0"},
  };
  expectParamRows(*table, rows, int(std::size(rows)));
  const NyraParameterListDesc& p = *table;
  // The declared defaults: colours, then the floats and ints, by index.
  const struct {
    int index;
    Color value;
  } colours[] = {{0, Color(0.3f, 0.4f, 0.5f)}, {3, Color(0.3f, 0.4f, 0.8f)}, {12, Color(1.0f, 1.0f, 1.0f)}};
  // These are base_color, flake_color and coat_color. Alpha is compared as well, because the
  // declared value holds it next to the colour.
  for (const auto& v : colours) {
    EXPECT_EQ(p.getParamDecl(v.index).colorValue.color, v.value) << v.index;
    EXPECT_EQ(p.getParamDecl(v.index).colorValue.alpha, 1.0f) << v.index;
  }
  const struct {
    int index;
    float value;
  } floats[] = {{1, 0.5f}, {2, 0.6f}, {4, 0.8f}, {5, 0.3f}, {6, 0.5f}, {7, 0.01f}, {8, 0.5f}, {13, 0.05f}, {14, 1.0f},
                {22, 0.001f}};
  // Float textures such as base_reflection (index 1, default 0.5) are read through floatValue just
  // like the plain floats, so one loop covers both types.
  for (const auto& v : floats) EXPECT_EQ(p.getParamDecl(v.index).floatValue, v.value) << v.index;
  const struct {
    int index, value;
  } ints[] = {{9, 1024}, {10, 1}, {11, 1}, {18, 0}, {19, 1}, {20, 1}, {21, 8}, {23, 0}, {24, 0}};
  // The 9 ints, 10 floats and 3 colours, together with the 3 rows without a default, account for
  // all 25 rows; a new parameter belongs in one of these groups.
  for (const auto& v : ints) EXPECT_EQ(p.getParamDecl(v.index).intValue, v.value) << v.index;
  // The two coat bump textures and their amount declare no default at all, which hasDefault tells
  // apart from a default of 0.
  for (int k : {15, 16, 17}) EXPECT_FALSE(p.getParamDecl(k).hasDefault) << k;
}

}  // namespace
