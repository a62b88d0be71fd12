// The layered BRDF: its library and table, the layers newBSDF stacks by the weights, what
// deleteBSDF gives back, and its shader texts.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include "core/render_channels.h"
#include "core/shading/interfaces.h"
#include "core/shading/shader_source.h"
#include "sdk/interfaces/textures.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/region/region_data.h"
#include "sdk/region/test_channels.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/reflective_rows.h"

using namespace NUtils;
using namespace NyraMaterialTest;

namespace {

// Pins the order of the parameters as well as their properties, since the rows are compared by
// index.
TEST(BRDFLayeredLibrary, LoadsWithItsParameterTable) {
  RenderFixture f;
  const NyraParameterListDesc* table =
      expectBSDFLibrary(f, "BRDFLayered", "Layered BRDF plugin for Nyra", PluginID(2005060703));
  ASSERT_NE(table, nullptr);
  const NyraParameterListDesc& p = *table;
  ASSERT_EQ(p.getParamCount(), 7);
  // A count of 0 marks the plug-in lists and -1 the single values, matching the last numbers given
  // in the plug-in's parameter table.
  const struct {
    const char* name;
    int type, count;
    InterfaceID id;
  } rows[] = {{"brdfs", paramtype_object, 0, EXT_BSDF},
              {"weights", paramtype_object, 0, EXT_TEXTURE},
              {"transparency", paramtype_color, -1, 0},
              {"transparency_tex", paramtype_texture, -1, 0},
              {"transparency_tex_mult", paramtype_float, -1, 0},
              {"additive_mode", paramtype_bool, -1, 0},
              {"channels", paramtype_object, 0, 2005101401}};
  for (int k = 0; k < 7; ++k) {
    SCOPED_TRACE(rows[k].name);
    const NyraParamDecl& d = p.getParamDecl(k);
    EXPECT_EQ(d.name, rows[k].name);
    EXPECT_EQ(d.type, rows[k].type);
    EXPECT_EQ(d.count, rows[k].count);
    // An id of 0 in a row means the parameter names no interface, so there is nothing to compare.
    if (rows[k].id) {
      EXPECT_EQ(d.interfaceID, rows[k].id);
    }
    // Only the last parameter, channels, is declared with a description.
    EXPECT_EQ(d.hasDescription, k == 6);
  }
  EXPECT_EQ(p.getParamDecl(6).description, "Render channels the result of this BRDF will be written to");
  EXPECT_EQ(p.getParamDecl(2).colorValue.color, Color(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(p.getParamDecl(4).floatValue, 1.0f);
  EXPECT_EQ(p.getParamDecl(5).intValue, 0);
}

// A BSDF plug-in whose one sampler counts what is given back and adds its colour to the result
// of its forward trace; with writesSource its plug-in answers EXT_RTMTL with a text naming the
// request ("layer <function> <var> <kind>").
struct LayerBSDF : PluginBase, BSDFInterface, RTMtlInterface {
  explicit LayerBSDF(bool writesSource = false, Color traced = Color(0, 0, 0))
      : writesSource(writesSource), sampler(traced) {}
  // traceForward adds to the result instead of replacing it, which lets the channel test tell the
  // layers' share from the colour that was there before.
  struct Sampler : BRDFSampler, BSDFSampler {
    explicit Sampler(Color traced) : traced(traced) {}
    Color getDiffuseColor(Color& m) override { return m; }
    Color getLightMult(Color& m) override { return m; }
    Color eval(const NyraContext&, const Vector&, Color&, Color&, float, int) override { return Color(0, 0, 0); }
    void traceForward(NyraContext& rc, int) override { rc.result.color += traced; }
    BRDFSampler* getBRDF(BSDFSide) override { return this; }
    Color traced;
  };
  bool writesSource;
  Sampler sampler;
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_BSDF) return static_cast<BSDFInterface*>(this);
    // Without writesSource the request falls through to the base class, and the layer then stands
    // for a BSDF that has no shader text.
    if (writesSource && id == EXT_RTMTL) return static_cast<RTMtlInterface*>(this);
    return PluginBase::newInterface(id);
  }
  int getRTMtlFlags() override { return 0; }
  void updateRTMtl(void*) override {}
  int getRTMtlSource(const char* fn, const char* var, const char* kind, ShaderSource& s, OCLData&) override {
    s.printf("layer %s %s %s\n", fn, var, kind);
    return 1;
  }
  PluginBase* getPlugin() override { return this; }
  // Hands out the same embedded sampler on each call, so nothing is allocated and deleteBSDF has
  // only to count.
  BSDFSampler* newBSDF(const NyraContext&, int) override { return &sampler; }
  void deleteBSDF(const NyraContext&, BSDFSampler* s) override {
    // Only its own sampler counts, so a sampler returned to the wrong layer shows up as a missing
    // count.
    if (s == &sampler) ++deleted;
  }
  int deleted = 0;
};

// Stands in the lists for a plug-in that lacks the interface asked for, both as a layer and as a
// render channel.
struct NotABSDF : PluginBase {};

// Holds the loaded plug-in together with the layers, weights and parameters it is given, so that
// these live as long as the test uses it.
struct Layered {
  RenderFixture f;
  Plugin* plugin = nullptr;
  NyraPluginInterface* np = nullptr;
  BSDFInterface* bsdf = nullptr;
  RTMtlInterface* source = nullptr;
  LayerBSDF a, b, c;
  NotABSDF x;
  GreyTexture quarter{0.25f};
  DefPluginListParam brdfs{"brdfs"}, weights{"weights"};
  // setParameter takes a plain pointer, so the parameters made by a test are owned here until the
  // fixture goes away.
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  NyraContext rc;

