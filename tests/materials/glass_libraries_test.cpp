// The glass and translucent BRDF libraries as the plug-in manager loads them: names, ids,
// descriptions and parameter tables; the glass's volume and its index; the frosted glass's
// interpolation-map decision; the set-up of the translucent BRDF.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/shading/interfaces.h"
#include "core/shading/irradiance_map.h"
#include "core/shading/shader_source.h"
#include "plugins/framework/def_float_param.h"
#include "plugins/materials/brdfbases/blinn.h"
#include "plugins/materials/brdfbases/glass.h"
#include "plugins/materials/brdfbases/reflective.h"
#include "plugins/materials/brdfbases/translucent.h"
#include "plugins/materials/brdfglass/glass_plugins.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/params.h"
#include "sdk/utils/testing/quiet_progress.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/reflective_rows.h"

namespace NyraMaterialTest {
namespace {

using namespace NUtils;

// Shared by both glass types: BRDFGlass is checked against the first 16 rows, up to `volume`, and
// BRDFGlassGlossy against all 28. A new parameter for both belongs before `glossiness` and raises
// both counts; one for the frosted glass alone goes after `volume` and raises only the larger. The
// third field is the description, null where the row gives none.
const ParamRow kGlassRows[] = {
    {"color", paramtype_color, nullptr},
    {"color_tex", paramtype_texture, nullptr},
    {"color_tex_mult", paramtype_float, nullptr},
    {"transparency", paramtype_color, nullptr},
    {"transparency_tex", paramtype_texture, nullptr},
    {"transparency_tex_mult", paramtype_float, nullptr},
    {"ior", paramtype_float,
     "IOR for the glass; this is ignored if the surface has a volume shader (the volume IOR is used)."},
    {"cutoff", paramtype_float, nullptr},
    {"affect_shadows", paramtype_bool, nullptr},
    {"affect_alpha", paramtype_int,
     "Specifies how render channels are propagated through the glass (0 - only the color channel; 1 - color and "
     "alpha; 2 - all channels"},
    {"trace_refractions", paramtype_bool, nullptr},
    {"trace_depth", paramtype_int, "The maximum refraction bounces (-1 is controlled by the global options)"},
    {"exit_color_on", paramtype_bool, nullptr},
    {"reflect_exit_color", paramtype_texture, "The color to use when the maximum depth is reached"},
    {"refract_exit_color", paramtype_texture, "The color to use when maximum depth is reached when exit_color_on is true"},
    {"volume", paramtype_object, nullptr},
    {"glossiness", paramtype_float, nullptr},
    {"glossiness_tex", paramtype_texture_float, nullptr},
    {"glossiness_tex_mult", paramtype_float, nullptr},
    {"subdivs", paramtype_int, nullptr},
    {"dispersion_on", paramtype_int, nullptr},
    {"dispersion", paramtype_float, nullptr},
    {"interpolation_on", paramtype_int, nullptr},
    {"imap_min_rate", paramtype_int, nullptr},
    {"imap_max_rate", paramtype_int, nullptr},
    {"imap_color_thresh", paramtype_float, nullptr},
    {"imap_norm_thresh", paramtype_float, nullptr},
    {"imap_samples", paramtype_int, nullptr},
};

// All 13 rows belong to BRDFSSS; the count is repeated in the Translucent test and must change
// with the table.
const ParamRow kSSSRows[] = {
    {"color", paramtype_color, nullptr},
    {"color_tex", paramtype_texture, nullptr},
    {"color_tex_mult", paramtype_float, nullptr},
    {"translucency", paramtype_color, nullptr},
    {"translucency_tex", paramtype_texture, nullptr},
    {"translucency_tex_mult", paramtype_float, nullptr},
    {"glossiness", paramtype_float, nullptr},
    {"glossiness_tex", paramtype_texture_float, nullptr},
    {"glossiness_tex_mult", paramtype_float, nullptr},
    {"subdivs", paramtype_int, nullptr},
    {"thickness", paramtype_float, nullptr},
    {"scatter_coeff", paramtype_float, nullptr},
    {"scatter_direction", paramtype_float, nullptr},
};

// What one plug-in type of a library should look like. `count` is kept apart from `rows` so that
// two types can share the start of one table.
struct TypeCase {
  const char* name;
  PluginID id;
  const ParamRow* rows;
  int count;
  // Whether an instance answers EXT_RTMTL with an interface.
  bool writesShaderSource;
};

// Loads one library from the plug-in directory, compares its descriptors with `types` by position,
// then makes an instance of each type. The expected types must therefore stand in the order in
// which the library enumerates them. A failed ASSERT returns from this helper only, not from the
// test that called it.
void expectLibrary(const char* file, const char* name, const char* description, const std::vector<TypeCase>& types) {
  RenderFixture f;
  const char* dir = std::getenv("NYRA_PLUGIN_DIR");
  // Checked before use, because building a std::string from a null pointer is undefined.
  ASSERT_NE(dir, nullptr);
  PluginLibDesc* lib = f.manager.loadLibrary((std::string(dir) + "/" + file).c_str(), &f.host, nullptr);
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getName(), name);
  EXPECT_STREQ(lib->getDescription(), description);
  DescList all;
  EXPECT_EQ(lib->enumDescs(&all), int(types.size()));
  // Both the returned count and the collected list are checked; this one is fatal since the loop
  // indexes the two vectors together.
  ASSERT_EQ(all.descs.size(), types.size());
  for (size_t i = 0; i < types.size(); ++i) {
    const TypeCase& tc = types[i];
    SCOPED_TRACE(tc.name);
    PluginDesc* desc = all.descs[i];
    EXPECT_STREQ(desc->getName(), tc.name);
    EXPECT_EQ(desc->getPluginID(), tc.id);
    EXPECT_TRUE(desc->supportsInterface(EXT_BSDF));
    EXPECT_TRUE(desc->supportsInterface(EXT_NYRA_PLUGIN));
    // The descriptor is expected to deny EXT_RTMTL for every type, even where the instance made
    // below does answer it. For BRDFGlass the two answers differ, so a caller has to ask the
    // instance.
    EXPECT_FALSE(desc->supportsInterface(EXT_RTMTL));
    // The cast relies on each descriptor being a Nyra one, as the EXT_NYRA_PLUGIN answer above
    // indicates.
    const NyraParameterListDesc& params = *static_cast<NyraPluginDesc*>(desc)->paramListDesc;
    expectParamRows(params, tc.rows, tc.count);
    Plugin* plugin = f.make(tc.name);
    ASSERT_NE(plugin, nullptr);
    EXPECT_NE(plugin->newInterface(EXT_BSDF), nullptr);
    EXPECT_EQ(plugin->newInterface(EXT_RTMTL) != nullptr, tc.writesShaderSource);
  }
}

TEST(GlassLibraries, Glass) {
  // The frosted glass comes first because the library lists it first.
  expectLibrary("nyra_BRDFGlass.so", "BRDFGlass", "Clear and frosted glass BRDFs for Nyra",
                {{"BRDFGlassGlossy", 2006130101, kGlassRows, 28, true}, {"BRDFGlass", 2004110201, kGlassRows, 16, true}});
}

TEST(GlassLibraries, Translucent) {
  expectLibrary("nyra_BRDFSSS.so", "BRDFSSS", "SSS BRDF plugin for Nyra",
                {{"BRDFSSS", 2006012301, kSSSRows, 13, false}});
}

// A glass whose volume answers EXT_VOLUMETRIC refracts with the volume's index; one whose volume
// does not is left without a volume and refracts with its own "ior".
TEST(GlassLibraries, TheVolumeGivesTheIndex) {
  // `relativeIor` is the index the sampler should end up with, and `hasVolume` whether it should
  // report a volume at all.
  struct Case {
    const char* what;
    const char* volumeType;  // null: a plug-in that is no volume
    float relativeIor;
    bool hasVolume;
  };
  const Case cases[] = {{"a volume", "VolumeFog", 2.0f, true}, {"no volume", nullptr, 1.5f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderFixture f;
    ASSERT_NE(f.load("BRDFGlass"), nullptr);
    ASSERT_NE(f.load("BRDFDiffuse"), nullptr);
    Plugin* glass = f.make("BRDFGlass");
    Plugin* other = f.make(c.volumeType ? c.volumeType : "BRDFDiffuse");
    ASSERT_NE(glass, nullptr);
    ASSERT_NE(other, nullptr);
    // The two indices differ so that the result shows which was used: 2.0 from the fog, 1.5 from
    // the glass. In the second case the 2.0 goes to a diffuse plug-in that is no volume, and must
    // have no effect.
    DefFloatParam fogIor("ior", 2.0f), ior("ior", 1.5f);
    DefPluginParam volume("volume", other);
    static_cast<NyraPluginInterface*>(other->newInterface(EXT_NYRA_PLUGIN))->setParameter(&fogIor);
    auto* np = static_cast<NyraPluginInterface*>(glass->newInterface(EXT_NYRA_PLUGIN));
    np->setParameter(&ior);
    // The plug-in is handed over as `volume` in both cases; only its answer to EXT_VOLUMETRIC
    // makes the difference.
    np->setParameter(&volume);
    ASSERT_TRUE(f.begin(1));
    auto* bsdf = static_cast<BSDFInterface*>(glass->newInterface(EXT_BSDF));
    NyraContext rc;
    rc.init(f.services(), 0);
    rc.viewDir = rc.dir = Vector(0.0f, 0.0f, -1.0f);
    rc.hasHit = true;
    // The cast is unchecked and holds only as long as BRDFGlass hands out samplers derived from
    // GlassBRDF.
    auto* s = static_cast<GlassBRDF*>(bsdf->newBSDF(rc, 0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getVolume(rc) != nullptr, c.hasVolume);
    int id = 0;
    // The child context is made before the index is read, so the value compared is the one in
    // force after a refraction ray has been set up.
    NyraContext* child = s->getNewContext(rc, id, 1);
    ASSERT_NE(child, nullptr);
    EXPECT_FLOAT_EQ(s->relativeIor, c.relativeIor);
    // The child context is released before the sampler that made it is given back.
    child->releaseContext();
    bsdf->deleteBSDF(rc, s);
  }
}

// The frosted glass decides on its interpolation map at the first frame begin of a render only.
TEST(GlassLibraries, TheInterpolationMapDecision) {
  using nyra_BRDFGlass::BRDFGlassGlossy;
  // One mix of the conditions. `wanted` is 1 when a map should be registered and 0 when not.
  struct Case {
    const char* what;
    int traceRefractions, interpolationOn;
    float glossiness;
    bool texture;
    int reflectionRefraction;
    int wanted;
  };
  // The first row meets every condition and the others vary from it. Glossiness 1.0 gives no map
  // unless a texture is set, while 0.99999 still counts as glossy.
  const Case cases[] = {
      {"all conditions", 1, 1, 0.8f, false, 1, 1},
      {"refractions not traced", 0, 1, 0.8f, false, 1, 0},
      {"interpolation off", 1, 0, 0.8f, false, 1, 0},
      {"glossiness 1 without a texture", 1, 1, 1.0f, false, 1, 0},
      {"glossiness 1 with a texture", 1, 1, 1.0f, true, 1, 1},
      {"just below the threshold", 1, 1, 0.99999f, false, 1, 1},
      {"global reflections and refractions off", 1, 1, 0.8f, false, 0, 0},
  };
  // The descriptor is built by hand instead of loading the library, which gives the test the
  // concrete class and so its `refIMap`. It keeps a pointer to `params`, so both are declared
  // outside the loop and outlive every instance.
  NyraParameterListDesc params;
  declareParameters<BRDFGlassGlossy>(params);
  UserPluginDesc<BRDFGlassGlossy> desc(&params);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderFixture f;
    ASSERT_TRUE(f.begin(1));
    // Has to be in place before `frameBegin`, where the decision is taken.
    f.services()->mtl.reflectionRefraction = c.reflectionRefraction;
    BRDFGlassGlossy glass(&desc);
    NyraPluginInterface& np = glass;
    DefIntParam trace("trace_refractions", c.traceRefractions), interpolation("interpolation_on", c.interpolationOn);
    // The texture parameter is built in each case but reaches the plug-in only where the row asks
    // for it.
    DefFloatParam glossiness("glossiness", c.glossiness), texture("glossiness_tex", 0.5f);
    np.setParameter(&trace);
    np.setParameter(&interpolation);
    np.setParameter(&glossiness);
    if (c.texture) np.setParameter(&texture);
    glass.renderBegin(&f.renderer);
    glass.frameBegin(&f.renderer);
    // A registered map has an index of 0 or more; without one the index is negative.
    EXPECT_EQ(glass.refIMap.mapIndex >= 0, c.wanted == 1);
    // Later frames of the render keep the decision whatever changed.
    DefIntParam flipped("interpolation_on", 1 - c.interpolationOn);
    // Flipping the switch would change the outcome if it were read again: the first row would lose
    // its map, and the row with interpolation off would gain one. Where another condition fails,
    // the answer is 0 either way.
    np.setParameter(&flipped);
    glass.frameBegin(&f.renderer);
    EXPECT_EQ(glass.refIMap.mapIndex >= 0, c.wanted == 1);
    // The next render decides again.
    np.setParameter(&interpolation);
    // The switch is back at the row's value, so the new render must reach the same answer as the
    // first.
    glass.renderEnd(&f.renderer);
    glass.renderBegin(&f.renderer);
    glass.frameBegin(&f.renderer);
    EXPECT_EQ(glass.refIMap.mapIndex >= 0, c.wanted == 1);
    glass.renderEnd(&f.renderer);
  }
}

}  // namespace
}  // namespace NyraMaterialTest

