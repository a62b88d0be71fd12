// Every kind of parameter set on a plug-in instance and read back as the plug-in sees it: through
// its bound members after a refresh at a time, and through getParam.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plugins/framework/plugin_library.h"
#include "sdk/params/animated_params.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/params/tests/test_params_plugin.h"

using namespace NUtils;
using NyraParamsTest::BoundMembers;

namespace {

class FirstDesc : public EnumPluginDescCallback {
public:
  // Each call overwrites desc, so it holds the first description only when the enumeration ends on
  // the returned 0.
  int enumDesc(PluginDesc* d) override {
    desc = d;
    return 0;
  }
  PluginDesc* desc = nullptr;
};

// One instance of the test plug-in, made straight from its library.
class ParamsPluginTest : public ::testing::Test {
protected:
  // The ASSERT checks stop the set-up at the first missing step, so later lines can use the
  // handle, description and instance without testing them again. The members start as null, which
  // lets TearDown run after a set-up that stopped halfway.
  void SetUp() override {
    const std::string path = std::string(NYRA_PARAMS_PLUGIN_DIR) + "/nyra_TestParams.so";
    // RTLD_NOW resolves the library's symbols here, so a missing one fails this call with a
    // message from dlerror instead of ending the process in the middle of a test. RTLD_LOCAL keeps
    // the library's symbols out of later lookups by other libraries.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    // dlsym searches by the exact exported name and returns an untyped address. Nothing checks the
    // function type in the cast, so it has to match the library's definition.
    auto get = reinterpret_cast<PluginLibDesc* (*)()>(dlsym(handle, "getLibDesc"));
    ASSERT_NE(get, nullptr);
    FirstDesc first;
    get()->enumDescs(&first);
    ASSERT_NE(first.desc, nullptr);
    desc = first.desc;
    plugin = desc->newPlugin(nullptr);
    ASSERT_NE(plugin, nullptr);
    // static_cast does no run-time check: the id passed to newInterface must belong to the type
    // named in the cast. A null answer stays null through the cast, so the two checks below still
    // catch an interface that is not offered.
    nyra = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
    test = static_cast<NyraParamsTest::ParamsTestInterface*>(plugin->newInterface(NyraParamsTest::EXT_PARAMS_TEST));
    ASSERT_NE(nyra, nullptr);
    ASSERT_NE(test, nullptr);
  }
  void TearDown() override {
    // The order matters: the instance goes first, while the parameters handed to it still exist
    // and the library with its code is still loaded. Unloading comes last for the same reason.
    if (plugin) desc->deletePlugin(plugin);
    params.clear();
    if (handle) dlclose(handle);
  }

  // Hands a parameter to the plug-in; the test keeps it alive.
  template <class P>
  P* set(std::unique_ptr<P> param) {
    // The raw pointer is taken before the move below leaves param empty. It stays valid afterwards
    // because params owns the object until TearDown.
    P* p = param.get();
    // A result of 1 means the plug-in accepted the parameter. A refused one fails the test here
    // but is still kept in params, so the returned pointer can be used either way.
    EXPECT_EQ(nyra->setParameter(p), 1) << p->getName();
    params.push_back(std::move(param));
    return p;
  }

  // Refreshes the bound members for the given time and then returns a copy of them. A parameter
  // changed later does not alter a plain value such as intValue in an earlier copy, so tests call
  // this again after each change. The trace point is fixed at the origin.
  BoundMembers at(double time) {
    nyra->getParameterList()->cacheParams(time, TracePoint(0.0, 0.0, 0.0));
    return test->members();
  }
  // Gives null for a parameter that has not been set, even when its bound member has a default.
  // Callers that use the result directly must have set that name first.
  NyraPluginParameter* get(const char* name) { return nyra->getParameterList()->getParam(name); }

