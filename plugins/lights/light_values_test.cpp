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
    kAmbientMax{"nyra_TexMax.so", "LightAmbientMax"}, kMayaDirect{"nyra_MayaLightDirect.so", "MayaLightDirect"},
    kSun{"nyra_sunsky.so", "SunLight"};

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
  // The render ends while the log, which its end writes to, is there.
  ~FamilyScene() {
    if (rendering) end();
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
  // How the lines name the light.
  std::string label() const {
    return std::string(plugin->getPluginTypeName()) + " (instance " + std::to_string(plugin->getInstanceID()) + ")";
  }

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
    // Whether the texture is read as a number (its line gives one value, not a colour's three).
    bool number;
    std::function<void(FamilyScene&)> setup;
    // What the line names, when not the parameter.
    const char* named = nullptr;
  } cases[] = {
      {kOmni, "color_tex", notFinite, false, nullptr},
      {kOmni, "intensity_tex", notFinite, true, nullptr},
      {kOmni, "shadowColor_tex", notFinite, false, shadowed},
      // Finite values whose product is not.
      {kOmni, "color_tex", {1e30f}, false, [](FamilyScene& s) { s.setFloat("intensity", 1e30); }, "color_tex times intensity"},
      {kAmbient, "ambient_shade", notFinite, true, nullptr},
      {kSpot, "color_tex", notFinite, false, nullptr},
      {kDirect, "color_tex", notFinite, false, nullptr},
      {kIES, "color_tex", notFinite, false, nullptr},
      {kSphere, "color_tex", notFinite, false, nullptr},
      {kSphere, "intensity_tex", notFinite, true, nullptr},
      {kRectangle, "color_tex", notFinite, false, nullptr},
      {kRectangle, "shadowColor_tex", notFinite, false, shadowed},
      {kMesh, "tex", notFinite, false, [](FamilyScene& s) {
         s.setInt("use_tex", 1);
         s.setInt("tex_resolution", 8);
       }},
      {kMesh, "tex", notFinite, false, [](FamilyScene& s) {
         s.setInt("use_tex", 1);
         s.setInt("cache_tex", 0);
       }},
      {kDome, "color_tex", notFinite, false, nullptr},
      {kDome, "dome_tex", notFinite, false, [](FamilyScene& s) {
         s.setInt("use_dome_tex", 1);
         s.setInt("tex_resolution", 8);
       }},
      {kOmniMax, "color_tex", notFinite, false, nullptr},
      {kOmniMax, "projector_map", notFinite, false, nullptr},
      {kSpotMax, "color_tex", notFinite, false, nullptr},
      {kDirectMax, "color_tex", notFinite, false, nullptr},
      {kAmbientMax, "color", notFinite, false, nullptr},
      {kMayaDirect, "color_tex", notFinite, false, nullptr},
      {kMayaDirect, "intensity_tex", notFinite, true, nullptr},
      {kMayaDirect, "shadowColor_tex", notFinite, false, shadowed},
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
        if (line.find("which is not finite") != std::string::npos) warnings->push_back(line.substr(s.label().size() + 2));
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
      // What a texture of the value makes: the value itself, or inf from the product.
      const std::string v = std::isnan(c.values[k]) ? "nan" : "inf";
      const std::string said = c.number ? v : "(" + v + ", " + v + ", " + v + ")";
      EXPECT_EQ(warnings, std::vector<std::string>{std::string(c.named ? c.named : c.parameter) + " gave " + said +
                                                   ", which is not finite; taken as 0"});
    }
  }
}

