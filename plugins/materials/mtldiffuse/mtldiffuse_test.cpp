// The diffuse material as the plug-in manager loads it: its table, its results on shadow rays and
// back faces, its render channels, the BRDF it hands out and its shader text.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include "core/render_channels.h"
#include "core/shading/channels.h"
#include "core/shading/interfaces.h"
#include "core/shading/shader_source.h"
#include "sdk/params/params.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/reflective_rows.h"
#include "tests/materials/source_texture.h"

using namespace NUtils;
using namespace NyraMaterialTest;

namespace {

// A render channel at a fixed index of the output-channel table.
struct FixedChannel : PluginBase, RenderChannelInterface {
  // The index is chosen by the test and never changes, so the expected position in the channel
  // table can be written as a plain number, such as 4 for the colour and 5 for the alpha.
  explicit FixedChannel(int index) : index(index) {}
  // The cast picks the RenderChannelInterface part of the object, because whoever asks with
  // EXT_RENDER_CHANNEL turns the returned pointer back into that type. Every other id goes to
  // PluginBase.
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RENDER_CHANNEL) return static_cast<RenderChannelInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  // Does nothing because the index is already fixed by the constructor; a registration has nothing
  // to assign.
  void registerChannel(NyraSequenceData*) override {}
  int getChannelIndex() override { return index; }
  int index;
};

// A texture of one colour and alpha.
struct ColourTexture : GreyTexture {
  // The grey of the base is a filler: colour lookups are answered by the override below from `c`,
  // whose alpha may lie outside 0 to 1 so that the clamping can be tested.
  explicit ColourTexture(const AColor& c) : GreyTexture(0.0f), c(c) {}
  AColor getTexColor(const NyraContext& rc) override {
    // Keeps the path weight as it stands during the lookup. The material puts the weight back
    // afterwards, so this copy is the one place where a test can see the scaled value.
    seenWeight = rc.rayWeight;
    return c;
  }
  AColor c;
  Color seenWeight{0.0f, 0.0f, 0.0f};
};

// Loads the plug-in by name and gives the ray a fixed direction. Parameters have to be set before
// begin(), which starts the frame in which the material uses them.
struct Diffuse : LoadedMaterial {
  Diffuse() : LoadedMaterial("MtlDiffuse") {}
  bool begin() {
    if (!LoadedMaterial::begin()) return false;
    // The ray looks down the negative z axis, against the normal (0, 0, 1) that the BRDF test
    // sets, so it meets the surface head-on.
    rc.dir = rc.viewDir = Vector(0.0f, 0.0f, -1.0f);
    return true;
  }
};

// Compares within four units in the last place, which absorbs rounding in the blends but no real
// difference. `what` names the table row in a failure, since the checks run inside loops.
void expectColor(const Color& got, float r, float g, float b, const char* what) {
  EXPECT_FLOAT_EQ(got.r, r) << what;
  EXPECT_FLOAT_EQ(got.g, g) << what;
  EXPECT_FLOAT_EQ(got.b, b) << what;
}

// Checks the description before an instance exists, then the instance itself. The row order
// matters, as the declaration is fetched by position further down.
TEST(MtlDiffuseLibrary, LoadsWithItsParameterTable) {
  RenderFixture f;
  const NyraParameterListDesc* table =
      expectLibrary(f, "MtlDiffuse", "Diffuse Material plugin for Nyra", PluginID(2004101502), EXT_MATERIAL);
  ASSERT_NE(table, nullptr);
  // The description does not announce EXT_BSDF although an instance answers it, as the loop at the
  // end of the test shows. Support has to be asked of the instance, not read from the description.
  EXPECT_FALSE(f.manager.getPluginDesc("MtlDiffuse")->supportsInterface(EXT_BSDF));
  const ParamRow rows[] = {
      {"diffuse", paramtype_color, nullptr},          {"diffuse_tex", paramtype_texture, nullptr},
      {"diffuse_tex_mult", paramtype_float, nullptr}, {"reflection", paramtype_color, nullptr},
      {"transparency", paramtype_color, nullptr},     {"render_channel_color", paramtype_object, nullptr},
      {"render_channel_alpha", paramtype_object, nullptr},
  };
  expectParamRows(*table, rows, int(std::size(rows)));
  // Positions count from 0, so 5 is render_channel_color; its object must be declared as a render
  // channel.
  EXPECT_EQ(table->getParamDecl(5).interfaceID, EXT_RENDER_CHANNEL);
  Plugin* p = f.make("MtlDiffuse");
  ASSERT_NE(p, nullptr);
  for (InterfaceID id : {EXT_MATERIAL, EXT_BSDF, EXT_NYRA_PLUGIN, EXT_RTMTL}) EXPECT_NE(p->newInterface(id), nullptr);
}

