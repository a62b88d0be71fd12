// nyra_sunsky: the library as the plug-in manager loads it; the daylight model's numbers, the
// generated spectral tables, the sky's radiance by direction and model; a sky following a sun; the
// sun lighting a Lambert floor with soft, tinted and atmospheric shadows; photons and the
// interactive engine's record; the sky's shader text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/shading/shader_source.h"
#include "plugins/lights/base/light_math.h"
#include "plugins/lights/base/light_test_scene.h"
#include "plugins/textures/base/uvw_render_kit.h"
#include "plugins/volumes/sunsky/spectra.h"
#include "plugins/volumes/sunsky/sun_light.h"
#include "plugins/volumes/sunsky/tex_sky.h"

namespace {

using namespace NUtils;
using namespace nyra_sunsky;
using NyraLightTest::LightScene;

constexpr float kPi = 3.14159265358979f;

SkyData skyFor(float zenithAngle, int model = skyPreetham, float size = 1.0f) {
  SunSkyParams p;
  p.sunDir = Vector(std::sin(zenithAngle), 0.0f, std::cos(zenithAngle));
  p.skyModel = model;
  p.sizeMultiplier = size;
  SkyData s;
  s.init(p);
  return s;
}

float mean(const Color& c) { return (c.r + c.g + c.b) / 3.0f; }

TEST(SunSkyLibrary, TheSkyEnumeratesFirstThenTheSun) {
  DefaultPluginManager manager;
  NyraPluginHost host;
  PluginLibDesc* lib = manager.loadLibrary(NyraLightTest::pluginPath("nyra_sunsky.so").c_str(), &host, nullptr);
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getName(), "SunSky");
  EXPECT_STREQ(lib->getDescription(), "Nyra Sun and Sky plugins");
  struct All : EnumPluginDescCallback {
    int enumDesc(PluginDesc* d) override {
      seen.push_back(d);
      return 1;
    }
    std::vector<PluginDesc*> seen;
  } all;
  lib->enumDescs(&all);
  ASSERT_EQ(all.seen.size(), size_t(2));
  EXPECT_STREQ(all.seen[0]->getName(), "TexSky");
  EXPECT_EQ(all.seen[0]->getPluginID(), PluginID(200603080));
  EXPECT_TRUE(all.seen[0]->supportsInterface(EXT_TEXTURE));
  EXPECT_STREQ(all.seen[1]->getName(), "SunLight");
  EXPECT_EQ(all.seen[1]->getPluginID(), PluginID(2006030100));
  EXPECT_TRUE(all.seen[1]->supportsInterface(EXT_LIGHT));
  auto* sunParams = static_cast<NyraPluginDesc*>(all.seen[1])->paramListDesc;
  auto* skyParams = static_cast<NyraPluginDesc*>(all.seen[0])->paramListDesc;
  ASSERT_EQ(sunParams->getParamCount(), 25);
  ASSERT_EQ(skyParams->getParamCount(), 12);
  const char* shared[11] = {"transform",      "target_transform", "turbidity", "ozone",      "water_vapour",
                            "intensity_multiplier", "size_multiplier", "up_vector", "invisible", "horiz_illum",
                            "sky_model"};
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(sunParams->getParamDecl(i).name, shared[i]);
    EXPECT_EQ(skyParams->getParamDecl(i).name, shared[i]);
  }
  EXPECT_EQ(skyParams->getParamDecl(11).name, "sun");
  EXPECT_EQ(sunParams->getParamDecl(24).name, "affectSpecular");
  EXPECT_EQ(sunParams->getParamDecl(14).intValue, 8);  // shadow_subdivs
  Plugin* sun = manager.newPlugin("SunLight", &host, 0);
  ASSERT_NE(sun, nullptr);
  NyraLightTest::expectLightParts(sun, {EXT_LIGHT, EXT_SUN, EXT_RTLIGHT, EXT_NYRA_PLUGIN});
  Plugin* sky = manager.newPlugin("TexSky", &host, 0);
  ASSERT_NE(sky, nullptr);
  EXPECT_NE(sky->newInterface(EXT_RTTEX), nullptr);
  manager.deleteAll();
}

