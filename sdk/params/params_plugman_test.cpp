// The plug-in manager's reference re-pointing and the plug-in scene XML, over instances whose
// parameters are the SDK's parameter classes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/animated_params.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/params/tests/test_params_plugin.h"
#include "sdk/plugman/advanced_plugin_manager.h"

using namespace NUtils;

namespace {

class ParamsPlugmanTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The pattern loads the matching libraries in the directory, and "TestParams" must come from
    // one of them for make to succeed. Without a loaded library no test here can run, hence the
    // ASSERT.
    ASSERT_TRUE(manager.load_library((std::string(NYRA_PARAMS_PLUGIN_DIR) + "/nyra_*.so").c_str()));
    // The process id in the name keeps test processes that run at the same time from writing to
    // the same file.
    file = (std::filesystem::temp_directory_path() / ("nyra_params_scene" + std::to_string(getpid()) + ".xml"))
               .string();
  }
  // Members are destroyed in reverse order of declaration, so params would go before manager.
  // Clearing the manager here removes the instances while the parameters they refer to still
  // exist. Removing the file is harmless when a test has exported nothing, as the result of remove
  // is ignored.
  void TearDown() override {
    manager.clear();
    std::remove(file.c_str());
  }

  // The wide name is the one that updatePluginReferences and find_plugin search for. A failed
  // creation is recorded here but null is still returned.
  NyraPlugin* make(const wchar_t* name) {
    NyraPlugin* p = manager.new_plugin("TestParams", name);
    EXPECT_NE(p, nullptr);
    return p;
  }
  // Hands a parameter to the instance; the test keeps it alive.
  template <class P>
  P* set(NyraPlugin* plugin, std::unique_ptr<P> param) {
    // Unlike in a single-instance test, the same parameter name may be set on several instances,
    // each with its own object.
    P* p = param.get();
    EXPECT_EQ(plugin->setParameter(p), 1) << p->getName();
    params.push_back(std::move(param));
    return p;
  }
  // Reads the members at time 0, after a refresh. Without the refresh a re-pointed reference would
  // not show in the result, so the checks below call this again after each change.
  NyraParamsTest::BoundMembers members(NyraPlugin* plugin) {
    plugin->getParameterList()->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    return static_cast<NyraParamsTest::ParamsTestInterface*>(plugin->newInterface(NyraParamsTest::EXT_PARAMS_TEST))
        ->members();
  }
  // Exports the scene and returns the whole file as one text. The check is an EXPECT because
  // gtest's ASSERT macros need a function that returns void. If the export fails, the comparison
  // by the caller fails too.
  std::string exported() {
    EXPECT_TRUE(manager.export_plugman_as_xml(file.c_str()));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  AdvancedPluginManager manager;
  // Owns the parameters of all the instances in a test.
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  std::string file;
};

TEST_F(ParamsPlugmanTest, ReferencesToANamedInstanceArePointedAtAnother) {
  NyraPlugin* a = make(L"/a");
  NyraPlugin* b = make(L"/b");
  NyraPlugin* c = make(L"/c");
  set(a, std::make_unique<DefPluginParam>("plugin", b, "out_color"));
  // Entries 0 and 3 refer to b, entry 1 already refers to c and entry 2 is null. Together they
  // show that repeated references are all changed and that the others keep their value and place.
  auto list = std::make_unique<DefPluginListParam>("plugins");
  list->addPlugin(b, "first");
  list->addPlugin(c);
  list->addPlugin(nullptr);
  list->addPlugin(b);
  // The list object itself is kept, so that its length can be checked after the re-pointing.
  auto* refs = set(a, std::move(list));
  set(c, std::make_unique<DefPluginParam>("plugin", c));
  // A parameter of b that refers to no plug-in. It must still belong to b when the references to b
  // have moved.
  auto* colour = set(b, std::make_unique<DefAColorParam>("tex", AColor(1.0f, 0.0f, 0.0f, 1.0f)));

  // An unknown name gives false and leaves the references as they were.
  EXPECT_FALSE(manager.updatePluginReferences(L"/nope", c));
  EXPECT_EQ(members(a).plugin, b);

  // Both kinds of reference in a are affected: its single plug-in and list entries 0 and 3 move
  // from b to c.
  EXPECT_TRUE(manager.updatePluginReferences(L"/B", c));  // names ignore case
  NyraParamsTest::BoundMembers m = members(a);
  EXPECT_EQ(m.plugin, c);
  ASSERT_EQ(m.plugins.count(), 4);
  EXPECT_EQ(m.plugins[0], c);
  EXPECT_EQ(m.plugins[1], c);
  EXPECT_EQ(m.plugins[2], nullptr);
  EXPECT_EQ(m.plugins[3], c);
  // Only the plug-in is replaced. The reference text given at construction is still reported with
  // the new target.
  const char* output = nullptr;
  EXPECT_EQ(a->getParameter("plugin")->getObject(0, 0.0, &output), c);
  EXPECT_STREQ(output, "out_color");
  EXPECT_EQ(refs->count(), 4);
  // The reference from c to itself did not point at b, so it is unchanged.
  EXPECT_EQ(members(c).plugin, c);
  EXPECT_EQ(members(b).tex, colour->newInterface(EXT_TEXTURE));

  // Re-pointed to nothing: the references become null.
  EXPECT_TRUE(manager.updatePluginReferences(L"/c", nullptr));
  // After the first re-pointing the references in a led to c, so they now become null, and so does
  // the reference that c holds to itself.
  m = members(a);
  EXPECT_EQ(m.plugin, nullptr);
  EXPECT_EQ(m.plugins[0], nullptr);
  EXPECT_EQ(members(c).plugin, nullptr);
}

