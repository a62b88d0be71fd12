// The glass BRDFs' shader text, compared with the texts the interactive engine expects.
#include "plugins/materials/brdfbases/glass_source.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/materials/source_texture.h"

using namespace NUtils;

namespace {

// The channels differ from one another, so a swapped one shows in the text, and the numbers are
// exact in binary, so %f prints them without rounding.
struct Fixture : NyraMaterialTest::SourceFixture {
  GlassSourceValues v;
  Fixture() {
    v.name = "Glass";
    v.id = 9;
    v.color = Color(0.5f, 0.25f, 1.0f);
    v.transparency = Color(0.25f, 0.5f, 1.0f);
    v.transparencyTexMult = 2.0f;
    v.ior = 1.5f;
    v.traceDepth = 4;
    v.refractExitColor = Color(0.125f, 0.25f, 0.5f);
  }
  // Makes a new writer for each call, so a change to v between calls takes effect. The "after"
  // line is appended last because it would come out indented if a section left the indentation
  // raised. The target is "r" for each request.
  std::string text(const char* section, const char* scope = "OCL", int* answer = nullptr) {
    s.clear();
    const int r = GlassSourceWriter(v).write(section, "r", scope, s, ocl);
    if (answer) *answer = r;
    s.append("after\n");
    return s.text();
  }
};

// The switches are the same in every case below: nothing the cases change reaches them.
const char* kSwitches = "lock_glossiness 0\naffect_shadows 0\ndouble_sided 0\nreflect_on_backside 0\nclamp_colors 1\n";

TEST(GlassSource, MaterialDescriptions) {
  Fixture f;
  // "color" is 1 - transparency whatever the colour; a texture's multiplier is the transparency's.
  const std::string head = "refraction\ncolor 0.750000 0.500000 0.000000\n";
  // The target passed for the description's texture is empty, hence the line that starts with " =
  // ".
  const std::string textured = head + " = tex(color, MaterialDescriptor);\nbitmap_mult 2.000000\n";
  struct Case {
    const char* what;
    bool frosted;
    int exitColorOn;
    TextureInterface* colorTex;
    TextureInterface* transparencyTex;
    std::string text;
  };
  // The exit colour switch changes only the fourth number, -1 when off and 0 when on. The third
  // case gives both textures and expects the colour's text; the last gives a colour texture
  // without text, which must still keep the transparency texture from being used. Frosted glass
  // drops the depth and exit colour lines.
  const Case cases[] = {
      {"clear", false, 0, nullptr, nullptr,
       head + kSwitches +
           "refraction_maxdepth 4\nrefraction_ior\nfloat 1.500000\n"
           "refraction_exitcolor 0.125000,0.250000,0.500000,-1.000000\n"},
      {"clear with the exit colour on", false, 1, nullptr, nullptr,
       head + kSwitches +
           "refraction_maxdepth 4\nrefraction_ior\nfloat 1.500000\n"
           "refraction_exitcolor 0.125000,0.250000,0.500000,0.000000\n"},
      {"a colour texture", false, 0, &f.withSource, &f.withoutSource,
       textured + kSwitches +
           "refraction_maxdepth 4\nrefraction_ior\nfloat 1.500000\n"
           "refraction_exitcolor 0.125000,0.250000,0.500000,-1.000000\n"},
      {"a transparency texture", true, 0, nullptr, &f.withSource, textured + kSwitches + "refraction_ior\nfloat 1.500000\n"},
      {"a colour texture without text", true, 0, &f.withoutSource, &f.withSource,
       head + kSwitches + "refraction_ior\nfloat 1.500000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.v.frosted = c.frosted;
    f.v.exitColorOn = c.exitColorOn;
    f.v.colorTex = c.colorTex;
    f.v.transparencyTex = c.transparencyTex;
    // The section name must not matter for a description, so a real one and an unknown one have to
    // give the same text.
    for (const char* section : {"initBRDF", "anything"}) {
      int answer = 0;
      EXPECT_EQ(f.text(section, "MaterialDescriptor", &answer), c.text + "after\n");
      EXPECT_EQ(answer, 1);
    }
  }
  // Frosted glass writes no OpenCL; unknown sections nothing.
  for (bool frosted : {true, false}) {
    f.v.frosted = frosted;
    // "initBRDF" is a section clear glass does write, so asking frosted glass for it tests the
    // frosted rule and not just an unknown name. The answer starts at 1 so that the expected 0
    // must come from the writer.
    for (const char* section : {frosted ? "initBRDF" : "getReflectionColor", "anything"}) {
      int answer = 1;
      EXPECT_EQ(f.text(section, "OCL", &answer), "after\n");
      EXPECT_EQ(answer, 0);
    }
  }
}

TEST(GlassSource, ClearGlassSections) {
  Fixture f;
  EXPECT_EQ(f.text("getRefractionColor"),
            "// BRDFGlass 9: BEGIN \"getRefractionColor\"\n"
            "r = (float4)( 0.500000, 0.250000, 1.000000, 0.0f );\n"
            "// BRDFGlass 9: END \"getRefractionColor\"\n"
            "after\n");
  // The texture's text replaces the constant colour, and the multiplier of 2 does not appear: only
  // the description uses it.
  f.v.transparencyTex = &f.withSource;
  EXPECT_EQ(f.text("getTransparencyColor"),
            "// BRDFGlass 9: BEGIN \"getTransparencyColor\"\n"
            "\tr = tex(color, OCL);\n"
            "// BRDFGlass 9: END \"getTransparencyColor\"\n"
            "after\n");
  // A texture without text makes the section empty, markers included, with the answer 0. The
  // constant 0.5, 0.25, 1 is not used in its place.
  f.v.colorTex = &f.withoutSource;
  int answer = 1;
  EXPECT_EQ(f.text("getRefractionColor", "OCL", &answer), "after\n");
  EXPECT_EQ(answer, 0);
  // Both textures are removed again so that the nested colour sections of "initBRDF" below write
  // constants.
  f.v.colorTex = nullptr;
  f.v.transparencyTex = nullptr;
  // The target "r" is not used here; the text scales the light by the variable that "initBRDF"
  // declares.
  EXPECT_EQ(f.text("evalBRDF"), "//BRDFGlass::evalBRDF()\nlightAmount = transparencyColor_9*lightAmount;\nafter\n");
  // The index of refraction the interactive engine refracts with is the glass's.
  EXPECT_EQ(f.text("initBRDF"),
            "//BRDFGlass::initBRDF()\n"
            "// Initialize BRDF for plugin Glass\n"
            "float4 refractionColor_9 = (float4)(0.f,0.f,0.f,0.f);\n"
            "float4 transparencyColor_9 = (float4)(0.f,0.f,0.f,0.f);\n"
            "float4 refractNormal_9;\n"
            "float ior_9=1.6f;\n"
            "float4 refractDir_9;\n"
            "ior_9 = 1.500000f;\n"
            "// BRDFGlass 9: BEGIN \"getRefractionColor\"\n"
            "refractionColor_9 = (float4)( 0.500000, 0.250000, 1.000000, 0.0f );\n"
            "// BRDFGlass 9: END \"getRefractionColor\"\n"
            "// BRDFGlass 9: BEGIN \"getTransparencyColor\"\n"
            "transparencyColor_9 = (float4)( 0.250000, 0.500000, 1.000000, 0.0f );\n"
            "// BRDFGlass 9: END \"getTransparencyColor\"\n"
            "int backSide_9=backSide;\n"
            "int hasRefraction_9=max(refractionColor_9.x, max(refractionColor_9.y, refractionColor_9.z))>1e-6f;\n"
            "int doubleSided_9=(!hasRefraction_9);\n"
            "int realBack_9=backSide_9;\n"
            "int flipNormal_9=(backSide_9 && (RAY_STATE_GET_FLAG(RT_TRANSP_SHADOW) || doubleSided_9));\n"
            "float nrmMult_9=(flipNormal_9? -1.0f : 1.0f);\n"
            "float4 normal_9=nrmMult_9*normal;\n"
            "float4 gnormal_9=nrmMult_9*rayState->rayHitGeomNormal;\n"
            "if (flipNormal_9) backSide_9=!backSide_9;\n"
            "refractionColor_9 = refractionColor_9 * ((float4)(1.f,1.f,1.f,0.f) - transparencyColor_9);\n"
            "int internalReflection_9=false;\n"
            "float fresnelCoeff_9=1.0f;\n"
            "if (hasRefraction_9) {\n"
            "  refractDir_9=getRefractDir(viewDir, normal_9, ior_9, &internalReflection_9);\n"
            "} else {\n"
            "  internalReflection_9=false;\n"
            "  refractDir_9=-normal_9;\n"
            "}\n"
            "refractCaustics=1;\n"
            "after\n");
}

// The body is indented by one tab and the closing brace is not. A missing deindent would put a tab
// before the brace and before "after", and the comparison would fail.
TEST(GlassSource, TraceForwardLeavesTheIndentationAsItFoundIt) {
  for (int affectShadows : {0, 1}) {
    SCOPED_TRACE(affectShadows);
    Fixture f;
    f.v.affectShadows = affectShadows;
    // Only a glass that does not affect shadows gets this extra line, placed between the rescaled
    // chooser and the target's value.
    const std::string shadows = affectShadows ? "" : "\t    rayState->rayMiscParams3.y=1e18f;\n";
    EXPECT_EQ(f.text("traceForward"),
              "//BRDFGlass::traceForward()\n"
              "// Generate rays for plugin Glass\n"
              "{\n"
              "\tfloat transpProbT = (transparencyColor_9.x + transparencyColor_9.y + transparencyColor_9.z) / 3.0f;\n"
              "\ttranspProbT = 1.0f - transpProbT;\n"
              "\tif (RAY_STATE_GET_FLAG(RT_PATH_GI)!=0) {\n"
              "\t  if (!refractCaustics) transpProbT=0.0f;\n"
              "\t}\n"
              "\tfloat t = RAY_STATE_PATH_CHOOSER;\n"
              "\tif( t < (transpProbT) )\n"
              "\t{\n"
              "\t  if (RAY_STATE_DEPTH>=renderData->numBounces) {\n"
              "\t    r=false;\n"
              "\t  } else {\n"
              "\t    makeSpawnedRay(rayState, RT_REFRACTION | RT_PATH_REFRACTION | RT_SHADED_PER_ITER, refractDir_9, "
              "0.0f, 1e18f);\n"
              "\t    RAY_STATE_DEPTH+=1.0f;\n"
              "\t    rayState->rayMultResult *= refractionColor_9/transpProbT;\n"
              "\t    RAY_STATE_PATH_CHOOSER=(t)/transpProbT;\n" +
                  shadows +
                  "\t    r=1;\n"
                  "\t  }\n"
                  "\t}\n"
                  "\telse {\n"
                  "\t    RAY_STATE_PATH_CHOOSER = (RAY_STATE_PATH_CHOOSER-transpProbT) / (1.0f-transpProbT);\n"
                  "\t    rayState->rayMultResult *= ((float4)(1.0f, 1.0f, 1.0f, 0.0f) - refractionColor_9) * "
                  "(1.0f/(1.0f-transpProbT));\n"
                  "\t  r=2;\n"
                  "\t}\n"
                  "}\n"
                  "after\n");
  }
}

}  // namespace