// The daylight model's numbers for T = 3 (single precision, to about four digits).
TEST(SkyModel, ZenithValuesSunSizesAndNormalisation) {
  const SkyData zenith = skyFor(0.0f), tilted = skyFor(kPi / 4.0f);
  EXPECT_NEAR(zenith.chi, 1.31772f, 1e-4);
  EXPECT_NEAR(zenith.Yz, 29477.0f, 30.0f);
  EXPECT_NEAR(zenith.xz, 0.27067f, 1e-4);
  EXPECT_NEAR(zenith.yz, 0.28233f, 1e-4);
  EXPECT_NEAR(tilted.chi, 0.65886f, 1e-4);
  EXPECT_NEAR(tilted.Yz, 7320.0f, 8.0f);
  EXPECT_NEAR(tilted.xz, 0.24562f, 1e-4);
  EXPECT_NEAR(tilted.yz, 0.25137f, 1e-4);
  EXPECT_NEAR(zenith.cosSunRadius, 0.99998914f, 1e-7);
  const SkyData wide = skyFor(0.0f, skyPreetham, 10.0f);
  EXPECT_NEAR(wide.cosSunRadius, 0.99891361f, 1e-7);
  EXPECT_NEAR(mean(zenith.sunColor) / mean(wide.sunColor), 100.0f, 1.0f);
  EXPECT_NEAR(skyFor(0.3f, skyCIEOvercast).CIEmul, 3411.4f, 2.0f);
  // The sun's illuminance 683 Y, 2 pi times the mean of its light colour, at three zenith angles.
  const struct {
    float angle, lux;
  } sun[] = {{0.0f, 105000.0f}, {kPi / 4.0f, 92000.0f}, {80.0f * kPi / 180.0f, 23000.0f}};
  for (const auto& s : sun) EXPECT_NEAR(2.0f * kPi * mean(skyFor(s.angle).sunLightColor), s.lux, 0.03f * s.lux) << s.angle;
  const Color low = skyFor(80.0f * kPi / 180.0f).sunLightColor;
  EXPECT_NEAR(low.r, 5530.0f, 200.0f);
  EXPECT_NEAR(low.g, 3820.0f, 150.0f);
  EXPECT_NEAR(low.b, 1760.0f, 100.0f);
  EXPECT_NEAR(zenith.sunLightColor.r, 17490.0f, 300.0f);
  EXPECT_NEAR(zenith.sunLightColor.g, 17590.0f, 300.0f);
  EXPECT_NEAR(zenith.sunLightColor.b, 15240.0f, 300.0f);
  EXPECT_NEAR(zenith.sunColor.g, 1.6e9f, 0.1e9f);
  // Below the horizon the sun gives nothing.
  EXPECT_EQ(mean(skyFor(1.58f).sunLightColor), 0.0f);
}

TEST(SkyModel, GeneratedTablesMeetTheirConstraints) {
  const auto& e = solarIrradiance();
  EXPECT_FLOAT_EQ(e[0], 1.0195e-5f);
  EXPECT_FLOAT_EQ(e[size_t((20000 - 60) / 20)], 0.04768f);
  double sum = 0.0;
  for (float v : e) {
    EXPECT_GE(v, 0.0f);
    sum += v;
  }
  EXPECT_NEAR(20.0 * sum, 1366.9, 0.01);
  const auto bins = binnedSolarIrradiance();
  for (int b = 0; b < sunBinCount; ++b) EXPECT_NEAR(bins[size_t(b)], sunBinTargets[b], 1e-5 * 2) << b;
  const auto& k = mieFactor();
  const float knots[11] = {0.62108f, 0.642403f, 0.656387f, 0.665996f, 0.67216f, 0.677739f,
                           0.681775f, 0.68455f, 0.687112f, 0.688695f, 0.690183f};
  for (int i = 0; i < 11; ++i) EXPECT_NEAR(k[size_t(50 * i)], knots[i], 1e-6) << i;
  for (size_t i = 1; i < k.size(); ++i) EXPECT_GE(k[i], k[i - 1]) << i;
  float sx = 0, sy = 0, sz = 0;
  for (int i = 0; i < cmfCount; ++i) sx += cmfX[i], sy += cmfY[i], sz += cmfZ[i];
  EXPECT_NEAR(5.0f * sx, 116.40f, 1e-3);
  EXPECT_NEAR(5.0f * sy, 116.65f, 1e-3);
  EXPECT_NEAR(5.0f * sz, 116.60f, 1e-3);
}

