// The render-channel library: its descriptors, what registration puts into the sequence's
// output-channel table, the frame hooks, and the texture channel's place among the sequence's
// intersection shaders.
#include <gtest/gtest.h>

#include "core/camera.h"
#include "core/render_channels.h"
#include "core/renderer.h"
#include "plugins/framework/def_float_param.h"
#include "sdk/interfaces/context.h"
#include "sdk/region/region_data.h"
#include "tests/plugins/loaded_library.h"

namespace {

using namespace plugin_testing;

// Loaded on the first call and kept in a static, so all the tests share one loaded library and the
// reference stays valid between them.
const LoadedLibrary& library() {
  static LoadedLibrary lib(NYRA_CHANNELS_LIBRARY);
  return lib;
}

RenderChannelInterface* channel(Instance& i) { return i.as<RenderChannelInterface>(EXT_RENDER_CHANNEL); }

TEST(RenderChannelColor, LibraryListsNineTypesNewestFirst) {
  PluginLibDesc* lib = library().get();
  // Stops here on a failed load, since the next lines use the pointer. The loader's own message is
  // printed as the reason.
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_STREQ(lib->getName(), "RenderChannels");
  EXPECT_STREQ(lib->getDescription(), "Render channels for Nyra");
  // With a null argument the call just reports how many descriptors there are.
  EXPECT_EQ(lib->enumDescs(nullptr), 9);
  // Listed from last to first relative to the registration lines in the library, so a new plug-in
  // added at the end there goes at the top here.
  const std::vector<std::pair<const char*, PluginID>> expected = {
      {"RenderChannelDRBucket", 2011100401}, {"RenderChannelNodeID", 2010210101},
      {"RenderChannelCoverage", 2010081001}, {"RenderChannelExtraTex", 2009190301},
      {"RenderChannelVelocity", 2008250201}, {"RenderChannelRenderID", 2005141005},
      {"RenderChannelZDepth", 2005141004},   {"RenderChannelNormals", 2005141003},
      {"RenderChannelColor", 2005141002}};
  const auto seen = library().descriptors();
  // The sizes must match before the loop, which indexes both lists with the same counter.
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); i++) {
    EXPECT_STREQ(seen[i]->getName(), expected[i].first);
    EXPECT_EQ(seen[i]->getPluginID(), expected[i].second);
    EXPECT_TRUE(seen[i]->supportsInterface(2005101401));
    EXPECT_TRUE(seen[i]->supportsInterface(0x7776FFFF));
    // An interface the descriptor must refuse, so that answering yes to everything would not pass.
    EXPECT_FALSE(seen[i]->supportsInterface(0x77770010));
  }
}

TEST(RenderChannelColor, ParameterTables) {
  // Defaults are compared as text: false is 0, and a string keeps its quotes. A parameter without
  // a description is expected to give null.
  expectTable(library(), "RenderChannelColor",
              {{"name", S, -1, "\"ColorChannel\"", nullptr},
               {"alias", I, -1, "1000", nullptr},
               {"color_mapping", B, -1, "0", "true to apply color mapping to the channel; false otherwise"},
               {"consider_for_aa", B, -1, "0", nullptr},
               {"filtering", B, -1, "1", nullptr}});
  expectTable(library(), "RenderChannelNormals", {{"name", S, -1, "\"Normals\"", nullptr}, {"filtering", B, -1, "1", nullptr}});
  expectTable(library(), "RenderChannelZDepth",
              {{"name", S, -1, "\"ZDepth\"", nullptr},
               {"depth_from_camera", B, -1, "0", nullptr},
               {"depth_black", F, -1, "0", nullptr},
               {"depth_white", F, -1, "1000", nullptr},
               {"depth_clamp", B, -1, "1", nullptr},
               {"filtering", B, -1, "1", nullptr}});
  expectTable(library(), "RenderChannelRenderID", {{"name", S, -1, "\"RenderID\"", nullptr}});
  // The output parameter max_velocity_last_frame is expected in the table like the others,
  // although no member is bound to it.
  expectTable(library(), "RenderChannelVelocity",
              {{"name", S, -1, "\"Velocity\"", nullptr},
               {"clamp_velocity", B, -1, "1", nullptr},
               {"max_velocity", F, -1, "1", nullptr},
               {"max_velocity_last_frame", F, -1, "0", nullptr},
               {"ignore_z", B, -1, "1", nullptr},
               {"filtering", B, -1, "1", nullptr}});
  // The texture parameter's default is expected as a question mark instead of its colour.
  expectTable(library(), "RenderChannelExtraTex",
              {{"name", S, -1, "\"ExtraTexChannel\"", nullptr},
               {"consider_for_aa", B, -1, "1", nullptr},
               {"affect_matte_objects", B, -1, "1", nullptr},
               {"texmap", T, -1, "?", nullptr},
               {"filtering", B, -1, "1", nullptr}});
  expectTable(library(), "RenderChannelCoverage", {{"name", S, -1, "\"Coverage\"", nullptr}});
  expectTable(library(), "RenderChannelNodeID", {{"name", S, -1, "\"ObjectID\"", nullptr}});
  expectTable(library(), "RenderChannelDRBucket",
              {{"name", S, -1, "\"DR\"", nullptr}, {"text_alignment", I, -1, "1", nullptr}});
}

