// nyra_TexFalloff as the plug-in manager loads it, beside the Max-style library's falloff of the
// same id: its table, the angular blend on filled contexts, its shader text and a sphere rendered
// through the core.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "plugins/textures/base/uvw_render_kit.h"
#include "plugins/textures/texmax/texmax_test_kit.h"
#include "sdk/plugman/plugin_manager.h"

namespace NyraTextureTest {
namespace {

// The function-local static loads the library on first use and keeps it loaded until the program
// ends, so descriptors and instances taken from it stay valid across the tests.
const plugin_testing::LoadedLibrary& falloffLibrary() {
  static plugin_testing::LoadedLibrary lib((render_test::pluginDir() + "/nyra_TexFalloff.so").c_str());
  return lib;
}

// Reads the first descriptor, which is enough for a library of one type. If nothing was loaded the
// list comes back empty and the caller's size check fails instead of an index running out of
// range.
std::vector<std::string> paramNames(const plugin_testing::LoadedLibrary& lib) {
  std::vector<std::string> names;
  const auto descs = lib.descriptors();
  if (descs.empty()) return names;
  NyraParameterListDesc* params = static_cast<NyraPluginDesc*>(descs[0])->paramListDesc;
  for (int i = 0; i < params->getParamCount(); ++i) names.push_back(params->getParamDecl(i).name);
  return names;
}

TEST(FalloffLibrary, LoadsWithItsNamesIdAndTable) {
  PluginLibDesc* lib = falloffLibrary().get();
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getName(), "Falloff");
  EXPECT_STREQ(lib->getDescription(), "Falloff texture plugins for Nyra");
  EXPECT_EQ(lib->enumDescs(nullptr), 1);
  const auto descs = falloffLibrary().descriptors();
  ASSERT_EQ(descs.size(), 1u);
  EXPECT_STREQ(descs[0]->getName(), "TexFalloff");
  EXPECT_EQ(descs[0]->getPluginID(), PluginID(2007110201));
  EXPECT_TRUE(descs[0]->supportsInterface(EXT_TEXTURE));
  EXPECT_TRUE(descs[0]->supportsInterface(EXT_NYRA_PLUGIN));
  EXPECT_FALSE(descs[0]->supportsInterface(EXT_RTTEX));
  // The falloff's own parameters close the table, after the blending texture's; the Max-style
  // falloff has the same table without the angles.
  const std::vector<std::string> own = {"color1",      "color2",        "type",          "direction_type",
                                        "fresnel_ior", "dist_extrapolate", "dist_near",  "dist_far",
                                        "explicit_dir", "blend_output", "use_blend_input", "blend_input",
                                        "angle_start", "angle_stop"};
  // Only the tail is compared, so parameters that the blending texture adds in front do not break
  // the test. The size check has to come first, because the iterator arithmetic would otherwise
  // step before the beginning.
  const std::vector<std::string> names = paramNames(falloffLibrary());
  ASSERT_GE(names.size(), own.size());
  EXPECT_EQ(std::vector<std::string>(names.end() - long(own.size()), names.end()), own);
  std::vector<std::string> maxFalloff;
  // The type is looked up by name among the library's descriptors. Were it absent, maxFalloff
  // would stay empty and the comparison below would fail.
  for (PluginDesc* d : texMaxLibrary().descriptors())
    if (std::string(d->getName()) == "TexFalloff") {
      NyraParameterListDesc* params = static_cast<NyraPluginDesc*>(d)->paramListDesc;
      for (int i = 0; i < params->getParamCount(); ++i) maxFalloff.push_back(params->getParamDecl(i).name);
    }
  std::vector<std::string> withoutAngles(names.begin(), names.end() - 2);
  EXPECT_EQ(maxFalloff, withoutAngles);
}

// The angular blend between the normal and world z, the normal turned by `degrees` from it.
TEST(FalloffLibrary, TheAngularBlend) {
  // Pure red and pure blue make the mix readable from the result: red is 1 - m and blue is m.
  ConstTex one(AColor(1, 0, 0, 1)), two(AColor(0, 0, 1, 1));
  struct Case {
    float start, stop, degrees;
    // raw is the value of blend_output, which runs past 0 and 1; amount is the same value clamped,
    // as the colour mix uses it. For 30 to 75 at 10 degrees they are (10 - 30) / 45 = -0.44 and 0.
    double raw, amount;
  };
  // Reversed angles run the ramp the other way: 75 to 30 at 52.5 is -22.5 / -45 = 0.5. Equal
  // angles leave no range to divide by, and the expected answer is 0.5 on either side of them.
  const Case cases[] = {
      {30, 75, 10, -20.0 / 45.0, 0.0}, {30, 75, 30, 0.0, 0.0},   {30, 75, 52.5f, 0.5, 0.5},
      {30, 75, 75, 1.0, 1.0},          {30, 75, 80, 50.0 / 45.0, 1.0},
      {75, 30, 52.5f, 0.5, 0.5},       {40, 40, 10, 0.5, 0.5},  {40, 40, 80, 0.5, 0.5},
      // Perpendicular: 90 degrees.
      {30, 75, 90, 60.0 / 45.0, 1.0},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.start) + ".." + std::to_string(c.stop) + " at " + std::to_string(c.degrees);
    TexMaxInstance tex("TexFalloff", falloffLibrary());
    ASSERT_TRUE(tex.made());
    tex.setPlugin("color1", &one).setPlugin("color2", &two).setInt("type", 5).setInt("direction_type", 9);
    tex.setFloat("angle_start", c.start).setFloat("angle_stop", c.stop).begin();
    NyraContext rc;
    const double a = c.degrees * 3.14159265358979 / 180.0;
    // A unit vector in the xz plane whose angle from world z is a: 30 degrees gives (0.5, 0,
    // 0.866).
    rc.normal = Vector(float(std::sin(a)), 0.0f, float(std::cos(a)));
    auto* out = static_cast<TextureFloatInterface*>(tex.instance.nyra()->getParameterList()->getOutputParam("blend_output"));
    ASSERT_NE(out, nullptr);
    EXPECT_NEAR(out->getTexFloat(rc), c.raw, 1e-4) << what;
    const float m = float(c.amount);
    expectColor(tex.color()->getTexColor(rc), AColor(1 - m, 0, m, 1), what);
    float lo, hi;
    out->getTexFloatBounds(lo, hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);
  }
  // The Max-style falloff has no type 5: its value is 0 there.
  TexMaxInstance max("TexFalloff");
  max.setInt("type", 5).setInt("direction_type", 9).begin();
  NyraContext rc;
  rc.normal = Vector(1.0f, 0.0f, 0.0f);
  auto* out = static_cast<TextureFloatInterface*>(max.instance.nyra()->getParameterList()->getOutputParam("blend_output"));
  EXPECT_EQ(out->getTexFloat(rc), 0.0f);
}

