// The diffuse BRDF's shader text, compared with the texts the interactive engine expects.
#include "plugins/materials/brdfdiffuse/diffuse_source.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/materials/source_texture.h"

using namespace NUtils;

namespace {

using Fixture = NyraMaterialTest::SourceFixture;

// Each colour has three different channels, so a swapped channel shows in the text, and all the
// values print exactly in six decimals. Without textures the getters write these constants, and
// the multiplier 2.0 appears nowhere.
DiffuseSourceWriter plain(const char* name = "Mat") {
  return DiffuseSourceWriter(name, 7, Color(0.5f, 0.25f, 1.0f), Color(0.0f, 0.5f, 0.125f), 2.0f, nullptr, nullptr);
}

// The source kind alone selects the description. The null entry also checks that this choice is
// made before the function name is looked at, since a null function with another kind returns 0.
TEST(DiffuseSource, MaterialDescriptorIgnoresTheFunction) {
  Fixture f;
  for (const char* fn : {"evalBRDF", "anything", static_cast<const char*>(nullptr)}) {
    f.s.clear();
    EXPECT_EQ(plain().write(fn, "r", "MaterialDescriptor", f.s, f.ocl), 1);
    EXPECT_EQ(f.s.text(), "diffuse\ncolor 0.500000 0.250000 1.000000\n");
  }
  // With a texture that has shader text, the constant colour line is still written, followed by
  // the texture's text and the multiplier. The multiplier line depends on that texture: the plain
  // writer above also holds 2.0 and prints no bitmap_mult.
  const DiffuseSourceWriter textured("Mat", 7, Color(0.5f, 0.25f, 1.0f), Color(0, 0, 0), 2.0f, &f.withSource, nullptr);
  f.s.clear();
  EXPECT_EQ(textured.write("initBRDF", "r", "MaterialDescriptor", f.s, f.ocl), 1);
  EXPECT_EQ(f.s.text(),
            "diffuse\ncolor 0.500000 0.250000 1.000000\n"
            " = tex(color, MaterialDescriptor);\n"
            "bitmap_mult 2.000000\n");
}

// The passed result name "r" is absent from the expected text, because initBRDF hands its own two
// variable names to the getters. The order matters as well: declarations, both getters, the
// scaling by one minus transparency, the gamma step, then the side variables. The last group
// declares normal_7 and gnormal_7, which the evalBRDF and traceForward texts use without declaring
// them.
TEST(DiffuseSource, InitBRDFWithPlainColours) {
  Fixture f;
  EXPECT_EQ(plain().write("initBRDF", "r", "OCL", f.s, f.ocl), 1);
  EXPECT_EQ(f.s.text(),
            "//BRDFDiffuse::initBRDF()\n"
            "// Initialize BRDF for plugin Mat\n"
            "float4 transparencyColor__Mat__7 = (float4)(0.f,0.f,0.f,0.f);\n"
            "float4 diffuseColor__Mat__7=(float4)(0.5f, 0.5f, 0.5f, 0.0f);\n"
            "// BRDFDiffuse 7: BEGIN \"getDiffuseColor\"\n"
            "diffuseColor__Mat__7 = (float4)( 0.500000, 0.250000, 1.000000, 0.0f );\n"
            "// BRDFDiffuse 7: END \"getDiffuseColor\"\n"
            "// BRDFDiffuse 7: BEGIN \"getTransparencyColor\"\n"
            "transparencyColor__Mat__7 = (float4)( 0.000000, 0.500000, 0.125000, 0.0f );\n"
            "// BRDFDiffuse 7: END \"getTransparencyColor\"\n"
            "diffuseColor__Mat__7 = diffuseColor__Mat__7 * ((float4)(1.0f, 1.0f, 1.0f, 0.0f) - "
            "transparencyColor__Mat__7);\n"
            "if (renderData->linearWorkflow) {\n"
            "  float gamma=2.2f;\n"
            "  pow_color(&diffuseColor__Mat__7, gamma);\n"
            "}\n"
            "int backSide_7=backSide;\n"
            "int hasRefraction_7=0;\n"
            "int doubleSided_7=0;\n"
            "int realBack_7=backSide_7;\n"
            "int flipNormal_7=(backSide_7 && (RAY_STATE_GET_FLAG(RT_TRANSP_SHADOW) || doubleSided_7));\n"
            "float nrmMult_7=(flipNormal_7? -1.0f : 1.0f);\n"
            "float4 normal_7=nrmMult_7*normal;\n"
            "float4 gnormal_7=nrmMult_7*rayState->rayHitGeomNormal;\n"
            "if (flipNormal_7) backSide_7=!backSide_7;\n");
}

// The factor k weighs the cosine against the light's own sampling. With cs = 0.5 and probLightSqr
// = 1, probReflectionSqr is (2 * 0.5) squared = 1, so k = 0.5 * 1 / (1 + 1) = 0.25. A light behind
// normal_7 has cs = 0 and adds nothing, yet lightAmount is still multiplied by the transparency.
// The braces keep cs and k local, so several materials' fragments can follow one another.
TEST(DiffuseSource, EvalBRDF) {
  Fixture f;
  EXPECT_EQ(plain().write("evalBRDF", "res", "OCL", f.s, f.ocl), 1);
  EXPECT_EQ(f.s.text(),
            "//BRDFDiffuse::evalBRDF()\n"
            "// Eval BRDF for plugin Mat\n"
            "{\n"
            "  float cs=max(0.0f, dot(normal_7, lightDir));\n"
            "  float k=cs;\n"
            "  float probReflectionSqr=2.0f*cs;\n"
            "  probReflectionSqr*=probReflectionSqr;\n"
            "  k*=probLightSqr/(probReflectionSqr+probLightSqr);\n"
            "  res=diffuseColor__Mat__7*k*lightAmount;\n"
            "lightAmount = /*((float4)( 1.0f, 1.0f, 1.0f, 0.0f ) - diffuseColor__Mat__7)* "
            "*/transparencyColor__Mat__7*lightAmount;\n"
            "lightAmount.w = 0.0f;\n"
            "}\n");
}

// The tabs come from the source's indent level, and the spaces after them belong to the written
// strings. The level rises after the opening brace, in the else branch and again in the diffuse
// branch, and is back at zero for the final brace. A level left raised would shift whatever is
// appended next.
TEST(DiffuseSource, TraceForwardIsIndentedByLevel) {
  Fixture f;
  EXPECT_EQ(plain().write("traceForward", "res", "OCL", f.s, f.ocl), 1);
  // Spelled out rather than taken from diffuseVar() and transparencyVar(), so the test also pins
  // the naming scheme. Both names fit their 32-byte arrays: the longer one has 25 characters.
  const std::string tv = "transparencyColor__Mat__7", dv = "diffuseColor__Mat__7";
  // The result variable reports three outcomes: false for no further ray, 1 for a diffuse bounce
  // and 2 for passing on through the surface. False arises at the bounce limit and also when the
  // sampled direction falls below the geometric normal. In that second case the depth counters
  // have already been raised, but the ray's multiplier and the chooser are unchanged.
  EXPECT_EQ(f.s.text(),
            "//BRDFDiffuse::traceForward()\n"
            "{\n"
            "\t  if (RAY_STATE_GI_DEPTH>=renderData->numGIBounces) {\n"
            "\t    res=false;\n"
            "\t  } else {\n"
            "\t\tfloat transpProbD = (" + tv + ".x + " + tv + ".y + " + tv + ".z) / 3.0f;\n"
            "\t\ttranspProbD = 1.0f - transpProbD;\n"
            "\t\tfloat t = RAY_STATE_PATH_CHOOSER;\n"
            "\t\tif( RAY_STATE_PATH_CHOOSER < transpProbD )\n"
            "\t\t{\n"
            "\t\t\t  float4 rayMiscParams2 = rayState->rayMiscParams2;\n"
            "\t\t\t  int seed = (int) RAY_STATE_SEED;\n"
            "\t\t\t  int currentDepth = (int) RAY_STATE_DEPTH;\n"
            "\t\t\t  int traceIndex = (int) RAY_STATE_TRACE_INDEX;\n"
            "\t\t\t  float2 uv=nmcFast2_cl(seed, traceIndex, currentDepth, 0, prms0, prms1);\n"
            "\t\t\t  Matrix33 nm;\n"
            "\t\t\t  makeNormalMatrixM(normal_7, &nm, rayState->rayHitEdge1);\n"
            "\t\t\t  float4 ndir=getDiffuseDir(uv.x, uv.y);\n"
            "\t\t\t  float4 dir = matPostMultVec( &nm, ndir );\n"
            "\t\t\t  makeSpawnedRay(rayState, RT_GI | RT_PATH_GI | RT_SHADED_PER_ITER, dir, 0.0f, 1e18f);\n"
            "\t\t\t  RAY_STATE_DEPTH+=1.0f;\n"
            "\t\t\t  RAY_STATE_GI_DEPTH+=1.0f;\n"
            "\t\t\t  if( dot(gnormal_7, dir ) < 1e-6f ) {\n"
            "\t\t\t    res=false;\n"
            "\t\t\t  } else {\n"
            "\t\t\t    float probRay = 2.0f * dot( dir, normal_7 );\n"
            "\t\t\t    rayState->rayMiscParams3.y = probRay*probRay;\n"
            "\t\t\t    rayState->rayMultResult *= " + dv + " / (transpProbD);\n"
            "\t\t\t    RAY_STATE_PATH_CHOOSER = RAY_STATE_PATH_CHOOSER / (transpProbD);\n"
            "\t\t\t    res=1;\n"
            "\t\t\t  }\n"
            "\t\t  }\n"
            "\t\telse {\n"
            "\t\t    RAY_STATE_PATH_CHOOSER = (RAY_STATE_PATH_CHOOSER-transpProbD) / (1.0f-transpProbD);\n"
            "\t\t    rayState->rayMultResult *= ((float4)(1.0f, 1.0f, 1.0f, 0.0f) - " + dv + ") / (1.0f-transpProbD);\n"
            "\t\t  res=2;\n"
            "\t\t}\n"
            "\t}\n"
            "}\n");
}

TEST(DiffuseSource, TexturedGettersAskTheTexture) {
  Fixture f;
  // One texture offers shader text and the other does not, so the two getters take different paths
  // through the same helper. The white constant must not appear, since a texture takes its place.
  const DiffuseSourceWriter w("Mat", 7, Color(1, 1, 1), Color(0, 0, 0), 1.0f, &f.withSource, &f.withoutSource);
  EXPECT_EQ(w.write("getDiffuseColor", "c", "OCL", f.s, f.ocl), 1);
  EXPECT_EQ(f.s.text(),
            "// BRDFDiffuse 7: BEGIN \"getDiffuseColor\"\n"
            "\tc = tex(color, OCL);\n"
            "// BRDFDiffuse 7: END \"getDiffuseColor\"\n");
  // A texture without shader text gives nothing.
  f.s.clear();
  // The return value 0 comes with an empty source: not even the BEGIN and END lines are written.
  // initBRDF relies on this when it sets starting values before calling the getters.
  EXPECT_EQ(w.write("getTransparencyColor", "t", "OCL", f.s, f.ocl), 0);
  EXPECT_EQ(f.s.text(), "");
}

// The constant red is no fallback for a texture without text; the 0.5 grey from the declaration
// stays in force.
TEST(DiffuseSource, ColourTextureWithoutTextKeepsTheGreyStart) {
  Fixture f;
  const DiffuseSourceWriter w("M", 3, Color(1, 0, 0), Color(0, 0, 0), 1.0f, &f.withoutSource, nullptr);
  EXPECT_EQ(w.write("initBRDF", "r", "OCL", f.s, f.ocl), 1);
  const std::string& t = f.s.text();
  // Searching for the declaration joined directly to the transparency section proves that nothing
  // was written between them.
  EXPECT_NE(t.find("float4 diffuseColor__M__3=(float4)(0.5f, 0.5f, 0.5f, 0.0f);\n"
                   "// BRDFDiffuse 3: BEGIN \"getTransparencyColor\"\n"),
            std::string::npos);
  EXPECT_EQ(t.find("getDiffuseColor"), std::string::npos);
}

// The array holds 31 characters and the terminator. "diffuseColor__" takes 14 and leaves 17 for
// the name; "transparencyColor__" takes 19 and leaves 12. The cut falls inside the name, so the id
// at the end is lost from both.
TEST(DiffuseSource, LongNamesAreCutTo31Characters) {
  const DiffuseSourceWriter w = plain("AVeryLongMaterialNameForTheEngine");
  EXPECT_STREQ(w.diffuseVar(), "diffuseColor__AVeryLongMaterial");
  EXPECT_STREQ(w.transparencyVar(), "transparencyColor__AVeryLongMat");
}

TEST(DiffuseSource, UnknownFunctionsWriteNothing) {
  Fixture f;
  // Text already in the source shows that a refused request neither appends nor clears. The list
  // covers a name close to the real ones, a wrong case, an empty name and null, which must be
  // caught before any string comparison.
  f.s.append("kept\n");
  for (const char* fn : {"getBRDF", "initbrdf", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(plain().write(fn, "r", "OCL", f.s, f.ocl), 0);
    EXPECT_EQ(f.s.text(), "kept\n");
  }
}

}  // namespace
