// The bump BRDF library as the plug-in manager loads it: its name, id, description and table.
#include <gtest/gtest.h>

#include <iterator>

#include "core/shading/interfaces.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/reflective_rows.h"

using namespace NUtils;
using namespace NyraMaterialTest;

namespace {

TEST(BRDFBumpLibrary, LoadsWithItsParameterTable) {
  RenderFixture f;
  const NyraParameterListDesc* table =
      expectBSDFLibrary(f, "BRDFBump", "Bump-map BRDF plugin for Nyra", PluginID(2005060602));
  ASSERT_NE(table, nullptr);
  const ParamRow rows[] = {
      {"base_brdf", paramtype_object, "Base BRDF"},
      {"bump_tex_color", paramtype_texture, "Bump texture"},
      {"bump_tex_float", paramtype_texture_float, "Bump texture"},
      {"bump_tex_mult", paramtype_float, "Bump amount"},
      {"bump_tex_mult_tex", paramtype_texture_float, "Bump amount texture"},
      {"bump_tex", paramtype_object, "Bump texture; this is deprecated, use bump_tex_color or bump_tex_float"},
      {"bump_shadows", paramtype_bool, "true to offset the surface shading point, in addition to the normal"},
      {"map_type", paramtype_int,
       "The type of the map (0 - from regular texture output, 1 - normal map in tangent space, 2 - normal map in object "
       "space, 3 - normal map in camera space, 4 - normal map in world space, 5 - from texture bump output, 6 - "
       "explicit normal)"},
      {"normal_uvwgen", paramtype_object, "The uvw generator for the normal map texture when map_type is 1."},
      {"maya_compatible", paramtype_bool, "When this is true the BRDFBump will try to match the Maya bump/normal mapping"},
      {"compute_bump_for_shadows", paramtype_bool,
       "true to compute bump mapping for shadow rays in case the material is transparent; false to skip the bump map "
       "for shadow rays (faster rendering)"},
  };
  expectParamRows(*table, rows, int(std::size(rows)));
  const NyraParameterListDesc& p = *table;
  EXPECT_EQ(p.getParamDecl(0).interfaceID, EXT_BSDF);
  EXPECT_EQ(p.getParamDecl(8).interfaceID, EXT_UVWGEN);
  EXPECT_EQ(p.getParamDecl(3).floatValue, 1.0f);
  EXPECT_EQ(p.getParamDecl(6).intValue, 0);
  EXPECT_EQ(p.getParamDecl(7).intValue, 0);
  EXPECT_EQ(p.getParamDecl(9).intValue, 0);
  EXPECT_EQ(p.getParamDecl(10).intValue, 1);
}

}  // namespace