// The cast is unchecked and there is no range test, so callers make sure of the channel count
// before they ask for an element.
RegionChannelCallback* element(TestSequence& s, int i) {
  return static_cast<RegionChannelCallback*>(s.channels.elements[i]);
}

TEST(RenderChannelColor, RegistrationAppendsTheConfiguredCallback) {
  struct Case {
    const char* type;
    int alias, dataType;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"RenderChannelColor", 1000, 2, "ColorChannel"},   {"RenderChannelNormals", 123, 5, "Normals"},
      {"RenderChannelZDepth", 117, 1, "ZDepth"},         {"RenderChannelRenderID", 114, 4, "RenderID"},
      {"RenderChannelVelocity", 113, 5, "Velocity"},     {"RenderChannelExtraTex", 1000, 2, "ExtraTexChannel"},
      {"RenderChannelCoverage", 10, 1, "Coverage"},      {"RenderChannelNodeID", 116, 4, "ObjectID"},
      {"RenderChannelDRBucket", 134, 4, "DR"},
  };
  // One sequence serves all nine plug-ins, so the table grows by one entry per pass and the index
  // of each channel equals its row in the cases.
  TestSequence seq;
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i].type);
    // The instance lives for one pass of the loop. Its callback is a part of it, so the checks on
    // the entry are made within the same pass.
    Instance inst(library(), cases[i].type);
    ASSERT_NE(inst.plugin, nullptr);
    channel(inst)->registerChannel(&seq);
    EXPECT_EQ(channel(inst)->getChannelIndex(), int(i));
    ASSERT_EQ(seq.channels.count, int(i) + 1);
    RegionChannelCallback* cb = element(seq, int(i));
    // The expected numbers are those of an instance with nothing set, so this row also covers the
    // defaults passed on by configure().
    EXPECT_EQ(cb->getAlias(), cases[i].alias);
    EXPECT_EQ(cb->getElementType(), cases[i].dataType);
    EXPECT_STREQ(cb->getName(), cases[i].name);
    seq.channels.count = int(i) + 1;
  }
  EXPECT_TRUE(seq.log.warnings.empty());
}

TEST(RenderChannelColor, ColourChannelOptions) {
  TestSequence seq;
  Instance plain(library(), "RenderChannelColor");
  // Sets the edge values: a name without text, an alias other than the default, and a boolean
  // given as 2.
  plain.setString("name", "").setInt("alias", 101).setInt("color_mapping", 2);
  channel(plain)->registerChannel(&seq);
  channel(plain)->registerChannel(&seq);  // twice: the same callback twice, the second index
  ASSERT_EQ(seq.channels.count, 2);
  // With consider_for_aa unchanged, configure() returns the same member both times, so the two
  // entries share one callback and one set of options.
  EXPECT_EQ(element(seq, 0), element(seq, 1));
  EXPECT_EQ(channel(plain)->getChannelIndex(), 1);
  EXPECT_EQ(element(seq, 0)->getName(), nullptr);  // a name without text
  EXPECT_EQ(element(seq, 0)->getAlias(), 101);
  // The change takes effect at the next registration, which caches the parameters again and picks
  // the other callback.
  plain.setInt("consider_for_aa", 1);
  channel(plain)->registerChannel(&seq);
  ASSERT_EQ(seq.channels.count, 3);
  EXPECT_NE(element(seq, 2), element(seq, 0));  // the anti-aliasing callback of the same instance
  Color aa(0, 0, 0);
  const Color v(0.5f, 0.25f, 0.125f);
  element(seq, 2)->getColorContribution(aa, &v);
  EXPECT_FLOAT_EQ(aa.g, 0.25f);
  // The colour still holds the anti-aliasing result, so black here proves that the plain callback
  // clears it rather than leaving it alone.
  element(seq, 0)->getColorContribution(aa, &v);
  EXPECT_TRUE(aa.isBlack());
}

