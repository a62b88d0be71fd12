// The settings types beyond output, bucket order, image and DMC sampler and units: their tables,
// what each writes into the core's records, and renders that follow them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/shading/volume_multi.h"
#include "plugins/settings/library/settings_testing.h"
#include "sdk/params/params.h"

namespace {

using namespace NUtils;
using namespace settings_testing;

void set(Instance& instance, std::initializer_list<NyraPluginParameter*> values) {
  for (NyraPluginParameter* p : values) ASSERT_EQ(instance.nyra()->setParameter(p), 1) << p->getName();
}

// Environment.

TEST(SettingsTables, Environment) {
  expectTable(
      "SettingsEnvironment",
      {
          {"use_bg", B, -1, "1", "Whether or not to set background information", nullptr},
          {"bg_color", C, -1, "(0 0 0)", "Environment color", nullptr},
          {"bg_tex", T, -1, "none", "Environment map", nullptr},
          {"bg_mult", F, -1, "1", "Environment multiplier", nullptr},
          {"use_gi", B, -1, "1", "Whether or not to set gi information", nullptr},
          {"gi_color", C, -1, "(0 0 0)", "GI (skylight) color", nullptr},
          {"gi_tex", T, -1, "none", "GI (skylight) map", nullptr},
          {"gi_mult", F, -1, "1", "GI (skylight)  multiplier", nullptr},
          {"use_reflect", B, -1, "0",
           "Whether or not to override the reflection environment ( by default this will just be the background "
           "information )",
           nullptr},
          {"reflect_color", C, -1, "(0 0 0)", "Reflection color", nullptr},
          {"reflect_tex", T, -1, "none", "Reflection map", nullptr},
          {"reflect_mult", F, -1, "1", "Reflection multiplier", nullptr},
          {"use_refract", B, -1, "0",
           "Whether or not to override the refraction environment ( by default we use the background information )",
           nullptr},
          {"refract_color", C, -1, "(0 0 0)", "Refraction color", nullptr},
          {"refract_tex", T, -1, "none", "Refraction map", nullptr},
          {"refract_mult", F, -1, "1", "Refraction  multiplier", nullptr},
          {"environment_volume", P, -1, "none", nullptr, nullptr},
          {"num_environment_objects", I, -1, "0", nullptr, nullptr},
      });
  EXPECT_EQ(descriptor("SettingsEnvironment")->paramListDesc->getParamDecl(16).interfaceID, EXT_VOLUMETRIC);
}

// A sequence record with a background map and an environment-volume list.
struct EnvironmentSequence : LoggedSequence {
  struct BgMap : SequenceDataBgMap {
    PluginBase* getPlugin() override { return nullptr; }
  } bg;
  struct Volumes : SequenceDataEnvironmentVolumes {
    PluginBase* getPlugin() override { return nullptr; }
  } volumes;
  bool hasBg = true, hasVolumes = true;
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_SDATA_BGMAP && hasBg) return &bg;
    if (id == EXT_SDATA_ENVIRONMENT_VOLUMES && hasVolumes) return &volumes;
    return NyraSequenceData::newInterface(id);
  }
};