TEST(SkyModel, RadianceByDirection) {
  const SkyData sky = skyFor(0.5f);
  const Vector up(0.0f, 0.0f, 1.0f);
  // The zenith's mean is the zenith luminance; the disc is not in the way at 0.5 rad.
  EXPECT_NEAR(mean(sky.eval(up, 1e18f, false)), sky.Yz, 1e-3f * sky.Yz);
  // Below the horizon: the colour just above it.
  NyraContext rc;
  rc.dir = normalize(Vector(1.0f, 0.0f, -0.3f));
  rc.rayProb = 1.0f;
  const Color below = sky.evalForContext(rc);
  Vector lifted = rc.dir + up * (0.001f - rc.dir.z);
  lifted = lifted / lifted.length();
  const Color above = sky.eval(lifted, 1.0f, false);
  EXPECT_NEAR(below.r, above.r, 1e-3f * above.r);
  // Straight down is lifted to the zenith.
  rc.dir = Vector(0.0f, 0.0f, -1.0f);
  EXPECT_NEAR(mean(sky.evalForContext(rc)), sky.Yz, 1e-3f * sky.Yz);
  // The disc: seen by a ray of high density, not by one of density 0 or a GI ray.
  const Vector toSun = sky.params.sunDir;
  const Color plain = sky.eval(toSun, 0.0f, false);
  const Color withDisc = sky.eval(toSun, 1e18f, false);
  EXPECT_NEAR(withDisc.g - plain.g, sky.sunColor.g, 1e-4f * sky.sunColor.g);
  EXPECT_EQ(sky.eval(toSun, 1e18f, true).g, plain.g);
  rc.dir = toSun;
  rc.rayProb = 1e18f;
  rc.rayFlags = rayFlagGI;
  EXPECT_EQ(sky.evalForContext(rc).g, plain.g);
}

TEST(SkyModel, IntensityMultiplierAndTheCIESkies) {
  for (int model : {skyPreetham, skyCIEClear, skyCIEOvercast}) {
    SCOPED_TRACE(model);
    SunSkyParams p;
    p.sunDir = normalize(Vector(0.3f, 0.2f, 0.9f));
    p.skyModel = model;
    SkyData one, two;
    one.init(p);
    p.intensityMultiplier = 2.0f;
    two.init(p);
    const Vector d = normalize(Vector(-0.5f, 0.4f, 0.5f));
    const float ratio = mean(two.eval(d, 0.0f, true)) / mean(one.eval(d, 0.0f, true));
    EXPECT_NEAR(ratio, model == skyPreetham ? 2.0f : 1.0f, 1e-5);
    EXPECT_NEAR(mean(two.sunLightColor) / mean(one.sunLightColor), 2.0f, 1e-5);
    if (model == skyPreetham) continue;
    // The cos-weighted hemisphere sum of the quadrature gives the horizontal illuminance.
    double e = 0.0;
    for (int i = 0; i < 50; ++i)
      for (int j = 0; j < 200; ++j) {
        const float th = float(i) * 0.03141593f + 1e-6f, ph = float(j) * 0.03141593f;
        const Vector dir(std::sin(th) * std::sin(ph), std::sin(th) * std::cos(ph), std::cos(th));
        e += double(mean(one.eval(dir, 0.0f, true))) * std::cos(th) * std::sin(th) * 0.0009869605;
      }
    EXPECT_NEAR(e, 25000.0, 0.03 * 25000.0);
  }
  // Overcast: chromaticity (0.31, 0.33) everywhere, the zenith three times the horizon.
  const SkyData overcast = skyFor(0.4f, skyCIEOvercast);
  const Color z = overcast.eval(Vector(0.0f, 0.0f, 1.0f), 0.0f, true);
  const Color h = overcast.eval(Vector(1.0f, 0.0f, 0.0f), 0.0f, true);
  EXPECT_NEAR(mean(z) / mean(h), 3.0f / 1.002f, 1e-3);
  EXPECT_NEAR(z.r / z.g, h.r / h.g, 1e-5);
  EXPECT_NEAR(mean(z), 3.0f * overcast.CIEmul, 1.0f);
}

