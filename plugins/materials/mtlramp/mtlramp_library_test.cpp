// The ramp material as the plug-in manager loads it: its table, the ramps it reads from list
// parameters at frame begin, its shading and its guard against invalid colours, and a sphere under
// one light rendered through the core.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/shading/renderer_shading.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/utils/testing/quiet_progress.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/point_light.h"
#include "tests/materials/reflective_rows.h"
#include "tests/shading/test_rayserver.h"

using namespace NUtils;
using namespace NyraMaterialTest;

namespace {

struct Ramp : LoadedMaterial {
  NUtils::testing::RecordingProgressCallback log;
  Ramp() : LoadedMaterial("MtlRamp", "MtlMayaRamp") {
    if (plugin) plugin->setName("ramp");
  }
  // The render ends (and posts its last messages) while the log is there.
  ~Ramp() { f.end(); }
  bool begin() {
    f.sequence.progress = &log;
    if (!LoadedMaterial::begin()) return false;
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    facing(1.0f);
    return true;
  }
  // Looks at the point at the facing angle f.
  void facing(float f) { rc.dir = rc.viewDir = Vector(std::sqrt(1.0f - f * f), 0.0f, -f); }
  // A colour ramp from its three lists.
  void colorRamp(const std::string& name, const std::vector<float>& positions, const std::vector<AColor>& colors,
                 const std::vector<int>& interpolations) {
    auto* p = new DefFloatListParam((name + "_positions").c_str());
    p->setCount(int(positions.size()));
    for (size_t i = 0; i < positions.size(); ++i) (*p)[int(i)] = positions[i];
    auto* c = new DefAColorListParam((name + "_colors").c_str());
    c->setCount(int(colors.size()));
    for (size_t i = 0; i < colors.size(); ++i) (*c)[int(i)] = colors[i];
    auto* k = new DefIntListParam((name + "_interpolations").c_str());
    k->setCount(int(interpolations.size()));
    for (size_t i = 0; i < interpolations.size(); ++i) (*k)[int(i)] = interpolations[i];
    set(p);
    set(c);
    set(k);
  }
  Color shade() {
    rc.result.clear();
    mtl->shade(rc);
    return rc.result.color;
  }
  size_t reports() const {
    size_t n = 0;
    for (const std::string& line : log.lines) n += line.rfind("Material ", 0) == 0;
    return n;
  }
};

const AColor kRed(1.0f, 0.0f, 0.0f, 1.0f), kGreen(0.0f, 1.0f, 0.0f, 1.0f), kBlue(0.0f, 0.0f, 1.0f, 1.0f),
    kWhite(1.0f, 1.0f, 1.0f, 1.0f);

void expectColor(const Color& got, const Color& want) {
  EXPECT_NEAR(got.r, want.r, 1e-5f);
  EXPECT_NEAR(got.g, want.g, 1e-5f);
  EXPECT_NEAR(got.b, want.b, 1e-5f);
}

TEST(MtlRampLibrary, LoadsWithItsParameterTable) {
  RenderFixture f;
  PluginLibDesc* library = f.load("MtlRamp");
  ASSERT_NE(library, nullptr);
  EXPECT_STREQ(library->getName(), "MtlMayaRamp");
  EXPECT_STREQ(library->getDescription(), "Ramp material for Maya");
  auto* desc = static_cast<NyraPluginDesc*>(f.manager.getPluginDesc("MtlMayaRamp"));
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->getPluginID(), PluginID(2009111901));
  EXPECT_TRUE(desc->supportsInterface(EXT_MATERIAL));
  EXPECT_TRUE(desc->supportsInterface(EXT_NYRA_PLUGIN));
  EXPECT_FALSE(desc->supportsInterface(EXT_BSDF));
  const char* interp = "0: none, 1: linear, 2: smooth, 3: spline";
  const ParamRow rows[] = {
      {"color_positions", paramtype_float, "positions of the color ramp"},
      {"color_colors", paramtype_texture, "colors of the color ramp", 0},
      {"color_interpolations", paramtype_int, interp},
      {"color_input", paramtype_int, "0: light angle, 1: facing angle, 2: brightness, 3: normalized brightness"},
      {"transp_positions", paramtype_float, "positions of the transparency ramp"},
      {"transp_colors", paramtype_texture, "colors of the transparency ramp", 0},
      {"transp_interpolations", paramtype_int, interp},
      {"incan_positions", paramtype_float, "positions of the incandescence ramp"},
      {"incan_colors", paramtype_texture, "colors of the incandescence ramp", 0},
      {"incan_interpolations", paramtype_int, interp},
      {"specular_positions", paramtype_float, "positions of the specular ramp"},
      {"specular_colors", paramtype_texture, "colors of the specular ramp", 0},
      {"specular_interpolations", paramtype_int, interp},
      {"environm_positions", paramtype_float, "positions of the environment ramp"},
      {"environm_colors", paramtype_texture, "colors of the environment ramp", 0},
      {"environm_interpolations", paramtype_int, interp},
      {"specularRollOff_positions", paramtype_float, "positions of the specular roll off ramp"},
      {"specularRollOff_values", paramtype_texture_float, "values of the specular roll off ramp", 0},
      {"specularRollOff_interpolations", paramtype_int, interp},
      {"reflectivity_positions", paramtype_float, "positions of the reflectivity ramp"},
      {"reflectivity_values", paramtype_texture_float, "values of the reflectivity ramp", 0},
      {"reflectivity_interpolations", paramtype_int, interp},
      {"ambient_tex", paramtype_texture, "ambient texture", 0},
      {"eccentricity_tex", paramtype_texture_float, "eccentricity float texture", 0},
      {"specularity_tex", paramtype_texture_float, "specularity float texture", 0},
      {"diffuse_tex", paramtype_texture_float, "diffuse float texture", 0},
      {"fscatter_tex", paramtype_texture_float, "forward scatter float texture", 0},
      {"reflection_limit", paramtype_int, "reflection limit"},
      {"refractions", paramtype_bool, nullptr},
      {"ior", paramtype_float,
       "IOR for the material; this is ignored if the surface has a volume shader (the volume IOR is used)."},
      {"refraction_limit", paramtype_int, "The maximum refraction bounces"},
      {"volume", paramtype_object, nullptr},
      {"bump_brdf", paramtype_object, "bump BRDF"},
  };
  ASSERT_NE(desc->paramListDesc, nullptr);
  expectParamRows(*desc->paramListDesc, rows, int(std::size(rows)));
  EXPECT_EQ(desc->paramListDesc->getParamDecl(31).interfaceID, EXT_VOLUMETRIC);
  EXPECT_EQ(desc->paramListDesc->getParamDecl(32).interfaceID, EXT_BSDF);
  Plugin* p = f.make("MtlMayaRamp");
  ASSERT_NE(p, nullptr);
  for (InterfaceID id : {EXT_MATERIAL, EXT_BSDF, EXT_NYRA_PLUGIN}) EXPECT_NE(p->newInterface(id), nullptr);
}

