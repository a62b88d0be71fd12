// The parameter blocks of the reflective plug-in bases, as a plug-in over the anisotropic layer
// declares them, and the members they bind.
#include "plugins/materials/brdfbases/reflective.h"

#include <gtest/gtest.h>

#include "core/renderer.h"
#include "plugins/materials/brdfbases/glass.h"
#include "tests/materials/reflective_rows.h"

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
  NyraParameterListDesc desc;
  declareParameters<AnisoPlugin>(desc);
  NyraMaterialTest::expectReflectiveRows(desc, NyraMaterialTest::kAnisoBlock);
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
  EXPECT_EQ(p.glossyInputs(rc, true).exitColor, Color(0, 0, 0));
  p.refIMap.mapIndex = 3;
  ShadingServices services;
  DMCSampler dmc;
  services.dmcSampler = &dmc;
  NyraPluginRenderer keyRenderer;  // the key the services are published under
  NyraRenderer* renderer = &keyRenderer;
  setShadingServices(renderer, &services);
  p.renderBegin(renderer);
  EXPECT_EQ(p.refIMap.mapIndex, -1);
  EXPECT_NE(p.samplerID, 0);
  const int first = p.samplerID;
  p.renderEnd(renderer);
  p.renderBegin(renderer);
  EXPECT_NE(p.samplerID, first);  // a new id every render
  p.renderEnd(renderer);
  setShadingServices(renderer, nullptr);
}

}  // namespace