// A finite size that would give no light (or light it as its opposite), or whose square
// overflows, refuses the render with one line naming the light and the value; the sizes next to
// them render and light the floor.
TEST(LightNumbers, SizesThatGiveNoLightOrOverflowAreRefusedBeforeTheRender) {
  struct Value {
    const char* name;
    double value;
    bool integer = false;
  };
  struct Case {
    Family family;
    std::vector<Value> values;
    std::string line;  // empty: rendered
    Vector scale{1.0f, 1.0f, 1.0f};  // of the light's transform
  } cases[] = {
      {kRectangle, {{"u_size", 0.0}}, "u_size 0 is 0"},
      {kRectangle, {{"v_size", 0.0}}, "v_size 0 is 0"},
      {kRectangle, {{"u_size", -0.5}}, "u_size -0.5 is negative"},
      {kRectangle, {{"v_size", 1e30}}, "v_size 1e+30 has a square that overflows"},
      {kRectangle, {{"u_size", 1.5e19}, {"v_size", 1.5e19}},
       "u_size 1.5e+19 makes a rectangle whose diagonal has a square that overflows"},
      {kRectangle, {{"u_size", 0.5}}, ""},
      {kRectangle, {}, "u_size 1 makes a rectangle of no area with its transform (0, 0, 0; 0, 0, 0; 0, 0, 0; 0, 0, 2)",
       Vector(0.0f, 0.0f, 0.0f)},
      {kRectangle, {}, "v_size 1 makes a rectangle of no area with its transform (1, 0, 0; 0, 0, 0; 0, 0, 1; 0, 0, 2)",
       Vector(1.0f, 0.0f, 1.0f)},
      {kRectangle, {},
       "u_size 1 makes a rectangle of no area with its transform (1e-30, 0, 0; 0, 1e-30, 0; 0, 0, 1e-30; 0, 0, 2)",
       Vector(1e-30f, 1e-30f, 1e-30f)},
      {kRectangle, {}, "", Vector(1e-10f, 1e-10f, 1.0f)},
      {kSphere, {{"radius", 0.0}}, "radius 0 is 0"},
      {kSphere, {{"radius", -0.5}}, "radius -0.5 is negative"},
      {kSphere, {{"radius", 1e20}}, "radius 1e+20 has a square that overflows"},
      {kOmni, {{"shadowRadius", -0.1}}, "shadowRadius -0.1 is negative"},
      {kOmni, {{"shadowRadius", 1e20}}, "shadowRadius 1e+20 has a square that overflows"},
      {kOmni, {{"shadowRadius", 0.2}}, ""},
      {kSpot, {{"coneAngle", -1.0}}, "coneAngle -1 is negative"},
      {kSpot, {{"coneAngle", 0.0}}, "coneAngle 0 lights nothing without a penumbra outside it"},
      {kSpot, {{"coneAngle", 0.0}, {"penumbraAngle", 0.5}}, ""},
      {kDirect, {{"beamRadius", -1.0}}, "beamRadius -1 is negative"},
      {kDirect, {{"beamRadius", 1e20}}, "beamRadius 1e+20 has a square that overflows"},
      {kDirect, {{"beamRadius", 1.0}}, ""},
      {kDome, {{"dome_targetRadius", 0.0}}, "dome_targetRadius 0 is 0"},
      {kDome, {{"dome_emitRadius", -1.0}}, "dome_emitRadius -1 is negative"},
      {kOmniMax, {{"shadowRadius1", -1.0}}, "shadowRadius1 -1 is negative"},
      {kSpotMax, {{"fallsize", 0.0}}, "fallsize 0 is 0"},
      {kSpotMax, {{"hotspot", -0.1}}, "hotspot -0.1 is negative"},
      {kSpotMax, {{"shape_type", 1, true}, {"rect_aspect", 0.0}}, "rect_aspect 0 is not positive"},
      {kSpotMax, {{"fallsize", 0.0}, {"overshoot", 1, true}}, ""},
      {kDirectMax, {{"fallsize", -1.0}}, "fallsize -1 is negative"},
      {kDirectMax, {{"fallsize", 1e20}}, "fallsize 1e+20 has a square that overflows"},
      {kMayaDirect, {{"shadowRadius", -0.1}}, "shadowRadius -0.1 is negative"},
  };
  const IsotropicProfile profile;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family.type) + ": " + (c.line.empty() ? "rendered" : c.line));
    FamilyScene s(c.family, profile);
    for (const Value& v : c.values) {
      if (v.integer)
        s.setInt(v.name, int(v.value));
      else
        s.setFloat(v.name, v.value);
    }
    const Vector& k = c.scale;
    if (k.x != 1.0f || k.y != 1.0f || k.z != 1.0f)
      s.setTransform(Matrix(Vector(k.x, 0.0f, 0.0f), Vector(0.0f, k.y, 0.0f), Vector(0.0f, 0.0f, k.z)),
                     Vector(0.0f, 0.0f, 2.0f));
    s.begin();
    EXPECT_EQ(s.sequence.numbersRefused, c.line.empty() ? 0 : 1);
    EXPECT_EQ(s.said(kMessageError), c.line.empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{s.label() + ": " + c.line +
                                                                               "; nothing is rendered"});
    if (c.line.empty()) {
      const Color lit = s.light();
      EXPECT_TRUE(finite(lit));
      EXPECT_GT(lit.g, 0.0f);
    }
  }
}