TEST(SettingsEnvironment, FillsTheBackgroundGroups) {
  // Which group ends up with which source: b background, g GI, r reflection, f refraction, - untouched.
  struct Case {
    int useBg, useGi, useReflect, useRefract;
    const char* groups;  // background, GI, reflection, refraction
  };
  const std::vector<Case> cases = {
      {1, 1, 0, 0, "bgbb"}, {1, 1, 1, 1, "bgrf"}, {0, 1, 1, 0, "-gr-"},
      {0, 0, 0, 1, "---f"}, {1, 0, 0, 1, "b-bf"}, {0, 0, 0, 0, "----"},
  };
  const Color colours[4] = {Color(0.1f, 0.2f, 0.3f), Color(0.4f, 0.5f, 0.6f), Color(0.7f, 0.8f, 0.9f),
                            Color(1.0f, 1.1f, 1.2f)};
  const float mults[4] = {2.0f, 3.0f, 4.0f, 5.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.groups);
    Instance env("SettingsEnvironment");
    DefIntParam useBg("use_bg", c.useBg), useGi("use_gi", c.useGi), useReflect("use_reflect", c.useReflect),
        useRefract("use_refract", c.useRefract);
    DefColorParam bgColor("bg_color", colours[0]), giColor("gi_color", colours[1]),
        reflectColor("reflect_color", colours[2]), refractColor("refract_color", colours[3]);
    DefRealParam bgMult("bg_mult", mults[0]), giMult("gi_mult", mults[1]), reflectMult("reflect_mult", mults[2]),
        refractMult("refract_mult", mults[3]);
    DefColorParam reflectTex("reflect_tex", Color(0.0f, 1.0f, 0.0f));
    set(env, {&useBg, &useGi, &useReflect, &useRefract, &bgColor, &giColor, &reflectColor, &refractColor, &bgMult,
              &giMult, &reflectMult, &refractMult, &reflectTex});
    EnvironmentSequence sequence;
    for (EnvironmentRecord& r : sequence.bg.records) r.multiplier = -1.0f;
    env.settings()->writeSettings(&sequence);
    for (int group = 0; group < 4; group++) {
      const EnvironmentRecord& r = sequence.bg.records[group];
      const char source = c.groups[group];
      SCOPED_TRACE(group);
      if (source == '-') {
        EXPECT_EQ(r.multiplier, -1.0f);
        EXPECT_EQ(r.texture, nullptr);
        continue;
      }
      const int from = std::string("bgrf").find(source);
      EXPECT_EQ(r.color, colours[from]);
      EXPECT_EQ(r.multiplier, mults[from]);
      // Only the reflection has a texture; an unset one is none.
      EXPECT_EQ(r.texture, from == 2 ? reflectTex.newInterface(EXT_TEXTURE) : nullptr);
    }
    EXPECT_TRUE(sequence.log.lines.empty());
    EXPECT_EQ(sequence.volumes.count, 0);
  }
}

TEST(SettingsEnvironment, ReportsAMissingBackgroundRecord) {
  Instance env("SettingsEnvironment");
  EnvironmentSequence sequence;
  sequence.hasBg = false;
  env.settings()->writeSettings(&sequence);
  EXPECT_EQ(sequence.log.lines, std::vector<std::string>{"[EnvironmentSettings] Cannot get EXT_SDATA_BGMAP interface.\n"});
}

// A volume plug-in.
class Volume : public Plugin, public VolumetricInterface {
public:
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_VOLUMETRIC) return static_cast<VolumetricInterface*>(this);
    return Plugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void sampleVolume(NyraContext&) override {}
  float getIOR(const NyraContext&) override { return 1.0f; }
};

TEST(SettingsEnvironment, HandsTheSequenceItsEnvironmentVolume) {
  Volume volume;
  Plugin notAVolume;
  Instance env("SettingsEnvironment");
  DefPluginParam volumeParam("environment_volume", &volume);
  set(env, {&volumeParam});
  EnvironmentSequence sequence;
  // Each render's settings add the volume again; the list grows by its step.
  for (int i = 0; i < 11; i++) env.settings()->writeSettings(&sequence);
  ASSERT_EQ(sequence.volumes.count, 11);
  EXPECT_EQ(sequence.volumes.capacity, 20);
  for (int i = 0; i < 11; i++) EXPECT_EQ(sequence.volumes.items[i], static_cast<NyraVolume*>(&volume));

  // Neither a plug-in that is no volume nor a sequence without the list gets anything.
  DefPluginParam other("environment_volume", &notAVolume);
  set(env, {&other});
  env.settings()->writeSettings(&sequence);
  EXPECT_EQ(sequence.volumes.count, 11);
  set(env, {&volumeParam});
  sequence.hasVolumes = false;
  env.settings()->writeSettings(&sequence);
  EXPECT_EQ(sequence.volumes.count, 11);
}

// Raycaster.

