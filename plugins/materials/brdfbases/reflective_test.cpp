// The parameter blocks of the reflective plug-in bases, as a plug-in over the anisotropic layer
// declares them, and the members they bind.
#include "plugins/materials/brdfbases/reflective.h"

#include <gtest/gtest.h>

#include <iterator>

#include "plugins/materials/brdfbases/glass.h"

using namespace NUtils;

namespace {

class AnisoPlugin : public BRDFAnisoGlossyReflectiveBase<GlassBRDF> {
 public:
  static constexpr const char* typeName = "TestAnisoReflective";
  static constexpr PluginID pluginID = 2026121961;
  static constexpr InterfaceID mainInterface = EXT_BSDF;
  static void parameters(ParamTable<AnisoPlugin>& p) { anisoParameters(p); }
  explicit AnisoPlugin(NyraPluginDesc* desc) : BRDFAnisoGlossyReflectiveBase(desc) { bindParameters(this); }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  void initBSDF(const NyraContext&, Element*, int) override {}
};

TEST(ReflectiveBases, TheAnisotropicLayerDeclaresAllThreeBlocks) {
  struct Row {
    const char* name;
    int type;
    const char* description;
  };
  const Row rows[] = {
      {"color", paramtype_color, nullptr},
      {"color_tex", paramtype_texture, nullptr},
      {"color_tex_mult", paramtype_float, nullptr},
      {"transparency", paramtype_color, nullptr},
      {"transparency_tex", paramtype_texture, nullptr},
      {"transparency_tex_mult", paramtype_float, nullptr},
      {"cutoff", paramtype_float, nullptr},
      {"back_side", paramtype_bool, nullptr},
      {"trace_reflections", paramtype_bool, nullptr},
      {"trace_depth", paramtype_int, "The maximum reflection depth (-1 is controlled by the global options)"},
      {"reflect_exit_color", paramtype_texture, "The color to use when the maximum depth is reached"},
      {"reflect_dim_distance", paramtype_float, "How much to dim reflection as length of rays increases"},
      {"reflect_dim_distance_on", paramtype_bool, "True to enable dim distance"},
      {"reflect_dim_distance_falloff", paramtype_float, "Fall off for the dim distance"},
      {"hilightGlossiness", paramtype_float, nullptr},
      {"hilightGlossiness_tex", paramtype_texture_float, nullptr},
      {"hilightGlossiness_tex_mult", paramtype_float, nullptr},
      {"reflectionGlossiness", paramtype_float, nullptr},
      {"reflectionGlossiness_tex", paramtype_texture_float, nullptr},
      {"reflectionGlossiness_tex_mult", paramtype_float, nullptr},
      {"subdivs", paramtype_int, nullptr},
      {"glossyAsGI", paramtype_int,
       "Determines if the glossy rays are treated by Nyra as GI rays: 0 - never; 1 - only for rays that are already "
       "marked as GI rays; 2 - always"},
      {"soften_edge", paramtype_float, "Soften edge of the BRDF at light/shadow transition"},
      {"interpolation_on", paramtype_int, nullptr},
      {"imap_min_rate", paramtype_int, nullptr},
      {"imap_max_rate", paramtype_int, nullptr},
      {"imap_color_thresh", paramtype_float, nullptr},
      {"imap_norm_thresh", paramtype_float, nullptr},
      {"imap_samples", paramtype_int, nullptr},
      {"anisotropy", paramtype_texture_float, "Reflection anisotropy in the range (-1, 1)"},
      {"anisotropy_uvwgen", paramtype_object, nullptr},
      {"anisotropy_rotation", paramtype_texture_float, "Anisotropy rotation in the range [0, 1]"},
      {"fix_dark_edges", paramtype_bool,
       "true to fix dark edges with glossy reflections; only set this to false for compatibility with older "
       "versions"},
  };
  NyraParameterListDesc desc;
  declareParameters<AnisoPlugin>(desc);
  ASSERT_EQ(desc.getParamCount(), int(std::size(rows)));
  for (int k = 0; k < int(std::size(rows)); ++k) {
    const NyraParamDecl& d = desc.getParamDecl(k);
    SCOPED_TRACE(rows[k].name);
    EXPECT_EQ(d.name, rows[k].name);
    EXPECT_EQ(d.type, rows[k].type);
    EXPECT_EQ(d.count, -1);
    EXPECT_FALSE(d.hasHints);
    EXPECT_EQ(d.hasDescription, rows[k].description != nullptr);
    if (rows[k].description) {
      EXPECT_EQ(d.description, rows[k].description);
    }
  }
}

TEST(ReflectiveBases, MembersStartAtTheDefaultsAndTheMapIndexIsReset) {
  NyraParameterListDesc params;
  declareParameters<AnisoPlugin>(params);
  UserPluginDesc<AnisoPlugin> desc(&params);
  AnisoPlugin p(&desc);
  p.getParameterList()->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  EXPECT_EQ(p.traceDepth, -1);
  EXPECT_EQ(p.dimDistance, 1e18f);
  EXPECT_EQ(p.glossyAsGI, 1);
  EXPECT_EQ(p.imapSamples, 20);
  EXPECT_FLOAT_EQ(p.imapColorThresh, 0.25f);
  EXPECT_EQ(p.fixDarkEdges, 1);
  EXPECT_EQ(p.anisotropyTex, nullptr);
  // An exit colour always binds: black where the scene sets none.
  ASSERT_NE(p.exitColorTex, nullptr);
  NyraContext rc;
  EXPECT_EQ(p.glossyInputs(rc).exitColor, Color(0, 0, 0));
  p.mapIndex = 3;
  ShadingServices services;
  DMCSampler dmc;
  services.dmcSampler = &dmc;
  NyraRenderer* renderer = reinterpret_cast<NyraRenderer*>(&services);
  setShadingServices(renderer, &services);
  p.renderBegin(renderer);
  EXPECT_EQ(p.mapIndex, -1);
  EXPECT_NE(p.samplerID, 0);
  const int first = p.samplerID;
  p.renderEnd(renderer);
  p.renderBegin(renderer);
  EXPECT_NE(p.samplerID, first);  // a new id every render
  p.renderEnd(renderer);
  setShadingServices(renderer, nullptr);
}

}  // namespace