// The lines of a vector-like element: "<tag> ", one scalar per component, "</tag>".
std::string components(const char* tag, const std::vector<std::pair<const char*, const char*>>& values) {
  // The start tag is followed by a space and a line break, the end tag by a line break alone. The
  // export is compared as exact text, so this spacing counts. For example, tag "value" with x =
  // "1" gives "<value> ", then "<x> 1 </x>", then "</value>", each on its own line.
  std::string s = std::string("<") + tag + "> \n";
  for (auto& [name, value] : values) s += std::string("<") + name + "> " + value + " </" + name + ">\n";
  return s + "</" + tag + ">\n";
}
// The numbers are passed as text, so the expected form of a number is spelled out by the caller
// and not produced by formatting code in the test.
std::string vec(const char* tag, const char* x, const char* y, const char* z) {
  return components(tag, {{"x", x}, {"y", y}, {"z", z}});
}
// Three nested vectors, one for each axis. The identity is symmetric, so this text cannot tell
// rows from columns.
std::string identity(const char* tag) {
  return std::string("<") + tag + "> \n" + vec("vector", "1", "0", "0") + vec("vector", "0", "1", "0") +
         vec("vector", "0", "0", "1") + "</" + tag + ">\n";
}
// The tag may carry attributes, which its end leaves out.
std::string placement(const char* tag, const char* x, const char* y, const char* z) {
  // The end tag is the part before the first space: "key time=\"0\"" opens with its attribute and
  // closes as "</key>". With no space, find gives npos and substr returns the whole name.
  const std::string name(tag);
  return "<" + name + "> \n" + vec("vector", "1", "0", "0") + vec("vector", "0", "1", "0") +
         vec("vector", "0", "0", "1") + vec("vector", x, y, z) + "</" + name.substr(0, name.find(' ')) + ">\n";
}
// An empty body leaves the start and end tags on two neighbouring lines, the form expected for a
// null reference.
std::string param(const char* name, const char* type, const std::string& body) {
  return std::string("<Param name=\"") + name + "\" type=\"" + type + "\">\n" + body + "</Param>\n";
}

