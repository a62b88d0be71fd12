// The reflection BRDF library as the plug-in manager loads it: its parameter table and interfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

#include "core/shading/interfaces.h"
#include "plugins/materials/brdfbases/reflection_sampler.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/params/params.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/reflective_rows.h"

using namespace NUtils;
using namespace NyraMaterialTest;

namespace {

// Both tests reach the plugin through the manager, so loading, descriptor and instance are
// exercised together. The first compares the descriptor and its parameter list with expected
// values, then asks an instance for interfaces. The second sets parameters, begins a render,
// changes the switches in the services and reads the fields of the sampler that newBSDF returns.
// The switches have to be set before newBSDF, because the set-up reads them during that call.
TEST(BRDFReflectionLibrary, LoadsWithItsParameterTable) {
  RenderFixture f;
  PluginLibDesc* lib = f.load("BRDFReflection");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getName(), "BRDFReflection");
  EXPECT_STREQ(lib->getDescription(), "All purpose reflection shader that wraps Blinn, Phong, and Ward or a simple mirror");
  PluginDesc* desc = f.manager.getPluginDesc("BRDFReflection");
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->getPluginID(), PluginID(200906201517));
  EXPECT_TRUE(desc->supportsInterface(0x77770020));
  EXPECT_TRUE(desc->supportsInterface(0x7776FFFF));

  // A null third entry stands for a parameter that is declared without a description. A change to
  // the plugin's table needs the same change here.
  const ParamRow rows[] = {
      {"color", paramtype_color, nullptr},
      {"color_tex", paramtype_texture, nullptr},
      {"color_tex_mult", paramtype_float, nullptr},
      {"transparency", paramtype_color, nullptr},
      {"transparency_tex", paramtype_texture, nullptr},
      {"transparency_tex_mult", paramtype_float, nullptr},
      {"cutoff", paramtype_float, nullptr},
      {"back_side", paramtype_bool, nullptr},
      {"trace_reflections", paramtype_bool, nullptr},
      {"hilightGlossiness", paramtype_float, nullptr},
      {"hilightGlossiness_tex", paramtype_texture_float, nullptr},
      {"hilightGlossiness_tex_mult", paramtype_float, nullptr},
      {"reflectionGlossiness", paramtype_float, nullptr},
      {"reflectionGlossiness_tex", paramtype_texture_float, nullptr},
      {"reflectionGlossiness_tex_mult", paramtype_float, nullptr},
      {"subdivs", paramtype_int, nullptr},
      {"anisotropy", paramtype_float, "Reflection anisotropy in the range (-1, 1)"},
      {"anisotropy_tex", paramtype_texture_float, "Reflection anisotropy float texture in the range (-1, 1)"},
      {"anisotropy_tex_mult", paramtype_float, nullptr},
      {"anisotropy_uvwgen", paramtype_object, nullptr},
      {"anisotropy_rotation", paramtype_float, "Anisotropy rotation in the range [0, 1]"},
      {"anisotropy_rotation_tex", paramtype_texture_float, "Anisotropy rotation float texture in the range [0, 1]"},
      {"anisotropy_rotation_tex_mult", paramtype_float, nullptr},
      {"shaderType", paramtype_int, "0-Blinn, 1-Phong, 2-Ward"},
  };
  auto* nd = static_cast<NyraPluginDesc*>(desc);
  ASSERT_NE(nd->paramListDesc, nullptr);
  expectParamRows(*nd->paramListDesc, rows, int(std::size(rows)));
  Plugin* plugin = f.make("BRDFReflection");
  ASSERT_NE(plugin, nullptr);
  EXPECT_NE(plugin->newInterface(0x77770020), nullptr);
  EXPECT_NE(plugin->newInterface(0x7776FFFF), nullptr);
  // Unlike the Phong plugin, this one adds no material description interface, so the request must
  // come back null.
  EXPECT_EQ(plugin->newInterface(EXT_RTMTL), nullptr);
}

}  // namespace