TEST(FalloffLibrary, FresnelHeadOnAndTheOtherTypes) {
  struct Case {
    int type;
    // The Fresnel entry is the head-on reflectance ((n - 1) / (n + 1))^2 with n = 1.6, about
    // 0.053. Type 0 computes 0.5 - 0.5 * cos, which is 0 when the cosine is 1.
    double want;
  };
  // Head-on: the view straight down the normal.
  const Case cases[] = {{0, 0.0}, {1, 0.0}, {2, (0.6 / 2.6) * (0.6 / 2.6)}, {3, 0.0}};
  for (const Case& c : cases) {
    TexMaxInstance tex("TexFalloff", falloffLibrary());
    tex.setInt("type", c.type).begin();
    NyraContext rc;
    rc.dir = Vector(0.0f, 0.0f, -1.0f);
    rc.normal = Vector(0.0f, 0.0f, 1.0f);
    auto* out = static_cast<TextureFloatInterface*>(tex.instance.nyra()->getParameterList()->getOutputParam("blend_output"));
    EXPECT_NEAR(out->getTexFloat(rc), c.want, 1e-6) << c.type;
  }
}

// The text of the defaults for "color" with no input bound, instance id 7, as the system writes it.
const char* const kDefaultColorText =
    "{\n"
    "float4 dir = (float4)(0.0f, 0.0f, 0.0f, 0.0f);\n"
    "dir = -rayState->rayViewDir;\n"
    "float res=0.0f;\n"
    "res=0.5f-0.5f*dot(dir,rayState->rayHitNormal);\n"
    "float4 resAColor;\nfloat blend = res;\nint doClamp = (1 || 1);\nif (doClamp) blend=clamp(blend, 0.0f, 1.0f);\n"
    "float4 color1_7 = (float4)(0.0f, 0.0f, 0.0f, 1.0f), color2_7 = (float4)(1.0f, 1.0f, 1.0f, 1.0f);\n"
    "if( fabs(blend)<1e-6f ) {\n"
    "\tresAColor = color1_7; }\nelse if( fabs(blend-1.0f)<1e-6f ) {\n"
    "\tresAColor = color2_7; }\nelse {\n\tresAColor = color1_7*(1.0f-blend)+color2_7*blend; }\n"
    "result = resAColor;\n"
    "}\n";

