// The bump BRDF library as the plug-in manager loads it: its name, id, description and table; its
// shader texts over a base BRDF's.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/shading/interfaces.h"
#include "core/shading/shader_source.h"
#include "plugins/framework/def_float_param.h"
#include "sdk/params/params.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/reflective_rows.h"
#include "tests/materials/source_texture.h"

using namespace NUtils;
using namespace NyraMaterialTest;

namespace {

// The checks after the table address parameters by index, so a row inserted in the middle shifts
// the numbers they use. A null table ends the test before it is dereferenced.
TEST(BRDFBumpLibrary, LoadsWithItsParameterTable) {
  RenderFixture f;
  const NyraParameterListDesc* table =
      expectBSDFLibrary(f, "BRDFBump", "Bump-map BRDF plugin for Nyra", PluginID(2005060602));
  ASSERT_NE(table, nullptr);
  const ParamRow rows[] = {
      {"base_brdf", paramtype_object, "Base BRDF"},
      {"bump_tex_color", paramtype_texture, "Bump texture"},
      {"bump_tex_float", paramtype_texture_float, "Bump texture"},
      {"bump_tex_mult", paramtype_float, "Bump amount"},
      {"bump_tex_mult_tex", paramtype_texture_float, "Bump amount texture"},
      {"bump_tex", paramtype_object, "Bump texture; this is deprecated, use bump_tex_color or bump_tex_float"},
      {"bump_shadows", paramtype_bool, "true to offset the surface shading point, in addition to the normal"},
      {"map_type", paramtype_int,
       "The type of the map (0 - from regular texture output, 1 - normal map in tangent space, 2 - normal map in object "
       "space, 3 - normal map in camera space, 4 - normal map in world space, 5 - from texture bump output, 6 - "
       "explicit normal)"},
      {"normal_uvwgen", paramtype_object, "The uvw generator for the normal map texture when map_type is 1."},
      {"maya_compatible", paramtype_bool, "When this is true the BRDFBump will try to match the Maya bump/normal mapping"},
      {"compute_bump_for_shadows", paramtype_bool,
       "true to compute bump mapping for shadow rays in case the material is transparent; false to skip the bump map "
       "for shadow rays (faster rendering)"},
  };
  expectParamRows(*table, rows, int(std::size(rows)));
  const NyraParameterListDesc& p = *table;
  EXPECT_EQ(p.getParamDecl(0).interfaceID, EXT_BSDF);
  EXPECT_EQ(p.getParamDecl(8).interfaceID, EXT_UVWGEN);
  // Defaults by index: bump amount 1, bump_shadows off, map_type 0, maya_compatible off,
  // compute_bump_for_shadows on. Bool rows are read through intValue, as the int row is.
  EXPECT_EQ(p.getParamDecl(3).floatValue, 1.0f);
  EXPECT_EQ(p.getParamDecl(6).intValue, 0);
  EXPECT_EQ(p.getParamDecl(7).intValue, 0);
  EXPECT_EQ(p.getParamDecl(9).intValue, 0);
  EXPECT_EQ(p.getParamDecl(10).intValue, 1);
}

// A base BSDF whose text names the request ("base <function> <var> <kind>"); it knows every
// function but "unknown", and answers EXT_RTMTL only when writesSource is set.
struct SourceBase : PluginBase, BSDFInterface, RTMtlInterface {
  explicit SourceBase(bool writesSource) : writesSource(writesSource) {}
  PluginInterface* newInterface(InterfaceID id) override {
    // Whoever asks casts the result back to the interface it named, as Bump's constructor does
    // with the plug-in's own. With several bases, each branch must therefore return exactly the
    // requested one, or the caller ends up with a wrong pointer.
    if (id == EXT_BSDF) return static_cast<BSDFInterface*>(this);
    if (writesSource && id == EXT_RTMTL) return static_cast<RTMtlInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  BSDFSampler* newBSDF(const NyraContext&, int) override { return nullptr; }
  void deleteBSDF(const NyraContext&, BSDFSampler*) override {}
  int getRTMtlFlags() override { return 0; }
  void updateRTMtl(void*) override {}
  int getRTMtlSource(const char* fn, const char* var, const char* kind, ShaderSource& s, OCLData&) override {
    // The line is written before the answer is chosen, so even a refused request leaves text
    // behind; the "unknown" case expects both the line and the 0.
    s.printf("base %s %s %s\n", fn, var, kind);
    return std::string(fn) == "unknown" ? 0 : 1;
  }
  bool writesSource;
};

// One loaded plug-in with the stubs it can be wired to. Members are destroyed in reverse order:
// the parameters first, then the textures and bases they point to, and the render fixture last.
struct Bump {
  RenderFixture f;
  Plugin* plugin = nullptr;
  NyraPluginInterface* np = nullptr;
  RTMtlInterface* source = nullptr;
  SourceBase base{true}, silentBase{false};
  SourceTexture tex{true}, silentTex{false}, uvw{true};
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  int id = 0;

