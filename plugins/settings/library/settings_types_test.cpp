// The settings types beyond output, bucket order, image and DMC sampler and units: their tables,
// what each writes into the core's records, and renders that follow them.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/camera.h"
#include "core/frame_buffer.h"
#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/volume_multi.h"
#include "core/testing/record_renderer.h"
#include "plugins/settings/library/settings_testing.h"
#include "sdk/params/params.h"

namespace {

using namespace NUtils;
using namespace settings_testing;

// Each parameter must be accepted with a 1. The first refusal ends this helper and names the
// parameter, but the calling test carries on.
void set(Instance& instance, std::initializer_list<NyraPluginParameter*> values) {
  for (NyraPluginParameter* p : values) ASSERT_EQ(instance.nyra()->setParameter(p), 1) << p->getName();
}

// Scene values for a settings instance: ints (bools too), reals and texts by name.
struct Values {
  std::vector<std::pair<const char*, int>> ints;
  std::vector<std::pair<const char*, double>> reals;
  std::vector<std::pair<const char*, const char*>> texts;

  // The parameter objects, kept alive with the values.
  std::vector<std::shared_ptr<NyraPluginParameter>> params = {};

  // Builds the parameter objects first and then sets them in the order ints, reals, texts. The
  // objects stay in params, so a second call on the same Values would add them again and set both
  // rounds.
  void setOn(Instance& instance) {
    for (const auto& [name, v] : ints) params.push_back(std::make_shared<DefIntParam>(name, v));
    for (const auto& [name, v] : reals) params.push_back(std::make_shared<DefRealParam>(name, v));
    for (const auto& [name, v] : texts) params.push_back(std::make_shared<DefStringParam>(name, v));
    for (const auto& p : params) ASSERT_EQ(instance.nyra()->setParameter(p.get()), 1) << p->getName();
  }
};

// The sequence record after the instance of the type with these values wrote its settings.
void writeWith(const char* type, Values values, NyraSequenceData& sequence) {
  // The instance is a local and values a function parameter, so the plug-in is deleted before the
  // parameter objects it was given. What a test reads afterwards has to live in the sequence
  // record.
  Instance instance(type);
  ASSERT_NE(instance.plugin, nullptr) << type;
  values.setOn(instance);
  instance.settings()->writeSettings(&sequence);
}

// Environment.

TEST(SettingsTables, Environment) {
  // Background and GI are on by default while reflection and refraction are off, so an untouched
  // instance writes its background and GI sources and lets the other two follow the background.
  // The doubled space in some descriptions is part of the compared text.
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
  // Row has no field for the interface a plug-in parameter demands, so it is checked apart.
  // Counting from 0, index 16 is environment_volume, after four groups of four parameters.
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
  // Clearing one of these passes the request on to the base record, which is how a test plays a
  // sequence that lacks the interface.
  bool hasBg = true, hasVolumes = true;
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_SDATA_BGMAP && hasBg) return &bg;
    if (id == EXT_SDATA_ENVIRONMENT_VOLUMES && hasVolumes) return &volumes;
    return NyraSequenceData::newInterface(id);
  }
};

// Switches the four use_ flags in six combinations and checks each record against the source it
// should have taken. Reflection and refraction fall back to the background when their own flag is
// off; GI has no such fallback.
TEST(SettingsEnvironment, FillsTheBackgroundGroups) {
  // Which group ends up with which source: b background, g GI, r reflection, f refraction, - untouched.
  struct Case {
    int useBg, useGi, useReflect, useRefract;
    // The position in the string is the record's index and the letter is its source. In "b-bf" the
    // GI record is left alone, reflection copies the background, and refraction has its own
    // values.
    const char* groups;  // background, GI, reflection, refraction
  };
  // The third case shows that the fallback needs the background flag: with use_bg 0 and
  // use_refract 0 the refraction record stays untouched, although GI and reflection are written.
  const std::vector<Case> cases = {
      {1, 1, 0, 0, "bgbb"}, {1, 1, 1, 1, "bgrf"}, {0, 1, 1, 0, "-gr-"},
      {0, 0, 0, 1, "---f"}, {1, 0, 0, 1, "b-bf"}, {0, 0, 0, 0, "----"},
  };
  // Each source has its own colour and multiplier, so a record filled from the wrong source cannot
  // pass by chance.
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
    // A colour parameter under the texture's name serves as the map, since it can be asked for a
    // texture interface.
    DefColorParam reflectTex("reflect_tex", Color(0.0f, 1.0f, 0.0f));
    set(env, {&useBg, &useGi, &useReflect, &useRefract, &bgColor, &giColor, &reflectColor, &refractColor, &bgMult,
              &giMult, &reflectMult, &refractMult, &reflectTex});
    EnvironmentSequence sequence;
    // No source has a multiplier of -1, so a record that still holds it after the write was not
    // written.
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
      // The letter's place in "bgrf" is the index into colours and mults: 'r' is found at 2, which
      // gives the colour (0.7, 0.8, 0.9) and the multiplier 4.
      const int from = std::string("bgrf").find(source);
      EXPECT_EQ(r.color, colours[from]);
      EXPECT_EQ(r.multiplier, mults[from]);
      // Only the reflection has a texture; an unset one is none.
      EXPECT_EQ(r.texture, from == 2 ? reflectTex.newInterface(EXT_TEXTURE) : nullptr);
    }
    // No combination may log anything, not even the one with all four flags off, and without an
    // environment_volume the volume list has to stay empty.
    EXPECT_TRUE(sequence.log.lines.empty());
    EXPECT_EQ(sequence.volumes.count, 0);
  }
}

// The instance keeps its defaults, so use_bg is 1 and the background record is wanted. Exactly one
// line may be logged, compared in full with its newline, and the write has to return normally.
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
  // The class has two bases, so the volumetric interface may lie at another address than the
  // plug-in itself. The cast picks the right subobject; other ids are left to Plugin.
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_VOLUMETRIC) return static_cast<VolumetricInterface*>(this);
    return Plugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void sampleVolume(NyraContext&) override {}
  float getIOR(const NyraContext&) override { return 1.0f; }
};

// The volume is found by asking the parameter's plug-in for EXT_VOLUMETRIC, and what goes into the
// sequence's list is that interface. One instance and one sequence serve the whole test, so the
// counts build on each other.
TEST(SettingsEnvironment, HandsTheSequenceItsEnvironmentVolume) {
  Volume volume;
  // A bare Plugin stands for an object that can be set as the parameter's value but does not offer
  // the volumetric interface.
  Plugin notAVolume;
  Instance env("SettingsEnvironment");
  DefPluginParam volumeParam("environment_volume", &volume);
  set(env, {&volumeParam});
  EnvironmentSequence sequence;
  // Each render's settings add the volume again; the list grows by its step.
  for (int i = 0; i < 11; i++) env.settings()->writeSettings(&sequence);
  // The same volume written eleven times gives eleven entries: writing neither looks for
  // duplicates nor clears the list first. ASSERT is needed here because the loop below reads items
  // by index.
  ASSERT_EQ(sequence.volumes.count, 11);
  // Room for 20 with 11 entries shows that the list grows by several places at a time and not by
  // one for each volume.
  EXPECT_EQ(sequence.volumes.capacity, 20);
  // The items are interface pointers, so the expected value is cast to that base before comparing.
  for (int i = 0; i < 11; i++) EXPECT_EQ(sequence.volumes.items[i], static_cast<NyraVolume*>(&volume));

  // Neither a plug-in that is no volume nor a sequence without the list gets anything.
  DefPluginParam other("environment_volume", &notAVolume);
  set(env, {&other});
  env.settings()->writeSettings(&sequence);
  // The count stays at 11, so a refused plug-in adds nothing and also leaves the earlier entries
  // in place.
  EXPECT_EQ(sequence.volumes.count, 11);
  set(env, {&volumeParam});
  // The valid volume is set again first, so the withheld list is the only reason left for nothing
  // to be added. The count is read straight from the struct, which the flag does not hide.
  sequence.hasVolumes = false;
  env.settings()->writeSettings(&sequence);
  EXPECT_EQ(sequence.volumes.count, 11);
}