namespace {

// One row of the set-up test: the switches and flags that go in, then the sampler fields expected
// to come out. The label names the row when an expectation fails.
struct SetUpCase {
  const char* what;
  int textures, glossy, flags;
  Color reflect;
  float reflectExp;
  int twoSided;
};

TEST(BRDFReflection, InitBSDFBlendsTexturesAndFollowsTheSwitches) {
  // The exponent for the default glossiness 0.8, from 1 / (1 - 0.8)^3.5 - 1, about 278.5. At
  // glossiness 1 this formula would divide by zero; the mirror row expects -1 instead.
  const float blinn08 = 1.0f / std::pow(0.2f, 3.5f) - 1.0f;
  const SetUpCase cases[] = {
      // color (1, 0, 0) under a texture (0, 0, 0.5) of alpha 0.5, transparency 1.
      {"textures", 1, 1, 0, Color(0.5f, 0.0f, 0.5f), blinn08, 1},
      {"texture maps off", 0, 1, 0, Color(1.0f, 0.0f, 0.0f), blinn08, 1},
      {"glossy effects off: a mirror", 1, 0, 0, Color(0.5f, 0.0f, 0.5f), -1.0f, 1},
      {"one-sided", 1, 1, 1, Color(0.5f, 0.0f, 0.5f), blinn08, 0},
  };
  for (const SetUpCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each row keeps switches and parameter values from leaking into the next
    // one.
    RenderFixture f;
    ASSERT_NE(f.load("BRDFReflection"), nullptr);
    Plugin* plugin = f.make("BRDFReflection");
    ASSERT_NE(plugin, nullptr);
    auto* np = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
    auto* bsdf = static_cast<BSDFInterface*>(plugin->newInterface(EXT_BSDF));
    // Full transparency makes the opacity 0, yet the rows expect a reflectColor that is not black:
    // the opacity must not be multiplied into that field.
    DefColorParam color("color", Color(1.0f, 0.0f, 0.0f)), transparency("transparency", Color(1, 1, 1));
    DefAColorParam tex("color_tex", AColor(0.0f, 0.0f, 0.5f, 0.5f));
    DefRealParam rotation("anisotropy_rotation", 0.25);
    // The glossiness parameters are left unset, so the rows with glossy effects on rest on the
    // default 0.8.
    for (NyraPluginParameter* p : std::initializer_list<NyraPluginParameter*>{&color, &transparency, &tex, &rotation})
      np->setParameter(p);
    ASSERT_TRUE(f.begin(1));
    f.services()->mtl.textures = c.textures;
    f.services()->mtl.glossy = c.glossy;
    NyraContext rc;
    rc.init(f.services(), 0);
    rc.viewDir = rc.dir = Vector(0.0f, 0.0f, -1.0f);
    auto* s = static_cast<ReflectionBRDF*>(bsdf->newBSDF(rc, c.flags));
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(s->reflectColor.r, c.reflect.r, 1e-6f);
    EXPECT_NEAR(s->reflectColor.g, c.reflect.g, 1e-6f);
    EXPECT_NEAR(s->reflectColor.b, c.reflect.b, 1e-6f);
    // The tolerance is relative, about 0.0028 for 278.5 and 0.00001 for the mirror's -1. Without
    // fabs the mirror row would get a negative tolerance and could not pass.
    EXPECT_NEAR(s->reflectExp, c.reflectExp, std::fabs(c.reflectExp) * 1e-5f);
    EXPECT_EQ(s->twoSided, c.twoSided);
    // A quarter turn in radians, about 1.571. It is the same in the row with texture maps off,
    // since rotation does not depend on that switch.
    EXPECT_FLOAT_EQ(s->rotation, 0.25f * 6.2831855f);
    EXPECT_NE(s->samplerId, 0);  // an id of this render
    // The sampler goes back with the context it was made for, after the last read of its fields.
    bsdf->deleteBSDF(rc, s);
  }
}

}  // namespace