// Shadow rays and back faces are black with the transparency, and both reach the channels.
TEST(MtlDiffuse, ShadowRaysAndBackFacesPassTheTransparency) {
  // The expected alpha is one minus the transparency, held at 0 from below: 0.5 gives 1 - 0.5 =
  // 0.5, while 1.5 would give -0.5 and becomes 0. The transparency itself is expected unclamped,
  // so 1.5 stays 1.5.
  struct Case {
    const char* what;
    int rayFlags, backSide;
    Color transparency;
    float alpha;
  } const cases[] = {
      {"a shadow ray through the default", rayFlagShadow, 0, Color(0, 0, 0), 1.0f},
      {"a back face of the default is opaque black", 0, 1, Color(0, 0, 0), 1.0f},
      {"a shadow ray through a half-transparent one", rayFlagShadow, 0, Color(0.5f, 0.5f, 0.5f), 0.5f},
      {"a transparency above 1 gives no negative alpha", 0, 1, Color(1.5f, 1.5f, 1.5f), 0.0f},
  };
  for (const Case& c : cases) {
    Diffuse m;
    ASSERT_NE(m.mtl, nullptr);
    // Different indices for the two channels, so that a value stored under the wrong one is
    // noticed.
    FixedChannel colour(4), alpha(5);
    m.set(new DefColorParam("transparency", c.transparency));
    m.set(new DefPluginParam("render_channel_color", &colour));
    m.set(new DefPluginParam("render_channel_alpha", &alpha));
    ASSERT_TRUE(m.begin());
    // Asked for by alias 4 and 5 and by table index 4 and 5: the material fills the indices.
    RenderChannelFragment channels({4, 5}, {4, 5});
    m.rc.channels = &channels;
    m.rc.rayFlags = c.rayFlags;
    m.rc.backSide = c.backSide;
    // A colour that no case expects: the check for black passes only if shade() really writes the
    // colour, not if it leaves the result alone.
    m.rc.result.color = Color(9, 9, 9);
    m.mtl->shade(m.rc);
    const ShadeResult& r = m.rc.result;
    expectColor(r.color, 0, 0, 0, c.what);
    expectColor(r.transparency, c.transparency.r, c.transparency.g, c.transparency.b, c.what);
    expectColor(r.alphaTransparency, c.transparency.r, c.transparency.g, c.transparency.b, c.what);
    expectColor(r.alpha, c.alpha, c.alpha, c.alpha, c.what);
    // The alpha channel has to carry the same clamped value as the result, which is why both are
    // compared with c.alpha.
    expectColor(channels.getAt(5), c.alpha, c.alpha, c.alpha, c.what);
    EXPECT_TRUE(channels.hasAt(4)) << c.what;
    // The fragment keeps what is stored by alias apart from what is stored by table index. The
    // same numbers were requested both ways, so this shows that the material wrote by index alone.
    EXPECT_FALSE(channels.has(4) || channels.has(5)) << c.what;
  }
}