// Raycaster.

TEST(SettingsTables, Raycaster) {
  // An empty hints column demands that the parameter has no hints, so adding one to the
  // declaration fails here too.
  expectTable("SettingsRaycaster",
              {
                  {"maxLevels", I, -1, "60", "Max. tree depth", nullptr},
                  {"minLeafSize", F, -1, "0", "Min. voxel size", nullptr},
                  {"faceLevelCoef", F, -1, "2", "Balance coefficient between depth and faces per voxel", nullptr},
                  {"dynMemLimit", I, -1, "500", "Limit for dynamic geometry, in megabytes", nullptr},
                  {"optLevel", I, -1, "0", "Optimization level (must be 0)", nullptr},
              });
}

// Only two of the five parameters are set. The other three have to arrive as the table's defaults,
// 2, 500 and 0, which shows that writing covers the whole block and not just the values a scene
// gives.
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
  // The object is named bg_tex so that it can be set directly on the environment settings. Its
  // black base colour does not matter, since getTexColor is overridden.
  CountingBackground() : DefColorParam("bg_tex", Color(0.0f, 0.0f, 0.0f)) {}
  AColor getTexColor(const NyraContext& rc) override {
    // Render threads may look up the background at the same time, so the counter is atomic.
    rays++;
    // A direction with x exactly 0 counts as black. The five-pixel image below relies on this: the
    // single ray through the centre of its middle column has to give 0.
    const float c = rc.dir.x > 0.0f ? 1.0f : 0.0f;
    return AColor(Color(c, c, c), 1.0f);
  }
  std::atomic<int> rays{0};
};

// The scene has no geometry, so each camera ray ends in the background, and counting the lookups
// counts the samples. The first part checks the counts for several samplers; the second also reads
// the pixels of an image whose middle column lies on the edge.
TEST(SettingsRender, TheRenderTakesItsSamplesPerPixelFromSettingsImageSampler) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, int>> sampler;
    int rays;
  };
  // An image of 4 x 3 pixels; the centre line x = 2 is a pixel border, so no pixel straddles the
  // edge unless the image is 5 wide. An even pixel of an adaptive sampler takes its first samples
  // and the fewest of the finer grid's other cells that leave it no noisier than those alone: 3 of
  // the 12 a 4 x 4 grid has beside a first 2 x 2, 3 of the 7 beside a first 3 x 3.
  const std::vector<Case> cases = {
      {"no sampler settings", {}, 12},
      {"default", {{"type", 0}}, 12},
      {"fixed 3", {{"fixed_subdivs", 3}}, 12 * 9},
      {"fixed 0 samples once", {{"fixed_subdivs", 0}}, 12},
      {"adaptive DMC, even pixels", {{"type", 1}, {"dmc_minSubdivs", 1}, {"dmc_maxSubdivs", 4}}, 12 * (4 + 3)},
      {"adaptive DMC, min 3", {{"type", 1}, {"dmc_minSubdivs", 3}, {"dmc_maxSubdivs", 4}}, 12 * (9 + 3)},
      {"adaptive subdivision", {{"type", 2}, {"subdivision_minRate", -1}, {"subdivision_maxRate", 2}},
       12 * (4 + 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingBackground background;
    DefIntParam width("img_width", 4), height("img_height", 3);
    std::vector<DefIntParam> values;
    values.reserve(c.sampler.size());
    for (const auto& [name, value] : c.sampler) values.emplace_back(name, value);
    std::vector<NyraPluginParameter*> sampler;
    // The pointers are taken only once values is filled, because growing the vector could move its
    // elements and leave earlier pointers dangling.
    for (DefIntParam& v : values) sampler.push_back(&v);
    std::vector<std::pair<const char*, std::vector<NyraPluginParameter*>>> scene = {
        {"SettingsOutput", {&width, &height}}, {"SettingsEnvironment", {&background}}};
    // An empty list adds no sampler settings to the scene, so the first case tests the renderer's
    // own default and the second the default of the settings type. Both must take one ray a pixel.
    if (!sampler.empty()) scene.push_back({"SettingsImageSampler", sampler});
    BucketSink sink;
    renderWith(sink, scene);
    // renderWith returns after the render has finished, so no more rays are being counted here.
    EXPECT_EQ(background.rays.load(), c.rays);
  }

  // Five pixels wide: the middle column straddles the edge. One ray through its centre sees the
  // black side; the adaptive sampler takes the rest of the finer grid there and the pixel turns
  // grey.
  struct Grey {
    std::vector<std::pair<const char*, int>> sampler;
    int rays;
    float middle;
  };
  // Without a sampler 5 * 3 pixels give 15 rays. With the adaptive one the 12 even pixels take 7
  // each and the 3 on the edge the full 4 x 4 grid: 84 + 48 = 132. Half of those 16 samples lie
  // right of the edge, hence 8 / 16 = 0.5.
  for (const Grey& c : {Grey{{}, 15, 0.0f}, Grey{{{"type", 1}, {"dmc_minSubdivs", 2}, {"dmc_maxSubdivs", 4}}, 12 * (4 + 3) + 3 * 16, 0.5f}}) {
    SCOPED_TRACE(c.rays);
    CountingBackground background;
    DefIntParam width("img_width", 5), height("img_height", 3);
    std::vector<DefIntParam> values;
    values.reserve(c.sampler.size());
    for (const auto& [name, value] : c.sampler) values.emplace_back(name, value);
    std::vector<NyraPluginParameter*> sampler;
    for (DefIntParam& v : values) sampler.push_back(&v);
    // BucketSink records only sizes and regions, so this part renders into a frame buffer whose
    // pixels can be read back.
    NyraNFB* nfb = newDefaultNyraNFB(nullptr, 0);
    RegionDoneCallback* sink = nfb->newRegionDoneCallback(1);
    std::vector<std::pair<const char*, std::vector<NyraPluginParameter*>>> scene = {
        {"SettingsOutput", {&width, &height}}, {"SettingsEnvironment", {&background}}};
    if (!sampler.empty()) scene.push_back({"SettingsImageSampler", sampler});
    renderWith(*sink, scene);
    EXPECT_EQ(background.rays.load(), c.rays);
    ASSERT_EQ(nfb->getWidth(), 5);
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 5; x++) {
        // The preset -1 lies outside the expected values, so a colour that was not filled in fails
        // the comparison.
        float rgba[4] = {-1, -1, -1, -1};
        ASSERT_TRUE(nfb->getColor(x, y, rgba));
        // Exact comparison works because the samples are 0 or 1 and a half is exact in a float.
        // Only the red channel is read, since the background gives the three the same value.
        EXPECT_EQ(rgba[0], x < 2 ? 0.0f : x > 2 ? 1.0f : c.middle) << x << "," << y;
      }
    // The callback came from this frame buffer, so it is handed back before the buffer is deleted.
    // The renderer that used it was destroyed when renderWith returned.
    nfb->deleteRegionDoneCallback(sink);
    deleteDefaultNyraNFB(nfb);
  }
}

