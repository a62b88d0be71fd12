// The reflective BRDFs' shader text, compared with the texts the interactive engine expects.
#include "plugins/materials/brdfbases/reflective_source.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/materials/glossy_lobe_source.h"
#include "tests/materials/source_texture.h"

using namespace NUtils;
using namespace NyraMaterialTest;

namespace {

// Supplies the parameters every test starts from; the source s, the OpenCL data and the two
// textures used below come from the base. Tests change v between requests, which works because
// text() builds a new writer each time.
struct Fixture : NyraMaterialTest::SourceFixture {
  ReflectiveSourceValues v;
  Fixture() {
    v.name = "Mat";
    // Appears as the suffix _7 on the shader variables and in the BEGIN and END lines.
    v.id = 7;
    // The channels differ from one another and from the transparency, so a swapped channel or the
    // wrong colour changes the expected text. These fractions are exact in binary and print
    // without rounding.
    v.color = Color(0.5f, 0.25f, 1.0f);
    v.transparency = Color(0.25f, 0.5f, 1.0f);
    v.transparencyTexMult = 2.0f;
    v.traceDepth = 3;
    // The two glossinesses differ, as do their multipliers below, so text that mixes up highlight
    // and reflection cannot match.
    v.hilightGlossiness = 0.6f;
    v.reflectionGlossiness = 0.7f;
    v.hilightTexMult = 0.5f;
    v.reflectionTexMult = 0.25f;
  }
  // The text of one request, with a line written after it to show the indentation it leaves.
  std::string text(ReflectiveSourceWriter::Kind kind, const char* section, const char* scope = "OCL",
                   int* answer = nullptr) {
    // Each request starts from an empty source, so an expected text never includes what an earlier
    // request wrote.
    s.clear();
    // The target is r throughout, which is why the expected sections assign to r. For initBRDF and
    // the description it does not show up, since those name their own variables or use an empty
    // target.
    const int r = ReflectiveSourceWriter(kind, v).write(section, "r", scope, s, ocl);
    if (answer) *answer = r;
    s.append("after\n");
    return s.text();
  }
};

using K = ReflectiveSourceWriter;

// Kept apart because its place depends on the kind: Blinn starts with it, while the others write
// it after the reflection glossiness.
const char* kSwitches = "lock_glossiness 0\naffect_shadows 0\ndouble_sided 0\nreflect_on_backside 0\nclamp_colors 1\n";

// Covers the four kinds with constants and with textures, and three of them with textures that
// have no text. The order of the lines is part of what is checked, as it differs from kind to
// kind.
TEST(ReflectiveSource, MaterialDescriptions) {
  Fixture f;
  // The transparency is expected as it was set, not inverted; each case appends invert_color
  // itself, because a texture's lines come between the two.
  const std::string reflection = "reflection\ncolor 0.250000 0.500000 1.000000\n";
  // The texture's line starts with a blank and an equals sign because the description passes an
  // empty target. The multiplier is the 2.0 set in the fixture.
  const std::string texturedReflection = reflection + " = tex(color, MaterialDescriptor);\nbitmap_mult 2.000000\n";
  // One pointer serves both glossinesses; the transparency has its own, so the two can be combined
  // freely, as the textured Phong case does with a colour that has text and a glossiness that has
  // none.
  struct Case {
    const char* what;
    K::Kind kind;
    TextureInterface* transparencyTex;
    TextureFloatInterface* glossinessTex;  // both glossinesses
    std::string text;
  };
  // For Blinn a texture without text yields the same description as no texture, since the
  // constants are written in any case. For Ward and Phong the constant gives way to the texture,
  // so the glossiness lines change.
  const Case cases[] = {
      {"Blinn", K::blinn, nullptr, nullptr,
       std::string(kSwitches) +
           "brdf_type 1\nhilight_glossiness\nfloat 0.600000\nreflection_glossiness\nfloat 0.700000\n" + reflection +
           "invert_color\nreflection_maxdepth 3\n"},
      // A glossiness texture writes its keyword a second time.
      {"Blinn with textures", K::blinn, &f.withSource, &f.withSource,
       std::string(kSwitches) + "brdf_type 1\nhilight_glossiness\nfloat 0.600000\nhilight_glossiness\n" +
           " = tex(float, MaterialDescriptor);\nbitmap_mult 0.500000\nreflection_glossiness\nfloat 0.700000\n" +
           "reflection_glossiness\n = tex(float, MaterialDescriptor);\nbitmap_mult 0.250000\n" + texturedReflection +
           "invert_color\nreflection_maxdepth 3\n"},
      {"Blinn with textures that write no text", K::blinn, &f.withoutSource, &f.withoutSource,
       std::string(kSwitches) +
           "brdf_type 1\nhilight_glossiness\nfloat 0.600000\nreflection_glossiness\nfloat 0.700000\n" + reflection +
           "invert_color\nreflection_maxdepth 3\n"},
      {"Ward", K::ward, nullptr, nullptr,
       reflection + "invert_color\nreflection_glossiness\nfloat 0.700000\n" + kSwitches +
           "reflection_maxdepth 3\nbrdf_type 2\nhilight_glossiness\nfloat 0.600000\n"},
      {"Ward with textures", K::ward, &f.withSource, &f.withSource,
       texturedReflection + "invert_color\nreflection_glossiness\n = tex(float, MaterialDescriptor);\n" + kSwitches +
           "reflection_maxdepth 3\nbrdf_type 2\nhilight_glossiness\n = tex(float, MaterialDescriptor);\n"},
      // A glossiness texture without text leaves that glossiness out.
      {"Ward with textures that write no text", K::ward, nullptr, &f.withoutSource,
       reflection + "invert_color\n" + kSwitches + "reflection_maxdepth 3\nbrdf_type 2\n"},
      {"Phong", K::phong, nullptr, nullptr,
       reflection + "invert_color\nreflection_glossiness\nfloat 0.700000\n" + kSwitches +
           "brdf_type 0\nhilight_glossiness\nfloat 0.600000\n"},
      {"Phong with textures", K::phong, &f.withSource, &f.withoutSource,
       texturedReflection + "invert_color\n" + kSwitches + "brdf_type 0\n"},
      {"mirror", K::mirror, nullptr, nullptr,
       reflection + "invert_color\nreflection_glossiness\nfloat 1.0\n" + kSwitches + "reflection_maxdepth 3\n"},
      {"mirror with a texture", K::mirror, &f.withSource, nullptr,
       texturedReflection + "invert_color\nreflection_glossiness\nfloat 1.0\n" + kSwitches + "reflection_maxdepth 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both textures are set again for each case, so nothing carries over from the one before.
    f.v.transparencyTex = c.transparencyTex;
    f.v.hilightTex = f.v.reflectionTex = c.glossinessTex;
    // The description answers whatever the section is.
    for (const char* section : {"initBRDF", "anything", static_cast<const char*>(nullptr)}) {
      // Starts at 0, so the 1 expected below can only have come from the writer.
      int answer = 0;
      // The trailing line has no tab in front, which shows that the description leaves the
      // indentation at zero.
      EXPECT_EQ(f.text(c.kind, section, "MaterialDescriptor", &answer), c.text + "after\n");
      EXPECT_EQ(answer, 1);
    }
  }
}

// Goes through the ways a request can end without text: an unknown name, a null section, a known
// section asked of Phong, and a colour whose texture has nothing to write.
TEST(ReflectiveSource, UnknownRequestsWriteNothing) {
  Fixture f;
  struct Case {
    K::Kind kind;
    const char* section;
  };
  // The Phong entries are names the other kinds do answer, so they check that the kind is refused,
  // not the name. The null section checks that the name comparison copes with a missing string.
  const Case cases[] = {{K::blinn, "anything"}, {K::ward, "getDiffuseColor"}, {K::mirror, nullptr},
                        {K::phong, "initBRDF"}, {K::phong, "traceForward"}, {K::phong, "getReflectionColor"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section ? c.section : "null");
    // Starts at 1, the opposite of the expected answer, so an untouched variable would fail.
    int answer = 1;
    EXPECT_EQ(f.text(c.kind, c.section, "OCL", &answer), "after\n");
    EXPECT_EQ(answer, 0);
  }
  // A colour texture without text answers 0 and writes nothing.
  f.v.transparencyTex = &f.withoutSource;
  // Both textures are needed: the mirror's reflection reads colorTex, while its transparency and
  // both getters of Blinn and Ward read transparencyTex.
  f.v.colorTex = &f.withoutSource;
  for (K::Kind kind : {K::blinn, K::ward, K::mirror}) {
    for (const char* section : {"getReflectionColor", "getTransparencyColor"}) {
      int answer = 1;
      // For Blinn and the mirror this also shows that no BEGIN line is written before the texture
      // is found to have no text.
      EXPECT_EQ(f.text(kind, section, "OCL", &answer), "after\n");
      EXPECT_EQ(answer, 0);
    }
  }
}

// Checks both getters of the three kinds that have them, with a constant and with a texture. Each
// difference between kinds shows in the text: the frame lines, the inversion and the colour that
// is read.
TEST(ReflectiveSource, ColourGetters) {
  Fixture f;
  struct Case {
    const char* what;
    K::Kind kind;
    const char* section;
    bool textured;
    const char* text;
  };
  // The Blinn and Ward reflections are the inverted transparency: 1 - 0.25 = 0.75, 1 - 0.5 = 0.5
  // and 1 - 1 = 0. With a texture the inversion becomes a line of shader code, without the tab
  // that the texture's own line gets from the raised indentation. Ward has no frame lines, because
  // it passes no label.
  const Case cases[] = {
      {"Blinn reflection: 1 - transparency", K::blinn, "getReflectionColor", false,
       "// BRDFBlinn 7: BEGIN \"getReflectionColor\"\n"
       "r = (float4)( 0.750000, 0.500000, 0.000000, 0.0f );\n"
       "// BRDFBlinn 7: END \"getReflectionColor\"\n"},
      {"Blinn reflection textured", K::blinn, "getReflectionColor", true,
       "// BRDFBlinn 7: BEGIN \"getReflectionColor\"\n"
       "\tr = tex(color, OCL);\n"
       "r = (float4)( 1.0f, 1.0f, 1.0f, 0.0f ) - r;\n"
       "// BRDFBlinn 7: END \"getReflectionColor\"\n"},
      {"Blinn transparency", K::blinn, "getTransparencyColor", false,
       "// BRDFBlinn 7: BEGIN \"getTransparencyColor\"\n"
       "r = (float4)( 0.250000, 0.500000, 1.000000, 0.0f );\n"
       "// BRDFBlinn 7: END \"getTransparencyColor\"\n"},
      {"Blinn transparency textured", K::blinn, "getTransparencyColor", true,
       "// BRDFBlinn 7: BEGIN \"getTransparencyColor\"\n"
       "\tr = tex(color, OCL);\n"
       "// BRDFBlinn 7: END \"getTransparencyColor\"\n"},
      {"Ward reflection", K::ward, "getReflectionColor", false, "r = (float4)( 0.750000, 0.500000, 0.000000, 0.0f );\n"},
      {"Ward reflection textured", K::ward, "getReflectionColor", true,
       "\tr = tex(color, OCL);\nr = (float4)( 1.0f, 1.0f, 1.0f, 0.0f ) - r;\n"},
      {"Ward transparency", K::ward, "getTransparencyColor", false,
       "r = (float4)( 0.250000, 0.500000, 1.000000, 0.0f );\n"},
      {"Ward transparency textured", K::ward, "getTransparencyColor", true, "\tr = tex(color, OCL);\n"},
      // The mirror writes its colour; the texture's multiplier is not applied.
      {"mirror reflection", K::mirror, "getReflectionColor", false,
       "// BRDFMirror 7: BEGIN \"getReflectionColor\"\n"
       "r = (float4)( 0.500000, 0.250000, 1.000000, 0.0f );\n"
       "// BRDFMirror 7: END \"getReflectionColor\"\n"},
      {"mirror reflection textured", K::mirror, "getReflectionColor", true,
       "// BRDFMirror 7: BEGIN \"getReflectionColor\"\n"
       "\tr = tex(color, OCL);\n"
       "// BRDFMirror 7: END \"getReflectionColor\"\n"},
      {"mirror transparency", K::mirror, "getTransparencyColor", false,
       "// BRDFMirror 7: BEGIN \"getTransparencyColor\"\n"
       "r = (float4)( 0.250000, 0.500000, 1.000000, 0.0f );\n"
       "// BRDFMirror 7: END \"getTransparencyColor\"\n"},
      {"mirror transparency textured", K::mirror, "getTransparencyColor", true,
       "// BRDFMirror 7: BEGIN \"getTransparencyColor\"\n"
       "\tr = tex(color, OCL);\n"
       "// BRDFMirror 7: END \"getTransparencyColor\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One texture stands in for both colours, so the same flag works whether a getter reads
    // colorTex or transparencyTex.
    f.v.colorTex = f.v.transparencyTex = c.textured ? &f.withSource : nullptr;
    int answer = 0;
    // The untabbed last line confirms that the indentation raised for the texture was lowered
    // again.
    EXPECT_EQ(f.text(c.kind, c.section, "OCL", &answer), std::string(c.text) + "after\n");
    EXPECT_EQ(answer, 1);
  }
}

// Shared by the three initBRDF texts, where it follows the linear workflow block. realBack is set
// before the last line can switch backSide, and that order is part of the comparison.
const char* kSide =
    "int backSide_7=backSide;\n"
    "int hasRefraction_7=0;\n"
    "int doubleSided_7=0;\n"
    "int realBack_7=backSide_7;\n"
    "int flipNormal_7=(backSide_7 && (RAY_STATE_GET_FLAG(RT_TRANSP_SHADOW) || doubleSided_7));\n"
    "float nrmMult_7=(flipNormal_7? -1.0f : 1.0f);\n"
    "float4 normal_7=nrmMult_7*normal;\n"
    "float4 gnormal_7=nrmMult_7*rayState->rayHitGeomNormal;\n"
    "if (flipNormal_7) backSide_7=!backSide_7;\n";

// Compares whole sections, so the order is checked along with the lines: declarations, colours,
// filter, linear workflow, sides, then glossiness. Code further down relies on that order, as the
// filter reads both colours and the normals read the side.
TEST(ReflectiveSource, InitBRDF) {
  Fixture f;
  // The block is the same for the three kinds because it works on reflectionColor after any
  // filtering is done.
  const std::string linear =
      "if (renderData->linearWorkflow) {\n  float gamma=2.2f;\n  pow_color(&reflectionColor_7, gamma);\n}\n";
  // Blinn: the reflection colour is (1 - t) x (1 - t); the highlight glossiness from a texture.
  f.v.hilightTex = &f.withSource;
  // The reflection glossiness is a constant and the highlight a texture, so one text covers both
  // ways to fill the variable. The conversion lines differ in the spaces around the equals sign
  // between the two, which is intended. Run as a shader, 0.7 becomes an exponent of about 66.6,
  // and the first reflection channel 0.75 * 0.75 = 0.5625.
  EXPECT_EQ(f.text(K::blinn, "initBRDF"),
            "//BRDFBlinn::initBRDF()\n"
            "// Initialize BRDF for plugin Mat\n"
            "float4 transparencyColor_7 = (float4)(0.f,0.f,0.f,0.f);\n"
            "float4 reflectionColor_7 = (float4)(0.f,0.f,0.f,0.f);\n"
            "// BRDFBlinn 7: BEGIN \"getReflectionColor\"\n"
            "reflectionColor_7 = (float4)( 0.750000, 0.500000, 0.000000, 0.0f );\n"
            "// BRDFBlinn 7: END \"getReflectionColor\"\n"
            "// BRDFBlinn 7: BEGIN \"getTransparencyColor\"\n"
            "transparencyColor_7 = (float4)( 0.250000, 0.500000, 1.000000, 0.0f );\n"
            "// BRDFBlinn 7: END \"getTransparencyColor\"\n"
            "reflectionColor_7 = reflectionColor_7 * ((float4)(1.0f, 1.0f, 1.0f, 0.0f) - transparencyColor_7);\n" +
                linear + kSide +
                "float hilightGlossiness_7=-1.0f;\n"
                "float reflectGlossiness_7=-1.0f;\n"
                "reflectGlossiness_7 = 0.700000;\n"
                "if (reflectGlossiness_7>1.0f-1e-6f) reflectGlossiness_7 = -1.0f;\n"
                "else {\n"
                "  reflectGlossiness_7=(1.0f/pow(1.0f-reflectGlossiness_7, 3.5f)-1.0f);\n"
                "}\n"
                "\thilightGlossiness_7 = tex(float, OCL);\n"
                "if (hilightGlossiness_7>1.0f-1e-6f) hilightGlossiness_7=-1.0f;\n"
                "else {\n"
                "  hilightGlossiness_7=(1.0f/pow(1.0f-hilightGlossiness_7, 3.5f)-1.0f);\n"
                "}\n"
                "after\n");
  // Ward: the reflection colour alone, the roughness (1 - g)^2; a glossiness texture without text
  // leaves the variable at -1.
  f.v.hilightTex = &f.withoutSource;
  // There is no transparency variable and no filter line, since Ward uses the inverted
  // transparency directly. The highlight's conversion follows without an assignment before it,
  // because the texture has no text. Run as a shader, the reflection glossiness of 0.7 becomes 0.3
  // * 0.3 = 0.09.
  EXPECT_EQ(f.text(K::ward, "initBRDF"),
            "// Initialize BRDF for plugin Mat\n"
            "float4 reflectionColor_7 = (float4)(0.f,0.f,0.f,0.f);\n"
            "reflectionColor_7 = (float4)( 0.750000, 0.500000, 0.000000, 0.0f );\n" +
                linear + kSide +
                "float hilightGlossiness_7=-1.0f;\n"
                "float reflectGlossiness_7=-1.0f;\n"
                "reflectGlossiness_7 = 0.700000;\n"
                "if (reflectGlossiness_7>1.0f-1e-6f) reflectGlossiness_7 = -1.0f;\n"
                "else {\n"
                "  reflectGlossiness_7=(1.0f-reflectGlossiness_7)*(1.0f-reflectGlossiness_7);\n"
                "}\n"
                "if (hilightGlossiness_7>1.0f-1e-6f) hilightGlossiness_7=-1.0f;\n"
                "else {\n"
                "  hilightGlossiness_7=(1.0f-hilightGlossiness_7)*(1.0f-hilightGlossiness_7);\n"
                "}\n"
                "after\n");
  // The mirror: its colour under its transparency.
  EXPECT_EQ(f.text(K::mirror, "initBRDF"),
            "//BRDFMirror::initBRDF()\n"
            "// Initialize BRDF for plugin Mat\n"
            "float4 transparencyColor_7 = (float4)(0.f,0.f,0.f,0.f);\n"
            "float4 reflectionColor_7 = (float4)(0.f,0.f,0.f,0.f);\n"
            "// BRDFMirror 7: BEGIN \"getReflectionColor\"\n"
            "reflectionColor_7 = (float4)( 0.500000, 0.250000, 1.000000, 0.0f );\n"
            "// BRDFMirror 7: END \"getReflectionColor\"\n"
            "// BRDFMirror 7: BEGIN \"getTransparencyColor\"\n"
            "transparencyColor_7 = (float4)( 0.250000, 0.500000, 1.000000, 0.0f );\n"
            "// BRDFMirror 7: END \"getTransparencyColor\"\n"
            "reflectionColor_7 = reflectionColor_7 * ((float4)(1.0f, 1.0f, 1.0f, 0.0f) - transparencyColor_7);\n" +
                linear + kSide + "after\n");
}

// Checks the light sections of the three kinds. The lobe constants come from the included lobe
// header and stop before the line that adds to the target, so that line and the closing braces are
// spelled out here.
TEST(ReflectiveSource, EvalBRDF) {
  Fixture f;
  // Common to Blinn and Ward: the highlight needs a glossiness that is not negative and a path
  // without the flags collected in checkFlags. The matrix is inverted before the lobe's text,
  // which for Blinn uses it to reach the normal's frame.
  const std::string head =
      "if (hilightGlossiness_7>=0.0f && RAY_STATE_GET_FLAG(checkFlags_7)==0) {\n"
      "  Matrix33 nm;\n"
      "  makeNormalMatrixM(normal_7, &nm, rayState->rayHitEdge1);\n"
      "  matInvertSelf( &nm );\n";
  // The reflectCaustics line has to come before the second checkFlags line, which reads it. Three
  // braces close: two for the tests of the lobe and one for the highlight block. The lightAmount
  // line comes after them, so it applies with or without a highlight.
  EXPECT_EQ(f.text(K::blinn, "evalBRDF"),
            "//BRDFBlinn::evalBRDF()\n"
            "// Eval BRDF for plugin Mat\n"
            "int checkFlags_7=RT_PATH_NOSPECULAR;\n"
            "reflectCaustics=1;\n"
            "checkFlags_7|=(reflectCaustics? 0 : RT_PATH_GI);\n" +
                head +
                kBlinnHilightSource +
                "      r+=reflectionColor_7*(k*0.5f)*lightAmount;\n"
                "    }\n"
                "  }\n"
                "}\n"
                "lightAmount = transparencyColor_7*lightAmount;\n"
                "after\n");
  // Ward does not set reflectCaustics and has one more nested test than Blinn, hence four closing
  // braces.
  EXPECT_EQ(f.text(K::ward, "evalBRDF"),
            "// Eval BRDF for plugin Mat\n"
            "int checkFlags_7=RT_PATH_NOSPECULAR;\n"
            "checkFlags_7|=(reflectCaustics? 0 : RT_PATH_GI);\n" +
                head +
                kWardHilightSource +
                "        r+=reflectionColor_7*(k*0.5f)*lightAmount;\n"
                "      }\n"
                "    }\n"
                "  }\n"
                "}\n"
                "lightAmount = (float4)( 1.0f, 1.0f, 1.0f, 0.0f ) - reflectionColor_7;\n"
                "after\n");
  // The mirror has neither a highlight nor flags to check; only the light passing through is
  // filtered.
  EXPECT_EQ(f.text(K::mirror, "evalBRDF"),
            "//BRDFMirror::evalBRDF()\nlightAmount = transparencyColor_7 * lightAmount;\nafter\n");
}

// The ray of traceForward, from the bounce limit to the spawned ray; `lobe` is the glossy branch
// (null: the mirror's direction alone) and `weight` the lines that weight the path.
std::string rayBlock(const char* lobe, const std::string& weight) {
  // The first tab comes from the trace's own block and the second from the head, which raises the
  // indentation after its else. The blanks after the tabs belong to the text itself.
  std::string t =
      "\t  if (RAY_STATE_DEPTH>=renderData->numBounces) {\n"
      "\t    r=false;\n"
      "\t  } else {\n"
      "\t\t  if (backSide_7) {\n"
      "\t\t    normal_7=-normal_7;\n"
      "\t\t    gnormal_7=-gnormal_7;\n"
      "\t\t    backSide_7=!backSide_7;\n"
      "\t\t  }\n"
      "\t\t  float4 reflectDir;\n"
      "\t\t  float probRaySqr=1e18f;\n";
  // The sharp branch, the sample and the normal frame are the same for Blinn and Ward, so they are
  // held here; the lobe string supplies just the lines from the sampled direction to the squared
  // probability.
  if (lobe) {
    t += std::string(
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
             "\t\t    makeNormalMatrixM(normal_7, &nm, rayState->rayHitEdge1);\n") +
         lobe + "\t\t  }\n";
  } else {
    // The same four lines as the sharp branch above, two blanks further left because no test on
    // glossiness surrounds them.
    t +=
        "\t\t  const float IdotN = dot( viewDir, normal_7 );\n"
        "\t\t  reflectDir = viewDir - normal_7*(2.0f*IdotN);\n"
        "\t\t  reflectDir.w=0.0f;\n"
        "\t\t  reflectDir=normalize(reflectDir);\n";
  }
  // The last brace has a single tab because the tail lowers the indentation before writing it. The
  // weight lines sit between the depth increment and the stored probability, which is where the
  // tail calls its multiplier.
  return t +
         "\t\t  if (dot(gnormal_7, reflectDir)<1e-6f) {\n"
         "\t\t    r=0;\n"
         "\t\t  } else {\n"
         "\t\t    int flags=(reflectCaustics? 0 : RT_PATH_NOSPECULAR);\n"
         "\t\t    makeSpawnedRay(rayState, RT_REFLECTION | RT_PATH_REFLECTION | RT_SHADED_PER_ITER | flags, "
         "reflectDir, 0.0f, 1e18f);\n"
         "\t\t    RAY_STATE_DEPTH+=1.0f;\n" +
         weight +
         "\t\t    rayState->rayMiscParams3.y=probRaySqr;\n"
         "\t\t    r=1;\n"
         "\t\t  }\n"
         "\t  }\n";
}

// Compares the complete ray text of the three kinds, tabs included. The section raises the
// indentation twice, so the final untabbed line fails to match if either level is not taken back.
TEST(ReflectiveSource, TraceForwardLeavesTheIndentationAsItFoundIt) {
  Fixture f;
  // Used by Blinn and the mirror. With the fixture's transparency the mean is 1.75 / 3 = 0.583, so
  // the shader would reflect for a chooser below 0.417.
  const std::string choice =
      "\tfloat transpProbR = (transparencyColor_7.x + transparencyColor_7.y + transparencyColor_7.z) / 3.0f;\n"
      "\ttranspProbR = 1.0f - transpProbR;\n"
      "\tif( RAY_STATE_PATH_CHOOSER < (transpProbR) )\n"
      "\t{\n";
  // Dividing by the chance of reflecting makes up for the paths that pass through instead, and the
  // chooser is stretched for its next use. Ward makes no such choice, so its weight is written out
  // in its own case.
  const std::string weight =
      "\t\t    rayState->rayMultResult *= reflectionColor_7 / (transpProbR);\n"
      "\t\t    RAY_STATE_PATH_CHOOSER = RAY_STATE_PATH_CHOOSER / (transpProbR);\n";
  // After the shared ray block comes the pass-through branch, which rescales the chooser and the
  // path's weight and answers 2 without spawning a ray.
  EXPECT_EQ(f.text(K::blinn, "traceForward"),
            "//BRDFBlinn::traceForward()\n"
            "// Generate rays for plugin Mat\n"
            "{\n"
            "\treflectCaustics=1;\n" +
                choice + rayBlock(kBlinnDirectionSource, weight) +
                "\t}\n"
                "\telse {\n"
                "\t    RAY_STATE_PATH_CHOOSER = (RAY_STATE_PATH_CHOOSER-transpProbR) / (1.0f-transpProbR);\n"
                "\t    rayState->rayMultResult *= ((float4)(1.0f, 1.0f, 1.0f, 0.0f) - "
                "reflectionColor_7)/(1.0f-transpProbR);\n"
                "\t  r=2;\n"
                "\t}\n"
                "}\n"
                "after\n");
  // The guard's inner lines have two tabs, one from the indentation and one from the text itself.
  // maxR is 1, so the guard does not end the path and dividing by maxR leaves the weight
  // unchanged. The lone opening brace takes the place of Blinn's if, and there is no else branch.
  EXPECT_EQ(f.text(K::ward, "traceForward"),
            "// Generate rays for plugin Mat\n"
            "{\n"
            "\tfloat maxR=1.0f;\n"
            "\tfloat componentsSum = maxR;\n"
            "\tif (RAY_STATE_DEPTH>0) componentsSum=max(1.0f, componentsSum);\n"
            "\tif( componentsSum < 1e-8f ) \n"
            "\t{\n"
            "\t\tRAY_STATE_SET_FLAG(RT_INACTIVE);\n"
            "\t\treturn;\n"
            "\t}\n"
            "\tconst float componentsLen = 1.0f / componentsSum;\n"
            "\t{\n" +
                rayBlock(kWardDirectionSource, "\t\t    rayState->rayMultResult *= reflectionColor_7/maxR;\n") +
                "\t}\n"
                "}\n"
                "after\n");
  // Passing no lobe selects the sharp direction alone. Unlike Blinn's, this text does not set
  // reflectCaustics, so the flags of the spawned ray follow the value of the surrounding kernel.
  EXPECT_EQ(f.text(K::mirror, "traceForward"),
            "//BRDFMirror::traceForward()\n"
            "// Generate rays for plugin Mat\n"
            "{\n" +
                choice + rayBlock(nullptr, weight) +
                "\t}\n"
                "\telse {\n"
                "\t    RAY_STATE_PATH_CHOOSER = (RAY_STATE_PATH_CHOOSER-transpProbR) / (1.0f-transpProbR);\n"
                "\t  r=2;\n"
                "\t}\n"
                "}\n"
                "after\n");
}

}  // namespace