// The clear sky's normalisation follows the up vector: a y-up sky has the z-up sky's numbers.
TEST(SkyModel, ClearSkyNormalisationFollowsTheUpVector) {
  const Vector sunZ = normalize(Vector(0.3f, 0.2f, 0.9f));
  const Vector sunY(sunZ.x, sunZ.z, -sunZ.y);
  const double z = cieSkySum(skyCIEClear, sunZ, Vector(0.0f, 0.0f, 1.0f));
  const double y = cieSkySum(skyCIEClear, sunY, Vector(0.0f, 1.0f, 0.0f));
  EXPECT_NEAR(y, z, 1e-3 * z);
  EXPECT_EQ(cieSkySum(skyPreetham, sunZ, Vector(0.0f, 0.0f, 1.0f)), 0.0);
}

// ---- the plug-ins over a scene ----

struct SkyScene : LightScene {
  SkyScene() : LightScene("nyra_sunsky.so", "SunLight") {
    skyPlugin = manager.newPlugin("TexSky", &host, 0);
    if (skyPlugin) {
      skyPart = static_cast<NyraPluginInterface*>(skyPlugin->newInterface(EXT_NYRA_PLUGIN));
      sky = static_cast<TexSky*>(static_cast<NyraTexture*>(static_cast<TextureInterface*>(skyPlugin->newInterface(EXT_TEXTURE))));
    }
  }
  template <class P, class... A>
  void setSky(A&&... args) {
    params.push_back(std::make_unique<P>(std::forward<A>(args)...));
    ASSERT_EQ(skyPart->setParameter(params.back().get()), 1);
  }
  SunLight* sun() { return static_cast<SunLight*>(static_cast<NyraLight*>(light)); }
  Plugin* skyPlugin = nullptr;
  NyraPluginInterface* skyPart = nullptr;
  TexSky* sky = nullptr;
};

const Matrix kTilted(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.8f, -0.6f), Vector(0.0f, 0.6f, 0.8f));

TEST(TexSky, FollowsItsSunAndIgnoresItsOwnParameters) {
  SkyScene s;
  ASSERT_NE(s.sky, nullptr);
  s.setTransform(kTilted, Vector(0.0f, 0.0f, 0.0f));
  s.setSky<DefPluginParam>("sun", s.plugin);
  s.setSky<DefRealParam>("turbidity", 9.0);
  s.setSky<DefIntParam>("sky_model", 2);
  s.begin();
  s.sky->frameBegin(&s.renderer);
  EXPECT_FLOAT_EQ(s.sky->block().sunDir.z, 0.8f);
  EXPECT_FLOAT_EQ(s.sky->block().turbidity, 3.0f);
  EXPECT_EQ(s.sky->block().skyModel, 0);
  // The sun turns: the sky's next frame follows it (the sun refreshes its parameters for it).
  s.setTransform(Matrix(1), Vector(0.0f, 0.0f, 0.0f));
  s.sky->frameBegin(&s.renderer);
  EXPECT_FLOAT_EQ(s.sky->block().sunDir.z, 1.0f);
  // Disabled, the sun leaves the following sky without a disc.
  s.setInt("enabled", 0);
  s.sky->frameBegin(&s.renderer);
  EXPECT_EQ(s.sky->block().invisible, 1);
  s.end();
}