// Camera, depth of field, motion blur, displacement.

TEST(SettingsTables, Camera) {
  // The descriptions are compared word for word, so rewording one in the declaration has to be
  // followed here.
  expectTable(
      "SettingsCamera",
      {
          {"type", I, -1, "0",
           "Camera type: 0 - default, 1 - spherical, 2 - cylindrical point, 3 - cylindrical ortho, 4 - box, 5 - "
           "fish-eye, 6 - warped spherical, 7 - orthogonal, 8 - pinhole",
           nullptr},
          {"height", F, -1, "400", "Height of the cylindrical (ortho) camera", nullptr},
          {"dist", F, -1, "2", "Applies only to fish-eye camera. Controls distance to the sphere center", nullptr},
          {"fov", F, -1, "0.785398", "Field of view", nullptr},
          {"auto_fit", B, -1, "1", "The auto-fit option of the fish-eye camera", nullptr},
          {"curve", F, -1, "1", "Controls the way the rendered images is warped. Applies only to fish-eye camera",
           nullptr},
          {"dont_affect_settings", B, -1, "0",
           "This is here so we can suppress a SettingsCamera node from affecting the main NyraRenderer sequence and "
           "frame data.",
           nullptr},
      });
  // The table sees the default only as 0.785398, which nearby floats print as too. This compares
  // the float itself with pi/4; fov is index 3.
  EXPECT_EQ(descriptor("SettingsCamera")->paramListDesc->getParamDecl(3).floatValue, static_cast<float>(M_PI / 4));
}

// No parameter here has a description or hints, and the two nulls check exactly that.
TEST(SettingsTables, CameraDof) {
  expectTable("SettingsCameraDof", {
                                       {"on", B, -1, "0", nullptr, nullptr},
                                       {"aperture", F, -1, "5", nullptr, nullptr},
                                       {"center_bias", F, -1, "0", nullptr, nullptr},
                                       {"focal_dist", F, -1, "200", nullptr, nullptr},
                                       {"sides_on", B, -1, "0", nullptr, nullptr},
                                       {"sides_num", I, -1, "5", nullptr, nullptr},
                                       {"rotation", F, -1, "0", nullptr, nullptr},
                                       {"anisotropy", F, -1, "0", nullptr, nullptr},
                                       {"subdivs", I, -1, "8", nullptr, nullptr},
                                   });
}

// A text in either of the last two columns would be a change for whoever reads the declarations,
// so their absence is checked along with the defaults.
TEST(SettingsTables, MotionBlur) {
  expectTable("SettingsMotionBlur", {
                                        {"on", B, -1, "0", nullptr, nullptr},
                                        {"geom_samples", I, -1, "2", nullptr, nullptr},
                                        {"low_samples", I, -1, "1", nullptr, nullptr},
                                        {"duration", F, -1, "1", nullptr, nullptr},
                                        {"subdivs", I, -1, "6", nullptr, nullptr},
                                        {"bias", F, -1, "0", nullptr, nullptr},
                                        {"interval_center", F, -1, "0.5", nullptr, nullptr},
                                    });
}

// One row has a description and the others none; each is checked on its own. The defaults listed
// here are the ones the displacement test further down expects to match the core's block.
TEST(SettingsTables, DefaultDisplacement) {
  expectTable("SettingsDefaultDisplacement", {
                                                 {"override_on", B, -1, "1", nullptr, nullptr},
                                                 {"edgeLength", F, -1, "4", "Max. height", nullptr},
                                                 {"viewDependent", B, -1, "1", nullptr, nullptr},
                                                 {"maxSubdivs", I, -1, "256", nullptr, nullptr},
                                                 {"tightBounds", B, -1, "1", nullptr, nullptr},
                                                 {"amount", F, -1, "1", nullptr, nullptr},
                                                 {"relative", B, -1, "0", nullptr, nullptr},
                                             });
}

// The camera has two ways to write: the settings interface, which dont_affect_settings can
// silence, and the projection interface, which ignores that switch. The test goes from silenced,
// to projection, to settings with the switch off, and the order matters because one instance keeps
// its values throughout.
TEST(SettingsCamera, WritesThroughTheSettingsOnlyWhenItAffectsThem) {
  Instance camera("SettingsCamera");
  NyraSetupForProjectionInterface* projection =
      static_cast<NyraSetupForProjectionInterface*>(camera.plugin->newInterface(EXT_NYRA_SETUP_FOR_PROJECTION));
  ASSERT_NE(projection, nullptr);
  EXPECT_EQ(projection->getInterfaceID(), 0x77B0995Eu);
  EXPECT_STREQ(projection->getInterfaceName(), "EXT_NYRA_SETUP_FOR_PROJECTION");
  EXPECT_EQ(projection->getPlugin(), camera.plugin);
  // The descriptor does not announce the interface although the instance hands it out, so a caller
  // has to ask the instance.
  EXPECT_FALSE(camera.desc->supportsInterface(EXT_NYRA_SETUP_FOR_PROJECTION));

  // The values differ from the table's defaults, so a write that should not have happened would
  // show in the records compared below.
  Values values{{{"type", 5}, {"auto_fit", 0}, {"dont_affect_settings", 1}}, {{"height", 10}, {"dist", 3}, {"curve", 0.5}}, {}};
  values.setOn(camera);
  const NyraSequenceData untouched;
  NyraFrameData frame;
  frame.reset();
  // A copy taken right after reset() is the reference for both the silenced write and the field of
  // view.
  const NyraFrameData before = frame;
  NyraSequenceData sequence;
  camera.settings()->writeSettings(&sequence);
  camera.settings()->writeSecondarySettings(&frame);
  EXPECT_EQ(sequence.camera, untouched.camera);
  EXPECT_EQ(frame.camHeight, before.camHeight);
  EXPECT_EQ(frame.camAutoFit, before.camAutoFit);

  // The projection interface writes everything; the field of view stays, the scene gave none.
  DefIntParam affect("dont_affect_settings", 0);
  // Both passes start from fresh records and must end with the same values. The projection pass
  // comes first, while dont_affect_settings is still 1; the second pass sets it to 0 for good.
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass == 0 ? "projection" : "settings");
    NyraSequenceData s;
    NyraFrameData f;
    f.reset();
    if (pass == 0) {
      projection->setupSequenceData(&s);
      projection->setupFrameData(&f);
    } else {
      camera.nyra()->setParameter(&affect);
      camera.settings()->writeSettings(&s);
      camera.settings()->writeSecondarySettings(&f);
    }
    EXPECT_EQ(s.camera.type, 5);
    EXPECT_EQ(f.camHeight, 10.0f);
    EXPECT_EQ(f.camAutoFit, 0);
    EXPECT_EQ(f.camDist, 3.0f);
    EXPECT_EQ(f.camCurve, 0.5f);
    // The table's default for fov does not reach the frame: without a value from the scene the
    // frame keeps what reset() gave it. A caller can therefore set the frame's field of view
    // beforehand and not lose it.
    EXPECT_EQ(f.fov, before.fov);
  }

  // A field of view the scene gives reaches the frame.
  DefRealParam fov("fov", 1.25);
  // The switch is still 0 from the second pass, so this write goes through. It uses the sequence
  // and frame that the silenced write had left unchanged.
  camera.nyra()->setParameter(&fov);
  camera.settings()->writeSettings(&sequence);
  camera.settings()->writeSecondarySettings(&frame);
  EXPECT_EQ(frame.fov, 1.25f);
}