// The texture blends over `diffuse` by its clamped alpha and the multiplier, looked up with the
// path weight scaled by the multiplier; the handed-out BRDF is opaque, lit by Lambert's law and
// reflects nothing by default.
TEST(MtlDiffuse, HandedOutBRDFTakesTheBlendedColour) {
  // `diffuse` is never set, so the rows start from its default of 0.5. Half an opaque red texture
  // gives 0.5 * (1 - 0.5) + 1 * 0.5 = 0.75 in red and 0.25 in the others. An alpha of -2 counts as
  // 0 and takes nothing from the base: 0.5 + 1 = 1.5 in red. The reflection's mean is (0.5 + 0.25
  // + 0.75) / 3 = 0.5, which leaves 0.5 * 0.5 = 0.25.
  struct Case {
    const char* what;
    AColor tex;
    float mult;
    Color reflection;
    Color want;
  } const cases[] = {
      {"no texture weight", AColor(1, 0, 0, 1), 0.0f, Color(0, 0, 0), Color(0.5f, 0.5f, 0.5f)},
      {"half an opaque texture", AColor(1, 0, 0, 1), 0.5f, Color(0, 0, 0), Color(0.75f, 0.25f, 0.25f)},
      {"an alpha above 1 counts as 1", AColor(1, 0, 0, 3), 0.5f, Color(0, 0, 0), Color(0.75f, 0.25f, 0.25f)},
      {"a negative alpha counts as 0", AColor(1, 0, 0, -2), 1.0f, Color(0, 0, 0), Color(1.5f, 0.5f, 0.5f)},
      {"the reflection's mean takes its share", AColor(0, 0, 0, 0), 0.0f, Color(0.5f, 0.25f, 0.75f),
       Color(0.25f, 0.25f, 0.25f)},
  };
  for (const Case& c : cases) {
    Diffuse m;
    ASSERT_NE(m.bsdf, nullptr);
    ColourTexture tex(c.tex);
    m.set(new DefPluginParam("diffuse_tex", &tex));
    m.set(new DefRealParam("diffuse_tex_mult", c.mult));
    m.set(new DefColorParam("reflection", c.reflection));
    // A transparency that must have no effect here: the expected colours are not scaled by it, and
    // the BRDF still has to report black transparency.
    m.set(new DefColorParam("transparency", Color(0.5f, 0.5f, 0.5f)));
    ASSERT_TRUE(m.begin());
    m.rc.rayWeight = Color(0.5f, 0.5f, 0.5f);
    BSDFSampler* s = m.bsdf->newBSDF(m.rc, 0);
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_EQ(m.rc.rayWeight.r, 0.5f) << "the path weight comes back";
    // With a multiplier of 0 the lookup may be skipped altogether, so the recorded weight is
    // checked only for the rows that give the texture a share.
    if (c.mult > 0.0f) {
      EXPECT_FLOAT_EQ(tex.seenWeight.r, 0.5f * c.mult) << c.what;
    }
    // The sampler has a BRDF for the front side alone; callers must expect null for the back.
    EXPECT_EQ(s->getBRDF(bsdfSideBack), nullptr);
    BRDFSampler* brdf = s->getBRDF(bsdfSideFront);
    ASSERT_NE(brdf, nullptr);
    Color mult(1, 1, 1);
    expectColor(brdf->getDiffuseColor(mult), c.want.r, c.want.g, c.want.b, c.what);
    // The multiplier passed in comes back black: the diffuse colour lets nothing through to
    // whatever lies beneath it.
    EXPECT_TRUE(mult.isBlack());
    EXPECT_TRUE(brdf->getTransparency(m.rc).isBlack()) << c.what;
    // Lambert: the cosine of the light at 60 degrees; nothing without the diffuse flag.
    m.rc.normal = Vector(0.0f, 0.0f, 1.0f);
    // Fresh colours for each evaluation, because eval() takes the light away from both. A second
    // call with the same variables would start from black.
    Color light(2, 2, 2), orig(2, 2, 2);
    const Color lit = brdf->eval(m.rc, Vector(0.8660254f, 0.0f, 0.5f), light, orig, 1e18f, 1);
    // At 60 degrees the cosine is 0.5, so a light of 2 on a green of 0.25 gives 2 * 0.25 * 0.5 =
    // 0.25. The tolerance covers the rounded direction.
    EXPECT_NEAR(lit.g, 2.0f * c.want.g * 0.5f, 1e-6f) << c.what;
    EXPECT_TRUE(light.isBlack() && orig.isBlack());
    Color light2(2, 2, 2), orig2(2, 2, 2);
    EXPECT_TRUE(brdf->eval(m.rc, Vector(0.0f, 0.0f, 1.0f), light2, orig2, 1e18f, 2).isBlack());
    // A reflected ray is offered exactly when the reflection colour is not black. The context
    // obtained has to be released by the caller, and in the rows without reflection there is none
    // to release.
    int id = 0;
    NyraContext* child = brdf->getNewContext(m.rc, id, 1);
    EXPECT_EQ(child != nullptr, !c.reflection.isBlack()) << c.what;
    if (child) child->releaseContext();
    m.bsdf->deleteBSDF(m.rc, s);
    // Getting the same address back proves that deleteBSDF returned the element to the pool. The
    // element is then out again, so it needs the second deleteBSDF.
    EXPECT_EQ(m.bsdf->newBSDF(m.rc, 0), s) << "the pool hands the element out again";
    m.bsdf->deleteBSDF(m.rc, s);
  }
}

