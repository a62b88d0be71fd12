// The diffuse BRDF library as the plug-in manager loads it from the plug-in folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/shading/interfaces.h"
#include "core/shading/shader_source.h"
#include "plugins/materials/brdfdiffuse/diffuse_sampler.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/params/params.h"
#include "sdk/plugman/plugin_manager.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/reflective_rows.h"

using namespace NUtils;

namespace {

using Collect = NyraMaterialTest::DescList;

using NyraMaterialTest::ParamRow;

// What one type must report, both through its descriptor and through an instance.
struct TypeCase {
  const char* name;
  PluginID id;
  bool writesShaderSource;  // the instance answers EXT_RTMTL
  std::vector<ParamRow> params;
};

TEST(BRDFDiffuseLibrary, LoadsBothTypesWithTheirParameterTables) {
  // The folder comes from the environment, so the test fails at once where NYRA_PLUGIN_DIR is not
  // set.
  const char* dir = std::getenv("NYRA_PLUGIN_DIR");
  ASSERT_NE(dir, nullptr);
  DefaultPluginManager manager;
  NyraPluginHost host;
  PluginLibDesc* lib = manager.loadLibrary((std::string(dir) + "/nyra_BRDFDiffuse.so").c_str(), &host, nullptr);
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getName(), "BRDFDiffuse");
  EXPECT_STREQ(lib->getDescription(), "Diffuse BRDFs for regular and sss materials");
  Collect all;
  EXPECT_EQ(lib->enumDescs(&all), 2);

  // Listed in the order of enumeration, because entry i is compared with descriptor i.
  const std::vector<TypeCase> cases = {
      {"BRDFDiffuse_forSSS",
       2007010103,
       false,
       {{"color", paramtype_color, nullptr},
        {"color_tex", paramtype_texture, nullptr},
        {"color_tex_mult", paramtype_float, nullptr},
        {"transparency", paramtype_color, nullptr},
        {"transparency_tex", paramtype_texture, nullptr},
        {"transparency_tex_mult", paramtype_float, nullptr},
        {"back_color", paramtype_texture, "Color on the back sides of the material"},
        {"roughness", paramtype_texture_float, nullptr},
        {"use_irradiance_map", paramtype_bool, nullptr}}},
      {"BRDFDiffuse",
       2004101901,
       true,
       {{"color", paramtype_color, nullptr},
        {"color_tex", paramtype_texture, nullptr},
        {"color_tex_mult", paramtype_float, nullptr},
        {"transparency", paramtype_color, nullptr},
        {"transparency_tex", paramtype_texture, nullptr},
        {"transparency_tex_mult", paramtype_float, nullptr},
        {"roughness", paramtype_texture_float, nullptr},
        {"use_irradiance_map", paramtype_bool, nullptr},
        {"use_color_tex_alpha_as_transparency", paramtype_bool, nullptr}}},
  };
  // Has to stop the test on a mismatch, since the loop indexes descs by the size of cases.
  ASSERT_EQ(all.descs.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const TypeCase& tc = cases[i];
    SCOPED_TRACE(tc.name);
    PluginDesc* desc = all.descs[i];
    EXPECT_STREQ(desc->getName(), tc.name);
    EXPECT_EQ(desc->getPluginID(), tc.id);
    EXPECT_TRUE(desc->supportsInterface(0x77770020));
    EXPECT_TRUE(desc->supportsInterface(0x7776FFFF));
    // Expected to be false for both types, although an instance of BRDFDiffuse does answer this id
    // below. The descriptor's reply therefore cannot replace asking the instance.
    EXPECT_FALSE(desc->supportsInterface(0x77C0A07E));
    auto* nd = static_cast<NyraPluginDesc*>(desc);
    // The list is dereferenced on the next line, so a null pointer has to end the test here.
    ASSERT_NE(nd->paramListDesc, nullptr);
    NyraMaterialTest::expectParamRows(*nd->paramListDesc, tc.params.data(), int(tc.params.size()));
    Plugin* plugin = manager.newPlugin(tc.name, &host, 0);
    ASSERT_NE(plugin, nullptr);
    PluginInterface* bsdf = plugin->newInterface(0x77770020);
    EXPECT_NE(bsdf, nullptr);
    if (bsdf) bsdf->release();
    // 0x77C0A07E is 2009112702 in decimal, the number getInterfaceID() is checked against.
    PluginInterface* rtmtl = plugin->newInterface(0x77C0A07E);
    EXPECT_EQ(rtmtl != nullptr, tc.writesShaderSource);
    if (rtmtl) {
      EXPECT_EQ(rtmtl->getInterfaceID(), InterfaceID(2009112702));
      EXPECT_STREQ(rtmtl->getInterfaceName(), "EXT_RTMTL");
      // The cast makes both sides PluginBase pointers; the interface pointer itself may hold
      // another address within the same object.
      EXPECT_EQ(rtmtl->getPlugin(), static_cast<PluginBase*>(plugin));
      ShaderSource source;
      OCLData ocl;
      EXPECT_EQ(static_cast<RTMtlInterface*>(rtmtl)->getRTMtlSource("", "r", "MaterialDescriptor", source, ocl), 1);
      // A fresh instance has a white colour, black transparency and no textures, so nothing but
      // the colour line follows the type.
      EXPECT_EQ(source.text(), "diffuse\ncolor 1.000000 1.000000 1.000000\n");
      rtmtl->release();
    }
    manager.deleteAll();
  }
}

}  // namespace