// A plug-in that is a light but no sun.
struct NotASun : PluginBase {};

TEST(TexSky, WithoutASunItsOwnParametersHold) {
  SkyScene s;
  NotASun other;
  s.setSky<DefPluginParam>("sun", &other);
  s.setSky<DefTransformParam>("transform", Transform(kTilted, Vector(0.0f, 0.0f, 0.0f)));
  s.setSky<DefRealParam>("turbidity", 5.0);
  s.begin();
  s.sky->frameBegin(&s.renderer);
  EXPECT_FLOAT_EQ(s.sky->block().sunDir.y, 0.6f);
  EXPECT_FLOAT_EQ(s.sky->block().turbidity, 5.0f);
  // A camera ray looking up sees the zenith colour, its mean the zenith luminance.
  NyraContext rc;
  rc.dir = Vector(0.0f, 0.0f, 1.0f);
  const AColor c = s.sky->getTexColor(rc);
  EXPECT_NEAR(mean(c.color), s.sky->skyData()->Yz, 1e-3f * s.sky->skyData()->Yz);
  EXPECT_EQ(c.alpha, 1.0f);
  s.end();
}

// Through the core, TexSky as the environment of a camera looking down -z, the sky's zenith turned
// to -z: every pixel sees the sky of its direction, the camera's rays see the (widened) disc, and a
// sky whose zenith is +y shows the colour just above the horizon below the image's middle row.
TEST(TexSkyRender, TheEnvironmentSeenByTheCamera) {
  for (const Vector& up : {Vector(0.0f, 0.0f, -1.0f), Vector(0.0f, 1.0f, 0.0f)}) {
    SCOPED_TRACE(up.z);
    const Vector sunDir = normalize(Vector(0.1f, 0.05f, -1.0f));
    const std::vector<Color> pixels =
        uvw_render::render({"nyra_sunsky"}, [&](uvw_render::OriginCamera& renderer, const uvw_render::Setter& set) {
          NyraPlugin* environment = renderer.new_plugin("SettingsEnvironment", L"/environment");
          NyraPlugin* tex = renderer.new_plugin("TexSky", L"/sky");
          ASSERT_TRUE(environment && tex);
          Vector u, v;
          makeLightFrame(sunDir, u, v);
          set(tex, new DefTransformParam("transform", Transform(Matrix(u, v, sunDir), Vector(0.0f, 0.0f, 0.0f))));
          set(tex, new DefVectorParam("up_vector", up));
          set(tex, new DefRealParam("size_multiplier", 20.0));
          set(environment, new DefPluginParam("bg_tex", tex));
        });
    ASSERT_EQ(pixels.size(), size_t(uvw_render::kWidth * uvw_render::kHeight));
    SunSkyParams p;
    p.sunDir = sunDir;
    p.upDir = up;
    p.sizeMultiplier = 20.0f;
    p.photometricScale = 0.001f;  // the scene's default units
    SkyData sky;
    sky.init(p);
    int inDisc = 0;
    for (int y = 0; y < uvw_render::kHeight; ++y)
      for (int x = 0; x < uvw_render::kWidth; ++x) {
        const Vector d = normalize(uvw_render::pixelDirection(x, y));
        const float c = float(dot(d, sunDir));
        // Pixels whose footprint straddles the disc's rim are left out.
        if (std::fabs(c - sky.cosSunRadius) < 5e-4f) continue;
        NyraContext rc;
        rc.dir = d;
        rc.rayProb = 1e18f;
        const Color want = sky.evalForContext(rc);
        const Color& got = pixels[size_t(y * uvw_render::kWidth + x)];
        EXPECT_NEAR(got.g, want.g, 2e-3f * want.g) << x << ", " << y;
        if (c > sky.cosSunRadius) {
          ++inDisc;
          EXPECT_GT(got.g, 0.5f * sky.sunColor.g) << x << ", " << y;
        }
        if (up.y == 1.0f && d.y < 0.0f) {
          Vector lifted = d + up * (0.001f - d.y);
          lifted = normalize(lifted);
          EXPECT_NEAR(got.g, sky.eval(lifted, 1e18f, false).g, 2e-3f * want.g) << x << ", " << y;
        }
      }
    EXPECT_GT(inDisc, 2);
  }
}

