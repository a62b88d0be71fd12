/*
 * Checks how values travel from declared parameters into a plug-in's members. A table of rows
 * fills a list description, a plug-in built from a descriptor on that description binds its
 * members to the rows, and parameter objects handed to setParameter supply values. Those values
 * show in the members after the list is cached, directly or through frameBegin, so the tests set,
 * refresh and then compare. The parameter objects are locals passed by address and must outlive
 * the refreshes that read them.
 */
#include "sdk/interfaces/parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/framework/plugin_library.h"

using namespace NUtils;

namespace {

// A parameter of one type holding one value or a list of plug-in references.
class TestParam : public NyraPluginParameter {
public:
  TestParam(const char* name, int type) : name(name), type(type) {}
  const char* getName() override { return name.c_str(); }
  int getType(int, double) override { return type; }
  int getCount(double) override { return count; }
  int getInt(int, double) override { return i; }
  float getFloat(int, double) override { return f; }
  double getDouble(int, double) override { return f; }
  int getBool(int, double) override { return i != 0; }
  Color getColor(int, double) override { return c.color; }
  AColor getAColor(int, double) override { return c; }
  Vector getVector(int, double) override { return v; }
  // Empty text is reported as null, which lets a test take a string away again by clearing the
  // field.
  const char* getString(int, double) override { return text.empty() ? nullptr : text.c_str(); }
  // With a negative count the index is ignored and the first object answers. From 0 up the index
  // picks from objects, and one past its end gives null. The out pointer is written only when an
  // output name is set; otherwise the caller's value stays.
  PluginBase* getObject(int index, double, const char** out) override {
    if (out && !output.empty()) *out = output.c_str();
    if (count >= 0) return index < static_cast<int>(objects.size()) ? objects[static_cast<size_t>(index)] : nullptr;
    return objects.empty() ? nullptr : objects[0];
  }

  std::string name;
  int type;
  // -1 means a single value; 0 or more makes the parameter a list of that length, kept apart from
  // objects.size() so that the two can differ.
  int count = -1;
  int i = 0;
  float f = 0.0f;
  AColor c = AColor(0.0f, 0.0f, 0.0f, 0.0f);
  Vector v = Vector(0.0f, 0.0f, 0.0f);
  std::vector<PluginBase*> objects;
  std::string output;
  std::string text;
};

// A texture plug-in: answers EXT_TEXTURE with a fixed colour.
class TexturePlugin : public Plugin, public TextureInterface {
public:
  PluginInterface* newInterface(InterfaceID id) override {
    // The cast selects the TextureInterface base, the pointer that a caller asking for EXT_TEXTURE
    // expects; other ids are left to Plugin.
    if (id == EXT_TEXTURE) return static_cast<TextureInterface*>(this);
    return Plugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  AColor getTexColor(const NyraContext&) override { return AColor(0.1f, 0.2f, 0.3f, 1.0f); }
  void getTexColorBounds(AColor& low, AColor& high) override { low = high = AColor(0.1f, 0.2f, 0.3f, 1.0f); }
};

// A plug-in with one member of each kind the core binds.
class Bound : public NyraPlugin {
public:
  static constexpr const char* typeName = "Bound";
  static constexpr PluginID pluginID = 1;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  // The order of these rows is relied on: enumeration reports 13 of them, with "scale" at place 1
  // and "file" at 11, and the output row counts too. Adding or moving a row means changing those
  // expectations.
  static void parameters(ParamTable<Bound>& p) {
    p.addParamInt("count", &Bound::count, 8);
    p.addParamFloat("scale", &Bound::scale, 0.5f);
    p.addParamBool("enabled", &Bound::enabled, true);
    p.addParamColor("color", &Bound::color, Color(0.25f, 0.5f, 0.75f));
    p.addParamVector("offset", &Bound::offset, Vector(1.0f, 2.0f, 3.0f));
    p.addParamTexture("tex", &Bound::tex);
    p.addParamTexture("tex_default", &Bound::texDefault, AColor(1.0f, 0.0f, 0.0f, 1.0f));
    p.addParamTextureFloat("amount", &Bound::amount, 0.25f);
    p.addParamTextureFloat("amount_nodefault", &Bound::amountNoDefault);
    p.addParamPlugin("target", &Bound::target, EXT_NYRA_PLUGIN);
    p.addParamPlugin("targets", &Bound::targets, EXT_NYRA_PLUGIN, 0);
    p.addParamString("file", &Bound::file, "default.txt");
    p.addOutputParamTexture("out_color", &Bound::outColor);
  }

