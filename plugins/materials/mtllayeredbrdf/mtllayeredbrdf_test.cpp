// The layered-BRDF material as the plug-in manager loads it: its table, the layered BSDF it builds
// from its list, its shading of empty lists and shadow rays, and the guard against invalid colours.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/shading/channels.h"
#include "core/shading/interfaces.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/utils/testing/quiet_progress.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/reflective_rows.h"

using namespace NUtils;
using namespace NyraMaterialTest;

namespace {

// A BRDF plug-in of one sampler: it records the flag words it is asked with and what it is given
// back; its BRDF shines with a self-illumination and lets a transparency through.
struct StubBRDF : PluginBase, BSDFInterface {
  // One object plays both roles: getBRDF returns the sampler itself for either side. Tests set
  // glow and transparency before shading; the diffuse colour and eval stay black, so what reaches
  // the result comes from those two fields.
  struct Sampler : BRDFSampler, BSDFSampler {
    Color getDiffuseColor(Color& m) override { return m = Color(0.0f, 0.0f, 0.0f); }
    Color getLightMult(Color& m) override { return m; }
    Color eval(const NyraContext&, const Vector&, Color&, Color&, float, int) override { return Color(0, 0, 0); }
    void traceForward(NyraContext&, int) override {}
    Color getTransparency(const NyraContext&) override { return transparency; }
    Color getSelfIllumination(const NyraContext&) override { return glow; }
    BRDFSampler* getBRDF(BSDFSide) override { return this; }
    Color glow{0.0f, 0.0f, 0.0f}, transparency{0.0f, 0.0f, 0.0f};
  } sampler;
  PluginInterface* newInterface(InterfaceID id) override {
    // The explicit cast picks the BSDFInterface base of a class with two bases, which is the type
    // the material casts the returned pointer back to.
    if (id == EXT_BSDF) return static_cast<BSDFInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  BSDFSampler* newBSDF(const NyraContext&, int flags) override {
    // Recorded before the choice below, so a stub that returns null still shows that it was asked.
    askedFlags.push_back(flags);
    return givesSampler ? &sampler : nullptr;
  }
  void deleteBSDF(const NyraContext&, BSDFSampler* s) override { givenBack.push_back(s); }
  bool givesSampler = true;
  std::vector<int> askedFlags;
  std::vector<BSDFSampler*> givenBack;
};

// A plug-in that answers no BSDF.
struct NotABRDF : PluginBase {};

// Drives one material through its life: construct, set parameters with layers and sides, call
// begin, then use bsdf or mtl with rc. Parameters must come before begin, because the material
// sizes its layer array from the list when the frame begins.
struct Layered {
  // Members are destroyed in reverse order of declaration, so this has to stay above f.
  NUtils::testing::RecordingProgressCallback log;  // outlives the render's last message
  RenderFixture f;
  Plugin* plugin = nullptr;
  NyraPluginInterface* np = nullptr;
  MaterialInterface* mtl = nullptr;
  BSDFInterface* bsdf = nullptr;
  DefPluginListParam list{"brdfs"};
  std::unique_ptr<DefIntParam> doubleSided;
  NyraContext rc;