TEST(SettingsTables, Raycaster) {
  expectTable("SettingsRaycaster",
              {
                  {"maxLevels", I, -1, "60", "Max. tree depth", nullptr},
                  {"minLeafSize", F, -1, "0", "Min. voxel size", nullptr},
                  {"faceLevelCoef", F, -1, "2", "Balance coefficient between depth and faces per voxel", nullptr},
                  {"dynMemLimit", I, -1, "500", "Limit for dynamic geometry, in megabytes", nullptr},
                  {"optLevel", I, -1, "0", "Optimization level (must be 0)", nullptr},
              });
}

TEST(SettingsRaycaster, FillsTheSequenceRaycaster) {
  Instance raycaster("SettingsRaycaster");
  DefIntParam levels("maxLevels", 40);
  DefRealParam leaf("minLeafSize", 0.5);
  set(raycaster, {&levels, &leaf});
  NyraSequenceData sequence;
  raycaster.settings()->writeSettings(&sequence);
  const NyraParams::Raycaster& r = sequence.raycaster;
  EXPECT_EQ(r.maxLevels, 40);
  EXPECT_EQ(r.minLeafSize, 0.5f);
  EXPECT_EQ(r.faceLevelCoef, 2.0f);
  EXPECT_EQ(r.dynMemLimit, 500u);
  EXPECT_EQ(r.optLevel, 0);
}

// Samples per pixel: a background texture counts the camera rays that see it and is white on the
// right of the image, black on the left.
class CountingBackground : public DefColorParam {
public:
  CountingBackground() : DefColorParam("bg_tex", Color(0.0f, 0.0f, 0.0f)) {}
  AColor getTexColor(const NyraContext& rc) override {
    rays++;
    const float c = rc.dir.x > 0.0f ? 1.0f : 0.0f;
    return AColor(Color(c, c, c), 1.0f);
  }
  std::atomic<int> rays{0};
};

TEST(SettingsRender, TheRenderTakesItsSamplesPerPixelFromSettingsImageSampler) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, int>> sampler;
    int rays;
  };
  // An image of 4 x 3 pixels; the centre line x = 2 is a pixel border, so no pixel straddles the
  // edge unless the image is 5 wide.
  const std::vector<Case> cases = {
      {"no sampler settings", {}, 12},
      {"default", {{"type", 0}}, 12},
      {"fixed 3", {{"fixed_subdivs", 3}}, 12 * 9},
      {"fixed 0 samples once", {{"fixed_subdivs", 0}}, 12},
      {"adaptive DMC, even pixels", {{"type", 1}, {"dmc_minSubdivs", 1}, {"dmc_maxSubdivs", 4}}, 12 * 4},
      {"adaptive DMC, min 3", {{"type", 1}, {"dmc_minSubdivs", 3}, {"dmc_maxSubdivs", 4}}, 12 * 9},
      {"adaptive subdivision", {{"type", 2}, {"subdivision_minRate", -1}, {"subdivision_maxRate", 2}}, 12 * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingBackground background;
    DefIntParam width("img_width", 4), height("img_height", 3);
    std::vector<DefIntParam> values;
    values.reserve(c.sampler.size());
    for (const auto& [name, value] : c.sampler) values.emplace_back(name, value);
    std::vector<NyraPluginParameter*> sampler;
    for (DefIntParam& v : values) sampler.push_back(&v);
    std::vector<std::pair<const char*, std::vector<NyraPluginParameter*>>> scene = {
        {"SettingsOutput", {&width, &height}}, {"SettingsEnvironment", {&background}}};
    if (!sampler.empty()) scene.push_back({"SettingsImageSampler", sampler});
    BucketSink sink;
    renderWith(sink, scene);
    EXPECT_EQ(background.rays.load(), c.rays);
  }

  // Five pixels wide: the middle column straddles the edge and is sampled again on the finer grid.
  CountingBackground background;
  DefIntParam width("img_width", 5), height("img_height", 3), type("type", 1), minSubdivs("dmc_minSubdivs", 2),
      maxSubdivs("dmc_maxSubdivs", 4);
  BucketSink sink;
  renderWith(sink, {{"SettingsOutput", {&width, &height}},
                    {"SettingsEnvironment", {&background}},
                    {"SettingsImageSampler", {&type, &minSubdivs, &maxSubdivs}}});
  EXPECT_EQ(background.rays.load(), 15 * 4 + 3 * 16);
}

}  // namespace