  // Binding runs in the constructor's body, after the member initialisers, and leaves the values
  // alone: count is still -1 until the first refresh.
  explicit Bound(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }

  class Output : public TextureInterface {
  public:
    PluginBase* getPlugin() override { return nullptr; }
    AColor getTexColor(const NyraContext&) override { return AColor(0.0f, 1.0f, 0.0f, 1.0f); }
    void getTexColorBounds(AColor& low, AColor& high) override { low = high = AColor(0.0f, 1.0f, 0.0f, 1.0f); }
  };

  // The starting values differ from the declared defaults, so a member that was never refreshed
  // (-1) can't pass for one that took its default (8).
  int count = -1;
  float scale = -1.0f;
  int enabled = -1;
  Color color = Color(-1.0f, -1.0f, -1.0f);
  Vector offset = Vector(-1.0f, -1.0f, -1.0f);
  TextureInterface* tex = nullptr;
  TextureInterface* texDefault = nullptr;
  TextureFloatInterface* amount = nullptr;
  TextureFloatInterface* amountNoDefault = nullptr;
  PluginBase* target = nullptr;
  NyraPluginList targets;
  CharString file;
  Output outColor;
};

struct NyraContextStandIn {
  char bytes[16];
};

// Gives the texture calls the context argument they require. It suits only calls that ignore the
// context, as the 16 zeroed bytes behind it hold no NyraContext to read.
const NyraContext& anyContext() {
  static NyraContextStandIn context;
  return reinterpret_cast<const NyraContext&>(context);
}

class ParametersTest : public ::testing::Test {
protected:
  // The descriptor gets the address of params while the list is still empty; the rows are declared
  // in the body, before a test can build its first Bound.
  ParametersTest() : desc(&params) { declareParameters<Bound>(params); }

  void cache(Bound& b) { b.getParameterList()->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0)); }

  // Must stay ahead of desc, which is constructed with its address and is destroyed before it.
  NyraParameterListDesc params;
  UserPluginDesc<Bound> desc;
};

TEST_F(ParametersTest, DeclarationsKeepTheirOrderCountsAndDefaults) {
  NyraParameterListDesc d;
  EXPECT_EQ(d.addParamInt("a", 1, -1, "first", nullptr), 0);
  EXPECT_EQ(d.addParamFloat("b", 2.0f, 0, nullptr, "hint"), 1);
  EXPECT_EQ(d.addParamPlugin("c", 0x77780002, -1), 2);
  // A refused declaration returns -1 and takes no index, so the count below is 3 after five calls.
  EXPECT_EQ(d.addParamInt("a", 5), -1);  // a name is declared once
  EXPECT_EQ(d.addParamInt(nullptr, 5), -1);
  ASSERT_EQ(d.getParamCount(), 3);
  EXPECT_EQ(d.getParamDecl(0).count, -1);
  EXPECT_TRUE(d.getParamDecl(0).hasDescription);
  EXPECT_EQ(d.getParamDecl(0).description, "first");
  EXPECT_FALSE(d.getParamDecl(0).hasHints);
  EXPECT_EQ(d.getParamDecl(1).count, 0);
  EXPECT_EQ(d.getParamDecl(1).type, paramtype_float);
  EXPECT_EQ(d.getParamDecl(1).hints, "hint");
  EXPECT_EQ(d.getParamDecl(2).interfaceID, 0x77780002u);
  EXPECT_EQ(d.findParam("c"), 2);
  // Names are matched with their case.
  EXPECT_EQ(d.findParam("C"), -1);
}