// The triangles a sphere light hands the ray server.
struct TriangleCount : TestRayServer {
  int addStaticTriangle(void*, int, const float*, const float*, const float*) override { return ++count, 1; }
  int count = 0;
};

// A count that would take hundreds of megabytes (or one below the least) is clamped, and the
// render's first clamp of the light says so once, over frames too; the light renders with the
// count it uses.
TEST(LightCounts, CountsThatWouldTakeTooMuchMemoryAreClampedWithALine) {
  const int huge = 2147483647;
  struct Case {
    Family family;
    const char* parameter;
    int asked, used;
    int triangles;  // of the sphere's mesh (-1: not a sphere)
  } cases[] = {
      {kSphere, "sphere_segments", huge, 256, 2 * 256 * 256},
      {kSphere, "sphere_segments", 0, 1, 2},
      {kSphere, "sphere_segments", 256, 256, 2 * 256 * 256},
      {kDome, "tex_resolution", huge, 2048, -1},
      {kDome, "tex_resolution", -3, 1, -1},
      {kMesh, "tex_resolution", huge, 2048, -1},
      {kMesh, "tex_resolution", 2048, 2048, -1},
  };
  const IsotropicProfile profile;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family.type) + " " + c.parameter + " " + std::to_string(c.asked));
    FamilyScene s(c.family, profile);
    TriangleCount server;
    s.sequence.rayServer = &server;
    ValueTexture texture(1.0f);
    s.setInt(c.parameter, c.asked);
    if (c.family.type == kDome.type) {
      s.set<DefPluginParam>("dome_tex", &texture);
      s.setInt("use_dome_tex", 1);
    }
    if (c.family.type == kMesh.type) {
      s.set<DefPluginParam>("tex", &texture);
      s.setInt("use_tex", 1);
    }
    s.begin();
    if (c.triangles >= 0) {
      EXPECT_EQ(server.count, c.triangles);
    }
    const Color lit = s.light();
    EXPECT_TRUE(finite(lit));
    EXPECT_GT(lit.g, 0.0f);
    s.renderer.endFrame();
    EXPECT_EQ(s.renderer.beginFrame(&s.frame), 1);
    const std::string line = s.label() + " " + c.parameter + " " + std::to_string(c.asked) + " is clamped to " +
                             std::to_string(c.used);
    EXPECT_EQ(s.said(kMessageWarning), c.asked == c.used ? std::vector<std::string>{} : std::vector<std::string>{line});
  }
}