// The parameters are divided between two records: aperture, focal distance and rotation go to the
// frame, the other six to the sequence's block.
TEST(SettingsCameraDof, WritesTheSequenceBlockAndTheFrameFocus) {
  Instance dof("SettingsCameraDof");
  Values values{{{"on", 1}, {"sides_on", 1}, {"sides_num", 7}, {"subdivs", 12}},
         {{"aperture", 2.5}, {"center_bias", 0.25}, {"focal_dist", 80}, {"rotation", 0.75}, {"anisotropy", -0.5}},
         {}};
  values.setOn(dof);
  NyraSequenceData sequence;
  dof.settings()->writeSettings(&sequence);
  // The expected block starts from the core's defaults and is compared whole, so a stray write
  // into another of its fields fails as well.
  NyraParams::Dof expected;
  expected.on = 1;
  expected.subdivs = 12;
  expected.center_bias = 0.25f;
  expected.sides_on = 1;
  expected.sides_num = 7;
  expected.anisotropy = -0.5f;
  EXPECT_EQ(sequence.dof, expected);
  NyraFrameData frame;
  // The frame part comes from a separate call on the same instance, so both writes draw on one set
  // of parameter values.
  dof.settings()->writeSecondarySettings(&frame);
  EXPECT_EQ(frame.dofFocalDist, 80.0f);
  EXPECT_EQ(frame.dofAperture, 2.5f);
  EXPECT_EQ(frame.dofRotation, 0.75f);
}

// The one subdivs value goes into two words of the block, subdivs and extra_int_2, and the test
// expects 9 in both. Dropping either write fails the comparison of the whole block.
TEST(SettingsMotionBlur, WritesItsSubdivisionsTwice) {
  NyraSequenceData sequence;
  sequence.motionBlur.extra_int_1 = 77;  // a word it does not write
  writeWith("SettingsMotionBlur",
            {{{"on", 1}, {"geom_samples", 3}, {"low_samples", 2}, {"subdivs", 9}},
             {{"duration", 0.5}, {"bias", 0.125}, {"interval_center", 0.25}},
             {}},
            sequence);
  NyraParams::MotionBlur expected;
  expected.on = 1;
  expected.geom_samples = 3;
  // The 77 put in beforehand has to survive: settings must not replace the block wholesale with a
  // fresh one.
  expected.extra_int_1 = 77;
  expected.extra_int_2 = 9;
  expected.subdivs = 9;
  expected.low_samples = 2;
  expected.duration = 0.5f;
  expected.interval_center = 0.25f;
  expected.bias = 0.125f;
  EXPECT_EQ(sequence.motionBlur, expected);
  // The shutter the frames' windows are made of.
  EXPECT_EQ(sequence.shutterDuration, 0.5f);
  EXPECT_EQ(sequence.shutterCenter, 0.25f);
}

// Writes a block with each value moved off its default, then one from an instance with no values
// set.
TEST(SettingsDefaultDisplacement, WritesTheDisplacementBlock) {
  NyraSequenceData sequence;
  writeWith("SettingsDefaultDisplacement",
            {{{"override_on", 0}, {"viewDependent", 0}, {"maxSubdivs", 64}, {"tightBounds", 0}, {"relative", 1}},
             {{"edgeLength", 2}, {"amount", 0.5}},
             {}},
            sequence);
  EXPECT_EQ(sequence.displacement, (NyraParams::Displacement{0, 2.0f, 0, 64, 0, 0.5f, 1}));
  // The defaults are those of the core's block.
  NyraSequenceData defaults;
  // The nines make an unwritten field visible. Without them a field that the settings skipped
  // would already hold the core's default and the comparison would pass.
  defaults.displacement = NyraParams::Displacement{9, 9.0f, 9, 9, 9, 9.0f, 9};
  writeWith("SettingsDefaultDisplacement", {}, defaults);
  EXPECT_EQ(defaults.displacement, NyraParams::Displacement());
}

// Global illumination.

TEST(SettingsTables, GI) {
  // The prose for the maps and ambient occlusion parameters is declared as hints and not as
  // descriptions, which is why it stands in the last column. The ray distance default prints as
  // 100000 because %g turns to an exponent only from a million on.
  expectTable(
      "SettingsGI",
      {
          {"on", B, -1, "0", nullptr, "displayName=(On)"},
          {"refract_caustics", B, -1, "1", nullptr, "enable=(::on!=0), displayName=(Refractive Caustics)"},
          {"reflect_caustics", B, -1, "0", nullptr, "enable=(::on!=0), displayName=(Reflective Caustics)"},
          {"saturation", F, -1, "1", nullptr, "enable=(::on!=0), displayName=(Saturation)"},
          {"contrast", F, -1, "1", nullptr, "enable=(::on!=0), displayName=(Contrast)"},
          {"contrast_base", F, -1, "0.5", nullptr, "enable=(::on!=0), displayName=(Contrast Base)"},
          {"primary_engine", I, -1, "0", nullptr,
           "enum=(0:Irradiance Map; 1:Photon Map; 2:Brute force; 3:Light Cache;), enable=(::on!=0), "
           "displayName=(Primary Engine)"},
          {"primary_multiplier", F, -1, "1", nullptr,
           "enable=(::on!=0), displayName=(Primary Multiplier), minValue=(0.0), maxValue=(1.0), spinStep=(0.05)"},
          {"secondary_engine", I, -1, "2", nullptr,
           "enum=(0:None; 1:Photon Map; 2:Brute force; 3:Light Cache;), enable=(::on!=0), "
           "displayName=(Secondary Engine)"},
          {"secondary_multiplier", F, -1, "1", nullptr,
           "enable=(::on!=0, ::secondary_engine!=0), displayName=(Secondary Multiplier), minValue=(0.0), "
           "maxValue=(1.0), spinStep=(0.05)"},
          {"save_maps_per_frame", B, -1, "0", nullptr,
           "Whether maps should be saved per frame or at the end of rendering"},
          {"ao_on", B, -1, "0", nullptr, "Whether Ambient Occlusion should be on or off"},
          {"ao_radius", F, -1, "10", nullptr, "Radius of ambient occlusion effect"},
          {"ao_amount", F, -1, "0.8", nullptr, "Amount of Ambient occlusion 0.0 is no occlusion, 1.0 is full occlusion"},
          {"ao_subdivs", I, -1, "8", nullptr, "Number of ambient occlusion subdivisions"},
          {"ray_distance_on", B, -1, "0", nullptr, "displayName=(Ray Distance On)"},
          {"ray_distance", F, -1, "100000", nullptr,
           "enable=(::ray_distance_on!=0), displayName=(Ray Distance), minValue=(0.0), maxValue=(1e9f), "
           "spinStep=(1.0)"},
      });
}

