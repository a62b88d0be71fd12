// The standard material's text for the interactive engine, as the loaded library writes it after
// frame begin: the material description, the three OpenCL sections and the getters.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/shading/interfaces.h"
#include "core/shading/shader_source.h"
#include "sdk/params/params.h"
#include "tests/materials/glossy_lobe_source.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/source_texture.h"

using namespace NUtils;
using namespace NyraMaterialTest;

namespace {

// A source texture of a colour and a float of its own that counts its evaluations and the ones
// made at a context outside a render.
struct ValueTexture : SourceTexture {
  // The flag tells the base class whether to write text; colour and value are what an evaluation
  // returns. The two are independent, so a texture without text can still supply a number to the
  // material.
  ValueTexture(const AColor& c, float f, bool writesSource) : SourceTexture(writesSource), colour(c), value(f) {}
  AColor getTexColor(const NyraContext& rc) override {
    count(rc);
    return colour;
  }
  float getTexFloat(const NyraContext& rc) override {
    count(rc);
    return value;
  }
  // Both getters pass through here before they return, so calls is the sum of colour and float
  // evaluations. When unboundCalls equals calls, no evaluation was made at a context that had
  // render services.
  void count(const NyraContext& rc) {
    ++calls;
    if (!rc.services) ++unboundCalls;
  }
  AColor colour;
  float value;
  int calls = 0, unboundCalls = 0;
};

// One instance of the material named "mtl" with the instance id given, begun for a frame.
struct Mtl {
  // Members are destroyed in reverse order, so the fixture outlives the parameters and the two
  // textures declared below it.
  RenderFixture f;
  Plugin* plugin = nullptr;
  // np takes the parameters and source answers the text requests. Both stay null when the
  // constructor returns early.
  NyraPluginInterface* np = nullptr;
  RTMtlInterface* source = nullptr;
  // Owns what set() is given. The material receives only the raw pointer, so the parameters are
  // kept here for as long as this object lives.
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  // tex writes text and silentTex writes none, so a case can attach a texture and still expect its
  // lines to be absent.
  SourceTexture tex{true}, silentTex{false};

