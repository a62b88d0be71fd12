// The channel settings plug-in: the channels a list of names registers, in which order, and the
// life of their callbacks.
#include <gtest/gtest.h>

#include "core/render_settings.h"
#include "core/renderer.h"
#include "sdk/region/output_region.h"
#include "tests/plugins/loaded_library.h"

namespace {

using namespace plugin_testing;

// Loaded on first use and shared by the tests.
const LoadedLibrary& library() {
  static LoadedLibrary lib(NYRA_SETTINGS_CHANNELS_LIBRARY);
  return lib;
}

// A plug-in instance whose channel_names is set to the given list; null entries are allowed.
struct Settings : Instance {
  explicit Settings(std::vector<const char*> names) : Instance(library(), "SettingsRenderChannels") {
    set(std::make_unique<StringListParam>("channel_names", std::move(names)));
  }
  void write(NyraSequenceData* s) { as<RenderSettingsInterface>(EXT_RENDER_SETTINGS)->writeSettings(s); }
};

// Reads back the callbacks' own names in table order. A null name is replaced because a
// std::string cannot be built from one.
std::vector<std::string> registered(TestSequence& s) {
  std::vector<std::string> names;
  for (int i = 0; i < s.channels.count; i++) {
    const char* n = static_cast<RegionChannelCallback*>(s.channels.elements[i])->getName();
    names.push_back(n ? n : "(null)");
  }
  return names;
}

TEST(SettingsRenderChannels, Descriptor) {
  PluginLibDesc* lib = library().get();
  // Stops before the null library is used and prints the loader's reason.
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_STREQ(lib->getName(), "SettingsRenderChannels");
  EXPECT_STREQ(lib->getDescription(), "This plugin will let you specify which render channels to utilize");
  EXPECT_EQ(lib->enumDescs(nullptr), 1);
  const auto descs = library().descriptors();
  ASSERT_EQ(descs.size(), 1u);
  EXPECT_EQ(descs[0]->getPluginID(), PluginID(200909121303ull));
  EXPECT_TRUE(descs[0]->supportsInterface(0x77770010));
  EXPECT_TRUE(descs[0]->supportsInterface(0x7776FFFF));
  EXPECT_FALSE(descs[0]->supportsInterface(2005101401));
}

// Defaults are compared as text. The "null" for channel_names matches the null default with which
// the parameter is declared.
TEST(SettingsRenderChannels, ParameterTable) {
  expectTable(library(), "SettingsRenderChannels",
              {{"channel_names", S, 0, "null",
                "A list of strings that represent render channel names. There are too many to list here - see "
                "pixelbuffer for the list of RegionChannelAlias items that are available for the nfb"},
               {"zdepth_black", F, -1, "0.001", "Where the black color starts in zdepth"},
               {"zdepth_white", F, -1, "1500", "Where the white color starts in zdepth"},
               {"zdepth_clamp", B, -1, "0", "whether we should clamp between near and far or allow outliers"}});
}

// The expected names use the callbacks' own spelling, so "rgb color" comes back as "RGB color".
// Unknown and null entries must vanish without disturbing the others.
TEST(SettingsRenderChannels, NamesRegisterTheirChannels) {
  struct Case {
    std::vector<const char*> names;
    std::vector<std::string> channels;
  };
  const std::vector<Case> cases = {
      // The image's colour, alpha and depth first, then the others in name order.
      {{"zdepth", "alpha", "Diffuse", "rgb color"}, {"RGB color", "Alpha", "ZDepth", "Diffuse"}},
      {{"Specular", "SPECULAR", "specular"}, {"Specular"}},
      {{"Diffuse", "Coverage", "No such channel", nullptr}, {"Diffuse"}},
      {{"Wire Color", "Background", "node id", "Normals"}, {"Background", "Node ID", "Normals", "Wire Color"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    // A fresh sequence for each case, since writeSettings appends to whatever is already
    // registered.
    TestSequence seq;
    Settings s(c.names);
    s.write(&seq);
    EXPECT_EQ(registered(seq), c.channels);
  }
  TestSequence seq;
  Settings s({"Node ID", "Velocity"});
  s.write(&seq);
  ASSERT_EQ(seq.channels.count, 2);
  auto* node = static_cast<RegionChannelCallback*>(seq.channels.elements[0]);
  EXPECT_EQ(node->getAlias(), 116);
  EXPECT_EQ(node->getElementType(), 2);  // a colour element, not the integer node id
  // Lower case, unlike the "Velocity" in the plug-in's table: only colour elements are given the
  // row's name, and this callback brings its own.
  EXPECT_STREQ(static_cast<RegionChannelCallback*>(seq.channels.elements[1])->getName(), "velocity");
}

// Follows one shared depth callback through two instances of a render, with a second render alive
// beside it.
TEST(SettingsRenderChannels, TheDepthRangeAndTheLifeOfTheCallbacks) {
  TestSequence seq;
  Settings first({"ZDepth"});
  first.write(&seq);
  ASSERT_EQ(seq.channels.count, 1);
  auto* depth = static_cast<RegionChannelCallback*>(seq.channels.elements[0]);
  float v = 0;
  // Depths in front of the camera are negative here. The first two sit on the default black and
  // white distances and must map to 0 and 1.
  const float near[2] = {-0.001f, 1.0f}, far[2] = {-1500.0f, 1.0f}, beyond[2] = {-3000.0f, 1.0f};
  depth->setFragmentValue(&v, near);
  EXPECT_NEAR(v, 0.0f, 1e-7);
  // Cleared before each call, so that a call that wrote nothing could not pass on the previous
  // result.
  v = 0;
  depth->setFragmentValue(&v, far);
  EXPECT_FLOAT_EQ(v, 1.0f);
  v = 0;
  depth->setFragmentValue(&v, beyond);
  // Twice the white distance lands near 2 on a linear scale, so 1.5 separates it clearly from a
  // clamped 1.
  EXPECT_GT(v, 1.5f);  // not clamped by default

  // A second instance of the same render shares the callback and its range.
  Settings second({"ZDepth"});
  // With black at 0.001 the range is now 100 long, and a depth of 3000 would map to about 30; the
  // exact 1 expected below therefore proves that the clamp reached the first instance's callback.
  second.setFloat("zdepth_white", 100.001).setInt("zdepth_clamp", 1);
  second.write(&seq);
  // Each instance appends, so the same callback is listed twice.
  ASSERT_EQ(seq.channels.count, 2);
  EXPECT_EQ(seq.channels.elements[1], depth);
  v = 0;
  depth->setFragmentValue(&v, beyond);
  EXPECT_FLOAT_EQ(v, 1.0f);

  // Another render gets callbacks of its own.
  TestSequence other;
  Settings third({"ZDepth"});
  third.write(&other);
  ASSERT_EQ(other.channels.count, 1);
  // Both tables are alive at this point, so differing addresses cannot be a matter of reused
  // memory.
  EXPECT_NE(other.channels.elements[0], depth);

  NyraPluginRenderer renderer;
  renderer.init(nullptr);
  // The first instance's end already empties the list, although the second still holds the table.
  first.nyra()->renderEnd(&renderer);
  EXPECT_EQ(seq.channels.count, 0);
  second.nyra()->renderEnd(&renderer);
  third.nyra()->renderEnd(&renderer);
  EXPECT_EQ(other.channels.count, 0);
}

TEST(SettingsRenderChannels, WithoutTheOutputChannelsItWarns) {
  TestSequence seq;
  seq.hasChannels = false;
  Settings s({"Diffuse"});
  s.write(&seq);
  ASSERT_EQ(seq.log.warnings.size(), 1u);
  EXPECT_EQ(seq.log.warnings[0], "Missing Render Channel interface-  NFB render channels will not be available");
  // Must simply return: without a sequence there is no log to warn through.
  s.write(nullptr);
}

}  // namespace