// The two file parameters default to an empty string, written with quotes in the table; a
// parameter declared without any string would print as null and fail.
TEST(SettingsTables, IrradianceMap) {
  expectTable(
      "SettingsIrradianceMap",
      {
          {"min_rate", I, -1, "-3", nullptr, "displayName=(Min rate)"},
          {"max_rate", I, -1, "0", nullptr, "displayName=(Max rate)"},
          {"subdivs", I, -1, "50", nullptr, "displayName=(Subdivs)"},
          {"interp_samples", I, -1, "20", nullptr, "displayName=(Interp. samples)"},
          {"calc_interp_samples", I, -1, "15", nullptr, "displayName=(Calc. interp. samples)"},
          {"interp_frames", I, -1, "2", nullptr, "displayName=(Interp. frames)"},
          {"color_threshold", F, -1, "0.3", nullptr, "displayName=(Color threshold)"},
          {"normal_threshold", F, -1, "0.1", nullptr, "displayName=(Normal threshold)"},
          {"distance_threshold", F, -1, "0.1", nullptr, "displayName=(Distance threshold)"},
          {"detail_enhancement", B, -1, "0", nullptr, "displayName=(Detail enhancement)"},
          {"detail_radius", F, -1, "60", nullptr, "displayName=(Detail radius [px]);enable=(::detail_enhancement=1)"},
          {"detail_subdivs_mult", F, -1, "60", nullptr,
           "displayName=(Detail subdivs mult);enable=(::detail_enhancement=1)"},
          {"detail_scale", I, -1, "0", nullptr,
           "displayName=(Detail scale);enable=(::detail_enhancement=1);enum=(0:Screen; 1:World)"},
          {"randomize_samples", I, -1, "1", nullptr, "displayName=(Randomize samples)"},
          {"interpolation_mode", I, -1, "1", nullptr,
           "enum=(0:Weighted average; 1:Least-squares fit; 2:Local Delaunay triangulation; 3:Least-squares with "
           "Voronoi weights), displayName=(Interpolation mode)"},
          {"lookup_mode", I, -1, "3", nullptr,
           "enum=(0:Nearest (draft); 1:Quad-balanced (good); 2:Overlapping (very good/fast); 3:Density-based "
           "(best)), displayName=(Lookup mode)"},
          {"mode", I, -1, "0", nullptr,
           "enum=(0:Single frame; 1:Multiframe incremental; 2:From file; 3:Add to current map; 4:Incremental add "
           "to current map; 5:Bucket mode), displayName=(Mode)"},
          {"dont_delete", B, -1, "1", nullptr, "displayName=(Don't delete)"},
          {"file", S, -1, "\"\"", nullptr, "enable=(::mode=2), displayName=(File)"},
          {"show_samples", B, -1, "0", nullptr, "displayName=(Show samples)"},
          {"show_calc_phase", B, -1, "1", nullptr, "displayName=(Show calc phase)"},
          {"show_direct_light", B, -1, "0", nullptr, "enable=(::show_calc_phase=1), displayName=(Show direct light)"},
          {"multiple_views", B, -1, "0", nullptr, "displayName=(Use camera path)"},
          {"multipass", B, -1, "1", nullptr, "displayName=(Multipass)"},
          {"check_sample_visibility", B, -1, "0", nullptr, "displayName=(Check sample visibility)"},
          {"auto_save", B, -1, "0", nullptr, "displayName=(Auto save)"},
          {"auto_save_file", S, -1, "\"\"", nullptr, "enable=(::auto_save=1), displayName=(Auto save file)"},
      });
}

// filter_type has both a description and hints, and the two are checked separately. The enable
// conditions in the hints are plain text to this check; it does not evaluate them.
TEST(SettingsTables, LightCache) {
  expectTable(
      "SettingsLightCache",
      {
          {"subdivs", I, -1, "500", nullptr, "displayName=(Subdivs)"},
          {"sample_size", F, -1, "0.02", nullptr, "displayName=(Sample size)"},
          {"filter_type", I, -1, "1", "0 - no filter; 1 - nearest; 2 - fixed",
           "enum=(0:None; 1:Nearest; 2:Fixed), displayName=(Filter type), enable=(::mode!=3)"},
          {"filter_samples", I, -1, "5", nullptr, "enable=(::filter_type=1, ::mode!=3), displayName=(Filter samples)"},
          {"filter_size", F, -1, "0.06", nullptr, "enable=(::filter_type=2, ::mode!=3), displayName=(Filter size)"},
          {"prefilter", B, -1, "0", nullptr, "displayName=(Prefilter), enable=(::mode!=3)"},
          {"prefilter_samples", I, -1, "10", nullptr,
           "enable=(::prefilter!=0, ::mode!=3), displayName=(Prefilter samples)"},
          {"depth", I, -1, "100", nullptr, "displayName=(Depth)"},
          {"show_calc_phase", B, -1, "1", nullptr, "displayName=(Show calc. phase), enable=(::mode!=3)"},
          {"store_direct_light", B, -1, "1", nullptr, "displayName=(Store direct light)"},
          {"world_scale", B, -1, "0", nullptr, "displayName=(World scale)"},
          {"mode", I, -1, "0", nullptr,
           "enum=(0:Single frame; 1:Fly-through; 2:From File; 3:Progressive path tracing), displayName=(Mode)"},
          {"file", S, -1, "\"\"", nullptr, "enable=(::mode=2), displayName=(File)"},
          {"dont_delete", B, -1, "1", nullptr, "displayName=(Don't delete)"},
          {"auto_save", B, -1, "1", nullptr, "displayName=(Auto save)"},
          {"auto_save_file", S, -1, "\"\"", nullptr, "enable=(::auto_save=1), displayName=(Auto save file)"},
          {"num_passes", I, -1, "4", nullptr, "displayName=(Number of passes)"},
          {"use_for_glossy_rays", B, -1, "0", nullptr, "displayName=(Use for glossy rays)"},
          {"adaptive_sampling", B, -1, "0", nullptr, "displayName=(Adaptive sampling)"},
          {"multiple_views", B, -1, "0", nullptr, "displayName=(Use camera path)"},
          {"min_paths_per_sample", I, -1, "16", nullptr,
           "min required stored gi paths before sample can be used for light calculations"},
          {"adaptive_dirs_only", B, -1, "0", nullptr,
           "true if adaptive tracing should be used for modifying GI rays only, without using color from the light "
           "cache"},
      });
}

// The search distance is a float whose nearest value to 1e18 is slightly below it; rounding to six
// digits prints it as 1e+18.
TEST(SettingsTables, PhotonMap) {
  expectTable(
      "SettingsPhotonMap",
      {
          {"bounces", I, -1, "10", nullptr, "displayName=(Bounces)"},
          {"max_photons", I, -1, "30", nullptr, "displayName=(Max photons)"},
          {"prefilter", B, -1, "0", nullptr, "displayName=(Prefilter)"},
          {"prefilter_samples", I, -1, "10", nullptr, "enable=(::prefilter=1), displayName=(Prefilter samples)"},
          {"mode", I, -1, "0", nullptr, "enum=(0:New map; 1:From file), displayName=(Mode)"},
          {"file", S, -1, "\"\"", nullptr, "enable=(::mode=1), displayName=(File)"},
          {"auto_search_distance", B, -1, "1", nullptr, "dispalyName=(Auto search distance)"},
          {"search_distance", F, -1, "1e+18", nullptr,
           "enable=(::auto_search_distance!=1), displayName=(Search distance)"},
          {"convex_hull_estimate", B, -1, "0", nullptr, "displayName=(Convex hull estimate)"},
          {"dont_delete", B, -1, "1", nullptr, "displayName=(Don't delete)"},
          {"auto_save", B, -1, "0", nullptr, "displayName=(Auto save)"},
          {"auto_save_file", S, -1, "\"\"", nullptr, "enable=(::auto_save=1)"},
          {"store_direct_light", B, -1, "1", nullptr, "displayName=(Store direct light)"},
          {"multiplier", F, -1, "1", nullptr, "displayName=(Multiplier)"},
          {"max_density", F, -1, "0", nullptr, "displayName=(Max density)"},
          {"retrace_corners", F, -1, "0", nullptr, "displayName=(Retrace corners)"},
          {"retrace_bounces", I, -1, "10", nullptr, "enable=(::retrace_corners>0.0), displayName=(Retrace bounces)"},
          {"show_calc_phase", B, -1, "0", nullptr, nullptr},
      });
}