// The incandescence ramp (looked up by the facing angle) shows what frame begin read: as many keys
// as the shortest list, sorted by position, each with its own interpolation.
TEST(MtlRamp, RampsAreReadFromTheirListsAtFrameBegin) {
  Ramp m;
  ASSERT_NE(m.mtl, nullptr);
  m.colorRamp("incan", {0.9f, 0.1f, 0.5f}, {kRed, kGreen, kBlue, kWhite, kWhite}, {0, 1, 0, 3});
  ASSERT_TRUE(m.begin());
  struct Case {
    float facing;
    Color want;
  };
  const Case cases[] = {
      {0.05f, kGreen.color},            // below the first key
      {0.3f, Color(0.0f, 0.5f, 0.5f)},  // green to blue, linear
      {0.7f, kBlue.color},              // blue holds up to red
      {0.95f, kRed.color},              // above the last key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.facing);
    m.facing(c.facing);
    expectColor(m.shade(), c.want);
  }
}

TEST(MtlRamp, AParameterThatIsNotAListGivesAnEmptyRamp) {
  Ramp m;
  ASSERT_NE(m.mtl, nullptr);
  m.colorRamp("incan", {0.5f}, {kRed}, {0});
  m.set(new DefRealParam("incan_positions", 0.5));
  ASSERT_TRUE(m.begin());
  expectColor(m.shade(), Color(0.0f, 0.0f, 0.0f));
}

TEST(MtlRamp, ShadowRaysTakeTheTransparencyRamp) {
  Ramp m;
  ASSERT_NE(m.mtl, nullptr);
  m.colorRamp("transp", {0.0f}, {AColor(0.25f, 0.5f, 1.0f, 1.0f)}, {0});
  m.colorRamp("incan", {0.0f}, {kWhite}, {0});
  ASSERT_TRUE(m.begin());
  m.rc.rayFlags = rayFlagShadow;
  expectColor(m.shade(), Color(0.0f, 0.0f, 0.0f));
  expectColor(m.rc.result.transparency, Color(0.25f, 0.5f, 1.0f));
  expectColor(m.rc.result.alpha, Color(0.75f, 0.5f, 0.0f));
  expectColor(m.rc.result.alphaTransparency, Color(0.25f, 0.5f, 1.0f));
}

// A plug-in that answers no BSDF.
struct NotABRDF : PluginBase {};

