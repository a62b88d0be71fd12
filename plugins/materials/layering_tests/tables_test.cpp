// The three layering libraries as the plug-in manager loads them: names, ids, descriptions and
// parameter tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/materials/layering_tests/fakes.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/plugman/plugin_manager.h"
#include "tests/materials/reflective_rows.h"

namespace layering_test {
namespace {

using NyraMaterialTest::ParamRow;

// What one library is expected to report. The rows mirror the plug-in's parameters function, so a
// parameter added, renamed or given another help text there has to be changed here as well.
struct Library {
  const char* file;
  const char* type;
  // Must hold more than 32 bits: MtlToon's id, 200808191729, is beyond their range.
  PluginID id;
  const char* description;
  std::vector<ParamRow> rows;
};

// Loads each library the way a host would, checks its descriptor, and then makes one plug-in from
// it. No parameter is set and no frame is begun, so this covers only what a plug-in offers right
// after construction.
TEST(LayeringLibraries, LoadWithTheirParameterTables) {
  const Library libraries[] = {
      {"nyra_Mtl2Sided.so",
       "Mtl2Sided",
       2006140877,
       "Material with individual front and back sides",
       {{"front", paramtype_object, "the material for the surface on the same side as the normal"},
        {"back", paramtype_object, "the material for the side that is opposite the surface normal"},
        {"translucency", paramtype_color, "translucency between front and back"},
        {"translucency_tex", paramtype_texture, "Translucency texture"},
        {"translucency_tex_mult", paramtype_float, "Multiplier for translucency texture"},
        {"force_1sided", paramtype_bool, "1 to make the sub-materials one-sided"}}},
      {"nyra_MtlAngleBlend.so",
       "MtlAngleBlend",
       2007110114,
       "A material that blends between two other materials based on angles",
       {{"mtl_one", paramtype_object, "the first material to be blended"},
        {"mtl_two", paramtype_object, "the second material to be blended"},
        {"start_angle", paramtype_float,
         "angle where blending begins ( degrees ) - anything before this will be material one only"},
        {"stop_angle", paramtype_float,
         "angle where blending ends ( degrees ) - anything after this will be material two only"},
        {"blend_function", paramtype_int,
         "The function to use to blend the materials. 0:Linear 1:Normal Distribution 2:Sigmoid 3:Gompertz 4:Cube "
         "Root 5:Cubic 6: Cubic Polynomial"},
        {"flip_view_dir", paramtype_bool,
         "If this is true we will flip the view direction prior to doing calculations on it"}}},
      {"nyra_MtlToon.so",
       "MtlToon",
       200808191729ULL,
       "A material that applies toon shading to another scene material",
       {{"base_mtl", paramtype_object, "The material that should have toon lines added to it"},
        {"lineWidth", paramtype_float, nullptr},
        {"lineWidthTex", paramtype_texture_float, nullptr},
        {"lineWidthTexMult", paramtype_float, nullptr},
        {"opacity", paramtype_float, nullptr},
        {"opacityTex", paramtype_texture_float, nullptr},
        {"opacityTexMult", paramtype_float, nullptr},
        {"distort", paramtype_float, nullptr},
        {"distortTex", paramtype_texture_float, nullptr},
        {"distortTexMult", paramtype_float, nullptr},
        {"lineColor", paramtype_color, nullptr},
        {"lineColorTex", paramtype_texture, nullptr},
        {"lineColorTexMult", paramtype_float, nullptr},
        {"zThreshold", paramtype_float, nullptr},
        {"traceBias", paramtype_float, nullptr},
        {"normalThreshold", paramtype_float, nullptr},
        {"doSecondary", paramtype_bool, nullptr},
        {"divideByDist", paramtype_bool, nullptr},
        {"doSilhouetteMult", paramtype_bool, nullptr},
        {"silhouetteMult", paramtype_float, nullptr}}},
  };
  for (const Library& l : libraries) {
    SCOPED_TRACE(l.type);
    // A fresh manager for each library, so a type found by name can only come from the library
    // just loaded.
    DefaultPluginManager manager;
    NyraPluginHost host;
    PluginLibDesc* lib = manager.loadLibrary((pluginDir() + "/" + l.file).c_str(), &host, nullptr);
    // A fatal failure leaves the whole test, so libraries later in the list are not checked after
    // one that fails to load.
    ASSERT_NE(lib, nullptr);
    EXPECT_STREQ(lib->getDescription(), l.description);
    PluginDesc* desc = manager.getPluginDesc(l.type);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->getPluginID(), l.id);
    EXPECT_TRUE(desc->supportsInterface(EXT_MATERIAL));
    // The parameter table is reached through the framework's own descriptor type. The cast is
    // unchecked and relies on the three libraries describing their plug-ins with it.
    auto* nd = static_cast<NyraPluginDesc*>(desc);
    // The number of rows is passed along with the data, as the helper receives only a bare pointer
    // to the expected rows.
    NyraMaterialTest::expectParamRows(*nd->paramListDesc, l.rows.data(), int(l.rows.size()));
    Plugin* p = manager.newPlugin(l.type, &host, 0);
    ASSERT_NE(p, nullptr);
    // No sub-material has been resolved at this point, so the plug-in has to answer EXT_BSDF
    // itself rather than forward the request.
    EXPECT_NE(p->newInterface(EXT_BSDF), nullptr);
    // Locals are destroyed in reverse order, so host goes before manager. Deleting the plug-ins
    // here means they are gone while the host they were made with still exists.
    manager.deleteAll();
  }
}

}  // namespace
}  // namespace layering_test