// A Lambert floor (normal +z) under the sun: brighter with cos theta, the light colour
// 2 x sunLightColor, nothing below the horizon.
TEST(SunLight, LightsAFloorWithTheCosineOfItsAngle) {
  const float angles[] = {0.0f, 0.5f, 1.0f};
  float lit[3];
  Color expected[3];
  for (int i = 0; i < 3; ++i) {
    LightScene s("nyra_sunsky.so", "SunLight");
    s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    const float a = angles[i];
    s.setTransform(Matrix(Vector(std::cos(a), 0.0f, -std::sin(a)), Vector(0.0f, 1.0f, 0.0f), Vector(std::sin(a), 0.0f, std::cos(a))),
                   Vector(0.0f, 0.0f, 0.0f));
    s.begin();
    const Color c = s.shade(Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, -1.0f));
    const SkyData* sky = static_cast<SunLight*>(static_cast<NyraLight*>(s.light))->skyData();
    ASSERT_NE(sky, nullptr);
    lit[i] = mean(c);
    expected[i] = sky->sunLightColor * (2.0f * std::cos(a));
    EXPECT_NEAR(c.g, expected[i].g, 2e-3f * expected[i].g) << a;
  }
  EXPECT_GT(lit[0], lit[1]);
  EXPECT_GT(lit[1], lit[2]);
  LightScene below("nyra_sunsky.so", "SunLight");
  below.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  below.setTransform(Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, -1.0f, 0.0f), Vector(0.0f, 0.0f, -1.0f)),
                     Vector(0.0f, 0.0f, 0.0f));
  below.begin();
  EXPECT_EQ(mean(below.shade(Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, -1.0f))), 0.0f);
}

// A ball above the floor: its shadow's core is dark, its penumbra widens with the sun's size, a
// shadow colour tints the shadow.
TEST(SunLight, ShadowsSoftenWithTheSunsSizeAndTakeTheShadowColour) {
  // The colour at (x, 0, 0) as a fraction of the unshadowed light, and as it is.
  auto shadeAt = [](float size, float x, const Color* tint, Color* absolute = nullptr) {
    LightScene s("nyra_sunsky.so", "SunLight");
    s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    s.addBlocker(Vector(0.0f, 0.0f, 10.0f), 1.0);
    s.setFloat("size_multiplier", size);
    s.setInt("shadow_subdivs", 16);
    if (tint) s.setColor("shadow_color", *tint);
    s.begin();
    const SkyData* sky = static_cast<SunLight*>(static_cast<NyraLight*>(s.light))->skyData();
    const float full = mean(sky->sunLightColor) * 2.0f;
    const Color c = s.shade(Vector(x, 0.0f, 1.0f), Vector(0.0f, 0.0f, -1.0f));
    if (absolute) *absolute = c;
    return Color(c.r / full, c.g / full, c.b / full);
  };
  // Below the ball's centre: fully shadowed for both sizes.
  EXPECT_LT(mean(shadeAt(1.0f, 0.0f, nullptr)), 1e-3f);
  // Just outside the ball's silhouette: lit with the real sun, partly shadowed by a sun 40 times
  // as wide (its disc spans about 0.37 rad, a penumbra of about 3.7 at distance 10).
  EXPECT_GT(mean(shadeAt(1.0f, 1.2f, nullptr)), 0.95f);
  const float soft = mean(shadeAt(40.0f, 1.2f, nullptr));
  EXPECT_LT(soft, 0.8f);
  EXPECT_GT(soft, 0.05f);
  // The full shadow takes the shadow colour as it is (the Lambert floor reflects it whole).
  const Color red(0.5f, 0.0f, 0.0f);
  Color tinted;
  shadeAt(1.0f, 0.0f, &red, &tinted);
  EXPECT_NEAR(tinted.r, 0.5f, 1e-3f);
  EXPECT_LT(tinted.g, 1e-3f);
}