TEST(MtlRamp, InvalidColoursBecomeZeroAndAreReportedOncePerFrame) {
  Ramp m;
  ASSERT_NE(m.mtl, nullptr);
  NotABRDF bump;
  m.set(new DefPluginParam("bump_brdf", &bump));
  ASSERT_TRUE(m.begin());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int i = 0; i < 2; ++i) {
    // Without a sampler the result stays as it was, and only the check runs.
    m.rc.result.color = Color(nan, 0.5f, -1.0f);
    m.mtl->shade(m.rc);
    expectColor(m.rc.result.color, Color(0.0f, 0.5f, 0.0f));
  }
  ASSERT_EQ(m.reports(), 1u);
  EXPECT_EQ(m.log.lines.back(), "Material \"ramp\" produced overbright or invalid color (rgb=nan 0.500000 -1.000000).\n");
  EXPECT_EQ(m.log.levels.back(), 19998);
  m.f.renderer.endFrame();
  ASSERT_EQ(m.f.renderer.beginFrame(&m.f.frame), 1);
  m.rc.result.color = Color(nan, 0.0f, 0.0f);
  m.mtl->shade(m.rc);
  EXPECT_EQ(m.reports(), 2u);
}

TEST(MtlRamp, ResultsAreLimitedToOne) {
  Ramp m;
  ASSERT_NE(m.mtl, nullptr);
  m.colorRamp("incan", {0.0f}, {AColor(3.0f, 0.5f, -2.0f, 1.0f)}, {0});
  ASSERT_TRUE(m.begin());
  expectColor(m.shade(), Color(1.0f, 0.5f, 0.0f));
  EXPECT_EQ(m.reports(), 0u);
}

TEST(MtlRamp, NoPoolOutsideARender) {
  Ramp m;
  ASSERT_NE(m.bsdf, nullptr);
  EXPECT_EQ(m.bsdf->newBSDF(m.rc, 0), nullptr);
}

// The unit sphere at the origin seen by parallel rays along +y, under a light on the camera's side
// at the distance where its intensity is 1 from the sphere's nearest point; the colour ramp runs
// from red at grazing to blue facing the camera.
TEST(MtlRampRender, ASphereShowsItsColourRampFromCentreToRim) {
  Ramp m;
  ASSERT_NE(m.mtl, nullptr);
  m.colorRamp("color", {0.0f, 1.0f}, {kRed, kBlue}, {1, 0});
  m.set(new DefIntParam("color_input", 1));
  ASSERT_TRUE(m.begin());
  PointLight light;
  const double reach = std::sqrt(double(PointLight::kPower));
  light.pos[0] = 0.0;
  light.pos[1] = -1.0 - reach;
  light.pos[2] = 0.0;
  ShadingServices* s = m.f.services();
  ASSERT_TRUE(s && s->lightManager);
  s->lightManager->addLight(&light);
  NyraShadingTest::TestRayServer server;
  auto ball = std::make_unique<NyraShadingTest::TestShape>();
  ball->kind = NyraShadingTest::TestShape::sphere;
  ball->material = m.mtl;
  server.add(std::move(ball));
  setShadingRayServer(&m.f.renderer, &server);
  NyraContext* rc = m.f.renderer.getContextAt(0);
  ASSERT_NE(rc, nullptr);
  float lastShare = -1.0f;
  for (double x : {0.0, 0.3, 0.6, 0.8, 0.95}) {
    SCOPED_TRACE(x);
    rc->origin = TracePoint(x, -5.0, 0.0);
    rc->dir = Vector(0.0f, 1.0f, 0.0f);
    m.f.renderer.traceRay(*rc);
    const Color got = rc->result.color;
    // The hit, its facing angle and the light there: the ramp's colour times the cosine, the
    // light's mean and its colour.
    const double p[3] = {x, -std::sqrt(1.0 - x * x), 0.0};
    const double f = -p[1];
    const double l[3] = {light.pos[0] - p[0], light.pos[1] - p[1], light.pos[2] - p[2]};
    const double d2 = l[0] * l[0] + l[1] * l[1] + l[2] * l[2];
    const double cosine = (p[0] * l[0] + p[1] * l[1] + p[2] * l[2]) / std::sqrt(d2);
    const double c = PointLight::kPower / d2;
    const double k = cosine * c * c;
    EXPECT_NEAR(got.r, (1.0 - f) * k, 1e-4);
    EXPECT_NEAR(got.g, 0.0, 1e-6);
    EXPECT_NEAR(got.b, f * k, 1e-4);
    // Whatever the light does, the hue runs from blue to red towards the rim.
    const float share = got.r / (got.r + got.b);
    EXPECT_GT(share, lastShare) << "redder towards the rim";
    lastShare = share;
  }
  setShadingRayServer(&m.f.renderer, nullptr);
}

}  // namespace