// Through the core's light loop every point light and the sun trace the shadow rays of one run
// of subdivs² × subdivs_mult samples over their size (the rule of every run sized by subdivs), a
// hard shadow one, and one past a path's first hit; a run past the largest, or negative subdivs,
// is clamped and said once, over frames too.
TEST(LightShadowRuns, EverySoftShadowTracesSubdivsSquaredTimesSubdivsMultRays) {
  const int huge = 2147483647;
  struct Case {
    Family family;
    int subdivs;
    float mult;
    int rays;
    std::string line;  // the clamp's, after the light's label
    bool hard = false;
    int giDepth = 0;
  } cases[] = {
      {kOmni, 8, 1.0f, 64, ""},
      {kOmni, 8, 2.0f, 128, ""},
      {kOmni, 8, 2.0f, 1, "", true},
      {kOmni, 8, 2.0f, 1, "", false, 1},
      {kOmni, huge, 1.0f, 65536, "shadowSubdivs^2 * subdivs_mult 4611686014132420609 is clamped to 65536"},
      {kOmni, -2, 1.0f, 1, "shadowSubdivs -2 is clamped to 0"},
      {kAmbient, 8, 2.0f, 128, ""},
      {kDirect, 8, 1.0f, 64, ""},
      {kDirect, 8, 2.0f, 128, ""},
      {kSpot, 8, 2.0f, 128, ""},
      {kIES, 8, 2.0f, 128, ""},
      {kOmniMax, 8, 2.0f, 128, ""},
      {kSpotMax, 8, 2.0f, 128, ""},
      {kDirectMax, 8, 2.0f, 128, ""},
      {kMayaDirect, 8, 1.0f, 64, ""},
      {kMayaDirect, 8, 2.0f, 128, ""},
      {kMayaDirect, 3, 1.5f, 14, ""},
      {kMayaDirect, 8, 2.0f, 1, "", false, 1},
      {kMayaDirect, huge, 1.0f, 65536, "shadowSubdivs^2 * subdivs_mult 4611686014132420609 is clamped to 65536"},
      {kSun, 8, 1.0f, 64, ""},
      {kSun, 8, 2.0f, 128, ""},
      {kSun, 8, 2.0f, 1, "", false, 1},
      {kSun, huge, 1.0f, 65536, "shadow_subdivs^2 * subdivs_mult 4611686014132420609 is clamped to 65536"},
  };
  const IsotropicProfile profile;
  for (const Case& c : cases) {
    const std::string type = c.family.type;
    const char* subdivs = type == kSun.type ? "shadow_subdivs" : "shadowSubdivs";
    SCOPED_TRACE(type + " " + subdivs + " " + std::to_string(c.subdivs) + " x " + std::to_string(c.mult) +
                 (c.giDepth ? " past the first hit" : ""));
    FamilyScene s(c.family, profile);
    s.setInt(subdivs, c.subdivs);
    // The sun is as large as it is; the point lights take a size.
    if (type == kIES.type) {
      s.setInt("soft_shadows", c.hard ? 0 : 1);
    } else if (type != kSun.type) {
      s.setFloat("shadowRadius", c.hard ? 0.0 : 0.5);
      if (type == kOmniMax.type || type == kSpotMax.type || type == kDirectMax.type) s.setInt("shadowShape", 1);
    }
    s.sequence.dmcSampler.subdivs_mult = c.mult;
    s.beginAllSamples();
    for (int frame = 0; frame < 2; ++frame) {
      if (frame == 1) {
        s.renderer.endFrame();
        ASSERT_EQ(s.renderer.beginFrame(&s.frame), 1);
      }
      NyraContext& rc = s.hitAt(Vector(0.0f, 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f));
      rc.giDepth = c.giDepth;
      LightInterface* lights[1] = {s.LightScene::light};
      const uint64_t before = s.server.traced.load();
      const Color lit = evalLightList(rc, s.lambert, lights, 1);
      EXPECT_EQ(s.server.traced.load() - before, uint64_t(c.rays));
      EXPECT_TRUE(finite(lit));
      EXPECT_GT(lit.g, 0.0f);
    }
    EXPECT_EQ(s.said(kMessageWarning),
              c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{s.label() + " " + c.line});
  }
}

}  // namespace
}  // namespace NyraLightTest
