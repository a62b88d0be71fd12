/*
 * Tests how a plug-in's description enters and leaves a host, and how it makes instances. Both
 * tests declare one small plug-in type's parameters into a local list, hand that list to a
 * UserPluginDesc, and then compare addresses to see that the host and the instance give back those
 * same objects.
 */
#include "sdk/interfaces/plugin_host.h"

#include <gtest/gtest.h>

#include "plugins/framework/plugin_library.h"

using namespace NUtils;

namespace {

class Simple : public NyraPlugin {
public:
  static constexpr const char* typeName = "Simple";
  static constexpr PluginID pluginID = 2026121801;
  static constexpr InterfaceID mainInterface = 0x77770002;
  static void parameters(ParamTable<Simple>& p) { p.addParamInt("n", &Simple::n, 1); }
  // Members are initialised before the constructor's body runs, so bindParameters meets n already
  // at 0 and nothing resets it afterwards.
  explicit Simple(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }
  int n = 0;
};

TEST(PluginHostTest, DescriptorsRegisterWithTheirParameterDeclarations) {
  NyraParameterListDesc params;
  declareParameters<Simple>(params);
  // The description keeps the address of params, so params is declared first and destroyed last.
  UserPluginDesc<Simple> desc(&params);
  NyraPluginHost host;

  desc.registerPlugin(nullptr);  // no host: nothing happens
  desc.registerPlugin(&host);
  ASSERT_EQ(host.getPluginDescCount(), 1);
  EXPECT_EQ(host.findPluginDesc("Simple"), &desc);
  EXPECT_EQ(host.findPluginDesc("simple"), nullptr);
  EXPECT_EQ(host.findPluginDescByID(2026121801), &desc);
  EXPECT_EQ(host.getParameterListDesc(&desc), &params);

  desc.registerPlugin(&host);  // registering again keeps one entry
  EXPECT_EQ(host.getPluginDescCount(), 1);

  desc.unregisterPlugin(nullptr);
  EXPECT_EQ(host.getPluginDescCount(), 1);
  desc.unregisterPlugin(&host);
  EXPECT_EQ(host.getPluginDescCount(), 0);
  EXPECT_EQ(host.getParameterListDesc(&desc), nullptr);
  EXPECT_EQ(host.unregisterPluginDesc(&desc), 0);
}

TEST(UserPluginDescTest, CreatesDeletesAndNamesItsType) {
  NyraParameterListDesc params;
  declareParameters<Simple>(params);
  UserPluginDesc<Simple> desc(&params);
  EXPECT_EQ(desc.getPluginID(), 2026121801u);
  EXPECT_STREQ(desc.getName(), "Simple");
  EXPECT_TRUE(desc.supportsInterface(EXT_NYRA_PLUGIN));
  EXPECT_TRUE(desc.supportsInterface(0x77770002));
  EXPECT_FALSE(desc.supportsInterface(0x77770020));
  // This id needs 33 bits, and it too is neither of the two supported interfaces.
  EXPECT_FALSE(desc.supportsInterface(0x17776FFFFULL));
  EXPECT_EQ(desc.getUserData(), nullptr);

  Plugin* plugin = desc.newPlugin(nullptr);
  // The lines below dereference the instance, so a null one has to stop the test here.
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->getPluginDesc(), &desc);
  EXPECT_STREQ(plugin->getPluginTypeName(), "Simple");
  EXPECT_EQ(plugin->getPluginTypeID(), 2026121801u);
  auto* part = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->getPlugin(), static_cast<PluginBase*>(plugin));
  EXPECT_EQ(part->getParameterList()->getDesc(), &params);
  desc.deletePlugin(plugin);
  desc.deletePlugin(nullptr);
}

}  // namespace