// An environment fog that lets half through on shadow rays and leaves other rays alone.
struct HalfFog : NyraVolume {
  void sampleVolume(NyraContext& rc) override {
    if (rc.rayFlags & rayFlagShadow) rc.result.transparency = Color(0.5f, 0.5f, 0.5f);
  }
  float getIOR(const NyraContext&) override { return 1.0f; }
};

struct FogList : SequenceDataEnvironmentVolumes {
  PluginBase* getPlugin() override { return nullptr; }
};

// Atmospheric shadows see the environment's fog; plain ones do not.
TEST(SunLight, AtmosphericShadowsSeeTheEnvironmentFog) {
  HalfFog fog;
  FogList volumes;
  volumes.append(&fog);
  float seen[2];
  for (int atmospheric : {0, 1}) {
    LightScene s("nyra_sunsky.so", "SunLight");
    s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    s.setInt("atmos_shadows", atmospheric);
    s.begin();
    s.renderer.getContextAt(0)->environmentVolumes = &volumes;
    const float full = mean(static_cast<SunLight*>(static_cast<NyraLight*>(s.light))->skyData()->sunLightColor) * 2.0f;
    seen[atmospheric] = mean(s.shade(Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, -1.0f))) / full;
  }
  EXPECT_NEAR(seen[0], 1.0f, 2e-3f);
  EXPECT_NEAR(seen[1], 0.5f, 2e-3f);
}

TEST(SunLight, PhotonsSamplersAndTheEngineRecord) {
  LightScene s("nyra_sunsky.so", "SunLight");
  s.setFloat("photon_radius", 5.0);
  s.set<DefTransformParam>("target_transform", Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
  s.setTransform(Matrix(1), Vector(0.0f, 0.0f, 100.0f));
  s.begin();
  SunLight* sun = static_cast<SunLight*>(static_cast<NyraLight*>(s.light));
  EXPECT_EQ(sun->getNumPhotons(), 250000);
  EXPECT_EQ(sun->getNumCausticPhotons(), 1000000);
  // Photons start on the disc of photon_radius around the target, travelling down towards it.
  NyraContext& P = *s.renderer.getContextAt(0);
  for (int i = 0; i < 20; ++i) {
    P.rayFlags = NyraLightTest::kPhotonDiffuse | NyraLightTest::kPhotonStoreBounds;
    sun->emitPhoton(P, 1.0f);
    EXPECT_LT(P.dir.z, -0.999f);
    const double r = std::hypot(P.origin.x, P.origin.y);
    // Around the target, shifted by at most the disc's angular radius over the target distance.
    const SkyData* sky = sun->skyData();
    EXPECT_LE(r, 5.0 + 100.0 * std::sqrt(1.0 - double(sky->cosSunRadius) * sky->cosSunRadius) + 0.01);
    EXPECT_NEAR(P.origin.z, 100.0, 0.01);
    EXPECT_NEAR(P.photonBounds[0], 1.0f / (kPi * 25.0f), 1e-6);
  }
  const SkyData* sky = sun->skyData();
  EXPECT_NEAR(P.photonPower.g, sky->sunColor.g * 25.0f * (1.0f - sky->cosSunRadius), 1e-3f * P.photonPower.g);
  RTLightData* r = sun->newRTLightData();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, 4);
  EXPECT_EQ(r->size, 40);
  EXPECT_EQ(r->data[0], 4u);
  float words[10];
  std::memcpy(words, r->data, 40);
  EXPECT_EQ(words[3], 1.0f);
  EXPECT_FLOAT_EQ(words[4], 2.0f * sky->sunLightColor.r);
  EXPECT_EQ(words[7], 1.0f);
  EXPECT_FLOAT_EQ(words[9], sky->cosSunRadius);
  sun->deleteRTLightData(r);
  // Disabled: no photons, no samplers, no light.
  s.setInt("enabled", 0);
  s.plugin->newInterface(EXT_NYRA_PLUGIN);
  static_cast<NyraPluginInterface*>(s.plugin->newInterface(EXT_NYRA_PLUGIN))->frameBegin(&s.renderer);
  EXPECT_EQ(sun->getNumPhotons(), 0);
  EXPECT_EQ(sun->newLightSampler(P), nullptr);
}