namespace NyraMaterialTest {
namespace {

// A glossy reflective plug-in as the reflection libraries build theirs.
class GlossyPlugin : public BRDFGlossyReflectiveBase<BlinnBSDF> {
 public:
  static constexpr const char* typeName = "TestGlossyReflective";
  static constexpr PluginID pluginID = 2026121962;
  static constexpr InterfaceID mainInterface = EXT_BSDF;
  // The table is the base's own; this class adds no parameters.
  static void parameters(ParamTable<GlossyPlugin>& p) { glossyParameters(p); }
  explicit GlossyPlugin(NyraPluginDesc* desc) : BRDFGlossyReflectiveBase(desc) { bindParameters(this); }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  // Left empty because these tests only begin and end renders and frames and never shade with the
  // plug-in.
  void initBSDF(const NyraContext&, Element*, int) override {}
};

// The log's lines equal to `line`.
int countLines(const NUtils::testing::RecordingProgressCallback& log, const std::string& line) {
  return int(std::count(log.lines.begin(), log.lines.end(), line));
}

// Each plug-in registers its map, and says so once, in a render whose first frame meets the
// conditions; a later render that registers nothing has no map under the earlier index.
TEST(GlassLibraries, InterpolationMapsAreRegisteredAndLoggedOncePerRender) {
  // Names the base class, not TestGlossyReflective, because the message comes from the code shared
  // by the reflective plug-ins.
  const std::string reflectionLine = "Registering reflection interpolation map for BRDFGlossyReflectiveBase\n";
  // Unlike the frosted glass there are two glossinesses here, one for reflections and one for
  // highlights, and either can call for a map.
  struct Case {
    const char* what;
    int traceReflections, interpolationOn;
    float reflectionGlossiness, hilightGlossiness;
    bool texture;
    int reflectionRefraction;
    bool registers;
  };
  // One glossiness below the threshold is enough: 1.0 with 0.5 registers, in either order. Two
  // values of 0.999999 count as not glossy, and a texture on the reflection glossiness registers
  // even when both numbers are 1.
  const Case cases[] = {
      {"all conditions", 1, 1, 0.8f, 0.8f, false, 1, true},
      {"reflections not traced", 0, 1, 0.8f, 0.8f, false, 1, false},
      {"interpolation off", 1, 0, 0.8f, 0.8f, false, 1, false},
      {"both glossinesses 1 without textures", 1, 1, 1.0f, 1.0f, false, 1, false},
      {"both at the threshold", 1, 1, 0.999999f, 0.999999f, false, 1, false},
      {"only the highlight glossy", 1, 1, 1.0f, 0.5f, false, 1, true},
      {"only the reflection glossy", 1, 1, 0.5f, 1.0f, false, 1, true},
      {"a glossiness texture", 1, 1, 1.0f, 1.0f, true, 1, true},
      {"global reflections and refractions off", 1, 1, 0.8f, 0.8f, false, 0, false},
  };
  NyraParameterListDesc params;
  declareParameters<GlossyPlugin>(params);
  UserPluginDesc<GlossyPlugin> desc(&params);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NUtils::testing::RecordingProgressCallback log;  // outlives the render that logs to it
    RenderFixture f;
    // Attached before the render begins, so the log catches lines from the start.
    f.sequence.progress = &log;
    ASSERT_TRUE(f.begin(1));
    f.services()->mtl.reflectionRefraction = c.reflectionRefraction;
    GlossyPlugin glossy(&desc);
    NyraPluginInterface& np = glossy;
    DefIntParam trace("trace_reflections", c.traceReflections), interpolation("interpolation_on", c.interpolationOn);
    DefFloatParam reflection("reflectionGlossiness", c.reflectionGlossiness),
        hilight("hilightGlossiness", c.hilightGlossiness), texture("reflectionGlossiness_tex", 0.5f);
    // The casts give the list one element type, as pointers to integer and float parameters do not
    // deduce to a common one.
    for (NyraPluginParameter* p : {static_cast<NyraPluginParameter*>(&trace), static_cast<NyraPluginParameter*>(&interpolation),
                                   static_cast<NyraPluginParameter*>(&reflection), static_cast<NyraPluginParameter*>(&hilight)})
      np.setParameter(p);
    if (c.texture) np.setParameter(&texture);
    glossy.renderBegin(&f.renderer);
    glossy.frameBegin(&f.renderer);
    glossy.frameBegin(&f.renderer);  // a second frame decides nothing
    // Two frames have begun by now, so a count of 1 also shows that the second frame did not
    // register again.
    EXPECT_EQ(countLines(log, reflectionLine), c.registers ? 1 : 0);
    EXPECT_EQ(glossy.refIMap.mapIndex >= 0, c.registers);
    // Saved now because the next render is expected to set the member to -1.
    const int index = glossy.refIMap.mapIndex;
    glossy.renderEnd(&f.renderer);
    // The fixture's render ends too and begins anew below, so the lookup further down asks the new
    // render for its maps and not the one that registered them.
    f.end();

    // The next render registers nothing: no index, and no map under the old one.
    DefIntParam off("interpolation_on", 0);
    np.setParameter(&off);
    ASSERT_TRUE(f.begin(1));
    glossy.renderBegin(&f.renderer);
    glossy.frameBegin(&f.renderer);
    EXPECT_EQ(glossy.refIMap.mapIndex, -1);
    NyraContext* rc = f.renderer.getContextAt(0);
    // Rows that registered nothing have index -1; the lookup then uses 0, where no map may exist
    // either.
    EXPECT_EQ(getIrradianceMap(*rc, std::max(index, 0)), nullptr);
    // The log is never cleared, so the total covers both renders: 1 + 0 where the first
    // registered, 0 + 0 elsewhere.
    EXPECT_EQ(countLines(log, reflectionLine), c.registers ? 1 : 0);
    glossy.renderEnd(&f.renderer);
  }