TEST_F(ParametersTest, UnsetParametersCacheTheirDeclaredDefaults) {
  Bound b(&desc);
  cache(b);
  EXPECT_EQ(b.count, 8);
  EXPECT_EQ(b.scale, 0.5f);
  EXPECT_EQ(b.enabled, 1);
  EXPECT_EQ(b.color.g, 0.5f);
  EXPECT_EQ(b.offset.z, 3.0f);
  // A texture row without a default leaves null, while one with a default colour yields a texture
  // object that returns it.
  EXPECT_EQ(b.tex, nullptr);
  ASSERT_NE(b.texDefault, nullptr);
  EXPECT_EQ(b.texDefault->getTexColor(anyContext()).color.r, 1.0f);
  ASSERT_NE(b.amount, nullptr);
  EXPECT_EQ(b.amount->getTexFloat(anyContext()), 0.25f);
  EXPECT_EQ(b.amountNoDefault, nullptr);
  EXPECT_EQ(b.target, nullptr);
  EXPECT_EQ(b.targets.count(), 0);
  EXPECT_STREQ(b.file.cstr(), "default.txt");
  // A default fills the member but creates no parameter, so there is nothing to look up.
  EXPECT_EQ(b.getParameter("count"), nullptr);
}

TEST_F(ParametersTest, SetParametersAreKeptAndRefreshTheMembers) {
  Bound b(&desc);
  // Each type matches its member here; the values below differ from both the defaults and the
  // starting values.
  TestParam count("count", paramtype_int), scale("scale", paramtype_float), enabled("enabled", paramtype_bool);
  TestParam color("color", paramtype_color), unknown("nothing", paramtype_int);
  count.i = 3;
  scale.f = 2.5f;
  enabled.i = 0;
  color.c = AColor(0.5f, 0.25f, 0.125f, 1.0f);
  EXPECT_EQ(b.setParameter(&count), 1);
  EXPECT_EQ(b.setParameter(&scale), 1);
  EXPECT_EQ(b.setParameter(&enabled), 1);
  EXPECT_EQ(b.setParameter(&color), 1);
  EXPECT_EQ(b.setParameter(&unknown), 0);
  EXPECT_EQ(b.setParameter(nullptr), 0);
  EXPECT_EQ(b.count, -1);  // members change only when the list is refreshed
  b.frameBegin(nullptr);
  EXPECT_EQ(b.count, 3);
  EXPECT_EQ(b.scale, 2.5f);
  EXPECT_EQ(b.enabled, 0);
  EXPECT_EQ(b.color.b, 0.125f);
  EXPECT_EQ(b.getParameter("count"), &count);
  EXPECT_EQ(b.getParameter("nothing"), nullptr);
  TestParam file("file", paramtype_string);
  file.text = "scene.nrmesh";
  b.setParameter(&file);
  cache(b);
  EXPECT_STREQ(b.file.cstr(), "scene.nrmesh");
  // The list holds the parameter itself, not a copy of its text, so this change is seen at the
  // next refresh. The null string then replaces the member's value rather than bringing back
  // "default.txt".
  file.text.clear();
  cache(b);
  EXPECT_EQ(b.file.cstr(), nullptr);
  // An int value bound to a float member converts.
  TestParam scaleAsInt("scale", paramtype_int);
  // Only i is set and f stays 0, so a result of 4.0 shows that the value was read as the
  // parameter's own type. It also shows that a second parameter named "scale" replaces the first,
  // which held 2.5.
  scaleAsInt.i = 4;
  b.setParameter(&scaleAsInt);
  cache(b);
  EXPECT_EQ(b.scale, 4.0f);
}