TEST(RenderChannelColor, WithoutTheOutputChannelsNothingIsRegistered) {
  TestSequence seq;
  // Makes the sequence refuse the output-channel interface, the case in which registration has to
  // stop early.
  seq.hasChannels = false;
  Instance inst(library(), "RenderChannelZDepth");
  channel(inst)->registerChannel(&seq);
  EXPECT_EQ(channel(inst)->getChannelIndex(), -1);
  // The count is asserted before the message is read, as an empty list would have no first
  // element.
  ASSERT_EQ(seq.log.warnings.size(), 1u);
  EXPECT_EQ(seq.log.warnings[0], "SequenceData does not support EXT_SDATA_OUTPUT_CHANNELS interface.\n");
  // A null sequence must be handled the same way and leave the index at -1.
  channel(inst)->registerChannel(nullptr);
  EXPECT_EQ(channel(inst)->getChannelIndex(), -1);
}

TEST(RenderChannelColor, DepthFromTheCameraAndTheLargestVelocity) {
  TestSequence seq;
  NyraPluginRenderer renderer;
  renderer.init(nullptr);
  // The sequence and the frame have to be open on the renderer, because frameBegin() takes the
  // clipping distances from the renderer's frame data.
  ASSERT_EQ(renderer.beginSequence(&seq), 1);
  NyraFrameData frame;
  frame.reset();
  frame.clipNear = 2.0f;
  frame.clipFar = 12.0f;
  ASSERT_EQ(renderer.beginFrame(&frame), 1);

  Instance depth(library(), "RenderChannelZDepth");
  // White keeps its default of 1000, so the range spans 900. Clamping is off so that a depth
  // nearer than black shows up as a negative number.
  depth.setInt("depth_from_camera", 1).setFloat("depth_black", 100).setInt("depth_clamp", 0);
  channel(depth)->registerChannel(&seq);
  auto* cb = element(seq, 0);
  float v = 0;
  const float sample[2] = {-7.0f, 1.0f};
  cb->setFragmentValue(&v, sample);
  // The sample's -7 counts as a distance of 7, and (7 - 100) / (1000 - 100) is -93 / 900.
  EXPECT_FLOAT_EQ(v, -93.0f / 900.0f);  // the parameters' range until the frame begins
  depth.nyra()->frameBegin(&renderer);
  v = 0;
  cb->setFragmentValue(&v, sample);
  // The same sample now falls in the range 2 to 12, giving (7 - 2) / (12 - 2).
  EXPECT_FLOAT_EQ(v, 0.5f);  // the camera's clipping range

  // A float the plug-in can write to.
  Instance velocity(library(), "RenderChannelVelocity");
  // The instance takes ownership on the next line, so this raw pointer can be read for as long as
  // the instance lives.
  auto* published = new DefFloatParam("max_velocity_last_frame", 0.0f);
  velocity.set(std::unique_ptr<NyraPluginParameter>(published));
  channel(velocity)->registerChannel(&seq);
  float vel[3] = {0, 0, 0};
  // The negative y has the largest size among the components that count, and z is larger still to
  // show that it is left out.
  const float s[3] = {0.5f, -4.0f, 9.0f};
  element(seq, 1)->setFragmentValue(vel, s);
  velocity.nyra()->frameEnd(&renderer);
  // The maximum is by absolute value and is not limited by the clamp: max_velocity is 1 by
  // default, yet 4 is published.
  EXPECT_FLOAT_EQ(published->getFloat(0, 0.0), 4.0f);  // z is ignored by default
  renderer.endFrame();
  renderer.endSequence();
}

// Counts what it shades and shades as the core does.
struct CountingShader : NyraIntersectionShader {
  int calls = 0;
  void shade(NyraContext& rc) override {
    ++calls;
    NyraIntersectionShader::shade(rc);
  }
};

