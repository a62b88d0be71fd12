// What every light makes of values it cannot use: a texture value that is not finite is taken as
// black where the light reads it and said once a render; a size that gives no light or overflows
// is refused before the render; a count that would take too much memory is clamped with a line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/shading/services.h"
#include "plugins/lights/base/light_test_scene.h"
#include "sdk/params/list_params.h"
#include "sdk/utils/testing/quiet_progress.h"

namespace NyraLightTest {
namespace {

// A texture of one value everywhere, as a colour (opaque) and as a float.
struct ValueTexture : PluginBase, TextureInterface, TextureFloatInterface {
  explicit ValueTexture(float v) : value(v) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_TEXTURE) return static_cast<TextureInterface*>(this);
    if (id == EXT_TEXTURE_FLOAT) return static_cast<TextureFloatInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  AColor getTexColor(const NyraContext&) override { return AColor(value, value, value, 1.0f); }
  void getTexColorBounds(AColor& lo, AColor& hi) override { lo = hi = AColor(value, value, value, 1.0f); }
  float getTexFloat(const NyraContext&) override { return value; }
  void getTexFloatBounds(float& lo, float& hi) override { lo = hi = value; }
  float value;
};

// An IES profile of 100 cd in every direction, removed with the test.
struct IsotropicProfile {
  IsotropicProfile() {
    std::ofstream(path) << "IESNA:LM-63-2002\nTILT=NONE\n1 1000 1 2 1 1 2 0 0 0\n1 1 50\n0 180\n0\n100 100\n";
  }
  ~IsotropicProfile() { std::filesystem::remove(path); }
  std::string path =
      (std::filesystem::temp_directory_path() / ("nyra-light-values-" + std::to_string(::getpid()) + ".ies")).string();
};

// A light of a library 2 above the floor point at the origin, shining down on it.
struct Family {
  const char* library;
  const char* type;
};
const Family kOmni{"nyra_LightOmni.so", "LightOmni"}, kAmbient{"nyra_LightOmni.so", "LightAmbient"},
    kSpot{"nyra_LightSpot.so", "LightSpot"}, kDirect{"nyra_LightDirect.so", "LightDirect"},
    kIES{"nyra_LightIES.so", "LightIES"}, kSphere{"nyra_LightSphere.so", "LightSphere"},
    kRectangle{"nyra_LightRectangle.so", "LightRectangle"}, kMesh{"nyra_LightMesh.so", "LightMesh"},
    kDome{"nyra_LightDome.so", "LightDome"}, kOmniMax{"nyra_TexMax.so", "LightOmniMax"},
    kSpotMax{"nyra_TexMax.so", "LightSpotMax"}, kDirectMax{"nyra_TexMax.so", "LightDirectMax"},
    kAmbientMax{"nyra_TexMax.so", "LightAmbientMax"}, kMayaDirect{"nyra_MayaLightDirect.so", "MayaLightDirect"};

struct FamilyScene : LightScene {
  FamilyScene(const Family& f, const IsotropicProfile& profile) : LightScene(f.library, f.type) {
    addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    const std::string type = f.type;
    if (type != "LightAmbientMax") setTransform(Matrix(1), Vector(0.0f, 0.0f, 2.0f));
    if (type == "LightSphere") setFloat("radius", 0.5);
    if (type == "LightRectangle" || type == "LightSphere" || type == "LightMesh") {
      setFloat("cutoffThreshold", 0.0);
      setInt("subdivs", 4);
    }
    if (type == "LightIES") set<DefStringParam>("ies_file", profile.path.c_str());
    if (type == "LightMesh") addSquareMesh();
    sequence.progress = &log;
  }
  // The mesh light's geometry: a unit square in the light's plane, wound to emit downwards.
  void addSquareMesh() {
    EXPECT_NE(manager.loadLibrary(pluginPath("nyra_GeomStaticMesh.so").c_str(), &host, nullptr), nullptr);
    Plugin* mesh = manager.newPlugin("GeomStaticMesh", &host, 0);
    ASSERT_NE(mesh, nullptr);
    auto* v = new DefVectorListParam("vertices");
    v->setCount(4);
    (*v)[0] = Vector(-0.5f, -0.5f, 0.0f), (*v)[1] = Vector(0.5f, -0.5f, 0.0f);
    (*v)[2] = Vector(0.5f, 0.5f, 0.0f), (*v)[3] = Vector(-0.5f, 0.5f, 0.0f);
    auto* faces = new DefIntListParam("faces");
    faces->setCount(6);
    const int corners[6] = {0, 2, 1, 0, 3, 2};
    for (int i = 0; i < 6; ++i) (*faces)[i] = corners[i];
    auto* part = static_cast<NyraPluginInterface*>(mesh->newInterface(EXT_NYRA_PLUGIN));
    for (NyraPluginParameter* p : {static_cast<NyraPluginParameter*>(v), static_cast<NyraPluginParameter*>(faces)}) {
      params.emplace_back(p);
      ASSERT_EQ(part->setParameter(p), 1);
    }
    set<DefPluginParam>("geometry", mesh);
  }
  // What the light gives the floor point at the origin through its own evaluation and through the
  // core's light loop (its sampler where it gives one).
  Color light() {
    NyraContext& rc = hitAt(Vector(0.0f, 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f));
    LightInterface* lights[1] = {LightScene::light};
    return LightScene::light->illuminate(rc, lambert, nullptr) + evalLightList(rc, lambert, lights, 1);
  }
  std::vector<std::string> said(int level) const {
    std::vector<std::string> out;
    for (size_t i = 0; i < log.lines.size(); ++i)
      if (log.levels[i] == level) out.push_back(log.lines[i]);
    return out;
  }
  std::string label() const { return std::string(plugin->getPluginTypeName()) + " (instance " +
                                      std::to_string(plugin->getInstanceID()) + "): "; }