TEST_F(ParametersTest, TextureBindingsResolvePluginsOutputsAndPlainValues) {
  Bound b(&desc), other(&desc);
  TexturePlugin texture;
  // A texture member also accepts a plain colour or float, which is wrapped in a constant texture.
  TestParam tex("tex", paramtype_texture), texDefault("tex_default", paramtype_color);
  TestParam amount("amount", paramtype_float), nonTexture("amount_nodefault", paramtype_object);
  tex.objects = {&texture};
  texDefault.c = AColor(0.0f, 0.0f, 1.0f, 0.5f);
  amount.f = 0.75f;
  nonTexture.objects = {static_cast<Plugin*>(&other)};
  b.setParameter(&tex);
  b.setParameter(&texDefault);
  b.setParameter(&amount);
  b.setParameter(&nonTexture);
  cache(b);
  EXPECT_EQ(b.tex, static_cast<TextureInterface*>(&texture));
  ASSERT_NE(b.texDefault, nullptr);
  EXPECT_EQ(b.texDefault->getTexColor(anyContext()).alpha, 0.5f);
  ASSERT_NE(b.amount, nullptr);
  EXPECT_EQ(b.amount->getTexFloat(anyContext()), 0.75f);
  EXPECT_EQ(b.amountNoDefault, nullptr);  // a plug-in without the interface binds nothing

  // A reference that names an output of another plug-in binds the published interface.
  TestParam toOutput("tex", paramtype_texture);
  toOutput.objects = {static_cast<Plugin*>(&other)};
  toOutput.output = "out_color";
  // Replaces the earlier "tex". The plug-in other is never refreshed here: its output can be bound
  // as soon as it is constructed.
  b.setParameter(&toOutput);
  cache(b);
  EXPECT_EQ(b.tex, static_cast<TextureInterface*>(&other.outColor));
}

TEST_F(ParametersTest, PluginReferencesAndListsBind) {
  Bound b(&desc), x(&desc), y(&desc);
  TestParam target("target", paramtype_object), targets("targets", paramtype_object);
  target.objects = {static_cast<Plugin*>(&x)};
  targets.count = 3;
  // The null in the middle keeps its place, so y stays at index 2 instead of moving up.
  targets.objects = {static_cast<Plugin*>(&x), nullptr, static_cast<Plugin*>(&y)};
  b.setParameter(&target);
  b.setParameter(&targets);
  cache(b);
  EXPECT_EQ(b.target, static_cast<Plugin*>(&x));
  ASSERT_EQ(b.targets.count(), 3);
  EXPECT_EQ(b.targets[0], static_cast<Plugin*>(&x));
  EXPECT_EQ(b.targets[1], nullptr);
  EXPECT_EQ(b.targets[2], static_cast<Plugin*>(&y));
  // Reading past the end of the list gives null.
  EXPECT_EQ(b.targets[3], nullptr);
  // The three objects remain, but the list's length follows getCount, so the refresh empties it.
  targets.count = 0;
  cache(b);
  EXPECT_EQ(b.targets.count(), 0);
}

class Recorder : public EnumParamsCallback {
public:
  explicit Recorder(int stopAfter = 1000) : stopAfter(stopAfter) {}
  // Returning 0 ends the walk. With stopAfter 2 the first call gives 1 < 2 and goes on, the second
  // 2 < 2 and stops, and enumParams then returns 0. A declared row with no parameter set arrives
  // as null.
  int enumParam(NyraPluginParameter* p) override {
    seen.push_back(p ? p->getName() : "(null)");
    return static_cast<int>(seen.size()) < stopAfter;
  }
  std::vector<std::string> seen;
  int stopAfter;
};