// begin() is deliberately not called: without a frame newBSDF must answer null instead of failing,
// and deleteBSDF must accept that null, so a caller can pair the two without a check.
TEST(MtlDiffuse, NoPoolOutsideARender) {
  Diffuse m;
  ASSERT_NE(m.bsdf, nullptr);
  NyraContext rc;
  EXPECT_EQ(m.bsdf->newBSDF(rc, 0), nullptr);
  m.bsdf->deleteBSDF(rc, nullptr);
}

// The shader text, against the texts the interactive engine expects.
TEST(MtlDiffuse, ShaderText) {
  Diffuse m;
  ASSERT_NE(m.plugin, nullptr);
  m.plugin->setName("Grey");
  // The upper word, 5, must not show up in the text. The low word 0xFFFFFFF9 read as a signed
  // 32-bit number is -7, the suffix of every variable name expected below.
  m.plugin->setInstanceID((InstanceID(5) << 32) | 0xFFFFFFF9u);  // printed as its low word, -7
  m.set(new DefColorParam("diffuse", Color(0.5f, 0.25f, 1.0f)));
  SourceFixture src;
  m.set(new DefPluginParam("diffuse_tex", &src.withSource));
  m.set(new DefRealParam("diffuse_tex_mult", 0.75f));
  ASSERT_TRUE(m.begin());
  auto* rt = static_cast<RTMtlInterface*>(m.plugin->newInterface(EXT_RTMTL));
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->getRTMtlFlags(), 0);
  // Compared character by character, so spaces, tabs and line ends count as much as the
  // statements. Only the plug-in's name and the suffix vary between instances.
  const std::string initBRDF =
      "// Initialize BRDF for plugin Grey\n"
      "int backSide_-7=backSide;\n"
      "int flipNormal_-7=(backSide_-7 && (RAY_STATE_GET_FLAG(RT_TRANSP_SHADOW)));\n"
      "float nrmMult_-7=(flipNormal_-7? -1.0f : 1.0f);\n"
      "float4 normal_-7=nrmMult_-7*normal;\n"
      "float4 gnormal_-7=nrmMult_-7*rayState->rayHitGeomNormal;\n"
      "if (flipNormal_-7) backSide_-7=!backSide_-7;\n";
  // The diffuse colour is printed with six decimals. The texture set above does not appear here;
  // it shows up in the descriptor alone.
  const std::string evalBRDF =
      "// evalBRDF for plugin Grey\n"
      "{\n"
      "  float cs=max(0.0f, dot(normal_-7, lightDir));\n"
      "  float k=cs;\n"
      "  float probReflectionSqr=2.0f*cs;\n"
      "  probReflectionSqr*=probReflectionSqr;\n"
      "  k*=probLightSqr/(probReflectionSqr+probLightSqr);\n"
      "  res=(float4)( 0.500000, 0.250000, 1.000000, 0.0f )*k*lightAmount;\n"
      "}\n";
  // The indentation is raised after the first branch and stays raised.
  const std::string traceForward =
      "// traceForward for plugin Grey\n"
      "  if (RAY_STATE_GI_DEPTH>=renderData->numGIBounces) {\n"
      "    res=false;\n"
      "  } else {\n"
      "\t  float4 rayMiscParams2 = rayState->rayMiscParams2;\n"
      "\t  int seed = (int) RAY_STATE_SEED;\n"
      "\t  int currentDepth = (int) RAY_STATE_DEPTH;\n"
      "\t  int traceIndex = (int) RAY_STATE_TRACE_INDEX;\n"
      "\t  float2 uv=nmcFast2_cl(seed, traceIndex, currentDepth, 0, prms0, prms1);\n"
      "\t  Matrix33 nm;\n"
      "\t  makeNormalMatrixM(normal_-7, &nm, rayState->rayHitEdge1);\n"
      "\t  float4 ndir=getDiffuseDir(uv.x, uv.y);\n"
      "\t  float4 dir = matPostMultVec( &nm, ndir );\n"
      "\t  makeSpawnedRay(rayState, RT_GI | RT_PATH_GI | RT_SHADED_PER_ITER, dir, 0.0f, 1e18f);\n"
      "\t  RAY_STATE_DEPTH+=1.0f;\n"
      "\t  RAY_STATE_GI_DEPTH+=1.0f;\n"
      "\t  if( dot(gnormal_-7, dir ) < 1e-6f ) {\n"
      "\t    res=false;\n"
      "\t  } else {\n"
      "\t    float probRay = 2.0f * dot( dir, normal_-7 );\n"
      "\t    rayState->rayMiscParams3.y = probRay*probRay;\n"
      "\t    rayState->rayMultResult *= (float4)( 0.500000, 0.250000, 1.000000, 0.0f );\n"
      "\t    res=true;\n"
      "\t  }\n"
      "\t}\n";
  // The texture writes the ` = tex(...)` line itself, between the material's colour and its
  // multiplier.
  const std::string descriptor =
      "diffuse\ncolor 0.500000 0.250000 1.000000\n"
      " = tex(color, MaterialDescriptor);\n"
      "bitmap_mult 0.750000\n";
  // `text` is a reference, so the strings above have to outlive the table.
  struct Case {
    const char* part;
    const char* scope;
    int answer;
    const std::string& text;
  };
  const std::string none;
  // The scope MaterialDescriptor decides alone, whatever part is asked for: evalBRDF yields the
  // descriptor there and the evaluation code under OCL. For traceForward the unknown scope Other
  // is still answered. An unsupported or null part returns 0.
  const Case cases[] = {
      {"evalBRDF", "MaterialDescriptor", 1, descriptor}, {"initBRDF", "OCL", 1, initBRDF},
      {"evalBRDF", "OCL", 1, evalBRDF},                  {"traceForward", "Other", 1, traceForward},
      {"shade", "OCL", 0, none},                         {nullptr, "OCL", 0, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part ? c.part : "(null)");
    // A new source for each request, so that the comparison sees the text of this one call.
    ShaderSource s;
    OCLData ocl;
    EXPECT_EQ(rt->getRTMtlSource(c.part, "res", c.scope, s, ocl), c.answer);
    EXPECT_EQ(s.text(), c.text);
  }
  // A texture without shader text leaves the descriptor's texture lines out.
  m.set(new DefPluginParam("diffuse_tex", &src.withoutSource));
  // A changed parameter takes effect with the next frame, so the running frame is ended and
  // another begun before the text is asked for again.
  m.f.renderer.endFrame();
  ASSERT_EQ(m.f.renderer.beginFrame(&m.f.frame), 1);
  ShaderSource s;
  OCLData ocl;
  EXPECT_EQ(rt->getRTMtlSource("", "res", "MaterialDescriptor", s, ocl), 1);
  EXPECT_EQ(s.text(), "diffuse\ncolor 0.500000 0.250000 1.000000\n");
}

}  // namespace
