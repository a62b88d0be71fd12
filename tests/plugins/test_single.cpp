// A single-type test library with one parameter of each kind the core binds. Built three
// times: as itself, as a second library with the same type id, and with heap diagnostics.
#include <cstdio>
#include <new>

#ifndef NYRA_TEST_TYPE_NAME
// The guard tests the name alone, yet both macros are set under it: a build that passes its own
// NYRA_TEST_TYPE_NAME must pass NYRA_TEST_TYPE_ID as well, or pluginID below has no value.
#define NYRA_TEST_TYPE_NAME "TestPlugin"
#define NYRA_TEST_TYPE_ID NyraTest::kTestPluginID
#endif

#include "plugins/framework/plugin_library.h"
#include "tests/plugins/test_plugin_interface.h"

namespace nyra_TestSingle {
using namespace NUtils;

class TestPlugin : public NyraPlugin, public NyraTest::TestPluginInterface {
public:
  static constexpr const char* typeName = NYRA_TEST_TYPE_NAME;
  static constexpr PluginID pluginID = NYRA_TEST_TYPE_ID;
  static constexpr InterfaceID mainInterface = NyraTest::EXT_TEST_PLUGIN;

  // The defaults here differ from the members' own initialisers, for example 8 against 0 for count
  // and Matrix(1) against Matrix(0) for placement, so a member that was bound can be told from one
  // that was not.
  static void parameters(ParamTable<TestPlugin>& p) {
    p.addParamInt("count", &TestPlugin::count, 8, -1, "How many");
    p.addParamFloat("scale", &TestPlugin::scale, 0.5f, -1, "Scale factor");
    p.addParamBool("enabled", &TestPlugin::enabled, true, -1, "Whether it is on");
    p.addParamColor("color", &TestPlugin::color, Color(0.25f, 0.5f, 0.75f), -1, "Base colour");
    p.addParamVector("offset", &TestPlugin::offset, Vector(1.0f, 2.0f, 3.0f), -1, "Offset");
    p.addParamTransform("placement", &TestPlugin::placement, Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
    p.addParamTexture("tex", &TestPlugin::tex, -1, "A texture without default");
    p.addParamTexture("tex_default", &TestPlugin::texDefault, AColor(1.0f, 0.0f, 0.0f, 1.0f), -1, "A textured colour");
    p.addParamTextureFloat("amount", &TestPlugin::amount, 0.25f, -1, "A float texture");
    p.addParamPlugin("target", &TestPlugin::target, EXT_NYRA_PLUGIN, -1, "Another plug-in");
    p.addParamPlugin("targets", &TestPlugin::targets, EXT_NYRA_PLUGIN, 0, "A list of plug-ins");
    // With a null member pointer there is no field to fill, so members() cannot report this value.
    p.addParamString("file", nullptr, "", -1, "Read with getParam");
    p.addOutputParamTexture("out_color", &TestPlugin::outColor, "The colour, published");
  }

  // Binding runs in the constructor's body, after the member initialisers; any earlier and they
  // would overwrite what it stored.
  explicit TestPlugin(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override {
    // The cast picks the TestPluginInterface base of the two, so the pointer handed out addresses
    // that part of the object. Other ids are left to NyraPlugin.
    if (id == NyraTest::EXT_TEST_PLUGIN) return static_cast<NyraTest::TestPluginInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }

  NyraTest::TestMembers members() override {
    // The values are matched to TestMembers by position, so the order here has to follow its
    // declaration.
    return {count, scale, enabled, color, offset, placement, tex, texDefault, amount, target, targets};
  }
  using NyraTest::TestPluginInterface::tryAllocate;
  void tryAllocate(std::size_t size, char* text, std::size_t textSize) override {
    // An empty text means that the allocation succeeded, so textSize must be at least 1. A longer
    // failure message is cut to fit by snprintf.
    text[0] = 0;
    try {
      char* block = new char[size];
      kept = block;  // the allocation is observable, so it cannot be left out
      delete[] block;
    } catch (const std::bad_alloc& failure) {
      std::snprintf(text, textSize, "%s", failure.what());
    }
  }

  // Unlike tryAllocate, this lets std::bad_alloc reach the caller. Blocks from here go back
  // through deleteBlock, which pairs the matching operator delete and accepts null.
  void* newBlock(std::size_t size) override { return ::operator new(size); }
  void deleteBlock(void* block) override { ::operator delete(block); }

private:
  class OutColor : public TextureInterface {
  public:
    PluginBase* getPlugin() override { return nullptr; }
    AColor getTexColor(const NyraContext&) override { return AColor(0.0f, 1.0f, 0.0f, 1.0f); }
    // The colour is constant, so both bounds equal it exactly.
    void getTexColorBounds(AColor& low, AColor& high) override { low = high = AColor(0.0f, 1.0f, 0.0f, 1.0f); }
  };

  int count = 0;
  float scale = 0.0f;
  int enabled = 0;
  Color color = Color(0.0f, 0.0f, 0.0f);
  Vector offset = Vector(0.0f, 0.0f, 0.0f);
  TraceTransform placement = TraceTransform(Transform(Matrix(0), Vector(0.0f, 0.0f, 0.0f)));
  TextureInterface* tex = nullptr;
  TextureInterface* texDefault = nullptr;
  TextureFloatInterface* amount = nullptr;
  PluginBase* target = nullptr;
  NyraPluginList targets;
  OutColor outColor;
  // Only the pointer itself is volatile. The block is already freed when tryAllocate returns, so
  // this address must not be dereferenced.
  char* volatile kept = nullptr;
};

}  // namespace nyra_TestSingle

NYRA_PLUGIN_LIBRARY(nyra_TestSingle::TestPlugin, "Test plug-in with one parameter of each bound kind")
