// The bump material as the plug-in manager loads it: its table, when it wraps its base, what the
// base sees, and the shadow-ray switch.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

#include "core/shading/interfaces.h"
#include "sdk/params/params.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/recording_material.h"
#include "tests/materials/reflective_rows.h"

using namespace NUtils;
using namespace NyraMaterialTest;

namespace {

// A colour texture of the normal (s, 0, s) encoded as 0.5 + 0.5 n.
struct TiltedNormal : GreyTexture {
  TiltedNormal() : GreyTexture(0.0f) {}
  AColor getTexColor(const NyraContext&) override {
    const float h = 0.5f + 0.5f * 0.70710678f;
    return AColor(h, 0.5f, h, 1.0f);
  }
};

struct Bump : LoadedMaterial {
  Bump() : LoadedMaterial("MtlBump") {}
  bool begin() {
    if (!LoadedMaterial::begin()) return false;
    rc.point = TracePoint(1.0, 2.0, 3.0);
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    rc.dir = rc.viewDir = Vector(0.0f, 0.0f, -1.0f);
    return true;
  }
};

TEST(MtlBumpLibrary, LoadsWithItsParameterTable) {
  RenderFixture f;
  const NyraParameterListDesc* table =
      expectLibrary(f, "MtlBump", "Bumped material plugin for Nyra", PluginID(2005052650), EXT_MATERIAL);
  ASSERT_NE(table, nullptr);
  EXPECT_FALSE(f.manager.getPluginDesc("MtlBump")->supportsInterface(EXT_BSDF));
  const ParamRow rows[] = {
      {"base_mtl", paramtype_object, "Base material"},
      {"bump_tex_color", paramtype_texture, "Bump texture"},
      {"bump_tex_float", paramtype_texture_float, "Bump texture"},
      {"bump_tex_mult", paramtype_float, "Bump amount"},
      {"bump_tex_mult_tex", paramtype_texture_float, "Bump amount texture"},
      {"bump_tex", paramtype_object, "Bump texture; this is deprecated, use bump_tex_color or bump_tex_float instead"},
      {"bump_shadows", paramtype_bool, "true to offset the surface shading point, in addition to the normal"},
      {"maya_compatible", paramtype_bool, "When this is true the BRDFBump will try to match the Maya bump/normal mapping"},
      {"map_type", paramtype_int,
       "The type of the map (0 - from regular texture output, 1 - normal map in tangent space, 2 - normal map in "
       "object space, 3 - normal map in camera space, 4 - normal map in world space, 5 - from texture bump output, 6 "
       "- explicit normal)"},
      {"normal_uvwgen", paramtype_object, "The uvw generator for the normal map texture when map_type is 1."},
      {"compute_bump_for_shadows", paramtype_bool,
       "true to compute bump mapping for shadow rays in case the material is transparent; false to skip the bump map "
       "for shadow rays (faster rendering)"},
  };
  expectParamRows(*table, rows, int(std::size(rows)));
  EXPECT_EQ(table->getParamDecl(0).interfaceID, EXT_MATERIAL);
  EXPECT_EQ(table->getParamDecl(9).interfaceID, EXT_UVWGEN);
  Plugin* p = f.make("MtlBump");
  ASSERT_NE(p, nullptr);
  for (InterfaceID id : {EXT_MATERIAL, EXT_BSDF, EXT_NYRA_PLUGIN}) EXPECT_NE(p->newInterface(id), nullptr);
}

// When the base's own sampler is handed out and when shading passes straight to the base.
TEST(MtlBump, WrapsOnlyWithATextureAndAnAmount) {
  struct Case {
    const char* what;
    bool texture;
    float mult;
    int mapType;
    bool wrapped, shadedByBase;
  } const cases[] = {
      {"no texture", false, 1.0f, 4, false, true},
      {"a height map without amount", true, 0.0f, 0, false, true},
      {"a gradient without amount", true, 0.0f, 5, false, true},
      {"an explicit normal without amount still wraps, shading does not", true, 0.0f, 6, true, true},
      {"a world normal map", true, 1.0f, 4, true, false},
      {"no perturbation at all still wraps", true, 1.0f, 7, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bump m;
    ASSERT_NE(m.mtl, nullptr);
    RecordingBase base;
    TiltedNormal tex;
    m.set(new DefPluginParam("base_mtl", &base));
    if (c.texture) m.set(new DefPluginParam("bump_tex_color", &tex));
    m.set(new DefRealParam("bump_tex_mult", c.mult));
    m.set(new DefIntParam("map_type", c.mapType));
    ASSERT_TRUE(m.begin());
    BSDFSampler* s = m.bsdf->newBSDF(m.rc, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s != static_cast<BSDFSampler*>(&base.sampler), c.wrapped);
    m.bsdf->deleteBSDF(m.rc, s);
    EXPECT_EQ(base.givenBack, std::vector<BSDFSampler*>{&base.sampler});
    base.built.clear();
    m.mtl->shade(m.rc);
    EXPECT_EQ(base.shaded.size(), c.shadedByBase ? 1u : 0u);
    EXPECT_EQ(base.built.size(), c.shadedByBase ? 0u : 1u);
  }
}

TEST(MtlBump, MissingBaseShadesOpaqueBlack) {
  Bump m;
  ASSERT_NE(m.mtl, nullptr);
  TiltedNormal tex;
  m.set(new DefPluginParam("bump_tex_color", &tex));
  ASSERT_TRUE(m.begin());
  m.rc.result.color = m.rc.result.transparency = Color(0.5f, 0.5f, 0.5f);
  m.mtl->shade(m.rc);
  EXPECT_TRUE(m.rc.result.color.isBlack());
  EXPECT_TRUE(m.rc.result.transparency.isBlack());
  EXPECT_EQ(m.rc.result.alpha.r, 1.0f);
  EXPECT_EQ(m.bsdf->newBSDF(m.rc, 0), nullptr);
}

// A world-space normal map tilts what the base sees; on shadow rays only with
// compute_bump_for_shadows, and the transparency is then the base's under the bumped normal.
TEST(MtlBump, ShadowRaysTakeTheBumpOnlyWhenAsked) {
  for (bool forShadows : {true, false}) {
    SCOPED_TRACE(forShadows);
    Bump m;
    ASSERT_NE(m.mtl, nullptr);
    RecordingBase base;
    base.transparency = Color(0.25f, 0.5f, 0.75f);
    TiltedNormal tex;
    m.set(new DefPluginParam("base_mtl", &base));
    m.set(new DefPluginParam("bump_tex_color", &tex));
    m.set(new DefIntParam("map_type", 4));
    m.set(new DefIntParam("compute_bump_for_shadows", forShadows ? 1 : 0));
    ASSERT_TRUE(m.begin());
    m.rc.rayFlags = rayFlagShadow;
    m.mtl->shade(m.rc);
    ASSERT_EQ(base.built.size(), 1u);
    EXPECT_NEAR(base.built[0].normal.x, forShadows ? 0.70710678f : 0.0f, 1e-5f);
    EXPECT_TRUE(m.rc.result.color.isBlack());
    EXPECT_EQ(m.rc.result.transparency.g, 0.5f);
    EXPECT_EQ(m.rc.result.alpha.b, 0.25f);
    // A camera ray is bumped either way.
    m.rc.rayFlags = 0;
    m.mtl->shade(m.rc);
    ASSERT_EQ(base.built.size(), 2u);
    EXPECT_NEAR(base.built[1].normal.x, 0.70710678f, 1e-5f);
  }
}

// Outside a frame there is no pool: the base's sampler goes back and nothing is handed out.
TEST(MtlBump, NoPoolOutsideAFrame) {
  Bump m;
  ASSERT_NE(m.mtl, nullptr);
  RecordingBase base;
  TiltedNormal tex;
  m.set(new DefPluginParam("base_mtl", &base));
  m.set(new DefPluginParam("bump_tex_color", &tex));
  m.set(new DefIntParam("map_type", 4));
  ASSERT_TRUE(m.begin());
  m.f.renderer.endFrame();
  EXPECT_EQ(m.bsdf->newBSDF(m.rc, 0), nullptr);
  EXPECT_EQ(base.givenBack, std::vector<BSDFSampler*>{&base.sampler});
  m.mtl->shade(m.rc);
  EXPECT_EQ(base.shaded.size(), 1u) << "shading falls back to the base";
  ASSERT_EQ(m.f.renderer.beginFrame(&m.f.frame), 1);
}

}  // namespace