  void* handle = nullptr;
  PluginDesc* desc = nullptr;
  Plugin* plugin = nullptr;
  NyraPluginInterface* nyra = nullptr;
  NyraParamsTest::ParamsTestInterface* test = nullptr;
  // Owns the parameters handed over through set. Growing the vector moves the owning pointers but
  // not the objects, so addresses given out earlier stay good.
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
};

const NyraContext& anyContext() {
  static NyraContext rc;
  return rc;
}

TEST_F(ParamsPluginTest, BoundKindsReachTheMembers) {
  Plugin other, third;
  set(std::make_unique<DefIntParam>("int", 5));
  set(std::make_unique<DefIntParam>("bool", 1));
  set(std::make_unique<DefRealParam>("float", 0.25));
  set(std::make_unique<DefColorParam>("color", Color(0.1f, 0.2f, 0.3f)));
  // The pointer is kept because the bound member is later compared with this object's own texture
  // interface.
  auto* tex = set(std::make_unique<DefAColorParam>("tex", AColor(0.5f, 0.6f, 0.7f, 0.8f)));
  auto* texFloat = set(std::make_unique<DefRealParam>("tex_float", 2.5));
  set(std::make_unique<DefPluginParam>("plugin", &other, "out_color"));
  auto list = std::make_unique<DefPluginListParam>("plugins");
  list->addPlugin(&other);
  // The null entry sits between two real ones to show that it keeps its place: the count must be 3
  // and the entry after it must still be at index 2.
  list->addPlugin(nullptr);
  list->addPlugin(&third, "out");
  set(std::move(list));

  BoundMembers m = at(0.0);
  EXPECT_EQ(m.intValue, 5);
  EXPECT_EQ(m.boolValue, 1);
  EXPECT_EQ(m.floatValue, 0.25f);
  EXPECT_EQ(m.color.g, 0.2f);
  // The member must be the very interface the parameter gives out, not a copy or a wrapper. That
  // is why addresses are compared before a colour is read through it.
  ASSERT_EQ(m.tex, tex->newInterface(EXT_TEXTURE));
  EXPECT_EQ(m.tex->getTexColor(anyContext()).alpha, 0.8f);
  ASSERT_EQ(m.texFloat, texFloat->newInterface(EXT_TEXTURE_FLOAT));
  float low = 0.0f, high = 0.0f;
  // For a constant both bounds equal the value, here 2.5.
  m.texFloat->getTexFloatBounds(low, high);
  EXPECT_EQ(high, 2.5f);
  EXPECT_EQ(m.plugin, &other);
  ASSERT_EQ(m.plugins.count(), 3);
  EXPECT_EQ(m.plugins[0], &other);
  EXPECT_EQ(m.plugins[1], nullptr);
  EXPECT_EQ(m.plugins[2], &third);

  // Changes through the settable parts show at the next refresh.
  static_cast<NyraSettableParamInterface*>(get("int")->newInterface(EXT_SETTABLE_PARAM))->setInt(9, 0, 0.0);
  static_cast<NyraSettableParamInterface*>(get("plugin")->newInterface(EXT_SETTABLE_PARAM))
      ->setUserObject(&third, 0, 0.0);
  // For the list, the index passed to setUserObject selects the entry, so this replaces entry 0
  // and leaves the count alone.
  static_cast<NyraSettableParamInterface*>(get("plugins")->newInterface(EXT_SETTABLE_PARAM))
      ->setUserObject(&third, 0, 0.0);
  // The earlier copy still holds 5 and the old plug-ins. The new values arrive with this refresh.
  m = at(0.0);
  EXPECT_EQ(m.intValue, 9);
  EXPECT_EQ(m.plugin, &third);
  EXPECT_EQ(m.plugins[0], &third);
}

TEST_F(ParamsPluginTest, AnimatedKindsFollowTheRefreshTime) {
  AnimatedInteger iv(true);
  iv.SetValue(10, 0.0);
  iv.SetValue(20, 1.0);
  set(std::make_unique<DefAnimatedIntParam>("anim_int", iv));
  AnimatedFloat fv(true);
  fv.SetValue(1.0f, 0.0);
  fv.SetValue(3.0f, 2.0);
  set(std::make_unique<DefAnimatedFloatParam>("anim_float", fv));
  auto* texParam = set(std::make_unique<DefAnimatedFloatParam>("anim_tex", fv));
  AnimatedTransform tv(true);
  tv.SetValue(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)), 0.0);
  tv.SetValue(Transform(Matrix(1), Vector(2.0f, 4.0f, 8.0f)), 1.0);
  set(std::make_unique<DefAnimatedTransformParam>("anim_transform", tv));

  // Expected values at one time. The integer has keys 10 at 0 and 20 at 1, the float 1 at 0 and 3
  // at 2, and the offset 0 at 0 and 2 at 1. At time 0.5 this gives 10 + 10 * 0.5 = 15, 1 + 2 *
  // 0.25 = 1.5 and 2 * 0.5 = 1. At time 1 the float is only halfway between its keys, hence 2.
  // Outside the keys the nearest end value holds.
  struct Case {
    double time;
    int animInt;
    float animFloat;
    double offsetX;
  };
  const Case cases[] = {
      {-1.0, 10, 1.0f, 0.0},  // before the first key
      {0.0, 10, 1.0f, 0.0},   // at the first key
      {0.5, 15, 1.5f, 1.0},   // between keys
      {1.0, 20, 2.0f, 2.0},   // at a key
      {5.0, 20, 3.0f, 2.0},   // after the last key
  };
  for (const Case& c : cases) {
    BoundMembers m = at(c.time);
    EXPECT_EQ(m.animInt, c.animInt) << c.time;
    EXPECT_EQ(m.animFloat, c.animFloat) << c.time;
    // The transform is read through getParam with the time passed directly, so this value does not
    // depend on the refresh in at.
    EXPECT_EQ(get("anim_transform")->getTransform(0, c.time).offs.x, c.offsetX) << c.time;
  }
  BoundMembers m = at(0.0);
  ASSERT_EQ(m.animTex, texParam->newInterface(EXT_TEXTURE_FLOAT));
  NyraCore core;
  // The lookup time comes from the frame and the fraction within it: 0 + 0.25 * (2 - 0) = 0.5,
  // where the float is 1.5. The members were last refreshed at time 0, where it is 1, so the
  // result shows that the texture follows the context and not the refresh.
  core.getFrameData().frameStart = 0.0;
  core.getFrameData().frameEnd = 2.0;
  NyraContext rc;
  rc.core = &core;
  rc.timeFraction = 0.25;
  EXPECT_EQ(m.animTex->getTexFloat(rc), 1.5f);
  auto* interp = static_cast<MyInterpolatingInterface*>(get("anim_float")->newInterface(EXT_INTERPOLATING));
  ASSERT_NE(interp, nullptr);
  EXPECT_EQ(interp->getNumKeyFrames(), 2);
  // Key indices start at 0, so index 1 is the second and last key, at time 2.
  EXPECT_EQ(interp->getKeyFrameTime(1), 2.0);
}