  // A failed load or make leaves source null. The tests therefore assert on source before they
  // call a setter, because set() uses np unchecked. The default id 7 is the suffix of the names in
  // the expected texts, as in diffuseColor_7.
  explicit Mtl(InstanceID id = 7) {
    if (!f.load("BRDFNyraMtl") || !(plugin = f.make("BRDFNyraMtl"))) return;
    plugin->setName("mtl");
    plugin->setInstanceID(id);
    np = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
    source = static_cast<RTMtlInterface*>(plugin->newInterface(EXT_RTMTL));
  }
  // Takes ownership of p before passing it on, and returns the object so that calls chain. The
  // tests call the setters before frame begin and ask for text after it, so the expected texts
  // show the values as prepared for the frame.
  Mtl& set(NyraPluginParameter* p) {
    params.emplace_back(p);
    np->setParameter(p);
    return *this;
  }
  Mtl& integer(const char* name, int v) { return set(new DefIntParam(name, v)); }
  Mtl& real(const char* name, double v) { return set(new DefRealParam(name, v)); }
  Mtl& color(const char* name, const Color& c) { return set(new DefAColorParam(name, AColor(c, 1.0f))); }
  Mtl& object(const char* name, PluginBase* p) { return set(new DefPluginParam(name, p)); }
  // The text of a request, and its answer.
  std::string text(const char* fn, const char* var, const char* kind, int& answer) {
    // Each request starts with an empty source and fresh OCL data, so the returned string holds
    // this answer alone and nothing from an earlier request.
    ShaderSource s;
    OCLData ocl;
    answer = source->getRTMtlSource(fn, var, kind, s, ocl);
    return s.text();
  }
};

using MtlSetup = std::function<void(Mtl&)>;
using Edits = std::vector<std::pair<std::string, std::string>>;

// base with each edit's first text replaced by its second; each first text must occur once.
std::string edited(std::string base, const Edits& edits) {
  // Edits run in order, each on the result of the one before. A later search text is therefore
  // also matched against text that an earlier edit put in, and must be unique there too.
  for (const auto& [from, to] : edits) {
    const size_t at = base.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // EXPECT does not stop the function, and replace() at npos would throw, so a missing text is
    // reported and skipped. The remaining edits still apply and the caller's comparison still
    // shows the difference.
    if (at == std::string::npos) continue;
    // A second match would make the edit ambiguous: only the first is replaced, and the expected
    // text could be wrong without a hint why. Searching from at + 1 also finds an overlapping
    // match.
    EXPECT_EQ(base.find(from, at + 1), std::string::npos) << from;
    base.replace(at, from.size(), to);
  }
  return base;
}

// The source kind alone selects this text: with "MaterialDescriptor", noSuchFunction gets the same
// lines and the answer 1 as initBRDF does. With the kind "Kernel" an unknown function name gets no
// text and the answer 0.
TEST(BRDFNyraMtlSource, MaterialDescriptor) {
  // The description with default parameters, which other cases edit. The fourth number of
  // refraction_exitcolor tells whether the exit colour is in use: -1 here, and 0 in the case that
  // switches refract_exit_color_on.
  const std::string plain =
      "lock_glossiness 1\n"
      "affect_shadows 0\n"
      "double_sided 1\n"
      "reflect_on_backside 0\n"
      "clamp_colors 1\n"
      "brdf_type 1\n"
      "fix_dark_edges 1\n"
      "treat_glossy_as_diffuse 1\n"
      "reflection_fresnel 0\n"
      "reflection_maxdepth 5\n"
      "refraction_maxdepth 5\n"
      "refraction_exitcolor 0.000000,0.000000,0.000000,-1.000000\n";
  // setup runs on a new material before frame begin, and text is the whole expected answer, so an
  // extra or misplaced line fails a case as much as a missing one.
  struct Case {
    const char* what;
    MtlSetup setup;
    const char* function;
    std::string text;
  } const cases[] = {
      {"defaults: no texture writes text, the fog is white", [](Mtl&) {}, "initBRDF", plain},
      {"written for the descriptor whatever the function", [](Mtl&) {}, "noSuchFunction", plain},
      {"every texture with text, the glossiness locked, with fog; the textured opacity drops the refraction index "
       "but not the Fresnel index locked to it",
       [](Mtl& m) {
         // One texture serves all eight parameters, so its text cannot show which parameter was
         // asked. What the expected text proves is the order of the labels and whether each was
         // asked for a colour or a float.
         for (const char* p : {"opacity", "diffuse", "reflect", "refract", "reflect_glossiness", "refract_glossiness",
                               "hilight_glossiness", "refract_ior"})
           m.object(p, &m.tex);
         // The fog colour is expected exactly as set, with the unit scale switched off. The
         // default white fog writes no fog lines at all, so any case that expects them has to
         // change the colour.
         m.color("fog_color", Color(0.5f, 0.25f, 1.0f)).integer("fog_unit_scale_on", 0);
         // Type 2 only changes the brdf_type line here, since the description passes glossiness
         // textures on as they are. The conversion to an exponent or a roughness belongs to the
         // text of initBRDF.
         m.integer("fresnel", 1).integer("brdf_type", 2).integer("refract_exit_color_on", 1);
         // The exit colour takes 0 as its fourth number once it is switched on. Only the
         // reflection depth is changed, so reflection_maxdepth 3 beside refraction_maxdepth 5
         // shows that the two limits are written separately.
         m.color("refract_exit_color", Color(0.25f, 0.5f, 0.75f)).integer("reflect_depth", 3);
       },
       "initBRDF",
       "opacity\n = tex(float, MaterialDescriptor);\n"
       "diffuse\n = tex(color, MaterialDescriptor);\n"
       "reflection\n = tex(color, MaterialDescriptor);\n"
       "refraction\n = tex(color, MaterialDescriptor);\n"
       "reflection_glossiness\n = tex(float, MaterialDescriptor);\n"
       "refraction_glossiness\n = tex(float, MaterialDescriptor);\n"
       "lock_glossiness 1\n"
       "affect_shadows 0\n"
       "double_sided 1\n"
       "reflect_on_backside 0\n"
       "clamp_colors 1\n"
       "brdf_type 2\n"
       "fix_dark_edges 1\n"
       "treat_glossy_as_diffuse 1\n"
       "hilight_glossiness\n = tex(float, MaterialDescriptor);\n"
       "reflection_fresnel 1\n"
       "reflection_ior\n = tex(float, MaterialDescriptor);\n"
       "reflection_maxdepth 3\n"
       "refraction_maxdepth 5\n"
       "refraction_exitcolor 0.250000,0.500000,0.750000,0.000000\n"
       "fog\n"
       "color 0.500000 0.250000 1.000000\n"},
      {"the locked highlight announces the reflection glossiness, never its own",
       [](Mtl& m) { m.object("reflect_glossiness", &m.tex).object("hilight_glossiness", &m.silentTex); }, "initBRDF",
       edited(plain, {{"lock_glossiness 1\n", "reflection_glossiness\n = tex(float, MaterialDescriptor);\n"
                                              "lock_glossiness 1\n"},
                      {"treat_glossy_as_diffuse 1\n",
                       "treat_glossy_as_diffuse 1\nhilight_glossiness\n = tex(float, MaterialDescriptor);\n"}})},
      {"unlocked, the highlight texture; textures without text are left out",
       [](Mtl& m) {
         // The silent texture on the reflection glossiness and the diffuse must leave no label
         // behind, while the unlocked highlight still gets its own line from tex.
         m.object("reflect_glossiness", &m.silentTex).object("hilight_glossiness", &m.tex);
         m.object("diffuse", &m.silentTex).integer("hilight_glossiness_lock", 0);
         // Together with the open lock, these turn over each of the four switches written in a
         // row, so a switch that kept its default would show up in the comparison.
         m.integer("option_double_sided", 0).integer("option_reflect_on_back", 1).integer("refract_affect_shadows", 1);
         // The value 2 for glossy rays shows that treat_glossy_as_diffuse carries the number
         // itself and is not reduced to 0 or 1.
         m.integer("option_fix_dark_edges", 0).integer("option_glossy_rays_as_gi", 2).integer("brdf_type", 0);
       },
       "initBRDF",
       edited(plain, {{"lock_glossiness 1\naffect_shadows 0\ndouble_sided 1\nreflect_on_backside 0\n",
                       "lock_glossiness 0\naffect_shadows 1\ndouble_sided 0\nreflect_on_backside 1\n"},
                      {"brdf_type 1\nfix_dark_edges 1\ntreat_glossy_as_diffuse 1\n",
                       "brdf_type 0\nfix_dark_edges 0\ntreat_glossy_as_diffuse 2\n"
                       "hilight_glossiness\n = tex(float, MaterialDescriptor);\n"}})},
      {"the locked Fresnel index is the refraction index's texture",
       [](Mtl& m) { m.object("refract_ior", &m.tex).object("fresnel_ior", &m.silentTex); }, "initBRDF",
       edited(plain, {{"reflection_fresnel 0\n", "reflection_fresnel 0\nreflection_ior\n = tex(float, "
                                                 "MaterialDescriptor);\nrefraction_ior\n = tex(float, "
                                                 "MaterialDescriptor);\n"}})},
      {"a frame without the refraction index leaves it out",
       [](Mtl& m) { m.object("refract_ior", &m.tex).integer("opacity", 1).integer("fresnel_ior_lock", 0); },
       "initBRDF", plain},
      {"a black fog is written as prepared",
       [](Mtl& m) { m.color("fog_color", Color(0.0f, 0.0f, 0.0f)); }, "initBRDF",
       plain + "fog\ncolor 0.000000 0.000000 0.000000\n"},
  };
  // A new material for each case keeps the parameters of one case out of the next. The scoped
  // trace adds the case's description to any failure, including those raised inside text().
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mtl m;
    // ASSERT returns from the whole test, so a library that fails to load ends the loop here,
    // before setup could reach the null np.
    ASSERT_NE(m.source, nullptr);
    c.setup(m);
    ASSERT_TRUE(m.f.begin(1));
    int answer = 0;
    // The variable name "r" is passed but has no place in the expected text: a description
    // consists of labels and values and assigns nothing.
    EXPECT_EQ(m.text(c.function, "r", "MaterialDescriptor", answer), c.text);
    EXPECT_EQ(answer, 1);
  }
}