namespace {

// diffuse is the expected colour before the opacity is applied; the checks multiply it by 1 -
// transparency.
struct DiffuseSetUpCase {
  const char* what;
  const char* type;
  int linearWorkflow;
  bool alphaAsTransparency;
  int rayFlags;
  Color diffuse, transparency;
};

TEST(BRDFDiffuse, InitBSDFWithTexturesAndLinearWorkflow) {
  const float g = 2.2f;
  // color (0.5, 0.25, 1) under a texture (0, 0.5, 0) of alpha 0.5 with multiplier 1.
  const Color blended(0.25f, 0.625f, 0.5f);
  // blended works out per channel as 0.5 * 0.5 + 0 = 0.25, 0.25 * 0.5 + 0.5 = 0.625 and 1 * 0.5 +
  // 0 = 0.5.
  const DiffuseSetUpCase cases[] = {
      {"blend", "BRDFDiffuse", 0, false, 0, blended, Color(0, 0, 0)},
      {"linear workflow raises the colour to the gamma", "BRDFDiffuse", 1, false, 0,
       Color(std::pow(0.25f, g), std::pow(0.625f, g), std::pow(0.5f, g)), Color(0, 0, 0)},
      // The texture colour alone, its alpha as the opacity.
      {"alpha as transparency", "BRDFDiffuse", 0, true, 0, Color(0.0f, 0.5f, 0.0f), Color(0.5f, 0.5f, 0.5f)},
      {"sss variant", "BRDFDiffuse_forSSS", 1, false, 0,
       Color(std::pow(0.25f, g), std::pow(0.625f, g), std::pow(0.5f, g)), Color(0, 0, 0)},
      // Transparency-only rays do not look up the sss variant's colour texture.
      {"sss variant on a transparency ray", "BRDFDiffuse_forSSS", 0, false, 8, Color(0.5f, 0.25f, 1.0f),
       Color(0, 0, 0)},
      // The back colour without a texture: white and opaque.
      {"sss variant's back colour", "BRDFDiffuse_forSSS", 0, false, 0x800000, Color(1, 1, 1), Color(0, 0, 0)},
  };
  for (const DiffuseSetUpCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case keeps parameters and service settings from carrying over.
    NyraMaterialTest::RenderFixture f;
    ASSERT_NE(f.load("BRDFDiffuse"), nullptr);
    Plugin* plugin = f.make(c.type);
    ASSERT_NE(plugin, nullptr);
    auto* np = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
    auto* bsdf = static_cast<BSDFInterface*>(plugin->newInterface(EXT_BSDF));
    DefColorParam color("color", Color(0.5f, 0.25f, 1.0f));
    // A constant colour given to a texture parameter: the plug-in reads it through the texture
    // interface, alpha included.
    DefAColorParam tex("color_tex", AColor(0.0f, 0.5f, 0.0f, 0.5f));
    // The sub-surface variant has no parameter of this name. It is set there too, with 0, and must
    // leave the result alone.
    DefIntParam alpha("use_color_tex_alpha_as_transparency", c.alphaAsTransparency ? 1 : 0);
    np->setParameter(&color);
    np->setParameter(&tex);
    np->setParameter(&alpha);
    ASSERT_TRUE(f.begin(1));
    // The workflow switch and the gamma must be in place before newBSDF(), which is where the
    // colour is converted.
    f.services()->mtl.linearWorkflow = c.linearWorkflow;
    f.services()->gamma = g;
    NyraContext rc;
    rc.init(f.services(), 0);
    // Set after rc.init() and before newBSDF(), because initBSDF() chooses its colours by these
    // flags.
    rc.rayFlags = c.rayFlags;
    // The cast holds for both types, as the sub-surface sampler derives from MyDiffuseBRDF. It
    // also adjusts the address, since BSDFSampler is the second base.
    auto* s = static_cast<MyDiffuseBRDF*>(bsdf->newBSDF(rc, 0));
    ASSERT_NE(s, nullptr);
    // The sampler stores the colour already scaled by the opacity: with alpha as transparency,
    // green is 0.5 * (1 - 0.5) = 0.25.
    EXPECT_NEAR(s->diffuse.r, c.diffuse.r * (1 - c.transparency.r), 1e-6f);
    EXPECT_NEAR(s->diffuse.g, c.diffuse.g * (1 - c.transparency.g), 1e-6f);
    EXPECT_NEAR(s->diffuse.b, c.diffuse.b * (1 - c.transparency.b), 1e-6f);
    // Exact equality works because 0 and 0.5 have exact float values.
    EXPECT_EQ(s->transparency, c.transparency);
    // The sampler goes back through the interface and context that produced it, not through
    // delete.
    bsdf->deleteBSDF(rc, s);
  }
}

}  // namespace