TEST(FalloffLibrary, ShaderText) {
  TexMaxInstance tex("TexFalloff", falloffLibrary());
  // The id becomes part of the variable names in the text, such as color1_7, so it has to be fixed
  // before the text can be compared with a constant.
  tex.plugin()->setInstanceID(7);
  tex.setPlugin("color1", nullptr).setPlugin("color2", nullptr).begin();
  const TexMaxInstance::Source text = tex.source("OCL");
  EXPECT_EQ(text.answer, 1);
  EXPECT_EQ(text.text, kDefaultColorText);
  // The golden texts of the Max-style falloff hold for this one too.
  SourceTex second;
  TexMaxInstance distance("TexFalloff", falloffLibrary());
  // An id that fills both 32-bit halves. As the id is written into the text, it must stay in step
  // with the golden file.
  distance.plugin()->setInstanceID((InstanceID(7) << 32) | 6);
  distance.setPlugin("color1", nullptr).setPlugin("color2", &second).setInt("type", 4).setInt("dist_extrapolate", 1);
  distance.setFloat("dist_near", 2.5).setInt("direction_type", 8).begin();
  EXPECT_EQ(distance.source("OCL").text, golden("falloff_distance_color.cl"));
  // The angular blend has no text: res stays 0.
  TexMaxInstance angular("TexFalloff", falloffLibrary());
  angular.setInt("type", 5).begin();
  // The two lines have to be adjacent: anything written for type 5 would stand between the
  // declaration of res and the colour part.
  EXPECT_NE(angular.source("OCL").text.find("float res=0.0f;\nfloat4 resAColor;"), std::string::npos);
  // Refusals write nothing.
  for (const auto& [kind, var, output] : {std::tuple{"MaterialDescriptor", "result", "color"},
                                          {"OCL", static_cast<const char*>(nullptr), "color"},
                                          {"OCL", "result", "alpha"}}) {
    // One refusal for each argument: an unsupported kind of text, a null variable name and an
    // output that is not offered. Both the answer and the text are checked, so a refusal that
    // leaves half a text behind fails.
    const TexMaxInstance::Source refused = tex.source(kind, var, output);
    EXPECT_EQ(refused.answer, 0) << kind << " " << output;
    EXPECT_EQ(refused.text, "") << kind << " " << output;
  }
}