TEST_F(ParamsPluginTest, OtherKindsReadBackThroughGetParam) {
  set(std::make_unique<DefAColorParam>("acolor", AColor(0.1f, 0.2f, 0.3f, 0.4f)));
  set(std::make_unique<DefVectorParam>("vector", Vector(1.0f, 2.0f, 3.0f)));
  set(std::make_unique<DefMatrixParam>(
      "matrix", Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 2.0f, 0.0f), Vector(0.0f, 0.0f, 3.0f))));
  set(std::make_unique<DefTransformParam>("transform", Transform(Matrix(1), Vector(0.5f, 1.5f, 2.5f))));
  set(std::make_unique<DefStringParam>("string", "file.png"));
  auto ints = std::make_unique<DefIntListParam>("ints");
  // The list must get its size before its entries are assigned through the index operator.
  ints->setCount(2);
  (*ints)[0] = 4;
  (*ints)[1] = 5;
  set(std::move(ints));
  auto floats = std::make_unique<DefFloatListParam>("floats");
  floats->setCount(1);
  (*floats)[0] = 0.75f;
  set(std::move(floats));
  auto colors = std::make_unique<DefColorListParam>("colors");
  colors->setCount(1);
  (*colors)[0] = Color(0.2f, 0.3f, 0.4f);
  set(std::move(colors));
  auto acolors = std::make_unique<DefAColorListParam>("acolors");
  acolors->setCount(1);
  (*acolors)[0] = AColor(0.2f, 0.3f, 0.4f, 0.5f);
  set(std::move(acolors));
  auto vectors = std::make_unique<DefVectorListParam>("vectors");
  vectors->setCount(1);
  (*vectors)[0] = Vector(7.0f, 8.0f, 9.0f);
  set(std::move(vectors));
  auto matrices = std::make_unique<DefMatrixListParam>("matrices");
  matrices->setCount(1);
  (*matrices)[0] = Matrix(1);
  set(std::move(matrices));
  auto transforms = std::make_unique<DefTransformListParam>("transforms");
  transforms->setCount(1);
  (*transforms)[0] = TraceTransform(Transform(Matrix(1), Vector(1.5f, 2.5f, 3.5f)));
  set(std::move(transforms));
  auto strings = std::make_unique<DefStringListParam>("strings");
  strings->addString("a");
  strings->addString("b");
  set(std::move(strings));
  auto channels = std::make_unique<MapChannelParam>("channels");
  MapChannel channel;
  channel.idx = 7;
  channel.verts.append(Vector(0.5f, 0.5f, 0.0f));
  channel.faces.append(0);
  channels->addChannel(channel);
  set(std::move(channels));
  Plugin material;
  auto materials = std::make_unique<DefMtlMultiParam>("materials");
  // The id and the material are matched by position in two tables, so each append to one needs an
  // append to the other.
  materials->idTable().append(3);
  materials->materialTable().append(&material);
  set(std::move(materials));

  EXPECT_EQ(get("acolor")->getAColor(0, 0.0).alpha, 0.4f);
  EXPECT_EQ(get("vector")->getVector(0, 0.0).z, 3.0f);
  EXPECT_EQ(get("matrix")->getMatrix(0, 0.0)[1][1], 2.0f);
  EXPECT_EQ(get("transform")->getTransform(0, 0.0).offs.y, 1.5);
  EXPECT_STREQ(get("string")->getString(0, 0.0), "file.png");
  NyraPluginParameter* p = get("ints");
  ASSERT_EQ(p->getCount(0.0), 2);
  EXPECT_EQ(p->getType(0, 0.0), paramtype_int);
  EXPECT_EQ(p->getInt(1, 0.0), 5);
  EXPECT_EQ(p->getIntList(0.0)[0], 4);
  EXPECT_EQ(get("floats")->getFloat(0, 0.0), 0.75f);
  // A list of plain colours reports an alpha of 1, while the list with alpha below drops it when
  // read as a plain colour.
  EXPECT_EQ(get("colors")->getAColor(0, 0.0).alpha, 1.0f);
  EXPECT_EQ(get("acolors")->getColor(0, 0.0).b, 0.4f);
  EXPECT_EQ(get("vectors")->getVectorList(0.0)[0].y, 8.0f);
  EXPECT_EQ(get("matrices")->getMatrix(0, 0.0)[2][2], 1.0f);
  EXPECT_EQ(get("transforms")->getTransform(0, 0.0).offs.z, 3.5);
  p = get("strings");
  EXPECT_EQ(p->getCount(0.0), 2);
  EXPECT_STREQ(p->getString(1, 0.0), "b");
  p = get("channels");
  EXPECT_EQ(p->getCount(0.0), 1);
  // The results 1 and 2 follow the nesting depth and not the number of entries: the vertex list
  // opened second holds a single vertex. Inside the channel, item 0 is its index and item 1 its
  // vertices.
  EXPECT_EQ(p->openList(0), 1);
  EXPECT_EQ(p->getInt(0, 0.0), 7);
  EXPECT_EQ(p->openList(1), 2);
  EXPECT_EQ(p->getVector(0, 0.0).x, 0.5f);
  // Lists are closed from the inside out, with the indices they were opened with.
  p->closeList(1);
  p->closeList(0);
  p = get("materials");
  EXPECT_EQ(p->getType(0, 0.0), paramtype_list);
  // Opening entry 0 gives a pair: the id is item 0 and the material item 1.
  p->openList(0);
  EXPECT_EQ(p->getInt(0, 0.0), 3);
  EXPECT_EQ(p->getObject(1, 0.0), &material);
  p->closeList(0);

  // Every set parameter is walked with its own object, in declaration order.
  class Walk : public EnumParamsCallback {
  public:
    // Returning 1 keeps the walk going. Null is skipped, so names holds the parameters that have
    // been set.
    int enumParam(NyraPluginParameter* param) override {
      if (param) names.push_back(param->getName());
      return 1;
    }
    std::vector<std::string> names;
  } walk;
  EXPECT_EQ(nyra->getParameterList()->enumParams(&walk), 1);
  // The counts can be compared because this test sets no name twice: a repeated name would add to
  // params without adding a name to the walk.
  EXPECT_EQ(walk.names.size(), params.size());
  EXPECT_EQ(walk.names.front(), "acolor");
  EXPECT_EQ(walk.names.back(), "materials");
}

TEST_F(ParamsPluginTest, UnsetParametersGiveTheirDefaultsAndUnknownNamesAreRefused) {
  BoundMembers m = at(0.0);
  EXPECT_EQ(m.intValue, 1);
  EXPECT_EQ(m.floatValue, 0.5f);
  // The default of 1 lives in the member alone; there is no parameter object behind it.
  EXPECT_EQ(get("int"), nullptr);
  // Handed over directly because the set helper expects acceptance, while an undeclared name must
  // give 0.
  DefIntParam stray("no_such_parameter", 3);
  EXPECT_EQ(nyra->setParameter(&stray), 0);
}

}  // namespace