// These two parameters have no block of their own in the record: they are written into words of
// the GI block, as the test of SettingsGI shows.
TEST(SettingsTables, DMCGI) {
  expectTable("SettingsDMCGI", {
                                   {"subdivs", I, -1, "8", nullptr, "displayName=(Subdivs)"},
                                   {"depth", I, -1, "3", nullptr, "displayName=(Depth)"},
                               });
}

// Caustics are declared on by default, unlike SettingsGI, whose switch starts at 0. Hints that
// name ::on refer to this type's own first parameter.
TEST(SettingsTables, Caustics) {
  expectTable("SettingsCaustics",
              {
                  {"on", B, -1, "1", nullptr, nullptr},
                  {"max_photons", I, -1, "30", nullptr, "enable=(::on=1)"},
                  {"search_distance", F, -1, "1e+18", nullptr, "enable=(::on=1)"},
                  {"max_density", F, -1, "0", nullptr, "enable=(::on=1)"},
                  {"multiplier", F, -1, "1", nullptr, "enable=(::on=1)"},
                  {"mode", I, -1, "0", nullptr, "enable=(::on=1), enum=(0:New map; 1: From file)"},
                  {"file", S, -1, "\"\"", nullptr, "enable=(::on=1, ::mode=1)"},
                  {"dont_delete", B, -1, "1", nullptr, "enable=(::on=1)"},
                  {"auto_save", B, -1, "0", nullptr, "enable=(::on=1)"},
                  {"auto_save_file", S, -1, "\"\"", nullptr, "enable=(::on=1, ::auto_save=1)"},
                  {"show_calc_phase", B, -1, "0", nullptr, nullptr},
              });
}

// SettingsGI and SettingsDMCGI share the sequence's GI block. Each must write its own words and
// leave the other's alone, so that the order in which a scene's settings are written does not
// matter.
TEST(SettingsGI, WritesTheGIBlockButNotTheDMCGIWords) {
  const Values values{{{"on", 1}, {"refract_caustics", 0}, {"reflect_caustics", 1}, {"primary_engine", 3},
                       {"secondary_engine", 1}, {"ao_on", 1}, {"ao_subdivs", 4}, {"ray_distance_on", 1}},
                      {{"saturation", 0.5}, {"contrast", 2}, {"contrast_base", 0.25}, {"primary_multiplier", 0.75},
                       {"secondary_multiplier", 0.5}, {"ao_radius", 3}, {"ao_amount", 0.5}, {"ray_distance", 50}},
                      {}};
  NyraSequenceData sequence;
  // These marks stand in words that SettingsGI does not own. If it wrote the whole block from a
  // fresh copy, the 21 and the 5 would be lost.
  sequence.gi.dmcgi_subdivs = 21;
  sequence.gi.save_maps_per_frame = 5;
  writeWith("SettingsGI", values, sequence);
  // The values follow the record's field order, not the parameter table's. The 21, 3 and 5 in the
  // middle are the words left alone: the preset DMC subdivisions, the core's default depth and the
  // preset save_maps_per_frame.
  NyraParams::GI expected{1, 0, 1, 0.5f, 2.0f, 0.25f, 3u, 0.75f, 1u, 0.5f, 21, 3, 5, 1, 3.0f, 4, 0.5f, 1, 50.0f};
  EXPECT_EQ(sequence.gi, expected);

  // save_maps_per_frame changes nothing.
  Values saving = values;
  // Only this value is added to the first run's set. The parameter is declared and accepted, yet
  // the record still has to show the preset 5 and not 1.
  saving.ints.push_back({"save_maps_per_frame", 1});
  NyraSequenceData saved;
  saved.gi.dmcgi_subdivs = 21;
  saved.gi.save_maps_per_frame = 5;
  writeWith("SettingsGI", saving, saved);
  EXPECT_EQ(saved.gi, expected);

  NyraSequenceData dmc;
  writeWith("SettingsDMCGI", {{{"subdivs", 16}, {"depth", 5}}, {}, {}}, dmc);
  // The reverse check: starting from the core's defaults, only the two DMC words may differ after
  // SettingsDMCGI has written.
  NyraParams::GI onlyDmc;
  onlyDmc.dmcgi_subdivs = 16;
  onlyDmc.dmcgi_depth = 5;
  EXPECT_EQ(dmc.gi, onlyDmc);
}

// Writes over a record that already holds values, which tells apart three outcomes: words taken
// from the scene, words the settings clear, and words they do not touch.
TEST(SettingsIrradianceMap, WritesTheIrradianceBlock) {
  NyraSequenceData sequence;
  // Both words start at 9 and only one 9 remains in the expected block, so the settings reset one
  // of them and keep the other.
  sequence.irradianceMap.extra_int_1 = 9;
  sequence.irradianceMap.extra_int_2 = 9;
  // The scene gives no file, so an earlier path must not survive the write; a leftover would point
  // the render at a map nobody asked for.
  sequence.irradianceMap.file = "old.vrmap";
  writeWith("SettingsIrradianceMap",
            {{{"min_rate", -4}, {"max_rate", -1}, {"subdivs", 30}, {"interp_samples", 10}, {"calc_interp_samples", 5},
              {"interp_frames", 1}, {"detail_enhancement", 1}, {"detail_scale", 1}, {"randomize_samples", 0},
              {"interpolation_mode", 2}, {"lookup_mode", 1}, {"mode", 4}, {"dont_delete", 0}, {"show_samples", 1},
              {"show_calc_phase", 0}, {"show_direct_light", 1}, {"multiple_views", 1}, {"multipass", 0},
              {"check_sample_visibility", 1}, {"auto_save", 1}},
             {{"color_threshold", 0.5}, {"normal_threshold", 0.25}, {"distance_threshold", 0.125},
              {"detail_radius", 30}, {"detail_subdivs_mult", 0.5}},
             {{"auto_save_file", "/maps/auto.map"}}},
            sequence);
  // The list is positional and in the record's order: the five sample counts and rates come first
  // and color_threshold, 0.5, sixth. A field added to the struct has to be added here at the same
  // place.
  const NyraParams::IrradianceMap expected{-4,   -1, 30, 10, 5, 0.5f, 0.25f, 0.125f, 1,     2, 4u, 0, 0, 0, 1,
                                           0,    1,  "/maps/auto.map", 1, 1, 0, "", 1,  30.0f, 0.5f, 1, 9, 1, 1};
  EXPECT_EQ(sequence.irradianceMap, expected);  // the unset file is none; 416 is 0, 440 kept
}