// initBRDF of instance 7 of the Blinn model with the defaults, asked with the source kind "Kernel".
const std::string kInit =
    "// Initialize BRDF for plugin mtl\n"
    "float4 diffuseColor_7=(float4)(0.5f, 0.5f, 0.5f, 0.0f);\n"
    "float4 reflectionColor_7 = (float4)(0.f,0.f,0.f,0.f);\n"
    "float4 refractionColor_7 = (float4)(0.f,0.f,0.f,0.f);\n"
    "float traceReflection_7 = 1.0f; // TODO: set from the material properties\n"
    "float4 refractNormal_7;\n"
    "float ior_7=1.6f;\n"
    "ior_7=1.600000f;\n"
    "float fresnelIOR_7 = ior_7;\n"
    "refractionColor_7 = (float4)(0.000000f, 0.000000f, 0.000000f, 0.0f );\n"
    "if (renderData->linearWorkflow) {\n"
    "  float gamma=2.2f;\n"
    "  pow_color(&diffuseColor_7, gamma);\n"
    "  pow_color(&reflectionColor_7, gamma);\n"
    "  pow_color(&refractionColor_7, gamma);\n"
    "}\n"
    "  {\n"
    "    float fmax=checkRayFlag(rayState, RT_GI)? 0.95f : 1.0f;\n"
    "    clamp_color(&diffuseColor_7, fmax);\n"
    "    clamp_color(&reflectionColor_7, fmax);\n"
    "    clamp_color(&refractionColor_7, fmax);\n"
    "  }\n"
    "int backSide_7=backSide;\n"
    "int hasRefraction_7=max(refractionColor_7.x, max(refractionColor_7.y, refractionColor_7.z))>1e-6f;\n"
    "int doubleSided_7=(1 && !hasRefraction_7);\n"
    "int realBack_7=backSide_7;\n"
    "int flipNormal_7=(backSide_7 && (RAY_STATE_GET_FLAG(RT_TRANSP_SHADOW) || doubleSided_7));\n"
    "float nrmMult_7=(flipNormal_7? -1.0f : 1.0f);\n"
    "float4 normal_7=nrmMult_7*normal;\n"
    "float4 gnormal_7=nrmMult_7*rayState->rayHitGeomNormal;\n"
    "if (flipNormal_7) backSide_7=!backSide_7;\n"
    "float hilightGlossiness_7=-1.0f;\n"
    "float reflectGlossiness_7=-1.0f;\n"
    "hilightGlossiness_7=reflectGlossiness_7;\n"
    "float4 refractDir_7;\n"
    "int internalReflection_7=false;\n"
    "float fresnelCoeff_7=1.0f;\n"
    "if (hasRefraction_7 || 0!=0) {\n"
    "  refractDir_7=getRefractDir(viewDir, normal_7, ior_7, &internalReflection_7);\n"
    "} else {\n"
    "  internalReflection_7=false;\n"
    "  refractDir_7=-normal_7;\n"
    "}\n"
    "if (internalReflection_7) {\n"
    "  reflectionColor_7=refractionColor_7;\n"
    "  refractionColor_7=(float4)(0.0f, 0.0f, 0.0f, 0.0f);\n"
    "  reflectGlossiness_7=-1.0f;\n"
    "  hilightGlossiness_7=-1.0f;\n"
    "} else {\n"
    "  if (backSide_7 && 0==0) fresnelCoeff_7=0.0f;\n"
    "  else if (0) {\n"
    "    fresnelCoeff_7=getFresnel(viewDir, normal_7, refractDir_7, fresnelIOR_7);\n"
    "  }\n"
    "}\n"
    "reflectionColor_7*=fresnelCoeff_7;\n"
    "float4 ones_7=(float4)(1.f,1.f,1.f,0.f);\n"
    "refractionColor_7 *= (ones_7-reflectionColor_7);\n"
    "diffuseColor_7 *= (ones_7-reflectionColor_7-refractionColor_7);\n";