TEST_F(ParametersTest, EnumParamsWalksTheDeclarationsInOrder) {
  Bound b(&desc);
  TestParam scale("scale", paramtype_float), file("file", paramtype_string);
  // Set in the reverse of their declared order, to show that the walk follows the declarations.
  b.setParameter(&file);
  b.setParameter(&scale);
  Recorder all;
  EXPECT_EQ(b.getParameterList()->enumParams(&all), 1);
  ASSERT_EQ(all.seen.size(), 13u);
  EXPECT_EQ(all.seen[0], "(null)");
  EXPECT_EQ(all.seen[1], "scale");
  EXPECT_EQ(all.seen[11], "file");
  Recorder two(2);
  EXPECT_EQ(b.getParameterList()->enumParams(&two), 0);
  EXPECT_EQ(two.seen.size(), 2u);
}

TEST_F(ParametersTest, BindingAnUndeclaredNameBindsNothing) {
  Bound b(&desc);
  int member = 7;
  EXPECT_EQ(b.getParameterList()->setParamCache("missing", &member), 0);
  cache(b);
  EXPECT_EQ(member, 7);
  EXPECT_EQ(b.getParameterList()->setOutputParamCache("count", &b.outColor), 0);  // not an output
}

// A base class shares its rows through a table template; a derived type adds its own.
class SharedBase : public NyraPlugin {
public:
  // A template because the table is typed by the final class: the rows for SharedBase's members
  // have to go into the derived type's own table.
  template <class T>
  static void baseParameters(ParamTable<T>& p) {
    p.addParamInt("base_level", &SharedBase::level, 4);
  }
  // Does not bind; the derived constructor does it once for the whole table, inherited rows
  // included.
  explicit SharedBase(NyraPluginDesc* desc) : NyraPlugin(desc) {}
  int level = 0;
};

class Derived : public SharedBase {
public:
  static constexpr const char* typeName = "Derived";
  static constexpr PluginID pluginID = 2;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static void parameters(ParamTable<Derived>& p) {
    // Called first, so the base's rows take the lowest indexes and "base_level" is row 0.
    baseParameters(p);
    p.addParamFloat("weight", &Derived::weight, 2.0f);
    p.addParamBool("flag", &Derived::flag, true);
  }
  explicit Derived(NyraPluginDesc* desc) : SharedBase(desc) { bindParameters(this); }
  float weight = 0.0f;
  // A bool here, while Bound::enabled is an int: addParamBool binds either.
  bool flag = false;
};

TEST(ParamTableTest, RowsOfABaseClassBindIntoTheDerivedInstance) {
  NyraParameterListDesc params;
  declareParameters<Derived>(params);
  ASSERT_EQ(params.getParamCount(), 3);
  EXPECT_EQ(params.getParamDecl(0).name, "base_level");
  UserPluginDesc<Derived> desc(&params);
  Derived d(&desc);
  d.frameBegin(nullptr);
  EXPECT_EQ(d.level, 4);
  EXPECT_EQ(d.weight, 2.0f);
  EXPECT_TRUE(d.flag);
}

TEST(NyraPluginInterfaceTest, APluginWithoutDescriptorHasNoParameters) {
  // With a null descriptor there is no parameter list, so lookups give null, setting returns 0 and
  // a frame's start has nothing to cache.
  class Bare : public NyraPlugin {
  public:
    Bare() : NyraPlugin(nullptr) {}
  };
  Bare bare;
  EXPECT_EQ(bare.getParameter("x"), nullptr);
  EXPECT_EQ(bare.getPluginDesc(), nullptr);
  EXPECT_EQ(bare.getParameterList(), nullptr);
  TestParam p("x", paramtype_int);
  EXPECT_EQ(bare.setParameter(&p), 0);
  EXPECT_EQ(bare.newInterface(EXT_NYRA_PLUGIN), static_cast<NyraPluginInterface*>(&bare));
  EXPECT_EQ(bare.newInterface(0x17776FFFFULL), nullptr);
  EXPECT_STREQ(static_cast<NyraPluginInterface&>(bare).getInterfaceName(), "EXT_NYRA_PLUGIN");
  bare.frameBegin(nullptr);  // nothing to refresh
}

}  // namespace