// With both libraries in one folder the manager keeps the type of the first by name, this one.
TEST(FalloffLibrary, TheDuplicateIdOfTheMaxStyleFalloff) {
  // The process id in the name keeps test runs that go on at the same time out of each other's
  // folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("nyra_falloff_pair_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The link targets are made absolute because a relative one would be resolved from the new
  // folder, not from the working directory.
  for (const char* file : {"nyra_TexFalloff.so", "nyra_TexMax.so"})
    std::filesystem::create_symlink(std::filesystem::absolute(render_test::pluginDir() + "/" + file), dir / file);
  {
    // The inner block destroys the manager before the folder with its libraries is removed.
    // Nothing taken from it, such as desc, may be used after the block.
    DefaultPluginManager manager;
    LineProgress log;
    const std::string path = dir.string() + "/";
    EXPECT_TRUE(manager.loadLibraries(path.c_str(), "nyra_*.so", nullptr, &log));
    int duplicates = 0;
    for (size_t i = 0; i < log.lines.size(); ++i)
      if (log.levels[i] == 19998 && log.lines[i] == "Duplicate plugin IDs: TexFalloff and TexFalloff\n") ++duplicates;
    EXPECT_EQ(duplicates, 1);
    PluginDesc* desc = manager.getPluginDesc("TexFalloff");
    ASSERT_NE(desc, nullptr);
    NyraParameterListDesc* params = static_cast<NyraPluginDesc*>(desc)->paramListDesc;
    // Both types answer to the same name, so the last parameter tells them apart: the Max-style
    // table ends without the angles.
    EXPECT_EQ(params->getParamDecl(params->getParamCount() - 1).name, "angle_stop");
  }
  std::filesystem::remove_all(dir);
}

// A sphere with the default falloff, unlit: colour1 where it faces the camera, the even mix of the
// two colours towards its silhouette.
TEST(FalloffLibrary, ASphereFromItsCentreToItsSilhouette) {
  // Declared outside the callback because the node keeps a pointer to it while rendering. Its
  // texture is filled in at the end of the callback, once the plug-in exists.
  uvw_render::TextureMaterial mtl;
  const std::vector<Color> pixels =
      uvw_render::render({"nyra_TexFalloff", "nyra_GeomSphere"}, [&](render_test::OriginCamera& renderer, const uvw_render::Setter& set) {
        NyraPlugin* sphere = renderer.new_plugin("GeomSphere", L"/sphere");
        NyraPlugin* node = renderer.new_plugin("Node", L"/node");
        NyraPlugin* tex = renderer.new_plugin("TexFalloff", L"/tex");
        ASSERT_TRUE(sphere && node && tex);
        set(sphere, new DefIntParam("subdivs", 24));
        set(node, new DefPluginParam("geometry", sphere));
        set(node, new DefPluginParam("material", &mtl));
        set(node, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, -4.0f))));
        set(tex, new DefAColorParam("color1", AColor(1.0f, 0.0f, 0.0f, 1.0f)));
        set(tex, new DefAColorParam("color2", AColor(0.0f, 1.0f, 0.0f, 1.0f)));
        mtl.texture = static_cast<TextureInterface*>(tex->newInterface(EXT_TEXTURE));
      });
  ASSERT_EQ(pixels.size(), size_t(uvw_render::kWidth * uvw_render::kHeight));
  float largest = 0.0f;
  int seen = 0;
  for (const Color& p : pixels) {
    // Skips the pixels that miss the sphere. On the sphere red is 1 - b and green is b, so the two
    // add up to 1 whatever the blend.
    if (p.r + p.g < 1e-4f) continue;
    ++seen;
    EXPECT_NEAR(p.r + p.g, 1.0f, 1e-4f);
    largest = std::fmax(largest, p.g);
  }
  // Without this count an empty picture would pass the loop above without a single check.
  EXPECT_GT(seen, 50);
  const Color& centre = pixels[size_t(uvw_render::kHeight / 2 * uvw_render::kWidth + uvw_render::kWidth / 2)];
  EXPECT_LT(centre.g, 0.01f);
  // Green is 0.5 - 0.5 * cos. It passes 0.4 where the cosine falls below 0.2, near the edge, and
  // reaches 0.5 at the silhouette; more would mean a normal turned away from the camera.
  EXPECT_GT(largest, 0.4f);
  EXPECT_LE(largest, 0.5f + 1e-4f);
}

}  // namespace
}  // namespace NyraTextureTest
