// A list-form test library with two plug-in types.
#include "plugins/framework/plugin_library.h"
#include "tests/plugins/test_plugin_interface.h"

namespace nyra_TestList {
using namespace NUtils;

// Puts two independent plug-in types in one library. Each gives its type name, id and main
// interface as constants, describes its parameters in a static table and binds the instance to
// that table in its constructor. The macros at the end of the file enter both classes in the
// library's list.
class TestListA : public NyraPlugin {
public:
  static constexpr const char* typeName = "TestListA";
  static constexpr PluginID pluginID = NyraTest::kTestListAID;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<TestListA>& p) { p.addParamInt("level", &TestListA::level, 3, -1, "A level"); }

  explicit TestListA(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }

  // Holds 0 until a value is bound; the default that the table declares is 3.
  int level = 0;
};

class TestListB : public NyraPlugin {
public:
  static constexpr const char* typeName = "TestListB";
  static constexpr PluginID pluginID = NyraTest::kTestListBID;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<TestListB>& p) {
    p.addParamFloat("weight", &TestListB::weight, 1.5f, -1, "A weight");
    // With nullptr in place of a member, tint is declared but has no field here, unlike weight.
    p.addParamColor("tint", nullptr, Color(1.0f, 1.0f, 1.0f), -1, "A tint");
  }

  explicit TestListB(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }

  float weight = 0.0f;
};

}  // namespace nyra_TestList

NYRA_LISTED_PLUGIN(TestListADesc, nyra_TestList::TestListA)
NYRA_LISTED_PLUGIN(TestListBDesc, nyra_TestList::TestListB)
NYRA_PLUGIN_LIST_LIBRARY("TestList", "Two test plug-in types in one library")