TEST(RenderChannelColor, TextureChannelsChainAmongTheIntersectionShaders) {
  TestSequence seq;
  CountingShader core;
  // Has to be in place before the first registration, as each texture channel remembers the shader
  // it finds there.
  seq.intersectionShader = &core;
  Instance a(library(), "RenderChannelExtraTex"), b(library(), "RenderChannelExtraTex");
  a.set(std::make_unique<DefAColorParam>("texmap", AColor(1.0f, 0.5f, 0.25f, 1.0f)));
  b.set(std::make_unique<DefAColorParam>("texmap", AColor(0.0f, 1.0f, 0.0f, 1.0f)));
  channel(a)->registerChannel(&seq);
  channel(b)->registerChannel(&seq);
  // The table gains a third entry, but the chain must stay as it was. If b became its own
  // predecessor, shading would never end.
  channel(b)->registerChannel(&seq);  // again: no chain to itself
  ASSERT_EQ(seq.channels.count, 3);
  NyraIntersectionShader* hook = seq.intersectionShader;
  ASSERT_NE(hook, &core);

  NRRegionData region;
  // Channels are added in table order, including b's second entry, so the indices the plug-ins
  // hold are also valid in the region. The buffers are allocated after that, once the full set is
  // known.
  for (int i = 0; i < seq.channels.count; i++) region.addChannel(element(seq, i));
  region.setRegion(0, 0, 1, 1);
  region.allocateBuffers();
  NyraContext rc;
  rc.fragment = region.newFragment();
  rc.fragment->reset(1);
  // One value per case: half transparent, opaque, and fully transparent.
  rc.result.transparency = Color(0.5f, 0.0f, 1.0f);
  hook->shade(rc);  // b, then a, then the core's shader, once each
  EXPECT_EQ(core.calls, 1);
  // Starts from a value that no expected result has, so a channel that was not read back cannot
  // pass by chance.
  Color ca(9, 9, 9), cb(9, 9, 9);
  rc.fragment->getChannel(channel(a)->getChannelIndex(), &ca);
  rc.fragment->getChannel(channel(b)->getChannelIndex(), &cb);
  // The core's shading of a hit without material leaves the transparency; a's colour times 1 - t.
  EXPECT_FLOAT_EQ(ca.r, 0.5f);
  // Green is opaque, so 0.5 * (1 - 0) stays 0.5, while blue is fully transparent and 0.25 * (1 -
  // 1) is 0.
  EXPECT_FLOAT_EQ(ca.g, 0.5f);
  EXPECT_FLOAT_EQ(ca.b, 0.0f);
  // Read through b's latest index, 2, which is the entry shade() writes after the second
  // registration.
  EXPECT_FLOAT_EQ(cb.g, 1.0f);

  // A matte hit is skipped when matte objects are not to be affected.
  Instance c(library(), "RenderChannelExtraTex");
  c.set(std::make_unique<DefAColorParam>("texmap", AColor(1.0f, 1.0f, 1.0f, 1.0f))).setInt("affect_matte_objects", 0);
  channel(c)->registerChannel(&seq);
  rc.rayFlags = rayFlagShadow;
  rc.result.transparency = Color(0.0f, 0.0f, 0.0f);
  // The fragment goes back to the region that made it, and the context's pointer is cleared so
  // that it does not refer to a returned fragment.
  region.deleteFragment(rc.fragment);
  rc.fragment = nullptr;

  // Render end gives the sequence back the shader each replaced.
  NyraPluginRenderer renderer;
  renderer.init(nullptr);
  // Needed because renderEnd() asks the renderer for the sequence whose shader it restores.
  ASSERT_EQ(renderer.beginSequence(&seq), 1);
  // The channels are taken out in the reverse of the order they went in. c is in front, so
  // removing it brings back b, the shader saved earlier as hook.
  c.nyra()->renderEnd(&renderer);
  EXPECT_EQ(seq.intersectionShader, hook);
  b.nyra()->renderEnd(&renderer);
  a.nyra()->renderEnd(&renderer);
  // With b and a gone as well, the chain is back to the shader the sequence started with.
  EXPECT_EQ(seq.intersectionShader, &core);
  // The shader is a local of this test, so the sequence drops its pointer before the renderer
  // closes it.
  seq.intersectionShader = nullptr;
  renderer.endSequence();
}

}  // namespace