  Bump() {
    // A failed load or make leaves source null, which is why each test asserts source before it
    // sets a parameter through np.
    if (!f.load("BRDFBump") || !(plugin = f.make("BRDFBump"))) return;
    np = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
    source = static_cast<RTMtlInterface*>(plugin->newInterface(EXT_RTMTL));
    // The instance ID is part of the names in the written text, such as bumpVec7 for ID 7, so the
    // expected text has to be built from it.
    id = int(static_cast<NyraPlugin*>(np)->getInstanceID());
  }
  void set(NyraPluginParameter* p) {
    // Takes ownership of p before handing the plug-in the bare pointer, so callers pass a fresh
    // object and the parameter lives as long as this Bump.
    params.emplace_back(p);
    np->setParameter(p);
  }
  void setPlugin(const char* name, PluginBase* p) { set(new DefPluginParam(name, p)); }
  // The text of a request, and its answer.
  std::string text(const char* fn, const char* kind, int& answer) {
    ShaderSource s;
    OCLData ocl;
    answer = source->getRTMtlSource(fn, "nrm", kind, s, ocl);
    return s.text();
  }
};

// The expected text is the base's line, then the bump block: its header, the amount, the text of
// the textures set, and bumpIsNormalMap in the two map_type 1 cases. The map_type 4 case expects
// no such marker, and the block is there even without a texture.
TEST(BRDFBumpSource, MaterialDescriptionFollowsTheBase) {
  struct Case {
    const char* what;
    bool colour, floatTex, colourWritesSource;
    int mapType;
    const char* bumpPart;  // after the base's text
  } const cases[] = {
      {"height map of a colour texture", true, false, true, 0, "bump\nbitmap_mult 0.500000\n = tex(color, MaterialDescriptor);\n"},
      {"tangent-space map of both textures", true, true, true, 1,
       "bump\nbitmap_mult 0.500000\n = tex(color, MaterialDescriptor);\n = tex(float, MaterialDescriptor);\n"
       "bumpIsNormalMap\n"},
      {"a colour texture without text is left out", true, false, false, 4, "bump\nbitmap_mult 0.500000\n"},
      {"no texture", false, false, true, 1, "bump\nbitmap_mult 0.500000\nbumpIsNormalMap\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Bump b;
    ASSERT_NE(b.source, nullptr);
    b.setPlugin("base_brdf", &b.base);
    if (k.colour) b.setPlugin("bump_tex_color", k.colourWritesSource ? &b.tex : &b.silentTex);
    if (k.floatTex) b.setPlugin("bump_tex_float", &b.tex);
    b.set(new DefFloatParam("bump_tex_mult", 0.5f));
    b.set(new DefIntParam("map_type", k.mapType));
    ASSERT_TRUE(b.f.begin(1));
    // Starts at 0 so that the expected 1 has to come from the call; the tests that also expect a 0
    // start at -1.
    int answer = 0;
    EXPECT_EQ(b.text("initBRDF", "MaterialDescriptor", answer),
              std::string("base initBRDF nrm MaterialDescriptor\n") + k.bumpPart);
    EXPECT_EQ(answer, 1);
  }
}

// A request the bump has no part in goes to the base, whose text and answer come back unchanged, a
// 0 included.
TEST(BRDFBumpSource, OtherFunctionsAreTheBasesAndNothingWithoutIt) {
  Bump b;
  ASSERT_NE(b.source, nullptr);
  b.setPlugin("base_brdf", &b.base);
  b.setPlugin("bump_tex_color", &b.tex);
  ASSERT_TRUE(b.f.begin(1));
  int answer = -1;
  EXPECT_EQ(b.text("evalBRDF", "OCL", answer), "base evalBRDF nrm OCL\n");
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(b.text("unknown", "OCL", answer), "base unknown nrm OCL\n");
  EXPECT_EQ(answer, 0);

  Bump silent;
  ASSERT_NE(silent.source, nullptr);
  silent.setPlugin("base_brdf", &silent.silentBase);
  silent.setPlugin("bump_tex_color", &silent.tex);
  ASSERT_TRUE(silent.f.begin(1));
  // With a base that offers no EXT_RTMTL nothing is written, not even for modifyNormal, although
  // the texture could supply text for it.
  for (const char* fn : {"modifyNormal", "evalBRDF"}) {
    for (const char* kind : {"OCL", "MaterialDescriptor"}) {
      EXPECT_EQ(silent.text(fn, kind, answer), "") << fn << " " << kind;
      EXPECT_EQ(answer, 0);
    }
  }
}

TEST(BRDFBumpSource, ModifyNormal) {
  // Builds the expected text from the instance ID N. A tangent-space map reads the texture's
  // colour and carries it through the uvw matrix; the other map types tested take the texture's
  // bumpVector as it is.
  const auto golden = [](int N, bool normalMap, bool uvw) {
    const std::string n = std::to_string(N), V = "bumpVec" + n, U = "uvwMat" + n;
    std::string t = "// BRDFBump " + n + ": BEGIN \"modifyNormal\"\nfloat4 " + V + " = rayState->rayHitNormal;\n";
    if (normalMap) {
      t += "// BRDFBump " + n + ": BEGIN get normalmap vector\n{\n" + V + " = tex(color, OCL);\n}\n";
      // Both matrices start as identity, so without a uvw generator the steps that follow still
      // have a matrix to invert.
      t += "Matrix43 " + U + ";\nMatrix43 inverseUVWTransform;\nmatMakeIdentity43( &" + U +
           " );\nmatMakeIdentity43( &inverseUVWTransform );\n";
      if (uvw) t += "{\n" + U + " = tex(uvwMat, OCL);\ninverseUVWTransform = tex(uvwTransform, OCL);\n}\n";
      t += "// BRDFBump " + n + ": END get normalmap vector\n";
      t += "float4 bumpVec;\nmatInvertSelf43( &" + U + ");\n" + U + ".col1 = normalize( " + U + ".col1 );\n" + U +
           ".col2 = normalize( " + U + ".col2 );\n" + U + ".col3 = normalize( " + U + ".col3 );\n";
      // Stored colours run from 0 to 1 and directions from -1 to 1, hence 2 * c - 1: a component
      // of 0.5 becomes 0, and 1 stays 1. Nothing is subtracted from the fourth component.
      t += "bumpVec = matPostMultVec43MtxOnly( &" + U + ", 2.0f * " + V +
           "/*bumpVecInverted*/ - (float4)(1.f,1.f,1.f,0.0f) );\n";
    } else {
      t += "{\n" + V + " = tex(bumpVector, OCL);\n}\nfloat4 bumpVec;\nbumpVec = " + V + ";\n";
    }
    // The result is the offset from the hit normal scaled by the bump amount, not a normal itself.
    // The 2.000000 is the bump_tex_mult set in the loop below, so the two must change together.
    t += "nrm = (normalize(bumpVec) - rayState->rayHitNormal) * 2.000000;\n";
    t += "// BRDFBump " + n + ": END \"modifyNormal\"\n";
    return t;
  };
  struct Case {
    const char* what;
    const char* texParam;  // the one texture set
    bool texWritesSource;
    int mapType;
    bool uvw;
    bool writes;
  } const cases[] = {
      {"height map", "bump_tex_color", true, 0, false, true},
      {"gradient of a float texture", "bump_tex_float", true, 5, false, true},
      {"the deprecated texture", "bump_tex", true, 4, false, true},
      {"tangent space without a uvw generator", "bump_tex_color", true, 1, false, true},
      {"tangent space with a uvw generator's matrices", "bump_tex_color", true, 1, true, true},
      {"a texture without text", "bump_tex_color", false, 0, false, false},
      {"no texture", nullptr, true, 0, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Bump b;
    ASSERT_NE(b.source, nullptr);
    b.setPlugin("base_brdf", &b.base);
    if (k.texParam) b.setPlugin(k.texParam, k.texWritesSource ? &b.tex : &b.silentTex);
    if (k.uvw) b.setPlugin("normal_uvwgen", &b.uvw);
    b.set(new DefFloatParam("bump_tex_mult", 2.0f));
    b.set(new DefIntParam("map_type", k.mapType));
    ASSERT_TRUE(b.f.begin(1));
    int answer = -1;
    // The last two cases expect an empty text and 0 although the base is set and would write a
    // line: modifyNormal isn't passed on to the base when no texture supplies text.
    EXPECT_EQ(b.text("modifyNormal", "OCL", answer), k.writes ? golden(b.id, k.mapType == 1, k.uvw) : "");
    EXPECT_EQ(answer, k.writes ? 1 : 0);
  }
}

}  // namespace
