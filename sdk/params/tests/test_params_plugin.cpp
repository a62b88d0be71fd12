// A test plug-in with one parameter of each kind the parameter classes give: the kinds the core
// binds to members, and the others, read with getParam.
#include "plugins/framework/plugin_library.h"
#include "sdk/params/tests/test_params_plugin.h"

namespace nyra_TestParams {
using namespace NUtils;

class TestParams : public NyraPlugin, public NyraParamsTest::ParamsTestInterface {
public:
  // These constants tie the type to its lookup: mainInterface is the id that newInterface compares
  // against and that ParamsTestInterface::getInterfaceID returns, so the three must stay equal for
  // a lookup to reach members().
  static constexpr const char* typeName = "TestParams";
  static constexpr PluginID pluginID = NyraParamsTest::kParamsPluginID;
  static constexpr InterfaceID mainInterface = NyraParamsTest::EXT_PARAMS_TEST;

  static void parameters(ParamTable<TestParams>& p) {
    p.addParamInt("int", &TestParams::intValue, 1);
    p.addParamBool("bool", &TestParams::boolValue, false);
    p.addParamFloat("float", &TestParams::floatValue, 0.5f);
    p.addParamColor("color", &TestParams::color, Color(0.0f, 0.0f, 0.0f));
    p.addParamTexture("tex", &TestParams::tex, AColor(0.0f, 0.0f, 0.0f, 1.0f));
    p.addParamTextureFloat("tex_float", &TestParams::texFloat, 0.0f);
    p.addParamPlugin("plugin", &TestParams::plugin, EXT_NYRA_PLUGIN);
    // The extra trailing 0 goes with a list: "plugin" has none and binds one PluginBase pointer,
    // while "plugins" has it and binds a NyraPluginList.
    p.addParamPlugin("plugins", &TestParams::plugins, EXT_NYRA_PLUGIN, 0);
    p.addParamInt("anim_int", &TestParams::animInt, 0);
    p.addParamFloat("anim_float", &TestParams::animFloat, 0.0f);
    p.addParamTextureFloat("anim_tex", &TestParams::animTex, 0.0f);
    // From here on the member pointer is null, so these values have no field in BoundMembers and a
    // test can't see them through members().
    p.addParamAColor("acolor", nullptr, AColor(0.0f, 0.0f, 0.0f, 0.0f));
    p.addParamVector("vector", nullptr, Vector(0.0f, 0.0f, 0.0f));
    p.addParamMatrix("matrix", nullptr, Matrix(1));
    p.addParamTransform("transform", nullptr, Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
    p.addParamTransform("anim_transform", nullptr, Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
    p.addParamString("string", nullptr, "");
    p.addParamInt("ints", nullptr, 0, 0);
    p.addParamFloat("floats", nullptr, 0.0f, 0);
    p.addParamColor("colors", nullptr, Color(0.0f, 0.0f, 0.0f), 0);
    p.addParamAColor("acolors", nullptr, AColor(0.0f, 0.0f, 0.0f, 0.0f), 0);
    p.addParamVector("vectors", nullptr, Vector(0.0f, 0.0f, 0.0f), 0);
    p.addParamMatrix("matrices", nullptr, Matrix(1), 0);
    p.addParamTransform("transforms", nullptr, Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)), 0);
    p.addParamString("strings", nullptr, "", 0);
    // A generic list is declared by its type constant through plain addParam, which takes no
    // default value for the items.
    p.addParam("channels", nullptr, paramtype_list, 0);
    p.addParam("materials", nullptr, paramtype_list, 0);
  }

  // The member initialisers have run before this body, so they cannot overwrite anything that
  // binding stores in a member.
  explicit TestParams(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override {
    // The cast picks the ParamsTestInterface base inside this object, whose address can differ
    // from that of the plug-in. The result is part of the plug-in and must not be used after it is
    // deleted.
    if (id == NyraParamsTest::EXT_PARAMS_TEST) return static_cast<NyraParamsTest::ParamsTestInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }

  NyraParamsTest::BoundMembers members() override {
    // The order must follow the fields of BoundMembers. Swapping intValue and boolValue, both int,
    // would compile and give tests the wrong values.
    return {intValue, boolValue, floatValue, color, tex, texFloat, plugin, plugins, animInt, animFloat, animTex};
  }

private:
  // Starts at 0 while parameters registers 1 as the default, and floatValue starts at 0.0 against
  // 0.5, so a test can tell a default that reached the member from one that did not.
  int intValue = 0;
  int boolValue = 0;
  float floatValue = 0.0f;
  Color color = Color(0.0f, 0.0f, 0.0f);
  TextureInterface* tex = nullptr;
  TextureFloatInterface* texFloat = nullptr;
  PluginBase* plugin = nullptr;
  NyraPluginList plugins;
  int animInt = 0;
  float animFloat = 0.0f;
  TextureFloatInterface* animTex = nullptr;
};

}  // namespace nyra_TestParams

NYRA_PLUGIN_LIBRARY(nyra_TestParams::TestParams, "Test plug-in with one parameter of each value kind")