  // The frosted glass says so as well, under the conditions of its decision above.
  NyraParameterListDesc glassParams;
  // From here on the real frosted glass class is used, with only `interpolation_on` set. The case
  // for 1 therefore also depends on the defaults of the other parameters and of the render
  // settings meeting the conditions.
  declareParameters<nyra_BRDFGlass::BRDFGlassGlossy>(glassParams);
  UserPluginDesc<nyra_BRDFGlass::BRDFGlassGlossy> glassDesc(&glassParams);
  // `on` is both the parameter's value and the number of log lines expected: 1 gives one line over
  // two frames, 0 gives none.
  for (int on : {1, 0}) {
    SCOPED_TRACE(on);
    NUtils::testing::RecordingProgressCallback log;  // outlives the render that logs to it
    RenderFixture f;
    f.sequence.progress = &log;
    ASSERT_TRUE(f.begin(1));
    nyra_BRDFGlass::BRDFGlassGlossy glass(&glassDesc);
    DefIntParam interpolation("interpolation_on", on);
    static_cast<NyraPluginInterface&>(glass).setParameter(&interpolation);
    glass.renderBegin(&f.renderer);
    glass.frameBegin(&f.renderer);
    glass.frameBegin(&f.renderer);
    EXPECT_EQ(countLines(log, "Registering refraction interpolation map for BRDFGlassGlossy\n"), on);
    // The frosted glass must announce its map under its own name and not with the reflective
    // base's message.
    EXPECT_EQ(countLines(log, reflectionLine), 0);
    glass.renderEnd(&f.renderer);
  }
}

}  // namespace
}  // namespace NyraMaterialTest
