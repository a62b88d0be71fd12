// The test plug-in libraries seen through their one export, as a loader sees them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/framework/plugin_library.h"
#include "tests/plugins/test_plugin_interface.h"

using namespace NUtils;

namespace {

std::string testPluginPath(const char* name) {
  const char* dir = std::getenv("NYRA_TEST_PLUGIN_DIR");
  return std::string(dir ? dir : "test_plugins") + "/" + name;
}

// On return, handle is null only when dlopen failed; a library that loads but lacks the export
// gives a null descriptor with a live handle. The descriptor lives inside the library, so it and
// all that is reached through it end with dlclose, which each test therefore calls last.
// RTLD_LOCAL keeps one library's getLibDesc from being found in place of another's.
PluginLibDesc* openLibrary(const char* name, void** handle) {
  *handle = dlopen(testPluginPath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!*handle) return nullptr;
  auto get = reinterpret_cast<PluginLibDesc* (*)()>(dlsym(*handle, "getLibDesc"));
  return get ? get() : nullptr;
}

class Collect : public EnumPluginDescCallback {
public:
  explicit Collect(int stopAt = 1000) : stopAt(stopAt) {}
  int enumDesc(PluginDesc* desc) override {
    descs.push_back(desc);
    // The size already counts the descriptor just added, so the first one is kept whatever the
    // limit: with stopAt 0 the test is 1 < 0, and the answer 0 ends the enumeration.
    return static_cast<int>(descs.size()) < stopAt;
  }
  std::vector<PluginDesc*> descs;
  int stopAt;
};

TEST(PluginLibraryTest, SingleFormNamesItsLibraryAfterItsType) {
  void* handle = nullptr;
  PluginLibDesc* lib = openLibrary("nyra_TestSingle.so", &handle);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_STREQ(lib->getName(), "TestPlugin");
  EXPECT_STREQ(lib->getDescription(), "Test plug-in with one parameter of each bound kind");
  EXPECT_EQ(lib->enumDescs(nullptr), 1);
  Collect stop(0);
  EXPECT_EQ(lib->enumDescs(&stop), 1);
  ASSERT_EQ(stop.descs.size(), 1u);
  PluginDesc* desc = stop.descs[0];
  EXPECT_EQ(desc->getPluginID(), NyraTest::kTestPluginID);
  EXPECT_TRUE(desc->supportsInterface(NyraTest::EXT_TEST_PLUGIN));
  EXPECT_FALSE(desc->supportsInterface(0x77770020));
  auto* nyraDesc = static_cast<NyraPluginDesc*>(desc);
  ASSERT_NE(nyraDesc->paramListDesc, nullptr);
  EXPECT_EQ(nyraDesc->paramListDesc->getParamCount(), 13);
  EXPECT_EQ(nyraDesc->paramListDesc->getParamDecl(0).name, "count");
  EXPECT_EQ(nyraDesc->paramListDesc->getParamDecl(10).count, 0);
  dlclose(handle);
}

TEST(PluginLibraryTest, ListFormHandsOutItsDescriptorsNewestFirst) {
  void* handle = nullptr;
  PluginLibDesc* lib = openLibrary("nyra_TestList.so", &handle);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_STREQ(lib->getName(), "TestList");
  EXPECT_EQ(lib->enumDescs(nullptr), 2);
  Collect all;
  EXPECT_EQ(lib->enumDescs(&all), 2);
  ASSERT_EQ(all.descs.size(), 2u);
  EXPECT_STREQ(all.descs[0]->getName(), "TestListB");
  EXPECT_STREQ(all.descs[1]->getName(), "TestListA");
  Collect first(0);
  // With a callback the result counts the descriptors handed out: this one stops after the first
  // of two, so 1, where the null callback got 2.
  EXPECT_EQ(lib->enumDescs(&first), 1);
  dlclose(handle);
}

TEST(PluginLibraryTest, InstancesBindTheirParameterTable) {
  void* handle = nullptr;
  PluginLibDesc* lib = openLibrary("nyra_TestSingle.so", &handle);
  ASSERT_NE(lib, nullptr) << dlerror();
  Collect all;
  lib->enumDescs(&all);
  Plugin* plugin = all.descs[0]->newPlugin(nullptr);
  ASSERT_NE(plugin, nullptr);
  // The static_cast holds only because the ID asked for matches the type named. Both pointers are
  // views of the one instance, which ends through deletePlugin below.
  auto* part = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
  auto* test = static_cast<NyraTest::TestPluginInterface*>(plugin->newInterface(NyraTest::EXT_TEST_PLUGIN));
  ASSERT_NE(part, nullptr);
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->members().count, 0);  // the constructor's value until the first refresh
  // The parameter defaults reach the members here: count goes from 0 to 8. The copy in m has to be
  // taken afterwards, since it would not follow a later refresh.
  part->frameBegin(nullptr);
  NyraTest::TestMembers m = test->members();
  EXPECT_EQ(m.count, 8);
  EXPECT_EQ(m.scale, 0.5f);
  EXPECT_EQ(m.enabled, 1);
  EXPECT_EQ(m.offset.y, 2.0f);
  EXPECT_EQ(m.placement.m[1][1], 1.0f);
  EXPECT_EQ(m.tex, nullptr);
  EXPECT_NE(m.texDefault, nullptr);
  EXPECT_NE(part->getParameterList()->getOutputParam("out_color"), nullptr);
  EXPECT_EQ(test->tryAllocate(16), "");
  // The instance goes before dlclose, because its destructor's code is in the library.
  all.descs[0]->deletePlugin(plugin);
  dlclose(handle);
}

}  // namespace