  NUtils::testing::RecordingProgressCallback log;
};

bool finite(const Color& c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b); }

// Every texture a light reads into its colour, intensity or what multiplies them: a value that is
// not finite (or a product of finite ones that is not) is taken as 0 where the light reads it,
// so the floor gets what a texture of 0 gives it, and the render's first such value is said once
// with the plug-in and the parameter. A texture of 1 shows that each case reads its texture.
TEST(LightTextureValues, EveryFamilyTakesAValueThatIsNotFiniteAsZeroAndSaysItOnce) {
  const float nan = std::nanf(""), inf = INFINITY;
  const std::vector<float> notFinite = {nan, inf};
  // A ball between the light and the floor point, for the shadow colours.
  const auto shadowed = [](FamilyScene& s) { s.addBlocker(Vector(0.0f, 0.0f, 1.0f), 0.3); };
  struct Case {
    Family family;
    const char* parameter;
    std::vector<float> values;
    // The line's parameter and value, for each of values (empty: "<parameter>", "(v, v, v)").
    std::vector<std::string> said;
    std::function<void(FamilyScene&)> setup;
  } cases[] = {
      {kOmni, "color_tex", notFinite, {}, nullptr},
      {kOmni, "intensity_tex", notFinite, {"intensity_tex gave nan", "intensity_tex gave inf"}, nullptr},
      {kOmni, "shadowColor_tex", notFinite, {}, shadowed},
      // Finite values whose product is not.
      {kOmni, "color_tex", {1e30f}, {"color_tex times intensity gave (inf, inf, inf)"},
       [](FamilyScene& s) { s.setFloat("intensity", 1e30); }},
      {kAmbient, "ambient_shade", notFinite, {"ambient_shade gave nan", "ambient_shade gave inf"}, nullptr},
      {kSpot, "color_tex", notFinite, {}, nullptr},
      {kDirect, "color_tex", notFinite, {}, nullptr},
      {kIES, "color_tex", notFinite, {}, nullptr},
      {kSphere, "color_tex", notFinite, {}, nullptr},
      {kSphere, "intensity_tex", notFinite, {"intensity_tex gave nan", "intensity_tex gave inf"}, nullptr},
      {kRectangle, "color_tex", notFinite, {}, nullptr},
      {kRectangle, "shadowColor_tex", notFinite, {}, shadowed},
      {kMesh, "tex", notFinite, {}, [](FamilyScene& s) {
         s.setInt("use_tex", 1);
         s.setInt("tex_resolution", 8);
       }},
      {kMesh, "tex", notFinite, {}, [](FamilyScene& s) {
         s.setInt("use_tex", 1);
         s.setInt("cache_tex", 0);
       }},
      {kDome, "color_tex", notFinite, {}, nullptr},
      {kDome, "dome_tex", notFinite, {}, [](FamilyScene& s) {
         s.setInt("use_dome_tex", 1);
         s.setInt("tex_resolution", 8);
       }},
      {kOmniMax, "color_tex", notFinite, {}, nullptr},
      {kOmniMax, "projector_map", notFinite, {}, nullptr},
      {kSpotMax, "color_tex", notFinite, {}, nullptr},
      {kDirectMax, "color_tex", notFinite, {}, nullptr},
      {kAmbientMax, "color", notFinite, {}, nullptr},
      {kMayaDirect, "color_tex", notFinite, {}, nullptr},
      {kMayaDirect, "intensity_tex", notFinite, {"intensity_tex gave nan", "intensity_tex gave inf"}, nullptr},
      {kMayaDirect, "shadowColor_tex", notFinite, {}, shadowed},
  };
  const IsotropicProfile profile;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family.type) + " " + c.parameter);
    auto lightWith = [&](float value, std::vector<std::string>* warnings) {
      FamilyScene s(c.family, profile);
      ValueTexture texture(value);
      s.set<DefPluginParam>(c.parameter, &texture);
      if (c.setup) c.setup(s);
      s.begin();
      EXPECT_EQ(s.sequence.numbersRefused, 0);
      // Twice, for the line said once.
      const Color first = s.light(), second = s.light();
      EXPECT_EQ(first, second);
      s.end();
      for (const std::string& line : s.said(kMessageWarning))
        if (line.find("which is not finite") != std::string::npos) warnings->push_back(line.substr(s.label().size()));
      return first;
    };
    std::vector<std::string> none;
    const Color zero = lightWith(0.0f, &none), one = lightWith(1.0f, &none);
    EXPECT_EQ(none, std::vector<std::string>{});
    EXPECT_NE(zero, one);
    for (size_t k = 0; k < c.values.size(); ++k) {
      SCOPED_TRACE(c.values[k]);
      std::vector<std::string> warnings;
      const Color got = lightWith(c.values[k], &warnings);
      EXPECT_TRUE(finite(got));
      EXPECT_EQ(got, zero);
      const std::string v = std::isnan(c.values[k]) ? "nan" : "inf";
      const std::string line = k < c.said.size() ? c.said[k] : std::string(c.parameter) + " gave (" + v + ", " + v + ", " + v + ")";
      EXPECT_EQ(warnings, std::vector<std::string>{line + ", which is not finite; taken as 0"});
    }
  }
}

}  // namespace
}  // namespace NyraLightTest