// With filter_type 2 the hints enable filter_size but not filter_samples, yet both are expected in
// the record. The enable conditions guide a user interface and do not decide what is written.
TEST(SettingsLightCache, WritesTheLightCacheBlock) {
  NyraSequenceData sequence;
  writeWith("SettingsLightCache",
            {{{"subdivs", 700}, {"filter_type", 2}, {"filter_samples", 3}, {"prefilter", 1}, {"prefilter_samples", 4},
              {"depth", 50}, {"show_calc_phase", 0}, {"store_direct_light", 0}, {"world_scale", 1}, {"mode", 2},
              {"dont_delete", 0}, {"auto_save", 0}, {"num_passes", 2}, {"use_for_glossy_rays", 1},
              {"adaptive_sampling", 1}, {"multiple_views", 1}, {"min_paths_per_sample", 8},
              {"adaptive_dirs_only", 1}},
             {{"sample_size", 0.5}, {"filter_size", 0.25}},
             {{"file", "cache.lc"}, {"auto_save_file", "saved.lc"}}},
            sequence);
  // filter_samples, 3, and the prefilter pair, 1 and 4, come after the auto-save path here, far
  // from filter_type, which is third. Match the values by the record's fields when changing them.
  const NyraParams::LightCache expected{700u, 0.5f, 2u, 0.25f, 50, 0, 0, 1u, 2u, "cache.lc", 0,
                                        0,    "saved.lc", 3, 1, 4, 1, 2, 1, 1, 8, 1};
  EXPECT_EQ(sequence.lightCache, expected);
}

// Automatic search is switched off here, so the scene's search distance of 2 is the one that has
// to arrive. Both paths are given, and they have to end up in their own fields.
TEST(SettingsPhotonMap, WritesThePhotonMapBlock) {
  NyraSequenceData sequence;
  writeWith("SettingsPhotonMap",
            {{{"bounces", 4}, {"max_photons", 60}, {"prefilter", 1}, {"prefilter_samples", 5}, {"mode", 1},
              {"auto_search_distance", 0}, {"convex_hull_estimate", 1}, {"dont_delete", 0}, {"auto_save", 1},
              {"store_direct_light", 0}, {"retrace_bounces", 3}, {"show_calc_phase", 1}},
             {{"search_distance", 2}, {"multiplier", 0.5}, {"max_density", 0.25}, {"retrace_corners", 0.125}},
             {{"file", "in.pmap"}, {"auto_save_file", "out.pmap"}}},
            sequence);
  // The output path comes well before the input path in this record, the reverse of the table's
  // order, so a mix-up of the two shows.
  const NyraParams::PhotonMap expected{4, 2.0f,       60,     1, 5, 1u, 0.5f, 0, 1, 0, 1,
                                       "out.pmap", 0.125f, 3, 0, 0.25f, "in.pmap", 1};
  EXPECT_EQ(sequence.photonMap, expected);
}

// Caustics are switched off here, and the remaining values are still expected in the block: the
// switch is just one of the written fields and does not stop the write.
TEST(SettingsCaustics, WritesTheCausticsBlock) {
  NyraSequenceData sequence;
  writeWith("SettingsCaustics",
            {{{"on", 0}, {"max_photons", 10}, {"mode", 1}, {"dont_delete", 0}, {"auto_save", 1}, {"show_calc_phase", 1}},
             {{"search_distance", 4}, {"max_density", 0.5}, {"multiplier", 2}},
             {{"auto_save_file", "c.map"}}},
            sequence);
  const NyraParams::Caustics expected{0, 4.0f, 10, 2.0f, 0.5f, 1u, 0, 1, "c.map", "", 1};
  EXPECT_EQ(sequence.caustics, expected);
}

// Colour mapping and options.

TEST(SettingsTables, ColorMapping) {
  // The type names live in the hints as an enum list, numbered from 0 to 6. The test below uses 6,
  // the last of them.
  expectTable("SettingsColorMapping",
              {
                  {"type", I, -1, "0", nullptr,
                   "enum=(0: Linear; 1: Exponential; 2: HSV exponential; 3: Intensity exponential; 4: Gamma "
                   "correction; 5: Intensity gamma; 6: Reinhard)"},
                  {"affect_background", B, -1, "1", nullptr, nullptr},
                  {"dark_mult", F, -1, "1", nullptr, nullptr},
                  {"bright_mult", F, -1, "1", nullptr, nullptr},
                  {"gamma", F, -1, "1", nullptr, nullptr},
                  {"subpixel_mapping", B, -1, "0", nullptr, nullptr},
                  {"clamp_output", B, -1, "0", nullptr, nullptr},
                  {"clamp_level", F, -1, "1", "The level at which colors will be clamped if clamping is on", nullptr},
                  {"adaptation_only", B, -1, "0", nullptr, nullptr},
                  {"linearWorkflow", B, -1, "0", "true to enforce linear workflow", nullptr},
              });
}

// Eight of the ten parameters go to the sequence's block. The dark and bright multipliers go to
// the frame instead, so they can be written for a frame without touching the sequence.
TEST(SettingsColorMapping, WritesTheMultipliersOnlyIntoTheFrame) {
  Instance mapping("SettingsColorMapping");
  Values values{{{"type", 6}, {"affect_background", 0}, {"subpixel_mapping", 1}, {"clamp_output", 1},
          {"adaptation_only", 1}, {"linearWorkflow", 1}},
         {{"dark_mult", 0.5}, {"bright_mult", 2}, {"gamma", 2.2}, {"clamp_level", 0.75}},
         {}};
  values.setOn(mapping);
  NyraSequenceData sequence;
  mapping.settings()->writeSettings(&sequence);
  // The block has no place for dark_mult and bright_mult; its eight values are the other
  // parameters, with gamma in the middle and the clamp level near the end.
  EXPECT_EQ(sequence.colorMapping, (NyraParams::ColorMapping{6u, 0, 1, 1, 2.2f, 1, 0.75f, 1}));

  // The frame's multipliers come from a fresh refresh, even without writeSettings.
  Instance fresh("SettingsColorMapping");
  DefRealParam dark("dark_mult", 0.25), bright("bright_mult", 4);
  set(fresh, {&dark, &bright});
  NyraFrameData frame;
  // Neither multiplier can be -1 after a write, so the check cannot pass on values the frame
  // already had.
  frame.darkMult = frame.brightMult = -1.0f;
  fresh.settings()->writeSecondarySettings(&frame);
  EXPECT_EQ(frame.darkMult, 0.25f);
  EXPECT_EQ(frame.brightMult, 4.0f);
}

// mtl_maxDepth has its own value of 5 here even though mtl_limitDepth is off by default; the limit
// and its switch are declared as separate parameters.
TEST(SettingsTables, Options) {
  expectTable("SettingsOptions",
              {
                  {"geom_displacement", B, -1, "1", nullptr, nullptr},
                  {"geom_doHidden", B, -1, "1", nullptr, nullptr},
                  {"light_doLights", B, -1, "1", nullptr, nullptr},
                  {"light_doDefaultLights", B, -1, "1", nullptr, nullptr},
                  {"light_doHiddenLights", B, -1, "1", nullptr, nullptr},
                  {"light_doShadows", B, -1, "1", nullptr, nullptr},
                  {"light_onlyGI", B, -1, "0", nullptr, nullptr},
                  {"gi_dontRenderImage", B, -1, "0", "Don't render final image", nullptr},
                  {"mtl_reflectionRefraction", B, -1, "1", nullptr, nullptr},
                  {"mtl_limitDepth", B, -1, "0", "Limit max depth", nullptr},
                  {"mtl_maxDepth", I, -1, "5", "Max. ray depth for reflections and refractions", nullptr},
                  {"mtl_doMaps", B, -1, "1", nullptr, nullptr},
                  {"mtl_filterMaps", B, -1, "1", nullptr, nullptr},
                  {"mtl_filterMapsForSecondaryRays", B, -1, "1", "false to turn off filtering for glossy and GI rays",
                   nullptr},
                  {"mtl_transpMaxLevels", I, -1, "50", "Max. transparency levels", nullptr},
                  {"mtl_transpCutoff", F, -1, "0.001", "Transparency cutoff", nullptr},
                  {"mtl_override_on", B, -1, "0", "Override material", nullptr},
                  {"mtl_glossy", B, -1, "1", "Glossy effects", nullptr},
                  {"geom_backfaceCull", B, -1, "0", "If true, back faces will be invisible to camera and shadow rays",
                   nullptr},
                  {"ray_bias", F, -1, "0", "Secondary ray bias", nullptr},
                  {"misc_lowThreadPriority", B, -1, "0", nullptr, nullptr},
              });
}