// ---- the sky's shader text ----

std::string golden(const std::string& name) {
  std::ifstream in(std::string(NYRA_SUNSKY_GOLDEN_DIR) + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SkySource, PartsPerSkyModelAndTheTable) {
  for (int model : {skyPreetham, skyCIEClear, skyCIEOvercast}) {
    SCOPED_TRACE(model);
    SkyData sky = skyFor(0.6f, model);
    ShaderSource color, functions, includes, descriptor;
    OCLData data;
    EXPECT_EQ(sky.getSource("color", "result", "OCL", color, data), 1);
    EXPECT_EQ(sky.getSource("otherFunctions", "r", "OCL", functions, data), 1);
    EXPECT_EQ(sky.getSource("additionalIncludes", "r", "OCL", includes, data), 1);
    EXPECT_EQ(includes.text(), "#include \"spectrum.cl\"\n");
    EXPECT_EQ(sky.getSource("parameters", "r", "MaterialDescriptor", descriptor, data), 1);
    EXPECT_EQ(descriptor.text(), "width 100\nheight 100\narray_id sky\nenv_mapping 5\n");
    EXPECT_EQ(color.text(), golden("sky_color_" + std::to_string(model) + ".txt"));
    if (model == skyPreetham) {
      EXPECT_EQ(functions.text(), golden("sky_functions.txt"));
    }
    EXPECT_EQ(color.text().find("perez_x") != std::string::npos, model != skyCIEOvercast);
    EXPECT_EQ(color.text().find("CIEmul") != std::string::npos, model != skyPreetham);
    ASSERT_EQ(data.getFloatArrayOffset("sky"), 0);
    ASSERT_EQ(data.getData().size(), size_t(40000));
  }
  // Row 0 of the table is the zenith colour in every column; rows from 50 on lie below the horizon.
  SkyData sky = skyFor(0.6f);
  const std::vector<float> table = sky.skyTable();
  const Color zenith = sky.eval(Vector(0.0f, 0.0f, 1.0f), 1e18f, true);
  for (int j = 0; j < 100; ++j) EXPECT_NEAR(table[size_t(4 * j + 1)], zenith.g, 1e-3f * zenith.g) << j;
  EXPECT_EQ(table[3], 0.0f);
  // A hidden sun leaves the disc out of the text; an unknown part is refused with a message.
  SunSkyParams hidden;
  hidden.invisible = 1;
  SkyData h;
  h.init(hidden);
  ShaderSource text;
  OCLData data;
  h.getSource("color", "r", "OCL", text, data);
  EXPECT_EQ(text.text().find("probLight"), std::string::npos);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(h.getSource("parameters", "r", "OCL", text, data), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "<_SkyData::getSource>: unknown source part: parameters\n");
  EXPECT_EQ(h.getSource("other", "r", "MaterialDescriptor", text, data), 0);
}

}  // namespace