  Layered() {
    // A failed load leaves the interface pointers null, which is why tests assert on bsdf or mtl
    // before using them.
    if (!f.load("MtlLayeredBRDF") || !(plugin = f.make("MtlLayeredBRDF"))) return;
    plugin->setName("stack");
    np = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
    mtl = static_cast<MaterialInterface*>(plugin->newInterface(EXT_MATERIAL));
    bsdf = static_cast<BSDFInterface*>(plugin->newInterface(EXT_BSDF));
  }
  void layers(const std::vector<PluginBase*>& plugins) {
    for (PluginBase* p : plugins) list.addPlugin(p);
    np->setParameter(&list);
  }
  void sides(int v) {
    doubleSided = std::make_unique<DefIntParam>("double_sided", v);
    np->setParameter(doubleSided.get());
  }
  bool begin() {
    // Attached before the frame begins, so messages posted during the start are recorded too.
    f.sequence.progress = &log;
    if (!f.begin(1)) return false;
    rc.init(f.services(), 0);
    rc.hasHit = true;
    return true;
  }
  // Valid only for samplers that came from the material's own newBSDF, which returns a layered
  // element as its BSDFSampler base.
  LayeredBSDF* layered(BSDFSampler* s) { return static_cast<LayeredBSDF*>(s); }
  // The invalid-colour reports posted, with their levels.
  std::vector<std::pair<std::string, int>> reports() const {
    std::vector<std::pair<std::string, int>> r;
    // Lines and levels are parallel arrays, so one index pairs them. Searching backwards from
    // position 0 matches the prefix only at the start of a line.
    for (size_t i = 0; i < log.lines.size(); ++i)
      if (log.lines[i].rfind("Material ", 0) == 0) r.emplace_back(log.lines[i], log.levels[i]);
    return r;
  }
};

TEST(MtlLayeredBRDFLibrary, LoadsWithItsParameterTable) {
  RenderFixture f;
  const NyraParameterListDesc* table = expectLibrary(f, "MtlLayeredBRDF", "Layered BRDFs material plugin for Nyra",
                                                     PluginID(2004102130), EXT_MATERIAL);
  ASSERT_NE(table, nullptr);
  // The descriptor does not list EXT_BSDF although the instance hands that interface out at the
  // end of this test, so the descriptor alone does not tell whether the material can serve as a
  // BSDF.
  EXPECT_FALSE(f.manager.getPluginDesc("MtlLayeredBRDF")->supportsInterface(EXT_BSDF));
  const ParamRow rows[] = {
      {"brdfs", paramtype_object, nullptr, 0},
      {"double_sided", paramtype_bool, "1 to make the material double-sided"},
  };
  expectParamRows(*table, rows, int(std::size(rows)));
  EXPECT_EQ(table->getParamDecl(0).interfaceID, EXT_BSDF);
  EXPECT_EQ(table->getParamDecl(1).intValue, 1);
  Plugin* p = f.make("MtlLayeredBRDF");
  ASSERT_NE(p, nullptr);
  for (InterfaceID id : {EXT_MATERIAL, EXT_BSDF, EXT_NYRA_PLUGIN}) EXPECT_NE(p->newInterface(id), nullptr);
}

TEST(MtlLayeredBRDF, LayersInListOrderWithTheSidesFlag) {
  // Each row builds a fresh material and follows a caller's flag word to the word the layers
  // receive. With -1 the parameter is never set, so the table's default of 1 applies.
  struct Case {
    const char* what;
    int doubleSided;  // -1: the default
    int callerFlags;
    int layerFlags;
  } const cases[] = {
      {"double-sided by default: the caller's flags", -1, 0, 0},
      {"double-sided keeps bit 0 as given", 1, 1, 1},
      {"one-sided sets bit 0 and keeps the others", 0, 6, 7},
      {"one-sided with bit 0 already set", 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layered m;
    ASSERT_NE(m.bsdf, nullptr);
    StubBRDF first, second, silent;
    NotABRDF other;
    silent.givesSampler = false;
    // The two working layers sit at the ends with both kinds of empty layer between them. A stack
    // that dropped empty entries would hold two layers and put second at index 1 instead of 3.
    m.layers({&first, &other, &silent, &second});
    if (c.doubleSided >= 0) m.sides(c.doubleSided);
    ASSERT_TRUE(m.begin());
    BSDFSampler* s = m.bsdf->newBSDF(m.rc, c.callerFlags);
    ASSERT_NE(s, nullptr);
    LayeredBSDF* l = m.layered(s);
    ASSERT_EQ(l->getNumBSDFs(), 4);
    EXPECT_EQ(l->getBSDF(0), static_cast<BSDFSampler*>(&first.sampler));
    EXPECT_EQ(l->getBSDF(1), nullptr) << "not a BSDF: an empty layer";
    EXPECT_EQ(l->getBSDF(2), nullptr) << "no sampler: a null layer";
    EXPECT_EQ(l->getBSDF(3), static_cast<BSDFSampler*>(&second.sampler));
    // Comparing whole vectors also proves that each layer was asked exactly once, including the
    // one that gave no sampler.
    for (const StubBRDF* b : {&first, &silent, &second}) EXPECT_EQ(b->askedFlags, std::vector<int>{c.layerFlags});
    m.bsdf->deleteBSDF(m.rc, s);
    EXPECT_EQ(first.givenBack, std::vector<BSDFSampler*>{&first.sampler});
    EXPECT_EQ(second.givenBack, std::vector<BSDFSampler*>{&second.sampler});
    // A null sampler is not given back, so a layer's deleteBSDF sees only what its newBSDF really
    // returned.
    EXPECT_TRUE(silent.givenBack.empty());
    // The pool hands the element out again.
    EXPECT_EQ(m.bsdf->newBSDF(m.rc, c.callerFlags), s);
    m.bsdf->deleteBSDF(m.rc, s);
  }
}

TEST(MtlLayeredBRDF, ShadeAsksWithTheSidesFlag) {
  for (int sided : {0, 1}) {
    SCOPED_TRACE(sided);
    Layered m;
    ASSERT_NE(m.mtl, nullptr);
    StubBRDF layer;
    m.layers({&layer});
    m.sides(sided);
    ASSERT_TRUE(m.begin());
    m.mtl->shade(m.rc);
    // With sided 0 the layer sees 1, and with sided 1 it sees 0, since shade starts from a word
    // with no other bits set.
    EXPECT_EQ(layer.askedFlags, std::vector<int>{sided ? 0 : 1});
    // shade returns its element before it ends, so the one sampler taken is already back here.
    EXPECT_EQ(layer.givenBack.size(), 1u);
  }
}

TEST(MtlLayeredBRDF, EmptyListShadesOpaqueBlackAndOutsideAFrameNothing) {
  Layered m;
  ASSERT_NE(m.mtl, nullptr);
  NyraContext none;
  EXPECT_EQ(m.bsdf->newBSDF(none, 0), nullptr) << "no pool before frame begin";
  // No list was ever set, so the material counts zero layers and shade takes its early return
  // without building a BSDF.
  ASSERT_TRUE(m.begin());
  RenderChannelFragment channels({channelReflection});
  // The channel starts at 0.5 and the result colours at 0.3, so black afterwards can only come
  // from shade clearing them.
  channels.store(channelReflection, Color(0.5f, 0.5f, 0.5f));
  m.rc.channels = &channels;
  m.rc.result.color = m.rc.result.transparency = m.rc.result.alphaTransparency = Color(0.3f, 0.3f, 0.3f);
  m.mtl->shade(m.rc);
  const ShadeResult& r = m.rc.result;
  for (const Color& c : {r.color, r.transparency, r.alphaTransparency}) EXPECT_TRUE(c.isBlack());
  EXPECT_EQ(r.alpha.r, 1.0f);
  EXPECT_EQ(r.alpha.b, 1.0f);
  EXPECT_TRUE(channels.get(channelReflection).isBlack()) << "the channels are told the result was cleared";
}

TEST(MtlLayeredBRDF, ShadowRaysTakeTheStacksTransparency) {
  Layered m;
  StubBRDF layer;
  layer.sampler.transparency = Color(0.25f, 0.5f, 1.0f);
  // A bright glow that must not show: if the shadow branch evaluated light, the colour would not
  // be black. The result's colour starts white below for the same reason, as shade has to write
  // the black itself.
  layer.sampler.glow = Color(9.0f, 9.0f, 9.0f);
  m.layers({&layer});
  ASSERT_TRUE(m.begin());
  m.rc.rayFlags = rayFlagShadow;
  m.rc.result.color = Color(1.0f, 1.0f, 1.0f);
  m.mtl->shade(m.rc);
  const ShadeResult& r = m.rc.result;
  EXPECT_TRUE(r.color.isBlack());
  // With a single layer the stack's transparency equals the layer's own, and alpha is its
  // complement: 1 - 0.25 = 0.75 in red and 1 - 1 = 0 in blue.
  EXPECT_FLOAT_EQ(r.transparency.r, 0.25f);
  EXPECT_FLOAT_EQ(r.transparency.g, 0.5f);
  EXPECT_FLOAT_EQ(r.alphaTransparency.b, 1.0f);
  EXPECT_FLOAT_EQ(r.alpha.r, 0.75f);
  EXPECT_FLOAT_EQ(r.alpha.b, 0.0f);
}

TEST(MtlLayeredBRDF, InvalidColoursBecomeZeroAndAreReportedOncePerFrame) {
  Layered m;
  StubBRDF layer;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Two bad components around a valid one show that the guard replaces components singly: green
  // keeps its 0.5.
  layer.sampler.glow = Color(nan, 0.5f, -inf);
  m.layers({&layer});
  ASSERT_TRUE(m.begin());
  // Both passes produce the same bad colour within one frame; each result must be repaired, but
  // only the first is reported.
  for (int i = 0; i < 2; ++i) {
    // shade adds to the colour already there, so without this reset the green of the first pass
    // could carry over and read 1.0 instead of 0.5.
    m.rc.result.color = Color(0.0f, 0.0f, 0.0f);
    m.mtl->shade(m.rc);
    EXPECT_EQ(m.rc.result.color.r, 0.0f);
    EXPECT_FLOAT_EQ(m.rc.result.color.g, 0.5f);
    EXPECT_EQ(m.rc.result.color.b, 0.0f);
  }
  ASSERT_EQ(m.reports().size(), 1u);
  // The text carries the colour as it was before the replacement, with nan and -inf still visible.
  EXPECT_EQ(m.reports()[0].first, "Material \"stack\" produced overbright or invalid color (rgb=nan 0.500000 -inf).\n");
  EXPECT_EQ(m.reports()[0].second, 19998);
  // The next frame reports again; a valid colour is left alone.
  m.f.renderer.endFrame();
  // Ending and beginning a frame runs the material's frameEnd and frameBegin, which rebuild the
  // layers and pools and let the guard report anew.
  ASSERT_EQ(m.f.renderer.beginFrame(&m.f.frame), 1);
  m.mtl->shade(m.rc);
  EXPECT_EQ(m.reports().size(), 2u);
  // Red lies above 1 but is finite: it must pass unchanged and leave the report count at 2.
  layer.sampler.glow = Color(2.0f, 0.5f, 0.0f);
  m.rc.result.color = Color(0.0f, 0.0f, 0.0f);
  m.mtl->shade(m.rc);
  EXPECT_FLOAT_EQ(m.rc.result.color.r, 2.0f);
  EXPECT_EQ(m.reports().size(), 2u);
}

}  // namespace
