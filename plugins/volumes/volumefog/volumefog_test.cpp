// The fog library as the plug-in manager loads it: its types, the closed-form segments of the
// simple fog, when the scattering fog scatters, and a fogged glass slab rendered through the
// refraction BRDF, which makes its fog by type name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/shading/channels.h"
#include "plugins/framework/def_float_param.h"
#include "plugins/volumes/volume_test_scene.h"
#include "tests/materials/layer_material.h"
#include "sdk/params/params.h"

namespace NyraVolumeTest {
namespace {

// Gives null both for a plug-in that could not be made and for one without the interface, so the
// callers' single check on the result covers both.
VolumetricInterface* volumeOf(Plugin* p) {
  return p ? static_cast<VolumetricInterface*>(p->newInterface(EXT_VOLUMETRIC)) : nullptr;
}

TEST(VolumeFogLibrary, ListsTheScatteringFogFirst) {
  VolumeScene s;
  PluginLibDesc* lib = s.load("VolumeFog");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getName(), "VolumeFog");
  EXPECT_STREQ(lib->getDescription(), "Volumetric simple and scattering fog plugins for Nyra");
  // The order matters, because expectListedTypes compares the names by index with the declared
  // parameters.
  const std::vector<const char*> names = {"emission", "color", "color_mult", "ior", "bias", "subdivs", "thickness",
                                          "light_mult", "scatter_coeff", "scatter_direction", "scatter_levels",
                                          "environment_fog"};
  // The scattering fog declares the simple fog's five parameters before its own, so the first five
  // names serve as the simple fog's list. The expected enumeration runs opposite to the order of
  // the NYRA_LISTED_PLUGIN lines in volumefog.cpp.
  const std::vector<ListedType> types = {{"VolumeScatterFog", 2007010201, EXT_VOLUMETRIC, names},
                                         {"VolumeFog", 2005072420, EXT_VOLUMETRIC, {names.begin(), names.begin() + 5}}};
  ASSERT_EQ(expectListedTypes(lib, types).size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(types[i].name);
    Plugin* p = s.make(types[i].name);
    VolumetricInterface* v = volumeOf(p);
    ASSERT_NE(v, nullptr);
    // The embedded volume, whatever binds it; its release is ignored.
    EXPECT_EQ(v->newVolume(nullptr), static_cast<NyraVolume*>(v));
    EXPECT_EQ(v->newVolume(p), static_cast<NyraVolume*>(v));
    v->deleteVolume(v);
  }
}

// Checks transparency = colour^(mult * l^k), where k is 1 / (bias + 1) for a positive bias and 1 -
// bias otherwise, and the emitted colour = emission * (1 - transparency).
TEST(VolumeFog, SegmentsInClosedForm) {
  struct Case {
    const char* name;
    bool set;  // false: the declared defaults
    Color color;
    float mult, bias;
    Color emission;
    float ior, length;
    Color transparency, colour;
    float maxDensity;
  };
  // The default fog's transparency over a unit length, about 0.933. It is also the density
  // expected for that row, since getMaxDensity returns the largest component of the rewritten
  // colour.
  const float d = std::pow(0.5f, 0.1f);
  const Color none(0, 0, 0);
  // With bias 1 the exponent is 1/2, so length 4 counts as 2 and 0.25^2 = 0.0625. With bias -1 it
  // is 2, so length 3 counts as 9 and 0.5^9 = 0.001953125. In the emission row alpha is (0.5,
  // 0.75, 0), which turns emission (1, 0.5, 0) into (0.5, 0.375, 0). The empty segment has alpha 0
  // and so emits nothing, while its density is still 0.5^2 = 0.25.
  const Case cases[] = {
      {"defaults: 0.5^(0.1 l)", false, none, 0, 0, none, 1.0f, 10.0f, Color(0.5f, 0.5f, 0.5f), none, d},
      {"bias 1 takes the root of the length", true, Color(0.25f, 0.25f, 0.25f), 1, 1, none, 1.0f, 4.0f,
       Color(0.0625f, 0.0625f, 0.0625f), none, 0.25f},
      {"bias -1 squares it", true, Color(0.5f, 0.5f, 0.5f), 1, -1, none, 1.0f, 3.0f,
       Color(0.001953125f, 0.001953125f, 0.001953125f), none, 0.5f},
      {"emission times alpha", true, Color(0.5f, 0.25f, 1), 1, 0, Color(1, 0.5f, 0), 1.33f, 1.0f,
       Color(0.5f, 0.25f, 1), Color(0.5f, 0.375f, 0), 1.0f},
      {"an empty segment", true, Color(0.5f, 0.5f, 0.5f), 2, 0, Color(1, 1, 1), 1.0f, 0.0f, Color(1, 1, 1), none,
       0.25f},
      {"a white fog is clear at any length", true, Color(1, 1, 1), 1, 0, Color(1, 1, 1), 1.5f, 7.0f, Color(1, 1, 1),
       none, 1.0f},
      {"white in one channel only", true, Color(1, 0.5f, 0.25f), 1, 0, none, 1.0f, 2.0f,
       Color(1, 0.25f, 0.0625f), none, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VolumeScene s;
    ASSERT_NE(s.load("VolumeFog"), nullptr);
    DefColorParam color("color", c.color), emission("emission", c.emission);
    DefFloatParam mult("color_mult", c.mult), bias("bias", c.bias), ior("ior", c.ior);
    Plugin* p = c.set ? s.make("VolumeFog", {&color, &emission, &mult, &bias, &ior}) : s.make("VolumeFog");
    VolumetricInterface* v = volumeOf(p);
    ASSERT_NE(v, nullptr);
    // The rewrite works from the refreshed parameters, so a second frame gives the same.
    pluginInterface(p)->frameBegin(nullptr);
    // Were the stored values rewritten twice without a refresh, a bias of 1 would become 0.5 and
    // then about 0.667, and the second row would miss its 0.0625.
    pluginInterface(p)->frameBegin(nullptr);
    NyraContext rc;
    RenderChannelFragment channels({channelVolume});
    rc.channels = &channels;
    rc.segmentStart = TracePoint(1, 2, 3);
    // The offsets 0.6 and 0.8 form a unit vector, so the segment measures exactly c.length while
    // lying along no axis and starting away from the origin.
    rc.segmentEnd = TracePoint(1, 2 + c.length * 0.6, 3 + c.length * 0.8);
    rc.result.makeTransparent();
    v->sampleVolume(rc);
    const Color t = rc.result.transparency;
    EXPECT_NEAR(t.r, c.transparency.r, 1e-5);
    EXPECT_NEAR(t.g, c.transparency.g, 1e-5);
    EXPECT_NEAR(t.b, c.transparency.b, 1e-5);
    // Compared exactly, because both fields are assigned from the same computed colour.
    EXPECT_EQ(rc.result.alphaTransparency, t);
    EXPECT_NEAR(rc.result.alpha.g, 1 - c.transparency.g, 1e-5);
    EXPECT_NEAR(rc.result.color.r, c.colour.r, 1e-5);
    EXPECT_NEAR(rc.result.color.g, c.colour.g, 1e-5);
    EXPECT_EQ(channels.get(channelVolume), rc.result.color);
    EXPECT_FLOAT_EQ(v->getIOR(rc), c.ior);
    EXPECT_NEAR(v->getMaxDensity(rc), c.maxDensity, 1e-6);
  }
}

// The scattering fog over a unit segment under a white sky: every free flight within the segment
// sees the sky with weight 1, so the scattered light is about 1 - 0.5 = 0.5.
TEST(VolumeScatterFog, ScattersOnlyWhereItShould) {
  struct Case {
    const char* name;
    float color;
    int levels, depth, flags, pass;
    bool scatters;
  };
  // Each row after the first changes the setup to test one condition. Scattering stops once
  // volumeDepth reaches scatter_levels, so depth 1 is refused with one level and allowed with two.
  const Case cases[] = {
      {"scatters", 0.5f, 1, 0, 0, 0, true},
      {"a white fog does not", 1.0f, 1, 0, 0, 0, false},
      {"one level, a scattered ray does not", 0.5f, 1, 1, 0, 0, false},
      {"two levels, a scattered ray does", 0.5f, 2, 1, 0, 0, true},
      {"shadow rays do not", 0.5f, 1, 0, rayFlagShadow, 0, false},
      {"pass kind 3 does not", 0.5f, 1, 0, 0, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VolumeScene s;
    ASSERT_NE(s.load("VolumeFog"), nullptr);
    DefColorParam color("color", Color(c.color, c.color, c.color));
    DefFloatParam mult("color_mult", 1.0f);
    DefIntParam levels("scatter_levels", c.levels);
    VolumetricInterface* v = volumeOf(s.make("VolumeScatterFog", {&color, &mult, &levels}));
    ASSERT_NE(v, nullptr);
    // Comes after the parameters are set, because the fog's frameBegin derives from them the
    // logarithm that the free flights divide by.
    ASSERT_TRUE(s.begin(Color(1, 1, 1)));
    // The renderer's own context is used because scattering needs the sampler from its services
    // and a spawned child context; without a sampler the fog would add no light.
    NyraContext& rc = *s.renderer.getContextAt(0);
    rc.environmentVolumes = nullptr;
    rc.origin = rc.point = rc.segmentStart = TracePoint(0, 0, 0);
    rc.segmentEnd = TracePoint(0, 1, 0);
    rc.dir = Vector(0.0f, 1.0f, 0.0f);
    rc.volumeDepth = c.depth;
    rc.rayFlags = c.flags;
    rc.passKind = c.pass;
    rc.result.makeTransparent();
    v->sampleVolume(rc);
    // Holds for every row, since the transparency is written before the checks that skip
    // scattering.
    EXPECT_NEAR(rc.result.transparency.r, c.color == 1.0f ? 1.0f : 0.5f, 1e-6);
    if (c.scatters) {
      // A flight log(u) / log(0.5) stays within the unit segment when u is at least 0.5, which is
      // half of the draws. The result is a random estimate, hence the wide tolerance.
      EXPECT_NEAR(rc.result.color.g, 0.5f, 0.2f);
    } else {
      // Exactly black, because the colour is cleared before scattering is decided on.
      EXPECT_EQ(rc.result.color, Color(0, 0, 0));
    }
  }
}

TEST(VolumeScatterFog, AsAnEnvironmentVolumeItSkipsPlainShadows) {
  VolumeScene s;
  ASSERT_NE(s.load("VolumeFog"), nullptr);
  ASSERT_NE(s.load("Settings"), nullptr);
  Plugin* fog = s.make("VolumeScatterFog");
  VolumetricInterface* inList = volumeOf(fog);
  // Made with the same defaults as the first, so membership of the environment list is the only
  // difference between the two.
  VolumetricInterface* notInList = volumeOf(s.make("VolumeScatterFog"));
  ASSERT_TRUE(inList && notInList);
  // The environment settings put their volume into the sequence's list before the frame begins.
  DefPluginParam environment("environment_volume", fog);
  ASSERT_NE(s.make("SettingsEnvironment", {&environment}), nullptr);
  // The fog looks itself up in the sequence's list during frameBegin, so the list has to be filled
  // by then.
  ASSERT_TRUE(s.begin(Color(1, 1, 1)));
  ASSERT_EQ(s.sequence.volumes.count, 1);
  for (VolumetricInterface* v : {inList, notInList}) {
    NyraContext rc;
    // The second flag makes a listed fog return before it writes anything, leaving the
    // transparency of 1 set by makeTransparent. The shadow flag keeps the other fog from
    // scattering, so this bare context is enough for both.
    rc.rayFlags = rayFlagShadow | rayFlagNoEnvironmentVolumes;
    rc.segmentEnd = TracePoint(0, 0, 10);
    rc.result.makeTransparent();
    v->sampleVolume(rc);
    // Defaults: 0.5^(0.1 x 10) unless the fog stays out of a plain shadow.
    EXPECT_FLOAT_EQ(rc.result.transparency.r, v == inList ? 1.0f : 0.5f);
  }
}

using LayerMaterial = NyraMaterialTest::TestMaterial;

// The white sky has value 1, so what the camera sees is the fog's transparency alone: 0.5 through
// a thickness of 1 and 0.25 through 2.
TEST(VolumeFog, AGlassSlabsFogHalvesTheLightPerUnitOfThickness) {
  for (double thickness : {1.0, 2.0}) {
    SCOPED_TRACE(thickness);
    VolumeScene s;
    ASSERT_NE(s.load("VolumeFog"), nullptr);
    ASSERT_NE(s.load("BRDFRefraction"), nullptr);
    // An index of 1 neither bends nor reflects the ray, and full glossiness keeps it sharp, so its
    // path inside the slab equals the thickness.
    DefFloatParam ior("ior", 1.0f), glossiness("glossiness", 1.0f), mult("fog_color_mult", 1.0f);
    DefColorParam fog("fog_color", Color(0.5f, 0.5f, 0.5f));
    Plugin* glass = s.make("BRDFRefraction", {&ior, &glossiness, &mult, &fog});
    ASSERT_NE(glass, nullptr);
    LayerMaterial material(static_cast<BSDFInterface*>(glass->newInterface(EXT_BSDF)));
    ASSERT_TRUE(s.begin(Color(1, 1, 1)));
    material.pools.size(&s.renderer);
    // The slab between y = 0 and y = thickness, its normals outward.
    s.plane(0, -1, &material);
    s.plane(thickness, 1, &material);
    // Starts below the slab and runs along its normal, entering at y = 0 and leaving at y =
    // thickness.
    const Color c = s.shoot(TracePoint(0.1, -3, 0.2), Vector(0.0f, 1.0f, 0.0f)).result.color;
    const float want = float(std::pow(0.5, thickness));
    EXPECT_NEAR(c.r, want, 1e-3);
    EXPECT_NEAR(c.g, want, 1e-3);
    EXPECT_NEAR(c.b, want, 1e-3);
    // The fog is the library's, not a stand-in.
    const Plugin* made = nullptr;
    struct Find : EnumPluginCallback {
      int enumPlugin(Plugin* p) override {
        // Matches the whole type name, so a VolumeScatterFog would not count.
        if (p->getPluginDesc() && std::strcmp(p->getPluginDesc()->getName(), "VolumeFog") == 0) found = p;
        return 1;
      }
      const Plugin* found = nullptr;
    } find;
    s.manager.enumPlugins(&find);
    made = find.found;
    EXPECT_NE(made, nullptr);
    // Ends the frame while the material still exists: it is declared after the scene and is
    // therefore destroyed before it. The scene's destructor calls end() again, which then returns
    // at once.
    s.end();
    material.pools.free();
  }
}

}  // namespace
}  // namespace NyraVolumeTest