TEST_F(ParamsPlugmanTest, SceneXmlOfEveryValueKind) {
  // The order of creation matters: this instance is expected to get id 1 and the scene id 2, and
  // references are written as these ids.
  NyraPlugin* target = make(L"/target");
  NyraPlugin* scene = make(L"/scene");
  // The components can be held exactly in a float, so they read the same in single and double
  // precision.
  const Transform offset(Matrix(1), Vector(1.5f, 2.5f, 3.5f));
  set(scene, std::make_unique<DefIntParam>("int", 8));
  set(scene, std::make_unique<DefRealParam>("float", 0.5));
  set(scene, std::make_unique<DefColorParam>("color", Color(0.25f, 0.5f, 1.0f)));
  set(scene, std::make_unique<DefPluginParam>("tex", target, "out_color"));
  set(scene, std::make_unique<DefPluginParam>("plugin", nullptr));
  auto plugins = std::make_unique<DefPluginListParam>("plugins");
  plugins->addPlugin(target);
  // The null between two references shows what the export does with an empty entry.
  plugins->addPlugin(nullptr);
  plugins->addPlugin(target);
  set(scene, std::move(plugins));
  AnimatedInteger iv(true);
  iv.SetValue(3, 0.0);
  iv.SetValue(5, 1.0);
  set(scene, std::make_unique<DefAnimatedIntParam>("anim_int", iv));
  AnimatedFloat fv(true);
  // A single key, to show that the keys element is written even when there is nothing to
  // interpolate between.
  fv.SetValue(1.5f, 0.0);
  set(scene, std::make_unique<DefAnimatedFloatParam>("anim_float", fv));
  set(scene, std::make_unique<DefAColorParam>("acolor", AColor(0.1f, 0.2f, 0.3f, 0.4f)));
  set(scene, std::make_unique<DefVectorParam>("vector", Vector(1.0f, 2.0f, 3.0f)));
  set(scene, std::make_unique<DefMatrixParam>("matrix", Matrix(1)));
  set(scene, std::make_unique<DefTransformParam>("transform", offset));
  AnimatedTransform tv(true);
  tv.SetValue(Transform(Matrix(1), Vector(1.0f, 2.0f, 3.0f)), 0.0);
  set(scene, std::make_unique<DefAnimatedTransformParam>("anim_transform", tv));
  set(scene, std::make_unique<DefStringParam>("string", "a<b"));
  auto ints = std::make_unique<DefIntListParam>("ints");
  ints->setCount(2);
  (*ints)[0] = 4;
  (*ints)[1] = -5;
  set(scene, std::move(ints));
  auto floats = std::make_unique<DefFloatListParam>("floats");
  floats->setCount(1);
  (*floats)[0] = 0.75f;
  set(scene, std::move(floats));
  auto colors = std::make_unique<DefColorListParam>("colors");
  colors->setCount(1);
  (*colors)[0] = Color(1.0f, 0.0f, 0.0f);
  set(scene, std::move(colors));
  auto acolors = std::make_unique<DefAColorListParam>("acolors");
  acolors->setCount(1);
  (*acolors)[0] = AColor(0.0f, 0.0f, 1.0f, 0.5f);
  set(scene, std::move(acolors));
  auto vectors = std::make_unique<DefVectorListParam>("vectors");
  vectors->setCount(1);
  (*vectors)[0] = Vector(1.0f, 1.0f, 1.0f);
  set(scene, std::move(vectors));
  auto matrices = std::make_unique<DefMatrixListParam>("matrices");
  matrices->setCount(1);
  (*matrices)[0] = Matrix(1);
  set(scene, std::move(matrices));
  auto transforms = std::make_unique<DefTransformListParam>("transforms");
  transforms->setCount(1);
  (*transforms)[0] = TraceTransform(offset);
  set(scene, std::move(transforms));
  auto strings = std::make_unique<DefStringListParam>("strings");
  strings->addString("x");
  strings->addString("y");
  set(scene, std::move(strings));
  auto channels = std::make_unique<MapChannelParam>("channels");
  MapChannel channel;
  channel.idx = 7;
  channel.verts.append(Vector(0.5f, 0.5f, 0.0f));
  for (int i = 0; i < 3; i++) channel.faces.append(i);
  channels->addChannel(channel);
  set(scene, std::move(channels));

  // The expected text lists the parameters in the same order as they are set above. A parameter
  // added to this test needs its element at the matching place here.
  std::string expected = "<?xml version=\"1.0\"?>\n<Scene>\n";
  // The target has no parameters set, so its element is empty: defaults are not written out.
  expected += "<Plugin type=\"TestParams\" instanceid=\"1\">\n</Plugin>\n";
  expected += "<Plugin type=\"TestParams\" instanceid=\"2\">\n";
  expected += param("int", "paramtype_int", "<value> 8 </value>\n");
  expected += param("float", "paramtype_float", "<value> 0.5 </value>\n");
  expected += param("color", "paramtype_color", components("value", {{"r", "0.25"}, {"g", "0.5"}, {"b", "1"}}));
  // The value is the id of the target. The reference text "out_color" does not appear in the
  // export.
  expected += param("tex", "paramtype_object", "<value> 1 </value>\n");
  // A null reference keeps its Param element but has no value in it.
  expected += param("plugin", "paramtype_object", "");
  // Three entries were added but two are written. The null one is left out, so positions in the
  // file can differ from positions in the list.
  expected += param("plugins", "paramtype_object", "<value>\n<entry> 1 </entry>\n<entry> 1 </entry>\n</value>\n");
  // An animated value: its value at time 0, then its keys.
  expected += param("anim_int", "paramtype_int",
                    "<value> 3 </value>\n<keys interpolating=\"1\">\n<key time=\"0\"> 3 </key>\n"
                    "<key time=\"1\"> 5 </key>\n</keys>\n");
  expected += param("anim_float", "paramtype_float",
                    "<value> 1.5 </value>\n<keys interpolating=\"1\">\n<key time=\"0\"> 1.5 </key>\n</keys>\n");
  // Components such as 0.1f are written in short form, not with the digits of the nearest float,
  // which would begin 0.10000000149.
  expected += param("acolor", "paramtype_acolor",
                    components("value", {{"r", "0.1"}, {"g", "0.2"}, {"b", "0.3"}, {"a", "0.4"}}));
  expected += param("vector", "paramtype_vector", vec("value", "1", "2", "3"));
  // A matrix is written as three vectors; a transform adds its offset as a fourth.
  expected += param("matrix", "paramtype_matrix", identity("value"));
  expected += param("transform", "paramtype_transform", placement("value", "1.5", "2.5", "3.5"));
  // Each key of a transform has the same layout as the value, with the time as an attribute of its
  // tag.
  expected += param("anim_transform", "paramtype_transform",
                    placement("value", "1", "2", "3") + "<keys interpolating=\"1\">\n" +
                        placement("key time=\"0\"", "1", "2", "3") + "</keys>\n");
  // The "<" in the text must be escaped, as it would otherwise start a tag.
  expected += param("string", "paramtype_string", "<value> a&lt;b </value>\n");
  expected += param("ints", "paramtype_int", "<value>\n<entry> 4 </entry>\n<entry> -5 </entry>\n</value>\n");
  expected += param("floats", "paramtype_float", "<value>\n<entry> 0.75 </entry>\n</value>\n");
  // List entries use the layout of the single value, with "entry" as the tag inside one enclosing
  // value element.
  expected += param("colors", "paramtype_color",
                    "<value>\n" + components("entry", {{"r", "1"}, {"g", "0"}, {"b", "0"}}) + "</value>\n");
  expected += param("acolors", "paramtype_acolor",
                    "<value>\n" + components("entry", {{"r", "0"}, {"g", "0"}, {"b", "1"}, {"a", "0.5"}}) +
                        "</value>\n");
  expected += param("vectors", "paramtype_vector", "<value>\n" + vec("entry", "1", "1", "1") + "</value>\n");
  expected += param("matrices", "paramtype_matrix", "<value>\n" + identity("entry") + "</value>\n");
  expected += param("transforms", "paramtype_transform",
                    "<value>\n" + placement("entry", "1.5", "2.5", "3.5") + "</value>\n");
  expected += param("strings", "paramtype_string", "<value>\n<entry> x </entry>\n<entry> y </entry>\n</value>\n");
  // Two levels of list: the outer one holds the channels and the inner one is a single channel.
  // The channel writes its index 7 as a plain value, then its vertices, then its faces, the last
  // two as value elements with entries.
  expected += param("channels", "paramtype_list",
                    "<list type=\"paramtype_list\">\n<list type=\"paramtype_list\">\n<value> 7 </value>\n<value>\n" +
                        vec("entry", "0.5", "0.5", "0") +
                        "</value>\n<value>\n<entry> 0 </entry>\n<entry> 1 </entry>\n<entry> 2 </entry>\n</value>\n"
                        "</list>\n</list>\n");
  expected += "</Plugin>\n</Scene>\n";
  // The whole file is compared, so a change in order, spacing or number format fails here.
  EXPECT_EQ(exported(), expected);
  // The export must leave the instance registered under its name.
  EXPECT_EQ(manager.find_plugin(L"/scene"), scene);
}

}  // namespace
