// The IES lights as the plug-in manager loads them: their tables, the light a profile gives a
// Lambert floor, the photometric scaling, soft shadows over the profile's opening, the beam cone,
// motion, photons and the interactive record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/lights/base/accel_light.h"
#include "plugins/lights/base/light_test_scene.h"
#include "plugins/lights/base/point_light.h"
#include "plugins/lights/ies/ies_profile.h"
#include "plugins/lights/light_table_check.h"
#include "sdk/utils/testing/quiet_progress.h"

namespace NyraLightTest {
namespace {

// Loads the IES light library through the plug-in manager and compares what its two types do with
// values worked out from three small profile texts. A ProfileFile writes a text to disk, the
// "ies_file" parameter carries its path to the light, and begin() starts the render. After that
// the tests read floor colours, shadow targets, photons, the beam cone or the interactive record.
// Parameters, the units interface and the motion settings are put in place before begin(). Objects
// the scene only points to, such as UnitsInfo and Messages, have to live as long as the scene uses
// them.
constexpr const char* kLib = "nyra_LightIES.so";
constexpr float kPi = 3.1415927f;

// A profile file of the test's own, removed with it.
struct ProfileFile {
  // The process id keeps two runs of the tests at the same time from sharing a file, and `name`
  // keeps apart the profiles of one test.
  ProfileFile(const std::string& name, const std::string& text)
      : path((std::filesystem::temp_directory_path() / ("nyra-light-ies-" + std::to_string(::getpid()) + "-" + name))
                 .string()) {
    // The stream is a temporary, so the text is flushed and the file closed at the end of this
    // statement, before a light opens it.
    std::ofstream(path) << text;
  }
  ~ProfileFile() { std::filesystem::remove(path); }
  std::string path;
};

// Type C, one horizontal angle: 400 cd straight down falling to 100 at 90 degrees, 2 x 500 lumens;
// the opening is a 0.6 x 0.6 m square.
const char* const kDownlight =
    "IESNA:LM-63-2002\nTILT=NONE\n2 500 1 5 1 1 2 0.6 0.6 0\n1 1 50\n0 30 60 90 180\n0\n400 300 200 100 0\n";
// Lit within 30 degrees of the axis only.
const char* const kNarrow =
    "IESNA:LM-63-2002\nTILT=NONE\n1 1000 1 8 1 1 2 0 0 0\n1 1 50\n0 10 20 25 30 40 90 180\n0\n"
    "1000 1000 1000 1000 0 0 0 0\n";
// The same intensity everywhere.
const char* const kIsotropic = "IESNA:LM-63-2002\nTILT=NONE\n1 1000 1 2 1 1 2 0 0 0\n1 1 50\n0 180\n0\n100 100\n";

// Collects the error lines of the render.
struct Messages : NUtils::testing::QuietProgressCallback {
  // Other levels are dropped, so the size of `errors` counts errors alone. A message longer than
  // the buffer is cut to 1023 characters.
  int DumpMsg(int, int level, const char* format, ...) override {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (level == kMessageErrorCode || level == kMessageError) errors.push_back(text);
    return 1;
  }
  std::vector<std::string> errors;
};

struct CollectDescs : EnumPluginDescCallback {
  // Keeps the order of the calls, which lets the library test check the order of registration by
  // index. The descriptions are borrowed, not owned.
  int enumDesc(PluginDesc* desc) override {
    descs.push_back(desc);
    return 1;
  }
  std::vector<PluginDesc*> descs;
};

// Both types must declare the same list. It is the point light's 30 rows without the five that
// give units, intensity and a round size, followed by five of the IES light's own, so 30 again.
TEST(LightIESLibrary, RegistersTheMaxTypeThenTheLightWithTheirTables) {
  DefaultPluginManager manager;
  NyraPluginHost host;
  PluginLibDesc* lib = manager.loadLibrary(pluginPath(kLib).c_str(), &host, nullptr);
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getName(), "IES lights");
  EXPECT_STREQ(lib->getDescription(), "IES lights for Nyra");
  CollectDescs all;
  EXPECT_EQ(lib->enumDescs(&all), 2);
  ASSERT_EQ(all.descs.size(), 2u);
  std::vector<ParamRow> rows;
  // The rows that remain keep their order, because expectRows compares by index. "shadowSubdivs"
  // is thus the last one before "ies_file".
  for (const ParamRow& r : pointLightRows()) {
    const std::string name = r.name;
    if (name == "units" || name == "intensity" || name == "intensity_tex" || name == "shadowRadius" ||
        name == "areaSpeculars")
      continue;
    rows.push_back(r);
  }
  rows.push_back({"ies_file", paramtype_string, -1, "IES file with luminaire description"});
  rows.push_back({"filter_color", paramtype_color, -1, nullptr});
  rows.push_back({"soft_shadows", paramtype_bool, -1, "true to use the shape of the light as described in the IES profile"});
  rows.push_back({"area_speculars", paramtype_bool, -1,
                  "true to cause specular highlights produced by the light to match the light shape; false to always "
                  "produce speculars as a point light"});
  // Descriptions are compared character for character, so this text has to stay exactly as the
  // library declares it.
  rows.push_back({"power", paramtype_float, -1,
                  "Limuous power (in lm); if zero, the default lumious power from the IES profile is used."});
  const struct {
    const char* name;
    PluginID id;
  } types[] = {{"LightIESMax", 2009052201}, {"LightIES", 2007040501}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(types[i].name);
    // Pairs the i-th registered description with the i-th entry of `types`, so a change in
    // registration order fails here.
    PluginDesc* desc = all.descs[i];
    EXPECT_STREQ(desc->getName(), types[i].name);
    EXPECT_EQ(desc->getPluginID(), types[i].id);
    EXPECT_TRUE(desc->supportsInterface(EXT_LIGHT));
    EXPECT_TRUE(desc->supportsInterface(EXT_NYRA_PLUGIN));
    // The description does not announce the interactive interface, yet EXT_RTLIGHT is in the list
    // of parts checked on the instance below.
    EXPECT_FALSE(desc->supportsInterface(EXT_RTLIGHT));
    expectRows(static_cast<NyraPluginDesc*>(desc)->paramListDesc, rows);
    Plugin* plugin = manager.newPlugin(types[i].name, &host, 0);
    ASSERT_NE(plugin, nullptr);
    expectLightParts(plugin, {EXT_LIGHT, EXT_RTLIGHT, EXT_NYRA_PLUGIN});
    // No profile has been read: no beam to offer.
    EXPECT_EQ(plugin->newInterface(EXT_ACCEL_LIGHT), nullptr);
  }
  manager.deleteAll();
}

// The floor z = 0, and the light of the profile file 2 above the origin shining down.
void overTheFloor(LightScene& s, const std::string& profile) {
  s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  // With no rotation the profile's angle 0 points along -z, so the origin sees the 400 cd entry at
  // distance 2.
  s.setTransform(Matrix(1), Vector(0.0f, 0.0f, 2.0f));
  s.set<DefStringParam>("ies_file", profile.c_str());
}

// The floor z = 0 seen straight down at (x, 0, 0); the light 2 above the origin shining down.
Color floorAt(LightScene& s, float x) { return s.shade(Vector(x, 0.0f, 1.0f), Vector(0.0f, 0.0f, -1.0f)); }

TEST(LightIES, TheProfileLightsTheFloorScaledByColourPowerAndUnits) {
  ProfileFile file("down.ies", kDownlight);
  const Color white(1.0f, 1.0f, 1.0f);
  // Straight below at distance 2: 400 cd / pi / 4 on a Lambert floor of albedo 1.
  const float below = 400.0f / kPi / 4.0f;
  // The colour counts relative to its average: (2, 2, 2) becomes (1, 1, 1), while (3, 0, 0) has
  // average 1 and stays. Black has average 0 and must still give plain zeros. The filter
  // multiplies as it is, without such scaling.
  struct Case {
    const char* what;
    Color color, filter;
    // Zero means the profile's own 2 x 500 = 1000 lumens. Asking for 1000 therefore changes
    // nothing and 2000 doubles the light.
    double power;
    // With 2 metres to the unit the floor is 4 metres away, so the squared distance grows from 4
    // to 16. That is the division by 4 in the last case, which expects about 31.83 * 0.001 / 4 =
    // 0.008.
    bool unitsInfo;  // metres scale 2, photometric scale 0.001
    Color expected;
  } cases[] = {
      {"white", white, white, 0, false, white * below},
      {"a brighter white is the same", Color(2, 2, 2), white, 0, false, white * below},
      {"red keeps the average", Color(3, 0, 0), white, 0, false, Color(3, 0, 0) * below},
      {"a black colour gives black light", Color(0, 0, 0), white, 0, false, Color(0, 0, 0)},
      {"the filter colour tints", white, Color(0.5f, 1, 0.25f), 0, false, Color(0.5f, 1, 0.25f) * below},
      {"power of the profile's lumens", white, white, 1000, false, white * below},
      {"twice the lumens", white, white, 2000, false, white * (2 * below)},
      {"scene units", white, white, 0, true, white * (below * 0.001f / 4.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LightScene s(kLib, "LightIES");
    ASSERT_NE(s.light, nullptr);
    overTheFloor(s, file.path);
    s.setColor("color", c.color);
    s.setColor("filter_color", c.filter);
    s.setFloat("power", c.power);
    // Turns off the cut-off, whose declared default is 0.001, so that a dim result is not dropped.
    s.setFloat("cutoffThreshold", 0.0);
    UnitsInfo info;
    info.metersScale = 2.0;
    info.photometricScale = 0.001;
    // Has to precede begin(), so that the scales are known when the render starts.
    if (c.unitsInfo) s.sequence.addInterface(&info, 0);
    s.begin();
    const Color seen = floorAt(s, 0.0f);
    // The tolerance is relative above 1 and absolute below it: about 0.003 for 31.83, but 0.0001
    // for the 0.008 of the scene units case.
    EXPECT_NEAR(seen.r, c.expected.r, 1e-4f * std::max(1.0f, c.expected.r));
    EXPECT_NEAR(seen.g, c.expected.g, 1e-4f * std::max(1.0f, c.expected.g));
    EXPECT_NEAR(seen.b, c.expected.b, 1e-4f * std::max(1.0f, c.expected.b));
    s.end();
    // `info` is declared after the scene and so destroyed before it. The sequence must let go of
    // it here, once the render has ended.
    if (c.unitsInfo) s.sequence.removeInterface(&info);
  }
}

TEST(LightIES, TheProfileShapesTheLightOverTheFloor) {
  ProfileFile file("down.ies", kDownlight);
  ProfileFile narrow("narrow.ies", kNarrow);
  LightScene s(kLib, "LightIES");
  overTheFloor(s, file.path);
  s.setFloat("cutoffThreshold", 0.0);
  s.begin();
  // 30 degrees off the axis: 300 cd at distance 2 / cos 30, the floor's cosine cos 30.
  const float x = 2.0f * std::tan(30.0f / 57.295776f);
  // The numbers: x = 1.155, d2 = 5.333 and c = 0.866, so the floor should show 300 / pi / 5.333 *
  // 0.866 = 15.51, against 31.83 straight below. 30 degrees is an entry of the table, so the 300
  // cd needs no interpolation.
  const float d2 = 4.0f + x * x, c = 2.0f / std::sqrt(d2);
  EXPECT_NEAR(floorAt(s, x).g, 300.0f / kPi / d2 * c, 2e-3f);
  EXPECT_LT(floorAt(s, x).g, floorAt(s, 0.0f).g);
}

TEST(LightIES, AProfileThatCannotBeReadIsReportedAndTheLightIsIsotropic) {
  const std::string missing = (std::filesystem::temp_directory_path() / "nyra-light-ies-no-such-file.ies").string();
  // A file name of 604 characters is over the usual limit of 255, so opening fails for another
  // reason than a missing file. It also tries the message with a path that is too long for it.
  const std::string tooLong = "/tmp/" + std::string(600, 'x') + ".ies";
  for (const std::string& path : {missing, tooLong}) {
    SCOPED_TRACE(path.size());
    Messages messages;  // outlives the scene, whose end of frame still writes to it
    LightScene s(kLib, "LightIES");
    // Set before begin(), because the error is expected by the time begin() returns.
    s.sequence.progress = &messages;
    overTheFloor(s, path);
    s.begin();
    // One line per render, not one per sample. The assertion stops the test here, since the next
    // checks read the first element.
    ASSERT_EQ(messages.errors.size(), 1u);
    // Compares at most 400 characters of the path, so a message cut inside the long path still
    // matches. The shorter path is compared whole.
    EXPECT_NE(messages.errors[0].find("Cannot open IES profile \"" + path.substr(0, 400)), std::string::npos)
        << messages.errors[0];
    // The reason follows on a line of its own (a path this long leaves it no room in the line).
    if (path == missing) {
      EXPECT_NE(messages.errors[0].find("\n" + missing + ": No such file or directory"), std::string::npos);
    }
    // Intensity 1 everywhere, without the division by pi.
    EXPECT_NEAR(floorAt(s, 0.0f).g, 0.25f, 1e-5f);
    // A light without a usable profile shines everywhere, so there is no cone to offer.
    EXPECT_EQ(s.plugin->newInterface(EXT_ACCEL_LIGHT), nullptr);
    s.end();
  }
}

// The points of the light that the shadow rays of the floor point below the light aim at.
std::vector<Vector> shadowTargets(LightScene& s) {
  // The ray starts at z = 1, below the light at z = 2, and hits the floor at the origin.
  NyraContext& rc = s.hitAt(Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, -1.0f));
  LightSampler* sampler = s.light->newLightSampler(rc);
  // ASSERT_NE cannot be used in a function that returns a value. The failure is recorded here, and
  // the empty list then stops the caller at its size check.
  EXPECT_NE(sampler, nullptr);
  std::vector<Vector> points;
  if (!sampler) return points;
  int sequence = 0, flags = lightFlagShadows;
  NyraContext* child = sampler->sampleLight(rc, nullptr, sequence, flags);
  EXPECT_NE(child, nullptr);
  // Valid only while the light hands out a PhotoPointLightSampler or a type derived from it; the
  // cast checks nothing.
  auto* point = static_cast<PhotoPointLightSampler*>(sampler);
  for (int i = 0; i < 64 && child; ++i) {
    child->dmcSample = i;
    // The last argument is the middle of the i-th of 64 equal steps, from 0.0078 to 0.9922, so the
    // samples cover the range evenly and never touch its ends.
    sampler->setupSampleDirection(rc, *child, (float(i) + 0.5f) / 64.0f);
    // The sample vector is used at full length: added to the shadow origin it ends on the light
    // itself, not just in its direction.
    points.push_back(Vector(float(point->shadowOrigin.x) + point->sampleVector.x,
                            float(point->shadowOrigin.y) + point->sampleVector.y,
                            float(point->shadowOrigin.z) + point->sampleVector.z));
  }
  // The child goes back before the sampler that made it is deleted.
  if (child) child->releaseContext();
  s.light->deleteLightSampler(rc, sampler);
  return points;
}

TEST(LightIES, TheSurfaceSideDecidesItsSamples) {
  ProfileFile file("side.ies", kDownlight);
  for (int soft : {0, 1}) {
    SCOPED_TRACE(soft);
    LightScene s(kLib, "LightIES");
    overTheFloor(s, file.path);
    s.setInt("soft_shadows", soft);
    s.begin();
    // The second argument tells the shared check that this run has a hard shadow.
    expectTheSurfaceSideDecidesTheSamples(s, soft == 0);
  }
}

TEST(LightIES, SoftShadowsSpreadOverTheOpeningInSceneUnits) {
  ProfileFile file("down.ies", kDownlight);
  for (int soft : {0, 1}) {
    SCOPED_TRACE(soft);
    LightScene s(kLib, "LightIES");
    overTheFloor(s, file.path);
    s.setInt("soft_shadows", soft);
    UnitsInfo info;
    info.metersScale = 2.0;  // the 0.6 m square is 0.3 scene units wide
    s.sequence.addInterface(&info, 0);
    s.begin();
    const std::vector<Vector> points = shadowTargets(s);
    ASSERT_EQ(points.size(), 64u);
    float lo = 1e9f, hi = -1e9f;
    for (const Vector& p : points) {
      // The opening has no height in the profile, so the points stay in the light's plane.
      EXPECT_NEAR(p.z, 2.0f, 1e-5f);
      // Half the width in scene units: 0.6 m / 2 metres per unit / 2 = 0.15. Taking the profile's
      // metres for units would allow points out to 0.3.
      EXPECT_LE(std::fabs(p.x), 0.15f + 1e-5f);
      EXPECT_LE(std::fabs(p.y), 0.15f + 1e-5f);
      lo = std::min(lo, p.x);
      hi = std::max(hi, p.x);
    }
    if (soft) {
      // The full width is 0.3. The limit is a little lower because 64 samples need not reach both
      // edges.
      EXPECT_GT(hi - lo, 0.25f);
    } else {
      // Exact equality holds because a hard shadow aims each ray at the same point.
      EXPECT_EQ(hi - lo, 0.0f);
    }
    s.end();
    s.sequence.removeInterface(&info);
  }
}

TEST(LightIES, ANarrowBeamIsOfferedAsASpotAndAWideOneIsNot) {
  ProfileFile narrow("narrow.ies", kNarrow);
  ProfileFile iso("iso.ies", kIsotropic);
  {
    LightScene s(kLib, "LightIES");
    s.setTransform(Matrix(1), Vector(1.0f, 2.0f, 3.0f));
    s.set<DefStringParam>("ies_file", narrow.path.c_str());
    s.begin();
    auto* accel = static_cast<AcceleratedSpotLightInterface*>(s.plugin->newInterface(EXT_ACCEL_LIGHT));
    ASSERT_NE(accel, nullptr);
    Vector p, d;
    float angle = 0.0f;
    accel->getSpotParams(p, d, angle);
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_EQ(d.z, -1.0f);
    // The angle is the full opening of the cone, hence the factor 2. The table still gives 1000 cd
    // at 25 degrees and 0 at 30, so the half angle must lie between 20 and 30.5 degrees.
    EXPECT_LE(angle, 2.0f * 30.5f / 57.295776f);
    EXPECT_GE(angle, 2.0f * 20.0f / 57.295776f);
    // Seen from the light at (1, 2, 3), the first point is straight below. The second is 3 to the
    // side and 1 down, about 72 degrees off the axis.
    Vector inside(1.0f, 2.0f, 0.0f), outside(4.0f, 2.0f, 2.0f);
    EXPECT_EQ(accel->accelQuery(&inside), 1);
    EXPECT_EQ(accel->accelQuery(&outside), 0);
    s.end();
  }
  LightScene s(kLib, "LightIES");
  s.set<DefStringParam>("ies_file", iso.path.c_str());
  s.begin();
  EXPECT_EQ(s.plugin->newInterface(EXT_ACCEL_LIGHT), nullptr);
}

TEST(LightIES, OnlyTheLightFollowsItsMovingTransformInTheAttenuation) {
  ProfileFile file("down.ies", kDownlight);
  for (const char* type : {"LightIES", "LightIESMax"}) {
    SCOPED_TRACE(type);
    LightScene s(kLib, type);
    s.set<DefStringParam>("ies_file", file.path.c_str());
    // Uses the default height of 1: the light moves from (0, 0, 1) at time 0 to (1, 0, 1) at time
    // 1.
    s.set<MovingTransform>("transform");
    s.setInt("nsamples", 3);
    s.sequence.motionBlur.on = 1;
    s.frame.frameStart = 0.0;
    s.frame.frameEnd = 1.0;
    NyraContext& rc = s.begin();
    rc.point = TracePoint(0.0, 0.0, 0.0);
    float att[2];
    for (int k = 0; k < 2; ++k) {
      // Set before the sampler is made, because the attenuation is read from the new sampler and
      // has to belong to this time.
      rc.timeFraction = double(k);
      LightSampler* sampler = s.light->newLightSampler(rc);
      ASSERT_NE(sampler, nullptr);
      att[k] = static_cast<PhotoPointLightSampler*>(sampler)->attenuation.g;
      s.light->deleteLightSampler(rc, sampler);
    }
    // At time 0 the light is straight above the point: 400 cd / pi at distance 1.
    EXPECT_NEAR(att[0], 400.0f / kPi, 1e-3f);
    // Compares as a string, since `type` is a pointer to characters. At 45 degrees the intensity
    // lies between the 300 and 200 cd entries; even 300 at twice the squared distance gives 300 /
    // 2 / 400 = 0.375 of the first value, well under 0.6.
    if (std::string(type) == "LightIES") {
      EXPECT_LT(att[1], att[0] * 0.6f);  // at time 1 it is 45 degrees away at distance sqrt 2
    } else {
      EXPECT_FLOAT_EQ(att[1], att[0]);
    }
  }
}

TEST(LightIES, PhotonsCarryTheProfileInTheirDirection) {
  ProfileFile file("down.ies", kDownlight);
  // A second reading of the same file, made by the test, serves as the reference for the photons'
  // power.
  IESProfile profile;
  ASSERT_EQ(profile.loadFile(file.path.c_str()).getCodeAt(0), 0);
  LightScene s(kLib, "LightIES");
  s.setTransform(Matrix(1), Vector(0.0f, 0.0f, 5.0f));
  s.set<DefStringParam>("ies_file", file.path.c_str());
  s.set<DefRealParam>("diffuseMult", 3.0);
  NyraContext& rc = s.begin();
  bool up = false, down = false;
  for (int i = 0; i < 128; ++i) {
    // Each photon starts from a fresh copy of the context, so nothing emitPhoton writes carries
    // over to the next; only the sample index differs.
    NyraContext p = rc;
    p.dmcSample = i;
    p.rayFlags = kPhotonDiffuse;
    s.light->emitPhoton(p, 2.0f);
    EXPECT_DOUBLE_EQ(p.origin.z, 5.0);
    EXPECT_NEAR(p.dir.length(), 1.0f, 1e-5f);
    // For a unit direction, 0.5 means within 60 degrees of the vertical. Photons must leave both
    // ways although the table falls to 0 straight up: the profile shows in their power.
    up |= p.dir.z > 0.5f;
    down |= p.dir.z < -0.5f;
    // Among the factors, one 2 is the argument of emitPhoton and the 3 is "diffuseMult", which
    // applies because the ray is flagged as a diffuse photon.
    EXPECT_NEAR(p.photonPower.g, profile.getIntensity(p.dir, 2, false) * 2.0f * 3.0f * 2.0f, 1e-3f);
  }
  EXPECT_TRUE(up);
  EXPECT_TRUE(down);
}

TEST(LightIES, TheRecordIsTypeFiveWithTheTableFromWord31) {
  ProfileFile file("down.ies", kDownlight);
  LightScene s(kLib, "LightIES");
  // The axis is world x, the light at (1, 2, 3).
  s.setTransform(Matrix(Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(1.0f, 0.0f, 0.0f)),
                 Vector(1.0f, 2.0f, 3.0f));
  s.set<DefStringParam>("ies_file", file.path.c_str());
  s.setColor("color", Color(3.0f, 0.0f, 0.0f));
  s.setFloat("shadowBias", 0.5);
  // The declared default is 1, so the 0 expected in word 20 shows that the parameter reached the
  // record.
  s.setInt("use_global_light_level", 0);
  s.begin();
  auto* rt = static_cast<RTLightInterface*>(s.plugin->newInterface(EXT_RTLIGHT));
  ASSERT_NE(rt, nullptr);
  RTLightData* r = rt->newRTLightData();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, 5);
  IESProfile profile;
  profile.loadFile(file.path.c_str());
  // The size is in bytes, 4 to a word: 31 fixed words and then the table. Asserted first, because
  // the checks below read into the table.
  ASSERT_EQ(r->size, 4 * (31 + profile.rtTableWords()));
  // Reads the bits of a word as a float. Copying them avoids the aliasing rules that a pointer
  // cast would break.
  auto word = [&](int i) {
    float f;
    std::memcpy(&f, &r->data[i], sizeof f);
    return f;
  };
  EXPECT_EQ(r->data[0], 5u);
  EXPECT_EQ(r->data[15], 31u);
  // Position, the inverse (the transpose of the rotation), scale and offset, colour, bias,
  // global light level, metres scale, the transform.
  const float expected[31] = {0, 1, 2, 3, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 3, 0, 0, 0.5f, 0, 1, 0, 1, 0, 0, 0, 1, 1, 0, 0};
  // Words 0 and 15, the type and the start of the table, are integers and were checked above;
  // their zeros in `expected` are only fillers. The rotation turns x, y and z into one another in
  // a cycle, so it differs from its transpose and a mix-up of words 4 to 12 with 22 to 30 would
  // show.
  for (int i = 1; i < 31; ++i)
    if (i != 15) {
      EXPECT_EQ(word(i), expected[i]) << "word " << i;
    }
  EXPECT_EQ(word(31), 1.0f);       // type C
  EXPECT_EQ(word(31 + 2), 5.0f);   // vertical angles
  EXPECT_EQ(word(31 + 17), 1.0f);  // candela present
  // The record goes back through the interface that made it.
  rt->deleteRTLightData(r);
}

}  // namespace
}  // namespace NyraLightTest