// Each switch is set to the opposite of its table default and the numbers are moved off theirs, so
// a parameter that is not read shows up as its default in the block.
TEST(SettingsOptions, WritesTheOptionsBlock) {
  NyraSequenceData sequence;
  sequence.options.extra_int_1 = 42;  // the word between ray bias and thread priority
  writeWith("SettingsOptions",
            {{{"geom_displacement", 0}, {"geom_doHidden", 0}, {"light_doLights", 0}, {"light_doDefaultLights", 0},
              {"light_doHiddenLights", 0}, {"light_doShadows", 0}, {"light_onlyGI", 1}, {"gi_dontRenderImage", 1},
              {"mtl_reflectionRefraction", 0}, {"mtl_limitDepth", 1}, {"mtl_maxDepth", 7}, {"mtl_doMaps", 0},
              {"mtl_filterMaps", 0}, {"mtl_filterMapsForSecondaryRays", 0}, {"mtl_transpMaxLevels", 20},
              {"mtl_override_on", 1}, {"mtl_glossy", 0}, {"geom_backfaceCull", 1}, {"misc_lowThreadPriority", 1}},
             {{"mtl_transpCutoff", 0.25}, {"ray_bias", 0.5}},
             {}},
            sequence);
  // The 42 comes through unchanged next to the ray bias of 0.5. The list follows the record's
  // order, in which the material depth of 7 is the tenth value.
  const NyraParams::Options expected{0, 0, 0, 0, 0, 1, 0, 0, 1, 7, 0, 0, 0, 20, 0.25f, 0, 1, 1, 0.5f, 42, 1, 1};
  EXPECT_EQ(sequence.options, expected);
  // The settings defaults are not all the core's: the depth is 5 and secondary rays filter maps.
  NyraSequenceData defaults;
  // An instance without values still writes its declared defaults over the record, so merely
  // having these settings in a scene can change what the core would otherwise use.
  writeWith("SettingsOptions", {}, defaults);
  EXPECT_EQ(defaults.options.mtl_maxDepth, 5);
  EXPECT_EQ(defaults.options.mtl_filterMapsForSecondaryRays, 1);
}

// Output: the animation range and the frame stamp.

using NUtils::testing::RecordRenderer;

// Asks the record for the stamp by its id. A record without one yields null, which the cast leaves
// null, so callers can compare the result directly.
SequenceDataFrameStamp* frameStampOf(NyraSequenceData& sequence) {
  return static_cast<SequenceDataFrameStamp*>(sequence.newInterface(EXT_SDATA_FRAMESTAMP));
}

// The record offers no output options, which costs one log line but must not end the write early:
// the animation range sits on the sequence itself and is written regardless.
TEST(SettingsOutput, WritesTheAnimationRangeEvenWithoutOutputOptions) {
  LoggedSequence sequence;
  writeWith("SettingsOutput", {{}, {{"anim_start", 2.5}, {"anim_end", 7.25}}, {}}, sequence);
  EXPECT_EQ(sequence.animStart, 2.5);
  EXPECT_EQ(sequence.animEnd, 7.25);
  EXPECT_EQ(sequence.log.lines.size(), 1u);  // no output options
  NyraSequenceData defaults;
  writeWith("SettingsOutput", {}, defaults);
  // Without values the range is 0 to 1, the defaults of the two parameters.
  EXPECT_EQ(defaults.animStart, 0.0);
  EXPECT_EQ(defaults.animEnd, 1.0);
}

// Follows a stamp through a render: the first write creates and attaches it, a second write reuses
// it, and renderEnd detaches it. The sequence has none at the start, so the one found belongs to
// the settings instance.
TEST(SettingsOutput, AttachesAFrameStampForTheRender) {
  Instance output("SettingsOutput");
  // The text is longer than a stamp holds, so the check below sees it cut: 2048 of the 3000
  // characters remain.
  const std::string longText(3000, 'x');
  DefStringParam text("frame_stamp_text", longText.c_str());
  DefIntParam enabled("frame_stamp_enabled", 1);
  set(output, {&text, &enabled});
  NyraSequenceData sequence;
  output.settings()->writeSettings(&sequence);
  SequenceDataFrameStamp* stamp = frameStampOf(sequence);
  ASSERT_NE(stamp, nullptr);
  EXPECT_EQ(stamp->getInterfaceID(), 137590343681u);
  EXPECT_STREQ(stamp->getInterfaceName(), "EXT_SDATA_FRAMESTAMP");
  EXPECT_EQ(stamp->getPlugin(), nullptr);
  // Building a string from the pointer reads up to the terminator, so this also checks that the
  // cut text is terminated right after its 2048th character.
  EXPECT_EQ(std::string(stamp->text), longText.substr(0, 2048));
  EXPECT_EQ(stamp->enabled, 1);

  // Writing again updates the same stamp.
  DefStringParam shorter("frame_stamp_text", "%frame");
  DefIntParam disabled("frame_stamp_enabled", 0);
  set(output, {&shorter, &disabled});
  output.settings()->writeSettings(&sequence);
  // The address must not change between writes, since other code may already have fetched the
  // stamp from the sequence.
  EXPECT_EQ(frameStampOf(sequence), stamp);
  // The short text has to be terminated as well, or the rest of the long one would still follow
  // it.
  EXPECT_STREQ(stamp->text, "%frame");
  // Disabling only clears the flag. The stamp stays attached until the render ends.
  EXPECT_EQ(stamp->enabled, 0);

  // The render's end takes it away.
  RecordRenderer renderer(&sequence);
  output.nyra()->renderEnd(&renderer);
  EXPECT_EQ(frameStampOf(sequence), nullptr);
  output.nyra()->renderEnd(&renderer);  // nothing left to take
}

// A stamp that somebody else attached is filled in like an own one, but the settings must not
// detach it: whoever added it removes it.
TEST(SettingsOutput, UpdatesButKeepsAStampTheSequenceHas) {
  struct Stamp : SequenceDataFrameStamp {
    PluginBase* getPlugin() override { return nullptr; }
  } own;
  NyraSequenceData sequence;
  // The stamp is added before the settings write, so they find it there and have no reason to
  // create another.
  sequence.addInterface(&own, 0);
  {
    // The inner block ends the instance's life before the last check, so neither renderEnd nor
    // deleting the plug-in may take the stamp away.
    Instance output("SettingsOutput");
    DefIntParam enabled("frame_stamp_enabled", 1);
    set(output, {&enabled});
    output.settings()->writeSettings(&sequence);
    EXPECT_EQ(frameStampOf(sequence), &own);
    ASSERT_NE(own.text, nullptr);
    EXPECT_STREQ(own.text, "");  // no text: the empty text
    EXPECT_EQ(own.enabled, 1);
    RecordRenderer renderer(&sequence);
    output.nyra()->renderEnd(&renderer);
  }
  EXPECT_EQ(frameStampOf(sequence), &own);
  // The test added this stamp, so the test takes it out again before the sequence and the stamp
  // are destroyed.
  sequence.removeInterface(&own);
}

}  // namespace