  Layered() {
    // A failed load leaves the interface pointers null; the tests assert on bsdf or source before
    // they go on.
    if (!f.load("BRDFLayered") || !(plugin = f.make("BRDFLayered"))) return;
    np = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
    bsdf = static_cast<BSDFInterface*>(plugin->newInterface(EXT_BSDF));
    source = static_cast<RTMtlInterface*>(plugin->newInterface(EXT_RTMTL));
  }
  // brdfs a, x (not a BSDF), b, c; one weight, a grey of 0.25, for a.
  void stack() {
    // The positions matter: a is 0, x is 1, b is 2 and c is 3, while the single weight has index 0
    // and so belongs to a.
    for (PluginBase* p : {static_cast<PluginBase*>(&a), static_cast<PluginBase*>(&x), static_cast<PluginBase*>(&b),
                          static_cast<PluginBase*>(&c)})
      brdfs.addPlugin(p);
    weights.addPlugin(&quarter);
    np->setParameter(&brdfs);
    np->setParameter(&weights);
  }
  // Takes ownership of p, which must come from new.
  void set(NyraPluginParameter* p) {
    params.emplace_back(p);
    np->setParameter(p);
  }
  // Parameters are set before this call, because the plug-in resolves its lists when the render
  // and the frame begin. The context is initialised only after the start has succeeded.
  bool begin() {
    if (!f.begin(1)) return false;
    rc.init(f.services(), 0);
    return true;
  }
};

// Checks how much light reaches each layer times the layer's own weight. In the stacked case a
// takes 0.25 and passes 0.75, x passes it unchanged, b takes all of it and c gets 0.
TEST(BRDFLayered, LayersPassTheLightByTheirWeights) {
  struct Case {
    const char* what;
    bool additive;
    float wa, wb, wc;  // the weights of a, b and c: the light reaching each times its weight
  } const cases[] = {
      {"a of weight 0.25 passes the rest; x, not a BSDF, passes everything; b without a weight passes nothing",
       false, 0.25f, 0.75f, 0.0f},
      {"additive: every layer receives all the light", true, 0.25f, 1.0f, 1.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Layered l;
    ASSERT_NE(l.bsdf, nullptr);
    l.stack();
    if (k.additive) l.set(new DefIntParam("additive_mode", 1));
    ASSERT_TRUE(l.begin());
    BSDFSampler* s = l.bsdf->newBSDF(l.rc, 0);
    ASSERT_NE(s, nullptr);
    auto* layered = static_cast<LayeredBSDF*>(s);
    // All four entries count as layers, including x with its null BSDF, but only the three real
    // ones give a sub-BRDF below.
    ASSERT_EQ(layered->getNumBSDFs(), 4);
    EXPECT_EQ(layered->getBSDF(1), nullptr);
    ASSERT_NE(s->getBRDF(bsdfSideFront), nullptr);
    ASSERT_EQ(layered->getNumSubBRDFs(), 3);
    const float want[3] = {k.wa, k.wb, k.wc};
    // Sub-BRDFs are numbered without x, so 0, 1 and 2 are a, b and c.
    for (int i = 0; i < 3; ++i) {
      Color w;
      layered->getSubBRDF(i, w);
      EXPECT_NEAR(w.r, want[i], 1e-6f) << i;
    }
    l.bsdf->deleteBSDF(l.rc, s);
    // Each layer gets its sampler back exactly once, c included, although no light reaches it in
    // the stacked case.
    EXPECT_EQ(l.a.deleted, 1);
    EXPECT_EQ(l.b.deleted, 1);
    EXPECT_EQ(l.c.deleted, 1);
  }
}

TEST(BRDFLayered, OnlyAFullyTransparentStackGivesNoBSDF) {
  struct Case {
    Color t;
    // True when newBSDF is expected to return null.
    bool none;
  } const cases[] = {{Color(1, 1, 1), true}, {Color(1, 0, 0), false}, {Color(0.999f, 1, 1), false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.t.r << " " << k.t.g << " " << k.t.b);
    Layered l;
    ASSERT_NE(l.bsdf, nullptr);
    l.stack();
    l.set(new DefColorParam("transparency", k.t));
    ASSERT_TRUE(l.begin());
    BSDFSampler* s = l.bsdf->newBSDF(l.rc, 0);
    EXPECT_EQ(s == nullptr, k.none);
    // Also runs with the null sampler of the first case, so deleteBSDF has to accept null.
    l.bsdf->deleteBSDF(l.rc, s);
  }
}

TEST(BRDFLayered, ShaderTexts) {
  {
    // An empty stack reports 0 and writes nothing, even for a function name it knows. No render
    // has begun here.
    Layered l;
    ASSERT_NE(l.source, nullptr);
    ShaderSource s;
    OCLData ocl;
    EXPECT_EQ(l.source->getRTMtlSource("traceForward", "res", "OCL", s, ocl), 0);  // no brdfs
    EXPECT_EQ(s.text(), "");
  }
  Layered l;
  ASSERT_NE(l.source, nullptr);
  l.stack();
  // Three different components show that each one lands in its own place in the text, and their
  // mean is 0.25.
  l.set(new DefColorParam("transparency", Color(0.5f, 0.25f, 0.0f)));
  ASSERT_TRUE(l.begin());
  // The number is part of the variable names in the text, so the expected strings are built from
  // it instead of being fixed.
  const int id = int(static_cast<NyraPlugin*>(l.np)->getInstanceID());
  const std::string P = "brdf_transpColor_" + std::to_string(id);
  // Starts from a fresh source on each call, so one request's text does not run into the next.
  auto text = [&](const char* fn) {
    ShaderSource s;
    OCLData ocl;
    EXPECT_EQ(l.source->getRTMtlSource(fn, "out", "OCL", s, ocl), 1) << fn;
    return s.text();
  };
  // The plug-in was given no name, hence the (null). No transparency texture is set, so the
  // texture lines are absent.
  const std::string transparency =
      "// Compute transparency for plugin (null)\n"
      "{\n"
      "float4 transpColor=(float4)(0.500000, 0.250000, 0.000000, 0.0f);\n"
      "out=transpColor;\n"
      "}\n";
  EXPECT_EQ(text("getTransparencyColor"), transparency);
  // The layers write no text of their own: the chain hands the path on through the three BSDF
  // layers (x, not a BSDF, is skipped) and ends with 0.
  EXPECT_EQ(text("traceForward"),
            "// Generate rays for plugin (null)\n"
            "{\n"
            "  float transpProb=(" + P + ".x+" + P + ".y+" + P + ".z)/3.0f;\n"
            "  float t=RAY_STATE_PATH_CHOOSER;\n"
            "  if (t<transpProb) {\n"
            "    RAY_STATE_PATH_CHOOSER=t/transpProb;\n"
            "    rayState->rayMultResult*=" + P + "/transpProb;\n"
            "    out=2;\n"
            "  } else {\n"
            "    RAY_STATE_PATH_CHOOSER=(t-transpProb)/(1.0f-transpProb);\n"
            "    rayState->rayMultResult*=((float4)(1.0f, 1.0f, 1.0f, 1.0f)-" + P + ")/(1.0f-transpProb);\n"
            "\t\t{\n"
            "\t\t  if (out==2) {\n"
            "\t\t\t\t{\n"
            "\t\t\t\t  if (out==2) {\n"
            "\t\t\t\t\t\t{\n"
            "\t\t\t\t\t\t  if (out==2) {\n"
            "\t\t\t\t\t\t\t\tout=0;\n"
            "\t\t\t\t\t\t  }\n"
            "\t\t\t\t\t\t}\n"
            "\t\t\t\t  }\n"
            "\t\t\t\t}\n"
            "\t\t  }\n"
            "\t\t}\n"
            "  }\n"
            "}\n");
  // Cut at the transparency part, which is the text compared above apart from the variable it
  // assigns to.
  const std::string init = text("initBRDF");
  EXPECT_EQ(init.substr(0, init.find("// Compute")),
            "// Initialize BRDF for plugin (null)\nfloat4 " + P + "=(float4) (0.f,0.f,0.f,1.f);\n");
  // The transparency must go to the stack's own variable, not to the name passed in by the caller.
  EXPECT_NE(init.find(P + "=transpColor;"), std::string::npos);
  // The temporaries live until the end of the whole expression, so the references passed to the
  // call stay valid while it runs.
  EXPECT_EQ(l.source->getRTMtlSource("unknown", "out", "OCL", *std::make_unique<ShaderSource>(), *std::make_unique<OCLData>()), 0);
}

// evalBRDF: a block per BSDF layer (x, not a BSDF, has none), the text of a layer that writes one
// inside it with the light that reaches it; initBRDF: the layers' own set-up, then the transparency.
TEST(BRDFLayered, EvalAndInitTexts) {
  Layered l;
  ASSERT_NE(l.source, nullptr);
  // The only layer here that writes shader text; l.a is a BSDF without any, so the two kinds of
  // layer can be compared.
  LayerBSDF writer(true);
  // The writer is layer 0, x is 1 and l.a is 2, which is why the expected text goes from
  // localTransp_0 to localTransp_2.
  for (PluginBase* p : {static_cast<PluginBase*>(&writer), static_cast<PluginBase*>(&l.x),
                        static_cast<PluginBase*>(&l.a)})
    l.brdfs.addPlugin(p);
  l.np->setParameter(&l.brdfs);
  ASSERT_TRUE(l.begin());
  const std::string N = std::to_string(int(static_cast<NyraPlugin*>(l.np)->getInstanceID()));
  ShaderSource s;
  OCLData ocl;
  ASSERT_EQ(l.source->getRTMtlSource("evalBRDF", "contrib", "OCL", s, ocl), 1);
  // The writer's block sets lightAmount before the layer's line and reads it back after it. The
  // block of l.a stops after the two declarations, because without shader text it has no
  // contribution to add.
  EXPECT_EQ(s.text(),
            "// BRDFLayered: Eval BRDF for plugin (null)\n"
            "{\n"
            "  float4 lightAmount_" + N + "=lightAmount;\n"
            "  float4 lorig_" + N + "=lightAmount*((float4)(1.0f, 1.0f, 1.0f, 1.0f)-brdf_transpColor_" + N + ");\n"
            "  {\n"
            "    float4 localTransp_0=(float4)(0.0f, 0.0f, 0.0f, 0.0f);\n"
            "    float4 borig_" + N + "=lorig_" + N + "*((float4)(1.0f, 1.0f, 1.0f, 1.0f)-localTransp_0);\n"
            "    float4 brdfContrib_0=(float4)(0.0f, 0.0f, 0.0f, 0.0f);\n"
            "    lightAmount=borig_" + N + ";\n"
            "\t\tlayer evalBRDF brdfContrib_0 OCL\n"
            "    borig_" + N + "=lightAmount;\n"
            "    lorig_" + N + "=(lorig_" + N + "*localTransp_0)+borig_" + N + ";\n"
            "    brdfContrib+=brdfContrib_0;\n"
            "  }\n"
            "  {\n"
            "    float4 localTransp_2=(float4)(0.0f, 0.0f, 0.0f, 0.0f);\n"
            "    float4 borig_" + N + "=lorig_" + N + "*((float4)(1.0f, 1.0f, 1.0f, 1.0f)-localTransp_2);\n"
            "  }\n"
            "  lightAmount=lightAmount_" + N + "*brdf_transpColor_" + N + "+lorig_" + N + ";\n"
            "}\n");
  // The source gathers text across calls, so it is cleared before each new comparison.
  s.clear();
  ASSERT_EQ(l.source->getRTMtlSource("initBRDF", "unused", "OCL", s, ocl), 1);
  // The two spaces in the layer's line come from the empty result name that the stack passes for
  // initBRDF. l.a writes nothing here.
  EXPECT_EQ(s.text(),
            "// Initialize BRDF for plugin (null)\n"
            "\tlayer initBRDF  OCL\n"
            "float4 brdf_transpColor_" + N + "=(float4) (0.f,0.f,0.f,1.f);\n"
            "// Compute transparency for plugin (null)\n"
            "{\n"
            "float4 transpColor=(float4)(0.000000, 0.000000, 0.000000, 0.0f);\n"
            "brdf_transpColor_" + N + "=transpColor;\n"
            "}\n");
  s.clear();
  // The function name is one the stack handles itself, which shows that the MaterialDescriptor
  // kind takes priority over it. Only the writer's line comes out, without indentation and with
  // the caller's name d passed on.
  ASSERT_EQ(l.source->getRTMtlSource("initBRDF", "d", "MaterialDescriptor", s, ocl), 1);
  EXPECT_EQ(s.text(), "layer initBRDF d MaterialDescriptor\n");
}

// A render channel plug-in of a given index in the frame buffer's channels.
struct IndexedChannel : PluginBase, RenderChannelInterface {
  explicit IndexedChannel(int index) : index(index) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RENDER_CHANNEL) return static_cast<RenderChannelInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void registerChannel(NyraSequenceData*) override {}
  int getChannelIndex() override { return index; }
  int index;
};

// The channels taken at render begin receive what the layers add to the result, in the region
// fragment of the sample; a channel the table does not name keeps its value.
TEST(BRDFLayered, WritesTheLayeredResultToItsChannels) {
  // Two channels are set up so that a write to the wrong one can be seen: only the second, at
  // index 1, is named to the plug-in.
  regiontest::TestChannel first{kElementColor, 200, "First", regiontest::TestChannel::kOwnValue};
  regiontest::TestChannel layeredOut{kElementColor, 201, "Layered", regiontest::TestChannel::kOwnValue};
  NRRegionData region;
  Table<RegionChannelCallback*> callbacks;
  callbacks.append(&first);
  callbacks.append(&layeredOut);
  // The channels and the region's size are given before the buffers are allocated, and the
  // fragment is taken after that.
  region.setChannels(callbacks);
  region.setRegion(0, 0, 2, 2);
  region.allocateBuffers();
  Fragment* fragment = region.newFragment();
  ASSERT_NE(fragment, nullptr);

  Layered l;
  ASSERT_NE(l.bsdf, nullptr);
  // The top colour differs in each component, so a mix-up of components or weights would change
  // the result.
  LayerBSDF top(false, Color(0.2f, 0.4f, 0.8f)), below(false, Color(0.4f, 0.4f, 0.4f));
  l.brdfs.addPlugin(&top);
  l.brdfs.addPlugin(&below);
  l.weights.addPlugin(&l.quarter);  // the top of weight 0.25 passes 0.75 to the one below
  l.np->setParameter(&l.brdfs);
  l.np->setParameter(&l.weights);
  // Index 1 is the place of layeredOut in the callbacks, since first was appended before it.
  IndexedChannel channel(1);
  NotABSDF notAChannel;
  DefPluginListParam channels("channels");
  // Placed ahead of the real channel to show that a plug-in without the channel interface is
  // skipped and the next one is still found.
  channels.addPlugin(&notAChannel);
  channels.addPlugin(&channel);
  l.np->setParameter(&channels);
  ASSERT_TRUE(l.begin());
  BSDFSampler* s = l.bsdf->newBSDF(l.rc, 0);
  ASSERT_NE(s, nullptr);
  BRDFSampler* brdf = s->getBRDF(bsdfSideFront);
  ASSERT_NE(brdf, nullptr);
  // The fragment has to be in the context before traceForward runs, because that is where the
  // channel values are read from below.
  l.rc.fragment = fragment;
  l.rc.result.color = Color(1.0f, 1.0f, 1.0f);  // what the point held before: not the layers'
  brdf->traceForward(l.rc, 1);
  Color got, untouched;
  fragment->getChannel(1, &got);
  fragment->getChannel(0, &untouched);
  // Red is 0.05 + 0.3 = 0.35. The starting colour of 1 must not be part of it, as the channel
  // holds only what the layers add.
  EXPECT_NEAR(got.r, 0.25f * 0.2f + 0.75f * 0.4f, 1e-6f);
  EXPECT_NEAR(got.g, 0.25f * 0.4f + 0.75f * 0.4f, 1e-6f);
  EXPECT_NEAR(got.b, 0.25f * 0.8f + 0.75f * 0.4f, 1e-6f);
  // The result itself keeps its earlier value and gains the same sum: 1 + 0.2 + 0.3 = 1.5 for
  // blue.
  EXPECT_NEAR(l.rc.result.color.b, 1.0f + 0.25f * 0.8f + 0.75f * 0.4f, 1e-6f);
  EXPECT_EQ(untouched, Color(0.0f, 0.0f, 0.0f));
  // Cleared before the fragment is deleted, so the context does not keep a pointer to it.
  l.rc.fragment = nullptr;
  l.bsdf->deleteBSDF(l.rc, s);
  region.deleteFragment(fragment);
}

}  // namespace