// Each case states only how its text departs from kInit, the defaults of the Blinn model.
// Glossiness textures are asked with the request's own kind, "Kernel", whereas colours and the
// Fresnel index are asked with "OCL", and the expected lines keep that difference.
TEST(BRDFNyraMtlSource, InitBRDF) {
  // A glossiness within 1e-6 of 1 becomes -1, the mark of a perfect mirror that the later sections
  // test for. This also keeps the exponent formula from dividing by zero. The else block is left
  // open here, and exponent or roughness closes it.
  const std::string reflectGloss = "\treflectGlossiness_7 = tex(float, Kernel);\n"
                                   "if (reflectGlossiness_7>1.0f-1e-6f) reflectGlossiness_7 = -1.0f;\n"
                                   "else {\n";
  // The exponent for Phong and Blinn is 1/(1-g)^3.5 - 1. A glossiness of 0.75 gives 0.25^3.5 =
  // 1/128 and so an exponent of 127, while a glossiness of 0 gives 0.
  const std::string exponent = "  reflectGlossiness_7=(1.0f/pow(1.0f-reflectGlossiness_7, 3.5f)-1.0f);\n}\n";
  // The form for type 2 and the types above it is (1-g)^2, so a glossiness of 0.75 gives 0.0625.
  // Here a smaller number means a sharper lobe, the reverse of the exponent.
  const std::string roughness = "  reflectGlossiness_7=(1.0f-reflectGlossiness_7)*(1.0f-reflectGlossiness_7);\n}\n";
  const std::string locked = "hilightGlossiness_7=reflectGlossiness_7;\n";
  // The glossiness text goes in front of the copy to the highlight. A locked highlight therefore
  // receives the value already converted to an exponent or a roughness, and needs no conversion of
  // its own.
  const std::string lockedTail = locked + "float4 refractDir_7;\n";
  // The same steps as for the reflection, in the highlight's variable and with the else block
  // again left open. When unlocked, this text takes the place of the copy line.
  const std::string hilightGloss = "\thilightGlossiness_7 = tex(float, Kernel);\n"
                                   "if (hilightGlossiness_7>1.0f-1e-6f) hilightGlossiness_7=-1.0f;\n"
                                   "else {\n";
  // This texture writes no text but evaluates to 1.25, which must appear in the kernel as the
  // constant 1.250000f. It is declared outside the cases because a setup captures it by reference
  // and each material points to it.
  ValueTexture ior(AColor(0, 0, 0, 1), 1.25f, false);
  struct Case {
    const char* what;
    MtlSetup setup;
    Edits edits;
  } const cases[] = {
      {"defaults", [](Mtl&) {}, {}},
      {"Phong: the glossiness texture becomes the lobe exponent",
       [](Mtl& m) { m.integer("brdf_type", 0).object("reflect_glossiness", &m.tex); },
       {{lockedTail, reflectGloss + exponent + lockedTail}}},
      {"Blinn likewise", [](Mtl& m) { m.object("reflect_glossiness", &m.tex); },
       {{lockedTail, reflectGloss + exponent + lockedTail}}},
      {"Ward: the squared roughness", [](Mtl& m) { m.integer("brdf_type", 2).object("reflect_glossiness", &m.tex); },
       {{lockedTail, reflectGloss + roughness + lockedTail}}},
      {"types 3 and others as Ward",
       [](Mtl& m) { m.integer("brdf_type", 3).object("reflect_glossiness", &m.tex); },
       {{lockedTail, reflectGloss + roughness + lockedTail}}},
      {"locked, the highlight texture is never asked",
       [](Mtl& m) { m.object("hilight_glossiness", &m.tex); }, {}},
      {"unlocked, the highlight texture in Ward's form",
       [](Mtl& m) {
         // Type 5 stands for the numbers beyond the known models and takes the squared form. The
         // reflection has no texture here, so its glossiness stays at -1 while the highlight gets
         // a value.
         m.integer("hilight_glossiness_lock", 0).integer("brdf_type", 5).object("hilight_glossiness", &m.tex);
       },
       {{locked, hilightGloss + "  hilightGlossiness_7=(1.0f-hilightGlossiness_7)*(1.0f-hilightGlossiness_7);\n}\n"}}},
      {"unlocked in Blinn's form, without a reflection glossiness",
       [](Mtl& m) { m.integer("hilight_glossiness_lock", 0).object("hilight_glossiness", &m.tex); },
       {{locked, hilightGloss + "  hilightGlossiness_7=(1.0f/pow(1.0f-hilightGlossiness_7, 3.5f)-1.0f);\n}\n"}}},
      {"unlocked without a highlight texture", [](Mtl& m) { m.integer("hilight_glossiness_lock", 0); },
       {{locked, ""}}},
      {"the unlocked Fresnel index texture, colour textures and switches",
       [](Mtl& m) {
         // The Fresnel index is first set from ior_7 and then overwritten by its texture, so the
         // order of these two lines matters. The diffuse text arrives inside the same BEGIN and
         // END comments that getDiffuseColor writes.
         m.integer("fresnel_ior_lock", 0).object("fresnel_ior", &m.tex).object("diffuse", &m.tex);
         // Switching Fresnel on changes two places: the coefficient is computed, and the
         // refraction direction is worked out even without refraction, since getFresnel takes that
         // direction as an argument.
         m.object("reflect", &m.tex).integer("fresnel", 1).integer("option_double_sided", 0);
         // With reflection on the back side the test reads 1==0, so a back side no longer forces
         // the Fresnel coefficient to 0.
         m.integer("option_reflect_on_back", 1);
       },
       {{"float fresnelIOR_7 = ior_7;\n", "float fresnelIOR_7 = ior_7;\n"
                                         "\tfresnelIOR_7 = tex(float, OCL);\n"
                                         "// BRDFNyraMtl 7: BEGIN \"getDiffuseColor\"\n"
                                         "\tdiffuseColor_7 = tex(color, OCL);\n"
                                         "// BRDFNyraMtl 7: END \"getDiffuseColor\"\n"
                                         "\treflectionColor_7 = tex(color, OCL);\n"},
        {"doubleSided_7=(1 &&", "doubleSided_7=(0 &&"},
        {"|| 0!=0", "|| 1!=0"},
        {"&& 0==0", "&& 1==0"},
        {"else if (0)", "else if (1)"}}},
      {"the locked Fresnel index stays the refraction index",
       [&](Mtl& m) { m.object("fresnel_ior", &m.tex).object("refract_ior", const_cast<ValueTexture*>(&ior)); },
       {{"ior_7=1.600000f;\n", "ior_7=1.250000f;\n"}}},
      {"a frame without the refraction index assigns 1",
       [](Mtl& m) { m.integer("opacity", 1).real("refract_ior", 1.33); }, {{"ior_7=1.600000f;\n", "ior_7=1.000000f;\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mtl m;
    ASSERT_NE(m.source, nullptr);
    c.setup(m);
    ASSERT_TRUE(m.f.begin(1));
    int answer = 0;
    // The whole text is compared, so the edits of a case must account for every line that its
    // parameters change.
    EXPECT_EQ(m.text("initBRDF", "", "Kernel", answer), edited(kInit, c.edits));
    EXPECT_EQ(answer, 1);
  }
}

// The low 32 bits of this id are 0x80000000, which read as a signed int is -2147483648; the higher
// bits 0x1234 do not show. At eleven characters it is the longest decimal a 32-bit int can print,
// so a name cut short would be noticed.
TEST(BRDFNyraMtlSource, TheMostNegativeIdIsPrintedWholeInEveryName) {
  Mtl m(InstanceID(0x123480000000ull));
  ASSERT_NE(m.source, nullptr);
  // Both locks are opened and textures attached so that the optional lines for the two
  // glossinesses and the Fresnel index are written too, and their names can be checked.
  m.integer("hilight_glossiness_lock", 0).object("hilight_glossiness", &m.tex).object("reflect_glossiness", &m.tex);
  m.integer("fresnel_ior_lock", 0).object("fresnel_ior", &m.tex);
  ASSERT_TRUE(m.f.begin(1));
  int answer = 0;
  const std::string text = m.text("initBRDF", "", "Kernel", answer);
  EXPECT_EQ(answer, 1);
  // Only chosen lines are looked up, not the whole text. They cover declarations, assignments,
  // arguments passed by address and texture targets; the getFresnel line alone prints the id four
  // times.
  for (const char* line : {
           "float4 diffuseColor_-2147483648=(float4)(0.5f, 0.5f, 0.5f, 0.0f);\n",
           "ior_-2147483648=1.600000f;\n",
           "float fresnelIOR_-2147483648 = ior_-2147483648;\n",
           "\tfresnelIOR_-2147483648 = tex(float, OCL);\n",
           "refractionColor_-2147483648 = (float4)(0.000000f, 0.000000f, 0.000000f, 0.0f );\n",
           "  pow_color(&reflectionColor_-2147483648, gamma);\n",
           "\treflectGlossiness_-2147483648 = tex(float, Kernel);\n",
           "\thilightGlossiness_-2147483648 = tex(float, Kernel);\n",
           "    fresnelCoeff_-2147483648=getFresnel(viewDir, normal_-2147483648, refractDir_-2147483648, "
           "fresnelIOR_-2147483648);\n",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

// The diffuse part common to the models, up to the highlight's frame. It weights the light sample
// against the squared chance of the diffuse ray: with cs = 0.5 and probLightSqr = 1, the chance is
// 1 and k = 0.5 * 1/(1+1) = 0.25. This part assigns c, so the highlight must add to it afterwards.
// The last if block stays open for the model's text.
const std::string kEvalHead =
    "// Eval BRDF for plugin mtl\n"
    "{\n"
    "  float cs=max(0.0f, dot(normal_7, lightDir));\n"
    "  float k=cs;\n"
    "  float probReflectionSqr=2.0f*cs;\n"
    "  probReflectionSqr*=probReflectionSqr;\n"
    "  k*=probLightSqr/(probReflectionSqr+probLightSqr);\n"
    "  c=diffuseColor_7*k*lightAmount;\n"
    "}\n"
    "int checkFlags_7=RT_PATH_NOSPECULAR;\n"
    "checkFlags_7|=(reflectCaustics? 0 : RT_PATH_GI);\n"
    "if (hilightGlossiness_7>=0.0f && RAY_STATE_GET_FLAG(checkFlags_7)==0) {\n"
    "  Matrix33 nm;\n"
    "  makeNormalMatrixM(normal_7, &nm, rayState->rayHitEdge1);\n"
    "  matInvertSelf( &nm );\n";
// Closes the model's last block and the highlight test. lightAmount is cleared only after both
// terms have used it; cleared earlier, it would take the highlight away.
const std::string kEvalTail =
    "  }\n"
    "}\n"
    "lightAmount=(float4)(0.0f, 0.0f, 0.0f, 0.0f);\n";

// The materials here have no glossiness texture, yet the highlight code is expected in full.
// Whether it runs is decided in the kernel, where a glossiness of -1 skips the block.
TEST(BRDFNyraMtlSource, EvalBRDFByModel) {
  // k is the lobe cs^n * (n+1), and its square is taken before the weighting changes k. With cs =
  // 0.5 and n = 3, k is 0.125 * 4 = 0.5; with probLightSqr = 0.25 the weight halves it to 0.25,
  // and c gains 0.125 of the reflection colour times the light. The open block is closed by
  // kEvalTail.
  const std::string phong =
      "  float4 reflectDir=viewDir-2.0f*normal_7*dot(normal_7, viewDir);\n"
      "  float cs=dot(reflectDir, lightDir);\n"
      "  if (cs>1e-6f) {\n"
      "    float k=pow(cs, hilightGlossiness_7)*(hilightGlossiness_7+1.0f);\n"
      "    float probReflectionSqr=k*k;\n"
      "    k*=probLightSqr/(probReflectionSqr+probLightSqr);\n"
      "    c+=reflectionColor_7*(k*0.5f)*lightAmount;\n";
  // The lobe comes from the shared source header; this test adds only the line that sums into the
  // requested variable, and the brace that leaves the nesting as kEvalTail expects it.
  const std::string blinn =
      std::string(kBlinnHilightSource) +
      "      c+=reflectionColor_7*(k*0.5f)*lightAmount;\n"
      "    }\n";
  // Ward's text is nested one block deeper than Blinn's, hence the additional closing brace.
  const std::string ward =
      std::string(kWardHilightSource) +
      "        c+=reflectionColor_7*(k*0.5f)*lightAmount;\n"
      "      }\n"
      "    }\n";
  // model refers to the strings above and does not copy them. Types 3 and -4 show that numbers on
  // either side of the known range fall to Ward.
  const struct {
    int type;
    const std::string& model;
  } cases[] = {{0, phong}, {1, blinn}, {2, ward}, {3, ward}, {-4, ward}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Mtl m;
    ASSERT_NE(m.source, nullptr);
    m.integer("brdf_type", c.type);
    ASSERT_TRUE(m.f.begin(1));
    int answer = 0;
    // The variable name "c" passed here is the one that kEvalHead assigns and the model's text
    // adds to.
    EXPECT_EQ(m.text("evalBRDF", "c", "Kernel", answer), kEvalHead + c.model + kEvalTail);
    EXPECT_EQ(answer, 1);
  }
}

// traceForward of instance 7 of the Blinn model into the variable r.
const std::string kTrace =
    "// Generate rays for plugin mtl\n"
    "{\n"
    "\tfloat maxD=1.0f;\n"
    "\tfloat maxR=1.0f;\n"
    "\tfloat maxT=1.0f;\n"
    "\tmaxR = max(reflectionColor_7.x, max(reflectionColor_7.y, reflectionColor_7.z));\n"
    "\tmaxT = max(refractionColor_7.x, max(refractionColor_7.y, refractionColor_7.z));\n"
    "\tmaxD = max(diffuseColor_7.x, max(diffuseColor_7.y, diffuseColor_7.z));\n"
    "\tif (RAY_STATE_GET_FLAG(RT_PATH_GI)!=0) {\n"
    "\t  if (!reflectCaustics) maxR=0.0f;\n"
    "\t  if (!refractCaustics) maxT=0.0f;\n"
    "\t}\n"
    "\tfloat componentsSum = maxR+maxT+maxD; // max(R+T+G, 1.0f);\n"
    "\tif (RAY_STATE_DEPTH>0) componentsSum=max(1.0f, componentsSum);\n"
    "\tif( componentsSum < 1e-8f ) \n"
    "\t{\n"
    "\t\tRAY_STATE_SET_FLAG(RT_INACTIVE);\n"
    "\t\treturn;\n"
    "\t}\n"
    "\tconst float componentsLen = 1.0f / componentsSum;\n"
    "\tmaxR *= componentsLen;\n"
    "\tmaxT *= componentsLen;\n"
    "\tmaxD *= componentsLen;\n"
    "\tfloat t = RAY_STATE_PATH_CHOOSER;\n"
    "\tif( t < maxR )\n"
    "\t{\n"
    "\t  if (RAY_STATE_DEPTH>=renderData->numBounces) {\n"
    "\t    r=false;\n"
    "\t  } else {\n"
    "\t\t  if (backSide_7) {\n"
    "\t\t    normal_7=-normal_7;\n"
    "\t\t    gnormal_7=-gnormal_7;\n"
    "\t\t    backSide_7=!backSide_7;\n"
    "\t\t  }\n"
    "\t\t  float4 reflectDir;\n"
    "\t\t  float probRaySqr=1e18f;\n"
    "\t\t  if (reflectGlossiness_7<0.0f) {\n"
    "\t\t    const float IdotN = dot( viewDir, normal_7 );\n"
    "\t\t    reflectDir = viewDir - normal_7*(2.0f*IdotN);\n"
    "\t\t    reflectDir.w=0.0f;\n"
    "\t\t    reflectDir=normalize(reflectDir);\n"
    "\t\t  } else {\n"
    "\t\t    int seed = (int) RAY_STATE_SEED;\n"
    "\t\t    int currentDepth = (int) RAY_STATE_DEPTH;\n"
    "\t\t    int traceIndex = (int) RAY_STATE_TRACE_INDEX;\n"
    "\t\t    float2 uv=nmcFast2_cl(seed, traceIndex, currentDepth, 0, prms0, prms1);\n"
    "\t\t    Matrix33 nm;\n"
    "\t\t    makeNormalMatrixM(normal_7, &nm, rayState->rayHitEdge1);\n" +
    std::string(kBlinnDirectionSource) +
    "\t\t  }\n"
    "\t\t  if (dot(gnormal_7, reflectDir)<1e-6f) {\n"
    "\t\t    r=0;\n"
    "\t\t  } else {\n"
    "\t\t    int flags=(reflectCaustics? 0 : RT_PATH_NOSPECULAR);\n"
    "\t\t    makeSpawnedRay(rayState, RT_REFLECTION | RT_PATH_REFLECTION | RT_SHADED_PER_ITER | flags, reflectDir, "
    "0.0f, 1e18f);\n"
    "\t\t    RAY_STATE_DEPTH+=1.0f;\n"
    "\t\t    rayState->rayMultResult *= reflectionColor_7/maxR;\n"
    "\t\t    RAY_STATE_PATH_CHOOSER/=maxR;\n"
    "\t\t    rayState->rayMiscParams3.y=probRaySqr;\n"
    "\t\t    r=1;\n"
    "\t\t  }\n"
    "\t  }\n"
    "\t}\n"
    "\telse if( t < (maxR+maxT) )\n"
    "\t{\n"
    "\t  if (RAY_STATE_DEPTH>=renderData->numBounces) {\n"
    "\t    r=false;\n"
    "\t  } else {\n"
    "\t    makeSpawnedRay(rayState, RT_REFRACTION | RT_PATH_REFRACTION | RT_SHADED_PER_ITER, refractDir_7, 0.0f, "
    "1e18f);\n"
    "\t    RAY_STATE_DEPTH+=1.0f;\n"
    "\t    rayState->rayMultResult *= refractionColor_7/maxT;\n"
    "\t    RAY_STATE_PATH_CHOOSER=(t-maxR)/maxT;\n"
    "\t    rayState->rayMiscParams3.y=1e18f;\n"
    "\t    r=1;\n"
    "\t  }\n"
    "\t}\n"
    "\telse if( t < (maxR+maxT+maxD) )\n"
    "\t{\n"
    "\t  if (RAY_STATE_GI_DEPTH>=renderData->numGIBounces) {\n"
    "\t    r=false;\n"
    "\t  } else {\n"
    "\t\t  float4 rayMiscParams2 = rayState->rayMiscParams2;\n"
    "\t\t  int seed = (int) RAY_STATE_SEED;\n"
    "\t\t  int currentDepth = (int) RAY_STATE_DEPTH;\n"
    "\t\t  int traceIndex = (int) RAY_STATE_TRACE_INDEX;\n"
    "\t\t  float2 uv=nmcFast2_cl(seed, traceIndex, currentDepth, 0, prms0, prms1);\n"
    "\t\t  Matrix33 nm;\n"
    "\t\t  makeNormalMatrixM(normal_7, &nm, rayState->rayHitEdge1);\n"
    "\t\t  float4 ndir=getDiffuseDir(uv.x, uv.y);\n"
    "\t\t  float4 dir = matPostMultVec( &nm, ndir );\n"
    "\t\t  makeSpawnedRay(rayState, RT_GI | RT_PATH_GI | RT_SHADED_PER_ITER, dir, 0.0f, 1e18f);\n"
    "\t\t  RAY_STATE_DEPTH+=1.0f;\n"
    "\t\t  RAY_STATE_GI_DEPTH+=1.0f;\n"
    "\t\t  if( dot(gnormal_7, dir ) < 1e-6f ) {\n"
    "\t\t    r=false;\n"
    "\t\t  } else {\n"
    "\t\t    float probRay = 2.0f * dot( dir, normal_7 );\n"
    "\t\t    rayState->rayMiscParams3.y = probRay*probRay;\n"
    "\t\t    rayState->rayMultResult *= diffuseColor_7/maxD;\n"
    "\t\t    RAY_STATE_PATH_CHOOSER=(t-maxR-maxT)/maxD;\n"
    "\t\t    r=true;\n"
    "\t\t  }\n"
    "\t  }\n"
    "\t}\n"
    "\telse\n"
    "\t{\n"
    "\t  r=false;\n"
    "\t}\n"
    "}\n";

TEST(BRDFNyraMtlSource, TraceForwardByModelAndShadowSwitch) {
  // The two frame lines are part of the replaced piece because Phong builds its frame differently.
  // The diffuse branch has similar lines with a smaller indent, so this piece still occurs once in
  // kTrace.
  const std::string blinn =
      "\t\t    Matrix33 nm;\n"
      "\t\t    makeNormalMatrixM(normal_7, &nm, rayState->rayHitEdge1);\n" +
      std::string(kBlinnDirectionSource);
  // getSpecularDirEx writes the chance of the direction through the pointer, and the next line
  // squares it, since rayMiscParams3.y holds a squared value. A mirror reflection skips this and
  // keeps the initial 1e18f.
  const std::string phong =
      "\t\t    float4 rdir = getReflectDir(viewDir, normal_7);\n"
      "\t\t    Matrix33 nm;\n"
      "\t\t    makeNormalMatrixM( normal, &nm, rayState->rayHitEdge1 );\n"
      "\t\t    float4 ndir=getSpecularDirEx(uv.x, uv.y, reflectGlossiness_7, &probRaySqr);\n"
      "\t\t    probRaySqr*=probRaySqr;\n"
      "\t\t\treflectDir = matPostMultVec( &nm, ndir );\n";
  // The frame lines equal Blinn's; only the choice of direction differs.
  const std::string ward =
      "\t\t    Matrix33 nm;\n"
      "\t\t    makeNormalMatrixM(normal_7, &nm, rayState->rayHitEdge1);\n" +
      std::string(kWardDirectionSource);
  // This line stands in the refraction branch alone, as the reflection branch stores probRaySqr.
  // Without it, a refracted ray carries on with the rayMiscParams3.y it already had.
  const std::string farShadow = "\t    rayState->rayMiscParams3.y=1e18f;\n";
  struct Case {
    const char* what;
    int type, affectShadows;
    Edits edits;
  } const cases[] = {
      {"Blinn", 1, 0, {}},
      {"Phong samples about the unflipped normal", 0, 0, {{blinn, phong}}},
      {"Ward", 2, 0, {{blinn, ward}}},
      {"type 3 as Ward", 3, 0, {{blinn, ward}}},
      {"refractions that affect shadows keep the ray's probability", 1, 1, {{farShadow, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mtl m;
    ASSERT_NE(m.source, nullptr);
    // Both parameters are set in each case, even at 1 and 0, the values that kTrace itself was
    // written for.
    m.integer("brdf_type", c.type).integer("refract_affect_shadows", c.affectShadows);
    ASSERT_TRUE(m.f.begin(1));
    int answer = 0;
    // The requested variable "r" receives the outcome: true or 1 when a ray was spawned for the
    // next bounce, false or 0 when the path ends.
    EXPECT_EQ(m.text("traceForward", "r", "Kernel", answer), edited(kTrace, c.edits));
    EXPECT_EQ(answer, 1);
  }
}

TEST(BRDFNyraMtlSource, GettersAndUnknownFunctions) {
  // The texture can write text, but the refraction getters must still print its evaluated numbers.
  // The alpha of 0.125 is unlike the other components, so it would be seen if it reached the
  // output.
  ValueTexture refraction(AColor(0.25f, 0.5f, 0.75f, 0.125f), 1.5f, true);
  // The component 2.0 lies above 1 and is expected unchanged, which shows that the getter does not
  // clamp the colour.
  ValueTexture silentRefraction(AColor(0.125f, 1.0f, 2.0f, 0.5f), 2.5f, false);
  struct Case {
    const char* what;
    MtlSetup setup;
    const char* function;
    std::string text;
    int answer;
    // Left out in cases that expect none, among them the getters of diffuse and reflection, which
    // ask for text and do not use the two value textures.
    int evaluations = 0;  // of the two value textures
  } const cases[] = {
      {"the diffuse texture between its comments", [](Mtl& m) { m.object("diffuse", &m.tex); }, "getDiffuseColor",
       "// BRDFNyraMtl 7: BEGIN \"getDiffuseColor\"\n\tv = tex(color, OCL);\n// BRDFNyraMtl 7: END "
       "\"getDiffuseColor\"\n",
       1},
      {"no diffuse text", [](Mtl& m) { m.object("diffuse", &m.silentTex); }, "getDiffuseColor", "", 0},
      {"the default diffuse", [](Mtl&) {}, "getDiffuseColor", "", 0},
      {"the reflection texture", [](Mtl& m) { m.object("reflect", &m.tex); }, "getReflectionColor",
       "\tv = tex(color, OCL);\n", 1},
      {"no reflection text", [](Mtl& m) { m.object("reflect", &m.silentTex); }, "getReflectionColor", "", 0},
      {"the refraction colour once at a default context, its alpha dropped",
       [&](Mtl& m) { m.object("refract", &refraction); }, "getRefractionColor",
       "v = (float4)(0.250000f, 0.500000f, 0.750000f, 0.0f );\n", 1, 1},
      {"a refraction texture without text is evaluated the same",
       [&](Mtl& m) { m.object("refract", &silentRefraction); }, "getRefractionColor",
       "v = (float4)(0.125000f, 1.000000f, 2.000000f, 0.0f );\n", 1, 1},
      {"the default refraction colour", [](Mtl&) {}, "getRefractionColor",
       "v = (float4)(0.000000f, 0.000000f, 0.000000f, 0.0f );\n", 1},
      {"the refraction index of a texture", [&](Mtl& m) { m.object("refract_ior", &refraction); }, "getRefractionIOR",
       "v=1.500000f;\n", 1, 1},
      {"the refraction index of a number", [](Mtl& m) { m.real("refract_ior", 1.33); }, "getRefractionIOR",
       "v=1.330000f;\n", 1},
      {"the refraction index dropped for the frame", [](Mtl& m) { m.integer("opacity", 1); }, "getRefractionIOR",
       "v=1.000000f;\n", 1},
      {"transparency of refractions that affect shadows", [](Mtl& m) { m.integer("refract_affect_shadows", 1); },
       "getTransparencyColor", "v=refractionColor_7;\n", 1},
      {"no transparency otherwise", [](Mtl&) {}, "getTransparencyColor", "v=(float4) (0.0f, 0.0f, 0.0f, 0.0f);\n", 1},
      {"an unknown function", [](Mtl&) {}, "getOpacity", "", 0},
      {"function names are case-sensitive", [](Mtl&) {}, "initbrdf", "", 0},
      {"no function", [](Mtl&) {}, nullptr, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mtl m;
    ASSERT_NE(m.source, nullptr);
    c.setup(m);
    ASSERT_TRUE(m.f.begin(1));
    // Cleared after frame begin, so evaluations made while the frame is prepared do not count. The
    // textures outlive the single case, so their counts would otherwise also add up from case to
    // case.
    refraction.calls = refraction.unboundCalls = silentRefraction.calls = silentRefraction.unboundCalls = 0;
    // Starts at -1, which is neither of the two answers a case can expect.
    int answer = -1;
    EXPECT_EQ(m.text(c.function, "v", "Kernel", answer), c.text);
    EXPECT_EQ(answer, c.answer);
    // A constant getter evaluates its texture once, at a context bound to no render.
    EXPECT_EQ(refraction.calls + silentRefraction.calls, c.evaluations);
    // Compared with the same number as the total, so each counted evaluation must have come
    // without render services.
    EXPECT_EQ(refraction.unboundCalls + silentRefraction.unboundCalls, c.evaluations);
  }
}

}  // namespace
